#include "matrix/DmFinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "image/BarImage.h"

BoxI OutlineBox(const DmOutline& outline) { return BoundingBox(Quad{outline}); }

std::unique_ptr<DmOutline> MakeOutline(const std::array<int32_t, 4>& xs, const std::array<int32_t, 4>& ys) {
    auto outline = std::make_unique<DmOutline>();
    for (size_t k = 0; k < 4; ++k) (*outline)[k] = PointI{xs[k], ys[k]};
    return outline;
}

// ----- dark blobs ------------------------------------------------------------------------------

void DarkBlob::Reset() {
    count = 0;
    maxX = INT_MIN;
    minX = INT_MAX;
    maxY = INT_MIN;
    minY = INT_MAX;
}

void DarkBlob::Add(int32_t x, int32_t y) {
    const PointI p{x, y};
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

void DarkBlob::AddRun(int32_t from, int32_t to, int32_t y) {
    if (to < from) return;
    Add(from, y);
    if (to == from) return;
    Add(to, y);
    count += to - from - 1;
}

namespace {

// Longest side of an L over its shortest (a little over the 18 of 8 x 144 modules).
constexpr double kMaxBlobAspect = 19.0;
// Arm ratios of the squares (up to 1.3, with a slant or perspective) and of the standard
// rectangles (1.7 to 4.8); the extension sizes add 26 x 40 (1.54, from 1.4 with a slant) and
// 5.3 to 18.
constexpr double kMaxSquareRatio = 1.3;
constexpr double kMinRectangleRatio = 1.4;
constexpr double kMinStandardRectangleRatio = 1.7;
constexpr double kMaxStandardRectangleRatio = 4.8;

// Area of the octagon through the blob's extreme points, taken in the order of their directions.
int64_t ExtremeOctagonArea(const DarkBlob& blob) {
    constexpr DarkBlobExtreme kAround[8] = {kAtMaxX, kAtMaxSum, kAtMaxY, kAtMinDiff,
                                            kAtMinX, kAtMinSum, kAtMinY, kAtMaxDiff};
    int64_t twice = 0;
    for (size_t k = 0; k < 8; ++k) {
        const PointI& p = blob.extremes[static_cast<size_t>(kAround[k])];
        const PointI& q = blob.extremes[static_cast<size_t>(kAround[(k + 1) % 8])];
        twice += static_cast<int64_t>(p.x) * q.y - static_cast<int64_t>(q.x) * p.y;
    }
    return std::llabs(twice) / 2;
}

}  // namespace

bool AcceptBlob(const DarkBlob& blob) {
    if (blob.count < 80) return false;
    const int64_t w = static_cast<int64_t>(blob.maxX) - blob.minX;
    const int64_t h = static_cast<int64_t>(blob.maxY) - blob.minY;
    // An L of 8 rows at under 2.4 pixels a module is lower than the 19 pixels asked of the others:
    // one as long as only those rectangles are may be as low as 11 pixels (1.5 pixels a module).
    const int64_t shorter = std::min(w, h), longer = std::max(w, h);
    if (longer < 19 || shorter < (longer > kMaxStandardRectangleRatio * shorter ? 11 : 19)) return false;
    const int64_t fill = 100 * static_cast<int64_t>(blob.count) / (w * h);
    if (fill > 75) return false;
    // A long rectangle seen at a slant fills little of its bounding box: its dark pixels must
    // then fill the outline through its extreme points about as densely as an upright L (whose
    // outline is about half its box) fills its box.
    if (fill < 10 && 100 * static_cast<int64_t>(blob.count) < 20 * ExtremeOctagonArea(blob)) return false;
    // The longest rectangle, 8 x 144 modules, is 18 times as long as it is wide.
    return static_cast<double>(std::max(w, h)) / static_cast<double>(std::min(w, h)) <= kMaxBlobAspect;
}

namespace {

int64_t SquaredDistance(const PointI& a, const PointI& b) {
    const int64_t dx = static_cast<int64_t>(a.x) - b.x;
    const int64_t dy = static_cast<int64_t>(a.y) - b.y;
    return dx * dx + dy * dy;
}

enum class CornerTest { kNone, kQuad, kDegenerate };

// The right-angle and arm-ratio test of corner c between the arm ends a and b.
CornerTest TestCorner(const PointI& a, const PointI& b, const PointI& c, int64_t d, int32_t angleDivisor,
                      bool& squareLike) {
    const int64_t dot = (static_cast<int64_t>(c.x) - a.x) * (static_cast<int64_t>(c.x) - b.x) +
                        (static_cast<int64_t>(c.y) - a.y) * (static_cast<int64_t>(c.y) - b.y);
    if (std::llabs(dot) >= d / angleDivisor) return CornerTest::kNone;
    const double l1 = std::sqrt(static_cast<double>(SquaredDistance(c, a)));
    const double l2 = std::sqrt(static_cast<double>(SquaredDistance(c, b)));
    if (std::min(l1, l2) == 0) return CornerTest::kDegenerate;
    const double q = std::max(l1, l2) / std::min(l1, l2);
    if (!(q <= kMaxSquareRatio || (q >= kMinRectangleRatio && q <= kMaxBlobAspect))) return CornerTest::kNone;
    if (q < 1.5) squareLike = true;
    return CornerTest::kQuad;
}

std::unique_ptr<DmOutline> MakeQuad(const PointI& p0, const PointI& p1, const PointI& p2, const PointI& p3) {
    return std::make_unique<DmOutline>(DmOutline{p0, p1, p2, p3});
}

PointI Opposite(const PointI& a, const PointI& b, const PointI& c) { return PointI{a.x + b.x - c.x, a.y + b.y - c.y}; }

}  // namespace

std::vector<std::unique_ptr<DmOutline>> BlobToQuads(DarkBlob& blob, int32_t angleDivisor) {
    std::vector<std::unique_ptr<DmOutline>> quads;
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

    const CornerTest second = TestCorner(a, b, c2, d, angleDivisor, blob.squareLike);
    if (second == CornerTest::kDegenerate) return quads;
    if (second == CornerTest::kQuad) quads.push_back(MakeQuad(a, Opposite(a, b, c2), b, c2));
    const CornerTest first = TestCorner(a, b, c1, d, angleDivisor, blob.squareLike);
    if (first == CornerTest::kDegenerate) {
        quads.clear();
        return quads;
    }
    if (first == CornerTest::kQuad) quads.push_back(MakeQuad(a, c1, b, Opposite(a, b, c1)));
    return quads;
}

// ----- the finder ----------------------------------------------------------------------------------

namespace {

// Advances a mark; when the marks run out the rows' marks are cleared and they start again.
void NextMark(uint8_t& mark, std::vector<uint8_t>& rowMarks) {
    if (mark == UINT8_MAX) {
        std::fill(rowMarks.begin(), rowMarks.end(), 0);
        mark = 0;
    }
    ++mark;
}

}  // namespace

void SetBits(uint64_t* words, int32_t from, int32_t to) {
    if (from >= to) return;
    const size_t first = static_cast<size_t>(from) >> 6, last = static_cast<size_t>(to - 1) >> 6;
    const uint64_t head = ~uint64_t{0} << (static_cast<unsigned>(from) & 63);
    const uint64_t tail = ~uint64_t{0} >> (63 - (static_cast<unsigned>(to - 1) & 63));
    if (first == last) {
        words[first] |= head & tail;
        return;
    }
    words[first] |= head;
    for (size_t w = first + 1; w < last; ++w) words[w] = ~uint64_t{0};
    words[last] |= tail;
}

int32_t FindBit(const uint64_t* words, int32_t from, int32_t end, bool value) {
    if (from >= end) return end;
    const uint64_t flip = value ? 0 : ~uint64_t{0};
    size_t w = static_cast<size_t>(from) >> 6;
    uint64_t bits = (words[w] ^ flip) & (~uint64_t{0} << (static_cast<unsigned>(from) & 63));
    const size_t lastWord = static_cast<size_t>(end - 1) >> 6;
    while (bits == 0) {
        if (++w > lastWord) return end;
        bits = words[w] ^ flip;
    }
    const int32_t x = static_cast<int32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
    return std::min(x, end);
}

void DmPassBuffers::StartPass(size_t width, size_t rows) {
    // A pass of another size keeps what it can: every row mark held is an earlier pass's (or the
    // zero of a new row), never the new pass's, so no bit is read before its row is cleared.
    const size_t words = (width + 63) / 64;
    if (words != words_ || visitRows_.size() != rows) {
        words_ = words;
        visited_.resize(words * rows);
        mask_.resize(words * rows);
        visitRows_.resize(rows);
        maskRows_.resize(rows);
    }
    NextMark(visitMark_, visitRows_);
    StartMask();
}

void DmPassBuffers::StartMask() { NextMark(maskMark_, maskRows_); }

DmFinder::DmFinder(const BarImage& image, int32_t thresholdValue, GreyLevelStats& stats, int32_t width,
                   int32_t height, DmPassBuffers& buffers, int32_t crossStep, bool searchPage)
    : threshold(thresholdValue),
      image_(image),
      greyRows_(GreyRowsOf(image)),
      width_(std::max(0, width)),
      height_(std::max(0, height)),
      buffers_(buffers),
      crossStep_(std::max(1, crossStep)) {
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
    buffers_.StartPass(static_cast<size_t>(width_), static_cast<size_t>(height_));
    if (buffers_.Runs().size() < static_cast<size_t>(image.Width()) + 8) {
        buffers_.Runs().assign(static_cast<size_t>(image.Width()) + 8, 0);
    }
    // Without the search only the threshold is settled, as the coarse scan would with the levels
    // analysed: the outline methods fill the mask rows they read.
    if (!searchPage && stats.analysed) {
        threshold = TwoLevelThreshold(stats, threshold);
        return;
    }
    CoarseScan(stats);
    SeedScan();
    std::stable_sort(candidates.begin(), candidates.end(), [](const DarkBlob& x, const DarkBlob& y) {
        const auto key = [](const DarkBlob& blob) {
            const int64_t area = (static_cast<int64_t>(blob.maxX) - blob.minX) * (static_cast<int64_t>(blob.maxY) - blob.minY);
            return 4095 * area + blob.sequence;
        };
        return key(x) < key(y);
    });
}

void DmFinder::FillMaskRow(int32_t y) const {
    uint64_t* mask = buffers_.StartMaskRow(static_cast<size_t>(y - top_));
    // Row runs count a pixel dark at t when it is at most t; here it is dark below the threshold.
    const std::vector<int32_t>& runs = buffers_.Runs();
    const int32_t count = image_.RowRunsForward(buffers_.Runs().data(), y, threshold - 1);
    const int32_t offset = left_ - image_.Rect().left;
    int32_t x = -offset;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t run = runs[static_cast<size_t>(i)];
        if (i % 2 == 1) {
            const int32_t from = std::max(x, 0), to = std::min(x + run, width_);
            SetBits(mask, from, to);
        }
        x += run;
        if (x >= width_) break;
    }
}

bool DmFinder::Dark(int32_t x, int32_t y) const { return Inside(x, y) && DarkMask(x, y); }

void DmFinder::CoarseScan(GreyLevelStats& stats) {
    const int32_t bands = height_ / kCell;
    const int32_t fullCells = width_ / kCell;
    bool gather = !stats.analysed;
    for (;;) {
        cellGrid.assign(static_cast<size_t>(cellRows) * static_cast<size_t>(cellColumns), 0);
        int32_t set = 0;
        for (int32_t j = 0; j < bands; ++j) {
            const int32_t y = top_ + kCell * j + kCell / 2;
            // While the levels are gathered each grey value joins the histogram.
            const uint64_t* line = gather ? nullptr : MaskLine(y);
            for (int32_t cell = 0; cell < fullCells; ++cell) {
                int32_t darkInCell = 0;
                if (line != nullptr) {
                    // All of the cell is dark when no light pixel lies in it.
                    if (FindBit(line, cell * kCell, (cell + 1) * kCell, false) == (cell + 1) * kCell) darkInCell = kCell;
                }
                for (int32_t x = cell * kCell; line == nullptr && x < (cell + 1) * kCell; ++x) {
                    const int32_t grey = GreyInside(x + left_, y);
                    ++stats.histogram[static_cast<size_t>(grey & 0xFF)];
                    if (grey < threshold) ++darkInCell;
                }
                if (darkInCell == kCell) {
                    cellGrid[static_cast<size_t>(j) * static_cast<size_t>(cellColumns) + static_cast<size_t>(cell)] = 1;
                    ++set;
                }
            }
            // The partial cell at the right end adds its grey values but is never set.
            for (int32_t x = fullCells * kCell; gather && x < width_; ++x) {
                ++stats.histogram[static_cast<size_t>(GreyInside(x + left_, y) & 0xFF)];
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
        buffers_.StartMask();
    }
}

void DmFinder::SeedScan() {
    const int32_t bands = height_ / kCell;
    DarkBlob blob;
    blob.sequence = nextSequence_++;
    for (int32_t j = 0; j < bands; ++j) {
        const int32_t y = top_ + kCell * j + kCell / 2;
        const uint64_t* line = MaskLine(y);
        // Each dark run of the line starts a trace unless a trace has reached it already.
        for (int32_t offset = 0; offset < width_;) {
            const int32_t start = FindBit(line, offset, width_, true);
            if (start == width_) break;
            offset = FindBit(line, start, width_, false);
            const int32_t x = start + left_;
            if (Visited(x, y)) continue;
            TraceBlob(x, y, blob);
            std::vector<std::unique_ptr<DmOutline>> quads;
            bool slanted = false;
            if (AcceptBlob(blob)) {
                quads = BlobToQuads(blob);
                // A symbol seen at a slant has an L whose corner is far from a right angle.
                if (quads.empty()) {
                    quads = BlobToQuads(blob, kSlantedAngleDivisor);
                    slanted = true;
                }
            }
            quads.erase(std::remove_if(quads.begin(), quads.end(),
                                       [this](const std::unique_ptr<DmOutline>& quad) {
                                           return !PlausibleExtensionShape(*quad);
                                       }),
                        quads.end());
            if (quads.empty()) {
                blob.Reset();
                blob.squareLike = false;
                continue;
            }
            for (size_t q = 0; q < quads.size(); ++q) {
                DarkBlob copy;
                copy.squareLike = blob.squareLike;
                copy.slanted = slanted;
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

const uint64_t* DmFinder::MaskLine(int32_t y) const {
    if (!buffers_.RowFilled(static_cast<size_t>(y - top_))) FillMaskRow(y);
    return buffers_.MaskRow(static_cast<size_t>(y - top_));
}

bool DmFinder::PushRowSeeds(int32_t row, int32_t from, int32_t runEnd) {
    // Positions relative to the scan rectangle's left edge; outside it every pixel is light.
    // Words of 64 pixels at a time: a seed is a dark pixel, not traced, whose left neighbour is light.
    const uint64_t* dark = MaskLine(row);
    const uint64_t* visited = buffers_.VisitedRow(static_cast<size_t>(row - top_));
    const auto untraced = [&](size_t w) { return dark[w] & ~(visited != nullptr ? visited[w] : 0); };
    int32_t start = std::min(from - left_, width_);
    // Back to the start of the dark run under `from`; a traced pixel means that run is traced.
    while (start > 0) {
        const size_t w = static_cast<size_t>(start - 1) >> 6;
        const unsigned bit = static_cast<unsigned>(start - 1) & 63;
        const uint64_t below = bit == 63 ? ~uint64_t{0} : (uint64_t{1} << (bit + 1)) - 1;
        const uint64_t stops = ~untraced(w) & below;
        if (stops != 0) {
            start = static_cast<int32_t>(w * 64) + (63 - __builtin_clzll(stops)) + 1;
            break;
        }
        start = static_cast<int32_t>(w * 64);
    }
    start = std::max(start, 0);
    const int32_t last = std::min(runEnd - left_, width_ - 1);
    bool pushed = false;
    for (int32_t wordStart = start & ~63; wordStart <= last; wordStart += 64) {
        const size_t w = static_cast<size_t>(wordStart) >> 6;
        const uint64_t leftDark = (dark[w] << 1) | (w > 0 ? dark[w - 1] >> 63 : 0);
        uint64_t seeds = untraced(w) & ~leftDark;
        if (wordStart < start) seeds &= ~uint64_t{0} << (static_cast<unsigned>(start - wordStart));
        if (last - wordStart < 63) seeds &= (uint64_t{1} << (static_cast<unsigned>(last - wordStart) + 1)) - 1;
        for (; seeds != 0; seeds &= seeds - 1) {
            seeds_.push_back({wordStart + __builtin_ctzll(seeds) + left_, row});
            pushed = true;
        }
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
        if (Visited(x0, y)) continue;
        MarkVisited(x0, y);
        const uint64_t* dark = MaskLine(y);
        const uint8_t* cells = cellGrid.data() + static_cast<size_t>((y - top_) / kCell) * static_cast<size_t>(cellColumns);
        // The run: dark pixels from x0 on, up to the first solid interior cell.
        const int32_t from = x0 - left_;
        int32_t end = FindBit(dark, from, width_, false);
        for (int32_t cell = from / kCell; cell * kCell < end; ++cell) {
            if (cells[cell] == 2) {
                end = std::max(from, cell * kCell);
                break;
            }
        }
        if (end > from) {
            buffers_.MarkVisited(static_cast<size_t>(y - top_), from, end);
            blob.AddRun(x0, end - 1 + left_, y);
        }
        const int32_t runEnd = std::max(end, from) - 1 + left_;
        // A region may skip one light row without being cut in two.
        if (y - 1 >= top_ && !PushRowSeeds(y - 1, x0, runEnd) && y - 2 >= top_) PushRowSeeds(y - 2, x0 + 1, runEnd);
        if (y + 1 < bottom_ && !PushRowSeeds(y + 1, x0, runEnd) && y + 2 < bottom_) PushRowSeeds(y + 2, x0 + 1, runEnd);
    }
}

namespace {

Point ToEdge(const DmOutline& quad, int32_t k) {
    const size_t i = static_cast<size_t>(k & 3);
    return Point{static_cast<double>(quad[i].x), static_cast<double>(quad[i].y)};
}

double PointDistance(int32_t dx, int32_t dy) {
    return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
}

// The foot of the perpendicular from c on the line through a and b, as an offset from c.
Point PerpendicularOffset(const Point& c, const Point& a, const Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared == 0) return Point{a.x - c.x, a.y - c.y};
    const double t = ((c.x - a.x) * dx + (c.y - a.y) * dy) / lengthSquared;
    return Point{a.x + t * dx - c.x, a.y + t * dy - c.y};
}

double LineDistance(const Point& c, const Point& a, const Point& b) {
    const Point foot = PerpendicularOffset(c, a, b);
    return std::sqrt(foot.x * foot.x + foot.y * foot.y);
}

// What Truncate gives for a value too far off (or undefined) for any image.
constexpr int32_t kFarOff = INT32_MIN / 2;

int32_t Truncate(double value) {
    if (!(value > -1e9 && value < 1e9)) return kFarOff;
    return static_cast<int32_t>(value);
}

// The first index in [0, n) at which `reached` holds, n when none: `reached` is false up to some
// index and true from there on.
template <typename Predicate>
size_t FirstWhere(size_t n, const Predicate& reached) {
    size_t low = 0, high = n;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (reached(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// The span from a to b (either way round) meets 0 .. size - 1.
bool SpanMeets(int32_t a, int32_t b, int32_t size) { return std::max(a, b) >= 0 && std::min(a, b) < size; }

}  // namespace

bool DmFinder::FindEdgeOffset(const DmOutline& quad, const Point& start, double dx, double dy, int32_t expected,
                              Point& offset) const {
    const double norm = std::sqrt(dx * dx + dy * dy);
    if (norm == 0) return false;
    const double tx = dx / norm, ty = dy / norm;
    const double nx = ty, ny = -tx;
    // The search runs a side's length outward, but no further than four times the expected
    // distance (and a margin): beyond that lie other things than this symbol's edge.
    const int32_t sideLength = static_cast<int32_t>(PointDistance(quad[0].x - quad[3].x, quad[0].y - quad[3].y) + 1);
    const int32_t length = std::min<int64_t>(sideLength, 4 * static_cast<int64_t>(std::max(expected, 0)) + 32);
    const int32_t halfWidth = static_cast<int32_t>(PointDistance(quad[0].x - quad[1].x, quad[0].y - quad[1].y)) / 2;
    const int32_t width = image_.Width(), height = image_.Height();
    // Dark counts across the search line at each step (index 0 unused).
    std::vector<int32_t>& counts = buffers_.EdgeCounts();
    counts.assign(static_cast<size_t>(std::max(length, 1)), 0);
    std::vector<Point>& cross = buffers_.CrossOffsets();
    cross.clear();
    for (int32_t k = -halfWidth; k <= halfWidth; k += crossStep_) cross.push_back(Point{k * nx, k * ny});
    // Beyond the scan rectangle a sample counts only where the image extends further.
    const bool rectIsImage = left_ == 0 && top_ == 0 && right_ == width && bottom_ == height;
    const size_t samples = cross.size();
    int32_t maximum = 0;
    // Rows of the dark mask made so far by this search: the steps move a pixel at a time, so the
    // rows their samples read mostly join this span, and each row is made (or checked) once.
    int32_t madeLow = 0, madeHigh = -1;
    const auto makeRows = [&](int32_t a, int32_t b) {
        if (a > b) std::swap(a, b);
        if (b < madeLow - 1 || a > madeHigh + 1) {
            madeLow = a;
            madeHigh = a - 1;
        }
        for (int32_t y = a; y < madeLow; ++y) MaskLine(y);
        for (int32_t y = std::max(a, madeHigh + 1); y <= b; ++y) MaskLine(y);
        madeLow = std::min(madeLow, a);
        madeHigh = std::max(madeHigh, b);
    };
    for (int32_t i = 1; i < length && samples > 0; ++i) {
        const double cx = start.x + i * tx, cy = start.y + i * ty;
        const auto sampleX = [&](size_t j) { return Truncate(cx + cross[j].x + 0.5); };
        const auto sampleY = [&](size_t j) { return Truncate(cy + cross[j].y + 0.5); };
        // The samples move monotonically along the line (Truncate is monotonic within its range),
        // so those inside the scan rectangle form one run of indices, found by bisection; the dark
        // mask answers for all of them.
        const bool inRange = sampleX(0) != kFarOff && sampleY(0) != kFarOff && sampleX(samples - 1) != kFarOff &&
                             sampleY(samples - 1) != kFarOff;
        size_t first = 0, end = 0;
        if (inRange && Inside(sampleX(0), sampleY(0)) && Inside(sampleX(samples - 1), sampleY(samples - 1))) {
            end = samples;  // both ends inside: the whole line is
        } else if (inRange) {
            const auto run = [&](const auto& coordinate, bool rising, int32_t low, int32_t high) {
                const size_t a = FirstWhere(samples, [&](size_t j) { return rising ? coordinate(j) >= low : coordinate(j) < high; });
                const size_t b = FirstWhere(samples, [&](size_t j) { return rising ? coordinate(j) >= high : coordinate(j) < low; });
                return std::pair<size_t, size_t>{a, b};
            };
            const auto xs = run(sampleX, nx >= 0, left_, right_);
            const auto ys = run(sampleY, ny >= 0, top_, bottom_);
            first = std::max(xs.first, ys.first);
            end = std::max(first, std::min(xs.second, ys.second));
        }
        int32_t dark = 0;
        if (end > first) {
            // Inside the scan rectangle every coordinate is in range: no sample needs the far-off
            // test, and the rows between the first and last sample's are made before they are read.
            makeRows(sampleY(first), sampleY(end - 1));
            for (size_t j = first; j < end; ++j) {
                const int32_t x = static_cast<int32_t>(cx + cross[j].x + 0.5);
                const int32_t y = static_cast<int32_t>(cy + cross[j].y + 0.5);
                dark += TestBit(buffers_.MaskRow(static_cast<size_t>(y - top_)), x - left_) ? 1 : 0;
            }
        }
        if (!inRange || !rectIsImage) {
            // A sample outside the rectangle: false when it lies outside the image too.
            const auto countOutside = [&](size_t j) {
                const int32_t x = sampleX(j), y = sampleY(j);
                if (x < 0 || y < 0 || x >= width || y >= height) return false;
                if (Inside(x, y) ? DarkMask(x, y) : GreyInside(x, y) < threshold) ++dark;
                return true;
            };
            if (inRange && end > first) {
                // The samples inside the image form one run as well, around those inside the
                // rectangle: it is walked out from them to its first sample beyond the image.
                for (size_t j = first; j > 0 && countOutside(j - 1); --j) {
                }
                for (size_t j = end; j < samples && countOutside(j); ++j) {
                }
            } else if (!inRange || (SpanMeets(sampleX(0), sampleX(samples - 1), width) &&
                                    SpanMeets(sampleY(0), sampleY(samples - 1), height))) {
                // Without a sample inside the rectangle, the samples lie in the box of the line's
                // ends: a box beside the image holds none of the image's pixels.
                for (size_t j = 0; j < samples; ++j) countOutside(j);
            }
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
    offset = Point{best * tx, best * ty};
    return true;
}

std::unique_ptr<DmOutline> DmFinder::RefineQuad(const DmOutline& quad, bool squareLike) const {
    std::unique_ptr<DmOutline> current = std::make_unique<DmOutline>(quad);
    for (int32_t round = 0; round < 6; ++round) {
        const DmOutline& q = *current;
        const int32_t d01 = static_cast<int32_t>(std::lround(PointDistance(q[1].x - q[0].x, q[1].y - q[0].y)));
        const int32_t d12 = static_cast<int32_t>(std::lround(PointDistance(q[2].x - q[1].x, q[2].y - q[1].y)));
        const bool longSecond = d12 > d01;
        const int32_t divisor = std::max(d01, d12) >= 200 ? 4 : 3;
        const int32_t baseU = longSecond ? (q[3].x - q[0].x) / divisor : (q[1].x - q[0].x) / divisor;
        const int32_t baseV = longSecond ? (q[3].y - q[0].y) / divisor : (q[1].y - q[0].y) / divisor;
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
            const int32_t px = q[static_cast<size_t>(k)].x, py = q[static_cast<size_t>(k)].y;
            // A square of a third (or quarter) side inside the corner, moved back a fifth of its
            // diagonal; its centre starts both edge searches.
            const int32_t backX = (u - v) / 5, backY = (v + u) / 5;
            const int32_t q0x = px - backX, q0y = py - backY;
            const int32_t q1x = px + u - backX, q1y = py + v - backY;
            const int32_t q2x = px + u - v - backX, q2y = py + v + u - backY;
            const int32_t q3x = px - v - backX, q3y = py + u - backY;
            const int32_t cx = ((q3x + q2x) / 2 + (q1x + q0x) / 2) / 2;
            const int32_t cy = ((q3y + q2y) / 2 + (q1y + q0y) / 2) / 2;
            const Point c{static_cast<double>(cx), static_cast<double>(cy)};
            const Point pk = ToEdge(q, k), next = ToEdge(q, k + 1), previousCorner = ToEdge(q, k + 3);
            Point e1, e2;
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
        auto next = MakeOutline(xs, ys);
        int64_t moved = 0;
        for (size_t k = 0; k < 4; ++k) {
            moved += std::llabs(static_cast<int64_t>(xs[k]) - q[k].x) + std::llabs(static_cast<int64_t>(ys[k]) - q[k].y);
        }
        current = std::move(next);
        if (moved <= 8) return current;
    }
    return nullptr;
}

namespace {

// A line through `point` along `direction` (unit length).
struct FittedLine {
    Point point;
    Point direction;
};

// Least-squares line through the points (principal axis); false for fewer than two.
bool FitLine(const std::vector<Point>& points, FittedLine& line) {
    return FitPrincipalAxis(points, line.point, line.direction);
}

}  // namespace

std::unique_ptr<DmOutline> DmFinder::FitOutlineEdges(const DmOutline& outline) const {
    double centreX = 0, centreY = 0;
    for (const PointI& p : outline) {
        centreX += p.x / 4.0;
        centreY += p.y / 4.0;
    }
    constexpr int32_t kCrossLines = 32;
    std::array<FittedLine, 4> lines;
    std::vector<Point> points;
    std::vector<double> depths;
    for (size_t k = 0; k < 4; ++k) {
        const PointI& a = outline[k];
        const PointI& b = outline[(k + 1) & 3];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length < 8) return nullptr;
        // Inward normal.
        double nx = -dy / length, ny = dx / length;
        if (nx * (centreX - (a.x + b.x) / 2.0) + ny * (centreY - (a.y + b.y) / 2.0) < 0) {
            nx = -nx;
            ny = -ny;
        }
        // Each cross line runs from a sixth of the side outside to a sixth inside.
        const int32_t reach = std::max(4, static_cast<int32_t>(length / 6));
        points.clear();
        depths.clear();
        for (int32_t i = 0; i < kCrossLines; ++i) {
            const double t = 0.08 + 0.84 * i / (kCrossLines - 1);
            const double px = a.x + t * dx, py = a.y + t * dy;
            for (int32_t step = -reach; step <= reach; ++step) {
                const int32_t x = Truncate(std::round(px + step * nx));
                const int32_t y = Truncate(std::round(py + step * ny));
                const bool dark = Inside(x, y) ? DarkMask(x, y)
                                               : (image_.Contains(x, y) && GreyInside(x, y) < threshold);
                if (!dark) continue;
                points.push_back(Point{px + step * nx, py + step * ny});
                depths.push_back(step);
                break;
            }
        }
        if (points.size() < kCrossLines / 4) return nullptr;
        // The outer half of the points: the dark modules on the edge, not those one row inside.
        std::vector<double> sorted = depths;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        std::vector<Point> outer;
        for (size_t i = 0; i < points.size(); ++i) {
            if (depths[i] <= median) outer.push_back(points[i]);
        }
        FittedLine line;
        if (!FitLine(outer, line)) return nullptr;
        // From the outermost dark pixels' centres to the edge half a pixel beyond them.
        line.point.x -= 0.5 * nx;
        line.point.y -= 0.5 * ny;
        lines[k] = line;
    }
    std::array<int32_t, 4> xs{}, ys{};
    for (size_t k = 0; k < 4; ++k) {
        // Corner k lies where side k - 1 meets side k.
        const FittedLine& before = lines[(k + 3) & 3];
        const FittedLine& after = lines[k];
        const Point corner = LineIntersection(
            before.point, Point{before.point.x + before.direction.x, before.point.y + before.direction.y}, after.point,
            Point{after.point.x + after.direction.x, after.point.y + after.direction.y});
        xs[k] = Truncate(std::round(corner.x));
        ys[k] = Truncate(std::round(corner.y));
        if (std::abs(xs[k] - outline[k].x) > 4 * (image_.Width() + image_.Height())) return nullptr;
    }
    return MakeOutline(xs, ys);
}

std::unique_ptr<DmOutline> DmFinder::FitFarCorner(const DmOutline& outline, int32_t corner) const {
    const PointI& c = outline[static_cast<size_t>(corner & 3)];
    const PointI& a = outline[static_cast<size_t>((corner + 3) & 3)];
    const PointI& b = outline[static_cast<size_t>((corner + 1) & 3)];
    const PointI& far = outline[static_cast<size_t>((corner + 2) & 3)];
    const double sideA = std::hypot(a.x - c.x, a.y - c.y), sideB = std::hypot(b.x - c.x, b.y - c.y);
    if (std::min(sideA, sideB) < 16) return nullptr;
    const double centreX = (a.x + b.x + c.x + far.x) / 4.0, centreY = (a.y + b.y + c.y + far.y) / 4.0;
    const auto dark = [this](double x, double y) {
        const int32_t px = Truncate(x + 0.5), py = Truncate(y + 0.5);
        return image_.Contains(px, py) && GreyInside(px, py) < threshold;
    };
    // The module: the thinnest dark run inward across the solid bars (somewhere along a bar the
    // data module beside it is light).
    double module = std::min(sideA, sideB) / 8;
    for (const PointI& end : {a, b}) {
        const double dx = end.x - c.x, dy = end.y - c.y, length = std::hypot(dx, dy);
        double nx = -dy / length, ny = dx / length;
        if (nx * (centreX - c.x) + ny * (centreY - c.y) < 0) {
            nx = -nx;
            ny = -ny;
        }
        for (int32_t i = 1; i < 10; ++i) {
            const double t = 0.15 + 0.7 * i / 10;
            const double x = c.x + t * dx, y = c.y + t * dy;
            int32_t run = 0;
            while (run < module && dark(x + (run + 0.5) * nx, y + (run + 0.5) * ny)) ++run;
            if (run > 0) module = std::min(module, static_cast<double>(run));
        }
    }
    // Dark-light changes along the line from `from` to `to`, half a module inside the outline.
    const auto crossings = [&](const PointI& from, const Point& to) {
        const double dx = to.x - from.x, dy = to.y - from.y, length = std::hypot(dx, dy);
        if (length < 2 * module) return 0;
        const double ux = dx / length, uy = dy / length;
        double nx = -uy, ny = ux;
        if (nx * (centreX - from.x) + ny * (centreY - from.y) < 0) {
            nx = -nx;
            ny = -ny;
        }
        const double ox = from.x + 0.5 * module * nx, oy = from.y + 0.5 * module * ny;
        // Four samples a module see every module, even where the view shrinks it; more add
        // nothing but cost.
        const double stride = std::max(1.0, module / 4);
        const double first = 0.5 * module, last = length - 0.5 * module;
        const auto count = [&](const auto& isDarkAt) {
            if (!(first <= last)) return 0;
            int32_t changes = 0;
            bool previous = isDarkAt(ox + first * ux, oy + first * uy);
            for (double t = first + stride; t <= last; t += stride) {
                const bool isDark = isDarkAt(ox + t * ux, oy + t * uy);
                changes += isDark != previous ? 1 : 0;
                previous = isDark;
            }
            return changes;
        };
        // Rounding is monotonic, so every sample's pixel lies in the box of the pixels at the
        // line's two ends: when those are inside the scan rectangle, the samples are read from
        // the rows (or the dark mask) without a test of each.
        const int32_t x0 = Truncate(ox + first * ux + 0.5), y0 = Truncate(oy + first * uy + 0.5);
        const int32_t x1 = Truncate(ox + last * ux + 0.5), y1 = Truncate(oy + last * uy + 0.5);
        if (!(Inside(x0, y0) && Inside(x1, y1))) return count(dark);
        const auto pixel = [](double v) { return static_cast<int32_t>(v + 0.5); };
        if (greyRows_.rows != nullptr) {
            return count([&](double x, double y) { return greyRows_.At(pixel(x), pixel(y)) < threshold; });
        }
        return count([&](double x, double y) { return DarkMask(pixel(x), pixel(y)); });
    };
    // Candidates around the parallelogram's corner, coarsely over a quarter of the longer side,
    // then on finer grids around the best, a quarter of the step at a time down to one pixel: the
    // cost stays a few hundred candidates however large the symbol.
    const int32_t reach = static_cast<int32_t>(std::max(sideA, sideB) / 4);
    int32_t best = -1;
    PointI bestCorner = far;
    const auto search = [&](PointI centre, int32_t span, int32_t step) {
        for (int32_t dy = -span; dy <= span; dy += step) {
            for (int32_t dx = -span; dx <= span; dx += step) {
                const Point candidate{static_cast<double>(centre.x + dx), static_cast<double>(centre.y + dy)};
                const int32_t score = crossings(a, candidate) + crossings(b, candidate);
                if (score > best) {
                    best = score;
                    bestCorner = PointI{centre.x + dx, centre.y + dy};
                }
            }
        }
    };
    int32_t step = std::max(1, reach / 12);
    search(far, reach, step);
    while (step > 1) {
        const int32_t finer = std::max(1, step / 4);
        search(bestCorner, step, finer);
        step = finer;
    }
    if (bestCorner == far) return nullptr;
    DmOutline moved = outline;
    moved[static_cast<size_t>((corner + 2) & 3)] = bestCorner;
    return std::make_unique<DmOutline>(moved);
}

bool DmFinder::PlausibleExtensionShape(const DmOutline& quad) const {
    // Arm ends at 0 and 2; the L corner and the far corner at 1 and 3, in either order. Sides
    // 0-1 and 2-3 are as long as each other, as are 1-2 and 3-0.
    const auto length = [](const PointI& p, const PointI& q) { return std::hypot(q.x - p.x, q.y - p.y); };
    const double first = length(quad[0], quad[1]), second = length(quad[2], quad[1]);
    const double shortSide = std::min(first, second), longSide = std::max(first, second);
    if (shortSide <= 0) return false;
    const double ratio = longSide / shortSide;
    const bool longExtension = ratio > kMaxStandardRectangleRatio;
    if (!longExtension && !(ratio > kMaxSquareRatio && ratio < kMinStandardRectangleRatio)) return true;
    // The fewest modules across the short side (8 rows for the long sizes, 26 for 26 x 40), and
    // the line half of the smallest module (12 rows, or 26) inside the side.
    const double module = shortSide / (longExtension ? 8 : 26);
    const double inward = shortSide / (longExtension ? 24 : 52);
    const int32_t wanted = static_cast<int32_t>(0.5 * longSide / module);
    const Point centre{(quad[0].x + quad[1].x + quad[2].x + quad[3].x) / 4.0,
                       (quad[0].y + quad[1].y + quad[2].y + quad[3].y) / 4.0};
    for (const size_t far : {size_t{1}, size_t{3}}) {
        const PointI& end = (first >= second) == (far == 1) ? quad[0] : quad[2];
        const double dx = quad[far].x - end.x, dy = quad[far].y - end.y, span = std::hypot(dx, dy);
        if (span < 1) continue;
        double nx = -dy / span, ny = dx / span;
        if (nx * (centre.x - end.x) + ny * (centre.y - end.y) < 0) {
            nx = -nx;
            ny = -ny;
        }
        int32_t changes = 0;
        bool previous = false;
        for (int32_t t = 0; t <= static_cast<int32_t>(span); ++t) {
            const bool dark = Dark(Truncate(end.x + t * dx / span + inward * nx + 0.5),
                                   Truncate(end.y + t * dy / span + inward * ny + 0.5));
            if (t > 0 && dark != previous) ++changes;
            previous = dark;
        }
        if (changes >= wanted) return true;
    }
    return false;
}
