// matrix_fuzzer's reads with the RECOVERY option on: the enlarged and rectified patches, other
// outlines and far corners of Data Matrix, the mirrored and slanted lattices of QR Code, and the
// recovery copies of the page. Such a read of a small page costs tens of milliseconds in the
// instrumented build, so this harness runs at tens of executions a second: give it the longest
// runs.
#include "fuzz/PixelPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecognizePixelPage(data, size, [](uint8_t choice) { return fuzz::MatrixChoice(choice, true); },
                             fuzz::PageLimits{2048, 1024, 1024});
    return 0;
}
