// Recognition of one page for one context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "KivIMAGE.h"
#include "core/Geometry.h"

#include "pipeline/SymbologyTraits.h"

class RecognitionContext;
class BarImage;
class SymbologyDecoder;

// The settings a decoder is built with; decoders see nothing else of the recognition context.
struct DecoderSetup {
    int32_t quietZoneReducer;  // QZREDUCER clamped to 1..3
    bool errorCheck;           // the reader's check-character flag
    int32_t rectWidth;         // scan rectangle right - left (clipped)
    int32_t rectHeight;        // scan rectangle bottom - top
    bool readsAddOn2;          // the 2-digit add-on flag
    bool readsAddOn5;          // the 5-digit add-on flag
    const BarImage* page;      // the accessor of the page being read; it outlives the decoders' use
};

using DecoderFactory = std::unique_ptr<SymbologyDecoder> (*)(const DecoderSetup& setup);

// One row of the decoder table: the reader flag (SymbologyFlag) that turns the decoder on, how
// to build it, and the traits of what it builds (matrix decoders join the matrix list, all
// others the linear list). A row without a factory builds nothing.
struct DecoderTableEntry {
    int flag;
    DecoderFactory factory;
    const SymbologyTraits* traits;
};

// Recognition of one page with the decoders of a table, built in table order. True when
// recognition ran (found or not); false when it cannot start, with the error text set.
bool RecognizeImageWithDecoders(RecognitionContext& context, ImageHandle image, int32_t page,
                                const DecoderTableEntry* table, size_t tableSize);
// Moves a corner onto a dark neighbour when it lies on a light pixel.
void SnapCornerToDark(PointI& corner, const BarImage& image);
