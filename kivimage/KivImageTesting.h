// Helpers shared by the KivIMAGE tests: owned handles, error texts and pixel read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KivIMAGE.h"

namespace kivimagetest {

// Destroys its image at the end of the scope.
class OwnedImage {
public:
    // Takes over the handle, even a 0 from a failed creation, so tests can wrap first and check
    // afterwards.
    explicit OwnedImage(ImageHandle handle) : handle_(handle) {}
    ~OwnedImage() { ImageDestroy(handle_); }
    // A copy would destroy the same handle twice.
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ImageHandle get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

private:
    ImageHandle handle_;
};

// Handle 0 asks for the text of the last creation. The buffer is not initialised, so this relies
// on ImageGetLastError to terminate it; longer texts are cut to 499 characters.
inline std::string LastError(ImageHandle handle = 0) {
    char text[500];
    ImageGetLastError(handle, text, sizeof text);
    return text;
}

// PixelAt fills the members by position, so their order must stay that of the bytes in a pixel.
struct Bgr {
    int blue = 0, green = 0, red = 0;
};

// The colour of pixel (x, y) of the current page, through its palette at 8 bits and fewer.
inline Bgr PixelAt(ImageHandle image, int32_t x, int32_t y) {
    const int32_t width = ImageGetWidth(image), height = ImageGetHeight(image), bpp = ImageGetBpp(image);
    const int32_t stride = ((bpp * width + 31) / 32) * 4;
    // Rows are stored bottom-up: in an image of height 5, y = 0 is the fifth row in memory.
    // Nothing is range-checked, so the handle must be live and x and y inside the image.
    const uint8_t* row = ImageGetBits(image) + static_cast<size_t>(height - 1 - y) * stride;
    const uint8_t* palette = ImageGetPalette(image);
    int32_t index = 0;
    switch (bpp) {
        case 1:
            // The leftmost pixel is the top bit. Column 9 is read from byte 1, shifted right by 6.
            index = (row[x / 8] >> (7 - x % 8)) & 1;
            break;
        case 8:
            index = row[x];
            break;
        // Serves 24 and 32 bits, which hold the colour directly; the fourth byte at 32 bits is
        // ignored.
        default: {
            const uint8_t* pixel = row + static_cast<size_t>(x) * (bpp / 8);
            return {pixel[0], pixel[1], pixel[2]};
        }
    }
    const uint8_t* entry = palette + index * 4;
    return {entry[0], entry[1], entry[2]};
}

inline bool Near(int value, int expected, int tolerance) { return value >= expected - tolerance && value <= expected + tolerance; }

// Returns an AssertionResult so that a failed EXPECT_TRUE prints the position and both colours.
// The tolerance applies to each channel separately and includes its limits.
inline ::testing::AssertionResult ColourNear(ImageHandle image, int32_t x, int32_t y, Bgr expected, int tolerance) {
    const Bgr got = PixelAt(image, x, y);
    if (Near(got.blue, expected.blue, tolerance) && Near(got.green, expected.green, tolerance) &&
        Near(got.red, expected.red, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is BGR " << got.blue << "," << got.green
                                         << "," << got.red << ", expected " << expected.blue << "," << expected.green
                                         << "," << expected.red;
}

inline uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction gives a mask of all ones when the lowest bit is set and zero otherwise,
        // so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores numbers with the highest byte first: 258 becomes 0, 0, 1, 2.
inline void PutBe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A PNG whose header claims width x height, followed by a tiny image data chunk.
inline std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The length counts the body alone, while the checksum covers type and body. Both must be
    // right for a decoder to get as far as the claimed size.
    auto chunk = [&png](const char* type, const std::vector<uint8_t>& body) {
        PutBe32(png, static_cast<uint32_t>(body.size()));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        png.insert(png.end(), typed.begin(), typed.end());
        PutBe32(png, Crc32(typed.data(), typed.size()));
    };
    std::vector<uint8_t> header;
    PutBe32(header, width);
    PutBe32(header, height);
    // Bit depth 8, colour type 0 (grey), then compression, filter and interlace methods 0, which
    // completes the 13 bytes of the header.
    header.insert(header.end(), {8, 0, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    chunk("IEND", {});
    return png;
}

}  // namespace kivimagetest
