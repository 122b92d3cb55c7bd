#include "matrix/DmDecode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "matrix/DataMatrixSizeTable.h"

namespace {

// ----- placement -------------------------------------------------------------------------------

TEST(DmPlacement, EveryCodewordBitIsPlacedOnceInEverySize) {
    for (int32_t s = 0; s < kDmSizeCount; ++s) {
        const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(s)];
        const PlacementTable& table = *PlacementFor(s);
        ASSERT_EQ(table.rows, size.mappingRows) << s;
        ASSERT_EQ(table.columns, size.mappingColumns) << s;
        std::map<int32_t, int32_t> seen;  // entry -> count
        int32_t unused = 0, filler = 0;
        for (uint16_t entry : table.entries) {
            if (entry == 0) ++unused;
            else if (entry == 1) ++filler;
            else ++seen[entry];
        }
        const int32_t total = size.totalData + size.totalEc;
        EXPECT_EQ(static_cast<int32_t>(seen.size()), 8 * total) << s;
        for (const auto& [entry, count] : seen) {
            EXPECT_EQ(count, 1) << s << " entry " << entry;
            EXPECT_GE(entry % 10, 1);
            EXPECT_LE(entry % 10, 8);
            EXPECT_LT(entry / 10 - 2, total) << s;
        }
        // Only the lower-right 2 x 2 filler may be left over: two set and two unused, or none.
        EXPECT_EQ(unused, filler) << s;
        EXPECT_TRUE(filler == 0 || filler == 2) << s;
        EXPECT_EQ(filler == 2, table.At(table.rows - 1, table.columns - 1) == 1) << s;
    }
}

TEST(DmPlacement, FirstCodewordWrapsAndTheFillerCheckerboard) {
    // 10x10 (mapping 8x8): the first codeword's shape ends at row 4, column 0; its modules in
    // column -1 wrap onto the right edge and those in column -2 also move up by 4 - (12 % 8).
    const PlacementTable small = BuildPlacement(0);
    EXPECT_EQ(small.At(4, 0), 28);  // codeword 0, least significant bit
    EXPECT_EQ(small.At(3, 0), 25);
    EXPECT_EQ(small.At(4, 7), 27);
    EXPECT_EQ(small.At(2, 6), 21);  // the most significant bit, from (2, -2)
    // 12x12 (mapping 10x10) ends on the filler: lower-right and its diagonal neighbour set.
    const PlacementTable filled = BuildPlacement(1);
    EXPECT_EQ(filled.At(9, 9), 1);
    EXPECT_EQ(filled.At(8, 8), 1);
    EXPECT_EQ(filled.At(9, 8), 0);
    EXPECT_EQ(filled.At(8, 9), 0);
    EXPECT_TRUE(BuildPlacement(-1).entries.empty());
    EXPECT_TRUE(BuildPlacement(48).entries.empty());
    EXPECT_EQ(PlacementFor(48), nullptr);
    // 26x40 (mapping 24x36): the column wrap of codeword 22 at row 20 would put bits 6 and 7 four
    // rows below the matrix; they belong at the right end of the top row.
    const PlacementTable wrapped = BuildPlacement(45);
    EXPECT_EQ(wrapped.At(0, 34), 246);
    EXPECT_EQ(wrapped.At(0, 35), 247);
}

// ----- data decoding -----------------------------------------------------------------------------

// The codeword pair of three C40, Text or X12 values.
std::vector<int32_t> Triple(int32_t a, int32_t b, int32_t c) {
    const int32_t v = 1600 * a + 40 * b + c + 1;
    return {v / 256, v % 256};
}

// Base 256 randomisation of a byte at 1-based position p.
int32_t Randomised(int32_t value, int32_t position) { return (value + (149 * position) % 255 + 1) % 256; }

std::vector<int32_t> Join(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pads to the data codeword count of the size.
std::vector<int32_t> Padded(std::vector<int32_t> codewords, int32_t sizeIndex) {
    codewords.resize(static_cast<size_t>(DmDataCodewordCount(sizeIndex)), 129);
    return codewords;
}

TEST(DmDecodeData, Encodations) {
    struct Case {
        const char* name;
        int32_t sizeIndex;
        std::vector<int32_t> codewords;
        std::string expected;
    };
    const std::string fnc1(1, static_cast<char>(232));
    const std::vector<Case> cases = {
        {"ascii and digit pairs", 3, Padded({'A' + 1, 'b' + 1, 130 + 7, 229, 130}, 3), "Ab079900"},
        {"pad stops decoding", 2, {'A' + 1, 129, 'B' + 1, 'C' + 1, 0, 0, 0, 0}, "A"},
        {"upper shift", 2, Padded({235, 'A' + 1}, 2), "\xC1"},
        {"fnc1 and reader programming markers", 2, Padded({232, '1' + 1, 234}, 2), fnc1 + "1\xEA"},
        {"eci designators of one to three codewords", 4, Padded({241, 27, 'x' + 1, 241, 130, 5, 241, 200, 1, 2}, 4),
         "\xF1\x1Bx\xF1\x82\x05\xF1\xC8\x01\x02"},
        {"c40 basic set, shift 3 and unlatch", 3,
         Padded(Join({{230}, Triple(14, 3, 4), Triple(2, 1, 0), Triple(1, 3, 3), {254, 'z' + 1}}), 3), "A 0a\x01  z"},
        {"c40 shift 2 value 27 is fnc1", 3, Padded(Join({{230}, Triple(1, 27, 15), {254}}), 3), fnc1 + "B"},
        {"c40 upper shift", 3, Padded(Join({{230}, Triple(1, 30, 14), {254}}), 3), "\xC1"},
        {"c40 shift carried to the next pair", 3, Padded(Join({{230}, Triple(14, 14, 1), Triple(5, 3, 3), {254}}), 3),
         "AA&  "},
        {"text swaps the cases", 3, Padded(Join({{239}, Triple(14, 2, 1), {254}}), 3), "aA"},
        {"x12", 3, Padded(Join({{238}, Triple(0, 1, 2), Triple(3, 13, 39), {254}}), 3), "\r*> 9Z"},
        // Exactly one data codeword left in C40: read as ASCII without an unlatch.
        {"c40 lone last codeword is ascii", 2,
         Join({{230}, Triple(14, 15, 16), Triple(17, 18, 19), Triple(20, 21, 22), {'x' + 1}}), "ABCDEFGHIx"},
        // EDIFACT: "ABC" then the unlatch value 31 at e4; with two left, both are ASCII.
        {"edifact with unlatch", 3, Padded({240, 0x04, 0x20, 0xDF, 'x' + 1}, 3), "ABCx"},
        {"edifact unlatch at e1 consumes one codeword", 3, Padded({240, 31 << 2, 'q' + 1}, 3), "q"},
        {"edifact two left are ascii", 3,
         {240, 0x04, 0x20, 0xC4, 0x04, 0x20, 0xC4, 0x04, 0x20, 0xC4, 'y' + 1, 'z' + 1}, "ABCDABCDABCDyz"},
        {"base 256 with its length", 3,
         Padded({231, Randomised(2, 2), Randomised(0xFF, 3), Randomised('k', 4), 'z' + 1}, 3), "\xFFkz"},
        {"base 256 length 0 runs to the end", 1,
         {231, Randomised(0, 2), Randomised(1, 3), Randomised(2, 4), Randomised(3, 5)},
         std::string("\x01\x02\x03", 3)},
        {"macro 05 as the first codeword", 2, Padded({236, 'X' + 1}, 2), "[)>\x1E" "05\x1DX\x1E\x04"},
        {"macro 06 elsewhere is ignored", 2, Padded({'X' + 1, 237, 'Y' + 1}, 2), "XY"},
        {"structured append leaves no trace", 3, Padded({233, 0x21, 7, 9, 'S' + 1}, 3), "S"},
        {"reserved codewords are ignored", 2, Padded({0, 242, 255, 'R' + 1}, 2), "R"},
        {"only pads give no text", 2, Padded({}, 2), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeDmData(c.sizeIndex, c.codewords), c.expected) << c.name;
    }
}

TEST(DmDecodeData, LongBase256FieldAndTheLargestSymbol) {
    // A 300-byte field: the length takes two codewords, (250 - 249) * 250 + 50.
    std::vector<int32_t> codewords = {231, Randomised(250, 2), Randomised(50, 3)};
    for (int32_t k = 0; k < 300; ++k) codewords.push_back(Randomised(k % 256, 4 + k));
    const std::string text = DecodeDmData(16, Padded(codewords, 16));  // 72x72: 368 data codewords
    ASSERT_EQ(text.size(), 300u);
    EXPECT_EQ(static_cast<uint8_t>(text[299]), 299 % 256);

    EXPECT_EQ(DmDataCodewordCount(23), 1558);
    std::vector<int32_t> large(1558, 'a' + 1);
    large.back() = 'z' + 1;
    const std::string all = DecodeDmData(23, large);
    ASSERT_EQ(all.size(), 1558u);
    EXPECT_EQ(all.back(), 'z');
    // Codewords beyond the data (check codewords) are never decoded.
    large.push_back('q' + 1);
    EXPECT_EQ(DecodeDmData(23, large).size(), 1558u);
}

TEST(DmDecodeData, TruncatedOrHostileStreamsStayInsideTheData) {
    // Every mode left open at the end of the data, and length fields pointing past it.
    const std::vector<std::vector<int32_t>> streams = {
        {235}, {241}, {241, 200}, {233, 1}, {231, Randomised(200, 2)}, {231, Randomised(255, 2)}, {240, 1, 2},
    };
    for (const auto& stream : streams) {
        std::vector<int32_t> codewords = stream;
        codewords.resize(5, codewords.back());
        EXPECT_LE(DecodeDmData(1, codewords).size(), 20u);
    }
    EXPECT_EQ(DecodeDmData(-1, {'A' + 1}), "");
    EXPECT_EQ(DecodeDmData(0, {}), "");
}

}  // namespace
