// QR Code finder candidates and the sampling grid: a lattice of nodes on the finder and alignment
// pattern centres, or a projective map for a symbol seen at a slant, and the mapping of module
// coordinates to image pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "matrix/MatrixGeometry.h"
#include "matrix/QrSymbol.h"
#include "pipeline/DecoderFramework.h"

class BarImage;

// One finder pattern: a row track and a column track that cross, with the centre of their overlap.
struct FinderCandidate {
    bool used = false;
    bool slanted = false;  // its tracks' widths differ as those of a foreshortened finder only
    PatternTrack* rowTrack = nullptr;  // not owned
    Point centre;
    PatternTrack* columnTrack = nullptr;  // not owned
};

// Module centres sit at integer module coordinates counted from the symbol's top-left corner.

struct GridIndex {
    int32_t j = 0;  // node column
    int32_t k = 0;  // node row
};

// Sub-module displacement of the version 1 affine map, used by its stretch retry.
struct ModuleStretch {
    int32_t dx = 0;
    int32_t dy = 0;
};

struct SamplingGrid {
    int32_t threshold = 0;  // dark: grey value below it
    int32_t version = 0;
    int32_t nodesPerSide = 0;  // the version's number of alignment coordinates; 0 for version 1
    std::vector<GridNode> nodes;  // row-major: node (j, k) at k * nodesPerSide + j
    const BarImage* image = nullptr;
    const FinderCandidate* finderA = nullptr;  // corner
    const FinderCandidate* finderB = nullptr;  // along the symbol's x axis
    const FinderCandidate* finderC = nullptr;  // along the symbol's y axis
    PerspectiveMap perspective;  // when valid, maps every module in place of the nodes

    GridNode& Node(GridIndex index) { return nodes[static_cast<size_t>(index.k) * nodesPerSide + index.j]; }
    const GridNode& Node(GridIndex index) const {
        return nodes[static_cast<size_t>(index.k) * nodesPerSide + index.j];
    }
};

// A grid of the version on the three finders with neither nodes nor a map yet.
SamplingGrid GridOnFinders(const BarImage& image, int32_t version, int32_t threshold, const FinderCandidate& a,
                           const FinderCandidate& b, const FinderCandidate& c);
// A grid whose projective map runs through the three finder centres and one more module's image
// position: the far alignment pattern, or for version 1 a fourth point searched for by decoding.
SamplingGrid PerspectiveGridThrough(const BarImage& image, int32_t version, int32_t threshold,
                                    const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                                    const GridNode& fourth);
// Image pixel of a module centre (coordinates truncated toward zero).
PointI ModuleToImage(const SamplingGrid& grid, int32_t column, int32_t row, ModuleStretch stretch = {});
// The steps of ModuleToImage on a grid of neither nodes nor a map (version 1's affine map through
// the three finder centres): a module centre's position, false without the finders; the stretch's
// displacement of it, along x by its column and along y by its row (zero without the finders);
// the pixel is the sum's, truncated.
bool AffineModulePoint(const SamplingGrid& grid, int32_t column, int32_t row, Point& point);
Point AffineStretch(const SamplingGrid& grid, int32_t column, int32_t row, ModuleStretch stretch);
// The module centre's image position before truncation, for a grid with a projective map or
// lattice nodes (versions from 2 on); false when the grid has neither or the point cannot be
// mapped.
bool ModuleToImagePoint(const SamplingGrid& grid, int32_t column, int32_t row, Point& point);
// Corners of the symbol, half a module outside the corner modules.
Quad CornerQuad(int32_t version, const SamplingGrid& grid);
