// Plain 8-bit grey pixel buffers made from a page: a copy of a window of it, copies of its
// columns, and enlarged copies. The recovery views, the accessor's column copy and the Data
// Matrix decoder's enlarged patches share these.
#pragma once

#include <cstdint>
#include <vector>

class BarImage;

// The pixels of the window (x0, y0) .. (x0 + width - 1, y0 + height - 1), rows top down, `width`
// bytes each; the window must lie inside the image.
std::vector<uint8_t> CopyGreyPixels(const BarImage& image, int32_t x0, int32_t y0, int32_t width, int32_t height);

// Copies columns firstColumn .. firstColumn + columnCount - 1 of a page of `height` rows into
// out, one contiguous line each: out[(x - firstColumn) * height + y] = rows[y][x]. The columns
// must lie inside the rows.
void CopyColumns(const uint8_t* const* rows, int32_t height, int32_t firstColumn, int32_t columnCount, uint8_t* out);

// The pixels enlarged `scale` times with bilinear interpolation between pixel centres (the
// centre of enlarged pixel X lies at (X + 0.5) / scale - 0.5, clamped to the first and last
// pixel), rounded half up; empty for an empty or short buffer. At scale 2 every weight is a
// multiple of 1/16 and the result is the exact weighted mean rounded half up.
std::vector<uint8_t> EnlargeBilinear(const std::vector<uint8_t>& grey, int32_t width, int32_t height,
                                     int32_t scale);
