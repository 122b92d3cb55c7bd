// KivIMAGE's in-place page operations.
#pragma once

#include <cstdint>

#include "kivimage/ImageStore.h"

namespace kivimage {

// 0.2992 R + 0.5868 G + 0.114 B from single-precision constants in double precision, truncated:
// the same weights the barcode library uses for palettes (white gives 254).
int32_t GreyOf(uint8_t blue, uint8_t green, uint8_t red);

// The grey of each of width pixels of bytesPerPixel bytes (3: BGR, 4: BGRA with A ignored).
void GreyRowFromColour(const uint8_t* colour, int32_t bytesPerPixel, int32_t width, uint8_t* grey);

// Any page to 8-bit grey with the identity grey palette; a page that is already grey is kept.
void ConvertToGrey(Page& page);

// 3x3 operations that compare pixels by grey value and keep the page's depth and palette: each
// pixel takes the value of one pixel of its neighbourhood (pixels outside the page are absent).
enum class Morphology {
    Dilate,     // the darkest pixel of the 3x3 neighbourhood: dark ink grows by one pixel
    Erode,      // the lightest: dark ink shrinks by one pixel
    Despeckle,  // a pixel darker than all its neighbours takes the darkest neighbour's value, one
                // lighter than all takes the lightest's: isolated specks vanish, edges stay
};
void ApplyMorphology(Page& page, Morphology operation);

}  // namespace kivimage
