/* KivPDF: the optional PDF extension that KivBARCODE loads at run time (libKivPDF.so beside
 * libKivBARCODE.so). Documents are int32 ids (0 = none); page images are KivIMAGE images that
 * the caller releases with ImageDestroy. Pages count from 1.
 *
 * Every function accepts any argument: an id that is 0, released or never given behaves as 0,
 * and a failure is a return value (0), never a crash or a message on stderr. The functions may
 * be called from several threads.
 *
 * Each document is read by a renderer process of its own, the program kivpdf-renderer beside
 * libKivPDF.so, so that a page on which the PDF renderer aborts fails (0) instead of ending the
 * host; the next call on the document starts a new renderer. Without that program documents are
 * read in the calling process, their calls serialised, and such a page ends the process.
 *
 * A renderer has 60 seconds for each answer (a document's opening, a page's pixels, a page's
 * image list; PDFSetTimeLimits sets other bounds): one that is stuck or too slow is ended, its
 * call fails as for a renderer that died, and the next call starts another. Documents read in
 * the calling process keep the same bounds between bands of a page's rows (a page is drawn in
 * bands of 64 MB) and between a page's embedded images: a page whose time is up fails (0) and
 * images past it are listed with image 0. Poppler offers no way to stop a drawing under way, so
 * there one band's drawing, a walk through the page's whole content, always runs to its end.
 *
 * Pages render on white. Render format codes: 1 = 1-bit bi-level (palette black, white; a pixel
 * is white from grey 128 up, a fixed threshold at half the grey range), 2 = 8-bit grey,
 * 3 = 24-bit colour (BGR); any other code renders 8-bit grey. A page that would be wider or
 * higher than 32767 pixels, or larger than 256 million pixels, at the resolution asked is
 * refused before anything is allocated. */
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

/* PDFCreate opens a regular file; PDFCreateFromBuffer copies the size bytes, so the caller may
 * release them at once. Both return 0 for a document that is damaged, encrypted with a password,
 * or has no pages. */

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
/* Renders a page at the given resolution (dots per inch, 1 or more); flags is ignored
 * (KivBARCODE passes 1). 0 for a bad page number, resolution or size. */
KIVPDF_API ImageHandle PDFCreatePageImage2(PdfDocument document, int32_t page, int32_t format, int32_t flags,
                                           int32_t dpiX, int32_t dpiY);
/* Lists the images drawn on the page in drawing order (images, 1-bit image masks painted black
 * on white, CCITT, JBIG2 and JPEG scans alike): each as an 8-bit grey KivIMAGE image at its own
 * resolution (0 when it cannot be made, e.g. beyond the size limit) with its placement in pixels
 * at the given resolution, rounded. The placement's width and height follow the image's own
 * axes (right - left spans its width), measured by the renderer in whole points; on a page
 * without /Rotate its left and top edges are exact, on a turned page the corner is the
 * renderer's and may not be the top left one. Since
 * the renderer goes through the whole page for each image, a page of more than 256 images gets
 * images only for its largest placements (65536 / count of them); the others are listed with
 * image 0. Returns the number of records and sets *list
 * (NULL when there are none). The images belong to the caller, who destroys each with
 * ImageDestroy, also when leaving some unused; PDFDeletePageImages releases only the list. */
KIVPDF_API int32_t PDFGetPageImages(PdfDocument document, int32_t page, int32_t dpiX, int32_t dpiY,
                                    PdfPageImage** list);
/* Bounds this thread's later calls' waits for renderers (and, for documents read in the calling
 * process, their drawing, as above): each answer within answerMilliseconds of its call (0 or
 * less: 60 seconds), and every answer within readMilliseconds from now (0 or less: no such
 * bound). KivBARCODE sets both at the start of each PDF read (options TIMEOUT and
 * PDF_RENDER_TIMEOUT) and clears them at its end; an extension without this function is still
 * used, with its own bounds. */
KIVPDF_API void PDFSetTimeLimits(int32_t readMilliseconds, int32_t answerMilliseconds);
/* Releases a list from PDFGetPageImages (the document argument is not used); a list that is
 * NULL, unknown or already released is ignored. */
KIVPDF_API void PDFDeletePageImages(PdfDocument document, PdfPageImage* list);

#ifdef __cplusplus
}
#endif

#endif
