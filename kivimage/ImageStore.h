// KivIMAGE internals: pages, images, the handle registry and the size limits every decoder obeys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "KivIMAGE.h"

namespace kivimage {

// Largest accepted side and area; checked on header values before any pixel memory is allocated.
constexpr int32_t kMaxSide = 32767;
constexpr int64_t kMaxPixels = 256000000;
// Decoded bytes one image may hold over all its pages (a many-page TIFF can share one small
// compressed strip between huge pages).
constexpr int64_t kMaxImageBytes = int64_t{2} << 30;

// Every failure inside the library is thrown as an ImageError; the exports turn it into a return
// value and the text of ImageGetLastError.
class ImageError : public std::runtime_error {
public:
    explicit ImageError(const std::string& text) : std::runtime_error(text) {}
};

// Throws "image too large" (or "invalid size") unless width x height is an acceptable page size.
void CheckDimensions(int64_t width, int64_t height);
// Row size in bytes at bpp bits per pixel, padded to 4 bytes.
inline int32_t StrideFor(int32_t bpp, int32_t width) {
    return static_cast<int32_t>(((static_cast<int64_t>(bpp) * width + 31) / 32) * 4);
}

struct Page {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bpp = 0;  // 1, 8, 24 or 32 (4-bit input is widened to 8)
    int32_t stride = 0;
    int32_t colors = 0;            // palette entries in use; 0 for 24 and 32 bits
    std::vector<uint8_t> palette;  // 4 bytes an entry (B, G, R, 0), always 2^bpp entries for bpp <= 8
    std::vector<uint8_t> bits;     // rows, last row first

    // Sizes the page (zeroed pixels) after checking the limits; palettes start black.
    void Allocate(int32_t pageWidth, int32_t pageHeight, int32_t pageBpp);
    uint8_t* Row(int32_t y) { return bits.data() + static_cast<size_t>(height - 1 - y) * stride; }
    const uint8_t* Row(int32_t y) const { return bits.data() + static_cast<size_t>(height - 1 - y) * stride; }
    void SetColor(int32_t index, uint8_t red, uint8_t green, uint8_t blue);
    void SetGreyRamp();     // 8 bits: entry i = (i, i, i), 256 colours
    void SetBlackWhite();   // 1 bit: entry 0 black, entry 1 white
    bool HasGreyRamp() const;
};

// How a decoder lays out the pages it makes: as the file holds them, or with every colour page
// turned into 8-bit grey row by row while it is decoded (KIV_LOAD_GREY), so that no colour copy
// of the page is ever held whole.
struct DecodeOptions {
    bool grey = false;
};

// The page a decoder fills with colour rows. Each row's BGR (24) or BGRA (32) pixels go where
// Row says; Done(y) must follow each row. Loading grey, one row of colour is kept and turned into
// the grey page's row at Done, with the weights ImageConvertToGrayScale uses.
class ColourRows {
public:
    ColourRows(Page& page, const DecodeOptions& options) : page_(page), grey_(options.grey) {}
    // The bits a pixel takes in the page being made, for the byte accounting of many pages.
    static int32_t PageBpp(int32_t colourBpp, const DecodeOptions& options) { return options.grey ? 8 : colourBpp; }
    void Allocate(int32_t width, int32_t height, int32_t colourBpp);
    uint8_t* Row(int32_t y) { return grey_ ? colour_.data() : page_.Row(y); }
    void Done(int32_t y);

private:
    Page& page_;
    bool grey_;
    int32_t bytesPerPixel_ = 3;
    std::vector<uint8_t> colour_;  // the row being made, when loading grey
};

struct Image {
    std::mutex lock;  // serialises operations and getters on this image
    std::vector<Page> pages;
    int32_t current = 0;  // index into pages
    std::string lastError;

    Page& CurrentPage() { return pages[static_cast<size_t>(current)]; }
};

// The registry of live images. Ids count up from 1 and are not reused until the counter wraps, so
// a destroyed id stays dead.
ImageHandle RegisterImage(std::unique_ptr<Image> image);
std::shared_ptr<Image> FindImage(ImageHandle handle);
void UnregisterImage(ImageHandle handle);

// Adds the bytes of a page about to be allocated to an image's running total; throws "image too
// large" once the total would pass kMaxImageBytes.
void ReserveImageBytes(int64_t& totalBytes, int32_t width, int32_t height, int32_t bpp);

}  // namespace kivimage
