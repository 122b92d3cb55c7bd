// Recognition of one page for one context.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KivIMAGE.h"
#include "core/Geometry.h"
#include "pipeline/DecoderSetup.h"

class BarImage;
class RecognitionContext;

// Recognition of one page with the decoders of a table, built in table order. True when
// recognition ran (found or not); false when it cannot start, with the error text set.
bool RecognizeImageWithDecoders(RecognitionContext& context, ImageHandle image, int32_t page,
                                const DecoderTableEntry* table, size_t tableSize);
// Moves a corner onto a dark neighbour when it lies on a light pixel.
void SnapCornerToDark(PointI& corner, const BarImage& image);
