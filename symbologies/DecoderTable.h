// The one place that lists the symbologies: which decoder each reader flag builds.
#pragma once

#include <cstdint>

#include "KivIMAGE.h"
#include "pipeline/RecognitionDriver.h"

class RecognitionContext;

// Recognition of one page with every decoder of the table (RecognizeImageWithDecoders).
bool RecognizeImage(RecognitionContext& context, ImageHandle image, int32_t page);
