// Result records: what the host queries after a read.
#pragma once

#include <memory>

#include "pipeline/DecoderFramework.h"

// A result is a record of the candidate class; only type, direction, text, the matrix values,
// corners and page carry values.
using BarcodeResult = SymbolCandidate;

// A new result holding the source's type, direction, text, matrix values and corners, with 1
// added to every corner's y. The caller sets the page; the source stays with its owner.
std::unique_ptr<BarcodeResult> CopyResult(const SymbolCandidate& source);
