// The PNG decoder of KivIMAGE alone, on inputs whose pages are small (fuzz/DecodedSize.h), with
// the chunk checksums repaired so that mutations reach past the first chunk (fuzz/PngChecksums.h).
#include <vector>

#include "fuzz/FileDecoderHarness.h"
#include "fuzz/PngChecksums.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes = fuzz::FixedPngChecksums(data, size);
    return fuzz::RunDecoder(kivimage::DecodePng, bytes.data(), bytes.size());
}
