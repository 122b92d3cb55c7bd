// Barcode-like pages from run widths: every byte after the second is one run (light first), its
// low 4 bits the width in pixels (0 counts as 16) and its high bits a vertical offset by which
// the run's edge moves down the page, so rows differ a little as on a skewed print. Far more
// inputs than raw pixels look like bars to the decoders, which reach their character, check
// and text stages.
//   byte 0: bit 0 turn the page (bars become rows), bits 1-3 page height / 4 - 1,
//           bit 4 one bit per pixel, bits 5-6 scan interval - 1, bit 7 with bits 5-6 both set
//           automatic thresholding (a threshold of 128 otherwise: the page is black on white,
//           and the threshold list's passes would read the same runs again).
// Rows are at most 512 pixels long: a symbol of 1-pixel modules needs no more.
//   byte 1: what is read (LightChoice of fuzz/ReadChoice.h)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KivIMAGE.h"
#include "reader/BarcodeReader.h"
#include "fuzz/PixelPage.h"
#include "fuzz/ReadChoice.h"
#include "symbologies/DecoderTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    constexpr int32_t kMaxLength = 512;
    const uint8_t settings = data[0];
    const int32_t height = 4 * (1 + ((settings >> 1) & 7));

    // Each row: the runs' edges, each shifted right by one pixel on the rows below its offset.
    std::vector<int32_t> widths, shifts;
    int32_t length = 0;
    for (size_t i = 2; i < size && length < kMaxLength; ++i) {
        const int32_t width = (data[i] & 15) == 0 ? 16 : data[i] & 15;
        widths.push_back(width);
        shifts.push_back(data[i] >> 4);
        length += width;
    }
    length += 2;  // room for the shifted edges
    std::vector<uint8_t> line(static_cast<size_t>(length) * height, 255);
    for (int32_t y = 0; y < height; ++y) {
        int32_t x = 0;
        for (size_t r = 0; r < widths.size(); ++r) {
            int32_t start = x + (shifts[r] != 0 && y >= height * shifts[r] / 16 ? 1 : 0);
            int32_t end = x + widths[r];
            if (r % 2 == 1) {
                for (int32_t p = start; p < end && p < length; ++p) line[static_cast<size_t>(y) * length + p] = 0;
            }
            x = end;
        }
    }

    const bool turned = (settings & 1) != 0;
    const int32_t width = turned ? height : length;
    const int32_t rows = turned ? length : height;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * rows);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            grey[static_cast<size_t>(y) * width + x] =
                turned ? line[static_cast<size_t>(x) * length + y] : line[static_cast<size_t>(y) * length + x];
        }
    }

    const ImageHandle image = fuzz::GreyPageImage(grey, width, rows, (settings & 16) != 0);
    if (image == 0) return 0;

    BarcodeReader reader;
    fuzz::ApplyReadChoice(reader, fuzz::LightChoice(data[1]));
    reader.scanInterval = 1 + ((settings >> 5) & 3);
    if ((settings & 0xE0) != 0xE0) reader.thresholdLevel = 128;
    reader.barcodesToRead = 100;
    RecognizeImage(reader, image, 1);
    ImageDestroy(image);
    return 0;
}
