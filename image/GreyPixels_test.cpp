#include "image/GreyPixels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(EnlargeBilinear, KeepsLevelsAndInterpolatesBetweenPixelCentres) {
    const std::vector<uint8_t> grey{0, 200, 100, 100};
    const std::vector<uint8_t> big = EnlargeBilinear(grey, 2, 2, 2);
    ASSERT_EQ(big.size(), 16u);
    // The outer enlarged pixels keep the level of their page pixel; the inner ones lie a quarter
    // of the way towards the neighbour.
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(big[3], 200);
    EXPECT_EQ(big[1], 50);
    EXPECT_EQ(big[2], 150);
    EXPECT_EQ(big[12], 100);
    EXPECT_TRUE(EnlargeBilinear(grey, 0, 2, 2).empty());
    EXPECT_TRUE(EnlargeBilinear(grey, 3, 2, 2).empty());  // buffer shorter than the page
}

// At scale 2 an inner enlarged pixel weighs its four page pixels 9:3:3:1 (sixteenths); the
// result is that mean rounded half up, exactly, with no floating-point drift at the halves.
TEST(EnlargeBilinear, TwiceIsTheExactMeanRoundedHalfUp) {
    constexpr int32_t kWidth = 37, kHeight = 23;
    std::mt19937 random(7);
    std::vector<uint8_t> grey(kWidth * kHeight);
    for (uint8_t& p : grey) p = static_cast<uint8_t>(random() % 256);
    const std::vector<uint8_t> big = EnlargeBilinear(grey, kWidth, kHeight, 2);
    ASSERT_EQ(big.size(), grey.size() * 4);
    // Page pixel and weight (in quarters) of enlarged coordinate b along one axis.
    const auto taps = [](int32_t b, int32_t size, int32_t& low, int32_t& high, int32_t& weightHigh) {
        low = b == 0 ? 0 : (b - 1) / 2;
        high = std::min(low + 1, size - 1);
        weightHigh = b == 0 || b == 2 * size - 1 ? 0 : (b % 2 == 1 ? 1 : 3);
        if (b == 2 * size - 1) low = high = size - 1;
    };
    for (int32_t by = 0; by < 2 * kHeight; ++by) {
        for (int32_t bx = 0; bx < 2 * kWidth; ++bx) {
            int32_t x0, x1, wx, y0, y1, wy;
            taps(bx, kWidth, x0, x1, wx);
            taps(by, kHeight, y0, y1, wy);
            const auto at = [&](int32_t x, int32_t y) { return static_cast<int32_t>(grey[y * kWidth + x]); };
            const int32_t sixteenths = (4 - wy) * ((4 - wx) * at(x0, y0) + wx * at(x1, y0)) +
                                       wy * ((4 - wx) * at(x0, y1) + wx * at(x1, y1));
            ASSERT_EQ(big[by * 2 * kWidth + bx], (sixteenths + 8) / 16) << bx << "," << by;
        }
    }
}

}  // namespace
