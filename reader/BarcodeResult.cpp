#include "reader/BarcodeResult.h"

std::unique_ptr<BarcodeResult> CopyResult(const SymbolCandidate& source) {
    auto result = std::make_unique<BarcodeResult>();
    result->type = source.type;
    result->direction = source.direction;
    result->text = source.text;
    result->matrixColumns = source.matrixColumns;
    result->matrixRows = source.matrixRows;
    result->errorsCorrected = source.errorsCorrected;
    // Corners are x1, y1, ... x4, y4: the odd indices are the y coordinates.
    for (int i = 0; i < 8; ++i) result->corners[i] = source.corners[i] + (i % 2 == 1 ? 1 : 0);
    return result;
}
