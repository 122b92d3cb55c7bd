/* KivPDF: the optional PDF extension that KivBARCODE loads at run time (libKivPDF.so beside
 * libKivBARCODE.so). Documents are int32 ids (0 = none); page images are KivIMAGE images that
 * the caller releases with ImageDestroy. Pages count from 1. */
#ifndef KIVPDF_H
#define KIVPDF_H

#include <stdint.h>

#include "KivIMAGE.h"

#if defined(KIVPDF_BUILD)
#define KIVPDF_API __attribute__((visibility("default")))
#else
#define KIVPDF_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t PdfDocument;

/* One image drawn on a page: its KivIMAGE image at its own resolution (0 when absent) and its
 * placement on the page in pixels of the page rendered at the requested resolution. */
typedef struct PdfPageImage {
    ImageHandle image;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} PdfPageImage;

KIVPDF_API PdfDocument PDFCreate(const char* path);
KIVPDF_API PdfDocument PDFCreateFromBuffer(const void* data, int32_t size);
KIVPDF_API void PDFDestroy(PdfDocument document);
KIVPDF_API int32_t PDFGetPageCount(PdfDocument document);
/* Renders a page at 72 dpi in the given format code. */
KIVPDF_API ImageHandle PDFCreatePageImage(PdfDocument document, int32_t page, int32_t format);
/* Renders a page at the given resolution; flags is 1 as KivBARCODE calls it. */
KIVPDF_API ImageHandle PDFCreatePageImage2(PdfDocument document, int32_t page, int32_t format, int32_t flags,
                                           int32_t dpiX, int32_t dpiY);
/* Lists the images drawn on a page; *list is released with PDFDeletePageImages. */
KIVPDF_API int32_t PDFGetPageImages(PdfDocument document, int32_t page, int32_t dpiX, int32_t dpiY,
                                    PdfPageImage** list);
KIVPDF_API void PDFDeletePageImages(PdfDocument document, PdfPageImage* list);

#ifdef __cplusplus
}
#endif

#endif
