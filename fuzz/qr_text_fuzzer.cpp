// QR Code's bit stream on arbitrary corrected codewords: numeric, alphanumeric, byte, Kanji and
// Hanzi segments, ECI, FNC1 and structured-append headers, at every version's count widths.
//   byte 0: version 1..40 (modulo), bytes 1...: the data codewords
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/QrBitStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // A heap copy of exactly the codewords, so that any read past them is caught.
    const std::vector<int32_t> codewords(data + 1, data + size);
    std::string text;
    DecodeQrBitStream(codewords.empty() ? nullptr : codewords.data(), static_cast<int32_t>(codewords.size()),
                      1 + data[0] % 40, text);
    return 0;
}
