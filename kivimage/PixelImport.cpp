/*
 * Builds a Page from raw pixel rows supplied by a caller. PageFromRows checks the input first,
 * throwing ImageError on bad values, then allocates the page, fills its palette and copies row by
 * row through CopyRow. Depths 4 and 16 are widened to 8 and 24 bits on the way, so the page itself
 * has 1, 8, 24 or 32.
 */
#include "kivimage/PixelImport.h"

#include <algorithm>
#include <cstring>

namespace kivimage {

namespace {

void SetDefaultPalette(Page& page, int32_t sourceBpp) {
    if (sourceBpp == 1) {
        page.SetBlackWhite();
        return;
    }
    if (sourceBpp == 4) {  // 16 grey levels, 0 black to 15 white
        for (int32_t i = 0; i < 16; ++i) {
            // 17 spreads the levels evenly over the byte range: 15 * 17 = 255.
            const uint8_t level = static_cast<uint8_t>(i * 17);
            page.SetColor(i, level, level, level);
        }
        page.colors = 16;
        return;
    }
    page.SetGreyRamp();
}

void CopyRow(const uint8_t* source, int32_t sourceBpp, int32_t width, uint8_t* target) {
    switch (sourceBpp) {
        case 4:
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t packed = source[x / 2];
                // The high half comes first: 0xA3 gives pixels 10 and 3.
                target[x] = (x % 2 == 0) ? static_cast<uint8_t>(packed >> 4) : static_cast<uint8_t>(packed & 0x0F);
            }
            return;
        case 16:  // 5-5-5 little-endian words, blue in the low bits
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t word = static_cast<uint32_t>(source[2 * x] | (source[2 * x + 1] << 8));
                uint8_t* pixel = target + static_cast<size_t>(x) * 3;
                // Scales 0..31 to 0..255, rounding down: 31 gives 255 and 16 gives 131. The top
                // bit of the word is ignored.
                pixel[0] = static_cast<uint8_t>((word & 0x1F) * 255 / 31);
                pixel[1] = static_cast<uint8_t>(((word >> 5) & 0x1F) * 255 / 31);
                pixel[2] = static_cast<uint8_t>(((word >> 10) & 0x1F) * 255 / 31);
            }
            return;
        default:
            std::memcpy(target, source, (static_cast<size_t>(sourceBpp) * static_cast<size_t>(width) + 7) / 8);
            if (sourceBpp == 1 && width % 8 != 0) {
                // Clears the bits beyond the width. Width 10 keeps two bits of byte 1, mask 0xC0.
                // A multiple of 8 has no partial byte, so the condition skips it.
                target[width / 8] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
            }
    }
}

}  // namespace

Page PageFromRows(const PixelRows& rows) {
    if (rows.pixels == nullptr) throw ImageError("No pixels were given");
    CheckDimensions(rows.width, rows.height);
    const int32_t bpp = rows.bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        throw ImageError("Unsupported bit depth: " + std::to_string(bpp) + " bits per pixel");
    }
    // Computed in 64 bits so that depth times width cannot overflow, and rounded up to whole
    // bytes: 10 pixels at 1 bit need 2.
    const int64_t rowBytes = (static_cast<int64_t>(bpp) * rows.width + 7) / 8;
    if (rows.stride < rowBytes) {
        throw ImageError("Invalid row stride " + std::to_string(rows.stride) + ": a row of " + std::to_string(rows.width) +
                         " pixels at " + std::to_string(bpp) + " bits needs " + std::to_string(rowBytes) + " bytes");
    }
    if (rows.colors < 0) throw ImageError("Invalid palette size " + std::to_string(rows.colors));

    Page page;
    page.Allocate(rows.width, rows.height, bpp == 4 ? 8 : (bpp == 16 ? 24 : bpp));
    if (bpp <= 8) {
        if (rows.paletteBGRA == nullptr || rows.colors == 0) {
            SetDefaultPalette(page, bpp);
        } else {
            // Surplus entries are dropped, so 300 colours at 8 bits become 256. A shorter palette
            // keeps its own count.
            const int32_t count = std::min(rows.colors, 1 << bpp);
            for (int32_t i = 0; i < count; ++i) {
                const uint8_t* entry = rows.paletteBGRA + static_cast<size_t>(i) * 4;
                // Entries start with blue, but SetColor takes red first; the fourth byte is not
                // used.
                page.SetColor(i, entry[2], entry[1], entry[0]);
            }
            page.colors = count;
        }
    }
    for (int32_t r = 0; r < rows.height; ++r) {
        const uint8_t* source = rows.pixels + static_cast<size_t>(r) * static_cast<size_t>(rows.stride);
        // Bottom-up input is turned over: with height 3, its first row goes to row 2.
        const int32_t y = rows.topDown ? r : rows.height - 1 - r;
        CopyRow(source, bpp, rows.width, page.Row(y));
    }
    return page;
}

}  // namespace kivimage
