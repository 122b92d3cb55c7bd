// A stand-in PDF extension for the read-path tests, built as libKivPDF.so beside the test
// programs. A "document" is a text file: each line "page IMAGE" adds a page rendered from IMAGE;
// "embed IMAGE LEFT TOP RIGHT BOTTOM" adds an embedded image to the last page; "fail-render"
// makes rendering of the last page fail; "hang" makes it wait until the time limits that
// PDFSetTimeLimits gave run out, and fail, as the extension does with a renderer that stops
// answering. Calls are counted for the tests to check.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KivPDF.h"

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {

struct Embedded {
    std::string image;
    PdfPageImage placement;
};

struct Page {
    std::string image;
    bool failRender = false;
    bool hang = false;
    std::vector<Embedded> embedded;
};

std::map<PdfDocument, std::vector<Page>> documents;
PdfDocument nextDocument = 0;

PdfDocument Parse(std::istream& in) {
    std::vector<Page> pages;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "page") {
            pages.emplace_back();
            words >> pages.back().image;
        } else if (kind == "embed" && !pages.empty()) {
            Embedded e{};
            words >> e.image >> e.placement.left >> e.placement.top >> e.placement.right >> e.placement.bottom;
            pages.back().embedded.push_back(e);
        } else if (kind == "fail-render" && !pages.empty()) {
            pages.back().failRender = true;
        } else if (kind == "hang" && !pages.empty()) {
            pages.back().hang = true;
        } else if (!kind.empty()) {
            return 0;
        }
    }
    documents[++nextDocument] = pages;
    return nextDocument;
}

const Page* FindPage(PdfDocument document, int32_t page) {
    auto found = documents.find(document);
    if (found == documents.end() || page < 1 || page > static_cast<int32_t>(found->second.size())) return nullptr;
    return &found->second[static_cast<size_t>(page - 1)];
}

}  // namespace

__attribute__((visibility("default"))) int32_t fakeRenderCalls = 0;
__attribute__((visibility("default"))) int32_t fakeLastFormat = 0;
__attribute__((visibility("default"))) int32_t fakeLastDpi = 0;
__attribute__((visibility("default"))) int32_t fakeOpenDocuments = 0;
// The limits of the last PDFSetTimeLimits call.
__attribute__((visibility("default"))) int32_t fakeReadLimit = 0;
__attribute__((visibility("default"))) int32_t fakeAnswerLimit = 0;

namespace {

std::chrono::steady_clock::time_point limitsSet;

// Waits as the extension would for a renderer that never answers.
void WaitForTheLimits() {
    const auto answer = std::chrono::milliseconds(fakeAnswerLimit > 0 ? fakeAnswerLimit : 60000);
    auto until = std::chrono::steady_clock::now() + answer;
    if (fakeReadLimit > 0) until = std::min(until, limitsSet + std::chrono::milliseconds(fakeReadLimit));
    std::this_thread::sleep_until(until);
}

}  // namespace

FAKE_API void PDFSetTimeLimits(int32_t readMilliseconds, int32_t answerMilliseconds) {
    fakeReadLimit = readMilliseconds;
    fakeAnswerLimit = answerMilliseconds;
    limitsSet = std::chrono::steady_clock::now();
}

FAKE_API PdfDocument PDFCreate(const char* path) {
    std::ifstream in(path);
    if (!in) return 0;
    PdfDocument document = Parse(in);
    if (document != 0) ++fakeOpenDocuments;
    return document;
}

FAKE_API PdfDocument PDFCreateFromBuffer(const void* data, int32_t size) {
    std::istringstream in(std::string(static_cast<const char*>(data), static_cast<size_t>(size)));
    PdfDocument document = Parse(in);
    if (document != 0) ++fakeOpenDocuments;
    return document;
}

FAKE_API void PDFDestroy(PdfDocument document) {
    if (documents.erase(document) != 0) --fakeOpenDocuments;
}

FAKE_API int32_t PDFGetPageCount(PdfDocument document) {
    auto found = documents.find(document);
    return found == documents.end() ? 0 : static_cast<int32_t>(found->second.size());
}

FAKE_API ImageHandle PDFCreatePageImage(PdfDocument, int32_t, int32_t) { return 0; }

FAKE_API ImageHandle PDFCreatePageImage2(PdfDocument document, int32_t page, int32_t format, int32_t,
                                         int32_t dpiX, int32_t) {
    ++fakeRenderCalls;
    fakeLastFormat = format;
    fakeLastDpi = dpiX;
    const Page* found = FindPage(document, page);
    if (found != nullptr && found->hang) WaitForTheLimits();
    if (found == nullptr || found->failRender || found->hang) return 0;
    return ImageCreateFromFile(found->image.c_str(), 2);
}

FAKE_API int32_t PDFGetPageImages(PdfDocument document, int32_t page, int32_t, int32_t, PdfPageImage** list) {
    *list = nullptr;
    const Page* found = FindPage(document, page);
    if (found == nullptr || found->embedded.empty()) return 0;
    *list = new PdfPageImage[found->embedded.size()];
    for (size_t i = 0; i < found->embedded.size(); ++i) {
        (*list)[i] = found->embedded[i].placement;
        (*list)[i].image = ImageCreateFromFile(found->embedded[i].image.c_str(), 2);
    }
    return static_cast<int32_t>(found->embedded.size());
}

FAKE_API void PDFDeletePageImages(PdfDocument, PdfPageImage* list) { delete[] list; }
