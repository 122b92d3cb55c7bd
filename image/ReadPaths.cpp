#include "image/ReadPaths.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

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
constexpr int32_t kDefaultPdfDpi = 300;
constexpr int32_t kDefaultPdfFormat = 2;
constexpr int32_t kAllPagesPdfFormat = 2;

int32_t Fail(BarcodeReader& reader, const char* text) {
    reader.SetErrorText(text);
    return -1;
}

int32_t ResultCount(const BarcodeReader& reader) { return static_cast<int32_t>(reader.results.size()); }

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

// Scales the corners of the results from index `first` on from an embedded image to its
// placement on the page. An empty placement leaves them unscaled.
// A hostile document can place an image across the whole 32-bit range, so the spans are taken
// in 64 bits and a scaled coordinate beyond 32 bits is held at the nearest end of the range.
int32_t ScaledCoordinate(int32_t value, float scale) {
    const float scaled = static_cast<float>(value) / scale;
    if (!(scaled > -2147483648.0f)) return INT32_MIN;
    if (!(scaled < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(scaled);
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
            corner.x = ScaledCoordinate(corner.x, sx);
            corner.y = ScaledCoordinate(corner.y, sy);
        }
    }
}

// Drops the results from index `first` on that repeat a result of the rendered page, found in
// [pageFirst, pageEnd), at the same place: a scanned page is both drawn and embedded at the
// page's resolution, and its barcodes would otherwise be reported twice.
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

int32_t ReadPdf(BarcodeReader& reader, const char* path, const void* buffer, int32_t size) {
    int32_t dpi = reader.GetOptionValue("PDF_RENDER_DPI");
    if (dpi == -1) dpi = kDefaultPdfDpi;
    int32_t format = reader.GetOptionValue("PDF_RENDER_FMT");
    if (format == -1) format = kDefaultPdfFormat;

    std::shared_ptr<PdfExtension> pdf = AcquirePdfExtension(reader.moduleDirectory);
    if (!pdf->Usable()) return Fail(reader, kNoPdfExtension);

    PdfDocument document = 0;
    if (path != nullptr) document = pdf->create(path);
    else if (buffer != nullptr && size > 0) document = pdf->createFromBuffer(buffer, size);
    else if (buffer != nullptr) return Fail(reader, kCannotLoadPdf);  // no size: nothing to hand on
    else return -1;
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
    for (int32_t page = firstPage; page <= lastPage; ++page) {
        bool renderFailed = false;
        if (!ReadPdfPage(reader, *pdf, document, page, format, dpi, renderFailed)) {
            pdf->destroy(document);
            return renderFailed ? Fail(reader, kCannotRenderPdf) : -1;
        }
    }
    pdf->destroy(document);
    return ResultCount(reader);
}

int32_t ReadImagePages(BarcodeReader& reader, const char* path, const void* buffer, int32_t size, int32_t format) {
    ImageHandle handle = 0;
    if (path != nullptr) handle = ImageCreateFromFile(path, format);
    else if (buffer != nullptr) handle = ImageCreateFromBuffer(buffer, size, format);
    if (handle == 0) return Fail(reader, kCannotLoadImage);
    ImageOwner image(handle);

    int32_t pages = ImageGetPageCount(image.image);
    if (reader.scanPage >= 1) {
        int32_t page = reader.scanPage < pages ? reader.scanPage : pages;
        ImageSetCurrentPage(image.image, page);
        return RecognizeImage(reader, image.image, page) ? ResultCount(reader) : -1;
    }
    if (!RecognizeImage(reader, image.image, 1)) return -1;
    for (int32_t page = 2; page <= pages; ++page) {
        ImageSetCurrentPage(image.image, page);
        if (!RecognizeImage(reader, image.image, page)) return -1;
    }
    return ResultCount(reader);
}

void StartRead(BarcodeReader& reader) {
    reader.ClearErrorText();
    reader.ClearResults();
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
    if (!RecognizeImage(reader, image, ImageGetCurrentPage(image)) && reader.errorText[0] == '\0') {
        reader.SetErrorText(kInvalidImage);
    }
    return ResultCount(reader);
}

int32_t ReadDib(BarcodeReader& reader, const void* dib) {
    StartRead(reader);
    ImageOwner image(dib != nullptr ? ImageCreateFromDIB(dib) : 0);
    if (image.image == 0) return Fail(reader, kCannotLoadBitmap);
    RecognizeImage(reader, image.image, 1);
    return ResultCount(reader);
}

int32_t ReadBitmap(BarcodeReader& reader, const KivBitmap* bitmap, const KivPalette* palette) {
    StartRead(reader);
    ImageOwner image(bitmap != nullptr ? ImageCreateFromBitmap(bitmap, palette) : 0);
    if (image.image == 0) return Fail(reader, kCannotLoadBitmap);
    return RecognizeImage(reader, image.image, 1) ? ResultCount(reader) : -1;
}

void ReleasePdfExtension() {
    PdfExtensionSlot& slot = ThePdfExtension();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.extension.reset();
}
