// Recognition of one page for one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "KivIMAGE.h"
#include "core/Geometry.h"

class BarcodeReader;
class BarImage;
class SymbologyDecoder;

// What a decoder is built with.
struct DecoderSetup {
    BarcodeReader& reader;
    int32_t quietZoneReducer;  // QZREDUCER clamped to 1..3
    bool errorCheck;           // the reader's check-character flag
    int32_t rectWidth;         // scan rectangle right - left (clipped)
    int32_t rectHeight;        // scan rectangle bottom - top
};

using DecoderFactory = std::unique_ptr<SymbologyDecoder> (*)(const DecoderSetup& setup);

enum class DecoderList { kMatrix, kLinear };

// One row of the decoder table: the reader flag (SymbologyFlag) that turns the decoder on, how
// to build it, and the list it joins. A row without a factory builds nothing.
struct DecoderTableEntry {
    int flag;
    DecoderFactory factory;
    DecoderList list;
};

// True when recognition ran (found or not); false when it cannot start, with the error text set.
bool RecognizeImage(BarcodeReader& reader, ImageHandle image, int32_t page);
// The same with a decoder table of the caller's (tests build their own decoders with it).
bool RecognizeImageWithDecoders(BarcodeReader& reader, ImageHandle image, int32_t page,
                                const DecoderTableEntry* table, size_t tableSize);
// Moves a corner onto a dark neighbour when it lies on a light pixel.
void SnapCornerToDark(PointI& corner, const BarImage& image);
