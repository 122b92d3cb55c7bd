// The open documents of KivPDF, known to callers by int32 ids, and the page-image lists handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "kivpdf/PdfRender.h"

namespace kivpdf {

// Poppler and its cairo back end share process-wide state (font engine, caches), so every call
// into them is made under this one lock.
std::recursive_mutex& PopplerLock();

// One open document with at least one page. Pages count from 1; a page out of range renders
// nothing and has no images.
class PdfDocumentData {
public:
    virtual ~PdfDocumentData() = default;
    virtual int32_t PageCount() const = 0;
    // The page on white at the resolution in the render format code; false when it gave no image.
    virtual bool RenderPage(int32_t page, int32_t format, int32_t dpiX, int32_t dpiY, PagePixels& pixels) = 0;
    // Each image drawn on the page, in drawing order (see VisitPageImages of PdfRender.h).
    virtual void VisitPageImages(int32_t page, int32_t dpiX, int32_t dpiY, const PlacedImageVisitor& visit) = 0;
};

// Opens a regular file; nullptr when it is not a readable PDF with at least one page. Documents
// are read by a renderer process of their own when its program lies beside this module (see
// RendererProcess.h), in this process otherwise.
std::shared_ptr<PdfDocumentData> OpenDocumentFile(const char* path);
// Opens a copy of size bytes at data; nullptr on the same conditions.
std::shared_ptr<PdfDocumentData> OpenDocumentBuffer(const void* data, int32_t size);
// Opens a document on a descriptor in this process; takes the descriptor, also on failure. With
// `callerLimits` its drawing keeps the calling thread's time limits (see RenderPagePixels of
// PdfRender.h); without, as the renderer reads, the caller across the socket bounds it.
std::shared_ptr<PdfDocumentData> OpenLocalDocument(int fd, bool callerLimits = false);

// Registers a document and returns its id (never 0).
int32_t RegisterDocument(std::shared_ptr<PdfDocumentData> document);
// The document behind an id, or nullptr for 0 and ids that were never given or are released.
std::shared_ptr<PdfDocumentData> FindDocument(int32_t id);
// Forgets an id; the document closes once no call is using it any more.
void ReleaseDocument(int32_t id);

// Page-image lists are tracked so that releasing an unknown or already released list does nothing.
void RegisterList(void* list);
// True when the list was registered and is now forgotten (the caller then frees it).
bool ForgetList(void* list);

}  // namespace kivpdf
