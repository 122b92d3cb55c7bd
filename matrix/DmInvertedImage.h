// A page read with every grey value inverted (255 - v), for light symbols on a dark ground. It
// reads the page's own pixels, so the inverted passes cost no copy of the page.
#pragma once

#include <cstdint>

#include "image/BarImage.h"

class DmInvertedImage final : public BarImage {
public:
    // The view has the page's size and scan rectangle; the page must outlive it.
    explicit DmInvertedImage(const BarImage& page);

    const BarImage& Page() const { return page_; }

    int32_t RowRunsForward(int32_t* runs, int32_t y, int32_t threshold) const override;
    int32_t RowRunsBackward(int32_t* runs, int32_t y, int32_t threshold) const override;
    int32_t ColumnRunsForward(int32_t* runs, int32_t x, int32_t threshold) const override;
    int32_t ColumnRunsBackward(int32_t* runs, int32_t x, int32_t threshold) const override;
    const char* ClassName() const override { return "DmInvertedImage"; }
    int32_t PixelFast(int32_t x, int32_t y) const override { return 255 - page_.PixelFast(x, y); }
    bool IsLight(int32_t x, int32_t y, int32_t threshold) const override {
        return Contains(x, y) && PixelFast(x, y) > threshold;
    }
    // Outside the image every page reads light, the inverted one too.
    int32_t Pixel(int32_t x, int32_t y) const override { return Contains(x, y) ? PixelFast(x, y) : 255; }

private:
    const BarImage& page_;
};
