// The open documents of KivPDF, known to callers by int32 ids, and the page-image lists handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <poppler.h>

namespace kivpdf {

// Poppler and its cairo back end share process-wide state (font engine, caches), so every call
// into them is made under this one lock.
std::recursive_mutex& PopplerLock();

// One open document. The bytes of a document opened from memory are owned here, since poppler
// reads them for as long as the document lives.
class PdfDocumentData {
public:
    PdfDocumentData(PopplerDocument* document, GBytes* bytes) : document_(document), bytes_(bytes) {}
    ~PdfDocumentData();
    PdfDocumentData(const PdfDocumentData&) = delete;
    PdfDocumentData& operator=(const PdfDocumentData&) = delete;

    PopplerDocument* Document() const { return document_; }
    int32_t PageCount() const;

private:
    PopplerDocument* document_;
    GBytes* bytes_;
};

// Opens a regular file; nullptr when it is not a readable PDF with at least one page.
std::shared_ptr<PdfDocumentData> OpenDocumentFile(const char* path);
// Opens a copy of size bytes at data; nullptr on the same conditions.
std::shared_ptr<PdfDocumentData> OpenDocumentBuffer(const void* data, int32_t size);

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
