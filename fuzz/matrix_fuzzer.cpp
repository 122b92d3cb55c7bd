// The recognition driver with the Data Matrix and QR Code decoders, or every decoder, on small
// arbitrary pages (layout in fuzz/PixelPage.h; byte 8 by MatrixChoice of fuzz/ReadChoice.h), with
// the standard passes only: the readings beyond them are matrix_recovery_fuzzer's.
#include "fuzz/PixelPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecognizePixelPage(data, size, [](uint8_t choice) { return fuzz::MatrixChoice(choice, false); },
                             fuzz::PageLimits{2048, 1024, 1024});
    return 0;
}
