// Matrix recovery: when the matrix passes over the page's global thresholds kept fewer symbols
// than wanted, fresh matrix decoders with their recovery methods on (those that declare
// such methods) search the page again, then copies of the page made for what global
// thresholds miss: a locally thresholded copy (uneven light, shadows, glare), the inverted page and its
// locally thresholded copy (light symbols on a dark ground), and a locally thresholded copy at
// twice the size for small pages (modules of one or two pixels).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/DecoderSetup.h"

class ResultCollector;

// The thresholds of the page's matrix passes, in their order: the fixed threshold, or 128 and
// then the threshold list.
std::vector<int32_t> MatrixPassThresholds(const RecognitionContext& context);

// Runs the recovery views in order until the collector holds enough results; what a view reads
// joins the collector in page coordinates under the collector's overlap rule. Does nothing when
// the context's RECOVERY option is 0.
void RunMatrixRecovery(RecognitionContext& context, const DecoderTableEntry* table, size_t tableSize,
                       ResultCollector& collector);

// Block-mean threshold: a pixel becomes 0 (dark) when it is darker than
// the mean of the window of side 2 * radius + 1 around it (clipped at the image's edges) by more
// than a small margin, else 255. Rows top down, `width` bytes each.
std::vector<uint8_t> LocalMeanBinarise(const std::vector<uint8_t>& grey, int32_t width, int32_t height,
                                       int32_t radius);
// The same over rows given by their addresses (rows[y] is row y); memory follows the width.
std::vector<uint8_t> LocalMeanBinarise(const uint8_t* const* rows, int32_t width, int32_t height, int32_t radius);
