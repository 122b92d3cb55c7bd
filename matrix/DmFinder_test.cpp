#include "matrix/DmFinder.h"

#include <gtest/gtest.h>

#include "KivIMAGE.h"
#include "image/BarImage.h"
#include "matrix/MatrixGeometry.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

// A blob of the given pixels.
DarkBlob BlobOf(const std::vector<std::pair<int32_t, int32_t>>& pixels) {
    DarkBlob blob;
    for (const auto& [x, y] : pixels) blob.Add(x, y);
    return blob;
}

// The pixels of an L: a vertical arm of `height` and a horizontal one of `width`, `thick` wide,
// meeting at the lower left (x0, y0 + height - 1).
std::vector<std::pair<int32_t, int32_t>> LPixels(int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t thick) {
    std::vector<std::pair<int32_t, int32_t>> pixels;
    for (int32_t y = y0; y < y0 + height; ++y) {
        for (int32_t x = x0; x < x0 + width; ++x) {
            if (x < x0 + thick || y >= y0 + height - thick) pixels.emplace_back(x, y);
        }
    }
    return pixels;
}

// The pixels turned by `degrees` about the origin (each pixel's position rounded).
std::vector<std::pair<int32_t, int32_t>> Turned(const std::vector<std::pair<int32_t, int32_t>>& pixels, double degrees) {
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    std::set<std::pair<int32_t, int32_t>> turned;
    for (const auto& [x, y] : pixels) {
        turned.emplace(static_cast<int32_t>(std::lround(c * x - s * y)), static_cast<int32_t>(std::lround(s * x + c * y)));
    }
    return {turned.begin(), turned.end()};
}

// Every `step`-th pixel of a width x height box on a diagonal lattice: under 10 % of the box,
// and under 20 % of the full octagon its extremes span.
std::vector<std::pair<int32_t, int32_t>> Scattered(int32_t width, int32_t height, int32_t step) {
    std::vector<std::pair<int32_t, int32_t>> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if ((x + y) % step == 0) pixels.emplace_back(x, y);
        }
    }
    return pixels;
}

TEST(DmBlobAcceptance, SizeFillAndAspectLimits) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> pixels;
        bool accepted;
    };
    std::vector<std::pair<int32_t, int32_t>> filled;
    for (int32_t y = 0; y < 40; ++y) {
        for (int32_t x = 0; x < 40; ++x) filled.emplace_back(x, y);
    }
    const std::vector<Case> cases = {
        {"an L of 40 x 40", LPixels(0, 0, 40, 40, 6), true},
        {"too few pixels", LPixels(0, 0, 20, 20, 2), false},      // 76 pixels
        {"too narrow", LPixels(0, 0, 19, 60, 6), false},          // w = 18
        {"too low", LPixels(0, 0, 60, 19, 6), false},             // h = 18
        {"low but as long as only 8-row symbols are", LPixels(0, 0, 96, 12, 2), true},  // h = 11
        {"lower still", LPixels(0, 0, 96, 11, 2), false},                             // h = 10
        {"filled over 75 %", filled, false},
        {"filled under 10 %", LPixels(0, 0, 100, 100, 1), false},  // 199 pixels over 99 x 99
        {"longer than 19 times its width", LPixels(0, 0, 480, 25, 5), false},
        {"19 times its width (an 8 x 144 symbol)", LPixels(0, 0, 457, 25, 5), true},
        // 4 % of its bounding box, but half the outline through its extreme points.
        {"a long L turned by 30 degrees", Turned(LPixels(0, 0, 430, 24, 3), 30), true},
        {"a scattered blob as sparse in its outline as in its box", Scattered(200, 200, 12), false},
    };
    for (const Case& c : cases) EXPECT_EQ(AcceptBlob(BlobOf(c.pixels)), c.accepted) << c.name;
}

TEST(DmBlobToQuads, SquareAndRectangularLsAndTheRejectedRatios) {
    struct Case {
        const char* name;
        int32_t width, height;
        size_t quads;
        bool squareLike;
    };
    const std::vector<Case> cases = {
        {"square", 60, 60, 1, true},
        {"ratio 1.25", 75, 60, 1, true},
        {"ratio 1.35 is rejected", 81, 60, 0, false},
        {"ratio 1.6 rectangle (26 x 40)", 96, 60, 1, false},
        {"ratio 2.25 rectangle", 135, 60, 1, false},
        {"ratio 4.5 rectangle", 180, 40, 1, false},
        {"ratio 18 rectangle (8 x 144)", 720, 40, 1, false},
        {"ratio 20 is rejected", 800, 40, 0, false},
    };
    for (const Case& c : cases) {
        DarkBlob blob = BlobOf(LPixels(10, 20, c.width, c.height, 4));
        const std::vector<std::unique_ptr<DmOutline>> quads = BlobToQuads(blob);
        ASSERT_EQ(quads.size(), c.quads) << c.name;
        EXPECT_EQ(blob.squareLike, c.squareLike) << c.name;
        if (quads.empty()) continue;
        // The L corner is the quad's last vertex; the quad runs clockwise from the top arm end.
        const DmOutline& quad = *quads[0];
        EXPECT_EQ(quad[3].x, 10) << c.name;
        EXPECT_EQ(quad[3].y, 20 + c.height - 1) << c.name;
        EXPECT_NEAR(quad[1].x, 10 + c.width - 1, 4) << c.name;
        EXPECT_NEAR(quad[1].y, 20, 4) << c.name;
    }
}

TEST(DmBlobToQuads, AFullSquareGivesTwoQuads) {
    // Both corners left by the diagonal pair are right angles: two quads of the same outline.
    std::vector<std::pair<int32_t, int32_t>> pixels;
    for (int32_t y = 0; y < 50; ++y) {
        for (int32_t x = 0; x < 50; ++x) {
            if (x < 5 || y >= 45 || (x + y) % 2 == 0) pixels.emplace_back(x, y);
        }
    }
    DarkBlob blob = BlobOf(pixels);
    const std::vector<std::unique_ptr<DmOutline>> quads = BlobToQuads(blob);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(OutlineBox(*quads[0]).x, OutlineBox(*quads[1]).x);
    EXPECT_EQ(OutlineBox(*quads[0]).width, OutlineBox(*quads[1]).width);
    EXPECT_EQ(OutlineBox(*quads[0]).height, OutlineBox(*quads[1]).height);
}

// A page holding the finder bars of an 8 x 64 symbol at 4 pixels a module, with or without its
// timing sides: the long L is a candidate only when they alternate.
size_t CandidatesOfLongL(bool timing) {
    constexpr int32_t kModule = 4, kRows = 8, kColumns = 64, kLeft = 40, kTop = 40;
    constexpr int32_t kWidth = 2 * kLeft + kModule * kColumns, kHeight = 2 * kTop + kModule * kRows;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight, 255);
    for (int32_t row = 0; row < kRows; ++row) {
        for (int32_t column = 0; column < kColumns; ++column) {
            const bool bar = column == 0 || row == kRows - 1;
            const bool timingModule = (row == 0 && column % 2 == 0) || (column == kColumns - 1 && row % 2 == 1);
            if (!bar && !(timing && timingModule)) continue;
            for (int32_t y = 0; y < kModule; ++y) {
                for (int32_t x = 0; x < kModule; ++x) {
                    pixels[static_cast<size_t>(kTop + row * kModule + y) * kWidth + kLeft + column * kModule + x] = 0;
                }
            }
        }
    }
    const ImageHandle handle = ImageCreateFromPixels(pixels.data(), kWidth, kHeight, 8, kWidth, 1, nullptr, 0);
    size_t found = 0;
    {
        BarImage image(handle);
        if (image.Init(ScanRect{})) {
            GreyLevelStats stats;
            stats.analysed = true;
            DmPassBuffers buffers;
            found = DmFinder(image, 128, stats, kWidth, kHeight, buffers).candidates.size();
        }
    }
    ImageDestroy(handle);
    return found;
}

TEST(DmFinder, ALongLIsACandidateOnlyWithItsTimingSides) {
    EXPECT_GT(CandidatesOfLongL(true), 0u);
    EXPECT_EQ(CandidatesOfLongL(false), 0u);
}

}  // namespace
