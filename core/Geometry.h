// The geometry value types every folder shares: points, pixel boxes, the four corners of a
// symbol, and the arithmetic on them that must come out the same wherever it is done.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// A point in image coordinates: x grows to the right, y downward.
struct Point {
    double x = 0;
    double y = 0;
};

// A pixel position.
struct PointI {
    int32_t x = 0;
    int32_t y = 0;
};

inline bool operator==(const PointI& a, const PointI& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const PointI& a, const PointI& b) { return !(a == b); }

// A pixel box; x + width and y + height lie just outside it.
struct BoxI {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The four corners of a symbol in the order results report them: corners[0] and corners[1] are
// the ends of the edge where reading starts (for a linear symbol its start pattern's outer edge,
// for a matrix symbol the left edge read upright), corners[2] and corners[3] the ends of the
// opposite edge, each edge listed from the same side (top first for an upright symbol).
struct Quad {
    std::array<PointI, 4> corners{};

    PointI& operator[](int index) { return corners[static_cast<size_t>(index)]; }
    const PointI& operator[](int index) const { return corners[static_cast<size_t>(index)]; }
    PointI* begin() { return corners.data(); }
    PointI* end() { return corners.data() + corners.size(); }
    const PointI* begin() const { return corners.data(); }
    const PointI* end() const { return corners.data() + corners.size(); }
};

// The quad of an outline given corner after corner around it, starting where reading starts and
// going along the top first (top left, top right, bottom right, bottom left for an upright symbol).
inline Quad QuadFromOutline(const PointI& a, const PointI& b, const PointI& c, const PointI& d) {
    return Quad{{a, d, b, c}};
}

// The quad's corners in turn around its outline: the inverse of QuadFromOutline.
inline std::array<PointI, 4> Outline(const Quad& quad) { return {quad[0], quad[2], quad[3], quad[1]}; }

// The smallest box whose corner (x, y) and far edges (x + width, y + height) take in every
// corner; extents saturate so corners from corrupt geometry cannot overflow.
BoxI BoundingBox(const Quad& quad);

// Even-odd crossing test of a pixel against the quad's outline; points on the upper end of an
// edge count as inside it, those on the lower end as outside.
bool PointInQuad(const Quad& quad, const PointI& point);

double Distance(const Point& a, const Point& b);
double Distance(const PointI& a, const PointI& b);

// Boxes overlap when both their x ranges and their y ranges do, far ends excluded.
bool BoxesOverlap(const BoxI& a, const BoxI& b);

// Intersection of line ab with line cd. Parallel lines (zero denominator) give a point far
// outside any image.
Point LineIntersection(const Point& a, const Point& b, const Point& c, const Point& d);

// The least-squares line through the points (their principal axis): `origin` their mean and
// `direction` the unit vector of their largest spread. False for fewer than two points.
bool FitPrincipalAxis(const std::vector<Point>& points, Point& origin, Point& direction);

// Truncates toward zero and clamps into [low, high]; NaN gives low.
inline int32_t TruncateClamped(double value, int32_t low, int32_t high) {
    if (!(value >= low)) return low;
    if (value >= high) return high;
    return static_cast<int32_t>(value);
}

// Truncates toward zero into the 32-bit range; NaN gives 0.
inline int32_t TruncateToInt(double value) {
    if (std::isnan(value)) return 0;
    return TruncateClamped(value, INT32_MIN, INT32_MAX);
}

// Truncates an image coordinate toward zero; values beyond a billion pixels either way, and
// NaN, give a coordinate that far outside every image, so bounds checks reject them.
constexpr int32_t kFarCoordinate = 1000000000;
inline int32_t TruncateCoordinate(double value) { return TruncateClamped(value, -kFarCoordinate, kFarCoordinate); }
