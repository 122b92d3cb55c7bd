#include "matrix/QrFinderGeometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/BarImage.h"

namespace {

// A finder's core covers 9 of its 49 modules; a filled region up to twice that (blur and a slant
// widen it) is still the core alone, while one that took in the ring would be four times larger.
constexpr double kCoreAreaSlack = 2.0;
// The fill's square, and its mark per pixel, stay within about a megabyte: a finder so large
// (modules above 150 pixels) keeps the centre of its track crossing, which is as good there.
constexpr double kMaxBoxRadius = 600;

}  // namespace

bool DarkCoreCentroid(const BarImage& image, int32_t threshold, Point near, double startRadius, double boxRadius,
                      int64_t maxArea, Point& centroid, int64_t& area) {
    if (!(boxRadius >= 1) || !(boxRadius <= kMaxBoxRadius) || !std::isfinite(near.x) || !std::isfinite(near.y)) {
        return false;
    }
    const int32_t cx = TruncateCoordinate(near.x), cy = TruncateCoordinate(near.y);
    const int32_t r = static_cast<int32_t>(boxRadius);
    const int32_t left = cx - r, top = cy - r, side = 2 * r + 1;
    auto dark = [&](int32_t x, int32_t y) { return image.Pixel(x, y) < threshold; };

    // The start: the dark pixel nearest the point, ring by ring.
    int32_t sx = 0, sy = 0;
    bool started = false;
    const int32_t reach = std::clamp(static_cast<int32_t>(startRadius), 0, r - 1);
    for (int32_t ring = 0; ring <= reach && !started; ++ring) {
        for (int32_t dy = -ring; dy <= ring && !started; ++dy) {
            for (int32_t dx = -ring; dx <= ring; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != ring || !dark(cx + dx, cy + dy)) continue;
                sx = cx + dx, sy = cy + dy;
                started = true;
                break;
            }
        }
    }
    if (!started) return false;

    std::vector<uint8_t> seen(static_cast<size_t>(side) * side, 0);
    std::vector<int32_t> stack{(sy - top) * side + (sx - left)};
    seen[stack.back()] = 1;
    double sumX = 0, sumY = 0;
    area = 0;
    while (!stack.empty()) {
        const int32_t index = stack.back();
        stack.pop_back();
        const int32_t x = index % side, y = index / side;
        if (x == 0 || y == 0 || x == side - 1 || y == side - 1 || ++area > maxArea) return false;
        sumX += x;
        sumY += y;
        for (const int32_t next : {index - 1, index + 1, index - side, index + side}) {
            if (seen[next] != 0) continue;
            seen[next] = 1;
            if (dark(left + next % side, top + next / side)) stack.push_back(next);
        }
    }
    centroid = {left + sumX / area + 0.5, top + sumY / area + 0.5};
    return true;
}

FinderCandidate WithCoreCentre(const BarImage& image, int32_t threshold, const FinderCandidate& finder) {
    FinderCandidate refined = finder;
    if (finder.rowTrack == nullptr || finder.columnTrack == nullptr) return refined;
    // A scan line across the finder sees 7 modules (more when it crosses at a slant).
    const double rowWidth = finder.rowTrack->MeanWidth(), columnWidth = finder.columnTrack->MeanWidth();
    const double module = std::min(rowWidth, columnWidth) / 7;
    if (!(module >= 1)) return refined;
    const double half = std::max(rowWidth, columnWidth) / 2;
    const auto maxArea = static_cast<int64_t>(kCoreAreaSlack * 9 * (rowWidth / 7) * (columnWidth / 7)) + 4;
    Point centroid;
    int64_t area = 0;
    // A region much smaller than the core is a speck beside the point, not the core.
    if (DarkCoreCentroid(image, threshold, finder.centre, module, half, maxArea, centroid, area) &&
        area >= static_cast<int64_t>(2.25 * module * module)) {
        refined.centre = centroid;
    }
    return refined;
}
