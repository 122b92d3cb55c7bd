// Which thresholds the linear and matrix passes use, and the linear pass sequence.
#pragma once

#include <cstdint>

#include "KivIMAGE.h"

class RecognitionContext;

// Rebuilds the context's threshold list from THRESHOLD_FROM/TO/STEP when all three are set.
void BuildThresholdList(RecognitionContext& context);
// Passes 0, 1 and 2 over the linear decoders.
void RunLinearPasses(RecognitionContext& context, int32_t* runBuffer, ImageHandle image);
