// PDF417's compaction modes on arbitrary data codewords: text (its four sub-modes and shifts),
// byte (both latches), numeric, and the macro, ECI and reader-initialisation codewords. Each
// value is two little-endian bytes modulo 1024, so values beyond the 929 codewords occur too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stacked/Pdf417Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<int16_t> values;
    for (size_t i = 0; i + 1 < size; i += 2) values.push_back(static_cast<int16_t>((data[i] | data[i + 1] << 8) % 1024));
    FormatPdf417Text(values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size()));
    return 0;
}
