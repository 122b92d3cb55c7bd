// QR Code finder candidates and the sampling grid: the version estimate from the finder spacing
// and the version information, a lattice of nodes on the finder and alignment pattern centres,
// and the mapping of module coordinates to image pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "matrix/MatrixGeometry.h"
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
struct GridNode {
    int32_t column = 0;
    int32_t row = 0;
    double x = 0;
    double y = 0;
};

struct GridIndex {
    int32_t j = 0;  // node column
    int32_t k = 0;  // node row
};

// Sub-module displacement of the version 1 affine map, used by its stretch retry.
struct ModuleStretch {
    int32_t dx = 0;
    int32_t dy = 0;
};

// Projective map from module coordinates to image pixels: x = (h0 c + h1 r + h2) / w and
// y = (h3 c + h4 r + h5) / w with w = h6 c + h7 r + 1. It follows a symbol seen at a slant, which
// an affine or bilinear map through the finder centres does not.
struct PerspectiveMap {
    std::array<double, 8> h{};
    bool valid = false;
    // False when the point lies on or behind the map's horizon.
    bool Map(double column, double row, double& x, double& y) const;
};

// The map taking the four module positions (column, row) of the nodes to their image points;
// invalid when three of them are collinear.
PerspectiveMap SolvePerspectiveMap(const std::array<GridNode, 4>& nodes);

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

// Symbol size in modules of a version.
inline int32_t QrSymbolSize(int32_t version) { return 4 * version + 17; }
inline bool IsValidQrVersion(int32_t version) { return version >= 1 && version <= 40; }

// errors * 256 + version from the finder spacing and, from version 7 on, the version information
// beside `other`; 0 when there is no version.
int32_t EstimateVersion(const FinderCandidate& corner, const FinderCandidate& other, const BarImage& image,
                        int32_t threshold, bool otherIsXAxis);
// Version information codeword matching: errors * 256 + version within 3 bit errors, else 0.
int32_t MatchVersionInformation(uint32_t bits);
SamplingGrid BuildSamplingGrid(const BarImage& image, int32_t version, int32_t threshold, const FinderCandidate& a,
                               const FinderCandidate& b, const FinderCandidate& c);
// Where a projective map through the three finder centres puts a module, its foreshortening taken
// from the finders' sizes (equal sizes give the affine map); false when the sizes are missing.
bool PredictForeshortened(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                          int32_t version, int32_t column, int32_t row, Point& position);
// For the fallback grid of a symbol seen at a slant: the image position of the alignment pattern
// nearest the corner opposite A (module (n - 7, n - 7) of the version), searched for over a wider
// area than the lattice's search. False for version 1 or when no pattern matches well.
bool LocateFarAlignment(const BarImage& image, int32_t version, int32_t threshold, const FinderCandidate& a,
                        const FinderCandidate& b, const FinderCandidate& c, Point& position);
// A grid whose projective map runs through the three finder centres and one more module's image
// position: the far alignment pattern, or for version 1 a fourth point searched for by decoding.
SamplingGrid PerspectiveGridThrough(const BarImage& image, int32_t version, int32_t threshold,
                                    const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                                    const GridNode& fourth);
// errors * 256 + version of the better of the two version information blocks read through the
// grid, 0 when neither matches within 3 bit errors.
int32_t ReadVersionInformation(const SamplingGrid& grid);
// Places the target node by the affine map of origin and the two reference nodes and, with
// search, moves it onto the best-matching alignment pattern nearby.
void LocateAlignment(SamplingGrid& grid, GridIndex origin, GridIndex p, GridIndex q, GridIndex target, bool search);
// Image pixel of a module centre (coordinates truncated toward zero).
PointI ModuleToImage(const SamplingGrid& grid, int32_t column, int32_t row, ModuleStretch stretch = {});
// Corners of the symbol, half a module outside the corner modules.
Quad CornerQuad(int32_t version, const SamplingGrid& grid);
