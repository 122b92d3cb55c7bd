#include "matrix/DmFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/BarImage.h"

// ----- dark blobs ------------------------------------------------------------------------------

void DarkBlob::Reset() {
    count = 0;
    maxX = INT_MIN;
    minX = INT_MAX;
    maxY = INT_MIN;
    minY = INT_MAX;
}

void DarkBlob::Add(int32_t x, int32_t y) {
    const PointI p(y, x);
    if (count == 0) extremes.fill(p);
    ++count;
    // Bounding extremes need a strictly new value; the diagonal ones let a later pixel win a tie.
    if (x > maxX) {
        maxX = x;
        extremes[kAtMaxX] = p;
    }
    if (x < minX) {
        minX = x;
        extremes[kAtMinX] = p;
    }
    if (y > maxY) {
        maxY = y;
        extremes[kAtMaxY] = p;
    }
    if (y < minY) {
        minY = y;
        extremes[kAtMinY] = p;
    }
    const int32_t sum = x + y;
    const int32_t diff = x - y;
    const PointI& minSum = extremes[kAtMinSum];
    const PointI& maxSum = extremes[kAtMaxSum];
    const PointI& minDiff = extremes[kAtMinDiff];
    const PointI& maxDiff = extremes[kAtMaxDiff];
    if (sum <= minSum.x + minSum.y) extremes[kAtMinSum] = p;
    if (sum >= maxSum.x + maxSum.y) extremes[kAtMaxSum] = p;
    if (diff <= minDiff.x - minDiff.y) extremes[kAtMinDiff] = p;
    if (diff >= maxDiff.x - maxDiff.y) extremes[kAtMaxDiff] = p;
}

bool AcceptBlob(const DarkBlob& blob) {
    if (blob.count < 80) return false;
    const int64_t w = static_cast<int64_t>(blob.maxX) - blob.minX;
    const int64_t h = static_cast<int64_t>(blob.maxY) - blob.minY;
    if (w < 19 || h < 19) return false;
    const int64_t fill = 100 * static_cast<int64_t>(blob.count) / (w * h);
    if (fill < 10 || fill > 75) return false;
    return static_cast<double>(std::max(w, h)) / static_cast<double>(std::min(w, h)) <= 5.0;
}

namespace {

int64_t SquaredDistance(const PointI& a, const PointI& b) {
    const int64_t dx = static_cast<int64_t>(a.x) - b.x;
    const int64_t dy = static_cast<int64_t>(a.y) - b.y;
    return dx * dx + dy * dy;
}

enum class CornerTest { kNone, kQuad, kDegenerate };

// The right-angle and arm-ratio test of corner c between the arm ends a and b.
CornerTest TestCorner(const PointI& a, const PointI& b, const PointI& c, int64_t d, bool& squareLike) {
    const int64_t dot = (static_cast<int64_t>(c.x) - a.x) * (static_cast<int64_t>(c.x) - b.x) +
                        (static_cast<int64_t>(c.y) - a.y) * (static_cast<int64_t>(c.y) - b.y);
    if (std::llabs(dot) >= d / 25) return CornerTest::kNone;
    const double l1 = std::sqrt(static_cast<double>(SquaredDistance(c, a)));
    const double l2 = std::sqrt(static_cast<double>(SquaredDistance(c, b)));
    if (std::min(l1, l2) == 0) return CornerTest::kDegenerate;
    const double q = std::max(l1, l2) / std::min(l1, l2);
    if (!(q <= 1.3 || (q >= 1.7 && q <= 4.8))) return CornerTest::kNone;
    if (q < 1.5) squareLike = true;
    return CornerTest::kQuad;
}

std::unique_ptr<Quad> MakeQuad(const PointI& p0, const PointI& p1, const PointI& p2, const PointI& p3) {
    return std::make_unique<Quad>(std::array<int32_t, 4>{p0.x, p1.x, p2.x, p3.x},
                                  std::array<int32_t, 4>{p0.y, p1.y, p2.y, p3.y});
}

PointI Opposite(const PointI& a, const PointI& b, const PointI& c) { return PointI(a.y + b.y - c.y, a.x + b.x - c.x); }

}  // namespace

std::vector<std::unique_ptr<Quad>> BlobToQuads(DarkBlob& blob) {
    std::vector<std::unique_ptr<Quad>> quads;
    const auto& e = blob.extremes;
    // Opposite extreme pairs (the arm ends A, B) and the corner candidates C1, C2 each leaves.
    struct Pair {
        int a, b, c1, c2;
    };
    const Pair pairs[4] = {{kAtMinX, kAtMaxX, kAtMinY, kAtMaxY},
                           {kAtMinY, kAtMaxY, kAtMaxX, kAtMinX},
                           {kAtMaxDiff, kAtMinDiff, kAtMaxSum, kAtMinSum},
                           {kAtMinSum, kAtMaxSum, kAtMaxDiff, kAtMinDiff}};
    int best = 0;
    int64_t d = -1;
    for (int i = 0; i < 4; ++i) {
        const int64_t distance = SquaredDistance(e[static_cast<size_t>(pairs[i].a)], e[static_cast<size_t>(pairs[i].b)]);
        if (distance > d) {
            d = distance;
            best = i;
        }
    }
    const PointI& a = e[static_cast<size_t>(pairs[best].a)];
    const PointI& b = e[static_cast<size_t>(pairs[best].b)];
    const PointI& c1 = e[static_cast<size_t>(pairs[best].c1)];
    const PointI& c2 = e[static_cast<size_t>(pairs[best].c2)];

    const CornerTest second = TestCorner(a, b, c2, d, blob.squareLike);
    if (second == CornerTest::kDegenerate) return quads;
    if (second == CornerTest::kQuad) quads.push_back(MakeQuad(a, Opposite(a, b, c2), b, c2));
    const CornerTest first = TestCorner(a, b, c1, d, blob.squareLike);
    if (first == CornerTest::kDegenerate) {
        quads.clear();
        return quads;
    }
    if (first == CornerTest::kQuad) quads.push_back(MakeQuad(a, c1, b, Opposite(a, b, c1)));
    return quads;
}

// ----- the finder ----------------------------------------------------------------------------------

DmFinder::DmFinder(const BarImage& image, int32_t thresholdValue, GreyLevelStats& stats, int32_t width,
                   int32_t height)
    : threshold(thresholdValue), image_(image), width_(std::max(0, width)), height_(std::max(0, height)) {
    const ScanRect& rect = image.Rect();
    left_ = std::max(0, rect.left);
    top_ = std::max(0, rect.top);
    // Whole pixels of the image only, however the caller measured the rectangle.
    width_ = std::max(0, std::min<int32_t>(width_, image.Width() - left_));
    height_ = std::max(0, std::min<int32_t>(height_, image.Height() - top_));
    right_ = left_ + width_;
    bottom_ = top_ + height_;
    cellRows = height_ / kCell + 1;
    cellColumns = width_ / kCell + 1;
    CoarseScan(stats);
    visited_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    SeedScan();
    std::stable_sort(candidates.begin(), candidates.end(), [](const DarkBlob& x, const DarkBlob& y) {
        const auto key = [](const DarkBlob& blob) {
            const int64_t area = (static_cast<int64_t>(blob.maxX) - blob.minX) * (static_cast<int64_t>(blob.maxY) - blob.minY);
            return 4095 * area + blob.sequence;
        };
        return key(x) < key(y);
    });
}

bool DmFinder::Dark(int32_t x, int32_t y) const { return Inside(x, y) && image_.PixelFast(x, y) < threshold; }

void DmFinder::CoarseScan(GreyLevelStats& stats) {
    const int32_t bands = height_ / kCell;
    const int32_t fullCells = width_ / kCell;
    bool gather = !stats.analysed;
    for (;;) {
        cellGrid.assign(static_cast<size_t>(cellRows) * static_cast<size_t>(cellColumns), 0);
        int32_t set = 0;
        for (int32_t j = 0; j < bands; ++j) {
            const int32_t y = top_ + kCell * j + kCell / 2;
            int32_t darkInCell = 0;
            for (int32_t x = left_; x < right_; ++x) {
                const int32_t grey = image_.PixelFast(x, y);
                if (!stats.analysed) ++stats.histogram[static_cast<size_t>(grey & 0xFF)];
                if (grey < threshold) ++darkInCell;
                if ((x - left_) % kCell == kCell - 1) {
                    if (darkInCell == kCell) {
                        cellGrid[static_cast<size_t>(j) * static_cast<size_t>(cellColumns) +
                                 static_cast<size_t>((x - left_) / kCell)] = 1;
                        ++set;
                    }
                    darkInCell = 0;
                }
            }
        }
        if (set >= 9) {
            for (int32_t row = 1; row <= bands - 2; ++row) {
                for (int32_t column = 1; column <= fullCells - 2; ++column) {
                    bool solid = true;
                    for (int32_t dr = -1; dr <= 1 && solid; ++dr) {
                        for (int32_t dc = -1; dc <= 1 && solid; ++dc) {
                            solid = cellGrid[static_cast<size_t>(row + dr) * static_cast<size_t>(cellColumns) +
                                             static_cast<size_t>(column + dc)] != 0;
                        }
                    }
                    if (solid) cellGrid[static_cast<size_t>(row) * static_cast<size_t>(cellColumns) + static_cast<size_t>(column)] = 2;
                }
            }
        }
        if (gather) AnalyseLevels(stats);
        gather = false;
        // A two-level image scanned outside its two levels: the pass runs again at their midpoint.
        const int32_t twoLevel = TwoLevelThreshold(stats, threshold);
        if (twoLevel == threshold) return;
        threshold = twoLevel;
    }
}

void DmFinder::SeedScan() {
    const int32_t bands = height_ / kCell;
    DarkBlob blob;
    blob.sequence = nextSequence_++;
    for (int32_t j = 0; j < bands; ++j) {
        const int32_t y = top_ + kCell * j + kCell / 2;
        int32_t previous = 255;
        for (int32_t x = left_; x < right_; ++x) {
            const int32_t grey = image_.PixelFast(x, y);
            const bool seed = grey < threshold && previous >= threshold && Visited(x, y) == 0;
            previous = grey;
            if (!seed) continue;
            TraceBlob(x, y, blob);
            std::vector<std::unique_ptr<Quad>> quads;
            if (AcceptBlob(blob)) quads = BlobToQuads(blob);
            if (quads.empty()) {
                blob.Reset();
                blob.squareLike = false;
                continue;
            }
            for (size_t q = 0; q < quads.size(); ++q) {
                DarkBlob copy;
                copy.squareLike = blob.squareLike;
                copy.maxX = blob.maxX;
                copy.minX = blob.minX;
                copy.maxY = blob.maxY;
                copy.minY = blob.minY;
                copy.sequence = blob.sequence + static_cast<int32_t>(q);
                copy.extremes = blob.extremes;
                copy.count = blob.count;
                copy.quad = std::move(quads[q]);
                candidates.push_back(std::move(copy));
            }
            nextSequence_ = std::max(nextSequence_, blob.sequence + static_cast<int32_t>(quads.size()));
            blob = DarkBlob();
            blob.sequence = nextSequence_++;
        }
    }
}

bool DmFinder::PushRowSeeds(int32_t row, int32_t from, int32_t runEnd) {
    int32_t start = from;
    // Back to the start of the dark run under `from`; a visited pixel means that run is traced.
    while (Dark(start - 1, row) && Visited(start - 1, row) == 0) --start;
    bool pushed = false;
    for (int32_t x = std::max(start, left_); x <= runEnd && x < right_; ++x) {
        if (Visited(x, row) != 0 || Dark(x - 1, row) || !Dark(x, row)) continue;
        seeds_.push_back({x, row});
        pushed = true;
    }
    return pushed;
}

void DmFinder::TraceBlob(int32_t seedX, int32_t seedY, DarkBlob& blob) {
    seeds_.clear();
    seeds_.push_back({seedX, seedY});
    while (!seeds_.empty()) {
        const auto [x0, y] = seeds_.back();
        seeds_.pop_back();
        // A start pushed twice before its turn is traced once.
        if (Visited(x0, y) != 0) continue;
        Visited(x0, y) = 1;
        int32_t runEnd = x0 - 1;
        for (int32_t x = x0; x < right_ && Dark(x, y) && Cell(x, y) != 2; ++x) {
            Visited(x, y) = 1;
            blob.Add(x, y);
            runEnd = x;
        }
        // A region may skip one light row without being cut in two.
        if (y - 1 >= top_ && !PushRowSeeds(y - 1, x0, runEnd) && y - 2 >= top_) PushRowSeeds(y - 2, x0 + 1, runEnd);
        if (y + 1 < bottom_ && !PushRowSeeds(y + 1, x0, runEnd) && y + 2 < bottom_) PushRowSeeds(y + 2, x0 + 1, runEnd);
    }
}

namespace {

EdgePoint ToEdge(const Quad& quad, int32_t k) {
    const size_t i = static_cast<size_t>(k & 3);
    return EdgePoint(quad.y[i], quad.x[i]);
}

double PointDistance(int32_t dx, int32_t dy) {
    return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
}

// The foot of the perpendicular from c on the line through a and b, as an offset from c.
EdgePoint PerpendicularOffset(const EdgePoint& c, const EdgePoint& a, const EdgePoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared == 0) return EdgePoint(a.y - c.y, a.x - c.x);
    const double t = ((c.x - a.x) * dx + (c.y - a.y) * dy) / lengthSquared;
    return EdgePoint(a.y + t * dy - c.y, a.x + t * dx - c.x);
}

double LineDistance(const EdgePoint& c, const EdgePoint& a, const EdgePoint& b) {
    const EdgePoint foot = PerpendicularOffset(c, a, b);
    return std::sqrt(foot.x * foot.x + foot.y * foot.y);
}

int32_t Truncate(double value) {
    if (!(value > -1e9 && value < 1e9)) return INT32_MIN / 2;
    return static_cast<int32_t>(value);
}

}  // namespace

bool DmFinder::FindEdgeOffset(const Quad& quad, const EdgePoint& start, double dx, double dy, int32_t expected,
                              EdgePoint& offset) const {
    const double norm = std::sqrt(dx * dx + dy * dy);
    if (norm == 0) return false;
    const double tx = dx / norm, ty = dy / norm;
    const double nx = ty, ny = -tx;
    const int32_t length = static_cast<int32_t>(PointDistance(quad.x[0] - quad.x[3], quad.y[0] - quad.y[3]) + 1);
    const int32_t halfWidth = static_cast<int32_t>(PointDistance(quad.x[0] - quad.x[1], quad.y[0] - quad.y[1])) / 2;
    const int32_t width = image_.Width(), height = image_.Height();
    // Dark counts across the search line at each step (index 0 unused).
    thread_local std::vector<int32_t> counts;
    counts.assign(static_cast<size_t>(std::max(length, 1)), 0);
    int32_t maximum = 0;
    for (int32_t i = 1; i < length; ++i) {
        int32_t dark = 0;
        const double cx = start.x + i * tx, cy = start.y + i * ty;
        for (int32_t k = -halfWidth; k <= halfWidth; ++k) {
            const int32_t x = Truncate(cx + k * nx + 0.5);
            const int32_t y = Truncate(cy + k * ny + 0.5);
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            if (image_.PixelFast(x, y) < threshold) ++dark;
        }
        counts[static_cast<size_t>(i)] = dark;
        maximum = std::max(maximum, dark);
    }
    const int32_t level = maximum / 3;
    int32_t best = -1;
    int32_t edges = 0;
    for (int32_t i = 2; i < length && edges < 5; ++i) {
        if (counts[static_cast<size_t>(i - 1)] > level && counts[static_cast<size_t>(i)] <= level) {
            ++edges;
            if (best < 0 || std::abs(i - expected) < std::abs(best - expected)) best = i;
        }
    }
    if (best < 0) return false;
    offset = EdgePoint(best * ty, best * tx);
    return true;
}

std::unique_ptr<Quad> DmFinder::RefineQuad(const Quad& quad, bool squareLike) const {
    std::unique_ptr<Quad> current = std::make_unique<Quad>(quad.x, quad.y);
    for (int32_t round = 0; round < 6; ++round) {
        const Quad& q = *current;
        const int32_t d01 = static_cast<int32_t>(std::lround(PointDistance(q.x[1] - q.x[0], q.y[1] - q.y[0])));
        const int32_t d12 = static_cast<int32_t>(std::lround(PointDistance(q.x[2] - q.x[1], q.y[2] - q.y[1])));
        const bool longSecond = d12 > d01;
        const int32_t divisor = std::max(d01, d12) >= 200 ? 4 : 3;
        const int32_t baseU = longSecond ? (q.x[3] - q.x[0]) / divisor : (q.x[1] - q.x[0]) / divisor;
        const int32_t baseV = longSecond ? (q.y[3] - q.y[0]) / divisor : (q.y[1] - q.y[0]) / divisor;
        std::array<int32_t, 4> xs{}, ys{};
        for (int32_t k = 0; k < 4; ++k) {
            int32_t u = baseU, v = baseV;
            if (k >= 2) {
                u = -u;
                v = -v;
            }
            if (k % 2 == 1) {
                const int32_t t = u;
                u = -v;
                v = t;
            }
            if (longSecond) {
                const int32_t t = u;
                u = v;
                v = -t;
            }
            const int32_t px = q.x[static_cast<size_t>(k)], py = q.y[static_cast<size_t>(k)];
            // A square of a third (or quarter) side inside the corner, moved back a fifth of its
            // diagonal; its centre starts both edge searches.
            const int32_t backX = (u - v) / 5, backY = (v + u) / 5;
            const int32_t q0x = px - backX, q0y = py - backY;
            const int32_t q1x = px + u - backX, q1y = py + v - backY;
            const int32_t q2x = px + u - v - backX, q2y = py + v + u - backY;
            const int32_t q3x = px - v - backX, q3y = py + u - backY;
            const int32_t cx = ((q3x + q2x) / 2 + (q1x + q0x) / 2) / 2;
            const int32_t cy = ((q3y + q2y) / 2 + (q1y + q0y) / 2) / 2;
            const EdgePoint c(cy, cx);
            const EdgePoint pk = ToEdge(q, k), next = ToEdge(q, k + 1), previousCorner = ToEdge(q, k + 3);
            EdgePoint e1, e2;
            const bool searchFirst = squareLike || !((longSecond && k % 2 == 1) || (!longSecond && d01 > d12 && k % 2 == 0));
            const bool searchSecond = squareLike || !((d01 > d12 && k % 2 == 1) || (longSecond && k % 2 == 0));
            if (searchFirst) {
                const int32_t expected = static_cast<int32_t>(std::lround(LineDistance(c, pk, previousCorner)));
                if (!FindEdgeOffset(q, c, pk.x - next.x, pk.y - next.y, expected, e1)) return nullptr;
            } else {
                e1 = PerpendicularOffset(c, pk, previousCorner);
            }
            if (searchSecond) {
                const int32_t expected = static_cast<int32_t>(std::lround(LineDistance(c, pk, next)));
                if (!FindEdgeOffset(q, c, pk.x - previousCorner.x, pk.y - previousCorner.y, expected, e2)) return nullptr;
            } else {
                e2 = PerpendicularOffset(c, pk, next);
            }
            xs[static_cast<size_t>(k)] = Truncate(std::round(c.x + e1.x + e2.x));
            ys[static_cast<size_t>(k)] = Truncate(std::round(c.y + e1.y + e2.y));
        }
        // Corners driven far off the image mean the outline was no symbol's.
        for (size_t k = 0; k < 4; ++k) {
            if (std::abs(xs[k]) > 4 * image_.Width() + 1000 || std::abs(ys[k]) > 4 * image_.Height() + 1000) return nullptr;
        }
        auto next = std::make_unique<Quad>(xs, ys);
        int64_t moved = 0;
        for (size_t k = 0; k < 4; ++k) {
            moved += std::llabs(static_cast<int64_t>(xs[k]) - q.x[k]) + std::llabs(static_cast<int64_t>(ys[k]) - q.y[k]);
        }
        current = std::move(next);
        if (moved <= 8) return current;
    }
    return nullptr;
}
