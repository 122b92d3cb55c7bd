#include "matrix/DmFinder.h"

#include <gtest/gtest.h>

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
        {"filled over 75 %", filled, false},
        {"filled under 10 %", LPixels(0, 0, 100, 100, 1), false},  // 199 pixels over 99 x 99
        {"longer than 19 times its width", LPixels(0, 0, 480, 25, 5), false},
        {"19 times its width (an 8 x 144 symbol)", LPixels(0, 0, 457, 25, 5), true},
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

}  // namespace
