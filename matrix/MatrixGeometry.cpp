#include "matrix/MatrixGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// A track carrying the threshold whose edge runs from corner `from` to corner `to` of the quad.
std::unique_ptr<PatternTrack> EdgeTrack(int32_t threshold, const Quad& quad, int from, int to) {
    auto track = std::make_unique<PatternTrack>();
    track->threshold = threshold;
    track->segment = std::make_unique<EdgeSegment>();
    track->segment->first = Point{static_cast<double>(quad[from].x), static_cast<double>(quad[from].y)};
    track->segment->second = Point{static_cast<double>(quad[to].x), static_cast<double>(quad[to].y)};
    return track;
}

}  // namespace

std::unique_ptr<SymbolCandidate> BuildMatrixResult(const std::string& text, int32_t symbology, int32_t threshold,
                                                   int32_t columns, int32_t rows, int32_t errorsCorrected,
                                                   const Quad& quad) {
    auto result = std::make_unique<SymbolCandidate>();
    result->text = text;
    result->type = symbology;
    result->box = BoundingBox(quad);
    result->ownsTracks = true;
    // The tracks run along the outline: the top edge forward, the bottom edge back.
    result->ownedStartTrack = EdgeTrack(threshold, quad, 0, 2);
    result->ownedStopTrack = EdgeTrack(threshold, quad, 3, 1);
    result->startTrack = result->ownedStartTrack.get();
    result->stopTrack = result->ownedStopTrack.get();
    result->corners = quad;
    result->matrixColumns = columns;
    result->matrixRows = rows;
    result->errorsCorrected = errorsCorrected;
    return result;
}
