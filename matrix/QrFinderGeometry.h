// QR Code finder and alignment patterns measured in the image: the centre of a pattern's dark
// core found by filling it, which is where the pattern's centre lies to a fraction of a pixel even
// when the symbol is seen at a slant (the crossing of the finder's row and column tracks is only
// as good as the pixels those tracks cover).
#pragma once

#include <cstdint>

#include "matrix/QrGrid.h"

class BarImage;

// The dark region 4-connected to the dark pixel nearest `near` (searched within `startRadius`),
// filled within the square of half side `boxRadius` around `near`. Its centroid (pixel centres at
// +0.5) and its area; false when there is no dark pixel to start from, or the region reaches the
// square's edge or exceeds `maxArea` (it is joined to what lies around the core), or the square
// is more than 1201 pixels wide.
bool DarkCoreCentroid(const BarImage& image, int32_t threshold, Point near, double startRadius, double boxRadius,
                      int64_t maxArea, Point& centroid, int64_t& area);

// A finder candidate whose centre is the centroid of its 3 x 3 module core, when the core stands
// apart from the ring around it; otherwise the candidate as it is.
FinderCandidate WithCoreCentre(const BarImage& image, int32_t threshold, const FinderCandidate& finder);
