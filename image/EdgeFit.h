// The outer edges of a symbol measured between pixels: where the grey level rises from a dark
// module to the light margin outside it, and the straight side through many such points. A
// sampling grid places module centres to within a fraction of a module, which is enough to read
// them but leaves corners taken from it up to a module off; the edges themselves lie where the
// grey level crosses midway between ink and paper, whatever the module size, turn or perspective.
#pragma once

#include <array>
#include <vector>

#include "core/Geometry.h"

class BarImage;

// Points in continuous page coordinates: pixel (x, y) covers [x, x + 1) x [y, y + 1), its grey
// value standing for its centre (x + 0.5, y + 0.5).

// Grey level at a point, bilinear between pixel centres; 255 outside the image.
double GreyBetweenPixels(const BarImage& image, const Point& point);

// From `inside` (a point on a dark module) along `step` (one module outward), the first place
// where the grey level rises through the middle between the module's level and the level one
// module out. False when the rise is too weak to be an edge of ink on paper.
bool FindOuterEdge(const BarImage& image, const Point& inside, const Point& step, Point& edge);

// A straight line: a point on it and its unit direction.
struct EdgeLine {
    Point origin;
    Point direction;
};

// The line fitted (least squares across it) through the points lying within `reach` pixels of
// the line through two of them that the most points lie near. False with fewer than three such
// points, or when they do not spread over at least `span` pixels along it.
bool FitEdgeLine(const std::vector<Point>& points, double reach, double span, EdgeLine& line);

// One side of a symbol: the centres of dark modules on its outer row or column and, for each,
// the step of one module outward, in continuous page coordinates.
struct SideModules {
    std::vector<Point> centres;
    std::vector<Point> outward;
};

// The symbol's four corners in turn around its outline, with side k running from corner k to
// corner k + 1: each side's line is fitted through the outer edges of its dark modules and each
// corner is where two fitted sides meet. A side whose edges do not give a line, and a corner
// that would move further than `reach` pixels from the one given, keep the given ones
// (`corners`, in continuous page coordinates).
std::array<Point, 4> FitOuterCorners(const BarImage& image, const std::array<SideModules, 4>& sides,
                                     const std::array<Point, 4>& corners, double reach);
