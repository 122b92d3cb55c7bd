// The PDF extension on arbitrary bytes: open the document from memory, render its first pages in
// the three formats and list the images drawn on them, as the read path does. The renderer
// itself is not instrumented; what is fuzzed is the extension's handling of what it returns.
// The input is a plain PDF file; its length chooses the work, so that one execution costs one
// render or one image listing a page: length % 4 = 0 lists the page images, 1..3 renders in that
// format code (bilevel, grey, colour), at a resolution that keeps the page under kMaxPagePixels
// (a render at 1 dpi tells the page's size first).
// Documents that name an image larger than kMaxImageSide (/Width or /Height in the file's text)
// are opened and rendered but their images are not listed, to keep executions fast.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "KivIMAGE.h"
#include "KivPDF.h"

namespace {

constexpr int32_t kMaxPages = 2;
constexpr double kMaxPagePixels = 16384;
constexpr long kMaxImageSide = 1024;

// True when the text of the input names a /Width or /Height above the limit.
bool NamesLargeImage(const uint8_t* data, size_t size) {
    for (const char* key : {"/Width", "/Height"}) {
        const size_t length = std::strlen(key);
        for (size_t i = 0; i + length < size; ++i) {
            if (std::memcmp(data + i, key, length) != 0) continue;
            size_t at = i + length;
            while (at < size && (data[at] == ' ' || data[at] == '\n' || data[at] == '\r')) ++at;
            long value = 0;
            while (at < size && data[at] >= '0' && data[at] <= '9' && value <= kMaxImageSide) {
                value = value * 10 + (data[at++] - '0');
            }
            // A reference (/Width 5 0 R) hides the value: count it as large.
            if (value > kMaxImageSide || (at < size && data[at] == ' ' && at + 4 < size && data[at + 3] == 'R')) {
                return true;
            }
        }
    }
    return false;
}

// The renderer builds its process-wide tables (fonts, encodings) when the first document opens
// and frees them when the last one closes: a document kept open for the life of the process
// keeps them, which makes an execution several times faster.
PdfDocument KeepRendererTables() {
    static const char kMinimal[] =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
        "trailer << /Root 1 0 R >>\n%%EOF\n";
    return PDFCreateFromBuffer(kMinimal, static_cast<int32_t>(sizeof kMinimal - 1));
}

void TouchImage(ImageHandle image) {
    if (image == 0) return;
    if (ImageGetWidth(image) <= 0 || ImageGetHeight(image) <= 0 || ImageGetBits(image) == nullptr) std::abort();
    ImageDestroy(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PdfDocument keeper = KeepRendererTables();
    (void)keeper;
    const PdfDocument document = PDFCreateFromBuffer(data, static_cast<int32_t>(size));
    if (document == 0) return 0;
    const int32_t format = static_cast<int32_t>(size % 4);
    const bool listImages = format == 0 && !NamesLargeImage(data, size);
    const int32_t pages = PDFGetPageCount(document);
    for (int32_t page = 1; page <= pages && page <= kMaxPages; ++page) {
        if (format != 0) {
            const ImageHandle probe = PDFCreatePageImage2(document, page, 2, 1, 1, 1);
            if (probe == 0) continue;
            const double area = static_cast<double>(ImageGetWidth(probe)) * ImageGetHeight(probe);
            TouchImage(probe);
            const int32_t dpi = static_cast<int32_t>(std::fmin(72, std::floor(std::sqrt(kMaxPagePixels / area))));
            if (dpi >= 1) TouchImage(PDFCreatePageImage2(document, page, format, 1, dpi, dpi));
            continue;
        }
        if (!listImages) continue;
        PdfPageImage* list = nullptr;
        const int32_t count = PDFGetPageImages(document, page, 72, 72, &list);
        if (count < 0 || (count > 0 && list == nullptr)) std::abort();
        for (int32_t i = 0; i < count; ++i) TouchImage(list[i].image);
        PDFDeletePageImages(document, list);
    }
    PDFDestroy(document);
    return 0;
}
