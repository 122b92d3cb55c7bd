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

// Rows to read an image's grey values from directly, each byte XOR `flip`: the page's own rows
// for the inverted view (flip 0xFF turns v into 255 - v), none for an image without grey rows.
struct DmGreyRows {
    const uint8_t* const* rows = nullptr;
    uint8_t flip = 0;

    // (x, y) must lie inside the image and rows must be set.
    int32_t At(int32_t x, int32_t y) const { return rows[y][x] ^ flip; }
};
DmGreyRows GreyRowsOf(const BarImage& image);
