// The TIFF decoder of KivIMAGE alone, on inputs whose pages are small (fuzz/DecodedSize.h).
#include "fuzz/FileDecoderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunDecoder(kivimage::DecodeTiff, data, size);
}
