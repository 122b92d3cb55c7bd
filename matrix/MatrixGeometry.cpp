#include "matrix/MatrixGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

double Distance(const PointI& a, const PointI& b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

double Distance(const EdgePoint& a, const EdgePoint& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

namespace {

// max - min, saturated: vertices from corrupt geometry must not overflow.
int32_t Extent(int32_t min, int32_t max) {
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(max) - min, INT32_MAX));
}

}  // namespace

Quad::Quad(const std::array<int32_t, 4>& xs, const std::array<int32_t, 4>& ys) : y(ys), x(xs) {
    vertices.reserve(4);
    for (int i = 0; i < 4; ++i) vertices.emplace_back(y[i], x[i]);
    const auto [minX, maxX] = std::minmax_element(x.begin(), x.end());
    const auto [minY, maxY] = std::minmax_element(y.begin(), y.end());
    box.x = *minX;
    box.y = *minY;
    box.width = Extent(*minX, *maxX);
    box.height = Extent(*minY, *maxY);
}

EdgePoint LineIntersection(const EdgePoint& a, const EdgePoint& b, const EdgePoint& c, const EdgePoint& d) {
    const double denominator = (a.x - b.x) * (c.y - d.y) - (c.x - d.x) * (a.y - b.y);
    // Parallel (or degenerate) lines: a point no image can hold, so callers' bounds checks fail.
    if (denominator == 0.0 || !std::isfinite(denominator)) return EdgePoint(-1e9, -1e9);
    const double det1 = a.x * b.y - b.x * a.y;
    const double det2 = c.x * d.y - d.x * c.y;
    const double px = (det1 * (c.x - d.x) - (a.x - b.x) * det2) / denominator;
    const double py = (det1 * (c.y - d.y) - (a.y - b.y) * det2) / denominator;
    return EdgePoint(py, px);
}

bool BoxesOverlap(const BoxI& a, const BoxI& b) {
    // In 64 bits: x + width may pass the 32-bit range for boxes from corrupt geometry.
    const auto end = [](int32_t start, int32_t extent) { return static_cast<int64_t>(start) + extent; };
    return a.x < end(b.x, b.width) && b.x < end(a.x, a.width) && a.y < end(b.y, b.height) &&
           b.y < end(a.y, a.height);
}

void AnalyseLevels(GreyLevelStats& stats) {
    if (stats.analysed) return;
    for (int32_t level = 0; level < 256; ++level) {
        if (stats.histogram[level] == 0) continue;
        if (stats.levelCount == 0) stats.lowestLevel = level;
        else if (stats.levelCount == 1) stats.secondLevel = level;
        ++stats.levelCount;
    }
    stats.analysed = true;
}

bool IsTwoLevel(const GreyLevelStats& stats) { return stats.analysed && stats.levelCount == 2; }

int32_t TwoLevelThreshold(const GreyLevelStats& stats, int32_t threshold) {
    if (IsTwoLevel(stats) && (threshold <= stats.lowestLevel || threshold >= stats.secondLevel)) {
        return (stats.lowestLevel + stats.secondLevel) / 2;
    }
    return threshold;
}

bool AddMatrixResult(std::unique_ptr<SymbolCandidate> result, ResultCollector& collector) {
    bool keep = result != nullptr;
    for (const std::unique_ptr<SymbolCandidate>& kept : collector.kept) {
        if (!keep) break;
        if (kept != nullptr && BoxesOverlap(kept->box, result->box)) keep = false;
    }
    if (keep) collector.kept.push_back(std::move(result));
    if (static_cast<int64_t>(collector.kept.size()) >= collector.wanted) collector.full = true;
    return keep;
}

namespace {

// A track carrying the threshold whose edge runs from vertex `from` to vertex `to` of the quad.
std::unique_ptr<PatternTrack> EdgeTrack(int32_t threshold, const Quad& quad, int from, int to) {
    auto track = std::make_unique<PatternTrack>();
    track->threshold = threshold;
    track->segment = std::make_unique<EdgeSegment>();
    track->segment->first = EdgePoint(quad.y[from], quad.x[from]);
    track->segment->second = EdgePoint(quad.y[to], quad.x[to]);
    return track;
}

}  // namespace

std::unique_ptr<SymbolCandidate> BuildMatrixResult(const std::string& text, int32_t symbology, int32_t threshold,
                                                   int32_t columns, int32_t rows, int32_t errorsCorrected,
                                                   const Quad& quad) {
    auto result = std::make_unique<SymbolCandidate>();
    result->text = text;
    result->type = symbology;
    result->box = quad.box;
    result->ownsTracks = true;
    result->ownedStartTrack = EdgeTrack(threshold, quad, 0, 1);
    result->ownedStopTrack = EdgeTrack(threshold, quad, 2, 3);
    result->startTrack = result->ownedStartTrack.get();
    result->stopTrack = result->ownedStopTrack.get();
    // Corners in record order: first edge start, second edge end, first edge end, second edge start.
    const int order[4] = {0, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
        result->corners[2 * i] = quad.x[order[i]];
        result->corners[2 * i + 1] = quad.y[order[i]];
    }
    result->matrixColumns = columns;
    result->matrixRows = rows;
    result->errorsCorrected = errorsCorrected;
    return result;
}
