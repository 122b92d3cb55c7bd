// KivIMAGE decoders: each turns a file image in memory into pages, or throws ImageError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kivimage/ImageStore.h"

namespace kivimage {

// A file image in memory, not owned.
struct ByteSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The format told by the first bytes (KIV_FORMAT_*), or 0 when they match none.
int32_t SniffFormat(ByteSpan bytes);

// Decodes by content (the signature in the first bytes); the caller's format code is not needed
// to tell the formats apart, but its KIV_LOAD_GREY bit asks for grey pages (1-bit pages stay).
std::unique_ptr<Image> DecodeImage(ByteSpan bytes, int32_t format);

std::unique_ptr<Image> DecodeBmp(ByteSpan bytes, const DecodeOptions& options = {});
std::unique_ptr<Image> DecodePng(ByteSpan bytes, const DecodeOptions& options = {});
std::unique_ptr<Image> DecodeJpeg(ByteSpan bytes, const DecodeOptions& options = {});
std::unique_ptr<Image> DecodeTiff(ByteSpan bytes, const DecodeOptions& options = {});

// A packed DIB: its header tells how many bytes follow, which the caller vouches for.
std::unique_ptr<Image> DecodePackedDib(const uint8_t* dib);

// Wraps one page in a new image with page 1 current.
std::unique_ptr<Image> SinglePageImage(Page page);

}  // namespace kivimage
