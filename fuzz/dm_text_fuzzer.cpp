// Data Matrix's encodation schemes on arbitrary corrected codewords: ASCII, C40, Text, X12,
// EDIFACT and Base 256, macros, FNC1, ECI and structured append, for every symbol size (the
// size bounds how many codewords are read). Fewer codewords than the size holds occur too.
//   byte 0: size index 0..47 (modulo), bytes 1...: the data codewords
#include <cstddef>
#include <cstdint>
#include <vector>

#include "matrix/DmDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<int32_t> codewords(data + 1, data + size);
    DecodeDmData(data[0] % kDmSizeCount, codewords);
    return 0;
}
