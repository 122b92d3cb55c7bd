/*
 * Moves int32 records and pixel rows over a stream socket, where one send or recv may carry only
 * part of a message. SendAll and ReceiveAll loop until the full count has passed, and the pixel
 * and image functions are built on them. Nothing in the stream marks where a message starts, so
 * each receiver must read in exactly the order its sender wrote.
 */
#include "kivpdf/RenderProtocol.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace kivpdf {

namespace {

// Waits until fd has bytes to read (or its other end closed); false when the moment passed first.
bool WaitReadable(int fd, WaitUntil until) {
    if (until == kWaitForever) return true;  // recv blocks
    for (;;) {
        // Worked out anew each round, so a wait cut short by a signal does not start its full time
        // again.
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        // Rounded up, so that a wait never ends just before its moment and spins.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        pollfd socket{fd, POLLIN, 0};
        // The cap keeps the count within poll's int; a longer wait gets 0 from poll and goes round
        // again.
        const int ready = poll(&socket, 1, static_cast<int>(std::min<int64_t>(milliseconds, 1 << 30)));
        if (ready > 0) return true;  // readable, or an error or hang-up that recv reports
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace

bool SendAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, void* data, size_t size, WaitUntil until) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        // The same moment holds for every piece, so data arriving in small parts does not extend
        // the wait.
        if (!WaitReadable(fd, until)) return false;
        ssize_t received = recv(fd, bytes, size, 0);
        if (received < 0 && errno == EINTR) continue;
        // A result of 0 means the other end closed, since size is above 0 here.
        if (received <= 0) return false;
        bytes += received;
        size -= static_cast<size_t>(received);
    }
    return true;
}

bool SendPixels(int fd, const PagePixels& pixels) {
    const int32_t header[4] = {pixels.width, pixels.height, pixels.bitsPerPixel, pixels.stride};
    if (!SendAll(fd, header, sizeof header)) return false;
    // The receiver reads no rows after a width of 0, so sending any would put the stream out of
    // step.
    if (pixels.width == 0) return true;
    return SendAll(fd, pixels.bytes.data(), pixels.bytes.size());
}

bool ReceivePixels(int fd, PagePixels& pixels, WaitUntil until) {
    int32_t header[4] = {};
    if (!ReceiveAll(fd, header, sizeof header, until)) return false;
    // From here on a failure leaves width 0: the header is copied in only after all rows have
    // arrived.
    pixels = PagePixels{};
    if (header[0] == 0) return true;
    // Must precede the size below, where a negative int32 would turn into a huge size_t.
    if (!PixelsConsistent(header[0], header[1], header[2], header[3])) return false;
    try {
        pixels.bytes.resize(static_cast<size_t>(header[3]) * static_cast<size_t>(header[1]));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!ReceiveAll(fd, pixels.bytes.data(), pixels.bytes.size(), until)) return false;
    pixels.width = header[0];
    pixels.height = header[1];
    pixels.bitsPerPixel = header[2];
    pixels.stride = header[3];
    return true;
}

bool SendPlacedImage(int fd, const PlacedImage& image) {
    const int32_t record[5] = {1, image.left, image.top, image.right, image.bottom};
    return SendAll(fd, record, sizeof record) && SendPixels(fd, image.pixels);
}

bool SendImagesEnd(int fd) {
    const int32_t end = 0;
    return SendAll(fd, &end, sizeof end);
}

bool ReceivePlacedImage(int fd, bool& more, PlacedImage& image, WaitUntil until) {
    int32_t flag = 0;
    if (!ReceiveAll(fd, &flag, sizeof flag, until)) return false;
    more = flag == 1;
    // A flag other than 1 or 0 is a failure, not the end of the list.
    if (!more) return flag == 0;
    int32_t placement[4] = {};
    if (!ReceiveAll(fd, placement, sizeof placement, until)) return false;
    image.left = placement[0];
    image.top = placement[1];
    image.right = placement[2];
    image.bottom = placement[3];
    return ReceivePixels(fd, image.pixels, until);
}

}  // namespace kivpdf
