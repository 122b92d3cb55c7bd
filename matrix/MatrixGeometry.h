// Pieces shared by the matrix decoders: matrix result records and keeping them in the pass's
// result collector.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/DecoderFramework.h"
#include "pipeline/MatrixDecoder.h"

class BarImage;

// Keeps the result unless its box overlaps a kept one; marks the collector full once enough are kept.
bool AddMatrixResult(std::unique_ptr<SymbolCandidate> result, ResultCollector& collector);
std::unique_ptr<SymbolCandidate> BuildMatrixResult(const std::string& text, int32_t symbology, int32_t threshold,
                                                   int32_t columns, int32_t rows, int32_t errorsCorrected,
                                                   const Quad& quad);

// A module position (column, row) of a symbol and the image point where it lies.
struct GridNode {
    int32_t column = 0;
    int32_t row = 0;
    double x = 0;
    double y = 0;
};

// Projective map from module coordinates to image pixels: x = (h0 c + h1 r + h2) / w and
// y = (h3 c + h4 r + h5) / w with w = h6 c + h7 r + 1. It follows a symbol seen at a slant, which
// an affine or bilinear map through the finder centres does not.
struct PerspectiveMap {
    std::array<double, 8> h{};
    bool valid = false;
    // False when the point lies on or behind the map's horizon.
    bool Map(double column, double row, double& x, double& y) const;
};

// The map taking the four module positions (column, row) of the nodes to their image points;
// invalid when three of them are collinear.
PerspectiveMap SolvePerspectiveMap(const std::array<GridNode, 4>& nodes);
