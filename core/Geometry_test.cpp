#include "core/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(GeometryTest, QuadFromOutlineListsEdgesInReportOrderAndBack) {
    const PointI tl{10, 5}, tr{40, 7}, br{38, 30}, bl{12, 28};
    const Quad quad = QuadFromOutline(tl, tr, br, bl);
    EXPECT_EQ(quad[0], tl);
    EXPECT_EQ(quad[1], bl);
    EXPECT_EQ(quad[2], tr);
    EXPECT_EQ(quad[3], br);
    const std::array<PointI, 4> outline{tl, tr, br, bl};
    EXPECT_EQ(Outline(quad), outline);

    const BoxI box = BoundingBox(quad);
    EXPECT_EQ(box.x, 10);
    EXPECT_EQ(box.y, 5);
    EXPECT_EQ(box.width, 30);
    EXPECT_EQ(box.height, 25);
    // Corners from corrupt geometry saturate instead of overflowing.
    const BoxI huge = BoundingBox(QuadFromOutline({INT32_MIN, 0}, {INT32_MAX, 0}, {0, 1}, {0, 1}));
    EXPECT_EQ(huge.x, INT32_MIN);
    EXPECT_EQ(huge.width, INT32_MAX);
}

TEST(GeometryTest, PointInQuadByCrossings) {
    const Quad square = QuadFromOutline({0, 0}, {10, 0}, {10, 10}, {0, 10});
    // A diamond: an outline whose corners lie on no common row or column.
    const Quad diamond = QuadFromOutline({5, 0}, {10, 5}, {5, 10}, {0, 5});
    struct Case {
        const Quad& quad;
        PointI point;
        bool inside;
    };
    const Case cases[] = {
        {square, {5, 5}, true},     {square, {15, 5}, false}, {square, {-1, 5}, false},
        {square, {5, 0}, false},    // the upper edge is outside
        {square, {5, 10}, true},    // the lower edge is inside
        {diamond, {5, 5}, true},    {diamond, {1, 1}, false}, {diamond, {9, 9}, false},
        {diamond, {7, 4}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(PointInQuad(c.quad, c.point), c.inside) << c.point.x << "," << c.point.y;
}

TEST(GeometryTest, DistancesAreEuclidean) {
    EXPECT_DOUBLE_EQ(Distance(PointI{0, 0}, PointI{3, 4}), 5.0);
    EXPECT_DOUBLE_EQ(Distance(Point{-1, 1.5}, Point{2, 1.5}), 3.0);
    // Far-apart integer points must not overflow.
    EXPECT_DOUBLE_EQ(Distance(PointI{INT32_MIN, 0}, PointI{INT32_MAX, 0}), 4294967295.0);
}

TEST(GeometryTest, LineIntersection) {
    // The diagonals of the square (0,0)-(10,10) cross at (5, 5).
    Point p = LineIntersection(Point{0, 0}, Point{10, 10}, Point{0, 10}, Point{10, 0});
    EXPECT_NEAR(p.x, 5.0, 1e-9);
    EXPECT_NEAR(p.y, 5.0, 1e-9);
    // The horizontal line y = 3 and the vertical line x = 7.
    p = LineIntersection(Point{0, 3}, Point{100, 3}, Point{7, 0}, Point{7, 50});
    EXPECT_NEAR(p.x, 7.0, 1e-9);
    EXPECT_NEAR(p.y, 3.0, 1e-9);
    // Parallel and degenerate lines give a point no image can hold, never NaN.
    const Point parallel = LineIntersection(Point{0, 0}, Point{10, 0}, Point{0, 5}, Point{10, 5});
    const Point degenerate = LineIntersection(Point{2, 2}, Point{2, 2}, Point{0, 5}, Point{10, 5});
    for (const Point& far : {parallel, degenerate}) {
        EXPECT_FALSE(std::isnan(far.x));
        EXPECT_LT(far.x, -1e8);
        EXPECT_LT(far.y, -1e8);
    }
}

TEST(GeometryTest, BoxesOverlapOnlyWhenTheyShareArea) {
    struct Case {
        BoxI a, b;
        bool overlap;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, true},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, false},  // touching at an edge: far ends excluded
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

TEST(GeometryTest, TruncationGoesTowardZeroAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int32_t clamped;     // into [-10, 10]
        int32_t toInt;       // into the 32-bit range
        int32_t coordinate;  // into a billion pixels either way
    };
    const Case cases[] = {
        {2.9, 2, 2, 2},
        {-2.9, -2, -2, -2},  // toward zero, not down
        {-0.5, 0, 0, 0},
        {10.5, 10, 10, 10},
        {-11, -10, -11, -11},
        {3e9, 10, INT32_MAX, kFarCoordinate},
        {-3e9, -10, INT32_MIN, -kFarCoordinate},
        {inf, 10, INT32_MAX, kFarCoordinate},
        {-inf, -10, INT32_MIN, -kFarCoordinate},
        {nan, -10, 0, -kFarCoordinate},  // NaN: the low end, except 0 for the plain truncation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TruncateClamped(c.value, -10, 10), c.clamped) << c.value;
        EXPECT_EQ(TruncateToInt(c.value), c.toInt) << c.value;
        EXPECT_EQ(TruncateCoordinate(c.value), c.coordinate) << c.value;
    }
}

}  // namespace
