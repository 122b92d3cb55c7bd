// The recognition driver with the Data Matrix and QR Code decoders, or every decoder, on small
// arbitrary pages (layout in fuzz/PixelPage.h; byte 8 by MatrixChoice of fuzz/ReadChoice.h). A
// matrix read of a small page costs tens of times a linear one, so this harness runs at tens of
// executions a second: give it the longest runs.
#include "fuzz/PixelPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecognizePixelPage(data, size, fuzz::MatrixChoice);
    return 0;
}
