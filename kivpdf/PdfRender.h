// Rendering PDF pages and the images drawn on them into KivIMAGE images.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include <poppler.h>

#include "KivPDF.h"

namespace kivpdf {

// The moment a wait or a drawing stops; kWaitForever never comes.
using WaitUntil = std::chrono::steady_clock::time_point;
constexpr WaitUntil kWaitForever = WaitUntil::max();

// The render format codes of PDFCreatePageImage2.
enum RenderFormat : int32_t { kRenderBilevel = 1, kRenderGrey = 2, kRenderColour = 3 };

// KivIMAGE refuses larger images; pages and embedded images are checked against this first.
constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxPixels = 256000000;  // 256 million, as KivIMAGE counts them

// Pixels of a rendered page or of an image drawn on one, top row first, rows of stride bytes (a
// multiple of 4, as KivIMAGE keeps them): 1-bit (bit 1 white), 8-bit grey or 24-bit BGR.
struct PagePixels {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t stride = 0;
    std::vector<uint8_t> bytes;
};

// One image drawn on a page: its pixels as 8-bit grey (none when it cannot be made) and its
// placement in pixels of the page at the resolution asked.
struct PlacedImage {
    PagePixels pixels;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

using PlacedImageVisitor = std::function<void(const PlacedImage&)>;

// Row bytes of a KivIMAGE image of the width and depth.
inline int64_t RowStride(int64_t width, int32_t bpp) { return ((bpp * width + 31) / 32) * 4; }

// True when width x height is within KivIMAGE's limits.
inline bool WithinImageLimits(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

// True when pixels of this header are a whole image of 1, 8 or 24 bits within KivIMAGE's
// limits, in rows of the stride KivIMAGE keeps.
inline bool PixelsConsistent(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride) {
    if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24) return false;
    return WithinImageLimits(width, height) && stride == RowStride(width, bitsPerPixel);
}

// Pixel size of a page of widthPoints x heightPoints at the resolution; false when the
// resolution is not positive or the size is outside KivIMAGE's limits.
bool PagePixelSize(double widthPoints, double heightPoints, int32_t dpiX, int32_t dpiY, int32_t& width,
                   int32_t& height);

// The page rendered on white at the resolution in the format code (unknown codes render grey);
// false on failure, and once `until` has passed: the page is drawn in bands of rows, and the time
// is looked at before each (poppler offers no way to stop a drawing under way, so one band's
// drawing, a walk through the whole page, runs to its end). The caller holds PopplerLock.
bool RenderPagePixels(PopplerPage* page, int32_t format, int32_t dpiX, int32_t dpiY, PagePixels& pixels,
                      WaitUntil until = kWaitForever);

// Frees the drawing surface kept between renderings. The caller holds PopplerLock.
void ReleaseRenderCache();

// Hands every image drawn on the page to visit, in drawing order, as 8-bit grey pixels at its own
// resolution (none where they cannot be made, and beyond the largest placements of a page of many
// images, and once `until` has passed: poppler walks the page for each) with its placement in
// pixels at the resolution. The caller holds PopplerLock.
void VisitPageImages(PopplerPage* page, int32_t dpiX, int32_t dpiY, const PlacedImageVisitor& visit,
                     WaitUntil until = kWaitForever);


}  // namespace kivpdf
