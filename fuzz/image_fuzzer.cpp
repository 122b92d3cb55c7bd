// KivIMAGE on arbitrary bytes: decode a buffer, walk its pages, touch every pixel row and palette
// entry the getters promise, then convert to grey and run the three morphology operations.
// Inputs whose headers claim pages above 256 x 256 are skipped (fuzz/DecodedSize.h): the
// morphology and the walks over every pixel took most of an execution's time on larger pages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KivIMAGE.h"
#include "fuzz/DecodedSize.h"
#include "fuzz/PngChecksums.h"

namespace {

// Pages larger than this are decoded but not walked pixel by pixel, to keep runs fast.
constexpr int64_t kMaxTouchedPixels = 1 << 22;
constexpr int32_t kMaxPages = 8;

uint32_t TouchPage(ImageHandle image) {
    const int64_t width = ImageGetWidth(image);
    const int64_t height = ImageGetHeight(image);
    const int64_t bpp = ImageGetBpp(image);
    uint32_t sum = static_cast<uint32_t>(ImageGetNumColors(image) + ImageIsGrayScale(image) + ImageIsValid(image));
    if (width <= 0 || height <= 0 || width * height > kMaxTouchedPixels) return sum;
    const uint8_t* bits = ImageGetBits(image);
    const int64_t stride = ((bpp * width + 31) / 32) * 4;
    if (bits != nullptr) {
        // Every byte of every row must be readable.
        for (int64_t i = 0; i < stride * height; ++i) sum += bits[i];
    }
    if (bpp <= 8) {
        const uint8_t* palette = ImageGetPalette(image);
        if (palette != nullptr) {
            for (int64_t i = 0; i < (int64_t{4} << bpp); ++i) sum += palette[i];
        }
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The format code comes from the length so that the raw input stays a plain image file.
    if (!fuzz::DeclaresSmallPages(data, size, 256 * 256)) return 0;
    const int32_t format = 1 + static_cast<int32_t>(size % 4);
    const std::vector<uint8_t> bytes = fuzz::FixedPngChecksums(data, size);
    const ImageHandle image = ImageCreateFromBuffer(bytes.data(), static_cast<int32_t>(size), format);
    char text[500];
    ImageGetLastError(image, text, sizeof text);
    if (image == 0) return 0;
    volatile uint32_t sink = 0;
    const int32_t pages = ImageGetPageCount(image);
    for (int32_t page = 1; page <= pages && page <= kMaxPages; ++page) {
        if (ImageSetCurrentPage(image, page) != 0) continue;
        sink = sink + TouchPage(image);
    }
    ImageSetCurrentPage(image, 1);
    const int64_t area = int64_t{ImageGetWidth(image)} * ImageGetHeight(image);
    if (area <= kMaxTouchedPixels) {
        // Morphology on the page's own depth first, then on grey.
        ImageDilate(image);
        ImageErode(image);
        ImageDespeck(image);
        sink = sink + TouchPage(image);
        ImageConvertToGrayScale(image);
        sink = sink + TouchPage(image);
        ImageDespeck(image);
        ImageDilate(image);
        sink = sink + TouchPage(image);
    }
    ImageGetLastError(image, text, sizeof text);
    ImageDestroy(image);
    (void)sink;
    return 0;
}
