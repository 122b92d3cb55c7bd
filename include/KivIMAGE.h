/* KivIMAGE: image loading and pixel access for KivBARCODE and its hosts.
 *
 * Images are identified by ImageHandle ids (never 0 for a live image). Every function accepts any
 * id; an id that is not live behaves like 0: getters return 0 (or NULL), operations fail.
 * Pixels are held as rows stored last row first, each row padded to a multiple of 4 bytes
 * (stride = ((bpp * width + 31) / 32) * 4); 1-bit rows hold the leftmost pixel in the most
 * significant bit. Palettes are entries of 4 bytes: blue, green, red, reserved.
 * Supported depths: 1, 4 and 8 bits with a palette (8-bit grey is an 8-bit image with a grey
 * ramp palette), 24-bit BGR and 32-bit BGRA.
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

/* Creation. Each returns a new handle, or 0 on failure with the reason in ImageGetLastError(0). */
KIVIMAGE_API ImageHandle ImageCreateFromFile(const char* path, int32_t format);
KIVIMAGE_API ImageHandle ImageCreateFromBuffer(const void* data, int32_t size, int32_t format);
/* A packed DIB: BITMAPINFOHEADER, colour table, pixel rows (bottom-up for a positive height). */
KIVIMAGE_API ImageHandle ImageCreateFromDIB(const void* dib);
/* palette may be NULL for bitmaps of more than 8 bits per pixel. */
KIVIMAGE_API ImageHandle ImageCreateFromBitmap(const KivBitmap* bitmap, const KivPalette* palette);
/* Copies width x height pixels of bpp bits (1, 4, 8, 24 or 32) from rows of stride bytes,
 * ordered top-down when rowsTopDown is non-zero, else bottom-up. paletteBGRA holds colors
 * entries of 4 bytes for depths up to 8 (NULL: a grey ramp, or black and white at 1 bit). */
KIVIMAGE_API ImageHandle ImageCreateFromPixels(const void* pixels, int32_t width, int32_t height, int32_t bpp,
                                               int32_t stride, int32_t rowsTopDown, const uint8_t* paletteBGRA,
                                               int32_t colors);
KIVIMAGE_API void ImageDestroy(ImageHandle image);

/* Pages count from 1; all other operations act on the current page. */
KIVIMAGE_API int32_t ImageGetPageCount(ImageHandle image);
/* Returns 0 on success, -1 for a bad handle or page (the current page is then unchanged). */
KIVIMAGE_API int32_t ImageSetCurrentPage(ImageHandle image, int32_t page);
KIVIMAGE_API int32_t ImageGetCurrentPage(ImageHandle image);

KIVIMAGE_API int32_t ImageGetWidth(ImageHandle image);
KIVIMAGE_API int32_t ImageGetHeight(ImageHandle image);
KIVIMAGE_API int32_t ImageGetBpp(ImageHandle image);
KIVIMAGE_API int32_t ImageGetNumColors(ImageHandle image);
KIVIMAGE_API int32_t ImageIsGrayScale(ImageHandle image);
KIVIMAGE_API uint8_t ImageIsValid(ImageHandle image);
KIVIMAGE_API uint8_t* ImageGetBits(ImageHandle image);
KIVIMAGE_API const uint8_t* ImageGetPalette(ImageHandle image);

/* In-place operations on the current page; 0 on success, -1 on failure. */
KIVIMAGE_API int32_t ImageConvertToGrayScale(ImageHandle image);
KIVIMAGE_API int32_t ImageDilate(ImageHandle image);
KIVIMAGE_API int32_t ImageErode(ImageHandle image);
KIVIMAGE_API int32_t ImageDespeck(ImageHandle image);

/* Writes a terminated English text explaining the image's last failure (empty when none) into
 * buffer, at most size bytes. Handle 0 gives the last creation failure of the calling thread. */
KIVIMAGE_API void ImageGetLastError(ImageHandle image, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
