// The recognition driver and the linear, stacked and postal decoders on small arbitrary pages
// (layout in fuzz/PixelPage.h; byte 8 by LightChoice of fuzz/ReadChoice.h).
#include "fuzz/PixelPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RecognizePixelPage(data, size, fuzz::LightChoice);
    return 0;
}
