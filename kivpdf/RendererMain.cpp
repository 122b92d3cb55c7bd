// kivpdf-renderer: reads one PDF document for KivPDF in a process of its own (RendererProcess.h),
// so that poppler or cairo aborting on a hostile page ends this process and not the host's.
// Started by KivPDF with its socket as descriptor 3 and the document as descriptor 4; it answers
// requests (RenderProtocol.h) until the socket closes.
//
// For the tests only: "--abort-on-page N" makes it abort when asked to render page N, as the
// renderer would on a page that takes poppler or cairo down; "--hang-on-page N" makes it stop
// answering there, as on a page that never finishes drawing. KivPDF starts it without
// arguments.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "kivpdf/PdfDocuments.h"
#include "kivpdf/RenderProtocol.h"

using namespace kivpdf;

namespace {

// The page a test option names, or 0.
int32_t PageOption(int argc, char** argv, const char* option) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return std::atoi(argv[i + 1]);
    }
    return 0;
}

struct TestFaults {
    int32_t abortPage = 0;
    int32_t hangPage = 0;
};

// Answers one request; false when the socket failed or the request is not one it knows.
bool Answer(int socket, PdfDocumentData& document, const RenderRequest& request, const TestFaults& faults) {
    if (request.kind == kRequestRender) {
        if (faults.abortPage > 0 && request.page == faults.abortPage) std::abort();
        while (faults.hangPage > 0 && request.page == faults.hangPage) pause();
        PagePixels pixels;
        if (!document.RenderPage(request.page, request.format, request.dpiX, request.dpiY, pixels)) {
            pixels = PagePixels{};
        }
        return SendPixels(socket, pixels);
    }
    if (request.kind == kRequestImages) {
        bool sent = true;
        document.VisitPageImages(request.page, request.dpiX, request.dpiY, [&](const PlacedImage& image) {
            sent = sent && SendPlacedImage(socket, image);
        });
        return sent && SendImagesEnd(socket);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const TestFaults faults{PageOption(argc, argv, "--abort-on-page"), PageOption(argc, argv, "--hang-on-page")};
    // A renderer that aborts leaves no core file behind in the host's directory.
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Nothing the host left open without close-on-exec stays open here.
    closefrom(kRendererDocumentFd + 1);

    std::shared_ptr<PdfDocumentData> document = OpenLocalDocument(kRendererDocumentFd);
    const int32_t pages = document ? document->PageCount() : 0;
    if (!SendAll(kRendererSocketFd, &pages, sizeof pages) || pages < 1) _exit(0);
    RenderRequest request;
    while (ReceiveAll(kRendererSocketFd, &request, sizeof request)) {
        if (!Answer(kRendererSocketFd, *document, request, faults)) break;
    }
    // Nothing to keep: the process ends without tearing down poppler's state.
    _exit(0);
}
