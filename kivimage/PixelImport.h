// KivIMAGE: pages copied from pixel rows the caller holds (bitmaps, raw pixels).
#pragma once

#include <cstdint>

#include "kivimage/ImageStore.h"

namespace kivimage {

// Pixel rows in the caller's memory. Depths 1, 4, 8, 16 (5-5-5), 24 and 32; 4 bits are widened to
// 8 and 16 to 24. paletteBGRA holds colors entries for depths up to 8; NULL (or 0 colours) means
// black and white at 1 bit and a grey ramp above. Entries beyond 2^bpp are ignored.
struct PixelRows {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;
    int64_t stride = 0;
    bool topDown = true;
    const uint8_t* paletteBGRA = nullptr;
    int32_t colors = 0;
};

Page PageFromRows(const PixelRows& rows);

}  // namespace kivimage
