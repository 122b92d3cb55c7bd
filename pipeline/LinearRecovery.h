// A second look at a page for the linear decoders, after the standard passes found fewer
// barcodes than wanted: the same decoders and checks on views of the page in which blurred,
// small or unevenly lit bars keep their widths.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/DecoderSetup.h"

class RecognitionContext;

// Reads the page again, only when the RECOVERY option allows it and the context holds fewer
// results than wanted, through these views in turn until enough are held:
//   - rows made black and white by their grey profile's edges, upscaled (EdgeBinariseRows), for
//     the row directions; the same over columns for the column directions;
//   - for a small page (short side under 400 pixels), the page upscaled twice with the standard
//     threshold passes; then its edge view sheared upright when its bars lean; then the page
//     sharpened (UnsharpMasked) with the standard threshold passes;
//   - for a small page still short of results, the page turned by 180 degrees: the standard
//     threshold passes, then the views above, their results turned back onto the page.
// A page whose grey range is narrow (PlaneGreyRange, ContrastGain) has its edge slopes and its
// grey views' levels stretched to that of an ordinary page.
// A symbol found again over a result already held is not reported twice. Results are appended
// to the context's with this page; its accessor and settings are as before afterwards.
void RunLinearRecovery(RecognitionContext& context, int32_t page, const DecoderTableEntry* table, size_t tableSize);
