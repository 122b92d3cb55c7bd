// The data bit stream of a corrected QR Code symbol, read segment by segment into its text.
#pragma once

#include <cstdint>
#include <string>

// Numeric, alphanumeric, byte, Kanji (Shift JIS bytes) and Hanzi (GB 2312 bytes) segments to
// text; ECI, FNC1 and structured-append headers are skipped. False for undefined modes or a
// segment running past the data.
bool DecodeQrBitStream(const int32_t* codewords, int32_t count, int32_t version, std::string& text);
