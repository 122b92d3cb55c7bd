// How the driver builds decoders: the setup a decoder is built with, the rows of a decoder
// table, and which rows a context's flags turn on.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "pipeline/SymbologyFlags.h"
#include "pipeline/SymbologyTraits.h"

class BarImage;
class RecognitionContext;
class SymbologyDecoder;

// The settings a decoder is built with; decoders see nothing else of the recognition context.
struct DecoderSetup {
    int32_t quietZoneReducer;                        // QZREDUCER clamped to 1..3
    bool errorCheck;                                 // the reader's check-character flag
    int32_t rectWidth;                               // scan rectangle right - left (clipped)
    int32_t rectHeight;                              // scan rectangle bottom - top
    std::array<uint8_t, kFlagCount> symbologyFlags;  // the symbologies the read looks for
    const BarImage* page;  // the accessor of the page being read; it outlives the decoders' use

    bool Reads(SymbologyFlag flag) const { return symbologyFlags[flag] != 0; }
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

// The QZREDUCER option clamped to 1..3.
int32_t QuietZoneReducer(const RecognitionContext& context);
// The setup of the decoders the context builds over `page`.
DecoderSetup MakeDecoderSetup(const RecognitionContext& context, int32_t quietZoneReducer, const BarImage& page);
// Whether a row builds a decoder for the context: it has a factory and traits and its flag is set.
bool BuildsForContext(const DecoderTableEntry& entry, const RecognitionContext& context);
