// KivIMAGE's imports from host memory on arbitrary headers: packed DIBs, GDI-style bitmaps and
// raw pixel rows. These carry no length of their own (the caller vouches for what the header
// says), so the harness computes the bytes a header promises and calls only when the input holds
// them all: any read beyond is a fault of the import. Byte 0 chooses the import.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KivIMAGE.h"

namespace {

uint32_t Read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int64_t Stride(int64_t bits, int64_t width) { return ((bits * width + 31) / 32) * 4; }

// The bytes a packed DIB's header promises, or -1 when it promises more than 64 bits can count.
int64_t DibPromise(const uint8_t* dib, size_t size) {
    if (size < 12) return -1;
    const int64_t headerSize = Read32(dib);
    if (headerSize < 12 || headerSize > static_cast<int64_t>(size)) return -1;
    int64_t width, height, bits, compression = 0, imageSize = 0, coloursUsed = 0;
    if (headerSize < 16) {
        width = Read16(dib + 4);
        height = static_cast<int16_t>(Read16(dib + 6));
        bits = Read16(dib + 10);
    } else {
        width = static_cast<int32_t>(Read32(dib + 4));
        height = static_cast<int32_t>(Read32(dib + 8));
        bits = Read16(dib + 14);
        if (headerSize >= 20) compression = Read32(dib + 16);
        if (headerSize >= 24) imageSize = Read32(dib + 20);
        if (headerSize >= 36) coloursUsed = Read32(dib + 32);
    }
    if (width < 0) width = -width;
    if (height < 0) height = -height;
    // Beyond these a header promises more than any input holds.
    if (width > (1 << 24) || height > (1 << 24) || bits > 64 || coloursUsed > (1 << 24) || imageSize > (1 << 30)) {
        return -1;
    }
    int64_t total = headerSize;
    if (headerSize == 40 && (compression == 3 || compression == 6)) total += compression == 3 ? 12 : 16;
    const int64_t entrySize = headerSize < 16 ? 3 : 4;
    int64_t colours = coloursUsed;
    if (colours == 0 && bits <= 8) colours = int64_t{1} << bits;
    total += colours * entrySize;
    if (compression == 1 || compression == 2) total += imageSize;
    else total += Stride(bits, width) * height;
    return total;
}

uint32_t TouchImage(ImageHandle image) {
    const int64_t width = ImageGetWidth(image), height = ImageGetHeight(image), bpp = ImageGetBpp(image);
    uint32_t sum = 0;
    const uint8_t* bits = ImageGetBits(image);
    if (bits != nullptr && width * height <= (1 << 22)) {
        for (int64_t i = 0; i < Stride(bpp, width) * height; ++i) sum += bits[i];
    }
    const uint8_t* palette = ImageGetPalette(image);
    if (palette != nullptr && bpp <= 8) {
        for (int64_t i = 0; i < (int64_t{4} << bpp); ++i) sum += palette[i];
    }
    if (width * height <= (1 << 20)) {
        ImageDespeck(image);
        ImageConvertToGrayScale(image);
        ImageDilate(image);
    }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t choice = data[0] % 3;
    // A heap copy of exactly the remaining bytes, so that any read past them is caught.
    std::vector<uint8_t> body(data + 1, data + size);
    ImageHandle image = 0;
    if (choice == 0) {
        const int64_t promise = DibPromise(body.data(), body.size());
        if (promise < 0 || promise > static_cast<int64_t>(body.size())) return 0;
        image = ImageCreateFromDIB(body.data());
    } else if (choice == 1) {
        // KivBitmap fields, then an optional palette, then the rows.
        if (body.size() < 16) return 0;
        KivBitmap bitmap{};
        bitmap.width = static_cast<int16_t>(Read16(&body[0]));
        bitmap.height = static_cast<int16_t>(Read16(&body[2]));
        bitmap.widthBytes = static_cast<int32_t>(Read32(&body[4]));
        bitmap.planes = Read16(&body[8]);
        bitmap.bitsPixel = Read16(&body[10]);
        const uint16_t paletteEntries = Read16(&body[12]) % 300;
        const bool withPalette = (body[14] & 1) != 0;
        size_t offset = 16;
        std::vector<uint8_t> paletteBytes;
        if (withPalette) {
            paletteBytes.assign(4 + 4 * static_cast<size_t>(paletteEntries > 0 ? paletteEntries : 1), 0);
            for (size_t i = 4; i < paletteBytes.size() && offset < body.size(); ++i) paletteBytes[i] = body[offset++];
            reinterpret_cast<KivPalette*>(paletteBytes.data())->numEntries = paletteEntries;
        }
        const int64_t rows = bitmap.height < 0 ? -int64_t{bitmap.height} : bitmap.height;
        if (bitmap.widthBytes > 0 && int64_t{bitmap.widthBytes} * rows > static_cast<int64_t>(body.size() - offset)) {
            return 0;
        }
        std::vector<uint8_t> rowsCopy(body.begin() + static_cast<std::ptrdiff_t>(offset), body.end());
        bitmap.bits = rowsCopy.empty() ? nullptr : rowsCopy.data();
        image =
            ImageCreateFromBitmap(&bitmap, withPalette ? reinterpret_cast<KivPalette*>(paletteBytes.data()) : nullptr);
        if (image != 0) TouchImage(image);
        ImageDestroy(image);
        return 0;
    } else {
        // ImageCreateFromPixels fields, then the palette, then the rows.
        if (body.size() < 12) return 0;
        const int32_t width = static_cast<int16_t>(Read16(&body[0]));
        const int32_t height = static_cast<int16_t>(Read16(&body[2]));
        const int32_t bpp = body[4];
        const int32_t stride = static_cast<int32_t>(Read32(&body[5]));
        const int32_t topDown = body[9] & 1;
        const int32_t colours = Read16(&body[10]) % 300;
        size_t offset = 12;
        const size_t paletteSize = static_cast<size_t>(colours) * 4;
        if (body.size() - offset < paletteSize) return 0;
        std::vector<uint8_t> palette(body.begin() + static_cast<std::ptrdiff_t>(offset),
                                     body.begin() + static_cast<std::ptrdiff_t>(offset + paletteSize));
        offset += paletteSize;
        const int64_t rows = height < 0 ? -int64_t{height} : height;
        if (stride < 0 || int64_t{stride} * rows > static_cast<int64_t>(body.size() - offset)) return 0;
        std::vector<uint8_t> pixels(body.begin() + static_cast<std::ptrdiff_t>(offset), body.end());
        image = ImageCreateFromPixels(pixels.empty() ? nullptr : pixels.data(), width, height, bpp, stride, topDown,
                                      palette.empty() ? nullptr : palette.data(), colours);
    }
    if (image != 0) TouchImage(image);
    ImageDestroy(image);
    return 0;
}
