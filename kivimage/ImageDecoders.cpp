#include "kivimage/ImageDecoders.h"

#include <cstring>

#include "kivimage/ImageOperations.h"

namespace kivimage {

int32_t SniffFormat(ByteSpan bytes) {
    const uint8_t* p = bytes.data;
    const size_t n = bytes.size;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(p, kPngSignature, 8) == 0) return KIV_FORMAT_PNG;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return KIV_FORMAT_JPEG;
    if (n >= 4 && ((p[0] == 'I' && p[1] == 'I' && (p[2] == 42 || p[2] == 43) && p[3] == 0) ||
                   (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43)))) {
        return KIV_FORMAT_TIFF;
    }
    if (n >= 2 && p[0] == 'B' && p[1] == 'M') return KIV_FORMAT_BMP;
    return 0;
}

namespace {

std::unique_ptr<Image> DecodeByContent(ByteSpan bytes, const DecodeOptions& options) {
    // The content decides, so a file whose name or format code is wrong still loads; every format
    // read here starts with a signature, so data without one cannot be decoded whatever the code.
    switch (SniffFormat(bytes)) {
        case KIV_FORMAT_BMP:
            return DecodeBmp(bytes, options);
        case KIV_FORMAT_PNG:
            return DecodePng(bytes, options);
        case KIV_FORMAT_JPEG:
            return DecodeJpeg(bytes, options);
        case KIV_FORMAT_TIFF:
            return DecodeTiff(bytes, options);
        default:
            throw ImageError("Unknown image format: the data does not start like a BMP, PNG, JPEG or TIFF image");
    }
}

}  // namespace

std::unique_ptr<Image> DecodeImage(ByteSpan bytes, int32_t format) {
    if (bytes.data == nullptr || bytes.size == 0) throw ImageError("The image data is empty");
    DecodeOptions options;
    options.grey = (format & KIV_LOAD_GREY) != 0;
    std::unique_ptr<Image> image = DecodeByContent(bytes, options);
    // The decoders make colour pages grey as they go; palette pages become grey in place here.
    if (options.grey) {
        for (Page& page : image->pages) {
            if (page.bpp != 1) ConvertToGrey(page);
        }
    }
    return image;
}

std::unique_ptr<Image> SinglePageImage(Page page) {
    auto image = std::make_unique<Image>();
    image->pages.push_back(std::move(page));
    image->current = 0;
    return image;
}

}  // namespace kivimage
