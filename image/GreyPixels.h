// Plain 8-bit grey pixel buffers: copies of a page's columns and enlarged copies. The recovery
// views, the accessor's column copy and the Data Matrix decoder's enlarged patches share these.
#pragma once

#include <cstdint>
#include <vector>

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
