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
