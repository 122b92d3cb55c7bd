// Data Matrix ECC 200 codeword layer: the module placement of every symbol size and the decoding
// of corrected data codewords (ASCII, C40, Text, X12, EDIFACT, Base 256, macros and markers) into
// text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Number of ECC 200 sizes: 24 squares (index 0-23), 6 rectangles (24-29), then the 18
// rectangular extension sizes (30-47).
constexpr int32_t kDmSizeCount = 48;

// Mapping-matrix layout of one size, row-major with row 0 at the top. An entry is 0 for a module
// no codeword uses, 1 for the fixed filler of the lower-right corner, or 10 * (k + 2) + b for bit
// b (1 = most significant ... 8 = least significant) of codeword k.
struct PlacementTable {
    int32_t rows = 0;
    int32_t columns = 0;
    std::vector<uint16_t> entries;
    uint16_t At(int32_t row, int32_t column) const {
        return entries[static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
    }
};

PlacementTable BuildPlacement(int32_t sizeIndex);
// The table of a size, built on first use and kept for the life of the process. Null for an index
// outside 0..47.
const PlacementTable* PlacementFor(int32_t sizeIndex);

// Number of data codewords of a size (144x144 carries 1558).
int32_t DmDataCodewordCount(int32_t sizeIndex);

// Decodes the data codewords of a corrected symbol of the size into text. Bytes above 127 stay in
// the text as they are: upper-shifted characters and the FNC1 (232), Reader Programming (234) and
// ECI (241) markers. Never fails; reserved or misplaced codewords are ignored.
std::string DecodeDmData(int32_t sizeIndex, const std::vector<int32_t>& codewords);
