// The recognition driver and every decoder on small arbitrary pages. Input layout:
//   byte 0: width - 1, byte 1: height - 1, each modulo 128 (pages of 1 to 128 pixels a side:
//           larger pages cost more time a read than they add)
//   byte 2: settings: bit 0 one bit per pixel (dark below 128), bits 1-2 scan interval - 1,
//           bit 3 fixed threshold from byte 3, bit 4 one barcode wanted instead of many,
//           bits 5-6 QZREDUCER, bit 7 a scan rectangle from bytes 4-7 (left, top, right, bottom)
//   byte 8: what is read (fuzz/ReadChoice.h)
//   bytes 9...: grey pixels, top row first; missing pixels are white.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KivIMAGE.h"
#include "reader/BarcodeReader.h"
#include "fuzz/ReadChoice.h"
#include "symbologies/DecoderTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 9;
    if (size < kHeader) return 0;
    const int32_t width = (data[0] & 127) + 1;
    const int32_t height = (data[1] & 127) + 1;
    const uint8_t settings = data[2];
    const bool oneBit = (settings & 1) != 0;

    std::vector<uint8_t> grey(static_cast<size_t>(width) * height, 255);
    for (size_t i = 0; i < grey.size() && kHeader + i < size; ++i) grey[i] = data[kHeader + i];

    ImageHandle image = 0;
    if (oneBit) {
        const int32_t stride = (width + 7) / 8;
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 0);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                // Bit 1 is white in the default black-and-white palette.
                if (grey[static_cast<size_t>(y) * width + x] >= 128) bits[y * stride + x / 8] |= 0x80 >> (x % 8);
            }
        }
        image = ImageCreateFromPixels(bits.data(), width, height, 1, stride, 1, nullptr, 0);
    } else {
        image = ImageCreateFromPixels(grey.data(), width, height, 8, width, 1, nullptr, 0);
    }
    if (image == 0) return 0;

    BarcodeReader reader;
    fuzz::ApplyReadChoice(reader, data[8]);
    reader.scanInterval = 1 + ((settings >> 1) & 3);
    if (settings & 8) reader.thresholdLevel = data[3];
    reader.barcodesToRead = (settings & 16) ? 1 : 100;
    reader.SetOptionValue("QZREDUCER", (settings >> 5) & 3);
    if (settings & 128) {
        // Edges may lie outside the page or be inverted; the read clamps them.
        reader.scanRect = ScanRect{static_cast<int8_t>(data[4]) * 2, static_cast<int8_t>(data[5]) * 2,
                                   static_cast<int8_t>(data[6]) * 4, static_cast<int8_t>(data[7]) * 4};
    }
    RecognizeImage(reader, image, 1);
    ImageDestroy(image);
    return 0;
}
