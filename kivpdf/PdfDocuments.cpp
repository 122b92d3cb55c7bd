#include "kivpdf/PdfDocuments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "kivpdf/PdfRender.h"
#include "kivpdf/RendererProcess.h"

namespace kivpdf {

namespace {

// Poppler reports syntax errors of damaged files through GLib logging in its own domain; a
// barcode library must not print, so its messages are dropped.
void DropPopplerMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

void SilencePoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_handler("Poppler", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_RECURSION),
                          DropPopplerMessage, nullptr);
    });
}

// A document read by poppler in this process. The bytes of a document opened from memory are
// owned here, since poppler reads them for as long as the document lives. A document read for
// the host itself (no renderer beside this module) keeps the calling thread's time limits of
// PDFSetTimeLimits while it draws, which a renderer's caller enforces from outside.
class LocalDocument final : public PdfDocumentData {
public:
    LocalDocument(PopplerDocument* document, GBytes* bytes, bool callerLimits)
        : document_(document), bytes_(bytes), callerLimits_(callerLimits) {}
    ~LocalDocument() override {
        std::lock_guard<std::recursive_mutex> lock(PopplerLock());
        if (document_ != nullptr) g_object_unref(document_);
        if (bytes_ != nullptr) g_bytes_unref(bytes_);
    }
    LocalDocument(const LocalDocument&) = delete;
    LocalDocument& operator=(const LocalDocument&) = delete;

    int32_t PageCount() const override {
        std::lock_guard<std::recursive_mutex> lock(PopplerLock());
        int pages = document_ != nullptr ? poppler_document_get_n_pages(document_) : 0;
        return pages > 0 ? pages : 0;
    }

    bool RenderPage(int32_t page, int32_t format, int32_t dpiX, int32_t dpiY, PagePixels& pixels) override {
        std::lock_guard<std::recursive_mutex> lock(PopplerLock());
        const WaitUntil until = Until();
        PageReference opened{OpenPage(page)};
        return opened.page != nullptr && RenderPagePixels(opened.page, format, dpiX, dpiY, pixels, until);
    }

    void VisitPageImages(int32_t page, int32_t dpiX, int32_t dpiY, const PlacedImageVisitor& visit) override {
        std::lock_guard<std::recursive_mutex> lock(PopplerLock());
        const WaitUntil until = Until();
        PageReference opened{OpenPage(page)};
        if (opened.page != nullptr) kivpdf::VisitPageImages(opened.page, dpiX, dpiY, visit, until);
    }

private:
    struct PageReference {
        PopplerPage* page;
        ~PageReference() {
            if (page != nullptr) g_object_unref(page);
        }
    };

    // The page (from 1), or nullptr; released with g_object_unref. The caller holds PopplerLock.
    PopplerPage* OpenPage(int32_t page) const {
        if (page < 1 || page > PageCount()) return nullptr;
        return poppler_document_get_page(document_, page - 1);
    }

    // The moment a call starting now must be done by.
    WaitUntil Until() const { return callerLimits_ ? AnswerDeadline() : kWaitForever; }

    PopplerDocument* document_;
    GBytes* bytes_;
    bool callerLimits_;
};

// A document without pages holds nothing to read and counts as a failed open.
std::shared_ptr<PdfDocumentData> Accept(PopplerDocument* document, GBytes* bytes, bool callerLimits) {
    auto data = std::make_shared<LocalDocument>(document, bytes, callerLimits);
    if (data->PageCount() < 1) return nullptr;
    return data;
}

// A descriptor of the regular file at path, or -1: a FIFO or device would block or never end.
int OpenRegularFile(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Registry {
    std::mutex mutex;
    std::unordered_map<int32_t, std::shared_ptr<PdfDocumentData>> documents;
    std::unordered_set<void*> lists;
    int32_t lastId = 0;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: exports may run during exit
    return *registry;
}

}  // namespace

std::recursive_mutex& PopplerLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

std::shared_ptr<PdfDocumentData> OpenLocalDocument(int fd, bool callerLimits) {
    if (fd < 0) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(PopplerLock());
    SilencePoppler();
    GError* error = nullptr;
    // Poppler owns the descriptor from here on, also when it fails.
    PopplerDocument* document = poppler_document_new_from_fd(fd, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    if (document == nullptr) return nullptr;
    return Accept(document, nullptr, callerLimits);
}

std::shared_ptr<PdfDocumentData> OpenDocumentFile(const char* path) {
    int fd = OpenRegularFile(path);
    if (fd < 0) return nullptr;
    const std::string renderer = RendererProgram();
    if (!renderer.empty()) return OpenIsolatedDocument(renderer, fd);
    return OpenLocalDocument(fd, true);
}

std::shared_ptr<PdfDocumentData> OpenDocumentBuffer(const void* data, int32_t size) {
    if (data == nullptr || size <= 0) return nullptr;
    const std::string renderer = RendererProgram();
    if (!renderer.empty()) return OpenIsolatedDocument(renderer, DocumentInMemoryFile(data, size));
    std::lock_guard<std::recursive_mutex> lock(PopplerLock());
    SilencePoppler();
    GBytes* bytes = g_bytes_new(data, static_cast<gsize>(size));
    GError* error = nullptr;
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    if (document == nullptr) {
        g_bytes_unref(bytes);
        return nullptr;
    }
    return Accept(document, bytes, true);
}

int32_t RegisterDocument(std::shared_ptr<PdfDocumentData> document) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Ids grow and are not reused while the counter lasts, so a stale id finds nothing.
    do {
        registry.lastId = registry.lastId == std::numeric_limits<int32_t>::max() ? 1 : registry.lastId + 1;
    } while (registry.documents.count(registry.lastId) != 0);
    registry.documents.emplace(registry.lastId, std::move(document));
    return registry.lastId;
}

std::shared_ptr<PdfDocumentData> FindDocument(int32_t id) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.documents.find(id);
    return found == registry.documents.end() ? nullptr : found->second;
}

void ReleaseDocument(int32_t id) {
    std::shared_ptr<PdfDocumentData> released;
    bool wasLast = false;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto found = registry.documents.find(id);
        if (found == registry.documents.end()) return;
        released = std::move(found->second);
        registry.documents.erase(found);
        wasLast = registry.documents.empty();
    }
    released.reset();  // closes it now unless a call in progress still uses it
    // With no document open, the memory kept for rendering goes too.
    if (wasLast) {
        std::lock_guard<std::recursive_mutex> lock(PopplerLock());
        ReleaseRenderCache();
    }
}

void RegisterList(void* list) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.lists.insert(list);
}

bool ForgetList(void* list) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.lists.erase(list) != 0;
}

}  // namespace kivpdf
