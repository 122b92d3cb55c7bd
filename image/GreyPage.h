// An 8-bit grey page made from pixels of the library's own (an inverted, binarised or enlarged
// copy of a page), read through the same accessor as a host's page.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "KivIMAGE.h"
#include "image/BarImage.h"

class GreyPage {
public:
    // Rows top down, `width` bytes each; the accessor is initialised on `rect`.
    GreyPage(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, const ScanRect& rect)
        : handle_(ImageCreateFromPixels(pixels.data(), width, height, 8, width, 1, nullptr, 0)) {
        if (handle_ == 0) return;
        image_ = std::make_unique<BarImage>(handle_);
        if (!image_->Init(rect)) image_.reset();
    }
    ~GreyPage() {
        image_.reset();
        if (handle_ != 0) ImageDestroy(handle_);
    }
    GreyPage(const GreyPage&) = delete;
    GreyPage& operator=(const GreyPage&) = delete;

    // Null when the page could not be made.
    const BarImage* Image() const { return image_.get(); }

private:
    ImageHandle handle_;
    std::unique_ptr<BarImage> image_;
};
