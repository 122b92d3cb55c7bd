// Helpers shared by the KivIMAGE tests: owned handles, error texts and pixel read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "KivIMAGE.h"

namespace kivimagetest {

// Destroys its image at the end of the scope.
class OwnedImage {
public:
    explicit OwnedImage(ImageHandle handle) : handle_(handle) {}
    ~OwnedImage() { ImageDestroy(handle_); }
    OwnedImage(const OwnedImage&) = delete;
    OwnedImage& operator=(const OwnedImage&) = delete;
    ImageHandle get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

private:
    ImageHandle handle_;
};

inline std::string LastError(ImageHandle handle = 0) {
    char text[500];
    ImageGetLastError(handle, text, sizeof text);
    return text;
}

struct Bgr {
    int blue = 0, green = 0, red = 0;
};

// The colour of pixel (x, y) of the current page, through its palette at 8 bits and fewer.
inline Bgr PixelAt(ImageHandle image, int32_t x, int32_t y) {
    const int32_t width = ImageGetWidth(image), height = ImageGetHeight(image), bpp = ImageGetBpp(image);
    const int32_t stride = ((bpp * width + 31) / 32) * 4;
    const uint8_t* row = ImageGetBits(image) + static_cast<size_t>(height - 1 - y) * stride;
    const uint8_t* palette = ImageGetPalette(image);
    int32_t index = 0;
    switch (bpp) {
        case 1:
            index = (row[x / 8] >> (7 - x % 8)) & 1;
            break;
        case 8:
            index = row[x];
            break;
        default: {
            const uint8_t* pixel = row + static_cast<size_t>(x) * (bpp / 8);
            return {pixel[0], pixel[1], pixel[2]};
        }
    }
    const uint8_t* entry = palette + index * 4;
    return {entry[0], entry[1], entry[2]};
}

inline bool Near(int value, int expected, int tolerance) { return value >= expected - tolerance && value <= expected + tolerance; }

inline ::testing::AssertionResult ColourNear(ImageHandle image, int32_t x, int32_t y, Bgr expected, int tolerance) {
    const Bgr got = PixelAt(image, x, y);
    if (Near(got.blue, expected.blue, tolerance) && Near(got.green, expected.green, tolerance) &&
        Near(got.red, expected.red, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is BGR " << got.blue << "," << got.green
                                         << "," << got.red << ", expected " << expected.blue << "," << expected.green
                                         << "," << expected.red;
}

}  // namespace kivimagetest
