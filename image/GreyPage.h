// An 8-bit grey page made from pixels of the library's own (an inverted, binarised or enlarged
// copy of a page), read through the same accessor as a host's page. It keeps the pixels it is
// given and reads them where they are.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "image/BarImage.h"

class GreyPage {
public:
    // Rows top down, `width` bytes each; the accessor is initialised on `rect`.
    GreyPage(std::vector<uint8_t> pixels, int32_t width, int32_t height, const ScanRect& rect)
        : pixels_(std::move(pixels)), image_(std::make_unique<BarImage>(0)) {
        const bool fits = width > 0 && height > 0 &&
                          pixels_.size() >= static_cast<size_t>(width) * static_cast<size_t>(height);
        if (!fits || !image_->InitOnPixels(pixels_.data(), width, height, rect)) image_.reset();
    }
    GreyPage(const GreyPage&) = delete;
    GreyPage& operator=(const GreyPage&) = delete;

    // Null when the page could not be made.
    const BarImage* Image() const { return image_.get(); }

private:
    std::vector<uint8_t> pixels_;
    std::unique_ptr<BarImage> image_;
};
