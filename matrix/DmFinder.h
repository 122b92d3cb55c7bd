// Data Matrix candidate search for one threshold pass: a coarse scan of sample lines 20 pixels
// apart marks solid dark areas, seeds on those lines start traces of connected dark regions, and
// a region shaped like the L finder becomes one or two outline quads, refined against the image.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Geometry.h"
#include "matrix/DmInvertedImage.h"
#include "matrix/MatrixGeometry.h"

class BarImage;

// A candidate symbol outline: four corners in turn, clockwise in image coordinates (y downward).
using DmOutline = std::array<PointI, 4>;

// The outline's bounding box: min x and y, and max - min as width and height.
BoxI OutlineBox(const DmOutline& outline);
std::unique_ptr<DmOutline> MakeOutline(const std::array<int32_t, 4>& xs, const std::array<int32_t, 4>& ys);

// One traced dark region.
struct DarkBlob {
    std::unique_ptr<DmOutline> quad;  // set only in accepted copies
    bool squareLike = false;
    // Accepted only by the second look for Ls far from a right angle.
    bool slanted = false;
    int32_t maxX = INT_MIN, minX = INT_MAX, maxY = INT_MIN, minY = INT_MAX;
    int32_t sequence = 0;
    // Extreme points, in order: at max x, max (x - y), min (x + y), max (x + y), min (x - y),
    // min x, min y, max y.
    std::array<PointI, 8> extremes;
    int32_t count = 0;

    void Reset();
    void Add(int32_t x, int32_t y);
    // Adds the pixels from (from, y) to (to, y), as many calls of Add from left to right would:
    // along a row x, x + y and x - y all grow, so the pixels between the ends move no extreme.
    void AddRun(int32_t from, int32_t to, int32_t y);
};

enum DarkBlobExtreme { kAtMaxX, kAtMaxDiff, kAtMinSum, kAtMaxSum, kAtMinDiff, kAtMinX, kAtMinY, kAtMaxY };

// The region's size and fill allow an L finder (or a whole symbol).
bool AcceptBlob(const DarkBlob& blob);
// Zero, one or two outline quads of an L-shaped region; sets its square-like flag. The corner
// passes when |(C - A).(C - B)| < |A - B|^2 / angleDivisor: 25 allows about 5 degrees off a
// right angle, kSlantedAngleDivisor (the retry for symbols seen at a slant) about 20.
constexpr int32_t kRightAngleDivisor = 25;
constexpr int32_t kSlantedAngleDivisor = 6;
std::vector<std::unique_ptr<DmOutline>> BlobToQuads(DarkBlob& blob, int32_t angleDivisor = kRightAngleDivisor);

// Rows of one bit a pixel, 64 pixels a word (bit x & 63 of word x >> 6 is pixel x).
inline bool TestBit(const uint64_t* words, int32_t x) {
    return ((words[static_cast<size_t>(x) >> 6] >> (static_cast<unsigned>(x) & 63)) & 1) != 0;
}
inline void SetBit(uint64_t* words, int32_t x) {
    words[static_cast<size_t>(x) >> 6] |= uint64_t{1} << (static_cast<unsigned>(x) & 63);
}
// Sets the bits of pixels from .. to - 1.
void SetBits(uint64_t* words, int32_t from, int32_t to);
// The first pixel in from .. end - 1 whose bit is `value`, end when there is none.
int32_t FindBit(const uint64_t* words, int32_t from, int32_t end, bool value);

// Buffers the finder passes over one page work in, kept from pass to pass: one bit a pixel for
// the pixels the pass has traced and one for the dark mask. Each row carries the mark of the
// pass (or the threshold) its bits were written at, so that a pass clears only the rows it
// writes, when it first writes them, and never reads another pass's bits.
class DmPassBuffers {
public:
    // A new pass over `rows` rows of `width` pixels: nothing is traced, no mask row is filled.
    void StartPass(size_t width, size_t rows);
    // A new threshold within the pass: no mask row is filled.
    void StartMask();

    bool Visited(size_t row, int32_t x) const {
        return visitRows_[row] == visitMark_ && TestBit(visited_.data() + row * words_, x);
    }
    void MarkVisited(size_t row, int32_t x) { SetBit(WritableVisitedRow(row), x); }
    // Marks the pixels from .. to - 1 of the row.
    void MarkVisited(size_t row, int32_t from, int32_t to) { SetBits(WritableVisitedRow(row), from, to); }
    // The row's traced marks, or null when the pass has traced nothing in it.
    const uint64_t* VisitedRow(size_t row) const {
        return visitRows_[row] == visitMark_ ? visited_.data() + row * words_ : nullptr;
    }
    bool RowFilled(size_t row) const { return maskRows_[row] == maskMark_; }
    // The row's mask, cleared and marked filled at the current threshold.
    uint64_t* StartMaskRow(size_t row) {
        maskRows_[row] = maskMark_;
        uint64_t* words = mask_.data() + row * words_;
        std::fill(words, words + words_, uint64_t{0});
        return words;
    }
    const uint64_t* MaskRow(size_t row) const { return mask_.data() + row * words_; }
    std::vector<int32_t>& Runs() { return runs_; }
    // Dark counts along one edge search line (FindEdgeOffset's scratch).
    std::vector<int32_t>& EdgeCounts() { return edgeCounts_; }
    // Offsets of the samples across an edge search line from its centre (FindEdgeOffset's scratch).
    std::vector<Point>& CrossOffsets() { return crossOffsets_; }

private:
    uint64_t* WritableVisitedRow(size_t row) {
        uint64_t* words = visited_.data() + row * words_;
        if (visitRows_[row] != visitMark_) {
            visitRows_[row] = visitMark_;
            std::fill(words, words + words_, uint64_t{0});
        }
        return words;
    }

    size_t words_ = 0;  // words a row
    std::vector<uint64_t> visited_;
    std::vector<uint8_t> visitRows_;
    uint8_t visitMark_ = 0;
    std::vector<uint64_t> mask_;
    std::vector<uint8_t> maskRows_;
    uint8_t maskMark_ = 0;
    std::vector<int32_t> runs_;
    std::vector<int32_t> edgeCounts_;
    std::vector<Point> crossOffsets_;
};

class DmFinder {
public:
    // Runs the coarse scan and the seed scan over the accessor's scan rectangle (width x height
    // pixels from its left and top); the candidate list comes out sorted, smallest blobs first.
    // crossStep: the spacing of the samples across an edge search; an image enlarged n times
    // loses nothing when they are n pixels apart. searchPage false (with the levels analysed):
    // no scan and no candidates, for reading given outlines only.
    DmFinder(const BarImage& image, int32_t threshold, GreyLevelStats& stats, int32_t width, int32_t height,
             DmPassBuffers& buffers, int32_t crossStep = 1, bool searchPage = true);

    // The quad moved onto the symbol's edges, or nullptr when a round fails or six rounds do not
    // settle it.
    std::unique_ptr<DmOutline> RefineQuad(const DmOutline& quad, bool squareLike) const;
    // The outline's four sides moved onto the symbol's edges by fitting a line to where each
    // side's cross lines first meet a dark pixel from outside (the outer half of those points,
    // so the light modules of a timing side do not pull it inward); corners at the fitted lines'
    // intersections. For outlines whose corners are not right angles, where RefineQuad fails.
    std::unique_ptr<DmOutline> FitOutlineEdges(const DmOutline& outline) const;
    // The outline with the corner opposite `corner` (where its two solid sides meet) moved to
    // where the two timing sides, lines from the solid sides' far ends, cross the most module
    // edges half a module inside; nullptr when the sides are too short to measure.
    std::unique_ptr<DmOutline> FitFarCorner(const DmOutline& outline, int32_t corner) const;
    // Offset from `start` along `direction` to the edge nearest `expected` pixels where the dark
    // count across the search line falls to a third of its maximum; false when there is none.
    bool FindEdgeOffset(const DmOutline& quad, const Point& start, double dx, double dy, int32_t expected,
                        Point& offset) const;

    int32_t threshold;
    std::vector<DarkBlob> candidates;
    // Cells of 20 x 20 pixels: 1 when the cell's sample line is all dark, 2 inside a solid area.
    std::vector<uint8_t> cellGrid;
    int32_t cellColumns = 0;
    int32_t cellRows = 0;

private:
    static constexpr int32_t kCell = 20;
    void CoarseScan(GreyLevelStats& stats);
    void SeedScan();
    void TraceBlob(int32_t x, int32_t y, DarkBlob& blob);
    // Pushes the starts of the dark runs of row `row` that touch [from .. runEnd]; true if any.
    bool PushRowSeeds(int32_t row, int32_t from, int32_t runEnd);
    bool Dark(int32_t x, int32_t y) const;
    // False for an outline of a shape only the rectangular extension sizes have (an L over 4.8
    // times as long as wide, or between the squares' 1.3 and 1.7) whose long side opposite a bar
    // does not change from dark to light at least about every other module, as a timing pattern
    // does: on texture such Ls are common, and each would cost a full search.
    bool PlausibleExtensionShape(const DmOutline& quad) const;
    // Grey value of (x, y) inside the image.
    int32_t GreyInside(int32_t x, int32_t y) const {
        return greyRows_.rows != nullptr ? greyRows_.At(x, y) : image_.PixelFast(x, y);
    }
    // (x, y) inside the scan rectangle is dark at the threshold.
    bool DarkMask(int32_t x, int32_t y) const { return TestBit(MaskLine(y), x - left_); }
    void FillMaskRow(int32_t y) const;
    // The dark mask of row y of the scan rectangle (width_ bits from its left edge).
    const uint64_t* MaskLine(int32_t y) const;
    bool Inside(int32_t x, int32_t y) const { return x >= left_ && y >= top_ && x < right_ && y < bottom_; }
    bool Visited(int32_t x, int32_t y) const { return buffers_.Visited(static_cast<size_t>(y - top_), x - left_); }
    void MarkVisited(int32_t x, int32_t y) { buffers_.MarkVisited(static_cast<size_t>(y - top_), x - left_); }
    uint8_t Cell(int32_t x, int32_t y) const {
        return cellGrid[static_cast<size_t>((y - top_) / kCell) * static_cast<size_t>(cellColumns) +
                        static_cast<size_t>((x - left_) / kCell)];
    }

    const BarImage& image_;
    DmGreyRows greyRows_;
    int32_t width_;
    int32_t height_;
    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    DmPassBuffers& buffers_;
    int32_t crossStep_;
    std::vector<std::array<int32_t, 2>> seeds_;  // (x, y), last in first out
    int32_t nextSequence_ = 0;
};
