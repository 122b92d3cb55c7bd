// Rendering PDF pages and the images drawn on them into KivIMAGE images.
#pragma once

#include <cstdint>
#include <vector>

#include <poppler.h>

#include "KivPDF.h"

namespace kivpdf {

// The render format codes of PDFCreatePageImage2.
enum RenderFormat : int32_t { kRenderBilevel = 1, kRenderGrey = 2, kRenderColour = 3 };

// KivIMAGE refuses larger images; pages and embedded images are checked against this first.
constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxPixels = 256000000;  // 256 million, as KivIMAGE counts them

// Pixel size of a page of widthPoints x heightPoints at the resolution; false when the
// resolution is not positive or the size is outside KivIMAGE's limits.
bool PagePixelSize(double widthPoints, double heightPoints, int32_t dpiX, int32_t dpiY, int32_t& width,
                   int32_t& height);

// The page rendered on white at the resolution in the format code (unknown codes render grey);
// 0 on failure. The caller holds PopplerLock.
ImageHandle RenderPage(PopplerPage* page, int32_t format, int32_t dpiX, int32_t dpiY);

// Frees the drawing surface kept between renderings. The caller holds PopplerLock.
void ReleaseRenderCache();

// Every image drawn on the page, in drawing order, as 8-bit grey images at their own resolution
// (0 where one cannot be made, and beyond the largest placements of a page of many images) with
// their placement in pixels at the resolution. The caller holds PopplerLock.
std::vector<PdfPageImage> ListPageImages(PopplerPage* page, int32_t dpiX, int32_t dpiY);

}  // namespace kivpdf
