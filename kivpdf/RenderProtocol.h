// What KivPDF and its renderer process say to each other over their socket. The renderer sends
// its page count once it has opened the document (0: not a document it can read), then answers
// requests one at a time until the socket closes:
//   render: the page's pixels (a header of width 0 when the page could not be rendered);
//   images: per image drawn on the page 1, its placement and its pixels; then 0.
// Pixels go as width, height, bits per pixel and stride (int32 each), then height rows of stride
// bytes. Everything is in the byte order of the machine, which both ends share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "kivpdf/PdfRender.h"

namespace kivpdf {

// The renderer's descriptors: its end of the socket, and the document it reads.
constexpr int kRendererSocketFd = 3;
constexpr int kRendererDocumentFd = 4;

enum RenderRequestKind : int32_t { kRequestRender = 1, kRequestImages = 2 };

struct RenderRequest {
    int32_t kind = 0;
    int32_t page = 0;
    int32_t format = 0;
    int32_t dpiX = 0;
    int32_t dpiY = 0;
};

// A receiving end stops waiting for the rest of a message at its WaitUntil (PdfRender.h);
// kWaitForever waits as long as the other end takes (the renderer waiting for its next request).

// Whole messages or nothing: false once the other end is gone, the socket failed or (receiving)
// the moment passed with the message incomplete. Sending never raises SIGPIPE.
bool SendAll(int fd, const void* data, size_t size);
bool ReceiveAll(int fd, void* data, size_t size, WaitUntil until = kWaitForever);

bool SendPixels(int fd, const PagePixels& pixels);
// False when the connection failed or the header does not describe an image KivIMAGE would
// take (the other end is not trusted); pixels of width 0 when none were sent.
bool ReceivePixels(int fd, PagePixels& pixels, WaitUntil until = kWaitForever);

bool SendPlacedImage(int fd, const PlacedImage& image);
bool SendImagesEnd(int fd);
// True with more = true and the image, or more = false at the end of the list.
bool ReceivePlacedImage(int fd, bool& more, PlacedImage& image, WaitUntil until = kWaitForever);

}  // namespace kivpdf
