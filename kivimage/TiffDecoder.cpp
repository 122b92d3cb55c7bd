// TIFF through libtiff, read from memory: every directory becomes a page. Bi-level pages stay
// 1-bit, grey and palette pages become 8-bit, RGB 24-bit; anything else goes through libtiff's
// RGBA reader and is composited on white.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "kivimage/ImageDecoders.h"

namespace kivimage {

namespace {

// The page loop in DecodeTiff tests this after each page it adds, so an image holds at most this
// many pages even when the file's directory chain goes on.
constexpr size_t kMaxPages = 100000;
// 1536 << 20 is 1,610,612,736 bytes. It limits single allocations inside libtiff; the vectors and
// pages this code allocates itself are not covered by it.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{1536} << 20;

// The memory file behind libtiff's client procedures, and the first error libtiff reported.
struct TiffSource {
    // A view of the caller's data, so that memory must stay valid until DecodeTiff has closed the
    // TIFF handle.
    ByteSpan bytes;
    // May lie past the end after a seek, so ReadProc has to compare it with the size before
    // subtracting.
    uint64_t at = 0;
    // Empty means nothing has been reported since the last clear. DecodeTiff clears it before each
    // page and each directory read, so a message belongs to the step that failed.
    std::string error;
};

// Gives a short count near the end of the data and 0 at or past it, which libtiff takes as a
// failed read. With 10 bytes left, a request for 16 copies 10 and moves the position by 10.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* source = static_cast<TiffSource*>(handle);
    // Both tests must come before the next line: a negative size would become a huge unsigned
    // count, and a position past the end would make the subtraction wrap.
    if (size <= 0 || source->at >= source->bytes.size) return 0;
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), source->bytes.size - source->at);
    std::memcpy(buffer, source->bytes.data + source->at, static_cast<size_t>(count));
    source->at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

// For SEEK_SET the base stays 0, so offset is the new position itself. A sum that would wrap
// around 64 bits returns -1 and leaves the position as it was.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = source->at;
    if (whence == SEEK_END) base = source->bytes.size;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->at = base + offset;  // past the end is allowed; reads there return nothing
    return source->at;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size; }
// Returning 0 tells libtiff that no mapping exists, which leaves UnmapProc with nothing to
// release.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message since the last clear, because later ones are often consequences of it.
// Text longer than the buffer is cut by vsnprintf, which still ends it with a zero.
int OnTiffError(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
    auto* source = static_cast<TiffSource*>(userData);
    if (source->error.empty()) {
        char text[300];
        std::vsnprintf(text, sizeof text, format, arguments);
        source->error = (module != nullptr && *module != '\0') ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;  // handled: nothing goes to stderr
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Lets unique_ptr close the handle on every way out of DecodeTiff, including when an ImageError
// passes through.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// Throws ImageError with the reason given here and, when libtiff reported something, its first
// message in brackets. It does not return, so callers need no code after it to stop.
[[noreturn]] void Fail(TiffSource& source, const char* what) {
    std::string text = std::string("Corrupt or truncated TIFF data: ") + what;
    if (!source.error.empty()) text += " (" + source.error + ")";
    throw ImageError(text);
}

// The tags of one directory that decide how it is read.
struct TiffPageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    int32_t alphaSample = -1;  // the sample holding alpha (the last), or -1
};

// Gathers the tags that ReadPageDirectly uses to pick a reader. A missing width or height is an
// error, while other missing tags take libtiff's defaults or the guess made below.
TiffPageInfo ReadPageInfo(TIFF* tiff, TiffSource& source) {
    TiffPageInfo info;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &info.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &info.height)) {
        Fail(source, "a page without its size");
    }
    // The size is checked before anything is computed from it; later code casts width and height
    // to int32_t and multiplies them into buffer sizes.
    CheckDimensions(info.width, info.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &info.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &info.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &info.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &info.sampleFormat);
    // Photometric has no libtiff default, so a file without the tag is taken as RGB from three
    // samples up and as min-is-white below that.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &info.photometric)) {
        info.photometric = info.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    }
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    // Alpha is recognised only when there is exactly one extra sample and it is marked as alpha.
    // It is then the last sample: index 1 for grey with alpha, 3 for RGBA, 4 for CMYK with alpha.
    // The readers compare alphaSample with those numbers.
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount == 1 && extraTypes != nullptr &&
        (extraTypes[0] == EXTRASAMPLE_ASSOCALPHA || extraTypes[0] == EXTRASAMPLE_UNASSALPHA) && info.samplesPerPixel >= 2) {
        info.alphaSample = info.samplesPerPixel - 1;
    }
    return info;
}

using RowSink = std::function<void(int32_t y, const uint8_t* row)>;

// Hands every decoded row, top first, in the file's sample layout (contiguous samples only).
void ForEachRawRow(TIFF* tiff, TiffSource& source, const TiffPageInfo& info, const RowSink& sink) {
    const uint64_t rowBytes = TIFFScanlineSize64(tiff);
    const uint64_t bitsPerPixel = static_cast<uint64_t>(info.bitsPerSample) * info.samplesPerPixel;
    // The sinks read width pixels from each row without checking, so the row must be at least that
    // long. For 10 pixels of 1 bit that is (10 + 7) / 8 = 2 bytes.
    if (rowBytes == 0 || rowBytes < (bitsPerPixel * info.width + 7) / 8) Fail(source, "bad row size");
    // Tiles are gathered into a band one tile high and a full image row wide, because a sink needs
    // whole rows and a single tile holds just part of each.
    if (TIFFIsTiled(tiff)) {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
        const uint64_t tileRowBytes = TIFFTileRowSize64(tiff);
        const uint64_t tileBytes = TIFFTileSize64(tiff);
        // The copy loop below relies on these checks: the tile buffer must hold tileHeight rows,
        // and each tile must start on a whole byte of the row, since memcpy cannot shift bits. The
        // height limit bounds the band's size.
        if (tileWidth == 0 || tileHeight == 0 || tileHeight > 65536 || tileRowBytes == 0 ||
            tileBytes < tileRowBytes * tileHeight || (bitsPerPixel * tileWidth) % 8 != 0) {
            Fail(source, "bad tile size");
        }
        std::vector<uint8_t> tile(static_cast<size_t>(tileBytes));
        std::vector<uint8_t> band(static_cast<size_t>(rowBytes * tileHeight));
        for (uint32_t top = 0; top < info.height; top += tileHeight) {
            for (uint32_t left = 0; left < info.width; left += tileWidth) {
                if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0) Fail(source, "a tile cannot be read");
                const uint64_t offset = bitsPerPixel * left / 8;
                // Tiles at the right edge are padded to full width, so the copy is clipped to the
                // row. With 24-bit pixels, a width of 100 and tiles of 64, rowBytes is 300; the
                // second tile starts at byte 192 and gives min(192, 108) = 108 bytes.
                const uint64_t copyBytes = std::min(tileRowBytes, rowBytes - offset);
                for (uint32_t r = 0; r < tileHeight; ++r) {
                    std::memcpy(band.data() + r * rowBytes + offset, tile.data() + r * tileRowBytes, static_cast<size_t>(copyBytes));
                }
            }
            // The last band may reach below the image, and its padding rows are not handed on.
            // With a height of 100 and tiles of 64, the second band delivers rows 64 to 99.
            for (uint32_t r = 0; r < tileHeight && top + r < info.height; ++r) {
                sink(static_cast<int32_t>(top + r), band.data() + r * rowBytes);
            }
        }
        return;
    }
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The tag's default is the largest 32-bit value, meaning one strip for the whole image.
    // Clamping to the height keeps the strip buffer to the rows that exist, and a stored 0 is
    // treated the same way.
    if (rowsPerStrip == 0 || rowsPerStrip > info.height) rowsPerStrip = info.height;
    std::vector<uint8_t> strip(static_cast<size_t>(rowBytes * rowsPerStrip));
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    // The product is taken in 64 bits so that it cannot wrap and keep the loop running past the
    // last row.
    for (uint32_t s = 0; static_cast<uint64_t>(s) * rowsPerStrip < info.height; ++s) {
        if (s >= strips) Fail(source, "fewer strips than rows");
        const uint32_t top = s * rowsPerStrip;
        // The last strip may be shorter: 100 rows in strips of 64 leave 36 for the second, and
        // just those bytes are requested and delivered.
        const uint32_t rows = std::min(rowsPerStrip, info.height - top);
        // The buffer is reused, so without clearing it any bytes the decoder leaves unwritten
        // would show rows of the previous strip.
        std::fill(strip.begin(), strip.end(), 0);
        if (TIFFReadEncodedStrip(tiff, s, strip.data(), static_cast<tmsize_t>(rowBytes * rows)) < 0) {
            Fail(source, "a strip cannot be read");
        }
        for (uint32_t r = 0; r < rows; ++r) sink(static_cast<int32_t>(top + r), strip.data() + r * rowBytes);
    }
}

// Reads one sample and stretches it to 0..255. The index counts samples, not pixels, so callers
// multiply x by the samples per pixel. Samples are packed from the high bit down: at 2 bits, index
// 5 is in byte 1 at shift 4, and a value of 2 becomes 2 * 85 = 170.
uint8_t SampleAsByte(const uint8_t* row, int32_t index, uint16_t bits) {
    switch (bits) {
        case 1:
            return ((row[index / 8] >> (7 - index % 8)) & 1) ? 255 : 0;
        case 2:
            return static_cast<uint8_t>(((row[index / 4] >> (6 - 2 * (index % 4))) & 3) * 85);
        case 4:
            return static_cast<uint8_t>(((row[index / 2] >> (4 - 4 * (index % 2))) & 15) * 17);
        case 8:
            return row[index];
        default: {  // 16 bits in the machine's byte order (libtiff swaps)
            uint16_t value;
            std::memcpy(&value, row + static_cast<size_t>(index) * 2, 2);
            // Keeps the high byte, so 0x1234 becomes 0x12.
            return static_cast<uint8_t>(value >> 8);
        }
    }
}

// Unlike SampleAsByte this does not scale, because the value is a palette index: 3 at 2 bits must
// stay 3. One-bit palette pages do not come here, as ReadPalettePage copies their rows whole.
uint8_t IndexAt(const uint8_t* row, int32_t x, uint16_t bits) {
    switch (bits) {
        case 2:
            return static_cast<uint8_t>((row[x / 4] >> (6 - 2 * (x % 4))) & 3);
        case 4:
            return static_cast<uint8_t>((row[x / 2] >> (4 - 4 * (x % 2))) & 15);
        default:
            return row[x];
    }
}

// Blends a value over white with rounding; adding 127 before the division rounds to the nearest.
// Alpha 255 returns the value unchanged and alpha 0 gives 255. Black at alpha 128 gives (0 + 255 *
// 127 + 127) / 255 = 127. Alpha must not exceed 255, or the unsigned subtraction wraps.
uint8_t OnWhite(uint32_t value, uint32_t alpha) {
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Zeroes the unused low bits in the last used byte of each row, which were copied from the file
// and may hold anything. For a width of 13, five bits are used and the mask is 0xF8, applied to
// byte 1.
void ClearOneBitPadding(Page& page) {
    if (page.width % 8 == 0) return;
    const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - page.width % 8));
    for (int32_t y = 0; y < page.height; ++y) page.Row(y)[page.width / 8] &= keep;
}

void ReadBilevelPage(TIFF* tiff, TiffSource& source, const TiffPageInfo& info, Page& page) {
    page.Allocate(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height), 1);
    // Min-is-white: a set bit is black, so entry 1 is black.
    if (info.photometric == PHOTOMETRIC_MINISWHITE) {
        // The row bits are copied unchanged and the palette alone carries the polarity, so no bits
        // need inverting.
        page.SetColor(0, 255, 255, 255);
        page.SetColor(1, 0, 0, 0);
        page.colors = 2;
    } else {
        page.SetBlackWhite();
    }
    // Rows from the file can be longer than the pixels need, so just the bytes that hold pixels
    // are copied.
    const size_t usedBytes = (static_cast<size_t>(page.width) + 7) / 8;
    ForEachRawRow(tiff, source, info, [&](int32_t y, const uint8_t* row) { std::memcpy(page.Row(y), row, usedBytes); });
    ClearOneBitPadding(page);
}

// Handles 2, 4, 8 and 16 bits, and 1 bit too if the caller passes it, with or without an alpha
// sample. Everything ends as 8-bit grey where 0 is black.
void ReadGreyPage(TIFF* tiff, TiffSource& source, const TiffPageInfo& info, Page& page) {
    page.Allocate(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height), 8);
    page.SetGreyRamp();
    const bool invert = info.photometric == PHOTOMETRIC_MINISWHITE;
    const int32_t samples = info.samplesPerPixel;
    ForEachRawRow(tiff, source, info, [&](int32_t y, const uint8_t* row) {
        uint8_t* target = page.Row(y);
        for (int32_t x = 0; x < page.width; ++x) {
            uint8_t grey = SampleAsByte(row, x * samples, info.bitsPerSample);
            // Inversion comes before the blend because OnWhite takes 255 as white. A 4-bit
            // min-is-white sample of 15 is first scaled to 255 and then becomes 0, black.
            if (invert) grey = static_cast<uint8_t>(255 - grey);
            if (info.alphaSample == 1) grey = OnWhite(grey, SampleAsByte(row, x * samples + 1, info.bitsPerSample));
            target[x] = grey;
        }
    });
}

// Keeps the file's indices and converts its colour map to the page's palette. Pages of 2 and 4
// bits are widened to one index per byte; 1-bit pages keep their packed rows.
void ReadPalettePage(TIFF* tiff, TiffSource& source, const TiffPageInfo& info, Page& page) {
    uint16_t* red = nullptr;
    uint16_t* green = nullptr;
    uint16_t* blue = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr || green == nullptr || blue == nullptr) {
        Fail(source, "a palette page without its colour map");
    }
    const int32_t bits = info.bitsPerSample;
    page.Allocate(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height), bits == 1 ? 1 : 8);
    // Each of the three maps has 2^bits entries, so a 4-bit page reads 16 and an 8-bit page 256.
    const int32_t count = 1 << bits;
    // Colour maps hold 16-bit values; some writers store 8-bit values instead.
    bool eightBitMap = true;
    for (int32_t i = 0; i < count; ++i) {
        // One value above 255 in any channel marks the whole map as 16-bit, since the shift has to
        // be the same for all entries.
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBitMap = false;
    }
    // A 16-bit 0xFFFF shifted by 8 gives 255. Shifting a map of 8-bit values the same way would
    // turn every colour black.
    const int shift = eightBitMap ? 0 : 8;
    for (int32_t i = 0; i < count; ++i) {
        page.SetColor(i, static_cast<uint8_t>(red[i] >> shift), static_cast<uint8_t>(green[i] >> shift),
                      static_cast<uint8_t>(blue[i] >> shift));
    }
    page.colors = count;
    if (bits == 1) {
        const size_t usedBytes = (static_cast<size_t>(page.width) + 7) / 8;
        ForEachRawRow(tiff, source, info, [&](int32_t y, const uint8_t* row) { std::memcpy(page.Row(y), row, usedBytes); });
        ClearOneBitPadding(page);
        return;
    }
    ForEachRawRow(tiff, source, info, [&](int32_t y, const uint8_t* row) {
        uint8_t* target = page.Row(y);
        for (int32_t x = 0; x < page.width; ++x) target[x] = IndexAt(row, x, static_cast<uint16_t>(bits));
    });
}

// Takes 8-bit samples, three or four to a pixel. The fourth is used just when it is marked as
// alpha; otherwise the pixel counts as opaque and the extra sample is stepped over.
void ReadRgbPage(TIFF* tiff, TiffSource& source, const TiffPageInfo& info, ColourRows& colour) {
    colour.Allocate(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height), 24);
    const size_t samples = info.samplesPerPixel;
    const int32_t width = static_cast<int32_t>(info.width);
    ForEachRawRow(tiff, source, info, [&](int32_t y, const uint8_t* row) {
        uint8_t* target = colour.Row(y);
        for (int32_t x = 0; x < width; ++x, row += samples, target += 3) {
            uint32_t alpha = info.alphaSample == 3 ? row[3] : 255;
            // The file stores red first and the 24-bit row stores blue first, so samples 0 and 2
            // change places.
            target[0] = OnWhite(row[2], alpha);
            target[1] = OnWhite(row[1], alpha);
            target[2] = OnWhite(row[0], alpha);
        }
        // Called once the whole row has been written, as the other colour readers do too.
        colour.Done(y);
    });
}

// CMYK of 8 or 16 bits (libtiff's RGBA reader takes only 8): 255 - ink is the light left.
void ReadCmykPage(TIFF* tiff, TiffSource& source, const TiffPageInfo& info, ColourRows& colour) {
    colour.Allocate(static_cast<int32_t>(info.width), static_cast<int32_t>(info.height), 24);
    const int32_t samples = info.samplesPerPixel;
    const uint16_t bits = info.bitsPerSample;
    const int32_t width = static_cast<int32_t>(info.width);
    ForEachRawRow(tiff, source, info, [&](int32_t y, const uint8_t* row) {
        uint8_t* target = colour.Row(y);
        for (int32_t x = 0; x < width; ++x, target += 3) {
            const int32_t first = x * samples;
            // The black ink scales what the other three leave. With black 55 the light is 200;
            // cyan 0 then gives red 255 * 200 / 255 = 200, and cyan 128 gives 127 * 200 / 255 =
            // 99.
            const uint32_t light = 255 - SampleAsByte(row, first + 3, bits);
            const uint32_t alpha = info.alphaSample == 4 ? SampleAsByte(row, first + 4, bits) : 255;
            for (int32_t channel = 0; channel < 3; ++channel) {  // cyan, magenta, yellow to red, green, blue
                const uint32_t value = (255 - SampleAsByte(row, first + channel, bits)) * light / 255;
                // Channel 0 is cyan and yields red, which belongs at byte 2 of the blue-first
                // pixel; yellow yields blue at byte 0.
                target[2 - channel] = OnWhite(value, alpha);
            }
        }
        colour.Done(y);
    });
}

// Everything else (YCbCr, Lab, 16-bit RGB, separate planes, ...) through libtiff's RGBA reader.
void ReadThroughRgba(TIFF* tiff, TiffSource& source, const TiffPageInfo& info, ColourRows& colour) {
    char reason[1024] = {0};
    TIFFRGBAImage reader;
    std::memset(&reader, 0, sizeof reader);
    // When either call fails the function throws before ReaderEnd exists, so TIFFRGBAImageEnd runs
    // only for a reader that was begun.
    if (!TIFFRGBAImageOK(tiff, reason) || !TIFFRGBAImageBegin(&reader, tiff, 0, reason)) {
        throw ImageError(std::string("Unsupported TIFF image: ") + reason + " (photometric " +
                         std::to_string(info.photometric) + ", " + std::to_string(info.samplesPerPixel) + " samples of " +
                         std::to_string(info.bitsPerSample) + " bits)");
    }
    // Releases the reader on every exit, including the throw from Fail and a failed allocation of
    // the raster.
    struct ReaderEnd {
        TIFFRGBAImage* reader;
        ~ReaderEnd() { TIFFRGBAImageEnd(reader); }
    } end{&reader};
    // Asks for rows from the top down, so raster row y is page row y. libtiff applies the
    // mirrorings itself here, which is why DecodeCurrentDirectory does not call ApplyOrientation
    // after this path.
    reader.req_orientation = ORIENTATION_TOPLEFT;
    const int32_t width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
    colour.Allocate(width, height, 24);
    // Four bytes for each pixel of the whole page, held beside the page. DecodeCurrentDirectory
    // reserves this amount before the call and gives it back afterwards.
    std::vector<uint32_t> raster(static_cast<size_t>(info.width) * info.height);
    if (!TIFFRGBAImageGet(&reader, raster.data(), info.width, info.height)) Fail(source, "the page cannot be read");
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* source32 = raster.data() + static_cast<size_t>(y) * info.width;
        uint8_t* target = colour.Row(y);
        for (int32_t x = 0; x < width; ++x, target += 3) {
            const uint32_t pixel = source32[x];
            const uint32_t alpha = TIFFGetA(pixel);
            target[0] = OnWhite(TIFFGetB(pixel), alpha);
            target[1] = OnWhite(TIFFGetG(pixel), alpha);
            target[2] = OnWhite(TIFFGetR(pixel), alpha);
        }
        colour.Done(y);
    }
}

// The most a compression can expand the file's bytes: a page that would need more is cut short.
// 0 where there is no useful bound (the fax codings shrink white rows to a few bits).
uint64_t MostExpansion(uint16_t compression) {
    // The LZW figure is 4096 bytes * 8 / 9 bits, rounded up to 3641. PackBits gives 128 / 2 = 64.
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;  // two bytes repeat one byte 128 times
        case COMPRESSION_LZW:
            return 3641;  // a code of at least 9 bits stands for at most 4096 bytes
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE:
            return 1040;
        default:
            return 0;
    }
}

// Every strip or tile must lie inside the data: libtiff decodes a cut one as far as it goes and
// leaves the rest of the page blank, which would read as a page without barcodes.
void CheckStripsInside(TIFF* tiff, const TiffSource& source) {
    // Strips and tiles share libtiff's offset and byte count calls, so one loop serves both once
    // the right count is known.
    const uint32_t count = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const uint64_t bytes = TIFFGetStrileByteCount(tiff, i);
        // Comparing the offset first keeps the subtraction from wrapping, and the form avoids
        // offset + bytes, which could overflow for values taken from the file. With 1000 bytes of
        // data, offset 900 and count 101 fail, while count 100 passes.
        if (offset > source.bytes.size || bytes > source.bytes.size - offset) {
            throw ImageError("Corrupt or truncated TIFF data: " + std::string(TIFFIsTiled(tiff) ? "tile " : "strip ") +
                             std::to_string(i + 1) + " of " + std::to_string(count) + " ends past the " +
                             std::to_string(source.bytes.size) + " bytes of the data");
        }
    }
}

// Rejects a page whose claimed size the data could not produce, before any memory is allocated for
// it. The codec test comes first so that an unavailable compression is reported as such.
void CheckDataCanHoldPage(TIFF* tiff, const TiffSource& source, const TiffPageInfo& info) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsCODECConfigured(compression)) {
        throw ImageError("Unsupported TIFF image: compression " + std::to_string(compression) + " cannot be decoded");
    }
    const uint64_t expansion = MostExpansion(compression);
    if (expansion == 0) return;
    const uint64_t pageBytes =
        (static_cast<uint64_t>(info.width) * info.bitsPerSample * info.samplesPerPixel + 7) / 8 * info.height;
    // The extra 65536 bytes leave room for small images. Uncompressed data of 1000 bytes passes
    // for pages up to 66536 bytes; beyond that the page is refused.
    if (pageBytes > source.bytes.size * expansion + 65536) {
        throw ImageError("Truncated TIFF data: " + std::to_string(source.bytes.size) + " bytes cannot hold a " +
                         std::to_string(info.width) + " x " + std::to_string(info.height) + " page");
    }
}

// Reads the page in the file's own layout; false when only the RGBA reader can take it.
bool ReadPageDirectly(TIFF* tiff, TiffSource& source, const TiffPageInfo& info, int64_t& totalBytes, Page& page,
                      const DecodeOptions& options) {
    // Colour pages may be stored at another depth depending on the options, so the reservation has
    // to use that depth and not a fixed 24.
    const int32_t colourBpp = ColourRows::PageBpp(24, options);
    ColourRows colour(page, options);
    const uint16_t bits = info.bitsPerSample;
    // With a single sample per pixel, separate planes and contiguous samples have the same layout,
    // so the planar tag does not matter then.
    const bool contiguous = info.planar == PLANARCONFIG_CONTIG || info.samplesPerPixel == 1;
    const bool unsignedSamples = info.sampleFormat == SAMPLEFORMAT_UINT;
    const bool greyLike = info.photometric == PHOTOMETRIC_MINISWHITE || info.photometric == PHOTOMETRIC_MINISBLACK;
    const int32_t width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
    // Grey with more than one sample is taken here only when the second is alpha; other layouts
    // fall through to the RGBA reader.
    if (greyLike && contiguous && unsignedSamples && (info.samplesPerPixel == 1 || info.alphaSample == 1)) {
        if (bits == 1 && info.samplesPerPixel == 1) {
            // In each branch the reservation comes before the reader, because the reader allocates
            // the page.
            ReserveImageBytes(totalBytes, width, height, 1);
            ReadBilevelPage(tiff, source, info, page);
            return true;
        }
        if (bits == 2 || bits == 4 || bits == 8 || bits == 16) {
            ReserveImageBytes(totalBytes, width, height, 8);
            ReadGreyPage(tiff, source, info, page);
            return true;
        }
    }
    if (info.photometric == PHOTOMETRIC_PALETTE && info.samplesPerPixel == 1 &&
        (bits == 1 || bits == 2 || bits == 4 || bits == 8)) {
        ReserveImageBytes(totalBytes, width, height, bits == 1 ? 1 : 8);
        ReadPalettePage(tiff, source, info, page);
        return true;
    }
    if (info.photometric == PHOTOMETRIC_RGB && contiguous && unsignedSamples && bits == 8 &&
        (info.samplesPerPixel == 3 || info.samplesPerPixel == 4)) {
        ReserveImageBytes(totalBytes, width, height, colourBpp);
        ReadRgbPage(tiff, source, info, colour);
        return true;
    }
    uint16_t inks = INKSET_CMYK;
    // Other ink sets need not hold cyan, magenta, yellow and black in that order, so ReadCmykPage
    // is used only for the CMYK set.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
    if (info.photometric == PHOTOMETRIC_SEPARATED && inks == INKSET_CMYK && contiguous && unsignedSamples &&
        (bits == 8 || bits == 16) && (info.samplesPerPixel == 4 || info.alphaSample == 4)) {
        ReserveImageBytes(totalBytes, width, height, colourBpp);
        ReadCmykPage(tiff, source, info, colour);
        return true;
    }
    return false;
}

// Swaps whole rows from both ends towards the middle through one spare row, so no second page is
// needed. The middle row of an odd height stays where it is.
void FlipRows(Page& page) {
    std::vector<uint8_t> swap(static_cast<size_t>(page.stride));
    for (int32_t top = 0, bottom = page.height - 1; top < bottom; ++top, --bottom) {
        std::memcpy(swap.data(), page.Row(top), swap.size());
        std::memcpy(page.Row(top), page.Row(bottom), swap.size());
        std::memcpy(page.Row(bottom), swap.data(), swap.size());
    }
}

void MirrorRows(Page& page) {
    const int32_t width = page.width;
    for (int32_t y = 0; y < page.height; ++y) {
        uint8_t* row = page.Row(y);
        // Pixels at 1 bit share bytes, so they are swapped bit by bit. Both bits are read before
        // either is written, since near the middle left and right can be in the same byte.
        // Positions stop at width - 1, so the cleared padding stays at the end of the row.
        if (page.bpp == 1) {
            for (int32_t left = 0, right = width - 1; left < right; ++left, --right) {
                const uint8_t leftMask = static_cast<uint8_t>(0x80 >> (left % 8));
                const uint8_t rightMask = static_cast<uint8_t>(0x80 >> (right % 8));
                const bool leftBit = (row[left / 8] & leftMask) != 0, rightBit = (row[right / 8] & rightMask) != 0;
                row[left / 8] = static_cast<uint8_t>(rightBit ? row[left / 8] | leftMask : row[left / 8] & ~leftMask);
                row[right / 8] = static_cast<uint8_t>(leftBit ? row[right / 8] | rightMask : row[right / 8] & ~rightMask);
            }
            continue;
        }
        // One byte per pixel for 8-bit pages and three for 24-bit; whole pixels are swapped so the
        // order of the colour bytes inside each is kept.
        const size_t bytes = static_cast<size_t>(page.bpp / 8);
        for (int32_t left = 0, right = width - 1; left < right; ++left, --right) {
            std::swap_ranges(row + static_cast<size_t>(left) * bytes, row + static_cast<size_t>(left + 1) * bytes,
                             row + static_cast<size_t>(right) * bytes);
        }
    }
}

// Turns a page read in stored order to top-left orientation, as libtiff's RGBA reader does: the
// Orientation tag's mirrorings are undone; its transpositions (5 to 8) are not.
void ApplyOrientation(TIFF* tiff, Page& page) {
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    const bool mirrored = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_RIGHTTOP ||
                          orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT;
    const bool upsideDown = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT ||
                            orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_LEFTBOT;
    // The two steps are independent and may both run: bottom-right orientation needs the flip and
    // the mirroring, which together turn the page by 180 degrees.
    if (upsideDown) FlipRows(page);
    if (mirrored) MirrorRows(page);
}

// Runs the tag and size checks first, then tries the direct readers and falls back to the RGBA
// reader. Any failure leaves as an ImageError, and DecodeTiff decides whether it ends the file or
// just the page list.
Page DecodeCurrentDirectory(TIFF* tiff, TiffSource& source, int64_t& totalBytes, const DecodeOptions& options) {
    const TiffPageInfo info = ReadPageInfo(tiff, source);
    CheckDataCanHoldPage(tiff, source, info);
    CheckStripsInside(tiff, source);
    Page page;
    if (ReadPageDirectly(tiff, source, info, totalBytes, page, options)) {
        ApplyOrientation(tiff, page);
        return page;
    }
    const int32_t width = static_cast<int32_t>(info.width), height = static_cast<int32_t>(info.height);
    ReserveImageBytes(totalBytes, width, height, ColourRows::PageBpp(24, options));
    ReserveImageBytes(totalBytes, width, height, 32);  // the RGBA raster, held while the page is made
    ColourRows colour(page, options);
    ReadThroughRgba(tiff, source, info, colour);
    // The raster is gone once ReadThroughRgba returns, so its share is taken off again and later
    // pages are charged only for pages that remain in memory.
    totalBytes -= static_cast<int64_t>(StrideFor(32, width)) * height;
    return page;
}

}  // namespace

std::unique_ptr<Image> DecodeTiff(ByteSpan bytes, const DecodeOptions& decodeOptions) {
    // Declared before the TIFF handle, so it is destroyed after it; closing the handle may still
    // call the procedures that use this object.
    TiffSource source;
    source.bytes = bytes;
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options) throw ImageError("Out of memory while starting the TIFF decoder");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, &source);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAllocation);
    // "m": no memory mapping, every read goes through ReadProc.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("memory", "rm", &source, ReadProc, WriteProc, SeekProc,
                                                             CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (!tiff) Fail(source, "the file header or first page cannot be read");

    auto image = std::make_unique<Image>();
    int64_t totalBytes = 0;
    for (;;) {
        // Drops messages left from opening the file or from an earlier page, so that Fail does not
        // quote them for this one.
        source.error.clear();
        try {
            image->pages.push_back(DecodeCurrentDirectory(tiff.get(), source, totalBytes, decodeOptions));
        } catch (const ImageError& error) {
            // An image needs at least one page, so a failure on the first is passed on to the
            // caller as an error.
            if (image->pages.empty()) throw ImageError(std::string("Page 1 cannot be read: ") + error.what());
            // Later pages that fail are dropped; the pages before them stay readable.
            image->lastError = "Page " + std::to_string(image->pages.size() + 1) + " was dropped: " + error.what();
            break;
        }
        // Tested after a page has been added, so a file with one directory ends here without
        // trying to read another.
        if (TIFFLastDirectory(tiff.get()) || image->pages.size() >= kMaxPages) break;
        source.error.clear();
        if (!TIFFReadDirectory(tiff.get())) {
            // The reason is recorded only when libtiff reported one; otherwise the loop just ends
            // with the pages read so far.
            if (!source.error.empty()) {
                image->lastError = "Pages after page " + std::to_string(image->pages.size()) +
                                   " were dropped: corrupt TIFF directory (" + source.error + ")";
            }
            break;
        }
    }
    image->current = 0;
    return image;
}

}  // namespace kivimage
