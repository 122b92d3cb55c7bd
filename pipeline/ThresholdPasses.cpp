#include "pipeline/ThresholdPasses.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/BarImage.h"
#include "pipeline/LinearResultChecks.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/ScanLines.h"

namespace {
constexpr int64_t kMaxGrey = 255;
}  // namespace

void BuildThresholdList(RecognitionContext& context) {
    context.customThresholds = false;
    const int32_t step = context.GetOptionValue("THRESHOLD_STEP");
    const int32_t from = context.GetOptionValue("THRESHOLD_FROM");
    const int32_t to = context.GetOptionValue("THRESHOLD_TO");
    if (step == -1 || from == -1 || to == -1) return;
    // A step of 0 would never reach the end and a negative one would run away from it: such a
    // step counts as no custom list, like an absent option.
    if (step <= 0) return;

    // The list is from, from + step, ... up to to. Only the values 0..255 are kept: below 0 every
    // pixel is light and above 255 every pixel is dark, so such passes cannot find anything, and a
    // range like 0..2^31 must not become billions of passes.
    std::vector<int32_t> thresholds;
    if (from <= to && from <= kMaxGrey && to >= 0) {
        const int64_t lastIndex = (static_cast<int64_t>(to) - from) / step;
        const int64_t firstUseful = from >= 0 ? 0 : (-static_cast<int64_t>(from) + step - 1) / step;
        const int64_t lastUseful = std::min<int64_t>(lastIndex, (kMaxGrey - static_cast<int64_t>(from)) / step);
        for (int64_t k = firstUseful; k <= lastUseful; ++k) thresholds.push_back(static_cast<int32_t>(from + k * step));
    }
    context.thresholds = std::move(thresholds);
    context.customThresholds = true;
}

void RunLinearPasses(RecognitionContext& context, int32_t* runBuffer, ImageHandle image) {
    const bool oneBit = std::strcmp(context.accessor->ClassName(), "BarImage1bpp") == 0;
    if (context.thresholdLevel > 0) {
        LayScanLines(context, runBuffer, oneBit ? 128 : context.thresholdLevel);
        RunDecoderPass(context, runBuffer, 0);
        return;
    }
    LayScanLines(context, runBuffer, 128);
    int32_t found = RunDecoderPass(context, runBuffer, 0);
    if (oneBit) return;
    // With recovery on, unchecked readings that may be a retail symbol's bars do not end the passes.
    if (context.RecoveryEnabled()) found = CandidatesEndingPasses(context.linearDecoders);

    if (found < context.barcodesToRead && ImageGetBpp(image) >= 8) {
        // Hits of every threshold accumulate in the decoders' tracks before the one pass.
        for (size_t i = 0; i < context.thresholds.size() && !context.OutOfTime(); ++i) {
            LayScanLines(context, runBuffer, context.thresholds[i]);
        }
        found = RunDecoderPass(context, runBuffer, 1);
        if (context.RecoveryEnabled()) found = CandidatesEndingPasses(context.linearDecoders);
    }
    if (context.customThresholds && found < context.barcodesToRead) RunDecoderPass(context, runBuffer, 2);
}
