/*
 * Checks a PagePixels header against its byte count, then hands the rows to KivIMAGE with a
 * palette chosen by depth.
 */
#include "kivpdf/PageImage.h"

namespace kivpdf {

ImageHandle MakeImage(const PagePixels& pixels) {
    // The size must match exactly: 10 x 2 pixels at 1 bit have stride 4, so 8 bytes.
    if (!PixelsConsistent(pixels.width, pixels.height, pixels.bitsPerPixel, pixels.stride) ||
        pixels.bytes.size() != static_cast<size_t>(pixels.stride) * static_cast<size_t>(pixels.height)) {
        return 0;
    }
    const uint8_t* bytes = pixels.bytes.data();
    if (pixels.bitsPerPixel == 1) {
        // Four bytes per entry; ConvertRow sets a bit for light pixels, so index 1 is white.
        static const uint8_t blackWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};
        return ImageCreateFromPixels(bytes, pixels.width, pixels.height, 1, pixels.stride, 1, blackWhite, 2);
    }
    if (pixels.bitsPerPixel == 8) {
        uint8_t ramp[256 * 4];
        for (int i = 0; i < 256; ++i) {
            ramp[4 * i] = ramp[4 * i + 1] = ramp[4 * i + 2] = static_cast<uint8_t>(i);
            ramp[4 * i + 3] = 0;
        }
        return ImageCreateFromPixels(bytes, pixels.width, pixels.height, 8, pixels.stride, 1, ramp, 256);
    }
    // PixelsConsistent admits only 1, 8 and 24 bits, so this is 24-bit BGR, without palette.
    return ImageCreateFromPixels(bytes, pixels.width, pixels.height, 24, pixels.stride, 1, nullptr, 0);
}

}  // namespace kivpdf
