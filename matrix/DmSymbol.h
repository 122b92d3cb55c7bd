// One Data Matrix candidate: the refined outline's sides are scored for solid finder bars and
// alternating timing patterns at every ECC 200 module count, the size hypotheses are ranked, and
// for each in turn the symbol is divided into its data regions, each region aligned to its own
// timing pattern, and its modules sampled, corrected and decoded.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "matrix/DmFinder.h"
#include "matrix/MatrixGeometry.h"
#include "matrix/ReedSolomon.h"

class BarImage;

struct DmSizeHypothesis {
    int32_t rotation = 0;   // index of the quad corner where the two solid sides meet
    int32_t sizeIndex = 0;  // ECC 200 size index 0..47
    int32_t key = 0;        // ranking key, larger first
};

// One data region with its finder and timing modules around it. P0 is the corner nearest the
// symbol's L corner, P0 -> P1 runs up the solid vertical bar (rows), P0 -> P3 along the solid
// horizontal bar (columns). The corners sit on module centres: P0 on the finder corner's, P1, P2
// and P3 one module beyond the timing row or column, so that P0 -> P3 spans c + 2 modules.
struct DmRegion {
    int32_t row = 0;     // region row index, 0 next to the horizontal finder bar
    int32_t column = 0;  // region column index, 0 next to the vertical finder bar
    std::array<Point, 4> corners;
    // Module centres found on the region's timing patterns (absolute image coordinates): one per
    // data column along the top edge, one per data row along the right edge; empty when not found.
    std::vector<PointI> columnCentres;
    std::vector<PointI> rowCentres;
};

// How modules are placed between a region's corners: proportionally; on lines through the timing
// centres found (the finder side proportional); or with the finder side also spaced as the
// timing side opposite it, for labels stretched unevenly along the symbol.
enum class DmPlacement { kProportional, kTiming, kTimingBothSides };

// The two ends of the line through one row (or column) of a region's modules.
struct DmModuleLine {
    Point near;
    Point far;
};

class DmSymbol {
public:
    DmSymbol(const DmOutline& quad, const BarImage& image, int32_t threshold);
    virtual ~DmSymbol();

    // Score 0..1000 of the side from corner a to corner b at each module count of the list (0 for a
    // count too long for the side, and from the first count that is 0): about 1000 for a solid
    // side, about 0 for a timing side sampled at its own count.
    std::vector<int32_t> SideTimingScore(int32_t a, int32_t b, const std::vector<int32_t>& counts) const;
    std::vector<DmSizeHypothesis> RankSizes() const;
    // Tries the hypotheses best first; true when one was corrected (the text may be empty).
    bool RunHypotheses();

    // The outline's corners as results report them, for the symbol read upright (its L corner at
    // the lower left) with the last hypothesis built.
    Quad UprightQuad(const DmOutline& outline) const;
    // After a read, the symbol's outer corners in the outline's corner order: the module grid's
    // outer edges, each side moved onto the measured edges of its dark modules (the solid bars
    // and the dark timing modules), as pixel positions in the page's continuous coordinates
    // rounded. The outline found before the read lies up to a pixel or two off them.
    DmOutline FittedOutline() const;

    // The steps of one hypothesis, in order.
    void BuildRegionMesh(const DmSizeHypothesis& hypothesis);
    // False when a region's corners have wandered outside the symbol (the hypothesis fails).
    bool AlignRegions();
    bool ReadHypothesis();
    std::vector<int32_t> ReadCodewords(DmPlacement placement) const;

    // Image position of data module (column, row) of a region, relative to the bounding box's
    // origin. Columns and rows -1 and c (or r) address the finder and timing modules around it.
    PointI ModulePosition(int32_t column, int32_t row, const DmRegion& region, DmPlacement placement) const;
    void FindTimingCentres(DmRegion& region, bool rowTiming) const;
    // Walks the digital line from (x0, y0) by (dx, dy) and appends the centres of its runs 3 ..
    // wanted + 2 to `centres`: true when it starts dark and has exactly wanted + 2 runs.
    bool WalkTiming(int32_t x0, int32_t y0, int32_t dx, int32_t dy, int32_t wanted, std::vector<PointI>& centres) const;

    const DmRegion& Region(int32_t row, int32_t column) const {
        return regions_[static_cast<size_t>(row) * static_cast<size_t>(regionColumns_) + static_cast<size_t>(column)];
    }

    bool rectangular = false;
    std::string text;
    int32_t columns = 0;  // symbol columns and rows of the last hypothesis built
    int32_t rows = 0;
    int32_t errorsCorrected = 0;
    int32_t threshold;
    int32_t mappingRows = 0;
    int32_t mappingColumns = 0;
    // Set when the quad's corners are to be read in the other winding (a mirrored symbol).
    bool mirrored = false;
    // The readings beyond the standard ones: the mirrored symbol, the timing walk moved across a
    // timing edge that does not match, and the finder side spaced as its opposite timing side.
    bool recovery = true;

private:
    DmRegion& RegionAt(int32_t row, int32_t column) {
        return regions_[static_cast<size_t>(row) * static_cast<size_t>(regionColumns_) + static_cast<size_t>(column)];
    }
    bool AlignRegion(DmRegion& region);
    // One coordinate (x or y) of every timing sample of a region with corners p0..p3 on that axis:
    // the steps + 1 samples along the top edge, then those down the right edge (steps is the
    // region's data columns for x, its rows for y). A coordinate outside low .. low + extent - 1
    // is written as the off-box mark.
    void TimingSampleAxis(double p0, double p1, double p2, double p3, int32_t steps, int32_t low, int32_t extent,
                          int32_t* out) const;
    // Timing samples read at (xs[k], ys[k]) that match the alternating pattern; -1 as soon as
    // fewer than `needed` can match.
    int32_t TimingMatches(const int32_t* xs, const int32_t* ys, int32_t needed) const;
    bool IsDark(int32_t x, int32_t y) const;
    // Grey value, 255 outside the image; straight from the rows of a grey image.
    int32_t Grey(int32_t x, int32_t y) const;
    DmModuleLine ColumnLine(int32_t column, const DmRegion& region, DmPlacement placement) const;
    DmModuleLine RowLine(int32_t row, const DmRegion& region, DmPlacement placement) const;
    // Image position of the module where a row's line meets a column's.
    static PointI ModuleAt(const DmModuleLine& rowLine, const DmModuleLine& columnLine);
    Point Corner(int32_t index) const;
    // Where module (u, v) of the whole symbol lies, u counted along the solid horizontal bar and
    // v up the vertical one from the L corner module's centre, fractions allowed: each region's
    // grid extended past its own modules. In the sampling's coordinates (a module at p is read
    // at pixel p rounded).
    Point SymbolModule(double u, double v) const;

    std::vector<DmRegion> regions_;
    int32_t regionRows_ = 0;
    int32_t regionColumns_ = 0;
    int32_t dataRows_ = 0;     // data rows r and columns c of one region
    int32_t dataColumns_ = 0;
    int32_t sizeIndex_ = -1;
    int32_t rotation_ = 0;
    std::unique_ptr<ReedSolomonCodec> codec_;
    BoxI box_;
    const BarImage& image_;
    DmGreyRows greyRows_;
    const DmOutline& quad_;
    // ReadCodewords' lines of one region, kept from hypothesis to hypothesis.
    mutable std::vector<DmModuleLine> rowLines_;
    mutable std::vector<DmModuleLine> columnLines_;
    // k / c and k / r for k = 0 .. c (or r): the timing samples' places along a region's edges.
    std::vector<double> columnFractions_;
    std::vector<double> rowFractions_;
};
