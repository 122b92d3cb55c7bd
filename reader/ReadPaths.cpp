#include "reader/ReadPaths.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KivPDF.h"
#include "reader/BarcodeReader.h"
#include "symbologies/DecoderTable.h"

namespace {

constexpr char kNoExtension[] = "Cannot determine the file extension";
constexpr char kUnknownFormat[] = "Cannot identify the supported file format by extension";
constexpr char kCannotLoadImage[] = "Cannot load image file";
constexpr char kNoPdfExtension[] = "Cannot find KivPDF.dll file.";
constexpr char kCannotLoadPdf[] = "Cannot load PDF document";
constexpr char kCannotRenderPdf[] = "Cannot create image from PDF document";
constexpr char kCannotLoadBitmap[] = "Cannot load bitmap.";
constexpr char kInvalidImage[] = "Invalid image handle";
constexpr char kOutOfTime[] = "The read stopped at its time limit (option TIMEOUT); the results found until then are kept";
constexpr size_t kImageErrorSize = 500;
constexpr int32_t kDefaultPdfDpi = 300;
constexpr int32_t kDefaultPdfFormat = 2;
constexpr int32_t kAllPagesPdfFormat = 2;

int32_t Fail(BarcodeReader& reader, const char* text) {
    reader.SetErrorText(text);
    return -1;
}

int32_t ResultCount(const BarcodeReader& reader) { return static_cast<int32_t>(reader.results.size()); }

// The option PAGE_LIMIT: the most pages of one document a read scans; absent or 0 or less means
// every page. A document with more pages has its first ones read and says so.
int32_t PageLimit(const BarcodeReader& reader) { return reader.GetOptionValue("PAGE_LIMIT"); }

int32_t PagesToRead(const BarcodeReader& reader, int32_t pages) {
    const int32_t limit = PageLimit(reader);
    return limit > 0 && pages > limit ? limit : pages;
}

// The count of a read that ran to its end, with a note in the error text when it left pages or
// work undone; a read out of time keeps its results.
int32_t FinishRead(BarcodeReader& reader, int32_t pages, int32_t pagesRead) {
    if (reader.OutOfTime()) {
        reader.SetErrorText(kOutOfTime);
    } else if (pagesRead < pages) {
        const std::string text = "Only the first " + std::to_string(pagesRead) + " of " + std::to_string(pages) +
                                 " pages were read (option PAGE_LIMIT)";
        reader.SetErrorText(text.c_str());
    }
    return ResultCount(reader);
}

// The image library's reason for the last failed creation on this thread.
std::string CreationError() {
    char text[kImageErrorSize] = {};
    ImageGetLastError(0, text, sizeof text);
    text[sizeof text - 1] = '\0';
    return text;
}

// An image refused for its size, or for a damaged page of a document, gets the image library's
// reason (the limit and the size, or the page) after the plain text; every other failure keeps
// the plain text alone.
int32_t FailToLoad(BarcodeReader& reader) {
    const std::string reason = CreationError();
    const bool named = reason.rfind("Image too large", 0) == 0 || reason.rfind("Page ", 0) == 0;
    if (!named) return Fail(reader, kCannotLoadImage);
    const std::string text = std::string(kCannotLoadImage) + ": " + reason;
    return Fail(reader, text.c_str());
}

// "Cannot load image file: " and the image library's account of the pages it dropped.
int32_t FailWithDamage(BarcodeReader& reader, const char* damage) {
    const std::string text = std::string(kCannotLoadImage) + ": " + damage;
    return Fail(reader, text.c_str());
}

// Destroys a KivIMAGE image when it goes out of scope.
struct ImageOwner {
    ImageHandle image;
    explicit ImageOwner(ImageHandle handle) : image(handle) {}
    ~ImageOwner() {
        if (image != 0) ImageDestroy(image);
    }
    ImageOwner(const ImageOwner&) = delete;
    ImageOwner& operator=(const ImageOwner&) = delete;
};

// The loaded PDF extension module with its eight entry points.
struct PdfExtension {
    void* module = nullptr;
    decltype(&PDFCreate) create = nullptr;
    decltype(&PDFCreateFromBuffer) createFromBuffer = nullptr;
    decltype(&PDFDestroy) destroy = nullptr;
    decltype(&PDFGetPageCount) getPageCount = nullptr;
    decltype(&PDFCreatePageImage) createPageImage = nullptr;
    decltype(&PDFCreatePageImage2) createPageImage2 = nullptr;
    decltype(&PDFGetPageImages) getPageImages = nullptr;
    decltype(&PDFDeletePageImages) deletePageImages = nullptr;
    // Optional: an extension without it is used with its own bounds on rendering.
    decltype(&PDFSetTimeLimits) setTimeLimits = nullptr;

    ~PdfExtension() {
        if (module != nullptr) dlclose(module);
    }

    bool Usable() const {
        return create && createFromBuffer && destroy && getPageCount && createPageImage && createPageImage2 &&
               getPageImages && deletePageImages;
    }
};

template <typename Function>
void LookUp(void* module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(module, name));
}

std::shared_ptr<PdfExtension> LoadPdfExtension(const char* directory) {
    auto extension = std::make_shared<PdfExtension>();
    std::string path = std::string(directory) + "/libKivPDF.so";
    extension->module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (extension->module == nullptr) return extension;
    LookUp(extension->module, "PDFCreate", extension->create);
    LookUp(extension->module, "PDFCreateFromBuffer", extension->createFromBuffer);
    LookUp(extension->module, "PDFDestroy", extension->destroy);
    LookUp(extension->module, "PDFGetPageCount", extension->getPageCount);
    LookUp(extension->module, "PDFCreatePageImage", extension->createPageImage);
    LookUp(extension->module, "PDFCreatePageImage2", extension->createPageImage2);
    LookUp(extension->module, "PDFGetPageImages", extension->getPageImages);
    LookUp(extension->module, "PDFDeletePageImages", extension->deletePageImages);
    LookUp(extension->module, "PDFSetTimeLimits", extension->setTimeLimits);
    return extension;
}

// The process-wide extension. A read holds its own reference, so a reader destroyed on another
// thread releases the shared slot without unloading the module under a read in progress. The
// slot is never destroyed: the process-wide reader releases it when the library is unloaded,
// after static objects are gone.
struct PdfExtensionSlot {
    std::mutex mutex;
    std::shared_ptr<PdfExtension> extension;
};

PdfExtensionSlot& ThePdfExtension() {
    static PdfExtensionSlot* slot = new PdfExtensionSlot;
    return *slot;
}

std::shared_ptr<PdfExtension> AcquirePdfExtension(const char* directory) {
    PdfExtensionSlot& slot = ThePdfExtension();
    std::lock_guard<std::mutex> lock(slot.mutex);
    std::shared_ptr<PdfExtension>& pdfExtension = slot.extension;
    // A module that was missing is looked for again on the next PDF read.
    if (!pdfExtension || !pdfExtension->Usable()) pdfExtension = LoadPdfExtension(directory);
    return pdfExtension;
}

// Maps the corners of the results from index `first` on from an embedded image onto the page:
// scaled to the placement's size and moved to its left and top edges, so that a symbol of the
// image is reported where the page shows it. An empty placement leaves them as they are.
// A hostile document can place an image across the whole 32-bit range, so the spans are taken
// in 64 bits and a mapped coordinate beyond 32 bits is held at the nearest end of the range.
int32_t PlacedCoordinate(int32_t value, float scale, int32_t origin) {
    const double placed = static_cast<double>(static_cast<float>(value) / scale) + origin;
    if (!(placed > -2147483648.0)) return INT32_MIN;
    if (!(placed < 2147483648.0)) return INT32_MAX;
    return static_cast<int32_t>(placed);
}

void MapEmbeddedResults(BarcodeReader& reader, size_t first, const PdfPageImage& record) {
    if (record.right == record.left || record.bottom == record.top) return;
    const int64_t spanX = static_cast<int64_t>(record.right) - record.left;
    const int64_t spanY = static_cast<int64_t>(record.bottom) - record.top;
    float sx = static_cast<float>(ImageGetWidth(record.image)) / static_cast<float>(spanX);
    float sy = static_cast<float>(ImageGetHeight(record.image)) / static_cast<float>(spanY);
    if (sx == 0.0f || sy == 0.0f) return;
    for (size_t i = first; i < reader.results.size(); ++i) {
        for (PointI& corner : reader.results[i]->corners) {
            corner.x = PlacedCoordinate(corner.x, sx, record.left);
            corner.y = PlacedCoordinate(corner.y, sy, record.top);
        }
    }
}

// Drops the results from index `first` on that repeat a result of the rendered page, found in
// [pageFirst, pageEnd), at the same place: an embedded image is also drawn on the page, and a
// symbol read from both would otherwise be reported twice.
void DropRepeatedResults(BarcodeReader& reader, size_t pageFirst, size_t pageEnd, size_t first) {
    constexpr int32_t kSamePlace = 8;  // pixels a corner may move between the two reads
    auto samePlace = [](const BarcodeResult& a, const BarcodeResult& b) {
        for (int k = 0; k < 4; ++k) {
            if (std::abs(a.corners[k].x - b.corners[k].x) > kSamePlace) return false;
            if (std::abs(a.corners[k].y - b.corners[k].y) > kSamePlace) return false;
        }
        return true;
    };
    auto repeats = [&](const std::unique_ptr<BarcodeResult>& result) {
        for (size_t i = pageFirst; i < pageEnd; ++i) {
            const BarcodeResult& seen = *reader.results[i];
            if (seen.type == result->type && seen.text == result->text && samePlace(seen, *result)) return true;
        }
        return false;
    };
    auto begin = reader.results.begin() + static_cast<std::ptrdiff_t>(first);
    reader.results.erase(std::remove_if(begin, reader.results.end(), repeats), reader.results.end());
}

// Renders and recognises one page, then its embedded images. False when recognition failed;
// renderFailed is set when the page gave no image.
bool ReadPdfPage(BarcodeReader& reader, const PdfExtension& pdf, PdfDocument document, int32_t page,
                 int32_t format, int32_t dpi, bool& renderFailed) {
    size_t pageFirst = reader.results.size();
    {
        ImageOwner pageImage(pdf.createPageImage2(document, page, format, 1, dpi, dpi));
        if (pageImage.image == 0) {
            renderFailed = true;
            return false;
        }
        if (!RecognizeImage(reader, pageImage.image, page)) return false;
    }
    size_t pageEnd = reader.results.size();
    PdfPageImage* list = nullptr;
    int32_t count = pdf.getPageImages(document, page, dpi, dpi, &list);
    bool recognised = true;
    for (int32_t i = 0; list != nullptr && i < count; ++i) {
        if (list[i].image == 0) continue;
        ImageOwner embedded(list[i].image);
        if (!recognised) continue;  // a failed recognition ends the read; the rest are released
        size_t first = reader.results.size();
        recognised = RecognizeImage(reader, embedded.image, page);
        if (!recognised) continue;
        MapEmbeddedResults(reader, first, list[i]);
        DropRepeatedResults(reader, pageFirst, pageEnd, first);
    }
    if (list != nullptr) pdf.deletePageImages(document, list);
    return recognised;
}

// "Cannot create image from PDF document (page 2)", or "(pages 2, 5, 9)" with the first ten.
std::string UnrenderedPagesText(const std::vector<int32_t>& pages) {
    constexpr size_t kPagesNamed = 10;
    std::string text = std::string(kCannotRenderPdf) + (pages.size() == 1 ? " (page " : " (pages ");
    for (size_t i = 0; i < pages.size() && i < kPagesNamed; ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(pages[i]);
    }
    return text + (pages.size() > kPagesNamed ? ", ...)" : ")");
}

// Hands the read's time limit to the extension's waits for its renderer for as long as it lives,
// and the longest a page may take to render (the option PDF_RENDER_TIMEOUT, milliseconds; absent
// or 0 or less: the extension's own 60 s). The limits belong to the thread, so they are cleared
// when the read ends.
class RendererTimeLimits {
public:
    RendererTimeLimits(const BarcodeReader& reader, const PdfExtension& pdf) : set_(pdf.setTimeLimits) {
        if (set_ == nullptr) return;
        // A budget already spent still bounds the waits (1 ms): 0 would mean no bound.
        const int64_t left = reader.deadline.Set() ? std::max<int64_t>(reader.deadline.MillisecondsLeft(), 1) : 0;
        const int32_t page = std::max(reader.GetOptionValue("PDF_RENDER_TIMEOUT"), 0);
        set_(static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX)), page);
    }
    ~RendererTimeLimits() {
        if (set_ != nullptr) set_(0, 0);
    }
    RendererTimeLimits(const RendererTimeLimits&) = delete;
    RendererTimeLimits& operator=(const RendererTimeLimits&) = delete;

private:
    decltype(&PDFSetTimeLimits) set_;
};

int32_t ReadPdf(BarcodeReader& reader, const char* path, const void* buffer, int32_t size) {
    int32_t dpi = reader.GetOptionValue("PDF_RENDER_DPI");
    if (dpi == -1) dpi = kDefaultPdfDpi;
    int32_t format = reader.GetOptionValue("PDF_RENDER_FMT");
    if (format == -1) format = kDefaultPdfFormat;

    std::shared_ptr<PdfExtension> pdf = AcquirePdfExtension(reader.moduleDirectory);
    if (!pdf->Usable()) return Fail(reader, kNoPdfExtension);

    RendererTimeLimits limits(reader, *pdf);
    PdfDocument document = 0;
    if (path != nullptr) document = pdf->create(path);
    else if (buffer != nullptr && size > 0) document = pdf->createFromBuffer(buffer, size);
    else if (buffer != nullptr) return Fail(reader, kCannotLoadPdf);  // no size: nothing to hand on
    else return -1;
    // A renderer still opening the document when the time was up has read no page of it.
    if (document == 0 && reader.OutOfTime()) return FinishRead(reader, 1, 0);
    if (document == 0) return Fail(reader, kCannotLoadPdf);

    int32_t pages = pdf->getPageCount(document);
    int32_t firstPage = 1;
    int32_t lastPage = pages;
    if (reader.scanPage >= 1) {
        if (reader.scanPage > pages) {
            pdf->destroy(document);
            return 0;
        }
        firstPage = lastPage = reader.scanPage;
    } else {
        format = kAllPagesPdfFormat;
    }
    const int32_t pagesWanted = lastPage - firstPage + 1;
    lastPage = firstPage + PagesToRead(reader, pagesWanted) - 1;
    // A page that gives no image (damaged, or its renderer died on it) is named in the error
    // text once the other pages are read; their results are kept.
    std::vector<int32_t> unrendered;
    int32_t page = firstPage;
    for (; page <= lastPage && !reader.OutOfTime(); ++page) {
        bool renderFailed = false;
        if (ReadPdfPage(reader, *pdf, document, page, format, dpi, renderFailed)) continue;
        if (!renderFailed) {
            pdf->destroy(document);
            return -1;
        }
        // A page whose rendering the time limit cut short is neither read nor damaged.
        if (reader.OutOfTime()) break;
        unrendered.push_back(page);
    }
    pdf->destroy(document);
    if (!unrendered.empty()) return Fail(reader, UnrenderedPagesText(unrendered).c_str());
    return FinishRead(reader, pagesWanted, page - firstPage);
}

int32_t ReadImagePages(BarcodeReader& reader, const char* path, const void* buffer, int32_t size, int32_t format) {
    // The recognition reads grey: colour pages are made grey while they are decoded.
    const int32_t loadFormat = format | KIV_LOAD_GREY;
    ImageHandle handle = 0;
    if (path != nullptr) handle = ImageCreateFromFile(path, loadFormat);
    else if (buffer != nullptr) handle = ImageCreateFromBuffer(buffer, size, loadFormat);
    if (handle == 0) return FailToLoad(reader);
    ImageOwner image(handle);
    // A document whose later pages are damaged loads with the pages before them; the read scans
    // those and then fails with the image library's text, which names the first page lost.
    char damage[kImageErrorSize] = {};
    ImageGetLastError(image.image, damage, sizeof damage);
    damage[sizeof damage - 1] = '\0';

    int32_t pages = ImageGetPageCount(image.image);
    if (reader.scanPage >= 1) {
        // A page past the last readable one of a damaged document is the lost page itself or
        // lies behind it: the read fails with the loss instead of reading another page.
        if (reader.scanPage > pages && damage[0] != '\0') return FailWithDamage(reader, damage);
        int32_t page = reader.scanPage < pages ? reader.scanPage : pages;
        ImageSetCurrentPage(image.image, page);
        if (!RecognizeImage(reader, image.image, page)) return -1;
        return FinishRead(reader, 1, 1);
    }
    const int32_t pagesToRead = PagesToRead(reader, pages);
    if (!RecognizeImage(reader, image.image, 1)) return -1;
    int32_t page = 2;
    for (; page <= pagesToRead && !reader.OutOfTime(); ++page) {
        ImageSetCurrentPage(image.image, page);
        if (!RecognizeImage(reader, image.image, page)) return -1;
    }
    if (damage[0] != '\0' && page > pages && !reader.OutOfTime()) return FailWithDamage(reader, damage);
    return FinishRead(reader, pages, page - 1);
}

void StartRead(BarcodeReader& reader) {
    reader.ClearErrorText();
    reader.ClearResults();
    // The option TIMEOUT: milliseconds the read may take, 0 or absent for no limit.
    reader.deadline = Deadline::After(reader.GetOptionValue("TIMEOUT"));
}

}  // namespace

int32_t FormatFromExtension(const char* extension) {
    static const struct {
        const char* name;
        int32_t format;
    } kExtensions[] = {{"bmp", kFormatBmp}, {"jpg", kFormatJpeg}, {"jpeg", kFormatJpeg}, {"png", kFormatPng},
                       {"tiff", kFormatTiff}, {"tif", kFormatTiff}, {"pdf", kFormatPdf}};
    for (const auto& known : kExtensions) {
        if (strcasecmp(extension, known.name) == 0) return known.format;
    }
    return kFormatNone;
}

int32_t ReadFile(BarcodeReader& reader, const char* path, const void* buffer, int32_t size, int32_t format) {
    StartRead(reader);
    format &= 0xFF;
    if (format == kFormatFromName) {
        // A buffer has no name to take an extension from.
        const char* dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
        if (dot == nullptr || std::strlen(dot + 1) > 4) return Fail(reader, kNoExtension);
        format = FormatFromExtension(dot + 1);
    }
    if (format == kFormatPdf) return ReadPdf(reader, path, buffer, size);
    if (format == kFormatNone) return Fail(reader, kUnknownFormat);
    return ReadImagePages(reader, path, buffer, size, format);
}

int32_t ReadImageHandle(BarcodeReader& reader, ImageHandle image) {
    StartRead(reader);
    // A handle that holds no image gets the image library's text, or this one when it has none.
    if (!RecognizeImage(reader, image, ImageGetCurrentPage(image))) {
        if (reader.errorText[0] == '\0') reader.SetErrorText(kInvalidImage);
        return ResultCount(reader);
    }
    return FinishRead(reader, 1, 1);
}

int32_t ReadDib(BarcodeReader& reader, const void* dib) {
    StartRead(reader);
    ImageOwner image(dib != nullptr ? ImageCreateFromDIB(dib) : 0);
    if (image.image == 0) return Fail(reader, kCannotLoadBitmap);
    if (!RecognizeImage(reader, image.image, 1)) return ResultCount(reader);
    return FinishRead(reader, 1, 1);
}

int32_t ReadBitmap(BarcodeReader& reader, const KivBitmap* bitmap, const KivPalette* palette) {
    StartRead(reader);
    ImageOwner image(bitmap != nullptr ? ImageCreateFromBitmap(bitmap, palette) : 0);
    if (image.image == 0) return Fail(reader, kCannotLoadBitmap);
    return RecognizeImage(reader, image.image, 1) ? FinishRead(reader, 1, 1) : -1;
}

void ReleasePdfExtension() {
    PdfExtensionSlot& slot = ThePdfExtension();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.extension.reset();
}
