// The exported entry points of KivPDF. Each catches everything: a failure is a return value.
#include "KivPDF.h"

#include <new>
#include <vector>

#include "kivpdf/PageImage.h"
#include "kivpdf/PdfDocuments.h"
#include "kivpdf/RendererProcess.h"

using namespace kivpdf;

namespace {

// Runs body; any exception becomes the fallback value.
template <typename Result, typename Body>
Result Guarded(Result fallback, Body body) noexcept {
    // An exception leaving a C function could not be handled by a C caller, and leaving this
    // noexcept one would end the process. Only what runs inside body is covered, so each export
    // does its work in there.
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

}  // namespace

extern "C" {

KIVPDF_API PdfDocument PDFCreate(const char* path) {
    return Guarded<PdfDocument>(0, [&] {
        auto document = OpenDocumentFile(path);
        // A null document means opening failed and becomes handle 0, so 0 can never stand for an
        // open document.
        return document ? RegisterDocument(std::move(document)) : 0;
    });
}

KIVPDF_API PdfDocument PDFCreateFromBuffer(const void* data, int32_t size) {
    return Guarded<PdfDocument>(0, [&] {
        auto document = OpenDocumentBuffer(data, size);
        return document ? RegisterDocument(std::move(document)) : 0;
    });
}

KIVPDF_API void PDFDestroy(PdfDocument document) {
    // Guarded needs a result to return, so the body yields a dummy 0 that is dropped.
    Guarded<int>(0, [&] {
        ReleaseDocument(document);
        return 0;
    });
}

KIVPDF_API int32_t PDFGetPageCount(PdfDocument document) {
    return Guarded<int32_t>(0, [&] {
        auto data = FindDocument(document);
        return data ? data->PageCount() : 0;
    });
}

KIVPDF_API ImageHandle PDFCreatePageImage(PdfDocument document, int32_t page, int32_t format) {
    // At 72 dpi one PDF point is one pixel, so a page of 288 x 216 points gives an image of 288 x
    // 216.
    return PDFCreatePageImage2(document, page, format, 1, 72, 72);
}

KIVPDF_API ImageHandle PDFCreatePageImage2(PdfDocument document, int32_t page, int32_t format, int32_t /*flags*/,
                                           int32_t dpiX, int32_t dpiY) {
    return Guarded<ImageHandle>(0, [&] {
        auto data = FindDocument(document);
        PagePixels pixels;
        // Both returns must have the same type for the lambda's return type to be deduced, hence
        // the typed zero.
        if (!data || !data->RenderPage(page, format, dpiX, dpiY, pixels)) return ImageHandle{0};
        return MakeImage(pixels);
    });
}

KIVPDF_API int32_t PDFGetPageImages(PdfDocument document, int32_t page, int32_t dpiX, int32_t dpiY,
                                    PdfPageImage** list) {
    // Checked and cleared before any work, so every later failure leaves the caller with a count
    // of 0 and a null list.
    if (list == nullptr) return 0;
    *list = nullptr;
    return Guarded<int32_t>(0, [&] {
        auto data = FindDocument(document);
        if (!data) return 0;
        std::vector<PdfPageImage> records;
        try {
            data->VisitPageImages(page, dpiX, dpiY, [&](const PlacedImage& placed) {
                // The record goes in with image 0 before the image is made. If growing the vector
                // throws, there is no new image to lose; if MakeImage throws, the record still
                // holds 0.
                records.push_back(PdfPageImage{0, placed.left, placed.top, placed.right, placed.bottom});
                // A placement without pixels keeps its record, so the count covers placements and
                // not images.
                records.back().image = placed.pixels.width > 0 ? MakeImage(placed.pixels) : 0;
            });
        } catch (...) {
            for (const PdfPageImage& record : records) ImageDestroy(record.image);
            return 0;
        }
        if (records.empty()) return 0;
        // The non-throwing form lets a failed allocation release the images already made, which
        // exist only as handles in records.
        auto* array = new (std::nothrow) PdfPageImage[records.size()];
        if (array == nullptr) {
            for (const PdfPageImage& record : records) ImageDestroy(record.image);
            return 0;
        }
        std::copy(records.begin(), records.end(), array);
        try {
            // Registered before the caller sees the pointer, because PDFDeletePageImages frees
            // only lists it finds registered. If registering throws, images and array are both
            // still owned here.
            RegisterList(array);
        } catch (...) {
            for (const PdfPageImage& record : records) ImageDestroy(record.image);
            delete[] array;
            return 0;
        }
        *list = array;
        return static_cast<int32_t>(records.size());
    });
}

KIVPDF_API void PDFSetTimeLimits(int32_t readMilliseconds, int32_t answerMilliseconds) {
    SetWaitLimits(readMilliseconds, answerMilliseconds);
}

KIVPDF_API void PDFDeletePageImages(PdfDocument /*document*/, PdfPageImage* list) {
    Guarded<int>(0, [&] {
        // ForgetList has to confirm the pointer first, so a second release or a foreign pointer is
        // not deleted. The images in the list are left alone: they belong to the caller.
        if (list != nullptr && ForgetList(list)) delete[] list;
        return 0;
    });
}

}  // extern "C"
