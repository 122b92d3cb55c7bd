/*
 * Holds the size limits, page storage and handle table that the decoders and the exported
 * functions share. A decoder allocates a Page, which checks its size, and fills the rows;
 * RegisterImage then takes the finished Image and gives back an integer handle. FindImage turns
 * the handle into a shared_ptr, so an image found before UnregisterImage lives on until its last
 * user lets go. One mutex guards the table for all threads, but not the images in it, which have
 * locks of their own.
 */
#include "kivimage/ImageStore.h"

#include "kivimage/ImageOperations.h"

#include <limits>
#include <map>

namespace kivimage {

void CheckDimensions(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) {
        throw ImageError("Corrupt image data: invalid size " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels");
    }
    // The area needs a limit of its own: 20000 x 20000 passes the side test but has 400 million
    // pixels. An oversized side ends the test before the multiplication, so the 64-bit product
    // cannot overflow.
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
        throw ImageError("Image too large: " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels (at most 32767 pixels a side and 256 million pixels in all)");
    }
}

void Page::Allocate(int32_t pageWidth, int32_t pageHeight, int32_t pageBpp) {
    CheckDimensions(pageWidth, pageHeight);
    if (pageBpp != 1 && pageBpp != 8 && pageBpp != 24 && pageBpp != 32) {
        throw ImageError("Unsupported bit depth: " + std::to_string(pageBpp) + " bits per pixel");
    }
    width = pageWidth;
    height = pageHeight;
    bpp = pageBpp;
    stride = StrideFor(bpp, width);
    bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
    if (bpp <= 8) {
        colors = 1 << bpp;
        palette.assign(static_cast<size_t>(colors) * 4, 0);
    } else {
        colors = 0;
        palette.clear();
    }
}

void Page::SetColor(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
    // An index outside the palette is ignored, so on 24 and 32-bit pages, whose palette is empty,
    // the call does nothing.
    if (index < 0 || static_cast<size_t>(index) * 4 + 4 > palette.size()) return;
    uint8_t* entry = palette.data() + static_cast<size_t>(index) * 4;
    entry[0] = blue;
    entry[1] = green;
    entry[2] = red;
    entry[3] = 0;
}

void Page::SetGreyRamp() {
    for (int32_t i = 0; i < 256; ++i) SetColor(i, static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i));
    colors = 256;
}

void Page::SetBlackWhite() {
    SetColor(0, 0, 0, 0);
    SetColor(1, 255, 255, 255);
    colors = 2;
}

bool Page::HasGreyRamp() const {
    if (bpp != 8 || colors != 256 || palette.size() < 256 * 4) return false;
    for (int32_t i = 0; i < 256; ++i) {
        const uint8_t* entry = palette.data() + static_cast<size_t>(i) * 4;
        if (entry[0] != i || entry[1] != i || entry[2] != i) return false;
    }
    return true;
}

void ColourRows::Allocate(int32_t width, int32_t height, int32_t colourBpp) {
    bytesPerPixel_ = colourBpp / 8;
    if (!grey_) {
        page_.Allocate(width, height, colourBpp);
        return;
    }
    page_.Allocate(width, height, 8);
    page_.SetGreyRamp();
    colour_.assign(static_cast<size_t>(StrideFor(colourBpp, width)), 0);
}

void ColourRows::Done(int32_t y) {
    // Without grey loading the decoder wrote straight into the page through Row, so nothing is
    // left to do.
    if (grey_) GreyRowFromColour(colour_.data(), bytesPerPixel_, page_.width, page_.Row(y));
}

void ReserveImageBytes(int64_t& totalBytes, int32_t width, int32_t height, int32_t bpp) {
    CheckDimensions(width, height);
    int64_t bytes = static_cast<int64_t>(StrideFor(bpp, width)) * height;
    // The total changes only after this test, so a refused page leaves it as it was.
    if (totalBytes + bytes > kMaxImageBytes) {
        throw ImageError("Image too large: its pages hold more than 2 GiB of pixels");
    }
    totalBytes += bytes;
}

namespace {

struct Registry {
    std::mutex lock;
    std::map<ImageHandle, std::shared_ptr<Image>> images;
    ImageHandle lastIssued = 0;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: exports may run during process exit
    return *registry;
}

}  // namespace

ImageHandle RegisterImage(std::unique_ptr<Image> image) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.images.size() >= static_cast<size_t>(std::numeric_limits<ImageHandle>::max() - 1)) {
        throw ImageError("Too many images are open");
    }
    // The search starts after the last id issued, wraps from the maximum to 1 and steps over ids
    // still in use. The size check above guarantees a free one, and 0 is never issued because it
    // stands for failure.
    ImageHandle id = registry.lastIssued;
    do {
        id = (id == std::numeric_limits<ImageHandle>::max()) ? 1 : id + 1;
    } while (registry.images.count(id) != 0);
    registry.images.emplace(id, std::shared_ptr<Image>(std::move(image)));
    registry.lastIssued = id;
    return id;
}

std::shared_ptr<Image> FindImage(ImageHandle handle) {
    if (handle <= 0) return nullptr;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.images.find(handle);
    return found == registry.images.end() ? nullptr : found->second;
}

void UnregisterImage(ImageHandle handle) {
    // Locals are destroyed in reverse order, so this must be declared before the guard: the mutex
    // is released first, and freeing large pages does not hold up other threads.
    std::shared_ptr<Image> released;  // freed outside the registry lock
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    auto found = registry.images.find(handle);
    if (found == registry.images.end()) return;
    released = std::move(found->second);
    registry.images.erase(found);
}

}  // namespace kivimage
