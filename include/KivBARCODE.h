/* KivBARCODE: barcode recognition.
 *
 * Two families of exports work alike: the flat family (ReadBarcode, SetScanInterval, ...) acts on
 * one reader shared by the whole process; the handle family (fReadBarcode, fSetScanInterval, ...)
 * acts on a reader made by fCreateReader. A ReaderHandle is an id, never 0 for a live reader; an
 * id that is not live behaves as 0: setters do nothing, getters return 0, reads return 0 or -1 as
 * documented. Narrow strings are bytes (UTF-8 in practice); wide strings are 16-bit UTF-16 units.
 * No export throws or prints; failures are return values and the reader's error text.
 *
 * Defaults of a fresh reader (and of the process-wide one): it reads NO symbology until one is
 * switched on with a SetRead... call; it scans rows left to right only (scan right 1, the other
 * three directions 0); it looks for 1 barcode (the passes stop once that many are found); scan
 * interval 3 pixels; threshold 0 (automatic passes); page 0 (every page); scan rectangle 0,0,0,0
 * (the whole image); error check off; no named options.
 *
 * Text getters (GetBarcodeString, fGetBarcodeString, fGetBarcodeStringW): ask for the length by
 * passing size 0 (buffer may then be NULL): the result is the text length + 1, the size to
 * allocate. When size is not larger than the text, nothing is written and the result is again
 * length + 1; otherwise the text and a terminating 0 are written and the result is 0. A bad
 * index gives -1. Texts may hold any byte, 0 included; byte-oriented symbologies carry their
 * bytes as encoded (QR Code byte mode and Data Matrix: ISO-8859-1 unless the symbol says
 * otherwise). fGetBarcodeStringW gives each byte of the text as one 16-bit unit of the same
 * value (0-255), so ISO-8859-1 text comes out as UTF-16. GetErrorText/fGetErrorText never write
 * more than size bytes (fGetErrorText always terminates, and gives "Invalid handle" for a dead
 * handle; GetErrorText pads a shorter text with zero bytes up to size and leaves a text of size
 * or more characters unterminated).
 *
 * Error texts of the reads (the texts begin as quoted; some add a reason after them):
 *   "Cannot determine the file extension"  format 255 and no dot in the path, or more than 4
 *                                          characters after its last dot (also any buffer read
 *                                          with format 255: a buffer has no name)
 *   "Cannot identify the supported file format by extension"  format 0, given or from the name
 *   "Cannot load image file"               the file or buffer gave no image (": Image too large:
 *                                          ..." names the limit; ": Page N ..." a damaged page)
 *   "Cannot find KivPDF.dll file."         libKivPDF.so or one of its functions is missing beside
 *                                          libKivBARCODE.so
 *   "Cannot load PDF document"             the extension opened no document
 *   "Cannot create image from PDF document (page N)"  a page gave no image; the other pages are
 *                                          read and their results kept, the read returns -1
 *   "Cannot load bitmap."                  ReadBarcodeDIB/ReadBarcodeBitmap made no image
 *   "Cannot initialize image for recognition"  the image could not be made grey
 * A read that ran to its end but left work undone keeps its results and count and says why:
 *   "The read stopped at its time limit (option TIMEOUT); ..." and
 *   "Only the first N of M pages were read (option PAGE_LIMIT)".
 *
 * Threads: readers made with fCreateReader are independent, and different readers may read at
 * the same time on different threads (the PDF extension serialises its own calls). One reader
 * serves one call at a time: do not call into the same handle from two threads at once. The
 * flat family shares one process-wide reader, so its calls must not overlap. Creating and
 * destroying readers is safe from any thread.
 *
 * Results stay valid until the next read on the same reader or its destruction; a read empties
 * them and the error text first, also when it fails. Results come page by page. On a page the
 * standard passes give the linear, stacked and postal symbols first (Code 39, Code 128,
 * Interleaved 2 of 5, Codabar, Code 11, Code 93, PDF417, EAN-13, EAN-8, UPC-A, UPC-E, then
 * postal), each EAN/UPC symbol followed by its add-on, then the matrix symbols (Data Matrix, QR
 * Code); symbols found by the further readings (option RECOVERY) follow them.
 *
 * Corners (GetBarcodeBoundStart: points 1 and 2; GetBarcodeBoundEnd: points 3 and 4) are pixels,
 * x to the right and y down from the top row, each cut to 16 bits. For a linear, stacked or
 * postal symbol points 1 and 2 are the two ends of its start edge and points 3 and 4 those of
 * its stop edge, each pair in the same sense: for linear and postal symbols the end with the
 * smaller y (rows) or x (columns) first, for PDF417 its first row's end first. For a matrix
 * symbol points 1, 2, 3, 4 are its own top-left, bottom-left, top-right and bottom-right corners
 * wherever the symbol is turned. Either way the outline is the polygon 1, 2, 4, 3. Directions:
 * see KIV_DIR_* below.
 */
#ifndef KIVBARCODE_H
#define KIVBARCODE_H

#include <stdint.h>

#include "KivIMAGE.h"

#if defined(KIVBARCODE_BUILD)
#define KIVBARCODE_API __attribute__((visibility("default")))
#else
#define KIVBARCODE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ReaderHandle;

/* Symbology ids returned by GetBarcodeType. */
enum {
    KIV_CODE11 = 1, KIV_CODE39 = 2, KIV_CODE93 = 3, KIV_CODE128 = 4, KIV_CODABAR = 5, KIV_INTER2OF5 = 6,
    KIV_EAN8 = 7, KIV_UPCE = 8, KIV_EAN13 = 9, KIV_UPCA = 10, KIV_ADDON2 = 11, KIV_ADDON5 = 12,
    KIV_PDF417 = 13, KIV_DATAMATRIX = 14, KIV_QRCODE = 15, KIV_POSTNET = 16, KIV_PLANET = 17,
    KIV_RM4SCC = 18, KIV_AUSTRALIAPOST = 19, KIV_INTELLIGENTMAIL = 20
};

/* Reading directions returned by GetBarcodeDirection (0 for matrix symbols): the direction in
 * which the symbol's text reads from its start to its stop pattern in the image. LEFT: rows read
 * right to left (the symbol is upside down); RIGHT: rows read left to right (upright); UP: columns
 * read bottom to top; DOWN: columns read top to bottom. */
enum { KIV_DIR_LEFT = 1, KIV_DIR_RIGHT = 2, KIV_DIR_UP = 3, KIV_DIR_DOWN = 4 };

/* Reader lifetime (handle family). fCreateReader returns 0 when out of memory. */
KIVBARCODE_API ReaderHandle fCreateReader(void);
KIVBARCODE_API void fDestroyReader(ReaderHandle reader);

/* Settings. Setters normalise: scan interval <= 0 -> 1; flags non-zero -> 1; the flat
 * SetThresholdLevel and SetScanPage store negative values as 0, their handle twins unchanged. */
KIVBARCODE_API void SetScanInterval(int32_t value);
KIVBARCODE_API int32_t GetScanInterval(void);
KIVBARCODE_API void fSetScanInterval(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetScanInterval(ReaderHandle reader);
KIVBARCODE_API void SetThresholdLevel(int32_t value);
KIVBARCODE_API int32_t GetThresholdLevel(void);
KIVBARCODE_API void fSetThresholdLevel(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetThresholdLevel(ReaderHandle reader);
KIVBARCODE_API void SetBarcodesToRead(int32_t value);
KIVBARCODE_API int32_t GetBarcodesToRead(void);
KIVBARCODE_API void fSetBarcodesToRead(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetBarcodesToRead(ReaderHandle reader);
KIVBARCODE_API void SetScanPage(int32_t value);
KIVBARCODE_API int32_t GetScanPage(void);
KIVBARCODE_API void fSetScanPage(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetScanPage(ReaderHandle reader);

KIVBARCODE_API void SetScanRight(int32_t value);
KIVBARCODE_API int32_t GetScanRight(void);
KIVBARCODE_API void fSetScanRight(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetScanRight(ReaderHandle reader);
KIVBARCODE_API void SetScanLeft(int32_t value);
KIVBARCODE_API int32_t GetScanLeft(void);
KIVBARCODE_API void fSetScanLeft(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetScanLeft(ReaderHandle reader);
KIVBARCODE_API void SetScanUp(int32_t value);
KIVBARCODE_API int32_t GetScanUp(void);
KIVBARCODE_API void fSetScanUp(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetScanUp(ReaderHandle reader);
KIVBARCODE_API void SetScanDown(int32_t value);
KIVBARCODE_API int32_t GetScanDown(void);
KIVBARCODE_API void fSetScanDown(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetScanDown(ReaderHandle reader);
KIVBARCODE_API void SetErrorCheck(int32_t value);
KIVBARCODE_API int32_t GetErrorCheck(void);
KIVBARCODE_API void fSetErrorCheck(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetErrorCheck(ReaderHandle reader);

KIVBARCODE_API void SetReadCode11(int32_t value);
KIVBARCODE_API int32_t GetReadCode11(void);
KIVBARCODE_API void fSetReadCode11(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadCode11(ReaderHandle reader);
KIVBARCODE_API void SetReadCode39(int32_t value);
KIVBARCODE_API int32_t GetReadCode39(void);
KIVBARCODE_API void fSetReadCode39(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadCode39(ReaderHandle reader);
KIVBARCODE_API void SetReadCode93(int32_t value);
KIVBARCODE_API int32_t GetReadCode93(void);
KIVBARCODE_API void fSetReadCode93(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadCode93(ReaderHandle reader);
KIVBARCODE_API void SetReadCode128(int32_t value);
KIVBARCODE_API int32_t GetReadCode128(void);
KIVBARCODE_API void fSetReadCode128(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadCode128(ReaderHandle reader);
KIVBARCODE_API void SetReadCodabar(int32_t value);
KIVBARCODE_API int32_t GetReadCodabar(void);
KIVBARCODE_API void fSetReadCodabar(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadCodabar(ReaderHandle reader);
KIVBARCODE_API void SetReadInter2of5(int32_t value);
KIVBARCODE_API int32_t GetReadInter2of5(void);
KIVBARCODE_API void fSetReadInter2of5(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadInter2of5(ReaderHandle reader);
KIVBARCODE_API void SetReadEAN13(int32_t value);
KIVBARCODE_API int32_t GetReadEAN13(void);
KIVBARCODE_API void fSetReadEAN13(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadEAN13(ReaderHandle reader);
KIVBARCODE_API void SetReadEAN8(int32_t value);
KIVBARCODE_API int32_t GetReadEAN8(void);
KIVBARCODE_API void fSetReadEAN8(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadEAN8(ReaderHandle reader);
KIVBARCODE_API void SetReadUPCA(int32_t value);
KIVBARCODE_API int32_t GetReadUPCA(void);
KIVBARCODE_API void fSetReadUPCA(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadUPCA(ReaderHandle reader);
KIVBARCODE_API void SetReadUPCE(int32_t value);
KIVBARCODE_API int32_t GetReadUPCE(void);
KIVBARCODE_API void fSetReadUPCE(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadUPCE(ReaderHandle reader);
KIVBARCODE_API void SetReadAdd2(int32_t value);
KIVBARCODE_API int32_t GetReadAdd2(void);
KIVBARCODE_API void fSetReadAdd2(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadAdd2(ReaderHandle reader);
KIVBARCODE_API void SetReadAdd5(int32_t value);
KIVBARCODE_API int32_t GetReadAdd5(void);
KIVBARCODE_API void fSetReadAdd5(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadAdd5(ReaderHandle reader);
KIVBARCODE_API void SetReadPostNet(int32_t value);
KIVBARCODE_API int32_t GetReadPostNet(void);
KIVBARCODE_API void fSetReadPostNet(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadPostNet(ReaderHandle reader);
KIVBARCODE_API void SetReadRM4SCC(int32_t value);
KIVBARCODE_API int32_t GetReadRM4SCC(void);
KIVBARCODE_API void fSetReadRM4SCC(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadRM4SCC(ReaderHandle reader);
KIVBARCODE_API void SetReadPDF417(int32_t value);
KIVBARCODE_API int32_t GetReadPDF417(void);
KIVBARCODE_API void fSetReadPDF417(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadPDF417(ReaderHandle reader);
KIVBARCODE_API void SetReadDataMatrix(int32_t value);
KIVBARCODE_API int32_t GetReadDataMatrix(void);
KIVBARCODE_API void fSetReadDataMatrix(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadDataMatrix(ReaderHandle reader);
KIVBARCODE_API void SetReadQRCode(int32_t value);
KIVBARCODE_API int32_t GetReadQRCode(void);
KIVBARCODE_API void fSetReadQRCode(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadQRCode(ReaderHandle reader);
KIVBARCODE_API void SetReadPlanet(int32_t value);
KIVBARCODE_API int32_t GetReadPlanet(void);
KIVBARCODE_API void fSetReadPlanet(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadPlanet(ReaderHandle reader);
KIVBARCODE_API void SetReadIntelligentMail(int32_t value);
KIVBARCODE_API int32_t GetReadIntelligentMail(void);
KIVBARCODE_API void fSetReadIntelligentMail(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadIntelligentMail(ReaderHandle reader);
KIVBARCODE_API void SetReadAustraliaPost(int32_t value);
KIVBARCODE_API int32_t GetReadAustraliaPost(void);
KIVBARCODE_API void fSetReadAustraliaPost(ReaderHandle reader, int32_t value);
KIVBARCODE_API int32_t fGetReadAustraliaPost(ReaderHandle reader);
KIVBARCODE_API void SetScanRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
KIVBARCODE_API void GetScanRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
KIVBARCODE_API void fSetScanRect(ReaderHandle reader, int32_t left, int32_t top, int32_t right, int32_t bottom);
KIVBARCODE_API void fGetScanRect(ReaderHandle reader, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

/* Named integer options; names are case-sensitive, a value of -1 reads as absent, other names
 * are stored and ignored. fSetOptionW converts the name to UTF-8 and keeps at most 29 bytes.
 *   QZREDUCER        quiet zone the linear decoders ask for: 1 (default, full) to 3 (least)
 *   DILATE, ERODE, DESPECKLE  above 0: the operation is applied to the image once before the
 *                    read (to the host's own image for ReadBarcodeImage)
 *   THRESHOLD_FROM, THRESHOLD_TO, THRESHOLD_STEP  the grey thresholds of the extra passes, from,
 *                    to (inclusive) and step; all three needed (default 112, 144, 96, 160, 80,
 *                    176, 64, 192)
 *   PDF_RENDER_DPI   resolution of rendered PDF pages (default 300)
 *   PDF_RENDER_FMT   render format of a single PDF page read (SetScanPage n >= 1): 1 bi-level,
 *                    2 grey (default), 3 colour; reads of every page render grey
 *   RECOVERY         0: only the standard passes; otherwise (default) further readings when
 *                    they find fewer barcodes than asked for
 *   TIMEOUT          milliseconds a read may take; 0 or absent: no limit
 *   PAGE_LIMIT       the most pages of one document a read scans; 0 or absent: every page
 *   PDF_RENDER_TIMEOUT  milliseconds the PDF renderer may take for one page (or to open the
 *                    document) before it is ended and the page counts as not rendered; 0 or
 *                    absent: 60000. Under TIMEOUT a page still rendering when the time is up
 *                    ends the read with the pages before it. Without the renderer program
 *                    beside KivPDF pages are drawn in this process and both bounds are looked
 *                    at between bands of a page's rows (see KivPDF.h) */
KIVBARCODE_API void SetOption(const char* name, int32_t value);
KIVBARCODE_API void fSetOption(ReaderHandle reader, const char* name, int32_t value);
KIVBARCODE_API void fSetOptionW(ReaderHandle reader, const uint16_t* name, int32_t value);

/* Reading. Format: 1 BMP, 2 PNG, 3 JPEG, 4 TIFF, 5 PDF, 255 from the file name's extension (0
 * fails; other codes go to the image library, which decodes by content); only the low 8 bits
 * count. Each returns the number of barcodes found, or -1 on failure (GetErrorText says why),
 * with these differences: with a dead handle the file and buffer reads return 0 and the others
 * -1; ReadBarcodeDIB and ReadBarcodeImage return the count (0) also when recognition cannot
 * start. SetScanPage n >= 1 reads only page n of a document (past the last page: a TIFF's last
 * page, unless pages were lost to damage, which fails; nothing for a PDF); 0 reads every page;
 * results carry their page numbers.
 * ReadBarcodeImage reads the image's current page and leaves it current, but works on the
 * host's image itself: a page that is neither 1-bit two-colour nor 8-bit grey is converted to
 * 8-bit grey in place, and DILATE, ERODE and DESPECKLE change its pixels. */
KIVBARCODE_API int32_t ReadBarcode(const char* path);
KIVBARCODE_API int32_t ReadBarcodeEx(const char* path, int32_t format);
KIVBARCODE_API int32_t ReadBarcodeBuffer(const void* buffer, int32_t size, int32_t format);
KIVBARCODE_API int32_t ReadBarcodeBitmap(const KivBitmap* bitmap, const KivPalette* palette);
KIVBARCODE_API int32_t ReadBarcodeDIB(const void* dib);
KIVBARCODE_API int32_t ReadBarcodeImage(ImageHandle image);
KIVBARCODE_API int32_t fReadBarcode(ReaderHandle reader, const char* path);
KIVBARCODE_API int32_t fReadBarcodeEx(ReaderHandle reader, const char* path, int32_t format);
KIVBARCODE_API int32_t fReadBarcodeBuffer(ReaderHandle reader, const void* buffer, int32_t size, int32_t format);
KIVBARCODE_API int32_t fReadBarcodeBitmap(ReaderHandle reader, const KivBitmap* bitmap, const KivPalette* palette);
KIVBARCODE_API int32_t fReadBarcodeDIB(ReaderHandle reader, const void* dib);
KIVBARCODE_API int32_t fReadBarcodeImage(ReaderHandle reader, ImageHandle image);

/* Results of the last read, by index from 0. */
KIVBARCODE_API int32_t GetNumBarcodes(void);
KIVBARCODE_API int32_t GetBarcodeString(int32_t index, char* buffer, uint32_t size);
KIVBARCODE_API int32_t GetBarcodeType(int32_t index);
KIVBARCODE_API int32_t GetBarcodeDirection(int32_t index);
KIVBARCODE_API int32_t GetBarcodePage(int32_t index);
KIVBARCODE_API void GetBarcodeBoundStart(int32_t index, int16_t* x1, int16_t* y1, int16_t* x2, int16_t* y2);
KIVBARCODE_API void GetBarcodeBoundEnd(int32_t index, int16_t* x3, int16_t* y3, int16_t* x4, int16_t* y4);
KIVBARCODE_API int32_t GetBarcodeParams(int32_t index, const char* name);
KIVBARCODE_API void GetErrorText(char* buffer, int32_t size);
KIVBARCODE_API int32_t fGetNumBarcodes(ReaderHandle reader);
KIVBARCODE_API int32_t fGetBarcodeString(ReaderHandle reader, int32_t index, char* buffer, uint32_t size);
KIVBARCODE_API int32_t fGetBarcodeStringW(ReaderHandle reader, int32_t index, uint16_t* buffer, uint32_t size);
KIVBARCODE_API int32_t fGetBarcodeType(ReaderHandle reader, int32_t index);
KIVBARCODE_API int32_t fGetBarcodeDirection(ReaderHandle reader, int32_t index);
KIVBARCODE_API int32_t fGetBarcodePage(ReaderHandle reader, int32_t index);
KIVBARCODE_API void fGetBarcodeBoundStart(ReaderHandle reader, int32_t index, int16_t* x1, int16_t* y1, int16_t* x2,
                                          int16_t* y2);
KIVBARCODE_API void fGetBarcodeBoundEnd(ReaderHandle reader, int32_t index, int16_t* x3, int16_t* y3, int16_t* x4,
                                        int16_t* y4);
KIVBARCODE_API int32_t fGetBarcodeParams(ReaderHandle reader, int32_t index, const char* name);
KIVBARCODE_API void fGetErrorText(ReaderHandle reader, char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
