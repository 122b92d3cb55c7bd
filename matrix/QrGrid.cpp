#include "matrix/QrGrid.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "image/BarImage.h"
#include "matrix/QrTables.h"

namespace {

constexpr int32_t kVersionInfoBits = 18;
constexpr int32_t kMaxVersionInfoErrors = 3;
// The spiral's legs grow 1, 1, 2, 2, ... and stop before reaching this length: 43 positions.
constexpr int32_t kSpiralLegLimit = 7;
constexpr int32_t kPerfectAlignmentScore = 25;
// The fallback's search for the alignment pattern of a slanted symbol: legs below 13 half-module
// steps reach 3 modules from the prediction; a match needs at least 19 of the 25 modules.
constexpr int32_t kWideSpiralLegLimit = 13;
constexpr int32_t kWideSearchMinimumScore = 13;

const QrVersionInfo& VersionInfo(int32_t version) { return kQrVersions[static_cast<size_t>(version) - 1]; }

// Image displacement per module column (a) and per module row (b) around an origin node.
struct LocalAffine {
    Point a;
    Point b;
    bool valid = false;
};

LocalAffine SolveLocalAffine(const GridNode& o, const GridNode& p, const GridNode& q) {
    LocalAffine affine;
    const double pc = p.column - o.column, pr = p.row - o.row;
    const double qc = q.column - o.column, qr = q.row - o.row;
    const double det = pc * qr - pr * qc;
    if (det == 0) return affine;
    const Point dp{p.x - o.x, p.y - o.y};
    const Point dq{q.x - o.x, q.y - o.y};
    affine.a = {(qr * dp.x - pr * dq.x) / det, (qr * dp.y - pr * dq.y) / det};
    affine.b = {(pc * dq.x - qc * dp.x) / det, (pc * dq.y - qc * dp.y) / det};
    affine.valid = true;
    return affine;
}

Point Predict(const GridNode& o, const LocalAffine& affine, int32_t column, int32_t row) {
    const double dc = column - o.column, dr = row - o.row;
    return {o.x + dc * affine.a.x + dr * affine.b.x, o.y + dc * affine.a.y + dr * affine.b.y};
}

bool IsDark(const BarImage& image, double x, double y, int32_t threshold) {
    return image.Pixel(TruncateCoordinate(x), TruncateCoordinate(y)) < threshold;
}

// +1 for every module of the 5x5 alignment pattern that matches at the displacement, -1 otherwise.
// Stops early, with a score of at most `toBeat`, once the modules left cannot lift it above that.
int32_t AlignmentScore(const BarImage& image, int32_t threshold, Point centre, const LocalAffine& affine,
                       Point displacement, int32_t toBeat = -kPerfectAlignmentScore - 1) {
    int32_t score = 0;
    int32_t left = kPerfectAlignmentScore;
    for (int32_t r = -2; r <= 2; ++r) {
        for (int32_t c = -2; c <= 2; ++c) {
            const double x = centre.x + c * affine.a.x + r * affine.b.x + displacement.x;
            const double y = centre.y + c * affine.a.y + r * affine.b.y + displacement.y;
            const bool wantDark = std::abs(r) == 2 || std::abs(c) == 2 || (r == 0 && c == 0);
            score += IsDark(image, x, y, threshold) == wantDark ? 1 : -1;
            --left;
            if (score + left <= toBeat) return score + left;
        }
    }
    return score;
}

// Mean position of the dark pixels within s of the point, or the point when there are none.
// Pixel x covers [x, x + 1), so its centre x + 0.5 is what is averaged: the finder centres and
// every mapped position use the same continuous coordinates, and truncation finds the pixel.
Point RefineToDarkCentroid(const BarImage& image, int32_t threshold, Point point, double s) {
    const int32_t x0 = TruncateCoordinate(point.x - s), x1 = TruncateCoordinate(point.x + s);
    const int32_t y0 = TruncateCoordinate(point.y - s), y1 = TruncateCoordinate(point.y + s);
    // Only the part inside the image can hold dark pixels (Pixel gives 255 outside).
    const int32_t left = std::max(x0, 0), right = std::min(x1, image.Width() - 1);
    const int32_t top = std::max(y0, 0), bottom = std::min(y1, image.Height() - 1);
    double sumX = 0, sumY = 0;
    int64_t count = 0;
    for (int32_t y = top; y <= bottom; ++y) {
        for (int32_t x = left; x <= right; ++x) {
            if (image.Pixel(x, y) >= threshold) continue;
            sumX += x;
            sumY += y;
            ++count;
        }
    }
    if (count == 0) return point;
    return {sumX / count + 0.5, sumY / count + 0.5};
}

struct SearchOutcome {
    Point displacement;
    int32_t score = -kPerfectAlignmentScore - 1;
};

// Square spiral in half-module steps: +column, -row, -column, +row, legs 1, 1, 2, 2, 3, 3, ...
// while the legs are shorter than legLimit or until a perfect score; the first best position wins.
SearchOutcome SpiralSearch(const BarImage& image, int32_t threshold, Point predicted, const LocalAffine& affine,
                           int32_t legLimit) {
    const Point steps[4] = {{affine.a.x / 2, affine.a.y / 2},
                              {-affine.b.x / 2, -affine.b.y / 2},
                              {-affine.a.x / 2, -affine.a.y / 2},
                              {affine.b.x / 2, affine.b.y / 2}};
    Point displacement{0, 0};
    SearchOutcome best{displacement, AlignmentScore(image, threshold, predicted, affine, displacement)};
    int32_t direction = 0;
    for (int32_t leg = 1; leg < legLimit && best.score < kPerfectAlignmentScore; ++leg) {
        for (int32_t turn = 0; turn < 2 && best.score < kPerfectAlignmentScore; ++turn) {
            for (int32_t s = 0; s < leg; ++s) {
                displacement.x += steps[direction].x;
                displacement.y += steps[direction].y;
                const int32_t score = AlignmentScore(image, threshold, predicted, affine, displacement, best.score);
                if (score > best.score) {
                    best = {displacement, score};
                    if (score == kPerfectAlignmentScore) break;
                }
            }
            direction = (direction + 1) % 4;
        }
    }
    return best;
}

int32_t LargestHitExtent(const FinderCandidate& finder) {
    int32_t w = 0;
    if (finder.rowTrack != nullptr) {
        for (const PatternHit& hit : finder.rowTrack->hits) w = std::max(w, hit.width);
    }
    if (finder.columnTrack != nullptr) {
        for (const PatternHit& hit : finder.columnTrack->hits) w = std::max(w, hit.height);
    }
    return w;
}

}  // namespace

int32_t MatchVersionInformation(uint32_t bits) {
    int32_t bestDistance = kVersionInfoBits + 1;
    int32_t bestVersion = 0;
    for (int32_t version = 7; version <= 40; ++version) {
        const uint32_t codeword = VersionInfo(version).versionInfo;
        const int32_t distance = static_cast<int32_t>(std::bitset<32>((codeword ^ bits) & 0x3FFFF).count());
        if (distance < bestDistance) {
            bestDistance = distance;
            bestVersion = version;
        }
    }
    if (bestDistance > kMaxVersionInfoErrors) return 0;
    return bestDistance * 256 + bestVersion;
}

int32_t EstimateVersion(const FinderCandidate& corner, const FinderCandidate& other, const BarImage& image,
                        int32_t threshold, bool otherIsXAxis) {
    const double dx = other.centre.x - corner.centre.x;
    const double dy = other.centre.y - corner.centre.y;
    const double major = std::abs(dy) < std::abs(dx) ? dx : dy;
    const double distance = Distance(other.centre, corner.centre);
    if (!(distance > 0)) return 0;
    const Point u{dx / distance, dy / distance};

    // A scan line across a finder tilted by angle theta sees 7m / cos(theta).
    const int32_t w = LargestHitExtent(other);
    const double module = w * std::abs(major) / distance / 7;
    if (!(module > 0)) return 0;
    const double estimate = (distance / module - 10) * 0.25 + 0.5;
    if (estimate < 1) return 1;
    const int32_t v = estimate > 1e6 ? 1000000 : static_cast<int32_t>(estimate);
    if (v <= 6) return v;

    // Version information: 6 x 3 modules beside the other finder, on the side away from the corner.
    const Point p = otherIsXAxis ? Point{-u.y, u.x} : Point{u.y, -u.x};
    uint32_t bits = 0;
    for (int32_t g = -5; g >= -7; --g) {
        for (int32_t k = -3; k <= 2; ++k) {
            const double x = other.centre.x + g * module * u.x + k * module * p.x;
            const double y = other.centre.y + g * module * u.y + k * module * p.y;
            if (!image.IsLight(TruncateCoordinate(x), TruncateCoordinate(y), threshold)) {
                bits |= 1u << (3 * (k + 3) + (g + 7));
            }
        }
    }
    const int32_t matched = MatchVersionInformation(bits);
    if (matched != 0) return matched;
    return v <= 40 ? v : 0;
}

bool PerspectiveMap::Map(double column, double row, double& x, double& y) const {
    const double w = h[6] * column + h[7] * row + 1;
    if (!valid || !(w > 1e-9)) return false;
    x = (h[0] * column + h[1] * row + h[2]) / w;
    y = (h[3] * column + h[4] * row + h[5]) / w;
    return true;
}

PerspectiveMap SolvePerspectiveMap(const std::array<GridNode, 4>& nodes) {
    // Two equations per node in the eight unknowns, solved by elimination with partial pivoting.
    double m[8][9] = {};
    for (size_t i = 0; i < 4; ++i) {
        const double c = nodes[i].column, r = nodes[i].row, x = nodes[i].x, y = nodes[i].y;
        double* ex = m[2 * i];
        double* ey = m[2 * i + 1];
        ex[0] = c, ex[1] = r, ex[2] = 1, ex[6] = -c * x, ex[7] = -r * x, ex[8] = x;
        ey[3] = c, ey[4] = r, ey[5] = 1, ey[6] = -c * y, ey[7] = -r * y, ey[8] = y;
    }
    PerspectiveMap map;
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 8; ++row) {
            if (std::abs(m[row][col]) > std::abs(m[pivot][col])) pivot = row;
        }
        if (!(std::abs(m[pivot][col]) > 1e-12)) return map;
        if (pivot != col) std::swap(m[pivot], m[col]);
        for (int row = 0; row < 8; ++row) {
            if (row == col || m[row][col] == 0) continue;
            const double f = m[row][col] / m[col][col];
            for (int k = col; k < 9; ++k) m[row][k] -= f * m[col][k];
        }
    }
    for (int i = 0; i < 8; ++i) {
        map.h[i] = m[i][8] / m[i][i];
        if (!std::isfinite(map.h[i])) return map;
    }
    map.valid = true;
    return map;
}

namespace {

// A finder's apparent size: the product of its row and column track widths, which a slanted view
// scales by the local area scale of the projection.
double FinderArea(const FinderCandidate& finder) {
    if (finder.rowTrack == nullptr || finder.columnTrack == nullptr) return 0;
    return static_cast<double>(finder.rowTrack->MeanWidth()) * finder.columnTrack->MeanWidth();
}

// Where a projective map through the three finders puts a module, and its module vectors there.
// A map x = L(c, r) / w(c, r) with L and w affine scales areas by 1 / w^3, so the finders' sizes
// give w at A, B and C (w = 1 at A); L follows from the centres. Equal sizes give the affine map.
struct ForeshortenedPoint {
    Point point;
    LocalAffine affine;
};

ForeshortenedPoint ForeshortenedPrediction(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                                           int32_t n, int32_t column, int32_t row) {
    ForeshortenedPoint out;
    const double areaA = FinderArea(a), areaB = FinderArea(b), areaC = FinderArea(c);
    if (!(areaA > 0 && areaB > 0 && areaC > 0)) return out;
    // Sizes that differ beyond 8:1 in area are no view of one plane; they are held to that.
    auto weight = [areaA](double area) { return std::clamp(std::cbrt(areaA / area), 0.5, 2.0); };
    const double wB = weight(areaB), wC = weight(areaC);
    const double span = n - 7;
    const Point lA{a.centre.x, a.centre.y};
    const Point lc{(b.centre.x * wB - lA.x) / span, (b.centre.y * wB - lA.y) / span};
    const Point lr{(c.centre.x * wC - lA.x) / span, (c.centre.y * wC - lA.y) / span};
    const double wc = (wB - 1) / span, wr = (wC - 1) / span;
    const double dc = column - 3, dr = row - 3;
    const double w = 1 + dc * wc + dr * wr;
    if (!(w > 0.1)) return out;
    const Point l{lA.x + dc * lc.x + dr * lr.x, lA.y + dc * lc.y + dr * lr.y};
    out.point = {l.x / w, l.y / w};
    out.affine.a = {(lc.x - out.point.x * wc) / w, (lc.y - out.point.y * wc) / w};
    out.affine.b = {(lr.x - out.point.x * wr) / w, (lr.y - out.point.y * wr) / w};
    out.affine.valid = true;
    return out;
}

}  // namespace

bool PredictForeshortened(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                          int32_t version, int32_t column, int32_t row, Point& position) {
    if (version < 1 || version > 40) return false;
    const ForeshortenedPoint predicted = ForeshortenedPrediction(a, b, c, QrSymbolSize(version), column, row);
    if (!predicted.affine.valid) return false;
    position = predicted.point;
    return true;
}

bool LocateFarAlignment(const BarImage& image, int32_t version, int32_t threshold, const FinderCandidate& a,
                        const FinderCandidate& b, const FinderCandidate& c, Point& position) {
    if (version < 2 || version > 40) return false;
    const int32_t n = QrSymbolSize(version);
    const GridNode nodeA{3, 3, a.centre.x, a.centre.y};
    const GridNode nodeB{n - 4, 3, b.centre.x, b.centre.y};
    const GridNode nodeC{3, n - 4, c.centre.x, c.centre.y};
    const LocalAffine parallelogram = SolveLocalAffine(nodeA, nodeB, nodeC);
    if (!parallelogram.valid) return false;
    // The alignment pattern at (n - 7, n - 7) lies furthest from where the parallelogram of the
    // finders puts it when the symbol is slanted. It is searched for over a wide area around the
    // prediction from the finders' sizes and around the parallelogram's; the better match wins.
    ForeshortenedPoint start[2] = {ForeshortenedPrediction(a, b, c, n, n - 7, n - 7),
                                   {Predict(nodeA, parallelogram, n - 7, n - 7), parallelogram}};
    SearchOutcome best;
    Point bestPoint;
    LocalAffine bestAffine;
    // Finders of one size give the parallelogram's prediction twice; it is searched once.
    const bool same = start[0].affine.valid &&
                      Distance(start[0].point, start[1].point) < Distance(parallelogram.a, Point{});
    for (const ForeshortenedPoint& from : start) {
        if (!from.affine.valid || (same && &from == &start[1])) continue;
        const SearchOutcome found = SpiralSearch(image, threshold, from.point, from.affine, kWideSpiralLegLimit);
        if (found.score <= best.score) continue;
        best = found;
        bestPoint = {from.point.x + found.displacement.x, from.point.y + found.displacement.y};
        bestAffine = from.affine;
        if (found.score == kPerfectAlignmentScore) break;
    }
    if (best.score < kWideSearchMinimumScore) return false;
    const LocalAffine& affine = bestAffine;
    Point point = bestPoint;
    const double s = std::max({std::abs(affine.a.x), std::abs(affine.a.y), std::abs(affine.b.x), std::abs(affine.b.y)});
    if (s > 3) point = RefineToDarkCentroid(image, threshold, point, s);
    position = point;
    return true;
}

SamplingGrid PerspectiveGridThrough(const BarImage& image, int32_t version, int32_t threshold,
                                    const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                                    const GridNode& fourth) {
    SamplingGrid grid;
    grid.threshold = threshold;
    grid.version = version;
    grid.image = &image;
    grid.finderA = &a;
    grid.finderB = &b;
    grid.finderC = &c;
    if (version < 1 || version > 40) return grid;
    const int32_t n = QrSymbolSize(version);
    grid.perspective = SolvePerspectiveMap({GridNode{3, 3, a.centre.x, a.centre.y},
                                            GridNode{n - 4, 3, b.centre.x, b.centre.y},
                                            GridNode{3, n - 4, c.centre.x, c.centre.y}, fourth});
    return grid;
}

int32_t ReadVersionInformation(const SamplingGrid& grid) {
    if (grid.image == nullptr || grid.version < 1 || grid.version > 40) return 0;
    const int32_t n = QrSymbolSize(grid.version);
    // Bit i lies at row i / 3, column n - 11 + i % 3 of the block beside B, and transposed beside C.
    uint32_t besideB = 0, besideC = 0;
    for (int32_t i = 0; i < kVersionInfoBits; ++i) {
        const PointI p = ModuleToImage(grid, n - 11 + i % 3, i / 3);
        const PointI q = ModuleToImage(grid, i / 3, n - 11 + i % 3);
        if (grid.image->Pixel(p.x, p.y) < grid.threshold) besideB |= 1u << i;
        if (grid.image->Pixel(q.x, q.y) < grid.threshold) besideC |= 1u << i;
    }
    const int32_t fromB = MatchVersionInformation(besideB);
    const int32_t fromC = MatchVersionInformation(besideC);
    if (fromB == 0) return fromC;
    if (fromC == 0) return fromB;
    return fromC < fromB ? fromC : fromB;
}

void LocateAlignment(SamplingGrid& grid, GridIndex origin, GridIndex p, GridIndex q, GridIndex target, bool search) {
    const GridNode& o = grid.Node(origin);
    const LocalAffine affine = SolveLocalAffine(o, grid.Node(p), grid.Node(q));
    if (!affine.valid) return;
    GridNode& t = grid.Node(target);
    const Point predicted = Predict(o, affine, t.column, t.row);
    t.x = predicted.x;
    t.y = predicted.y;
    if (!search || grid.image == nullptr) return;
    const BarImage& image = *grid.image;

    const Point best = SpiralSearch(image, grid.threshold, predicted, affine, kSpiralLegLimit).displacement;
    Point position{predicted.x + best.x, predicted.y + best.y};

    const double s = std::max({std::abs(affine.a.x), std::abs(affine.a.y), std::abs(affine.b.x), std::abs(affine.b.y)});
    if (s > 3) position = RefineToDarkCentroid(image, grid.threshold, position, s);
    t.x = position.x;
    t.y = position.y;
}

namespace {

// Moves a node onto the prediction, from its neighbours, of another module position.
void ReplaceByPrediction(SamplingGrid& grid, GridIndex node, GridIndex p, GridIndex q, int32_t column, int32_t row) {
    const GridNode& o = grid.Node(node);
    const LocalAffine affine = SolveLocalAffine(o, grid.Node(p), grid.Node(q));
    if (!affine.valid) return;
    const Point predicted = Predict(o, affine, column, row);
    GridNode& target = grid.Node(node);
    target.x = predicted.x;
    target.y = predicted.y;
    target.column = column;
    target.row = row;
}

void LocateOuterLattice(SamplingGrid& grid, int32_t i) {
    auto locate = [&grid](GridIndex o, GridIndex p, GridIndex q, GridIndex t) { LocateAlignment(grid, o, p, q, t, true); };
    locate({0, 0}, {i - 1, 0}, {0, i - 1}, {1, 0});
    locate({0, 0}, {i - 1, 0}, {0, i - 1}, {0, 1});
    locate({0, 0}, {1, 0}, {0, 1}, {1, 1});
    for (int32_t j = 2; j <= i - 1; ++j) {
        if (j == i - 2) {
            locate({j - 1, 0}, {j + 1, 0}, {j - 1, 1}, {j, 0});
            locate({0, j - 1}, {0, j + 1}, {1, j - 1}, {0, j});
        } else if (j < i - 2) {
            locate({j - 1, 0}, {j - 2, 1}, {j - 1, 1}, {j, 0});
            locate({0, j - 1}, {1, j - 2}, {1, j - 1}, {0, j});
        }
        for (int32_t k = 1; k <= j - 1; ++k) {
            locate({j - 1, k - 1}, {j, k - 1}, {j - 1, k}, {j, k});
            locate({k - 1, j - 1}, {k, j - 1}, {k - 1, j}, {k, j});
        }
        locate({j - 1, j - 1}, {j, j - 1}, {j - 1, j}, {j, j});
    }
}

}  // namespace

SamplingGrid BuildSamplingGrid(const BarImage& image, int32_t version, int32_t threshold, const FinderCandidate& a,
                               const FinderCandidate& b, const FinderCandidate& c) {
    SamplingGrid grid;
    grid.threshold = threshold;
    grid.version = version;
    grid.image = &image;
    grid.finderA = &a;
    grid.finderB = &b;
    grid.finderC = &c;
    if (version < 2 || version > 40) return grid;

    const QrVersionInfo& info = VersionInfo(version);
    const int32_t i = info.alignmentCount;
    const int32_t n = QrSymbolSize(version);
    grid.nodesPerSide = i;
    grid.nodes.assign(static_cast<size_t>(i) * i, GridNode{});
    for (int32_t k = 0; k < i; ++k) {
        for (int32_t j = 0; j < i; ++j) {
            GridNode& node = grid.Node({j, k});
            node.column = info.alignmentCentres[j];
            node.row = info.alignmentCentres[k];
        }
    }
    // The three finder nodes first stand at the finder centres.
    GridNode& nodeA = grid.Node({0, 0});
    nodeA = {3, 3, a.centre.x, a.centre.y};
    GridNode& nodeB = grid.Node({i - 1, 0});
    nodeB = {n - 4, 3, b.centre.x, b.centre.y};
    GridNode& nodeC = grid.Node({0, i - 1});
    nodeC = {3, n - 4, c.centre.x, c.centre.y};

    if (i == 2) {
        LocateAlignment(grid, {0, 0}, {1, 0}, {0, 1}, {1, 1}, true);
        // The cell's fourth corner becomes the virtual finder centre (n-4, n-4).
        ReplaceByPrediction(grid, {1, 1}, {1, 0}, {0, 1}, n - 4, n - 4);
        return grid;
    }
    LocateOuterLattice(grid, i);
    // The finder nodes move onto the alignment lattice points (6, 6), (n-7, 6) and (6, n-7).
    ReplaceByPrediction(grid, {0, 0}, {1, 0}, {0, 1}, 6, 6);
    ReplaceByPrediction(grid, {i - 1, 0}, {i - 2, 0}, {i - 1, 1}, n - 7, 6);
    ReplaceByPrediction(grid, {0, i - 1}, {0, i - 2}, {1, i - 1}, 6, n - 7);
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
    if (grid.perspective.valid) {
        double x = 0, y = 0;
        if (!grid.perspective.Map(column, row, x, y)) return PointI{-1, -1};
        return PointI{TruncateCoordinate(x), TruncateCoordinate(y)};
    }
    if (grid.version == 1 || grid.nodesPerSide < 2) {
        if (grid.finderA == nullptr || grid.finderB == nullptr || grid.finderC == nullptr) return PointI{-1, -1};
        const Point& a = grid.finderA->centre;
        const Point& b = grid.finderB->centre;
        const Point& c = grid.finderC->centre;
        const int32_t version = std::max(grid.version, 1);
        const double l = 4.0 * version + 10;
        double x = a.x + (column - 3) * (b.x - a.x) / l + (row - 3) * (c.x - a.x) / l;
        double y = a.y + (column - 3) * (b.y - a.y) / l + (row - 3) * (c.y - a.y) / l;
        if (stretch.dx != 0 || stretch.dy != 0) {
            const double k = 2.0 * QrSymbolSize(version) * l;
            if (std::abs(b.y - a.y) < std::abs(b.x - a.x)) {
                x += (b.x - a.x) * stretch.dx * (column - 3) / k;
                y += (c.y - a.y) * stretch.dy * (row - 3) / k;
            } else {
                x += (c.x - a.x) * stretch.dx * (column - 3) / k;
                y += (b.y - a.y) * stretch.dy * (row - 3) / k;
            }
        }
        return PointI{TruncateCoordinate(x), TruncateCoordinate(y)};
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
    const double x = v * ((1 - h) * n01.x + h * n11.x) + (1 - v) * ((1 - h) * n00.x + h * n10.x);
    const double y = v * ((1 - h) * n01.y + h * n11.y) + (1 - v) * ((1 - h) * n00.y + h * n10.y);
    return PointI{TruncateCoordinate(x), TruncateCoordinate(y)};
}

Quad CornerQuad(int32_t version, const SamplingGrid& grid) {
    const int32_t n = QrSymbolSize(version);
    auto outward = [&grid](int32_t column, int32_t row, int32_t innerColumn, int32_t innerRow) {
        const PointI corner = ModuleToImage(grid, column, row);
        const PointI inner = ModuleToImage(grid, innerColumn, innerRow);
        const int64_t x = corner.x + (static_cast<int64_t>(corner.x) - inner.x) / 2;
        const int64_t y = corner.y + (static_cast<int64_t>(corner.y) - inner.y) / 2;
        return PointI{static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
                      static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2))};
    };
    const PointI tl = outward(0, 0, 1, 1);
    const PointI tr = outward(n - 1, 0, n - 2, 1);
    const PointI br = outward(n - 1, n - 1, n - 2, n - 2);
    const PointI bl = outward(0, n - 1, 1, n - 2);
    return QuadFromOutline(tl, tr, br, bl);
}
