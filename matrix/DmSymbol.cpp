#include "matrix/DmSymbol.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/LineWalker.h"
#include "image/BarImage.h"
#include "image/EdgeFit.h"
#include "matrix/DataMatrixSizeTable.h"
#include "matrix/DataMatrixTraits.h"
#include "matrix/DmDecode.h"

namespace {

constexpr int32_t kFirstRectangle = 24;

// Module counts tried on the sides: every square size (0 ends the list for the rectangles' slots).
std::vector<int32_t> SquareSideCounts() {
    std::vector<int32_t> counts(kDmSizeCount, 0);
    for (int32_t s = 0; s < kFirstRectangle; ++s) {
        counts[static_cast<size_t>(s)] = kDataMatrixSizes[static_cast<size_t>(s)].rows;
    }
    return counts;
}

// The rectangles' short side counts (8, 12, 16, then the extension sizes' 20, 22, 24, 26) and long
// side counts (18, 32, 26, 36, 48, then 64, 80, 96, 120, 144, 88, 44, 40), each once, in the order
// of the size table, and per rectangle size its short and long count's place in those lists.
struct RectangleSideCounts {
    std::vector<int32_t> shortSides;
    std::vector<int32_t> longSides;
    std::vector<size_t> shortIndex;
    std::vector<size_t> longIndex;
};

size_t PlaceOf(std::vector<int32_t>& counts, int32_t count) {
    const auto found = std::find(counts.begin(), counts.end(), count);
    if (found != counts.end()) return static_cast<size_t>(found - counts.begin());
    counts.push_back(count);
    return counts.size() - 1;
}

const RectangleSideCounts& RectangleCounts() {
    static const RectangleSideCounts counts = [] {
        RectangleSideCounts all;
        for (int32_t s = kFirstRectangle; s < kDmSizeCount; ++s) {
            const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(s)];
            all.shortIndex.push_back(PlaceOf(all.shortSides, size.rows));
            all.longIndex.push_back(PlaceOf(all.longSides, size.columns));
        }
        return all;
    }();
    return counts;
}

int32_t RoundToPixel(double value) {
    // Far-off or undefined positions (parallel lines) land outside every image.
    if (!(value > -1e9 && value < 1e9)) return INT32_MIN / 2;
    return static_cast<int32_t>(value + 0.5);
}

Point Along(const Point& from, const Point& to, double fraction) {
    return Point{from.x + fraction * (to.x - from.x), from.y + fraction * (to.y - from.y)};
}

double Length(int32_t dx, int32_t dy) { return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy); }

}  // namespace

DmSymbol::DmSymbol(const DmOutline& quad, const BarImage& image, int32_t thresholdValue)
    : threshold(thresholdValue), box_(OutlineBox(quad)), image_(image), greyRows_(GreyRowsOf(image)), quad_(quad) {
    const double d01 = Length(quad[1].x - quad[0].x, quad[1].y - quad[0].y);
    const double d12 = Length(quad[2].x - quad[1].x, quad[2].y - quad[1].y);
    const double shorter = std::min(d01, d12);
    rectangular = shorter > 0 && std::max(d01, d12) / shorter > 1.3;
}

DmSymbol::~DmSymbol() = default;

inline int32_t DmSymbol::Grey(int32_t x, int32_t y) const {
    if (!image_.Contains(x, y)) return 255;  // as every image reads outside itself, without the call
    if (greyRows_.rows != nullptr) return greyRows_.At(x, y);
    return image_.Pixel(x, y);
}

bool DmSymbol::IsDark(int32_t x, int32_t y) const {
    if (x < box_.x || y < box_.y || x - box_.x >= box_.width || y - box_.y >= box_.height) return false;
    return Grey(x, y) < threshold;
}

Point DmSymbol::Corner(int32_t index) const {
    const size_t i = static_cast<size_t>(index & 3);
    return Point{static_cast<double>(quad_[i].x), static_cast<double>(quad_[i].y)};
}

std::vector<int32_t> DmSymbol::SideTimingScore(int32_t a, int32_t b, const std::vector<int32_t>& counts) const {
    std::vector<int32_t> scores(counts.size(), 0);
    const size_t ia = static_cast<size_t>(a & 3);
    const size_t ib = static_cast<size_t>(b & 3);
    const int32_t side = static_cast<int32_t>(Length(quad_[ib].x - quad_[ia].x, quad_[ib].y - quad_[ia].y));
    for (size_t n = 0; n < counts.size(); ++n) {
        const int32_t f = counts[n];
        if (f <= 1) break;
        // The rectangles' lists are not ascending: a count too long for the side skips only itself.
        if (side < 2 * f) continue;
        // Both ends half a module inward.
        int32_t ax = quad_[ia].x, ay = quad_[ia].y, bx = quad_[ib].x, by = quad_[ib].y;
        if (!rectangular) {
            const size_t oa = (ia + 2) & 3, ob = (ib + 2) & 3;
            ax += ((quad_[oa].x - quad_[ia].x) / 2) / f;
            ay += ((quad_[oa].y - quad_[ia].y) / 2) / f;
            bx += ((quad_[ob].x - quad_[ib].x) / 2) / f;
            by += ((quad_[ob].y - quad_[ib].y) / 2) / f;
        } else {
            const int32_t hx = (quad_[ia].x - quad_[ib].x) / 2;
            const int32_t hy = (quad_[ia].y - quad_[ib].y) / 2;
            bx += (hx + hy) / f;
            by += (hy - hx) / f;
            ax += (hy - hx) / f;
            ay += -(hx + hy) / f;
        }
        int32_t same = 0;
        bool previousDark = true;
        for (int32_t j = 0; j < f; ++j) {
            const int32_t x = ((f - 1) * ax + j * (bx - ax)) / (f - 1);
            const int32_t y = ((f - 1) * ay + j * (by - ay)) / (f - 1);
            if (x < box_.x || y < box_.y || x - box_.x >= box_.width || y - box_.y >= box_.height) continue;
            const bool dark = Grey(x, y) < threshold;
            if (j > 0 && dark == previousDark) ++same;
            previousDark = dark;
        }
        scores[n] = 1000 * same / (f - 1);
    }
    return scores;
}

std::vector<DmSizeHypothesis> DmSymbol::RankSizes() const {
    std::vector<DmSizeHypothesis> hypotheses;
    if (!rectangular) {
        const std::vector<int32_t> counts = SquareSideCounts();
        std::array<std::vector<int32_t>, 4> side;
        for (int32_t k = 0; k < 4; ++k) side[static_cast<size_t>(k)] = SideTimingScore(k, k + 1, counts);
        for (int32_t s = 0; s < kDmSizeCount; ++s) {
            const size_t si = static_cast<size_t>(s);
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t a = side[static_cast<size_t>(k)][si];
                const int32_t b = side[static_cast<size_t>((k + 1) & 3)][si];
                const int32_t c = side[static_cast<size_t>((k + 2) & 3)][si];
                const int32_t d = side[static_cast<size_t>((k + 3) & 3)][si];
                if ((a < 400 || b < 400) && c > 800 && d > 800) {
                    hypotheses.push_back({(k + 3) & 3, s, (c + d - a - b + 2000) * 100 + s});
                }
            }
        }
    } else {
        const double d01 = Length(quad_[1].x - quad_[0].x, quad_[1].y - quad_[0].y);
        const double d12 = Length(quad_[2].x - quad_[1].x, quad_[2].y - quad_[1].y);
        const bool firstShort = std::lround(d01) < std::lround(d12);
        const int32_t delta = firstShort ? 1 : 0;
        const int32_t first = firstShort ? 0 : 1;
        const RectangleSideCounts& counts = RectangleCounts();
        const std::vector<int32_t> sideA = SideTimingScore(first, first + 1, counts.shortSides);
        const std::vector<int32_t> sideB = SideTimingScore(first + 1, first + 2, counts.longSides);
        const std::vector<int32_t> sideC = SideTimingScore(first + 2, first + 3, counts.shortSides);
        const std::vector<int32_t> sideD = SideTimingScore(first + 3, first + 4, counts.longSides);
        for (int32_t s = kFirstRectangle; s < kDmSizeCount; ++s) {
            const size_t n = static_cast<size_t>(s - kFirstRectangle);
            const int32_t a = sideA[counts.shortIndex[n]];
            const int32_t c = sideC[counts.shortIndex[n]];
            const int32_t b = sideB[counts.longIndex[n]];
            const int32_t d = sideD[counts.longIndex[n]];
            if (!mirrored) {
                if (a < 300 && d < 300 && c > 700 && b > 700) {
                    hypotheses.push_back({3 - delta, s, (b + c - d - a + 2000) * 100 + s});
                }
                if (c < 300 && b < 300 && a > 700 && d > 700) {
                    hypotheses.push_back({1 - delta, s, (a + d - b - c + 2000) * 100 + s});
                }
            } else {
                // A mirrored symbol has its short solid bar on the other side of the L corner.
                if (a < 300 && b < 300 && c > 700 && d > 700) {
                    hypotheses.push_back({3 * delta, s, (c + d - a - b + 2000) * 100 + s});
                }
                if (c < 300 && d < 300 && a > 700 && b > 700) {
                    hypotheses.push_back({2 - delta, s, (a + b - c - d + 2000) * 100 + s});
                }
            }
        }
    }
    std::stable_sort(hypotheses.begin(), hypotheses.end(),
                     [](const DmSizeHypothesis& x, const DmSizeHypothesis& y) { return x.key > y.key; });
    return hypotheses;
}

void DmSymbol::BuildRegionMesh(const DmSizeHypothesis& hypothesis) {
    const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(hypothesis.sizeIndex)];
    sizeIndex_ = hypothesis.sizeIndex;
    rotation_ = hypothesis.rotation;
    regionRows_ = size.regionsVertical;
    regionColumns_ = size.regionsHorizontal;
    dataRows_ = size.regionRows;
    dataColumns_ = size.regionColumns;
    columns = size.columns;
    rows = size.rows;
    const auto fill = [](std::vector<double>& fractions, int32_t steps) {
        fractions.resize(static_cast<size_t>(steps) + 1);
        for (int32_t k = 0; k <= steps; ++k) fractions[static_cast<size_t>(k)] = static_cast<double>(k) / steps;
    };
    fill(columnFractions_, dataColumns_);
    fill(rowFractions_, dataRows_);
    // X0 is the L corner; a mirrored symbol is walked the other way round.
    std::array<Point, 4> x;
    for (int32_t e = 0; e < 4; ++e) {
        x[static_cast<size_t>(e)] = Corner(mirrored ? hypothesis.rotation - e : hypothesis.rotation + e);
    }
    const double n = regionRows_;
    const double m = regionColumns_;
    const double symbolRows = rows;
    const double symbolColumns = columns;
    const double shiftX = (x[3].x - x[0].x) / (2 * symbolColumns) - (x[3].x - x[2].x) / (2 * symbolRows);
    const double shiftY = (x[1].y - x[0].y) / (2 * symbolRows) - (x[1].y - x[2].y) / (2 * symbolColumns);
    std::vector<Point> mesh(static_cast<size_t>((regionRows_ + 1) * (regionColumns_ + 1)));
    for (int32_t i = 0; i <= regionRows_; ++i) {
        for (int32_t j = 0; j <= regionColumns_; ++j) {
            const Point rowFrom = Along(x[0], x[1], i / n);
            const Point rowTo = Along(x[3], x[2], i / n);
            const Point columnFrom = Along(x[0], x[3], j / m);
            const Point columnTo = Along(x[1], x[2], j / m);
            Point point = LineIntersection(rowFrom, rowTo, columnFrom, columnTo);
            point.x += shiftX;
            point.y += shiftY;
            mesh[static_cast<size_t>(i * (regionColumns_ + 1) + j)] = point;
        }
    }
    const auto meshAt = [&](int32_t i, int32_t j) { return mesh[static_cast<size_t>(i * (regionColumns_ + 1) + j)]; };
    regions_.assign(static_cast<size_t>(regionRows_ * regionColumns_), DmRegion{});
    for (int32_t i = 0; i < regionRows_; ++i) {
        for (int32_t j = 0; j < regionColumns_; ++j) {
            DmRegion& region = RegionAt(i, j);
            region.row = i;
            region.column = j;
            region.corners = {meshAt(i, j), meshAt(i + 1, j), meshAt(i + 1, j + 1), meshAt(i, j + 1)};
        }
    }
}

Quad DmSymbol::UprightQuad(const DmOutline& outline) const {
    // X0 is the L corner (lower left upright), X1 up the vertical bar, X3 along the horizontal one.
    const auto x = [&](int32_t e) { return outline[static_cast<size_t>((mirrored ? rotation_ - e : rotation_ + e) & 3)]; };
    return QuadFromOutline(x(1), x(2), x(3), x(0));
}

Point DmSymbol::SymbolModule(double u, double v) const {
    // Region j spans c + 2 modules from its finder column; its corners sit on the centres of
    // modules -1 and c + 1 of its own (so fractions 0 and 1 of its side).
    const double across = dataColumns_ + 2, up = dataRows_ + 2;
    const int32_t j = std::clamp(static_cast<int32_t>(std::floor(u / across)), 0, regionColumns_ - 1);
    const int32_t i = std::clamp(static_cast<int32_t>(std::floor(v / up)), 0, regionRows_ - 1);
    const DmRegion& region = Region(i, j);
    const double fu = (u - j * across) / across, fv = (v - i * up) / up;
    const std::array<Point, 4>& p = region.corners;
    const Point bottom = Along(p[0], p[3], fu), top = Along(p[1], p[2], fu);
    return Along(bottom, top, fv);
}

DmOutline DmSymbol::FittedOutline() const {
    // The outline's corner for X_e (X0 the L corner, X1 up the vertical bar, X3 along the
    // horizontal one), as UprightQuad walks it.
    const auto index = [&](int32_t e) { return static_cast<size_t>((mirrored ? rotation_ - e : rotation_ + e) & 3); };
    if (regions_.empty() || columns <= 0 || rows <= 0) return quad_;
    // Continuous page coordinates: a module the sampling places at p covers p + 0.5.
    const auto at = [&](double u, double v) {
        const Point p = SymbolModule(u, v);
        return Point{p.x + 0.5, p.y + 0.5};
    };
    const double right = columns - 0.5, top = rows - 0.5;
    const std::array<Point, 4> grid = {at(-0.5, -0.5), at(-0.5, top), at(right, top), at(right, -0.5)};
    // Side k runs from X_k to X_k+1: the vertical bar, the top timing row, the right timing
    // column, the horizontal bar. Solid sides are dark throughout, timing sides on even modules.
    std::array<SideModules, 4> sides;
    // A timing module's centre as the walk along its timing pattern found it, which follows the
    // symbol where the grid's proportional places drift (perspective); else the grid's.
    const auto timingCentre = [&](bool rowTiming, int32_t u, int32_t v, Point& centre) {
        const int32_t along = rowTiming ? v : u;
        const int32_t period = rowTiming ? dataRows_ + 2 : dataColumns_ + 2;
        const int32_t local = along % period - 1;  // the region's data row or column
        const DmRegion& region = rowTiming ? Region(along / period, regionColumns_ - 1) : Region(regionRows_ - 1, along / period);
        const std::vector<PointI>& found = rowTiming ? region.rowCentres : region.columnCentres;
        if (local < 0 || static_cast<size_t>(local) >= found.size()) return;
        const PointI& p = found[static_cast<size_t>(local)];
        centre = Point{p.x + 0.5, p.y + 0.5};
    };
    const auto add = [&](SideModules& side, int32_t u, int32_t v, int32_t du, int32_t dv) {
        Point centre = at(u, v);
        const Point out = at(u + du, v + dv);
        const Point step{out.x - centre.x, out.y - centre.y};
        if (du > 0 || dv > 0) timingCentre(du > 0, u, v, centre);
        if (!IsDark(RoundToPixel(centre.x - 0.5), RoundToPixel(centre.y - 0.5))) return;
        side.centres.push_back(centre);
        side.outward.push_back(step);
    };
    for (int32_t v = 0; v < rows; ++v) {
        add(sides[0], 0, v, -1, 0);
        if (v % 2 == 0) add(sides[2], columns - 1, v, 1, 0);
    }
    for (int32_t u = 0; u < columns; ++u) {
        if (u % 2 == 0) add(sides[1], u, rows - 1, 0, 1);
        add(sides[3], u, 0, 0, -1);
    }
    const Point m0 = at(0, 0), m1 = at(1, 0);
    const double module = std::hypot(m1.x - m0.x, m1.y - m0.y);
    const std::array<Point, 4> fitted = FitOuterCorners(image_, sides, grid, 1.5 * module);
    DmOutline outline = quad_;
    for (int32_t e = 0; e < 4; ++e) {
        const Point& p = fitted[static_cast<size_t>(e)];
        outline[index(e)] = PointI{RoundToPixel(p.x), RoundToPixel(p.y)};
    }
    return outline;
}

// Marks a timing sample outside the symbol's box (it is not read).
constexpr int32_t kOffBox = INT32_MIN;

void DmSymbol::TimingSampleAxis(double p0, double p1, double p2, double p3, int32_t steps, int32_t low,
                                int32_t extent, int32_t* out) const {
    // The timing edges pulled one module inward: q1 -> q2 along the top, q2 -> q3 down the right.
    const double q1 = p1 + (p3 - p1) / (steps + 2);
    const double q2 = p2 - (p2 - p0) / (steps + 2);
    const double q3 = p3 - (p3 - p1) / (steps + 2);
    const auto place = [&](double from, double to, const std::vector<double>& fractions) {
        for (const double fraction : fractions) {
            const int32_t v = RoundToPixel(from + fraction * (to - from));
            *out++ = v < low || v - low >= extent ? kOffBox : v;
        }
    };
    place(q1, q2, columnFractions_);
    place(q2, q3, rowFractions_);
}

int32_t DmSymbol::TimingMatches(const int32_t* xs, const int32_t* ys, int32_t needed) const {
    const int32_t columnSamples = dataColumns_ + 1;
    const int32_t total = columnSamples + dataRows_ + 1;
    int32_t matches = 0;
    for (int32_t k = 0; k < total; ++k) {
        // Fewer matches than needed can no longer be reached: the exact count does not matter.
        if (matches + total - k < needed) return -1;
        if (xs[k] == kOffBox || ys[k] == kOffBox) continue;
        const bool dark = Grey(xs[k], ys[k]) < threshold;
        const int32_t index = k < columnSamples ? k : k - columnSamples;
        if ((index % 2 == 0) != dark) ++matches;
    }
    return matches;
}

bool DmSymbol::AlignRegion(DmRegion& region) {
    const int32_t c = dataColumns_;
    const int32_t r = dataRows_;
    const DmRegion& first = RegionAt(0, 0);
    const double firstSide = std::max(std::fabs(first.corners[0].x - first.corners[1].x),
                                      std::fabs(first.corners[0].y - first.corners[1].y));
    // Corners that have wandered far outside the symbol's box give no module size worth searching
    // (a search of (2h + 1)^2 offsets would not end in time): the size hypothesis has failed.
    if (!(firstSide <= 2.0 * std::max(box_.width, box_.height))) return false;
    const int32_t h = static_cast<int32_t>(firstSide) / c;
    const bool moveP1 = region.column == 0 && region.row < regionRows_ - 1;
    const bool moveP3 = region.row == 0 && region.column < regionColumns_ - 1;
    std::array<Point, 4> start = region.corners;
    for (Point& point : start) {
        point.x = static_cast<float>(point.x);
        point.y = static_cast<float>(point.y);
    }
    const auto place = [&](int32_t dx, int32_t dy) {
        region.corners[2] = Point{start[2].x + dx, start[2].y + dy};
        if (moveP1) region.corners[1] = Point{start[1].x + dx, start[1].y + dy};
        if (moveP3) region.corners[3] = Point{start[3].x + dx, start[3].y + dy};
    };
    // An offset moves the x coordinates of the timing samples by dx alone and their y coordinates
    // by dy alone, so each offset's columns and rows of sample positions are computed once per
    // search and every (dx, dy) pairs one of each.
    const size_t samples = static_cast<size_t>(c + r + 2);
    std::vector<int32_t> xs, ys;
    const auto axes = [&](int32_t firstX, int32_t firstY, int32_t count, int32_t step) {
        xs.resize(samples * static_cast<size_t>(count));
        ys.resize(xs.size());
        const std::array<Point, 4>& p = region.corners;
        for (int32_t n = 0; n < count; ++n) {
            const int32_t dx = firstX + n * step;
            const int32_t dy = firstY + n * step;
            TimingSampleAxis(p[0].x, moveP1 ? start[1].x + dx : p[1].x, start[2].x + dx, moveP3 ? start[3].x + dx : p[3].x,
                             c, box_.x, box_.width, &xs[samples * static_cast<size_t>(n)]);
            TimingSampleAxis(p[0].y, moveP1 ? start[1].y + dy : p[1].y, start[2].y + dy, moveP3 ? start[3].y + dy : p[3].y,
                             r, box_.y, box_.height, &ys[samples * static_cast<size_t>(n)]);
        }
    };
    int32_t best = -1;
    int32_t lowX = 0, highX = 0, lowY = 0, highY = 0;
    // Offsets tried: every pixel within h, or for large modules a grid of about 8 steps either way
    // and then every pixel around the best of it.
    const auto search = [&](int32_t centreX, int32_t centreY, int32_t reach, int32_t step) {
        const int32_t count = 2 * reach / step + 1;
        axes(centreX - reach, centreY - reach, count, step);
        for (int32_t iy = 0; iy < count; ++iy) {
            const int32_t dy = centreY - reach + iy * step;
            for (int32_t ix = 0; ix < count; ++ix) {
                const int32_t dx = centreX - reach + ix * step;
                // Matches a score of at least `best` needs: 100 m / (c + r) >= best.
                const int32_t needed = best <= 0 ? 0 : (best * (c + r) + 99) / 100;
                const int32_t matches = TimingMatches(&xs[samples * static_cast<size_t>(ix)],
                                                      &ys[samples * static_cast<size_t>(iy)], needed);
                if (matches < 0) continue;
                const int32_t score = 100 * matches / (c + r);
                if (score > best) {
                    best = score;
                    lowX = highX = dx;
                    lowY = highY = dy;
                } else if (score == best) {
                    lowX = std::min(lowX, dx);
                    highX = std::max(highX, dx);
                    lowY = std::min(lowY, dy);
                    highY = std::max(highY, dy);
                }
            }
        }
    };
    constexpr int32_t kFullSearchReach = 8;
    if (h <= kFullSearchReach) {
        search(0, 0, h, 1);
    } else {
        const int32_t step = (h + kFullSearchReach - 1) / kFullSearchReach;
        search(0, 0, step * kFullSearchReach, step);
        const int32_t coarseX = (lowX + highX) / 2, coarseY = (lowY + highY) / 2;
        best = -1;
        search(coarseX, coarseY, step, 1);
    }
    place((lowX + highX) / 2, (lowY + highY) / 2);
    return true;
}

bool DmSymbol::AlignRegions() {
    const int32_t n = regionRows_;
    const int32_t m = regionColumns_;
    for (int32_t j = 0; j < m; ++j) {
        for (int32_t i = 0; i < n; ++i) {
            DmRegion& region = RegionAt(i, j);
            if (!AlignRegion(region)) return false;
            const Point p1 = region.corners[1], p2 = region.corners[2], p3 = region.corners[3];
            if (i < n - 1 && j < m - 1) {
                RegionAt(i + 1, j + 1).corners[0] = p2;
                if (j == 0) {
                    RegionAt(i + 1, 0).corners[0] = p1;
                    if (i == 0) RegionAt(0, j + 1).corners[0] = p3;
                }
            }
            if (i < n - 1) RegionAt(i + 1, j).corners[3] = p2;
            if (j < m - 1) RegionAt(i, j + 1).corners[1] = p2;
        }
    }
    mappingRows = n * dataRows_;
    mappingColumns = m * dataColumns_;
    for (int32_t j = 0; j < m; ++j) {
        for (int32_t i = 0; i < n; ++i) {
            FindTimingCentres(RegionAt(i, j), true);
            FindTimingCentres(RegionAt(i, j), false);
        }
    }
    return true;
}

bool DmSymbol::WalkTiming(int32_t x0, int32_t y0, int32_t dx, int32_t dy, int32_t wanted,
                          std::vector<PointI>& centres) const {
    const int32_t points = std::max(std::abs(dx), std::abs(dy)) + 1;
    std::vector<int32_t> midpoints(static_cast<size_t>(wanted + 3), 0);
    LineWalker walk(x0, y0, dx, dy);
    int32_t runs = 1;
    int32_t previous = 0;
    bool lastDark = false;
    for (int32_t j = 0; j < points; ++j, walk.Step()) {
        const bool dark = IsDark(walk.x, walk.y);
        if (j == 0) {
            // A walk that starts light can never be taken: stop before walking it.
            if (!dark) return false;
        } else if (dark != lastDark) {
            ++runs;
            // More runs than the timing edge holds: the walk can no longer match.
            if (runs > wanted + 2) return false;
            midpoints[static_cast<size_t>(runs)] = (j + previous) / 2;
            previous = j;
        }
        lastDark = dark;
    }
    if (runs != wanted + 2) return false;
    // Walk the line once more and keep the pixels at the runs' midpoints (they rise with k).
    LineWalker again(x0, y0, dx, dy);
    int32_t k = 3;
    for (int32_t j = 0; j < points && k <= wanted + 2; ++j, again.Step()) {
        while (k <= wanted + 2 && midpoints[static_cast<size_t>(k)] == j) {
            centres.push_back(PointI{again.x, again.y});
            ++k;
        }
    }
    return true;
}

void DmSymbol::FindTimingCentres(DmRegion& region, bool rowTiming) const {
    const int32_t c = dataColumns_;
    const int32_t r = dataRows_;
    std::vector<PointI>& centres = rowTiming ? region.rowCentres : region.columnCentres;
    centres.clear();
    const PointI start = rowTiming ? ModulePosition(c, -1, region, DmPlacement::kProportional)
                                  : ModulePosition(-1, r, region, DmPlacement::kProportional);
    const PointI end = ModulePosition(c, r, region, DmPlacement::kProportional);
    const int32_t x0 = start.x + box_.x, y0 = start.y + box_.y;
    const int32_t dx = end.x - start.x, dy = end.y - start.y;
    const int32_t major = std::max(std::abs(dx), std::abs(dy));
    // A line longer than the box cannot be a timing edge of this symbol.
    if (major > box_.width + box_.height + 2 || major == 0) return;
    const int32_t wanted = rowTiming ? r : c;
    if (WalkTiming(x0, y0, dx, dy, wanted, centres) || !recovery) return;
    // The aligned corners can sit a little off the timing edge when the modules are not evenly
    // spaced along it (a bent or stretched label): the walk is tried again on lines moved across
    // it, up to half a module either way, nearest first.
    const double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    const double nx = -dy / length, ny = dx / length;
    const int32_t reach = std::max(1, major / (2 * (wanted + 2)));
    for (int32_t shift = 1; shift <= reach; ++shift) {
        for (const int32_t sign : {1, -1}) {
            const int32_t ox = static_cast<int32_t>(std::lround(sign * shift * nx));
            const int32_t oy = static_cast<int32_t>(std::lround(sign * shift * ny));
            centres.clear();
            if (WalkTiming(x0 + ox, y0 + oy, dx, dy, wanted, centres)) return;
        }
    }
    centres.clear();
}

namespace {

// The share of the way from `from` to `to` at which `point` lies, projected on that line.
double ShareAlong(const Point& from, const Point& to, const Point& point) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = dx * dx + dy * dy;
    return length > 0 ? ((point.x - from.x) * dx + (point.y - from.y) * dy) / length : 0.0;
}

Point ToPoint(const PointI& p) { return Point{static_cast<double>(p.x), static_cast<double>(p.y)}; }

}  // namespace

DmModuleLine DmSymbol::ColumnLine(int32_t column, const DmRegion& region, DmPlacement placement) const {
    const Point& p0 = region.corners[0];
    const Point& p1 = region.corners[1];
    const Point& p2 = region.corners[2];
    const Point& p3 = region.corners[3];
    const double fc = static_cast<double>(column + 1) / (dataColumns_ + 2);
    DmModuleLine line{Along(p0, p3, fc), Along(p1, p2, fc)};
    if (placement == DmPlacement::kProportional || column < 0 || column >= dataColumns_) return line;
    const size_t col = static_cast<size_t>(column);
    if (!region.columnCentres.empty()) {
        line.far = ToPoint(region.columnCentres[col]);
        if (placement == DmPlacement::kTimingBothSides) line.near = Along(p0, p3, ShareAlong(p1, p2, line.far));
    }
    if (region.row > 0) {
        const DmRegion& below = Region(region.row - 1, region.column);
        if (!below.columnCentres.empty()) line.near = ToPoint(below.columnCentres[col]);
    }
    return line;
}

DmModuleLine DmSymbol::RowLine(int32_t row, const DmRegion& region, DmPlacement placement) const {
    const Point& p0 = region.corners[0];
    const Point& p1 = region.corners[1];
    const Point& p2 = region.corners[2];
    const Point& p3 = region.corners[3];
    const double fr = static_cast<double>(row + 1) / (dataRows_ + 2);
    DmModuleLine line{Along(p0, p1, fr), Along(p3, p2, fr)};
    if (placement == DmPlacement::kProportional || row < 0 || row >= dataRows_) return line;
    const size_t rw = static_cast<size_t>(row);
    if (!region.rowCentres.empty()) {
        line.far = ToPoint(region.rowCentres[rw]);
        if (placement == DmPlacement::kTimingBothSides) line.near = Along(p0, p1, ShareAlong(p3, p2, line.far));
    }
    if (region.column > 0) {
        const DmRegion& left = Region(region.row, region.column - 1);
        if (!left.rowCentres.empty()) line.near = ToPoint(left.rowCentres[rw]);
    }
    return line;
}

PointI DmSymbol::ModuleAt(const DmModuleLine& rowLine, const DmModuleLine& columnLine) {
    const Point point = LineIntersection(rowLine.near, rowLine.far, columnLine.near, columnLine.far);
    return PointI{RoundToPixel(point.x), RoundToPixel(point.y)};
}

PointI DmSymbol::ModulePosition(int32_t column, int32_t row, const DmRegion& region, DmPlacement placement) const {
    const PointI p = ModuleAt(RowLine(row, region, placement), ColumnLine(column, region, placement));
    return PointI{p.x - box_.x, p.y - box_.y};
}

std::vector<int32_t> DmSymbol::ReadCodewords(DmPlacement placement) const {
    const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(sizeIndex_)];
    std::vector<int32_t> codewords(static_cast<size_t>(size.totalData + size.totalEc), 0);
    const PlacementTable* table = PlacementFor(sizeIndex_);
    if (table == nullptr || table->rows != mappingRows || table->columns != mappingColumns) return codewords;
    const int32_t r = dataRows_;
    const int32_t c = dataColumns_;
    // Region by region: the lines through a region's module rows and columns are found once, and
    // each module lies where its row's line meets its column's.
    rowLines_.resize(static_cast<size_t>(r));
    columnLines_.resize(static_cast<size_t>(c));
    for (const DmRegion& region : regions_) {
        for (int32_t row = 0; row < r; ++row) rowLines_[static_cast<size_t>(row)] = RowLine(row, region, placement);
        for (int32_t column = 0; column < c; ++column) {
            columnLines_[static_cast<size_t>(column)] = ColumnLine(column, region, placement);
        }
        for (int32_t row = 0; row < r; ++row) {
            const int32_t i = region.row * r + row;
            for (int32_t column = 0; column < c; ++column) {
                const int32_t entry = table->At(mappingRows - 1 - i, region.column * c + column);
                if (entry <= 1) continue;
                const size_t codeword = static_cast<size_t>(entry / 10 - 2);
                if (codeword >= codewords.size()) continue;
                const PointI p = ModuleAt(rowLines_[static_cast<size_t>(row)], columnLines_[static_cast<size_t>(column)]);
                if (IsDark(p.x, p.y)) codewords[codeword] |= 256 >> (entry % 10);
            }
        }
    }
    return codewords;
}

bool DmSymbol::ReadHypothesis() {
    if (codec_ == nullptr) codec_ = std::make_unique<ReedSolomonCodec>(kDataMatrixTraits.correctionField);
    std::vector<int32_t> codewords = ReadCodewords(DmPlacement::kProportional);
    int32_t corrected = codec_->DecodeInterleaved(sizeIndex_, codewords);
    bool anyCentres = false;
    for (const DmRegion& region : regions_) anyCentres |= !region.columnCentres.empty() || !region.rowCentres.empty();
    for (const DmPlacement placement : {DmPlacement::kTiming, DmPlacement::kTimingBothSides}) {
        if (corrected >= 0 || !anyCentres || (placement == DmPlacement::kTimingBothSides && !recovery)) break;
        codewords = ReadCodewords(placement);
        corrected = codec_->DecodeInterleaved(sizeIndex_, codewords);
    }
    if (corrected < 0) return false;
    // The smallest symbols carry 5 or 7 check codewords: corrected up to their full capacity, a
    // patch of texture lies within reach of some codeword often enough over the thousands of
    // candidates of a photo, so a symbol this small is taken only when a margin is left.
    const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(sizeIndex_)];
    constexpr int32_t kFewestMarginlessChecks = 7;
    if (size.totalEc <= kFewestMarginlessChecks && corrected > 0 && corrected >= size.ecPerBlock / 2) return false;
    errorsCorrected = corrected;
    text = DecodeDmData(sizeIndex_, codewords);
    return true;
}

bool DmSymbol::RunHypotheses() {
    // A mirrored symbol (read the other way round) is tried after every hypothesis of the upright
    // one has failed, and on its best two only: mirrors are rare, and each try costs a full
    // region alignment.
    constexpr size_t kMirroredHypotheses = 2;
    for (const bool mirror : {false, true}) {
        if (mirror && !recovery) break;
        mirrored = mirror;
        std::vector<DmSizeHypothesis> hypotheses = RankSizes();
        if (mirror && hypotheses.size() > kMirroredHypotheses) hypotheses.resize(kMirroredHypotheses);
        for (const DmSizeHypothesis& hypothesis : hypotheses) {
            BuildRegionMesh(hypothesis);
            if (AlignRegions() && ReadHypothesis()) return true;
        }
    }
    mirrored = false;
    return false;
}
