// BMP files and packed DIBs: parsed here with every offset checked against the bytes available.
#include <algorithm>
#include <cstring>
#include <limits>

#include "kivimage/ImageDecoders.h"

namespace kivimage {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCompressionRgb = 0;
constexpr uint32_t kCompressionRle8 = 1;
constexpr uint32_t kCompressionRle4 = 2;
constexpr uint32_t kCompressionBitfields = 3;
constexpr uint32_t kCompressionJpeg = 4;
constexpr uint32_t kCompressionPng = 5;
constexpr uint32_t kCompressionAlphaBitfields = 6;

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

[[noreturn]] void Truncated() { throw ImageError("Truncated BMP data: the pixel rows end early"); }
[[noreturn]] void Corrupt(const std::string& why) { throw ImageError("Corrupt BMP data: " + why); }

// What the info header says about the pixels that follow it.
struct DibLayout {
    uint32_t headerSize = 0;
    int32_t width = 0;
    int32_t height = 0;  // always positive; topDown tells the row order
    bool topDown = false;
    int32_t bpp = 0;
    uint32_t compression = kCompressionRgb;
    uint32_t imageSize = 0;        // biSizeImage, 0 allowed for uncompressed rows
    uint32_t tableEntries = 0;     // colour table entries stored after the header
    uint32_t tableEntryBytes = 4;  // 3 in the old 12-byte core header
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    uint32_t masksAfterHeader = 0;     // bytes of bit masks stored between header and table

    size_t TableOffset() const { return headerSize + masksAfterHeader; }
    size_t PixelOffset() const { return TableOffset() + static_cast<size_t>(tableEntries) * tableEntryBytes; }
    size_t SourceStride() const { return static_cast<size_t>(StrideFor(bpp, width)); }
    size_t UncompressedBytes() const { return SourceStride() * static_cast<size_t>(height); }
};

bool KnownHeaderSize(uint32_t size) {
    return size == 12 || size == 16 || size == 40 || size == 52 || size == 56 || size == 64 || size == 108 ||
           size == 124;
}

// Parses the info header at dib; available counts the bytes that may be read from there.
DibLayout ParseInfoHeader(const uint8_t* dib, size_t available) {
    if (available < 4) Corrupt("the bitmap header is missing");
    DibLayout layout;
    layout.headerSize = ReadLe32(dib);
    if (!KnownHeaderSize(layout.headerSize)) Corrupt("unknown bitmap header size " + std::to_string(layout.headerSize));
    if (available < layout.headerSize) Corrupt("the bitmap header is cut short");

    int64_t height = 0;
    if (layout.headerSize == 12) {
        layout.width = ReadLe16(dib + 4);
        height = ReadLe16(dib + 6);
        layout.bpp = ReadLe16(dib + 10);
        layout.tableEntryBytes = 3;
    } else {
        layout.width = static_cast<int32_t>(ReadLe32(dib + 4));
        height = static_cast<int32_t>(ReadLe32(dib + 8));
        layout.bpp = ReadLe16(dib + 14);
        if (layout.headerSize >= 20) layout.compression = ReadLe32(dib + 16);
        if (layout.headerSize >= 24) layout.imageSize = ReadLe32(dib + 20);
        if (layout.headerSize >= 36) layout.tableEntries = ReadLe32(dib + 32);
    }
    layout.topDown = height < 0;
    CheckDimensions(layout.width, height < 0 ? -height : height);
    layout.height = static_cast<int32_t>(height < 0 ? -height : height);

    const int32_t bpp = layout.bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        throw ImageError("Unsupported bit depth: " + std::to_string(bpp) + " bits per pixel in a BMP image");
    }
    switch (layout.compression) {
        case kCompressionRgb:
            break;
        case kCompressionRle8:
        case kCompressionRle4:
            if (bpp != (layout.compression == kCompressionRle8 ? 8 : 4)) Corrupt("run-length coding does not fit the bit depth");
            if (layout.topDown) Corrupt("run-length coded rows cannot be top-down");
            break;
        case kCompressionBitfields:
        case kCompressionAlphaBitfields:
            if (bpp != 16 && bpp != 32) Corrupt("bit masks need 16 or 32 bits per pixel");
            break;
        case kCompressionJpeg:
        case kCompressionPng:
            break;
        default:
            Corrupt("unknown compression " + std::to_string(layout.compression));
    }

    // Bit masks: inside headers of 52 bytes and more, else stored right after a 40-byte header.
    bool wantsMasks = layout.compression == kCompressionBitfields || layout.compression == kCompressionAlphaBitfields;
    if (wantsMasks) {
        const uint8_t* maskBytes = dib + 40;
        // Headers of 56 bytes and more hold an alpha mask too; after a 40-byte header only
        // ALPHABITFIELDS stores one.
        uint32_t maskCount = layout.headerSize >= 56 ? 4 : 3;
        if (layout.headerSize < 52) {
            if (layout.headerSize != 40) Corrupt("bit masks without a header to hold them");
            if (layout.compression == kCompressionAlphaBitfields) maskCount = 4;
            layout.masksAfterHeader = maskCount * 4;
            if (available < 40 + layout.masksAfterHeader) Corrupt("the bit masks are cut short");
        }
        for (uint32_t i = 0; i < maskCount; ++i) layout.masks[i] = ReadLe32(maskBytes + 4 * i);
    }

    // Colour table: biClrUsed entries, or the full table for 8 bits and fewer when 0.
    if (bpp <= 8 && layout.tableEntries == 0) layout.tableEntries = 1u << bpp;
    if (layout.tableEntries > 65536) Corrupt("a colour table of " + std::to_string(layout.tableEntries) + " entries");
    return layout;
}

// Fills the page palette from the colour table; entries past the table stay black.
void ReadColourTable(const DibLayout& layout, const uint8_t* table, Page& page, int32_t usedColours) {
    for (int32_t i = 0; i < usedColours; ++i) {
        const uint8_t* entry = table + static_cast<size_t>(i) * layout.tableEntryBytes;
        page.SetColor(i, entry[2], entry[1], entry[0]);
    }
    page.colors = usedColours;
}

int32_t MaskShift(uint32_t mask) {
    int32_t shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// One channel of a bit-field pixel scaled to 0..255.
struct MaskChannel {
    uint32_t mask = 0;
    int32_t shift = 0;
    uint32_t maximum = 0;
    explicit MaskChannel(uint32_t channelMask) : mask(channelMask), shift(MaskShift(channelMask)) {
        maximum = mask >> shift;
    }
    uint8_t Extract(uint32_t pixel) const {
        if (maximum == 0) return 0;
        uint64_t value = (pixel & mask) >> shift;
        return static_cast<uint8_t>(value * 255 / maximum);
    }
};

// Converts one stored row of 16 or 32 bits with bit masks to 24-bit BGR or 32-bit BGRA.
void ConvertMaskedRow(const DibLayout& layout, const uint8_t* source, uint8_t* target) {
    uint32_t redMask = layout.masks[0], greenMask = layout.masks[1], blueMask = layout.masks[2];
    if (layout.compression == kCompressionRgb) {
        if (layout.bpp == 16) {
            redMask = 0x7C00;
            greenMask = 0x03E0;
            blueMask = 0x001F;
        } else {
            redMask = 0xFF0000;
            greenMask = 0xFF00;
            blueMask = 0xFF;
        }
    }
    const MaskChannel red(redMask), green(greenMask), blue(blueMask), alpha(layout.masks[3]);
    const int32_t sourceBytes = layout.bpp / 8;
    const int32_t targetBytes = layout.bpp == 16 ? 3 : 4;
    for (int32_t x = 0; x < layout.width; ++x) {
        const uint8_t* s = source + static_cast<size_t>(x) * sourceBytes;
        uint32_t pixel = sourceBytes == 2 ? ReadLe16(s) : ReadLe32(s);
        uint8_t* t = target + static_cast<size_t>(x) * targetBytes;
        t[0] = blue.Extract(pixel);
        t[1] = green.Extract(pixel);
        t[2] = red.Extract(pixel);
        if (targetBytes == 4) t[3] = alpha.Extract(pixel);
    }
}

void WidenNibbles(const uint8_t* source, uint8_t* target, int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        uint8_t packed = source[x / 2];
        target[x] = (x % 2 == 0) ? static_cast<uint8_t>(packed >> 4) : static_cast<uint8_t>(packed & 0x0F);
    }
}

void ClearOneBitPadding(Page& page) {
    if (page.bpp != 1 || page.width % 8 == 0) return;
    const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - page.width % 8));
    for (int32_t y = 0; y < page.height; ++y) page.Row(y)[page.width / 8] &= keep;
}

// Uncompressed rows must all be there; the last may lack its padding. Checked before the page is
// allocated, so a short file cannot claim a huge page.
void CheckUncompressedRowsFit(const DibLayout& layout, size_t available) {
    const size_t usedRowBytes = (static_cast<size_t>(layout.bpp) * layout.width + 7) / 8;
    if (available < layout.SourceStride() * (static_cast<size_t>(layout.height) - 1) + usedRowBytes) Truncated();
}

// Uncompressed rows (any depth) into the page; colour rows through colour when it is given.
void ReadUncompressedRows(const DibLayout& layout, const uint8_t* pixels, size_t available, Page& page,
                          ColourRows* colour) {
    const size_t sourceStride = layout.SourceStride();
    const size_t usedRowBytes = (static_cast<size_t>(layout.bpp) * layout.width + 7) / 8;
    CheckUncompressedRowsFit(layout, available);
    for (int32_t storedRow = 0; storedRow < layout.height; ++storedRow) {
        const uint8_t* source = pixels + sourceStride * static_cast<size_t>(storedRow);
        const int32_t y = layout.topDown ? storedRow : layout.height - 1 - storedRow;
        uint8_t* target = colour != nullptr ? colour->Row(y) : page.Row(y);
        if (layout.bpp == 4) {
            WidenNibbles(source, target, layout.width);
        } else if (layout.bpp == 16 || (layout.bpp == 32 && layout.compression != kCompressionRgb)) {
            ConvertMaskedRow(layout, source, target);
        } else {
            std::memcpy(target, source, usedRowBytes);
        }
        if (colour != nullptr) colour->Done(y);
    }
    ClearOneBitPadding(page);
}

// Run-length coded 8- or 4-bit rows (always bottom-up) into an 8-bit page; skipped pixels stay 0.
void ReadRunLengthRows(const DibLayout& layout, const uint8_t* data, size_t available, Page& page) {
    const bool fourBit = layout.compression == kCompressionRle4;
    int32_t x = 0;
    int32_t storedRow = 0;  // 0 is the bottom row, the page's first stored row
    size_t at = 0;
    auto put = [&](uint8_t index) {
        if (x < layout.width && storedRow < layout.height) {
            page.bits[static_cast<size_t>(storedRow) * page.stride + static_cast<size_t>(x)] = index;
        }
        ++x;
    };
    while (storedRow < layout.height) {
        if (at + 2 > available) Truncated();
        const uint8_t count = data[at];
        const uint8_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (int32_t i = 0; i < count && x < layout.width; ++i) {
                put(fourBit ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++storedRow;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // move right and up
            if (at + 2 > available) Truncated();
            x += data[at];
            storedRow += data[at + 1];
            at += 2;
        } else {  // literal run, padded to an even number of bytes
            const size_t bytes = fourBit ? (static_cast<size_t>(value) + 1) / 2 : value;
            if (at + bytes > available) Truncated();
            for (int32_t i = 0; i < value; ++i) {
                uint8_t byte = data[at + static_cast<size_t>(fourBit ? i / 2 : i)];
                put(fourBit ? static_cast<uint8_t>(i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
            }
            at += bytes + (bytes % 2);
        }
        if (x > layout.width) x = layout.width;
    }
}

std::unique_ptr<Image> DecodeEmbeddedStream(const DibLayout& layout, const uint8_t* data, size_t available,
                                            const DecodeOptions& options) {
    size_t size = layout.imageSize != 0 ? std::min<size_t>(layout.imageSize, available) : available;
    ByteSpan stream{data, size};
    return layout.compression == kCompressionJpeg ? DecodeJpeg(stream, options) : DecodePng(stream, options);
}

// A 32-bit page with real alpha becomes 24-bit on white. Some writers declare an alpha mask but
// leave every alpha 0; such a page is taken as opaque.
Page CompositeAlphaOnWhite(const Page& page) {
    bool anyAlpha = false;
    for (int32_t y = 0; y < page.height && !anyAlpha; ++y) {
        const uint8_t* row = page.Row(y);
        for (int32_t x = 0; x < page.width; ++x) {
            if (row[4 * x + 3] != 0) {
                anyAlpha = true;
                break;
            }
        }
    }
    Page composited;
    composited.Allocate(page.width, page.height, 24);
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* source = page.Row(y);
        uint8_t* target = composited.Row(y);
        for (int32_t x = 0; x < page.width; ++x, source += 4, target += 3) {
            const uint32_t alpha = anyAlpha ? source[3] : 255;
            for (int32_t c = 0; c < 3; ++c) {
                target[c] = static_cast<uint8_t>((source[c] * alpha + 255 * (255 - alpha) + 127) / 255);
            }
        }
    }
    return composited;
}

// Decodes the pixels of a DIB whose info header is at dib; pixelOffset counts from dib.
std::unique_ptr<Image> DecodeDib(const uint8_t* dib, size_t available, size_t pixelOffset,
                                 const DecodeOptions& options) {
    DibLayout layout = ParseInfoHeader(dib, available);
    if (pixelOffset > available) Truncated();
    if (layout.compression == kCompressionJpeg || layout.compression == kCompressionPng) {
        return DecodeEmbeddedStream(layout, dib + pixelOffset, available - pixelOffset, options);
    }

    const bool runLength = layout.compression == kCompressionRle8 || layout.compression == kCompressionRle4;
    if (!runLength) CheckUncompressedRowsFit(layout, available - pixelOffset);
    Page page;
    int32_t pageBpp = layout.bpp;
    if (pageBpp == 4) pageBpp = 8;
    if (pageBpp == 16) pageBpp = 24;
    if (pageBpp == 32 && layout.compression != kCompressionRgb && layout.masks[3] == 0 &&
        layout.masks[0] == 0xFF0000 && layout.masks[1] == 0xFF00 && layout.masks[2] == 0xFF) {
        layout.compression = kCompressionRgb;  // the standard layout: copy the rows as they are
    }
    if (layout.bpp <= 8) {
        const uint32_t maxColours = 1u << layout.bpp;
        const int32_t usedColours = static_cast<int32_t>(std::min(layout.tableEntries, maxColours));
        if (layout.TableOffset() + static_cast<size_t>(usedColours) * layout.tableEntryBytes > available) {
            Corrupt("the colour table is cut short");
        }
        page.Allocate(layout.width, layout.height, pageBpp);
        ReadColourTable(layout, dib + layout.TableOffset(), page, usedColours);
    }
    // Colour rows go through ColourRows, except 32 bits with alpha, which are composited once
    // the whole page tells whether its alpha is real.
    const bool alphaMask = pageBpp == 32 && layout.masks[3] != 0 && layout.compression != kCompressionRgb;
    ColourRows colour(page, alphaMask ? DecodeOptions{} : options);
    if (layout.bpp > 8) colour.Allocate(layout.width, layout.height, pageBpp);

    const uint8_t* pixels = dib + pixelOffset;
    const size_t pixelBytes = available - pixelOffset;
    if (runLength) {
        ReadRunLengthRows(layout, pixels, pixelBytes, page);
    } else {
        ReadUncompressedRows(layout, pixels, pixelBytes, page, layout.bpp > 8 ? &colour : nullptr);
    }
    if (alphaMask) {
        return SinglePageImage(CompositeAlphaOnWhite(page));
    }
    return SinglePageImage(std::move(page));
}

}  // namespace

std::unique_ptr<Image> DecodeBmp(ByteSpan bytes, const DecodeOptions& options) {
    if (bytes.size < kFileHeaderSize + 4 || bytes.data[0] != 'B' || bytes.data[1] != 'M') {
        Corrupt("the file header is missing");
    }
    const uint8_t* dib = bytes.data + kFileHeaderSize;
    const size_t available = bytes.size - kFileHeaderSize;
    const DibLayout layout = ParseInfoHeader(dib, available);
    // The file header's pixel offset wins when it points past the colour table and inside the file.
    size_t pixelOffset = layout.PixelOffset();
    const uint32_t fileOffset = ReadLe32(bytes.data + 10);
    if (fileOffset >= kFileHeaderSize + layout.TableOffset() && fileOffset <= bytes.size) {
        pixelOffset = fileOffset - kFileHeaderSize;
    }
    return DecodeDib(dib, available, pixelOffset, options);
}

std::unique_ptr<Image> DecodePackedDib(const uint8_t* dib) {
    if (dib == nullptr) throw ImageError("No bitmap was given");
    // A packed DIB carries no length: the header tells how much follows, as the caller promises.
    const uint32_t headerSize = ReadLe32(dib);
    if (!KnownHeaderSize(headerSize)) Corrupt("unknown bitmap header size " + std::to_string(headerSize));
    const DibLayout layout = ParseInfoHeader(dib, headerSize + 16);  // room for masks after a 40-byte header
    size_t total = layout.PixelOffset();
    switch (layout.compression) {
        case kCompressionRgb:
        case kCompressionBitfields:
        case kCompressionAlphaBitfields:
            total += layout.UncompressedBytes();
            break;
        default:
            if (layout.imageSize == 0) Corrupt("a compressed bitmap without its data size");
            total += layout.imageSize;
    }
    return DecodeDib(dib, total, layout.PixelOffset(), DecodeOptions{});
}

}  // namespace kivimage
