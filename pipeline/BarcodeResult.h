// Result records: what the host queries after a read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/Geometry.h"

class SymbolCandidate;

// One barcode found by a read.
struct BarcodeResult {
    int32_t type = 0;       // SymbologyId
    int32_t direction = 0;  // scan direction it was read in; 0 for matrix symbols
    std::string text;
    // Matrix symbols only: Data Matrix columns, rows and codewords corrected.
    int32_t matrixColumns = 0;
    int32_t matrixRows = 0;
    int32_t errorsCorrected = 0;
    Quad corners;
    int32_t page = 0;
};

// The one conversion from a candidate: its type, direction, text, matrix values and corners, with
// 1 added to every corner's y. The caller sets the page; the source stays with its owner.
std::unique_ptr<BarcodeResult> CopyResult(const SymbolCandidate& source);
