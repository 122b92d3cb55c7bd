// Bar and space edges from the grey profile of a line instead of threshold crossings: an edge
// lies where the profile's slope peaks, at a sub-pixel position. Blur and 1-2 pixel modules
// leave those peaks in place long after a narrow bar or space has stopped crossing any fixed
// threshold, and a lighting gradient shifts the grey level of a whole region without moving them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The columns of a page as contiguous lines, copied a band of neighbouring columns at a time
// when first read and kept in a few bands: a large page's columns are read without a turned copy
// of the whole page beside it.
class PageColumnBands {
public:
    // The page's rows (which must outlive this object), width x height pixels.
    PageColumnBands(const uint8_t* const* rows, int32_t width, int32_t height);
    PageColumnBands(const PageColumnBands&) = delete;
    PageColumnBands& operator=(const PageColumnBands&) = delete;

    // Column x (0 <= x < width) top down, height bytes. A band gives way to another only after
    // the bands of two other columns have been read since its own, so the columns on both sides
    // of the last one read stay valid with it.
    const uint8_t* Column(int32_t x) const;

private:
    struct Band {
        int32_t first = -1;  // first column held, -1 for none
        uint64_t lastRead = 0;
        std::vector<uint8_t> pixels;
    };

    const uint8_t* const* rows_;
    int32_t width_;
    int32_t height_;
    int32_t bandColumns_ = 0;
    mutable std::vector<Band> bands_;
    mutable size_t lastBand_ = 0;
    mutable uint64_t reads_ = 0;
};

// An 8-bit grey picture, rows top-down, width bytes per row: its own pixels, the rows of a page
// it borrows, or the columns of a page read as its rows (either of which must outlive it), so
// that a large page is not copied to be read.
struct GreyPlane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    const uint8_t* const* borrowedRows = nullptr;
    const PageColumnBands* columnRows = nullptr;  // row y is the page's column y

    const uint8_t* Row(int32_t y) const {
        if (borrowedRows != nullptr) return borrowedRows[y];
        if (columnRows != nullptr) return columnRows->Column(y);
        return pixels.data() + static_cast<size_t>(y) * width;
    }
    uint8_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
};

// One edge of a profile: its position in pixels (pixel centres at 0, 1, ...) and whether the
// profile turns dark there (light to dark) or light.
struct ProfileEdge {
    double position = 0;
    bool toDark = false;
};

// The edges of a profile of n grey values, in order and alternating in kind. A slope peak counts
// when it is at least kMinEdgeSlope grey levels per pixel and at least a fifth of the steepest
// slope near it; of two neighbouring peaks of one kind only the steeper is kept.
std::vector<ProfileEdge> FindProfileEdges(const float* profile, int32_t n);

// FindProfileEdges for many profiles in turn, its working buffers kept from one to the next.
class ProfileEdgeFinder {
public:
    // The edges of the profile, valid until the next call.
    const std::vector<ProfileEdge>& Find(const float* profile, int32_t n);

private:
    std::vector<float> slope_;      // profile[i + 1] - profile[i]
    std::vector<float> magnitude_;  // |slope_|
    std::vector<float> strength_;   // slope of each kept edge, to keep the steeper of two of a kind
    std::vector<size_t> index_;     // difference index of each kept edge
    std::vector<uint32_t> peaks_;   // difference indices of the slope peaks, in order, at its front
    std::vector<ProfileEdge> edges_;
};

// The source rows made black and white by their edges, scaled by `scale` in both directions (1
// to 4): each output row is the profile of the source rows around it (three rows averaged, then
// interpolated between neighbours), dark from a light-to-dark edge to the next dark-to-light one.
// A module of 1.3 source pixels thus becomes about 5 output pixels whose width the decoders can
// measure. Only the rows' own direction is measured: bars must cross the rows, not run along them.
GreyPlane EdgeBinariseRows(const GreyPlane& source, int32_t scale);

// The rows of EdgeBinariseRows made one at a time and in any order, for a view whose scan lines
// read only some of its rows: each row costs a profile and an edge search, so rows no line reads
// are never made.
class EdgeBinarisedRows {
public:
    // The source must outlive this object. The profiles are multiplied by `gain` (ContrastGain)
    // before their edges are sought, so that the edge finder's slope limits, set for a page of
    // ordinary contrast, keep their meaning on a dark or faded one.
    EdgeBinarisedRows(const GreyPlane& source, int32_t scale, float gain = 1.0f);
    EdgeBinarisedRows(const EdgeBinarisedRows&) = delete;
    EdgeBinarisedRows& operator=(const EdgeBinarisedRows&) = delete;

    // 0 x 0 for a source too small to measure (under 3 pixels wide or without rows).
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t Scale() const { return scale_; }
    // Writes output row y (0 <= y < Height()), Width() pixels.
    void MakeRow(int32_t y, uint8_t* out);

private:
    // Source rows y0 and y1 averaged over their neighbours (1-2-1). The two rows last averaged
    // are kept, so rows in ascending order average each source row once.
    void AveragedRows(int32_t y0, int32_t y1, const float*& row0, const float*& row1);
    void AverageRow(int32_t y, int slot);

    const GreyPlane& source_;
    int32_t scale_ = 1;
    float gain_ = 1.0f;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<float> averaged_[2];
    int32_t averagedRow_[2] = {-1, -1};
    std::vector<float> profile_;
    std::vector<double> samplePosition_;  // source position each output pixel samples
    ProfileEdgeFinder finder_;
};

// The plane with its fine detail raised (an unsharp mask): each pixel moves away from the
// Gaussian-weighted mean of its neighbourhood (standard deviation `sigma` pixels) by `amount`
// times its distance from it, clamped to 0-255. On a blurred photo, bars and spaces a module or
// two wide keep only a shallow dip or bump that no threshold separates; the mask restores their
// depth while wide areas keep their grey.
GreyPlane UnsharpMasked(const GreyPlane& source, double sigma, double amount);

// The grey levels that bound most of a plane: `dark` and `light` leave kGreyRangeTail of its
// pixels (sampled on at most a few hundred rows) below and above them. A speck of glare or a
// black border does not widen the range; a bar's ink and its paper do.
struct GreyRange {
    int32_t dark = 0;
    int32_t light = 255;
};
GreyRange PlaneGreyRange(const GreyPlane& source);

// How much a page's contrast falls short of what the fixed threshold list and the edge slope
// limits expect: 1 for a range of 80 grey levels or more, else the factor that stretches the
// range to 80 levels (at most 8). A photo taken in dim light or of faded print spans a few
// dozen levels, all below the lowest threshold of the list; pages of wider range keep their
// levels, so the views read them as before.
float ContrastGain(const GreyRange& range);

// The pixels mapped linearly so that the range's middle goes to 128 and its width grows by
// `gain`, clamped to 0-255: the threshold list then crosses the page's own bars and spaces.
void StretchGreyLevels(std::vector<uint8_t>& pixels, const GreyRange& range, float gain);

// The plane mirrored on its main diagonal: columns become rows.
GreyPlane Transpose(const GreyPlane& source);

// The direction across the edges of a page whose edges mostly run one way, from the structure
// tensor of its grey gradient: `angle` in radians, in (-pi/2, pi/2], 0 for vertical bars (a
// horizontal gradient), growing clockwise on the page (y down); `coherence` from 0 (edges every
// way) to 1 (all edges parallel).
struct EdgeOrientation {
    double angle = 0;
    double coherence = 0;
};
EdgeOrientation DominantEdgeOrientation(const GreyPlane& source);

// A plane resampled from a source plane through a linear map about the two planes' centres:
// source point = source centre + M (point - resampled centre), M = {m[0] m[1]; m[2] m[3]};
// bilinear, the nearest source pixel where a point falls off the source.
struct ResampledPlane {
    GreyPlane plane;
    double m[4] = {1, 0, 0, 1};
    double sourceCentreX = 0, sourceCentreY = 0;
    double centreX = 0, centreY = 0;

    void SourcePoint(double x, double y, double& sourceX, double& sourceY) const;
};
// The plane sheared along its rows: the pixel at (x, y) moves to x + shift * (y - centre row),
// so that lines leaning by -shift pixels per row stand upright.
ResampledPlane ShearRows(const GreyPlane& source, double shift);
