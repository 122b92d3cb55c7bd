#include "matrix/QrGrid.h"

#include <algorithm>
#include <cmath>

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
    if (version < 1 || version > 40) return grid;
    const int32_t n = QrSymbolSize(version);
    grid.perspective = SolvePerspectiveMap({GridNode{3, 3, a.centre.x, a.centre.y},
                                            GridNode{n - 4, 3, b.centre.x, b.centre.y},
                                            GridNode{3, n - 4, c.centre.x, c.centre.y}, fourth});
    return grid;
}

namespace {

// Largest index b <= count - 2 with centres[b] < value, 0 when there is none.
int32_t LatticeCell(const std::array<int, 7>& centres, int32_t count, int32_t value) {
    int32_t cell = 0;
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
    const double k = 2.0 * QrSymbolSize(version) * l;
    // The module's own axis: the finder pair lying closer to the image's x axis stretches x.
    if (std::abs(b.y - a.y) < std::abs(b.x - a.x)) {
        return Point{(b.x - a.x) * stretch.dx * (column - 3) / k, (c.y - a.y) * stretch.dy * (row - 3) / k};
    }
    return Point{(c.x - a.x) * stretch.dx * (column - 3) / k, (b.y - a.y) * stretch.dy * (row - 3) / k};
}

bool ModuleToImagePoint(const SamplingGrid& grid, int32_t column, int32_t row, Point& point) {
    if (grid.perspective.valid) return grid.perspective.Map(column, row, point.x, point.y);
    if (grid.version < 2 || grid.nodesPerSide < 2 ||
        grid.nodes.size() < static_cast<size_t>(grid.nodesPerSide) * grid.nodesPerSide) {
        return false;
    }
    const int32_t i = grid.nodesPerSide;
    int32_t a = 0, b = 0;
    if (i > 2) {
        const std::array<int, 7>& centres = VersionInfo(grid.version).alignmentCentres;
        b = LatticeCell(centres, i, row);
        a = LatticeCell(centres, i, column);
    }
    const GridNode& n00 = grid.Node({a, b});
    const GridNode& n10 = grid.Node({a + 1, b});
    const GridNode& n01 = grid.Node({a, b + 1});
    const GridNode& n11 = grid.Node({a + 1, b + 1});
    const double v = static_cast<double>(row - n00.row) / (n01.row - n00.row);
    const double h = static_cast<double>(column - n00.column) / (n10.column - n00.column);
    point.x = v * ((1 - h) * n01.x + h * n11.x) + (1 - v) * ((1 - h) * n00.x + h * n10.x);
    point.y = v * ((1 - h) * n01.y + h * n11.y) + (1 - v) * ((1 - h) * n00.y + h * n10.y);
    return true;
}

Quad CornerQuad(int32_t version, const SamplingGrid& grid) {
    const int32_t n = QrSymbolSize(version);
    const bool mapped = grid.perspective.valid || (grid.version > 1 && grid.nodesPerSide >= 2);
    // The corner module's centre pushed half a module outward along the diagonal, kept in
    // fractions until the end: module centres truncated first lose up to a pixel each, which
    // at small modules puts the corner more than a module inside the symbol.
    auto outward = [&](int32_t column, int32_t row, int32_t innerColumn, int32_t innerRow) {
        Point corner, inner;
        const bool placed = mapped ? ModuleToImagePoint(grid, column, row, corner) &&
                                         ModuleToImagePoint(grid, innerColumn, innerRow, inner)
                                   : AffineModulePoint(grid, column, row, corner) &&
                                         AffineModulePoint(grid, innerColumn, innerRow, inner);
        if (!placed) return PointI{-1, -1};
        return PointI{TruncateCoordinate(std::floor(corner.x + (corner.x - inner.x) / 2)),
                      TruncateCoordinate(std::floor(corner.y + (corner.y - inner.y) / 2))};
    };
    const PointI tl = outward(0, 0, 1, 1);
    const PointI tr = outward(n - 1, 0, n - 2, 1);
    const PointI br = outward(n - 1, n - 1, n - 2, n - 2);
    const PointI bl = outward(0, n - 1, 1, n - 2);
    return QuadFromOutline(tl, tr, br, bl);
}
