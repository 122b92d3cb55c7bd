/* KivIMAGE: image loading and pixel access for KivBARCODE and its hosts.
 *
 * Images are identified by ImageHandle ids (never 0 for a live image) from a registry that is
 * safe to use from several threads. Every function accepts any id; an id that is not live (0,
 * negative, never issued, already destroyed) behaves like 0: getters return 0 (or NULL),
 * operations fail. Ids are not reused until the 32-bit counter wraps. Nothing is ever thrown or
 * printed; failures are return values and texts from ImageGetLastError.
 *
 * Pixels are held as rows stored last row first, each row padded to a multiple of 4 bytes
 * (stride = ((bpp * width + 31) / 32) * 4); 1-bit rows hold the leftmost pixel in the most
 * significant bit. Palettes are entries of 4 bytes: blue, green, red, reserved.
 * Depths held: 1 and 8 bits with a palette (8-bit grey is an 8-bit image with the 256-entry
 * identity grey ramp), 24-bit BGR and 32-bit BGRA. Input of 2 or 4 bits is widened to 8 bits
 * with its palette, 16-bit colour becomes 24-bit, 16-bit samples are reduced to 8 bits, and alpha
 * (PNG, TIFF, BMP with an alpha mask) is composited on white. Two-colour 1-bit input stays 1-bit.
 *
 * Files and buffers: BMP (1, 4, 8, 16, 24, 32 bits; bottom-up and top-down; BI_RGB, RLE8, RLE4,
 * BI_BITFIELDS), PNG (every colour type and depth), JPEG (grey, colour, CMYK and YCCK) and TIFF
 * (every page; bi-level with any compression including CCITT G3/G4 stays 1-bit, grey and palette
 * become 8-bit, anything else goes through libtiff's RGBA reader to 24-bit; pages stored mirrored
 * or upside down by their Orientation tag are turned upright). Pixels are kept as stored
 * otherwise (JPEG's Exif orientation is not applied). A page whose width
 * or height exceeds 32767 or whose area exceeds 256,000,000 pixels is refused before any pixel
 * memory is allocated.
 */
#ifndef KIVIMAGE_H
#define KIVIMAGE_H

#include <stdint.h>

#if defined(KIVIMAGE_BUILD)
#define KIVIMAGE_API __attribute__((visibility("default")))
#else
#define KIVIMAGE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ImageHandle;

/* Format codes: 1 BMP, 2 PNG, 3 JPEG, 4 TIFF. */
enum { KIV_FORMAT_BMP = 1, KIV_FORMAT_PNG = 2, KIV_FORMAT_JPEG = 3, KIV_FORMAT_TIFF = 4 };
/* Added to the format code of ImageCreateFromFile and ImageCreateFromBuffer: every page comes
 * out as ImageConvertToGrayScale would make it (1-bit pages stay as they are), colour pages
 * turned into grey row by row while they are decoded, so that no colour copy of a page is held
 * whole: a 24-bit page needs a third of the memory. */
enum { KIV_LOAD_GREY = 0x100 };

/* A bitmap in the layout of a GDI BITMAP: rows top-down, widthBytes bytes each. */
typedef struct KivBitmap {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t widthBytes;
    uint16_t planes;
    uint16_t bitsPixel;
    void* bits;
} KivBitmap;

typedef struct KivPaletteEntry {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint8_t flags;
} KivPaletteEntry;

/* A palette in the layout of a GDI LOGPALETTE: numEntries entries follow the header. */
typedef struct KivPalette {
    uint16_t version;
    uint16_t numEntries;
    KivPaletteEntry entries[1];
} KivPalette;

/* Creation. Each returns a new handle with page 1 current, or 0 on failure with the reason in
 * ImageGetLastError(0). The image is the library's own copy; the caller's memory is not kept. */
/* format is a KIV_FORMAT_* code (or 0 or 255), KIV_LOAD_GREY may be added; the data's own signature decides how it is
 * decoded, so a file with a wrong name or code still loads. */
KIVIMAGE_API ImageHandle ImageCreateFromFile(const char* path, int32_t format);
KIVIMAGE_API ImageHandle ImageCreateFromBuffer(const void* data, int32_t size, int32_t format);
/* A packed DIB: an info header (12, 16, 40, 52, 56, 64, 108 or 124 bytes), bit masks after a
 * 40-byte header for BI_BITFIELDS, the colour table, then the pixel rows (bottom-up for a
 * positive height, top-down for a negative one): a BMP file without its 14-byte file header.
 * A DIB carries no length, so the caller vouches that the memory holds what its header says. */
KIVIMAGE_API ImageHandle ImageCreateFromDIB(const void* dib);
/* bitmap: rows top-down, widthBytes each (at least the bytes of one row), 1 plane, 1, 4, 8, 16
 * (5-5-5), 24 or 32 bits. palette may be NULL: then 1-bit is black (0) and white (1) and 4- and
 * 8-bit a grey ramp; it is always ignored above 8 bits, and entries past 2^bits are ignored. */
KIVIMAGE_API ImageHandle ImageCreateFromBitmap(const KivBitmap* bitmap, const KivPalette* palette);
/* Copies width x height pixels of bpp bits (1, 4, 8, 24 or 32) from rows of stride bytes,
 * ordered top-down when rowsTopDown is non-zero, else bottom-up. paletteBGRA holds colors
 * entries of 4 bytes for depths up to 8 (NULL or 0 colours: a grey ramp, or black and white at
 * 1 bit); entries past 2^bpp are ignored. 4-bit pixels are widened to 8 bits. */
KIVIMAGE_API ImageHandle ImageCreateFromPixels(const void* pixels, int32_t width, int32_t height, int32_t bpp,
                                               int32_t stride, int32_t rowsTopDown, const uint8_t* paletteBGRA,
                                               int32_t colors);
KIVIMAGE_API void ImageDestroy(ImageHandle image);

/* Pages count from 1; all other operations act on the current page. */
KIVIMAGE_API int32_t ImageGetPageCount(ImageHandle image);
/* Returns 0 on success, -1 for a bad handle or page (the current page is then unchanged). */
KIVIMAGE_API int32_t ImageSetCurrentPage(ImageHandle image, int32_t page);
KIVIMAGE_API int32_t ImageGetCurrentPage(ImageHandle image);

/* Size, depth and palette of the current page. ImageGetNumColors is 0 above 8 bits. */
KIVIMAGE_API int32_t ImageGetWidth(ImageHandle image);
KIVIMAGE_API int32_t ImageGetHeight(ImageHandle image);
KIVIMAGE_API int32_t ImageGetBpp(ImageHandle image);
KIVIMAGE_API int32_t ImageGetNumColors(ImageHandle image);
/* Non-zero for an 8-bit page whose 256 palette entries are the identity grey ramp. */
KIVIMAGE_API int32_t ImageIsGrayScale(ImageHandle image);
KIVIMAGE_API uint8_t ImageIsValid(ImageHandle image);
/* The current page's rows. The address stays valid until the image is destroyed or
 * ImageConvertToGrayScale changes the page's depth. */
KIVIMAGE_API uint8_t* ImageGetBits(ImageHandle image);
/* 2^bpp entries at 1 and 8 bits (those past ImageGetNumColors are black); NULL above 8 bits. */
KIVIMAGE_API const uint8_t* ImageGetPalette(ImageHandle image);

/* In-place operations on the current page; 0 on success, -1 on failure. */
/* To 8-bit grey with the identity ramp: grey = 0.2992 R + 0.5868 G + 0.114 B (single-precision
 * constants, double arithmetic, truncated; white gives 254), through the palette at 1 and 8
 * bits; the fourth byte of 32-bit pixels is ignored. A grey page is left as it is. */
KIVIMAGE_API int32_t ImageConvertToGrayScale(ImageHandle image);
/* 3 x 3 morphology that keeps the page's depth and palette. Pixels compare by their grey value
 * (as above); each pixel takes the value of one pixel of its 3 x 3 neighbourhood, and pixels
 * outside the page are absent (neither ink nor paper). Ties keep the centre, else the first
 * neighbour in reading order. 1-bit pages work on the packed bits: ink is the darker entry.
 * Dilate: the darkest pixel of the neighbourhood, so dark ink grows by one pixel (grey: the
 * minimum). Erode: the lightest, so dark ink shrinks by one pixel (grey: the maximum).
 * Despeck: a pixel darker than all its neighbours takes the darkest neighbour's value, one
 * lighter than all takes the lightest's (grey: clamped to the neighbours' range). Isolated dots
 * and holes vanish; lines, edges and pairs of pixels stay. */
KIVIMAGE_API int32_t ImageDilate(ImageHandle image);
KIVIMAGE_API int32_t ImageErode(ImageHandle image);
KIVIMAGE_API int32_t ImageDespeck(ImageHandle image);

/* Writes a terminated English text explaining the image's last failure (empty when none) into
 * buffer, at most size bytes; nothing when buffer is NULL or size is not positive. For a live
 * image: its last failed operation, or the later TIFF pages dropped as unreadable while loading.
 * For 0 or any other dead handle: the failure of the calling thread's latest creation call
 * (empty when it succeeded). A longer text is cut to fit. */
KIVIMAGE_API void ImageGetLastError(ImageHandle image, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
