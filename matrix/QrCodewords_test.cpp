#include "matrix/QrCodewords.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "matrix/QrTables.h"
#include "tests/TestSupport.h"

namespace {

using Modules = std::vector<std::vector<bool>>;

// The symbol zint encodes, as modules read from its hexadecimal dump (one row per line, MSB first).
Modules ZintModules(const std::string& zintArgs) {
    const std::string path = kivtest::ScratchPath("dump.txt");
    if (!kivtest::Run("zint -b QRCODE " + zintArgs + " --dump > " + kivtest::Quote(path) + " 2>/dev/null")) return {};
    const std::vector<uint8_t> bytes = kivtest::ReadBytes(path);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    std::vector<std::vector<int>> hexRows;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<int> row;
        for (std::string hex; fields >> hex;) row.push_back(std::stoi(hex, nullptr, 16));
        if (!row.empty()) hexRows.push_back(row);
    }
    const size_t n = hexRows.size();
    Modules modules(n, std::vector<bool>(n, false));
    for (size_t row = 0; row < n; ++row) {
        for (size_t column = 0; column < n && column / 8 < hexRows[row].size(); ++column) {
            modules[row][column] = (hexRows[row][column / 8] >> (7 - column % 8)) & 1;
        }
    }
    return modules;
}

int32_t VersionOf(const Modules& modules) { return (static_cast<int32_t>(modules.size()) - 17) / 4; }

ModuleSampler SamplerOf(const Modules& modules) {
    return [&modules](int32_t column, int32_t row) {
        return row >= 0 && column >= 0 && row < static_cast<int32_t>(modules.size()) &&
               column < static_cast<int32_t>(modules.size()) && modules[row][column];
    };
}

std::string Decode(const Modules& modules) {
    std::string text;
    if (modules.size() < 21) return "<no symbol>";
    if (!DecodeModuleMatrix(SamplerOf(modules), VersionOf(modules), text)) return "<failed>";
    return text;
}

// ----- placement and function patterns ---------------------------------------------------------

TEST(QrPlacement, WalkVisitsEveryDataModuleOnceAndCoversTheCodewords) {
    // Remainder bits per version after the codewords (ISO/IEC 18004 Table 1).
    const int remainder[40] = {0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3,
                               4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0};
    for (int32_t version = 1; version <= 40; ++version) {
        const FunctionPatternMap map = BuildFunctionPatternMap(version);
        int32_t dataModules = 0;
        for (uint8_t cell : map.cells) dataModules += cell == 0 ? 1 : 0;
        EXPECT_EQ(dataModules, 8 * kQrVersions[version - 1].totalCodewords + remainder[version - 1])
            << "version " << version;
        std::set<std::pair<int32_t, int32_t>> seen;
        ModulePosition p = NextDataModule({0, 0}, map);
        EXPECT_EQ(p.column, map.size - 1);
        EXPECT_EQ(p.row, map.size - 1);
        for (; !(p == ModulePosition{0, 0}); p = NextDataModule(p, map)) {
            ASSERT_EQ(map.At(p.column, p.row), 0);
            ASSERT_TRUE(seen.insert({p.column, p.row}).second);
        }
        EXPECT_EQ(static_cast<int32_t>(seen.size()), dataModules) << "version " << version;
    }
}

TEST(QrPlacement, FunctionPatternKinds) {
    const FunctionPatternMap v7 = BuildFunctionPatternMap(7);  // n = 45, alignment 6, 22, 38
    EXPECT_EQ(v7.At(10, 6), 2);     // timing row
    EXPECT_EQ(v7.At(6, 30), 2);     // timing column
    EXPECT_EQ(v7.At(22, 22), 3);    // alignment centre
    EXPECT_EQ(v7.At(6, 22), 3);     // alignment over the timing column
    EXPECT_EQ(v7.At(36, 0), 1);     // version area top right: columns n-11..n-9
    EXPECT_EQ(v7.At(34, 6), 2);     // row 6, column n-11 stays timing
    EXPECT_EQ(v7.At(0, 35), 1);     // version area bottom left
    EXPECT_EQ(v7.At(8, 37), 1);     // dark module beside the bottom-left finder
    EXPECT_EQ(v7.At(38, 38), 3);
    EXPECT_EQ(v7.At(6, 6), 1);      // finder (6, 6) holds no alignment pattern
    EXPECT_EQ(v7.At(9, 9), 0);
    EXPECT_EQ(BuildFunctionPatternMap(1).At(9, 9), 0);
    EXPECT_TRUE(BuildFunctionPatternMap(0).cells.empty());
    EXPECT_TRUE(BuildFunctionPatternMap(41).cells.empty());
}

// ----- format information ------------------------------------------------------------------------

TEST(QrFormat, ValuesDecodeWithinThreeBitErrors) {
    // Entry 1 (level bits 00 = M, mask 1) as sampled: 0x537 ^ 0x5412.
    const uint32_t sampled = 0x0537 ^ 0x5412;
    FormatCandidate candidate;
    ASSERT_TRUE(DecodeFormatValue(sampled, candidate));
    EXPECT_EQ(candidate.level, 1);
    EXPECT_EQ(candidate.mask, 1);
    EXPECT_EQ(candidate.errors, 0);
    ASSERT_TRUE(DecodeFormatValue(sampled ^ 0x4001 ^ 0x0100, candidate));
    EXPECT_EQ(candidate.errors, 3);
    EXPECT_EQ(candidate.mask, 1);
    // Level bits 01 -> L, 11 -> Q, 10 -> H.
    ASSERT_TRUE(DecodeFormatValue(kQrFormatCodewords[8 + 5] ^ 0x5412, candidate));
    EXPECT_EQ(candidate.level, 0);
    EXPECT_EQ(candidate.mask, 5);
    ASSERT_TRUE(DecodeFormatValue(kQrFormatCodewords[24 + 2] ^ 0x5412, candidate));
    EXPECT_EQ(candidate.level, 2);
    ASSERT_TRUE(DecodeFormatValue(kQrFormatCodewords[16 + 7] ^ 0x5412, candidate));
    EXPECT_EQ(candidate.level, 3);
    // Four errors: the nearest codeword is at least 3 away from any other, so no entry is within 3.
    EXPECT_FALSE(DecodeFormatValue(sampled ^ 0x000F, candidate));
}

TEST(QrFormat, CopiesGiveZeroOneOrTwoCandidates) {
    const uint32_t m1 = 0x0537 ^ 0x5412;                       // M, mask 1
    const uint32_t l5 = kQrFormatCodewords[8 + 5] ^ 0x5412;    // L, mask 5
    EXPECT_EQ(DecodeFormatCopies(m1, m1).size(), 1u);
    auto both = DecodeFormatCopies(m1, l5);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].mask, 1);
    EXPECT_EQ(both[1].mask, 5);
    // Same level and mask with different errors: still two, copy 1 first.
    EXPECT_EQ(DecodeFormatCopies(m1, m1 ^ 1).size(), 2u);
    auto one = DecodeFormatCopies(m1 ^ 0x000F, l5);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].mask, 5);
    EXPECT_TRUE(DecodeFormatCopies(m1 ^ 0x000F, l5 ^ 0x00F0).empty());
}

// ----- whole module matrices made by zint ----------------------------------------------------------

TEST(QrModuleMatrix, VersionsLevelsAndMasks) {
    struct Case {
        int version;
        int level;  // zint --secure 1..4 = L..H
        int mask;
    };
    const std::vector<Case> cases = {{1, 1, 0},  {1, 4, 7},  {2, 2, 1},  {3, 3, 2},  {5, 3, 3},  {6, 4, 4},
                                     {7, 1, 5},  {9, 2, 6},  {10, 3, 7}, {14, 4, 0}, {21, 1, 1}, {27, 2, 2},
                                     {32, 3, 4}, {36, 4, 5}, {40, 1, 6}, {40, 4, 3}};
    for (const Case& c : cases) {
        std::string data = "V" + std::to_string(c.version) + "L" + std::to_string(c.level) + "M" +
                           std::to_string(c.mask);
        if (c.version >= 3) data += " 0123456789 hello";
        const Modules modules = ZintModules("--vers=" + std::to_string(c.version) + " --secure=" +
                                            std::to_string(c.level) + " --mask=" + std::to_string(c.mask) +
                                            " -d " + kivtest::Quote(data));
        ASSERT_EQ(VersionOf(modules), c.version);
        EXPECT_EQ(Decode(modules), data) << "version " << c.version << " level " << c.level << " mask " << c.mask;
    }
}

TEST(QrModuleMatrix, ModesFromTheEncoder) {
    struct Case {
        const char* args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"-d 0123456789012345", "0123456789012345"},
        {"-d 'HELLO WORLD $%*+-./:'", "HELLO WORLD $%*+-./:"},
        {"--binary --esc -d '\\xE9\\xFF\\x80abc'", "\xE9\xFF\x80" "abc"},
        {"-d '\xE7\x82\xB9\xE8\x8C\x97'", "\x93\x5F\xE4\xAA"},  // two kanji in UTF-8 become Shift JIS
        {"--eci=26 -d '\xC3\xA9t\xC3\xA9'", "\xC3\xA9t\xC3\xA9"},
        {"--structapp=2,3 -d 'PART TWO'", "PART TWO"},
        {"--vers=12 -d 'mixed 12345678901234567890 TEXT and bytes'", "mixed 12345678901234567890 TEXT and bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(ZintModules(c.args)), c.expected) << c.args;
}

TEST(QrModuleMatrix, DamagedCodewordsAreCorrectedWithinTheLevel) {
    // Version 5-Q: blocks of 33 and 34 codewords with 18 check codewords each, t = 9 per block.
    const std::string data = "DAMAGE TEST 5Q";
    Modules modules = ZintModules("--vers=5 --secure=3 -d " + kivtest::Quote(data));
    ASSERT_EQ(VersionOf(modules), 5);
    const FunctionPatternMap map = BuildFunctionPatternMap(5);
    // Invert the first module of each of 32 codewords: 8 per block of the four (8 <= 9).
    ModulePosition p = NextDataModule({0, 0}, map);
    for (int codeword = 0; codeword < 134 && !(p == ModulePosition{0, 0}); ++codeword) {
        if (codeword < 32) modules[p.row][p.column] = !modules[p.row][p.column];
        for (int bit = 0; bit < 8; ++bit) p = NextDataModule(p, map);
    }
    EXPECT_EQ(Decode(modules), data);
    // Ten more damaged codewords spread over all blocks exceed a block's capacity.
    p = NextDataModule({0, 0}, map);
    for (int codeword = 0; codeword < 134 && !(p == ModulePosition{0, 0}); ++codeword) {
        if (codeword >= 32 && codeword < 48) modules[p.row][p.column] = !modules[p.row][p.column];
        for (int bit = 0; bit < 8; ++bit) p = NextDataModule(p, map);
    }
    EXPECT_EQ(Decode(modules), "<failed>");
}

TEST(QrModuleMatrix, DisagreeingFormatCopiesAreBothTried) {
    // Level M (format bits 00), mask 3; copy 1 is overwritten with level M, mask 5.
    const std::string data = "FORMAT COPIES";
    Modules modules = ZintModules("--vers=2 --secure=2 --mask=3 -d " + kivtest::Quote(data));
    ASSERT_EQ(VersionOf(modules), 2);
    const uint32_t wrong = kQrFormatCodewords[5] ^ 0x5412;
    auto set = [&modules](int32_t column, int32_t row, bool dark) { modules[row][column] = dark; };
    for (int32_t i = 0; i <= 5; ++i) set(8, i, (wrong >> i) & 1);
    set(8, 7, (wrong >> 6) & 1);
    set(8, 8, (wrong >> 7) & 1);
    set(7, 8, (wrong >> 8) & 1);
    for (int32_t i = 9; i <= 14; ++i) set(14 - i, 8, (wrong >> i) & 1);
    uint32_t copy1 = 0, copy2 = 0;
    ReadFormatCopies(SamplerOf(modules), 2, copy1, copy2);
    const auto formats = DecodeFormatCopies(copy1, copy2);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].mask, 5);
    EXPECT_EQ(formats[1].mask, 3);
    EXPECT_EQ(Decode(modules), data);
    // With both copies beyond 3 bit errors of every codeword there is no candidate, however good
    // the rest of the symbol is.
    uint32_t far = 0;
    for (uint32_t v = 0; v < 0x8000 && far == 0; ++v) {
        FormatCandidate candidate;
        if (!DecodeFormatValue(v, candidate)) far = v;
    }
    ASSERT_NE(far, 0u);
    for (int32_t i = 0; i <= 5; ++i) set(8, i, (far >> i) & 1);
    set(8, 7, (far >> 6) & 1);
    set(8, 8, (far >> 7) & 1);
    set(7, 8, (far >> 8) & 1);
    for (int32_t i = 9; i <= 14; ++i) set(14 - i, 8, (far >> i) & 1);
    for (int32_t i = 0; i <= 7; ++i) set(24 - i, 8, (far >> i) & 1);
    for (int32_t i = 8; i <= 14; ++i) set(8, 25 - 15 + i, (far >> i) & 1);
    EXPECT_EQ(Decode(modules), "<failed>");
}

TEST(QrModuleMatrix, FullCapacityOfEvenAndOddCheckCounts) {
    // QR Code check codewords come from a generator with roots a^0 .. a^(e-1); a block with e
    // check codewords corrects e / 2 errors, an even e included (1-M: e = 10, 1-L: e = 7).
    struct Case {
        int level;
        int errors;
    };
    for (const Case& c : {Case{2, 5}, Case{1, 3}, Case{4, 8}, Case{3, 6}}) {
        const std::string data = "T" + std::to_string(c.level);
        Modules modules = ZintModules("--vers=1 --secure=" + std::to_string(c.level) + " -d " + kivtest::Quote(data));
        ASSERT_EQ(VersionOf(modules), 1);
        const FunctionPatternMap map = BuildFunctionPatternMap(1);
        ModulePosition p = NextDataModule({0, 0}, map);
        for (int codeword = 0; codeword < 26 && !(p == ModulePosition{0, 0}); ++codeword) {
            // Every other codeword, from the first, until `errors` are damaged.
            if (codeword % 2 == 0 && codeword / 2 < c.errors) modules[p.row][p.column] = !modules[p.row][p.column];
            for (int bit = 0; bit < 8; ++bit) p = NextDataModule(p, map);
        }
        EXPECT_EQ(Decode(modules), data) << "level " << c.level << " with " << c.errors << " errors";
    }
}

TEST(QrDeinterleave, GroupTwoBlocksTakeTheirExtraDataCodeword) {
    // 5-Q: 2 x (33, 15) and 2 x (34, 16); the stream's data codeword 60 is block 2's sixteenth.
    ReedSolomonCodec codec(CorrectionField::kQrCode);
    std::vector<int32_t> stream(134, 0);
    std::vector<int32_t> data;
    ASSERT_TRUE(DeinterleaveAndCorrect(stream, 5, 2, codec, data));
    EXPECT_EQ(data.size(), 62u);
    EXPECT_FALSE(DeinterleaveAndCorrect(std::vector<int32_t>(10, 0), 5, 2, codec, data));
    EXPECT_FALSE(DeinterleaveAndCorrect(stream, 5, 4, codec, data));
    EXPECT_FALSE(DeinterleaveAndCorrect(stream, 0, 0, codec, data));
}

}  // namespace
