/*
 * Checks how matrix results are kept and built, and how a binarisation threshold is adjusted to a
 * page with two grey levels. Results carrying nothing but a box go through the collector to show
 * when one is refused and when the collector counts as full. Histograms filled by hand are
 * analysed once and then drive the threshold choice. The last test follows one outline into the
 * stored corners, box and edge tracks.
 */
#include "matrix/MatrixGeometry.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The box alone is enough here, since AddMatrixResult reads no other field of a result.
std::unique_ptr<SymbolCandidate> ResultWithBox(int32_t x, int32_t y, int32_t width, int32_t height) {
    auto result = std::make_unique<SymbolCandidate>();
    result->box = BoxI{x, y, width, height};
    return result;
}

TEST(MatrixGeometryTest, CollectorRefusesOverlapsAndMarksItselfFull) {
    ResultCollector one(1);
    EXPECT_TRUE(AddMatrixResult(ResultWithBox(0, 0, 10, 10), one));
    EXPECT_TRUE(one.full);
    // Cleared by hand to show that the next call sets the flag from the kept count (1 >= 1),
    // whether or not it adds anything.
    one.full = false;
    EXPECT_FALSE(AddMatrixResult(ResultWithBox(5, 5, 10, 10), one));
    EXPECT_TRUE(one.full);  // set again even though the result was refused
    EXPECT_EQ(one.kept.size(), 1u);

    ResultCollector two(2);
    EXPECT_TRUE(AddMatrixResult(ResultWithBox(0, 0, 10, 10), two));
    EXPECT_FALSE(two.full);
    // The first box spans x 0 to 10 and this one starts at 10, so they share an edge but no area.
    EXPECT_TRUE(AddMatrixResult(ResultWithBox(10, 0, 10, 10), two));  // touching is kept
    EXPECT_TRUE(two.full);
    EXPECT_EQ(two.kept.size(), 2u);
    EXPECT_FALSE(AddMatrixResult(nullptr, two));
    EXPECT_EQ(two.kept.size(), 2u);
}

TEST(MatrixGeometryTest, TwoLevelThreshold) {
    struct Case {
        std::vector<int> levels;
        int32_t threshold;
        int32_t expected;
        int32_t levelCount;
    };
    const Case cases[] = {
        {{0, 255}, 128, 128, 2},   // inside the gap: kept
        {{200, 255}, 128, 227, 2},  // below both levels: the middle of the two
        {{200, 255}, 255, 227, 2},  // at the second level
        {{200, 255}, 200, 227, 2},  // at the lowest level
        {{10, 11}, 10, 10, 2},      // middle truncated
        {{}, 128, 128, 0},          // nothing seen: never changed
        {{0, 128, 255}, 20, 20, 3},
        {{77}, 20, 20, 1},
    };
    for (const Case& c : cases) {
        GreyLevelStats stats;
        for (int level : c.levels) stats.histogram[level] += 3;
        // Until AnalyseLevels has run, the threshold comes back unchanged, even for levels that
        // would move it later.
        EXPECT_EQ(TwoLevelThreshold(stats, c.threshold), c.threshold) << "not analysed yet";
        AnalyseLevels(stats);
        EXPECT_TRUE(stats.analysed);
        EXPECT_EQ(stats.levelCount, c.levelCount);
        EXPECT_EQ(IsTwoLevel(stats), c.levelCount == 2);
        EXPECT_EQ(TwoLevelThreshold(stats, c.threshold), c.expected) << c.threshold;
    }
}

TEST(MatrixGeometryTest, LevelsAreAnalysedOnlyOnce) {
    GreyLevelStats stats;
    stats.histogram[30] = 1;
    stats.histogram[90] = 5;
    AnalyseLevels(stats);
    // Level 10 would become the lowest and raise the count to 3 if the second call read the
    // histogram again.
    stats.histogram[10] = 4;
    AnalyseLevels(stats);
    EXPECT_EQ(stats.lowestLevel, 30);
    EXPECT_EQ(stats.secondLevel, 90);
    EXPECT_EQ(stats.levelCount, 2);
}

TEST(MatrixGeometryTest, MatrixResultOwnsItsEdgesAndOrdersCorners) {
    // Outline: top left, top right, bottom right, bottom left.
    const Quad quad = QuadFromOutline({10, 5}, {40, 7}, {38, 30}, {12, 28});
    std::unique_ptr<SymbolCandidate> result = BuildMatrixResult("DM", 14, 97, 12, 14, 3, quad);
    EXPECT_EQ(result->text, "DM");
    EXPECT_EQ(result->type, 14);
    EXPECT_EQ(result->direction, 0);
    EXPECT_EQ(result->box.x, 10);
    // The width is the difference of the extreme x values, 40 - 10, not a count of pixels.
    EXPECT_EQ(result->box.width, 30);
    EXPECT_EQ(result->matrixColumns, 12);
    EXPECT_EQ(result->matrixRows, 14);
    EXPECT_EQ(result->errorsCorrected, 3);
    // Left edge top to bottom, then the right edge.
    const std::array<PointI, 4> expected{{{10, 5}, {12, 28}, {40, 7}, {38, 30}}};
    EXPECT_EQ(result->corners.corners, expected);

    ASSERT_TRUE(result->ownsTracks);
    ASSERT_NE(result->ownedStartTrack, nullptr);
    ASSERT_NE(result->ownedStopTrack, nullptr);
    // The plain pointers alias the owned tracks, so they are valid only while the result lives.
    EXPECT_EQ(result->startTrack, result->ownedStartTrack.get());
    EXPECT_EQ(result->stopTrack, result->ownedStopTrack.get());
    const PatternTrack& first = *result->ownedStartTrack;
    const PatternTrack& second = *result->ownedStopTrack;
    EXPECT_EQ(first.threshold, 97);
    EXPECT_EQ(second.threshold, 97);
    ASSERT_NE(first.segment, nullptr);
    ASSERT_NE(second.segment, nullptr);
    // The start track joins quad corners 0 and 2, the top edge from left to right.
    EXPECT_EQ(first.segment->first.x, 10);
    EXPECT_EQ(first.segment->first.y, 5);
    EXPECT_EQ(first.segment->second.x, 40);
    // The stop track joins corners 3 and 1, so the bottom edge runs from right to left.
    EXPECT_EQ(second.segment->first.x, 38);
    EXPECT_EQ(second.segment->second.x, 12);
    EXPECT_EQ(second.segment->second.y, 28);
}

}  // namespace
