// Small arbitrary grey or 1-bit pages read by the recognition driver, for pixels_fuzzer (the
// linear, stacked and postal decoders) and matrix_fuzzer (Data Matrix and QR Code). Input layout:
//   byte 0: width - 1, byte 1: height - 1, each modulo 128; a page of more than the harness's
//           PageLimits (2048 pixels: 128 x 16, 45 x 45, 16 x 128) keeps its width and loses
//           rows: a read costs about its area, and symbols of one-pixel modules still fit. A
//           read with recovery keeps 1024: its passes cost several standard ones, and the fuzzer
//           keeps such inputs for what they reach (they were two thirds of the corpus); so does
//           a matrix read at the automatic threshold (four passes over the page, two fifths of
//           the matrix corpus and of its time), 32 x 32 holding a QR Code of version 1 with
//           its quiet zone
//   byte 2: settings: bit 0 one bit per pixel (dark below 128), bits 1-2 scan interval - 1,
//           bit 4 one barcode wanted instead of many, bits 5-6 QZREDUCER, bit 7 a scan
//           rectangle from bytes 4-7 (left, top, right, bottom)
//   byte 3: the threshold; 0 (one input in 256) thresholds automatically, which runs the
//           threshold list's passes at four times the cost of a read at one level, so those
//           reads lay a line every fourth pixel whatever bits 1-2 say (the fuzzer keeps such
//           inputs for what they reach: they were a third of the corpus and half its time)
//   byte 8: what is read (fuzz/ReadChoice.h; each harness has its table)
//   bytes 9...: grey pixels, top row first; missing pixels are white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KivIMAGE.h"
#include "fuzz/ReadChoice.h"
#include "reader/BarcodeReader.h"
#include "symbologies/DecoderTable.h"

namespace fuzz {

// A KivIMAGE image of the grey page (`width` x `rows`, row after row), 8-bit or, with `oneBit`,
// one bit a pixel (dark below 128); 0 when it cannot be made.
inline ImageHandle GreyPageImage(const std::vector<uint8_t>& grey, int32_t width, int32_t rows, bool oneBit) {
    if (!oneBit) return ImageCreateFromPixels(grey.data(), width, rows, 8, width, 1, nullptr, 0);
    const int32_t stride = (width + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * rows, 0);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Bit 1 is white in the default black-and-white palette.
            if (grey[static_cast<size_t>(y) * width + x] >= 128) bits[y * stride + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return ImageCreateFromPixels(bits.data(), width, rows, 1, stride, 1, nullptr, 0);
}

// The most pixels of a page, by what is read.
struct PageLimits {
    int64_t fixed = 2048;      // at the input's threshold
    int64_t automatic = 2048;  // at the automatic threshold's passes
    int64_t recovery = 1024;   // with the RECOVERY option
};

template <typename Choose>
void RecognizePixelPage(const uint8_t* data, size_t size, Choose choose, PageLimits limits = {}) {
    constexpr size_t kHeader = 9;
    if (size < kHeader) return;
    const ReadChoice read = choose(data[8]);
    const int64_t maxPixels = read.recovery ? limits.recovery : data[3] == 0 ? limits.automatic : limits.fixed;
    const int32_t width = (data[0] & 127) + 1;
    int32_t height = (data[1] & 127) + 1;
    if (static_cast<int64_t>(width) * height > maxPixels) height = static_cast<int32_t>(maxPixels / width);
    const uint8_t settings = data[2];
    const bool oneBit = (settings & 1) != 0;

    std::vector<uint8_t> grey(static_cast<size_t>(width) * height, 255);
    for (size_t i = 0; i < grey.size() && kHeader + i < size; ++i) grey[i] = data[kHeader + i];

    const ImageHandle image = GreyPageImage(grey, width, height, oneBit);
    if (image == 0) return;

    BarcodeReader reader;
    ApplyReadChoice(reader, read);
    reader.thresholdLevel = data[3];
    reader.scanInterval = reader.thresholdLevel == 0 ? 4 : 1 + ((settings >> 1) & 3);
    reader.barcodesToRead = (settings & 16) ? 1 : 100;
    reader.SetOptionValue("QZREDUCER", (settings >> 5) & 3);
    if (settings & 128) {
        // Edges may lie outside the page or be inverted; the read clamps them.
        reader.scanRect = ScanRect{static_cast<int8_t>(data[4]) * 2, static_cast<int8_t>(data[5]) * 2,
                                   static_cast<int8_t>(data[6]) * 4, static_cast<int8_t>(data[7]) * 4};
    }
    RecognizeImage(reader, image, 1);
    ImageDestroy(image);
}

}  // namespace fuzz
