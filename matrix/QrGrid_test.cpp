#include "matrix/QrGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "KivIMAGE.h"
#include "image/BarImage.h"
#include "matrix/QrAlignment.h"
#include "matrix/QrFinderGeometry.h"

namespace {

// An image whose module (column, row) of a version-v symbol covers `module` pixels from (left, top).
struct SyntheticSymbol {
    std::vector<uint8_t> pixels;
    int32_t width;
    ImageHandle handle = 0;
    std::unique_ptr<BarImage> image;

    SyntheticSymbol(int32_t size, int32_t module, int32_t left, int32_t top,
                    const std::function<bool(int32_t, int32_t)>& dark)
        : width(size) {
        pixels.assign(static_cast<size_t>(size) * size, 255);
        for (int32_t y = 0; y < size; ++y) {
            for (int32_t x = 0; x < size; ++x) {
                const int32_t column = (x - left) / module, row = (y - top) / module;
                if (x >= left && y >= top && dark(column, row)) pixels[static_cast<size_t>(y) * size + x] = 0;
            }
        }
        handle = ImageCreateFromPixels(pixels.data(), size, size, 8, size, 1, nullptr, 0);
        image = std::make_unique<BarImage>(handle);
        image->Init(ScanRect{});
    }
    ~SyntheticSymbol() { ImageDestroy(handle); }
};

FinderCandidate FinderAt(double x, double y) {
    FinderCandidate finder;
    finder.centre = Point{x, y};
    return finder;
}

TEST(QrSamplingGrid, VersionOneIsAnAffineMapThroughTheFinders) {
    SyntheticSymbol symbol(200, 4, 20, 20, [](int32_t, int32_t) { return false; });
    // Module 3 centre at 20 + 3.5 * 4 = 34; finder distance 14 modules = 56 px.
    const FinderCandidate a = FinderAt(34, 34), b = FinderAt(90, 34), c = FinderAt(34, 90);
    const SamplingGrid grid = BuildSamplingGrid(*symbol.image, 1, 128, a, b, c);
    EXPECT_TRUE(grid.nodes.empty());
    const PointI p = ModuleToImage(grid, 10, 5);
    EXPECT_EQ(p.x, 62);
    EXPECT_EQ(p.y, 42);
    // A stretch of (4, 0) widens the map by 4 / (2 * 21) of the finder distance per 14 modules.
    const PointI stretched = ModuleToImage(grid, 17, 3, {4, 0});
    EXPECT_EQ(stretched.x, static_cast<int32_t>(90 + 56.0 * 4 * 14 / (2 * 21 * 14)));
    const Quad quad = CornerQuad(1, grid);
    EXPECT_EQ(quad[0], (PointI{20, 20}));  // top left
    EXPECT_EQ(quad[3], (PointI{104, 104}));  // bottom right

    // 1.5 px modules from 20: the symbol spans 20 to 51.5. Module centres fall on quarter
    // pixels, so the corners must be pushed out before they are made whole pixels (51.5 may
    // come out as 51 or 52).
    const FinderCandidate fa = FinderAt(25.25, 25.25), fb = FinderAt(46.25, 25.25), fc = FinderAt(25.25, 46.25);
    const Quad small = CornerQuad(1, BuildSamplingGrid(*symbol.image, 1, 128, fa, fb, fc));
    EXPECT_EQ(small[0], (PointI{20, 20}));
    EXPECT_EQ(small[1].x, 20);
    for (const int32_t far : {small[1].y, small[3].x, small[3].y}) EXPECT_NEAR(far, 51.5, 0.5);
}

bool AlignmentModule(int32_t column, int32_t row, int32_t centreColumn, int32_t centreRow) {
    const int32_t dc = std::abs(column - centreColumn), dr = std::abs(row - centreRow);
    if (dc > 2 || dr > 2) return false;
    return dc == 2 || dr == 2 || (dc == 0 && dr == 0);
}

TEST(QrSamplingGrid, AlignmentSearchFindsADisplacedPatternAndRefinesIt) {
    // Version 2 (n = 25) at 6 px per module, but the alignment pattern at (18, 18) drawn one
    // module right and down of where the finders put it.
    SyntheticSymbol symbol(240, 6, 30, 30, [](int32_t column, int32_t row) { return AlignmentModule(column, row, 19, 19); });
    const double centre = 30 + 3.5 * 6;
    const double far = 30 + 21.5 * 6;
    const FinderCandidate a = FinderAt(centre, centre), b = FinderAt(far, centre), c = FinderAt(centre, far);
    SamplingGrid grid;
    grid.threshold = 128;
    grid.version = 2;
    grid.image = symbol.image.get();
    grid.nodesPerSide = 2;
    grid.nodes = {{3, 3, centre, centre}, {21, 3, far, centre}, {3, 21, centre, far}, {18, 18, 0, 0}};
    LocateAlignment(grid, {0, 0}, {1, 0}, {0, 1}, {1, 1}, false);
    EXPECT_DOUBLE_EQ(grid.Node({1, 1}).x, 30 + 18.5 * 6);  // the prediction
    LocateAlignment(grid, {0, 0}, {1, 0}, {0, 1}, {1, 1}, true);
    // Found one module away and refined to the mean of the centre module's pixels 144..149,
    // whose centres span 144.5..149.5.
    EXPECT_DOUBLE_EQ(grid.Node({1, 1}).x, 147);
    EXPECT_DOUBLE_EQ(grid.Node({1, 1}).y, 147);

    const SamplingGrid built = BuildSamplingGrid(*symbol.image, 2, 128, a, b, c);
    ASSERT_EQ(built.nodes.size(), 4u);
    // Node (1, 1) ends at the virtual finder centre (21, 21) predicted from the located pattern.
    EXPECT_EQ(built.Node({1, 1}).column, 21);
    EXPECT_EQ(built.Node({1, 1}).row, 21);
    EXPECT_GT(built.Node({1, 1}).x, far + 3);
}

TEST(QrSamplingGrid, VersionSevenPlacesSixNodesAndMovesTheFindersOntoTheLattice) {
    // Version 7: alignment centres 6, 22, 38 (n = 45), 4 px per module, patterns where predicted.
    const std::array<int, 3> centres{6, 22, 38};
    SyntheticSymbol symbol(260, 4, 20, 20, [&](int32_t column, int32_t row) {
        for (int j : centres) {
            for (int k : centres) {
                const bool onFinder = (j == 6 && k == 6) || (j == 6 && k == 38) || (j == 38 && k == 6);
                if (!onFinder && AlignmentModule(column, row, j, k)) return true;
            }
        }
        return false;
    });
    auto at = [](int32_t module) { return 20 + (module + 0.5) * 4; };
    const FinderCandidate a = FinderAt(at(3), at(3)), b = FinderAt(at(41), at(3)), c = FinderAt(at(3), at(41));
    const SamplingGrid grid = BuildSamplingGrid(*symbol.image, 7, 128, a, b, c);
    ASSERT_EQ(grid.nodes.size(), 9u);
    for (int32_t k = 0; k < 3; ++k) {
        for (int32_t j = 0; j < 3; ++j) {
            const GridNode& node = grid.Node({j, k});
            EXPECT_EQ(node.column, centres[j]);
            EXPECT_EQ(node.row, centres[k]);
            EXPECT_NEAR(node.x, at(centres[j]), 1.0) << j << "," << k;
            EXPECT_NEAR(node.y, at(centres[k]), 1.0) << j << "," << k;
        }
    }
    const PointI p = ModuleToImage(grid, 30, 10);
    EXPECT_NEAR(p.x, at(30), 1);
    EXPECT_NEAR(p.y, at(10), 1);
    const PointI outside = ModuleToImage(grid, 44, 0);  // extrapolated beyond the lattice
    EXPECT_NEAR(outside.x, at(44), 1);
    EXPECT_NEAR(outside.y, at(0), 1);
}

TEST(QrPerspectiveMap, PassesThroughItsFourNodesAndRefusesCollinearOnes) {
    // A keystone: the top edge of a 25-module symbol drawn narrower than the bottom one.
    const std::array<GridNode, 4> nodes{GridNode{3, 3, 60, 40}, GridNode{21, 3, 180, 40}, GridNode{3, 21, 30, 200},
                                        GridNode{18, 18, 185, 175}};
    const PerspectiveMap map = SolvePerspectiveMap(nodes);
    ASSERT_TRUE(map.valid);
    for (const GridNode& node : nodes) {
        double x = 0, y = 0;
        ASSERT_TRUE(map.Map(node.column, node.row, x, y));
        EXPECT_NEAR(x, node.x, 1e-6);
        EXPECT_NEAR(y, node.y, 1e-6);
    }
    // A straight module line stays straight: the midpoint of (3, 3)-(3, 21) maps onto its chord.
    double x = 0, y = 0;
    ASSERT_TRUE(map.Map(3, 12, x, y));
    EXPECT_NEAR((x - 60) * (200 - 40) - (y - 40) * (30 - 60), 0, 1e-6);
    // The grid samples through the map in place of nodes.
    SamplingGrid grid;
    grid.version = 2;
    grid.perspective = map;
    const PointI p = ModuleToImage(grid, 18, 18);  // truncated: 184 or 185
    EXPECT_NEAR(p.x, 185, 1);
    EXPECT_NEAR(p.y, 175, 1);
    const std::array<GridNode, 4> collinear{GridNode{3, 3, 0, 0}, GridNode{21, 3, 10, 0}, GridNode{12, 3, 20, 0},
                                            GridNode{3, 21, 0, 10}};
    EXPECT_FALSE(SolvePerspectiveMap(collinear).valid);
}

TEST(QrPerspectiveMap, FarAlignmentIsFoundBeyondTheLatticeSearch) {
    // Version 2 at 6 px per module with its alignment pattern 3 modules right and down of where
    // the parallelogram of the finders puts it (the lattice search stops at 1.5 modules).
    SyntheticSymbol symbol(260, 6, 30, 30, [](int32_t column, int32_t row) { return AlignmentModule(column, row, 21, 21); });
    auto at = [](double module) { return 30 + (module + 0.5) * 6; };
    const FinderCandidate a = FinderAt(at(3), at(3)), b = FinderAt(at(21), at(3)), c = FinderAt(at(3), at(21));
    Point found;
    ASSERT_TRUE(LocateFarAlignment(*symbol.image, 2, 128, a, b, c, found));
    EXPECT_NEAR(found.x, at(21), 1.0);
    EXPECT_NEAR(found.y, at(21), 1.0);
    EXPECT_FALSE(LocateFarAlignment(*symbol.image, 1, 128, a, b, c, found));
    SyntheticSymbol blank(260, 6, 30, 30, [](int32_t, int32_t) { return false; });
    EXPECT_FALSE(LocateFarAlignment(*blank.image, 2, 128, a, b, c, found));
}

TEST(QrSamplingGrid, CoordinatesFarOutsideTruncateSafely) {
    EXPECT_EQ(TruncateCoordinate(12.9), 12);
    EXPECT_EQ(TruncateCoordinate(-12.9), -12);
    EXPECT_LT(TruncateCoordinate(-1e300), -100000);
    EXPECT_GT(TruncateCoordinate(1e300), 100000);
    EXPECT_LT(TruncateCoordinate(std::nan("")), -100000);
}

}  // namespace

namespace {

// A finder pattern (7 x 7 modules: dark ring, light ring, 3 x 3 dark core) at module (0, 0).
bool FinderModule(int32_t column, int32_t row) {
    if (column < 0 || row < 0 || column > 6 || row > 6) return false;
    const int32_t ring = std::min({column, row, 6 - column, 6 - row});
    return ring != 1;
}

}  // namespace

TEST(QrFinderCore, CentroidOfTheCoreAloneOrNothing) {
    // Modules of 5 pixels from (10, 12): the core covers pixels 20..34 by 22..36, centre (27.5, 29.5).
    const SyntheticSymbol finder(60, 5, 10, 12, FinderModule);
    Point centroid;
    int64_t area = 0;
    ASSERT_TRUE(DarkCoreCentroid(*finder.image, 128, Point{24.2, 33.9}, 5, 17, 500, centroid, area));
    EXPECT_NEAR(centroid.x, 27.5, 1e-9);
    EXPECT_NEAR(centroid.y, 29.5, 1e-9);
    EXPECT_EQ(area, 225);
    // Started in the light ring, the fill begins at the nearest dark pixel, which is the core's.
    ASSERT_TRUE(DarkCoreCentroid(*finder.image, 128, Point{18.5, 29.5}, 5, 17, 500, centroid, area));
    EXPECT_NEAR(centroid.x, 27.5, 1e-9);
    // A region larger than allowed, one reaching the square's edge, or no dark pixel near the
    // start give nothing.
    EXPECT_FALSE(DarkCoreCentroid(*finder.image, 128, Point{27.5, 29.5}, 5, 17, 200, centroid, area));
    EXPECT_FALSE(DarkCoreCentroid(*finder.image, 128, Point{27.5, 29.5}, 5, 7, 500, centroid, area));
    EXPECT_FALSE(DarkCoreCentroid(*finder.image, 128, Point{27.5, 47.0}, 1, 3, 500, centroid, area));
    // A core joined to its ring (the light ring filled in on one side) is no core.
    const SyntheticSymbol joined(60, 5, 10, 12, [](int32_t column, int32_t row) {
        return FinderModule(column, row) || (column == 1 && row >= 1 && row <= 5);
    });
    EXPECT_FALSE(DarkCoreCentroid(*joined.image, 128, Point{27.5, 29.5}, 5, 17, 500, centroid, area));
}
