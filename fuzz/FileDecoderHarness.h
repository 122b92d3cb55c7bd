// The body shared by the one-format harnesses (bmp_, png_, jpeg_ and tiff_fuzzer): the format's
// decoder on the input, then the invariants every page of KivIMAGE keeps, which the rest of the
// library relies on when it walks rows and palettes without further checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "fuzz/DecodedSize.h"
#include "kivimage/ImageDecoders.h"

namespace fuzz {

inline void CheckPage(const kivimage::Page& page) {
    const bool depthKnown = page.bpp == 1 || page.bpp == 8 || page.bpp == 24 || page.bpp == 32;
    const bool sized = page.width > 0 && page.height > 0 && page.stride == kivimage::StrideFor(page.bpp, page.width) &&
                       page.bits.size() == static_cast<size_t>(page.stride) * static_cast<size_t>(page.height);
    const bool paletteSized = page.bpp > 8 ? page.colors == 0
                                           : page.palette.size() == (size_t{4} << page.bpp) && page.colors >= 0 &&
                                                 page.colors <= (1 << page.bpp);
    if (!depthKnown || !sized || !paletteSized) std::abort();
    // Every byte of the rows is read, so that uninitialised or foreign memory would show.
    volatile uint8_t sink = 0;
    for (uint8_t byte : page.bits) sink = sink ^ byte;
}

template <typename Decode>
int RunDecoder(Decode decode, const uint8_t* data, size_t size) {
    if (size == 0 || !DeclaresSmallPages(data, size)) return 0;
    std::unique_ptr<kivimage::Image> image;
    // Inputs of odd length are decoded as the grey loading does, turning colour rows into grey.
    kivimage::DecodeOptions options;
    options.grey = size % 2 == 1;
    try {
        image = decode(kivimage::ByteSpan{data, size}, options);
    } catch (const kivimage::ImageError&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!image || image->pages.empty()) std::abort();  // success means at least one page
    for (const kivimage::Page& page : image->pages) CheckPage(page);
    return 0;
}

}  // namespace fuzz
