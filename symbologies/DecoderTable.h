// The one place that lists the symbologies: which decoder each reader flag builds.
#pragma once

#include <cstdint>

#include "KivIMAGE.h"
#include "pipeline/RecognitionDriver.h"

class BarcodeReader;

// Recognition of one page with every decoder of the table (RecognizeImageWithDecoders).
bool RecognizeImage(BarcodeReader& reader, ImageHandle image, int32_t page);
