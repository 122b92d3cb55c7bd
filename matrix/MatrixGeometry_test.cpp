#include "matrix/MatrixGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::unique_ptr<SymbolCandidate> ResultWithBox(int32_t x, int32_t y, int32_t width, int32_t height) {
    auto result = std::make_unique<SymbolCandidate>();
    result->box = BoxI{x, y, width, height};
    return result;
}

TEST(MatrixGeometryTest, QuadHoldsVerticesAndItsBoundingBox) {
    const Quad quad({10, 40, 38, 12}, {5, 7, 30, 28});
    EXPECT_EQ(quad.vertexCount, 4);
    ASSERT_EQ(quad.vertices.size(), 4u);
    EXPECT_EQ(quad.vertices[2].x, 38);
    EXPECT_EQ(quad.vertices[2].y, 30);
    EXPECT_EQ(quad.box.x, 10);
    EXPECT_EQ(quad.box.y, 5);
    EXPECT_EQ(quad.box.width, 30);
    EXPECT_EQ(quad.box.height, 25);
}

TEST(MatrixGeometryTest, DistancesAreEuclidean) {
    EXPECT_DOUBLE_EQ(Distance(PointI(0, 0), PointI(4, 3)), 5.0);
    EXPECT_DOUBLE_EQ(Distance(EdgePoint(1.5, -1), EdgePoint(1.5, 2)), 3.0);
    // Far-apart integer points must not overflow.
    EXPECT_DOUBLE_EQ(Distance(PointI(0, INT32_MIN), PointI(0, INT32_MAX)), 4294967295.0);
}

TEST(MatrixGeometryTest, LineIntersection) {
    // The diagonals of the square (0,0)-(10,10) cross at (5, 5); EdgePoint takes y first.
    EdgePoint p = LineIntersection(EdgePoint(0, 0), EdgePoint(10, 10), EdgePoint(10, 0), EdgePoint(0, 10));
    EXPECT_NEAR(p.x, 5.0, 1e-9);
    EXPECT_NEAR(p.y, 5.0, 1e-9);
    // A horizontal and a vertical line.
    p = LineIntersection(EdgePoint(3, 0), EdgePoint(3, 100), EdgePoint(0, 7), EdgePoint(50, 7));
    EXPECT_NEAR(p.x, 7.0, 1e-9);
    EXPECT_NEAR(p.y, 3.0, 1e-9);
    // Parallel and degenerate lines give a point no image can hold, never NaN.
    const EdgePoint parallel = LineIntersection(EdgePoint(0, 0), EdgePoint(0, 10), EdgePoint(5, 0), EdgePoint(5, 10));
    const EdgePoint degenerate = LineIntersection(EdgePoint(2, 2), EdgePoint(2, 2), EdgePoint(5, 0), EdgePoint(5, 10));
    for (const EdgePoint& far : {parallel, degenerate}) {
        EXPECT_FALSE(std::isnan(far.x));
        EXPECT_LT(far.x, -1e8);
        EXPECT_LT(far.y, -1e8);
    }
}

TEST(MatrixGeometryTest, BoxesOverlapOnlyWhenTheyShareArea) {
    struct Case {
        BoxI a, b;
        bool overlap;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, false},  // touching at an edge: half-open boxes
        {{0, 0, 10, 10}, {0, 10, 10, 10}, false},
        {{0, 0, 10, 10}, {9, 9, 1, 1}, true},
        {{0, 0, 10, 10}, {2, 2, 3, 3}, true},  // inside
        {{0, 0, 10, 10}, {20, 20, 5, 5}, false},
        {{INT32_MAX - 5, 0, 10, 10}, {0, 0, 10, 10}, false},  // no overflow on x + width
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxesOverlap(c.a, c.b), c.overlap) << c.b.x << "," << c.b.y;
        EXPECT_EQ(BoxesOverlap(c.b, c.a), c.overlap) << c.b.x << "," << c.b.y;
    }
}

TEST(MatrixGeometryTest, CollectorRefusesOverlapsAndMarksItselfFull) {
    ResultCollector one(1);
    EXPECT_TRUE(AddMatrixResult(ResultWithBox(0, 0, 10, 10), one));
    EXPECT_TRUE(one.full);
    one.full = false;
    EXPECT_FALSE(AddMatrixResult(ResultWithBox(5, 5, 10, 10), one));
    EXPECT_TRUE(one.full);  // set again even though the result was refused
    EXPECT_EQ(one.kept.size(), 1u);

    ResultCollector two(2);
    EXPECT_TRUE(AddMatrixResult(ResultWithBox(0, 0, 10, 10), two));
    EXPECT_FALSE(two.full);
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
    stats.histogram[10] = 4;
    AnalyseLevels(stats);
    EXPECT_EQ(stats.lowestLevel, 30);
    EXPECT_EQ(stats.secondLevel, 90);
    EXPECT_EQ(stats.levelCount, 2);
}

TEST(MatrixGeometryTest, MatrixResultOwnsItsEdgesAndOrdersCorners) {
    const Quad quad({10, 40, 38, 12}, {5, 7, 30, 28});
    std::unique_ptr<SymbolCandidate> result = BuildMatrixResult("DM", 14, 97, 12, 14, 3, quad);
    EXPECT_EQ(result->text, "DM");
    EXPECT_EQ(result->type, 14);
    EXPECT_EQ(result->direction, 0);
    EXPECT_EQ(result->box.x, 10);
    EXPECT_EQ(result->box.width, 30);
    EXPECT_EQ(result->matrixColumns, 12);
    EXPECT_EQ(result->matrixRows, 14);
    EXPECT_EQ(result->errorsCorrected, 3);
    // Vertices 0, 3, 1, 2.
    const int32_t expected[8] = {10, 5, 12, 28, 40, 7, 38, 30};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(result->corners[i], expected[i]) << i;

    ASSERT_TRUE(result->ownsTracks);
    ASSERT_NE(result->ownedStartTrack, nullptr);
    ASSERT_NE(result->ownedStopTrack, nullptr);
    EXPECT_EQ(result->startTrack, result->ownedStartTrack.get());
    EXPECT_EQ(result->stopTrack, result->ownedStopTrack.get());
    const PatternTrack& first = *result->ownedStartTrack;
    const PatternTrack& second = *result->ownedStopTrack;
    EXPECT_EQ(first.threshold, 97);
    EXPECT_EQ(second.threshold, 97);
    ASSERT_NE(first.segment, nullptr);
    ASSERT_NE(second.segment, nullptr);
    EXPECT_EQ(first.segment->first.x, 10);
    EXPECT_EQ(first.segment->first.y, 5);
    EXPECT_EQ(first.segment->second.x, 40);
    EXPECT_EQ(second.segment->first.x, 38);
    EXPECT_EQ(second.segment->second.x, 12);
    EXPECT_EQ(second.segment->second.y, 28);
}

}  // namespace
