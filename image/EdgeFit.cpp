#include "image/EdgeFit.h"

#include <algorithm>
#include <cmath>

#include "image/BarImage.h"

namespace {

// Grey levels between ink and paper below which a rise is taken for noise, not an edge.
constexpr double kLeastContrast = 24;

Point At(const Point& from, const Point& step, double t) { return Point{from.x + t * step.x, from.y + t * step.y}; }

double Length(const Point& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

bool FitOnce(const std::vector<Point>& points, EdgeLine& line) {
    return points.size() >= 3 && FitPrincipalAxis(points, line.origin, line.direction);
}

double Across(const EdgeLine& line, const Point& p) {
    return (p.x - line.origin.x) * line.direction.y - (p.y - line.origin.y) * line.direction.x;
}

double Along(const EdgeLine& line, const Point& p) {
    return (p.x - line.origin.x) * line.direction.x + (p.y - line.origin.y) * line.direction.y;
}

// Where two lines meet; false when they are (nearly) parallel.
bool Meet(const EdgeLine& a, const EdgeLine& b, Point& point) {
    const double denominator = a.direction.x * b.direction.y - a.direction.y * b.direction.x;
    if (std::fabs(denominator) < 1e-6) return false;
    const double t = ((b.origin.x - a.origin.x) * b.direction.y - (b.origin.y - a.origin.y) * b.direction.x) /
                     denominator;
    point = At(a.origin, a.direction, t);
    return std::isfinite(point.x) && std::isfinite(point.y);
}

}  // namespace

double GreyBetweenPixels(const BarImage& image, const Point& point) {
    const double px = point.x - 0.5, py = point.y - 0.5;
    if (!(std::fabs(px) < 1e7 && std::fabs(py) < 1e7)) return 255;
    const double fx = std::floor(px), fy = std::floor(py);
    const int32_t x = static_cast<int32_t>(fx), y = static_cast<int32_t>(fy);
    const double ax = px - fx, ay = py - fy;
    return (1 - ay) * ((1 - ax) * image.Pixel(x, y) + ax * image.Pixel(x + 1, y)) +
           ay * ((1 - ax) * image.Pixel(x, y + 1) + ax * image.Pixel(x + 1, y + 1));
}

bool FindOuterEdge(const BarImage& image, const Point& inside, const Point& step, Point& edge) {
    const double module = Length(step);
    if (!(module >= 1.0 && module < 1e4)) return false;
    // The module's own level near its centre (the grid may be a little off it), the paper's a
    // module further out, where the edge lies midway between.
    double dark = 255, light = 0;
    for (const double t : {-0.2, 0.0, 0.2}) dark = std::min(dark, GreyBetweenPixels(image, At(inside, step, t)));
    for (const double t : {0.9, 1.0, 1.1}) light = std::max(light, GreyBetweenPixels(image, At(inside, step, t)));
    if (light - dark < kLeastContrast) return false;
    const double level = (dark + light) / 2;
    // Quarter-pixel steps from just inside the centre outward; the crossing is interpolated
    // between the two samples on either side of the level.
    const double dt = std::min(0.05, 0.25 / module);
    double previousT = -0.2;
    double previous = GreyBetweenPixels(image, At(inside, step, previousT));
    if (previous >= level) return false;
    for (double t = previousT + dt; t <= 1.1; t += dt) {
        const double grey = GreyBetweenPixels(image, At(inside, step, t));
        if (grey >= level) {
            const double crossing = previousT + (t - previousT) * (level - previous) / (grey - previous);
            edge = At(inside, step, crossing);
            return true;
        }
        previousT = t;
        previous = grey;
    }
    return false;
}

bool FitEdgeLine(const std::vector<Point>& points, double reach, double span, EdgeLine& line) {
    if (points.size() < 3) return false;
    // The line through the two points that most others lie near (a few points can be edges of
    // the wrong module when the grid is off there), then least squares through those.
    constexpr size_t kMostPoints = 64;
    const size_t count = std::min(points.size(), kMostPoints);
    size_t bestInliers = 0;
    EdgeLine best;
    // The first pair with the most points near it wins: a pair that cannot pass the best so far
    // stops counting, and once every point lies near one line no later pair can do better.
    for (size_t i = 0; i < count && bestInliers < count; ++i) {
        for (size_t j = i + 1; j < count && bestInliers < count; ++j) {
            const double dx = points[j].x - points[i].x, dy = points[j].y - points[i].y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (!(d > 0)) continue;
            const EdgeLine through{points[i], Point{dx / d, dy / d}};
            size_t inliers = 0;
            for (size_t k = 0; k < count && inliers + (count - k) > bestInliers; ++k) {
                inliers += std::fabs(Across(through, points[k])) <= reach;
            }
            if (inliers > bestInliers) {
                bestInliers = inliers;
                best = through;
            }
        }
    }
    std::vector<Point> kept;
    kept.reserve(points.size());
    for (const Point& p : points) {
        if (bestInliers >= 3 && std::fabs(Across(best, p)) <= reach) kept.push_back(p);
    }
    if (!FitOnce(kept, line)) return false;
    double low = 0, high = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const double along = Along(line, kept[i]);
        low = i == 0 ? along : std::min(low, along);
        high = i == 0 ? along : std::max(high, along);
    }
    return high - low >= span;
}

std::array<Point, 4> FitOuterCorners(const BarImage& image, const std::array<SideModules, 4>& sides,
                                     const std::array<Point, 4>& corners, double reach) {
    std::array<EdgeLine, 4> lines;
    for (size_t k = 0; k < 4; ++k) {
        const Point& a = corners[k];
        const Point& b = corners[(k + 1) & 3];
        const Point side{b.x - a.x, b.y - a.y};
        const double length = Length(side);
        lines[k] = EdgeLine{a, length > 0 ? Point{side.x / length, side.y / length} : Point{1, 0}};
        const SideModules& modules = sides[k];
        std::vector<Point> edges;
        edges.reserve(modules.centres.size());
        double moduleSize = 0;
        for (size_t i = 0; i < modules.centres.size() && i < modules.outward.size(); ++i) {
            Point edge;
            if (FindOuterEdge(image, modules.centres[i], modules.outward[i], edge)) edges.push_back(edge);
            moduleSize = std::max(moduleSize, Length(modules.outward[i]));
        }
        EdgeLine fitted;
        // Points further across than a third of a module are other edges (a damaged module, a
        // mark beside the symbol); the kept ones must cover half the side.
        if (FitEdgeLine(edges, std::max(1.0, moduleSize / 3), length / 2, fitted)) lines[k] = fitted;
    }
    std::array<Point, 4> fitted = corners;
    for (size_t k = 0; k < 4; ++k) {
        Point meet;
        if (!Meet(lines[(k + 3) & 3], lines[k], meet)) continue;
        if (Distance(meet, corners[k]) <= reach) fitted[k] = meet;
    }
    return fitted;
}
