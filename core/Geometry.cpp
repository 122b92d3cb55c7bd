/*
 * Measures symbol corners and sample points: boxes, containment, distances, line crossings and a
 * fitted axis. The functions share no state, so they can be called in any order. Integer
 * coordinates are widened to 64 bits or double before they are added or subtracted, which keeps
 * extreme corners from overflowing.
 */
#include "core/Geometry.h"

#include <algorithm>

namespace {

// max - min, saturated into the 32-bit range.
int32_t Extent(int32_t min, int32_t max) {
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(max) - min, INT32_MAX));
}

}  // namespace

BoxI BoundingBox(const Quad& quad) {
    const auto byX = [](const PointI& a, const PointI& b) { return a.x < b.x; };
    const auto byY = [](const PointI& a, const PointI& b) { return a.y < b.y; };
    const auto [minX, maxX] = std::minmax_element(quad.corners.begin(), quad.corners.end(), byX);
    const auto [minY, maxY] = std::minmax_element(quad.corners.begin(), quad.corners.end(), byY);
    return BoxI{minX->x, minY->y, Extent(minX->x, maxX->x), Extent(minY->y, maxY->y)};
}

bool PointInQuad(const Quad& quad, const PointI& point) {
    // Corners are stored edge by edge, so joining them in stored order would trace a self-crossing
    // shape.
    const std::array<PointI, 4> outline = Outline(quad);
    const double x = point.x, y = point.y;
    int32_t crossings = 0;
    for (size_t i = 0; i < 4; ++i) {
        const double px = outline[i].x, py = outline[i].y;
        const double qx = outline[(i + 1) % 4].x, qy = outline[(i + 1) % 4].y;
        if (py == qy) continue;
        // The half-open range counts a corner once where the outline passes through its row, and
        // twice or not at all at a peak, so the parity holds.
        if (!(std::min(py, qy) < y && y <= std::max(py, qy))) continue;
        const double crossX = px + (y - py) * (qx - px) / (qy - py);
        // Counts crossings at or right of the point: for a square from 0 to 10, (10, 5) has one
        // and is inside, (0, 5) has two and is outside.
        if (crossX >= x) ++crossings;
    }
    return crossings % 2 == 1;
}

double Distance(const Point& a, const Point& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

double Distance(const PointI& a, const PointI& b) {
    return Distance(Point{static_cast<double>(a.x), static_cast<double>(a.y)},
                    Point{static_cast<double>(b.x), static_cast<double>(b.y)});
}

bool BoxesOverlap(const BoxI& a, const BoxI& b) {
    // In 64 bits: x + width may pass the 32-bit range for boxes from corrupt geometry.
    const auto end = [](int32_t start, int32_t extent) { return static_cast<int64_t>(start) + extent; };
    return a.x < end(b.x, b.width) && b.x < end(a.x, a.width) && a.y < end(b.y, b.height) &&
           b.y < end(a.y, a.height);
}

Point LineIntersection(const Point& a, const Point& b, const Point& c, const Point& d) {
    const double denominator = (a.x - b.x) * (c.y - d.y) - (c.x - d.x) * (a.y - b.y);
    // Parallel (or degenerate) lines: a point no image can hold, so callers' bounds checks fail.
    if (denominator == 0.0 || !std::isfinite(denominator)) return Point{-1e9, -1e9};
    // For the diagonals (0,0)-(10,10) and (0,10)-(10,0), the denominator is -200, det1 0 and det2
    // -100, so px = -1000 / -200 = 5. The lines are unbounded, so the result may lie beyond either
    // segment.
    const double det1 = a.x * b.y - b.x * a.y;
    const double det2 = c.x * d.y - d.x * c.y;
    const double px = (det1 * (c.x - d.x) - (a.x - b.x) * det2) / denominator;
    const double py = (det1 * (c.y - d.y) - (a.y - b.y) * det2) / denominator;
    return Point{px, py};
}

bool FitPrincipalAxis(const std::vector<Point>& points, Point& origin, Point& direction) {
    if (points.size() < 2) return false;
    double mx = 0, my = 0;
    for (const Point& p : points) {
        mx += p.x;
        my += p.y;
    }
    mx /= static_cast<double>(points.size());
    my /= static_cast<double>(points.size());
    // Left undivided by the count, since the angle depends only on their ratios.
    double sxx = 0, syy = 0, sxy = 0;
    for (const Point& p : points) {
        sxx += (p.x - mx) * (p.x - mx);
        syy += (p.y - my) * (p.y - my);
        sxy += (p.x - mx) * (p.y - my);
    }
    // The eigenvector of the scatter's larger eigenvalue.
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    origin = Point{mx, my};
    direction = Point{std::cos(angle), std::sin(angle)};
    // Coincident points give angle 0 and succeed with direction (1, 0); on a non-finite angle the
    // outputs are already overwritten.
    return std::isfinite(angle);
}
