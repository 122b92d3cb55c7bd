/*
 * Compares the inverted view with a page whose bytes really were inverted, and checks the bit-row
 * helpers that set and search ranges of bits. One pixel buffer feeds both images in the first
 * test, so pixel reads, light tests and run lists have to agree exactly. The second test works on
 * plain 64-bit words and shares nothing with the first.
 */
#include "matrix/DmInvertedImage.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/GreyPage.h"
#include "matrix/DmFinder.h"

namespace {

// A page of every kind of line start and end: rows beginning and ending dark or light, a row of
// one grey, and values at and beside the thresholds tried.
std::vector<uint8_t> MixedPixels(int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t value = static_cast<uint8_t>((x * 37 + y * 11 + (x * y) % 7) % 256);
            if (y == 1) value = 0;
            if (y == 2) value = 255;
            // With a width of 45, pixels 0 to 21 are 0 and 22 to 44 are 255.
            if (y == 3) value = x < width / 2 ? 0 : 255;
            pixels[static_cast<size_t>(y * width + x)] = value;
        }
    }
    return pixels;
}

TEST(DmInvertedImage, ReadsAsTheInvertedCopyOfThePage) {
    constexpr int32_t kWidth = 45, kHeight = 7;
    const std::vector<uint8_t> pixels = MixedPixels(kWidth, kHeight);
    std::vector<uint8_t> inverted = pixels;
    for (uint8_t& p : inverted) p = static_cast<uint8_t>(255 - p);
    const ScanRect rect{2, 1, kWidth - 3, kHeight - 2};
    const GreyPage page(pixels, kWidth, kHeight, rect);
    const GreyPage copy(inverted, kWidth, kHeight, rect);
    ASSERT_NE(page.Image(), nullptr);
    ASSERT_NE(copy.Image(), nullptr);
    // The view holds a reference to this image, so page must stay alive as long as view is used.
    const DmInvertedImage view(*page.Image());
    const BarImage& expected = *copy.Image();
    // Goes one pixel past each edge, where both must read 255: the outside value is not inverted.
    for (int32_t y = -1; y <= kHeight; ++y) {
        for (int32_t x = -1; x <= kWidth; ++x) {
            ASSERT_EQ(view.Pixel(x, y), expected.Pixel(x, y)) << x << "," << y;
            ASSERT_EQ(view.IsLight(x, y, 128), expected.IsLight(x, y, 128)) << x << "," << y;
        }
    }
    using Runs = int32_t (BarImage::*)(int32_t*, int32_t, int32_t) const;
    // Calls through these pointers still dispatch virtually, so the view's overrides run.
    const Runs kinds[] = {&BarImage::RowRunsForward, &BarImage::RowRunsBackward, &BarImage::ColumnRunsForward,
                          &BarImage::ColumnRunsBackward};
    for (const Runs kind : kinds) {
        // The view asks the page at 254 - t, so -1 becomes 255 and 256 becomes -2.
        for (const int32_t threshold : {-1, 0, 1, 100, 127, 128, 254, 255, 256}) {
            // Line numbers below the height suit rows and columns alike, as the page is wider than
            // high.
            for (int32_t line = 0; line < kHeight; ++line) {
                std::vector<int32_t> got(kWidth + 2, -7), want(kWidth + 2, -7);
                const int32_t count = (view.*kind)(got.data(), line, threshold);
                ASSERT_EQ(count, (expected.*kind)(want.data(), line, threshold)) << line << " at " << threshold;
                // Entries past the count may be stale: 0,3,4 exchanged is 3,4 with the old 4 left
                // behind.
                got.resize(static_cast<size_t>(count));
                want.resize(static_cast<size_t>(count));
                EXPECT_EQ(got, want) << line << " at " << threshold;
            }
        }
    }
}

TEST(DmBitRows, SetAndFindAcrossWordBoundaries) {
    struct Case {
        int32_t from, to;
    };
    // {5, 130} covers all of the middle word and parts of both others; {70, 70} sets nothing.
    const std::vector<Case> cases = {{0, 1}, {0, 64}, {63, 65}, {5, 130}, {64, 128}, {127, 128}, {70, 70}};
    for (const Case& c : cases) {
        uint64_t words[3] = {0, 0, 0};
        SetBits(words, c.from, c.to);
        for (int32_t x = 0; x < 192; ++x) ASSERT_EQ(TestBit(words, x), x >= c.from && x < c.to) << c.from << ".." << c.to << " at " << x;
        // A search that finds nothing returns its end, here 192.
        const int32_t firstSet = c.from < c.to ? c.from : 192;
        EXPECT_EQ(FindBit(words, 0, 192, true), firstSet);
        EXPECT_EQ(FindBit(words, c.from, 192, false), c.from < c.to ? c.to : c.from);
        // The search ends where it is told, even with the bit beyond the end.
        EXPECT_EQ(FindBit(words, 0, c.from, true), c.from);
    }
}

}  // namespace
