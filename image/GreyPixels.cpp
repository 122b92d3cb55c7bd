/*
 * Turns rows of 8-bit grey pixels into contiguous columns, and enlarges grey pages by a whole
 * factor. The column copy walks the page in square tiles: full tiles go through an SSE2 transpose
 * where the build has it, the rest through a scalar loop with the same layout. Enlarging first
 * works out the sample positions of each axis once, then blends two source pixels across and two
 * down for each output pixel. Scale 2 takes an integer path, other scales use doubles.
 */
#include "image/GreyPixels.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Equals the byte count of an SSE2 register and the 16 written out in TransposeTile; the two must
// change together.
constexpr int32_t kTile = 16;

#if defined(__SSE2__)
// A 16 x 16 block of bytes transposed in registers: four rounds of interleaving rows i and i + 8
// turn rows into columns.
void TransposeTile(const uint8_t* const* sourceRows, int32_t x0, uint8_t* destination, std::size_t columnLength) {
    __m128i rows[16];
    for (int i = 0; i < 16; ++i) rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourceRows[i] + x0));
    // Each round rotates the 8-bit address (row, byte) left by one bit, so four rounds swap its
    // halves. Row 1, byte 0 goes 0x10, 0x20, 0x40, 0x80, 0x01 and ends in row 0, byte 1.
    for (int round = 0; round < 4; ++round) {
        // A separate array, since writing next[1] in place would destroy rows[1] before i = 1
        // reads it.
        __m128i next[16];
        for (int i = 0; i < 8; ++i) {
            next[2 * i] = _mm_unpacklo_epi8(rows[i], rows[i + 8]);
            next[2 * i + 1] = _mm_unpackhi_epi8(rows[i], rows[i + 8]);
        }
        for (int i = 0; i < 16; ++i) rows[i] = next[i];
    }
    for (int i = 0; i < 16; ++i) {
        // Columns start at multiples of the page height, which need not be 16-byte aligned, hence
        // the unaligned store.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + static_cast<std::size_t>(i) * columnLength), rows[i]);
    }
}
#endif

}  // namespace

void CopyColumns(const uint8_t* const* rows, int32_t height, int32_t firstColumn, int32_t columnCount, uint8_t* out) {
    if (rows == nullptr || out == nullptr || height <= 0 || columnCount <= 0) return;
    const std::size_t columnLength = static_cast<std::size_t>(height);
    const int32_t end = firstColumn + columnCount;
    // Tiles of 16 x 16 pixels: each reads 16 bytes of 16 rows and writes 16 bytes of 16 columns.
    for (int32_t y0 = 0; y0 < height; y0 += kTile) {
        const int32_t y1 = std::min(y0 + kTile, height);
        const uint8_t* const* sourceRows = rows + y0;
        for (int32_t x0 = firstColumn; x0 < end; x0 += kTile) {
            // With height 100 and firstColumn 5, the tile at x0 = 21, y0 = 32 starts at 16 * 100 +
            // 32 = 1632.
            uint8_t* destination = out + static_cast<std::size_t>(x0 - firstColumn) * columnLength + static_cast<std::size_t>(y0);
#if defined(__SSE2__)
            // On a narrower or shorter tile the 16-byte loads and stores would run past the
            // requested columns or the column's end.
            if (y1 - y0 == kTile && x0 + kTile <= end) {
                TransposeTile(sourceRows, x0, destination, columnLength);
                continue;
            }
#endif
            // Partial tiles at the right and bottom edges, pixel by pixel.
            const int32_t x1 = std::min(x0 + kTile, end);
            for (int32_t x = x0; x < x1; ++x) {
                uint8_t* column = destination + static_cast<std::size_t>(x - x0) * columnLength;
                for (int32_t y = y0; y < y1; ++y) column[y - y0] = rows[y][x];
            }
        }
    }
}

namespace {

// Where enlarged pixel `out` samples the source: the two source pixels around its centre and the
// weight of the second.
struct SampleSpan {
    int32_t low = 0;
    int32_t high = 0;
    double weight = 0;
};

// Size 2 at scale 2 gives positions 0, 0.25, 0.75 and 1, the outer two clamped from -0.25 and
// 1.25.
std::vector<SampleSpan> SampleSpans(int32_t size, int32_t scale) {
    std::vector<SampleSpan> spans(static_cast<size_t>(size) * static_cast<size_t>(scale));
    for (size_t out = 0; out < spans.size(); ++out) {
        const double position =
            std::clamp((static_cast<int64_t>(out) + 0.5) / scale - 0.5, 0.0, size - 1.0);
        SampleSpan& span = spans[out];
        // The position is never negative, so the cast rounds down.
        span.low = static_cast<int32_t>(position);
        // On the last pixel both samples coincide, which keeps the index inside the source.
        span.high = std::min(span.low + 1, size - 1);
        span.weight = position - span.low;
    }
    return spans;
}

}  // namespace

std::vector<uint8_t> EnlargeBilinear(const std::vector<uint8_t>& grey, int32_t width, int32_t height,
                                     int32_t scale) {
    if (width <= 0 || height <= 0 || scale < 1 || grey.size() < static_cast<size_t>(width) * height) return {};
    const std::vector<SampleSpan> columns = SampleSpans(width, scale);
    const std::vector<SampleSpan> rows = SampleSpans(height, scale);
    const size_t bigWidth = columns.size();
    std::vector<uint8_t> out(bigWidth * rows.size());
    if (scale == 2) {
        // Every weight is 0, 1/4 or 3/4, so the sums below are exact in doubles: the same mean,
        // rounded half up, comes from integers in sixteenths.
        std::vector<int32_t> quarters(bigWidth);
        for (size_t bx = 0; bx < bigWidth; ++bx) quarters[bx] = static_cast<int32_t>(columns[bx].weight * 4);
        for (size_t by = 0; by < rows.size(); ++by) {
            const SampleSpan& row = rows[by];
            const uint8_t* upper = grey.data() + static_cast<size_t>(row.low) * static_cast<size_t>(width);
            const uint8_t* lower = grey.data() + static_cast<size_t>(row.high) * static_cast<size_t>(width);
            const int32_t wy = static_cast<int32_t>(row.weight * 4);
            uint8_t* line = out.data() + by * bigWidth;
            for (size_t bx = 0; bx < bigWidth; ++bx) {
                const SampleSpan& column = columns[bx];
                const int32_t wx = quarters[bx];
                const int32_t top = (4 - wx) * upper[column.low] + wx * upper[column.high];
                const int32_t bottom = (4 - wx) * lower[column.low] + wx * lower[column.high];
                // Adding 8, half of 16, before the shift rounds half up. Levels 0 and 200 with wx
                // = 1, wy = 0 give top = 200, then 808 >> 4 = 50.
                line[bx] = static_cast<uint8_t>(((4 - wy) * top + wy * bottom + 8) >> 4);
            }
        }
        return out;
    }
    for (size_t by = 0; by < rows.size(); ++by) {
        const SampleSpan& row = rows[by];
        const uint8_t* upper = grey.data() + static_cast<size_t>(row.low) * static_cast<size_t>(width);
        const uint8_t* lower = grey.data() + static_cast<size_t>(row.high) * static_cast<size_t>(width);
        const double fy = row.weight;
        uint8_t* line = out.data() + by * bigWidth;
        for (size_t bx = 0; bx < bigWidth; ++bx) {
            const SampleSpan& column = columns[bx];
            const double fx = column.weight;
            const double top = upper[column.low] * (1 - fx) + upper[column.high] * fx;
            const double bottom = lower[column.low] * (1 - fx) + lower[column.high] * fx;
            // Truncation after adding 0.5 rounds half up; a full 255 becomes 255.5 and still fits
            // the byte.
            line[bx] = static_cast<uint8_t>(top * (1 - fy) + bottom * fy + 0.5);
        }
    }
    return out;
}
