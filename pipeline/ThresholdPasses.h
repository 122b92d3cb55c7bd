// Which thresholds the linear and matrix passes use, and the linear pass sequence.
#pragma once

#include <cstdint>

#include "KivIMAGE.h"

class BarcodeReader;

// Rebuilds the reader's threshold list from THRESHOLD_FROM/TO/STEP when all three are set.
void BuildThresholdList(BarcodeReader& reader);
// Passes 0, 1 and 2 over the linear decoders.
void RunLinearPasses(BarcodeReader& reader, int32_t* runBuffer, ImageHandle image);
