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

bool PerspectiveMap::Map(double column, double row, double& x, double& y) const {
    const double w = h[6] * column + h[7] * row + 1;
    if (!valid || !(w > 1e-9)) return false;
    x = (h[0] * column + h[1] * row + h[2]) / w;
    y = (h[3] * column + h[4] * row + h[5]) / w;
    return true;
}

PerspectiveMap SolvePerspectiveMap(const std::array<GridNode, 4>& nodes) {
    // Two equations per node in the eight unknowns, solved by elimination with partial pivoting.
    double m[8][9] = {};
    for (size_t i = 0; i < 4; ++i) {
        const double c = nodes[i].column, r = nodes[i].row, x = nodes[i].x, y = nodes[i].y;
        double* ex = m[2 * i];
        double* ey = m[2 * i + 1];
        ex[0] = c, ex[1] = r, ex[2] = 1, ex[6] = -c * x, ex[7] = -r * x, ex[8] = x;
        ey[3] = c, ey[4] = r, ey[5] = 1, ey[6] = -c * y, ey[7] = -r * y, ey[8] = y;
    }
    PerspectiveMap map;
    // Rows are exchanged through `order` (order[i] is the equation standing in row i), and an
    // eliminated column is not written back: no later step reads it.
    std::array<int, 8> order{0, 1, 2, 3, 4, 5, 6, 7};
    for (int col = 0; col < 8; ++col) {
        int pivot = col;
        for (int row = col + 1; row < 8; ++row) {
            if (std::abs(m[order[row]][col]) > std::abs(m[order[pivot]][col])) pivot = row;
        }
        if (!(std::abs(m[order[pivot]][col]) > 1e-12)) return map;
        std::swap(order[pivot], order[col]);
        const double* pivotRow = m[order[col]];
        for (int row = 0; row < 8; ++row) {
            double* target = m[order[row]];
            if (row == col || target[col] == 0) continue;
            const double f = target[col] / pivotRow[col];
            for (int k = col + 1; k < 9; ++k) target[k] -= f * pivotRow[k];
        }
    }
    for (int i = 0; i < 8; ++i) {
        map.h[i] = m[order[i]][8] / m[order[i]][i];
        if (!std::isfinite(map.h[i])) return map;
    }
    map.valid = true;
    return map;
}
