// QR Code alignment patterns: where the finders and the nodes already placed predict one, the
// spiral search for the best-matching pattern around the prediction, and the wide search for the
// far pattern of a symbol seen at a slant.
#pragma once

#include <cstdint>

#include "matrix/QrGrid.h"

class BarImage;

// Image displacement per module column (a) and per module row (b) around an origin node.
struct LocalAffine {
    Point a;
    Point b;
    bool valid = false;
};

// The affine map through three nodes; invalid when their module positions are collinear.
LocalAffine SolveLocalAffine(const GridNode& o, const GridNode& p, const GridNode& q);
// Image position of module (column, row) under the affine map around node o.
Point PredictModule(const GridNode& o, const LocalAffine& affine, int32_t column, int32_t row);
// Where a projective map through the three finder centres puts a module, its foreshortening taken
// from the finders' sizes (equal sizes give the affine map); false when the sizes are missing.
bool PredictForeshortened(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                          int32_t version, int32_t column, int32_t row, Point& position);
// For the fallback grid of a symbol seen at a slant: the image position of the alignment pattern
// nearest the corner opposite A (module (n - 7, n - 7) of the version), searched for over a wider
// area than the lattice's search. False for version 1 or when no pattern matches well.
bool LocateFarAlignment(const BarImage& image, int32_t version, int32_t threshold, const FinderCandidate& a,
                        const FinderCandidate& b, const FinderCandidate& c, Point& position);
// For a grid whose projective map is valid: a lattice grid with a node on every alignment pattern
// of the version, each searched for near where the map puts it (a symbol on a curved or uneven
// surface, or one whose map is a little off, follows its own patterns cell by cell). Nodes whose
// pattern is not found, and the three finder corners, stay where the map puts them. Invalid (no
// nodes) when the map is not valid or the version has a single alignment pattern.
SamplingGrid AlignmentLatticeThrough(const SamplingGrid& projective);
// Places the target node by the affine map of origin and the two reference nodes and, with
// search, moves it onto the best-matching alignment pattern nearby.
void LocateAlignment(SamplingGrid& grid, GridIndex origin, GridIndex p, GridIndex q, GridIndex target, bool search);
// The lattice grid of a version from 2 on: a node on every alignment pattern, each located from
// the finder centres and the nodes already placed; the finder nodes then move onto the lattice.
SamplingGrid BuildSamplingGrid(const BarImage& image, int32_t version, int32_t threshold, const FinderCandidate& a,
                               const FinderCandidate& b, const FinderCandidate& c);
