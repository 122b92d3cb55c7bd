/*
 * Copies what the host needs from a candidate into a new record the caller owns, moving the
 * corners in the copy so that the candidate stays unchanged.
 */
#include "pipeline/BarcodeResult.h"

#include "pipeline/DecoderFramework.h"

std::unique_ptr<BarcodeResult> CopyResult(const SymbolCandidate& source) {
    auto result = std::make_unique<BarcodeResult>();
    result->type = source.type;
    result->direction = source.direction;
    result->text = source.text;
    result->matrixColumns = source.matrixColumns;
    result->matrixRows = source.matrixRows;
    result->errorsCorrected = source.errorsCorrected;
    result->corners = source.corners;
    for (PointI& corner : result->corners) corner.y += 1;
    return result;
}
