/*
 * Turns QR module coordinates into image positions and derives the symbol's outline from them. One
 * of three mappings applies: a valid projective map comes first, then bilinear interpolation over
 * the lattice nodes, and otherwise an affine map through the three finder centres. The two builder
 * functions leave the lattice empty, so a grid from them uses the projective or the affine map.
 * CornerQuad makes the same choice as ModuleToImage but keeps fractions until its corners are
 * final.
 */
#include "matrix/QrGrid.h"

#include <algorithm>
#include <cmath>

#include "image/BarImage.h"
#include "image/EdgeFit.h"

// The grid stores the addresses of the image and the finders, so all four must outlive it and
// every copy of it.
SamplingGrid GridOnFinders(const BarImage& image, int32_t version, int32_t threshold, const FinderCandidate& a,
                           const FinderCandidate& b, const FinderCandidate& c) {
    SamplingGrid grid;
    grid.threshold = threshold;
    grid.version = version;
    grid.image = &image;
    grid.finderA = &a;
    grid.finderB = &b;
    grid.finderC = &c;
    return grid;
}

SamplingGrid PerspectiveGridThrough(const BarImage& image, int32_t version, int32_t threshold,
                                    const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                                    const GridNode& fourth) {
    SamplingGrid grid = GridOnFinders(image, version, threshold, a, b, c);
    // The grid returned here has neither map nor nodes, so ModuleToImage falls back to the affine
    // map, as it also does when the solved map is not valid.
    if (version < 1 || version > 40) return grid;
    const int32_t n = QrSymbolSize(version);
    // A finder's centre is 3 modules in from the symbol's edges, hence n - 4 on the far side: for
    // version 2, n = 25 and the far centres are at 21.
    grid.perspective = SolvePerspectiveMap({GridNode{3, 3, a.centre.x, a.centre.y},
                                            GridNode{n - 4, 3, b.centre.x, b.centre.y},
                                            GridNode{3, n - 4, c.centre.x, c.centre.y}, fourth});
    return grid;
}

namespace {

// Largest index b <= count - 2 with centres[b] < value, 0 when there is none.
int32_t LatticeCell(const std::array<int, 7>& centres, int32_t count, int32_t value) {
    int32_t cell = 0;
    // Stopping at count - 2 keeps cell + 1 a valid node. With centres 6, 22, 38, value 30 gives
    // cell 1, 22 still gives cell 0, and 44 stays in cell 1 to be extrapolated.
    for (int32_t b = 0; b <= count - 2; ++b) {
        if (centres[b] < value) cell = b;
    }
    return cell;
}

}  // namespace

PointI ModuleToImage(const SamplingGrid& grid, int32_t column, int32_t row, ModuleStretch stretch) {
    if (grid.perspective.valid || (grid.version > 1 && grid.nodesPerSide >= 2)) {
        Point p;
        if (!ModuleToImagePoint(grid, column, row, p)) return PointI{-1, -1};
        return PointI{TruncateCoordinate(p.x), TruncateCoordinate(p.y)};
    }
    // Version 1: the affine map through the three finder centres.
    Point p;
    if (!AffineModulePoint(grid, column, row, p)) return PointI{-1, -1};
    // The shift is added before truncation so that fractions count: 90 + 5.33 becomes 95. The
    // mapped branch above ignores the stretch.
    if (stretch.dx != 0 || stretch.dy != 0) {
        const Point shift = AffineStretch(grid, column, row, stretch);
        p.x += shift.x;
        p.y += shift.y;
    }
    return PointI{TruncateCoordinate(p.x), TruncateCoordinate(p.y)};
}

bool AffineModulePoint(const SamplingGrid& grid, int32_t column, int32_t row, Point& point) {
    if (grid.finderA == nullptr || grid.finderB == nullptr || grid.finderC == nullptr) return false;
    const Point& a = grid.finderA->centre;
    const Point& b = grid.finderB->centre;
    const Point& c = grid.finderC->centre;
    const int32_t version = std::max(grid.version, 1);
    // Modules between two finder centres: the size 4 * version + 17 less 7, so 14 for version 1.
    // With centres at x = 34 and 90, column 10 lands at 34 + 7 * 56 / 14 = 62.
    const double l = 4.0 * version + 10;
    point.x = a.x + (column - 3) * (b.x - a.x) / l + (row - 3) * (c.x - a.x) / l;
    point.y = a.y + (column - 3) * (b.y - a.y) / l + (row - 3) * (c.y - a.y) / l;
    return true;
}

Point AffineStretch(const SamplingGrid& grid, int32_t column, int32_t row, ModuleStretch stretch) {
    if (grid.finderA == nullptr || grid.finderB == nullptr || grid.finderC == nullptr) return Point{0, 0};
    const Point& a = grid.finderA->centre;
    const Point& b = grid.finderB->centre;
    const Point& c = grid.finderC->centre;
    const int32_t version = std::max(grid.version, 1);
    const double l = 4.0 * version + 10;
    // One unit of stretch adds 1 / (2 * size) of the finder distance at the far finder, and
    // proportionally less nearer to finder A, which stays fixed.
    const double k = 2.0 * QrSymbolSize(version) * l;
    // The module's own axis: the finder pair lying closer to the image's x axis stretches x.
    if (std::abs(b.y - a.y) < std::abs(b.x - a.x)) {
        return Point{(b.x - a.x) * stretch.dx * (column - 3) / k, (c.y - a.y) * stretch.dy * (row - 3) / k};
    }
    // Reached when A to B runs mostly along the image's y axis, or at exactly 45 degrees; B and C
    // then swap roles, since b.x - a.x may be close to zero.
    return Point{(c.x - a.x) * stretch.dx * (column - 3) / k, (b.y - a.y) * stretch.dy * (row - 3) / k};
}

bool ModuleToImagePoint(const SamplingGrid& grid, int32_t column, int32_t row, Point& point) {
    if (grid.perspective.valid) return grid.perspective.Map(column, row, point.x, point.y);
    // Node() indexes without a bounds check, so the lattice must be complete before it is used.
    if (grid.version < 2 || grid.nodesPerSide < 2 ||
        grid.nodes.size() < static_cast<size_t>(grid.nodesPerSide) * grid.nodesPerSide) {
        return false;
    }
    const int32_t i = grid.nodesPerSide;
    int32_t a = 0, b = 0;
    // With two nodes per side there is a single cell, so both indices stay 0 and the alignment
    // table is not needed.
    if (i > 2) {
        const std::array<int, 7>& centres = VersionInfo(grid.version).alignmentCentres;
        b = LatticeCell(centres, i, row);
        a = LatticeCell(centres, i, column);
    }
    const GridNode& n00 = grid.Node({a, b});
    const GridNode& n10 = grid.Node({a + 1, b});
    const GridNode& n01 = grid.Node({a, b + 1});
    const GridNode& n11 = grid.Node({a + 1, b + 1});
    // The fractions come from n00, n01 and n10 alone, so n11 must lie on n01's row and n10's
    // column. Between columns 22 and 38, column 30 gives h = 0.5, and column 44 gives 1.375, which
    // extrapolates.
    const double v = static_cast<double>(row - n00.row) / (n01.row - n00.row);
    const double h = static_cast<double>(column - n00.column) / (n10.column - n00.column);
    point.x = v * ((1 - h) * n01.x + h * n11.x) + (1 - v) * ((1 - h) * n00.x + h * n10.x);
    point.y = v * ((1 - h) * n01.y + h * n11.y) + (1 - v) * ((1 - h) * n00.y + h * n10.y);
    return true;
}

Quad CornerQuad(int32_t version, const SamplingGrid& grid) {
    const int32_t n = QrSymbolSize(version);
    const bool mapped = grid.perspective.valid || (grid.version > 1 && grid.nodesPerSide >= 2);
    // Module positions in fractions (a module at p is read at pixel p truncated, so p is a
    // point of the page's continuous plane); modules beyond the symbol are extrapolated.
    const auto place = [&](int32_t column, int32_t row, Point& point) {
        return mapped ? ModuleToImagePoint(grid, column, row, point) : AffineModulePoint(grid, column, row, point);
    };
    // The corner module's centre pushed half a module outward along the diagonal.
    bool placed = true;
    // With corner module centres at 22 and 26, the result is 22 - 4 / 2 = 20. Once a placement
    // fails, placed stays false and the points computed are discarded below.
    const auto outward = [&](int32_t column, int32_t row, int32_t innerColumn, int32_t innerRow) {
        Point corner, inner;
        placed = placed && place(column, row, corner) && place(innerColumn, innerRow, inner);
        return Point{corner.x + (corner.x - inner.x) / 2, corner.y + (corner.y - inner.y) / 2};
    };
    // Clockwise from the top left; sides below follows the same order, side i running from corner
    // i to the next.
    std::array<Point, 4> corners = {outward(0, 0, 1, 1), outward(n - 1, 0, n - 2, 1), outward(n - 1, n - 1, n - 2, n - 2),
                                    outward(0, n - 1, 1, n - 2)};
    if (!placed) return QuadFromOutline(PointI{-1, -1}, PointI{-1, -1}, PointI{-1, -1}, PointI{-1, -1});
    // Each side moved onto the measured outer edges of the dark modules of its row or column
    // (the finders' and the data's): the grid is fitted to module centres, which leaves its
    // outer edges up to a module off at small modules and under perspective.
    if (grid.image != nullptr) {
        std::array<SideModules, 4> sides;
        // Only dark modules are collected, as a light one has no edge against the background. The
        // outward vector is one whole module step, taken from the mapping so that it follows slant
        // and rotation.
        const auto add = [&](SideModules& side, int32_t column, int32_t row, int32_t dColumn, int32_t dRow) {
            Point centre, out;
            if (!place(column, row, centre) || !place(column + dColumn, row + dRow, out)) return;
            // Floor comes first because truncation alone would move a centre at -0.5 onto pixel 0.
            if (grid.image->Pixel(TruncateCoordinate(std::floor(centre.x)), TruncateCoordinate(std::floor(centre.y))) >=
                grid.threshold) {
                return;
            }
            side.centres.push_back(centre);
            side.outward.push_back(Point{out.x - centre.x, out.y - centre.y});
        };
        for (int32_t k = 0; k < n; ++k) {
            add(sides[0], k, 0, 0, -1);
            add(sides[1], n - 1, k, 1, 0);
            add(sides[2], k, n - 1, 0, 1);
            add(sides[3], 0, k, -1, 0);
        }
        Point first, second;
        if (place(0, 0, first) && place(1, 0, second)) {
            // The module's width in pixels, measured at the top left corner, scales the limit
            // given to the fit to the symbol's size.
            const double module = std::hypot(second.x - first.x, second.y - first.y);
            corners = FitOuterCorners(*grid.image, sides, corners, 1.5 * module);
        }
    }
    // Rounds to the nearest pixel, halves upward, also for negative values: 51.5 becomes 52 and
    // -0.5 becomes 0.
    const auto pixel = [](const Point& p) {
        return PointI{TruncateCoordinate(std::floor(p.x + 0.5)), TruncateCoordinate(std::floor(p.y + 0.5))};
    };
    return QuadFromOutline(pixel(corners[0]), pixel(corners[1]), pixel(corners[2]), pixel(corners[3]));
}
