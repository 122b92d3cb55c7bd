#include "matrix/QrAlignment.h"

#include <algorithm>
#include <cmath>

#include "image/BarImage.h"
#include "matrix/QrFinderGeometry.h"
#include "matrix/QrVersion.h"

namespace {

// The spiral's legs grow 1, 1, 2, 2, ... and stop before reaching this length: 43 positions.
constexpr int32_t kSpiralLegLimit = 7;
constexpr int32_t kPerfectAlignmentScore = 25;
// The fallback's search for the alignment pattern of a slanted symbol: legs below 13 half-module
// steps reach 3 modules from the prediction; a match needs at least 19 of the 25 modules.
constexpr int32_t kWideSpiralLegLimit = 13;
constexpr int32_t kWideSearchMinimumScore = 13;
// A lattice node moves onto a pattern only when at least 21 of its 25 modules match.
constexpr int32_t kLatticeNodeMinimumScore = 17;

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

// The centre of the alignment pattern's dark centre module: filled within the light ring around
// it, so the outer dark ring never enters.
Point AlignmentCoreCentre(const BarImage& image, int32_t threshold, Point position, const LocalAffine& affine) {
    const double module = std::sqrt(std::abs(affine.a.x * affine.b.y - affine.a.y * affine.b.x));
    if (!(module >= 2)) return position;
    Point centroid;
    int64_t area = 0;
    const auto maxArea = static_cast<int64_t>(2.5 * module * module) + 2;
    if (!DarkCoreCentroid(image, threshold, position, module / 2, 1.3 * module, maxArea, centroid, area)) return position;
    if (area < static_cast<int64_t>(module * module / 4)) return position;
    return centroid;
}

// Small modules leave the dark centroid too few pixels: the pattern's centre is instead the middle
// of the positions, in quarter-module steps up to a module away, where the pattern matches best
// (the match falls off alike on every side of the true centre, so its plateau is centred there).
Point ScorePlateauCentre(const BarImage& image, int32_t threshold, Point position, const LocalAffine& affine);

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

Point ScorePlateauCentre(const BarImage& image, int32_t threshold, Point position, const LocalAffine& affine) {
    int32_t best = -kPerfectAlignmentScore - 1;
    double sumX = 0, sumY = 0;
    int32_t count = 0;
    for (int32_t i = -4; i <= 4; ++i) {
        for (int32_t j = -4; j <= 4; ++j) {
            const Point d{(i * affine.a.x + j * affine.b.x) / 4, (i * affine.a.y + j * affine.b.y) / 4};
            const int32_t score = AlignmentScore(image, threshold, position, affine, d, best - 1);
            if (score < best) continue;
            if (score > best) best = score, sumX = 0, sumY = 0, count = 0;
            sumX += d.x;
            sumY += d.y;
            ++count;
        }
    }
    if (count == 0) return position;
    return {position.x + sumX / count, position.y + sumY / count};
}

}  // namespace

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

Point PredictModule(const GridNode& o, const LocalAffine& affine, int32_t column, int32_t row) {
    const double dc = column - o.column, dr = row - o.row;
    return {o.x + dc * affine.a.x + dr * affine.b.x, o.y + dc * affine.a.y + dr * affine.b.y};
}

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
                                   {PredictModule(nodeA, parallelogram, n - 7, n - 7), parallelogram}};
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
    // The dark centroid of the lattice search would take in parts of the outer ring here, where
    // the module vectors are only estimates: the plateau of the match, then the centre module's
    // own centroid when the modules are large enough to fill it.
    point = ScorePlateauCentre(image, threshold, point, affine);
    point = AlignmentCoreCentre(image, threshold, point, affine);
    position = point;
    return true;
}

void LocateAlignment(SamplingGrid& grid, GridIndex origin, GridIndex p, GridIndex q, GridIndex target, bool search) {
    const GridNode& o = grid.Node(origin);
    const LocalAffine affine = SolveLocalAffine(o, grid.Node(p), grid.Node(q));
    if (!affine.valid) return;
    GridNode& t = grid.Node(target);
    const Point predicted = PredictModule(o, affine, t.column, t.row);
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

// The image displacement per module column and per module row of the map at a module.
LocalAffine MapDerivatives(const PerspectiveMap& map, int32_t column, int32_t row) {
    LocalAffine affine;
    double x = 0, y = 0, xc = 0, yc = 0, xr = 0, yr = 0;
    if (!map.Map(column, row, x, y) || !map.Map(column + 1, row, xc, yc) || !map.Map(column, row + 1, xr, yr)) {
        return affine;
    }
    affine.a = {xc - x, yc - y};
    affine.b = {xr - x, yr - y};
    affine.valid = true;
    return affine;
}

}  // namespace

SamplingGrid AlignmentLatticeThrough(const SamplingGrid& projective) {
    SamplingGrid grid = projective;
    grid.perspective = PerspectiveMap{};
    grid.nodes.clear();
    grid.nodesPerSide = 0;
    if (!projective.perspective.valid || projective.image == nullptr || !IsValidQrVersion(projective.version)) {
        return grid;
    }
    const QrVersionInfo& info = VersionInfo(projective.version);
    const int32_t i = info.alignmentCount;
    if (i < 3) return grid;
    std::vector<GridNode> nodes(static_cast<size_t>(i) * i);
    for (int32_t k = 0; k < i; ++k) {
        for (int32_t j = 0; j < i; ++j) {
            GridNode& node = nodes[static_cast<size_t>(k) * i + j];
            node.column = info.alignmentCentres[j];
            node.row = info.alignmentCentres[k];
            if (!projective.perspective.Map(node.column, node.row, node.x, node.y)) return grid;
            const bool finderCorner = (j == 0 && k == 0) || (j == i - 1 && k == 0) || (j == 0 && k == i - 1);
            if (finderCorner) continue;
            const LocalAffine affine = MapDerivatives(projective.perspective, node.column, node.row);
            if (!affine.valid) continue;
            const Point predicted{node.x, node.y};
            const SearchOutcome found =
                SpiralSearch(*projective.image, projective.threshold, predicted, affine, kSpiralLegLimit);
            if (found.score < kLatticeNodeMinimumScore) continue;
            const Point best{predicted.x + found.displacement.x, predicted.y + found.displacement.y};
            const Point centre = AlignmentCoreCentre(*projective.image, projective.threshold, best, affine);
            node.x = centre.x;
            node.y = centre.y;
        }
    }
    grid.nodes = std::move(nodes);
    grid.nodesPerSide = i;
    return grid;
}

namespace {

// Moves a node onto the prediction, from its neighbours, of another module position.
void ReplaceByPrediction(SamplingGrid& grid, GridIndex node, GridIndex p, GridIndex q, int32_t column, int32_t row) {
    const GridNode& o = grid.Node(node);
    const LocalAffine affine = SolveLocalAffine(o, grid.Node(p), grid.Node(q));
    if (!affine.valid) return;
    const Point predicted = PredictModule(o, affine, column, row);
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
    SamplingGrid grid = GridOnFinders(image, version, threshold, a, b, c);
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
