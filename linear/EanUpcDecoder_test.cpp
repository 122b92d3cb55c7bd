#include "linear/EanUpcDecoder.h"

#include <gtest/gtest.h>

#include <random>

#include "linear/AddOnDecoder.h"
#include "linear/Ean13Decoder.h"
#include "linear/UpcEDecoder.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Element widths in modules of a digit pattern such as 3211, first element first.
void AppendPattern(std::vector<int32_t>& modules, int64_t pattern) {
    const std::string digits = std::to_string(pattern);
    for (char c : digits) modules.push_back(c - '0');
}

int32_t Digit(const std::string& text, size_t position) { return text[position] - '0'; }

// Guard-to-guard element widths of EAN-13 (13 digits), UPC-A (12) or EAN-8 (8), first a bar.
std::vector<int32_t> EanModules(const std::string& digits) {
    std::string left, right, sets;
    if (digits.size() == 13) {
        sets = kEan13FirstDigitParity[Digit(digits, 0)];
        left = digits.substr(1, 6);
        right = digits.substr(7);
    } else {
        const size_t half = digits.size() / 2;
        left = digits.substr(0, half);
        right = digits.substr(half);
        sets = std::string(half, 'A');
    }
    std::vector<int32_t> modules{1, 1, 1};
    for (size_t j = 0; j < left.size(); ++j)
        AppendPattern(modules, sets[j] == 'A' ? kEanSetA[Digit(left, j)] : kEanSetB[Digit(left, j)]);
    AppendPattern(modules, kEanCentreGuard);
    for (size_t j = 0; j < right.size(); ++j) AppendPattern(modules, kEanSetA[Digit(right, j)]);
    AppendPattern(modules, kEanSideGuard);
    return modules;
}

// Sampled runs: the symbol's elements at `pixels` per module, starting with the guard bar.
std::vector<int32_t> SampledRuns(const std::vector<int32_t>& modules, int32_t pixels) {
    std::vector<int32_t> runs;
    for (int32_t m : modules) runs.push_back(m * pixels);
    return runs;
}

// Scan-line runs: a light quiet zone, the symbol, a light quiet zone.
std::vector<int32_t> ScanLineRuns(const std::vector<int32_t>& modules, int32_t pixels, int32_t quietModules) {
    std::vector<int32_t> runs{quietModules * pixels};
    for (int32_t m : modules) runs.push_back(m * pixels);
    runs.push_back(quietModules * pixels);
    return runs;
}

std::string TextOf(SymbologyDecoder& decoder, const std::vector<int16_t>& values, bool& failed) {
    return decoder.FormatText(values.data(), static_cast<int32_t>(values.size()), failed);
}

// The values of the first candidate's first sequence, or nothing.
std::vector<int16_t> RecordedValues(const SymbologyDecoder& decoder) {
    if (decoder.candidates.empty() || decoder.candidates[0]->sequences.empty()) return {};
    const std::vector<int16_t>& values = decoder.candidates[0]->sequences[0].values;
    return std::vector<int16_t>(values.begin(), values.begin() + decoder.candidates[0]->sequenceLength);
}

PatternTrack gStart, gStop;  // stand-ins for a paired start and stop track

TEST(EanUpcClassify, QuantisingVariantsInOrder) {
    Ean13Decoder decoder(1);
    struct Case {
        std::vector<int32_t> runs;
        int32_t modules, lowest, highest, expected;
    } cases[] = {
        {{6, 4, 2, 2}, 7, 0, 19, 0},                  // exact widths of A 0 at 2 px
        {{7, 4, 1, 2}, 7, 0, 19, 0},                  // plain left-to-right carry
        {{7, 4, 3, 1}, 7, 0, 19, 0},                  // needs the least certain element flipped
        {{7, 4, 5, 1}, 7, 0, 19, 0},                  // needs right-to-left carry
        {{3, 3, 3, 3, 3, 3, 12}, 10, 20, 39, 26},     // left guard + A 6
        {{3, 3, 3, 12, 3, 3, 3}, 10, 40, 49, 46},     // C 6 + right guard
        {{3, 3, 3, 3, 3}, 5, 50, 50, 50},             // centre guard
        {{3, 3, 3, 3, 3}, 5, 0, 49, -1},              // the centre is not a digit
        {{0, 0, 0, 0}, 7, 0, 19, -1},                 // no pixels at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoder.ClassifyEanPattern(c.runs.data(), 0, static_cast<int32_t>(c.runs.size()), c.modules,
                                             c.lowest, c.highest),
                  c.expected)
            << ::testing::PrintToString(c.runs);
    }
    // Left guard + B 6 has the widths of C 6 + right guard: as a start it is never entry 36.
    const int32_t ambiguous[] = {3, 3, 3, 12, 3, 3, 3};
    EXPECT_NE(decoder.ClassifyEanPattern(ambiguous, 0, 7, 10, 20, 39), 36);
    EXPECT_EQ(kEan13PatternTable[36], -1);
}

TEST(EanUpcClassify, EveryDigitOfEverySetAtOneToFourPixels) {
    Ean13Decoder ean13(1);
    UpcADecoder upca(1);
    for (int32_t pixels = 1; pixels <= 4; ++pixels) {
        for (int32_t d = 0; d < 10; ++d) {
            std::vector<int32_t> a, b;
            AppendPattern(a, kEanSetA[d]);
            AppendPattern(b, kEanSetB[d]);
            const std::vector<int32_t> runsA = SampledRuns(a, pixels), runsB = SampledRuns(b, pixels);
            EXPECT_EQ(ean13.ClassifyEanPattern(runsA.data(), 0, 4, 7, 0, 19), d);
            EXPECT_EQ(ean13.ClassifyEanPattern(runsB.data(), 0, 4, 7, 0, 19), 10 + d);
            EXPECT_EQ(upca.ClassifyEanPattern(runsA.data(), 0, 4, 7, 0, 9), d);
        }
    }
}

// Ink spread: every bar `spread` pixels wider, every space as much narrower. firstIsBar tells the
// colour of runs[0].
std::vector<int32_t> Spread(std::vector<int32_t> runs, int32_t spread, bool firstIsBar) {
    for (size_t j = 0; j < runs.size(); ++j) runs[j] += (j % 2 == 0) == firstIsBar ? spread : -spread;
    return runs;
}

TEST(EanUpcEdges, EveryDigitUnderInkSpread) {
    // At 3 px per module a spread of one pixel either way leaves the like-edge distances, and
    // for 1/7 and 2/8 the width of elements 2 + 4, on the right side; both colours first.
    for (int32_t d = 0; d < 20; ++d) {
        std::vector<int32_t> modules;
        AppendPattern(modules, d < 10 ? kEanSetA[d] : kEanSetB[d - 10]);
        for (int32_t spread : {-1, 0, 1}) {
            for (bool firstIsBar : {false, true}) {
                const std::vector<int32_t> runs = Spread(SampledRuns(modules, 3), spread, firstIsBar);
                EXPECT_EQ(ClassifyDigitByEdges(runs.data()), d) << ::testing::PrintToString(runs);
                EXPECT_TRUE(DigitEdgesAgree(runs.data(), d));
            }
        }
    }
}

TEST(EanUpcEdges, ResolvingTheQuantisersReading) {
    struct Case {
        std::vector<int32_t> runs;
        int32_t quantised, expected;
    } cases[] = {
        {{1, 3, 3, 7}, 6, 10},    // B 0 at 2 px with bars a pixel wide: the quantiser's A 6 is refused
        {{5, 5, 1, 3}, 4, 0},     // A 0 under the same spread
        {{1, 3, 3, 7}, -1, 10},   // read where the quantiser found nothing
        {{6, 4, 2, 2}, 0, 0},     // agreement stands
        {{21, 24, 3, 9}, 0, 0},   // a space all but gone: no edge digit, the quantiser's reading stands
        {{21, 24, 3, 9}, -1, -1},
        {{0, 4, 2, 2}, -1, -1},   // no width
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveDigitByEdges(c.runs.data(), c.quantised), c.expected) << ::testing::PrintToString(c.runs);
    }
    EXPECT_EQ(ClassifyDigitByEdges(nullptr), -1);
    EXPECT_FALSE(DigitEdgesAgree(cases[3].runs.data(), 20));
}

TEST(EanUpcDecoder, InkSpreadLinesReadByEdges) {
    // Bars half a module wider (or narrower) at 2 px per module: the quantised digits fail their
    // check, the reading by like-edge distances gives the symbol.
    struct Case {
        std::string digits;
        int32_t pixels, spread;
    } cases[] = {{"4006381333931", 3, 1}, {"5000213002834", 3, 1}, {"036000291452", 3, 1}, {"96385074", 3, 1},
                 {"4006381333931", 3, -1}, {"96385074", 3, -1}, {"036000291452", 2, 1}};
    for (const Case& c : cases) {
        std::unique_ptr<SymbologyDecoder> decoder;
        if (c.digits.size() == 13) decoder = std::make_unique<Ean13Decoder>(1);
        else if (c.digits.size() == 12) decoder = std::make_unique<UpcADecoder>(1);
        else decoder = std::make_unique<Ean8Decoder>(1);
        const std::vector<int32_t> runs = Spread(SampledRuns(EanModules(c.digits), c.pixels), c.spread, true);
        const bool read = decoder->DecodeRuns(static_cast<int32_t>(runs.size()), runs.data(), &gStart, &gStop) &&
                          (!decoder->NeedsFlush() || decoder->DecodeRuns(-1, nullptr, &gStart, &gStop));
        EXPECT_TRUE(read) << c.digits << " spread " << c.spread;
        bool failed = true;
        EXPECT_EQ(TextOf(*decoder, RecordedValues(*decoder), failed), c.digits) << c.spread;
        EXPECT_FALSE(failed);
    }
}

TEST(EanUpcDecoder, RunCountsAndFactors) {
    Ean13Decoder ean13(1);
    Ean8Decoder ean8(1);
    UpcADecoder upca(1);
    for (int32_t runs : {42, 43, 44, 58, 59, 60}) {
        EXPECT_EQ(ean13.CountFromRuns(runs), runs == 59 ? 59 : -1);
        EXPECT_EQ(upca.CountFromRuns(runs), runs == 59 ? 59 : -1);
        EXPECT_EQ(ean8.CountFromRuns(runs), runs == 43 ? 8 : -1);
    }
    EXPECT_TRUE(ean13.NeedsFlush());
    EXPECT_FALSE(upca.NeedsFlush());
    EXPECT_FALSE(ean8.NeedsFlush());
    EXPECT_DOUBLE_EQ(ean8.StartLengthFactor(), 6.7);
    EXPECT_DOUBLE_EQ(upca.StopLengthFactor(), 9.5);
    EXPECT_EQ(Ean13Decoder(0).QuietZoneReducer(), 1);
    EXPECT_EQ(Ean13Decoder(7).QuietZoneReducer(), 3);
}

TEST(EanUpcDecoder, FormatTextChecksTheCheckDigit) {
    Ean13Decoder ean13(1);
    Ean8Decoder ean8(1);
    UpcADecoder upca(1);
    struct Case {
        SymbologyDecoder* decoder;
        std::vector<int16_t> values;
        const char* expected;  // nullptr: the check fails
    } cases[] = {
        // Left-hand B digits keep their +10 and lose it in the text.
        {&ean13, {4, 0, 10, 6, 3, 18, 11, 3, 3, 3, 9, 3, 1}, "4006381333931"},
        {&ean13, {4, 0, 10, 6, 3, 18, 11, 3, 3, 3, 9, 3, 2}, nullptr},
        {&ean13, {0, 0, 3, 6, 0, 0, 0, 2, 9, 1, 4, 5, 2}, "0036000291452"},
        {&upca, {0, 3, 6, 0, 0, 0, 2, 9, 1, 4, 5, 2}, "036000291452"},
        {&upca, {0, 3, 6, 0, 0, 0, 2, 9, 1, 4, 5, 3}, nullptr},
        {&ean8, {1, 2, 3, 4, 5, 6, 7, 0}, "12345670"},  // check digit 0 with S mod 10 = 0
        {&ean8, {1, 2, 3, 4, 5, 6, 7, 1}, nullptr},
        {&ean8, {1, 2, 3, 4, 5, 6, 7}, nullptr},        // wrong length
        {&ean8, {1, 2, 3, -1, 5, 6, 7, 0}, nullptr},    // unreadable digit
    };
    for (const Case& c : cases) {
        bool failed = false;
        const std::string text = TextOf(*c.decoder, c.values, failed);
        if (c.expected == nullptr) {
            EXPECT_TRUE(failed) << ::testing::PrintToString(c.values);
        } else {
            EXPECT_FALSE(failed);
            EXPECT_EQ(text, c.expected);
        }
    }
}

TEST(EanUpcDecoder, UpcAAndEan8DecodeSampledLines) {
    struct Case {
        std::string digits;
        int32_t pixels;
    } cases[] = {{"036000291452", 1}, {"036000291452", 3}, {"123456789012", 2}, {"12345670", 1}, {"96385074", 4}};
    for (const Case& c : cases) {
        std::unique_ptr<SymbologyDecoder> decoder;
        if (c.digits.size() == 12) decoder = std::make_unique<UpcADecoder>(1);
        else decoder = std::make_unique<Ean8Decoder>(1);
        const std::vector<int32_t> runs = SampledRuns(EanModules(c.digits), c.pixels);
        ASSERT_NE(decoder->CountFromRuns(static_cast<int32_t>(runs.size())), -1);
        ASSERT_TRUE(decoder->DecodeRuns(static_cast<int32_t>(runs.size()), runs.data(), &gStart, &gStop)) << c.digits;
        bool failed = true;
        EXPECT_EQ(TextOf(*decoder, RecordedValues(*decoder), failed), c.digits);
        EXPECT_FALSE(failed);
        // A line cut short is refused, not read past its end.
        EXPECT_FALSE(decoder->DecodeRuns(static_cast<int32_t>(runs.size()) - 2, runs.data(), &gStart, &gStop));
    }
}

TEST(EanUpcDecoder, UpcARefusesSetBDigits) {
    // An EAN-13 line has 59 runs too. Its set-B digits are one flipped rounding away from set-A
    // ones (B 0 = 1123 quantises to A 6 = 1114), so they must end the line, not be bent into A.
    for (int32_t pixels = 1; pixels <= 3; ++pixels) {
        UpcADecoder decoder(1);
        const std::vector<int32_t> runs = SampledRuns(EanModules("4006381333931"), pixels);
        EXPECT_FALSE(decoder.DecodeRuns(59, runs.data(), &gStart, &gStop)) << pixels;
        EXPECT_TRUE(decoder.candidates.empty());
    }
}

TEST(EanUpcDecoder, Ean13EveryDigitInEveryPosition) {
    // Row k holds digit (k + position) % 10 at every position but the check digit.
    for (int32_t k = 0; k < 10; ++k) {
        std::string digits;
        for (int32_t position = 0; position < 12; ++position) digits += static_cast<char>('0' + (k + position) % 10);
        int32_t sum = 0;
        for (int32_t position = 11; position >= 0; position -= 2) sum += 3 * Digit(digits, position);
        for (int32_t position = 10; position >= 0; position -= 2) sum += Digit(digits, position);
        digits += static_cast<char>('0' + (10 - sum % 10) % 10);

        Ean13Decoder decoder(1);
        const std::vector<int32_t> runs = SampledRuns(EanModules(digits), 2);
        ASSERT_TRUE(decoder.DecodeRuns(59, runs.data(), &gStart, &gStop));
        EXPECT_TRUE(decoder.candidates.empty());  // nothing is recorded before the flush
        ASSERT_TRUE(decoder.DecodeRuns(-1, nullptr, &gStart, &gStop));
        bool failed = true;
        EXPECT_EQ(TextOf(decoder, RecordedValues(decoder), failed), digits);
        EXPECT_FALSE(failed);
    }
}

TEST(EanUpcDecoder, Ean13ParityGivesTheFirstDigit) {
    Ean13Decoder decoder(1);
    const std::vector<int32_t> runs = SampledRuns(EanModules("4006381333931"), 3);
    ASSERT_TRUE(decoder.DecodeRuns(59, runs.data(), &gStart, &gStop));
    ASSERT_TRUE(decoder.DecodeRuns(-1, nullptr, &gStart, &gStop));
    const std::vector<int16_t> values = RecordedValues(decoder);
    ASSERT_EQ(values.size(), 13u);
    std::string sets;
    for (int j = 1; j <= 6; ++j) sets += values[j] < 10 ? 'A' : 'B';
    EXPECT_EQ(values[0], 4);
    EXPECT_EQ(sets, "ABAABB");
    EXPECT_FALSE(decoder.HasProfile());  // the flush frees the profile

    // A UPC-A symbol is an EAN-13 one with first digit 0 (all sets A).
    Ean13Decoder upcAsEan13(1);
    const std::vector<int32_t> upc = SampledRuns(EanModules("036000291452"), 2);
    ASSERT_TRUE(upcAsEan13.DecodeRuns(59, upc.data(), &gStart, &gStop));
    ASSERT_TRUE(upcAsEan13.DecodeRuns(-1, nullptr, &gStart, &gStop));
    bool failed = true;
    EXPECT_EQ(TextOf(upcAsEan13, RecordedValues(upcAsEan13), failed), "0036000291452");

    // A flush without lines, or sets that are no first digit's (B A A A A A), decode nothing.
    Ean13Decoder empty(1);
    EXPECT_FALSE(empty.DecodeRuns(-1, nullptr, &gStart, &gStop));
    std::vector<int32_t> badSets = SampledRuns(EanModules("4006381333931"), 1);
    // The second left-hand digit (B 0 = 1123) made A 0 (3211): sets AAAABB belong to no first digit.
    const int32_t a0[] = {3, 2, 1, 1};
    std::copy(std::begin(a0), std::end(a0), badSets.begin() + 7);
    ASSERT_TRUE(empty.DecodeRuns(59, badSets.data(), &gStart, &gStop));
    // (the flush above left no profile behind, so this line starts a fresh one)
    EXPECT_FALSE(empty.DecodeRuns(-1, nullptr, &gStart, &gStop));
    EXPECT_TRUE(empty.candidates.empty());
}

TEST(EanUpcDecoder, Ean13SumsLinesThatFailAlone) {
    // Each line has one bar edge moved by 3 px at 2 px per module, in a different place; alone
    // each line decodes to nothing or to a text failing its check, summed the error is 3/8 module.
    const std::string digits = "4006381333931";
    const std::vector<int32_t> clean = SampledRuns(EanModules(digits), 2);
    std::vector<std::vector<int32_t>> lines;
    for (int32_t bar : {2, 18, 32, 36}) {
        std::vector<int32_t> line = clean;
        line[bar] += 3;
        line[bar + 1] -= 3;
        lines.push_back(line);
        Ean13Decoder alone(1);
        ASSERT_TRUE(alone.DecodeRuns(59, line.data(), &gStart, &gStop));
        alone.DecodeRuns(-1, nullptr, &gStart, &gStop);
        bool failed = true;
        const std::string text = TextOf(alone, RecordedValues(alone), failed);
        EXPECT_TRUE(failed || text != digits) << "edge moved at run " << bar;
    }
    Ean13Decoder summed(1);
    for (const std::vector<int32_t>& line : lines) ASSERT_TRUE(summed.DecodeRuns(59, line.data(), &gStart, &gStop));
    ASSERT_TRUE(summed.DecodeRuns(-1, nullptr, &gStart, &gStop));
    bool failed = true;
    EXPECT_EQ(TextOf(summed, RecordedValues(summed), failed), digits);
    ASSERT_EQ(summed.candidates.size(), 1u);
    EXPECT_EQ(summed.candidates[0]->lines, 1);  // one sequence per pair
}

// Whether any sequence the decoder recorded formats to a text.
bool RecordedAnyText(SymbologyDecoder& decoder) {
    for (const auto& candidate : decoder.candidates) {
        for (const CodeSequence& sequence : candidate->sequences) {
            bool failed = true;
            decoder.FormatText(sequence.values.data(), static_cast<int32_t>(sequence.values.size()), failed);
            if (!failed) return true;
        }
    }
    return false;
}

TEST(EanUpcDecoder, Ean13SumReadByEdgesNeedsALineThatReadsIt) {
    // Pairs of lines from photos whose sum fails its check quantised and holds it once the digits'
    // edge distances overrule the quantiser, while no line alone gives those digits: a blurred
    // UPC-A symbol read against its direction (0023942431077), and lettering beside a symbol
    // (5667418242818, whose guards are no guards either).
    const std::vector<std::vector<std::vector<int32_t>>> pairs = {
        {{1, 3, 2, 7, 3, 3, 1, 5, 2, 5, 3, 3, 7, 3, 2, 6, 2, 3, 3, 3, 1, 8, 3, 5, 1, 5, 3, 3, 2, 2,
          2, 2, 2, 3, 5, 5, 1, 9, 1, 3, 3, 5, 4, 3, 5, 5, 1, 3, 3, 5, 3, 3, 1, 6, 4, 3, 2, 2, 2},
         {2, 2, 2, 7, 3, 3, 2, 4, 2, 5, 3, 3, 7, 3, 2, 7, 1, 3, 3, 3, 1, 8, 3, 5, 1, 5, 3, 3, 2, 2,
          2, 2, 2, 3, 5, 5, 1, 9, 2, 2, 3, 5, 4, 3, 5, 5, 1, 3, 3, 5, 3, 3, 1, 6, 4, 3, 2, 2, 2}},
        {{4, 2, 3, 2, 4, 2, 11, 8, 1, 6, 5, 3, 7, 10, 3, 11, 5, 26, 1, 4, 4, 3, 4, 10, 8, 3, 5, 2, 4, 3,
          9, 3, 8, 6, 12, 7, 4, 3, 8, 7, 8, 3, 10, 8, 1, 2, 1, 6, 1, 8, 11, 4, 4, 7, 4, 11, 4, 4, 4},
         {1, 2, 4, 2, 3, 3, 12, 23, 1, 3, 7, 9, 4, 10, 7, 3, 4, 4, 14, 4, 3, 4, 2, 13, 2, 16, 2, 8, 3, 4,
          7, 7, 4, 2, 3, 9, 2, 8, 5, 7, 7, 3, 11, 7, 4, 4, 4, 6, 10, 1, 1, 3, 4, 7, 4, 11, 4, 3, 4}}};
    for (const auto& lines : pairs) {
        Ean13Decoder decoder(1);
        for (const std::vector<int32_t>& line : lines) ASSERT_TRUE(decoder.DecodeRuns(59, line.data(), &gStart, &gStop));
        decoder.DecodeRuns(-1, nullptr, &gStart, &gStop);
        EXPECT_FALSE(RecordedAnyText(decoder)) << lines[0][0];
    }

    // Lines under ink spread need the edge distances too, and each reads so alone: their sum stands.
    const std::vector<int32_t> spread = Spread(SampledRuns(EanModules("4006381333931"), 3), 1, true);
    Ean13Decoder summed(1);
    for (int line = 0; line < 2; ++line) ASSERT_TRUE(summed.DecodeRuns(59, spread.data(), &gStart, &gStop));
    ASSERT_TRUE(summed.DecodeRuns(-1, nullptr, &gStart, &gStop));
    bool failed = true;
    EXPECT_EQ(TextOf(summed, RecordedValues(summed), failed), "4006381333931");
}

TEST(EanUpcDecoder, ReadingByEdgesNeedsGuardsOfTwoModulePairs) {
    // Lines across a blurred UPC-A symbol whose merged bars leave the 43 runs of an EAN-8 symbol:
    // read by edge distances they give 31256773 and 31258333, with a centre guard of 8-2-14-6-7
    // and a stop guard of 4-10-7 pixels at 6 pixels a module.
    const std::vector<std::vector<int32_t>> lines = {
        {4, 3, 6, 5, 15, 5, 5, 10, 8, 9, 5, 8, 5, 9, 7, 7, 7, 13, 4, 7, 3, 13, 7, 7, 10, 7, 7, 26, 2, 13,
         2, 12, 11, 21, 6, 12, 5, 40, 6, 11, 5, 9, 10},
        {4, 5, 2, 6, 15, 6, 3, 10, 8, 9, 3, 9, 4, 10, 6, 7, 7, 13, 3, 8, 2, 14, 6, 7, 10, 7, 6, 17, 1, 24,
         2, 11, 10, 22, 4, 13, 4, 41, 3, 14, 4, 10, 7}};
    for (const std::vector<int32_t>& line : lines) {
        Ean8Decoder decoder(1);
        decoder.DecodeRuns(43, line.data(), &gStart, &gStop);
        EXPECT_FALSE(RecordedAnyText(decoder)) << line[0] << " " << line[1];
    }
}

TEST(EanUpcScanLine, FindsStartAndStopOfEachSymbol) {
    struct Case {
        std::unique_ptr<SymbologyDecoder> decoder;
        std::string digits;
        int32_t startId, stopId;
    };
    Case cases[3] = {{std::make_unique<Ean13Decoder>(1), "4006381333931", 20, 41},
                     {std::make_unique<UpcADecoder>(1), "036000291452", 10, 22},
                     {std::make_unique<Ean8Decoder>(1), "96385074", 19, 24}};
    for (Case& c : cases) {
        for (int32_t pixels = 1; pixels <= 4; ++pixels) {
            c.decoder->startTracks.clear();
            c.decoder->stopTracks.clear();
            const std::vector<int32_t> runs = ScanLineRuns(EanModules(c.digits), pixels, 9);
            c.decoder->ScanLine(10, 5, runs.data(), static_cast<int32_t>(runs.size()), 5, kScanRight, 128);
            ASSERT_EQ(c.decoder->startTracks.size(), 1u) << c.digits << " at " << pixels;
            ASSERT_EQ(c.decoder->stopTracks.size(), 1u) << c.digits << " at " << pixels;
            EXPECT_EQ(c.decoder->startTracks[0]->patternId, c.startId);
            EXPECT_EQ(c.decoder->stopTracks[0]->patternId, c.stopId);
            // The start hit begins after the quiet zone and spans guard + digit (10 modules).
            const PatternHit& hit = c.decoder->startTracks[0]->hits.at(0);
            EXPECT_EQ(hit.x, 10 + 9 * pixels);
            EXPECT_EQ(hit.width, 10 * pixels);
        }
    }
}

TEST(EanUpcScanLine, QuietZoneInFrontOfTheStart) {
    // A bar 3 modules before the guard: the space in front of the start must exceed h / q, with
    // h = 7 × 20 / 10 = 14 px at 2 px per module.
    struct Case {
        int32_t space, reducer;
        bool start;
    } cases[] = {{6, 1, false}, {14, 1, false}, {16, 1, true}, {6, 2, false}, {8, 2, true}, {6, 3, true}};
    const std::vector<int32_t> symbol = EanModules("4006381333931");
    // Only hits at the guard count: with a larger reducer wide spaces inside the symbol also pass
    // for quiet zones.
    auto startsAtGuard = [](const Ean13Decoder& decoder, int32_t guardX) {
        int32_t found = 0;
        for (const auto& track : decoder.startTracks) {
            for (const PatternHit& hit : track->hits) found += hit.x == guardX ? 1 : 0;
        }
        return found;
    };
    for (const Case& c : cases) {
        Ean13Decoder decoder(c.reducer);
        std::vector<int32_t> runs{20, 2, c.space};
        for (int32_t m : symbol) runs.push_back(2 * m);
        runs.push_back(20);
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        EXPECT_EQ(startsAtGuard(decoder, 22 + c.space), c.start ? 1 : 0) << c.space << " q " << c.reducer;
    }
    // At run 1 of a line that begins light, even with a 1 px light run, no quiet zone is needed;
    // a line that begins dark has lost its first bar.
    for (int32_t lead : {1, 0}) {
        Ean13Decoder decoder(1);
        std::vector<int32_t> runs{lead};
        for (int32_t m : symbol) runs.push_back(2 * m);
        runs.push_back(20);
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), lead == 1 ? 1u : 0u);
    }
}

TEST(EanUpcScanLine, QuietZoneBehindTheStop) {
    // At 2 px per module h = 14 px: a bar 14 px behind the right guard (an add-on at the smallest
    // gap of 7 modules) still leaves room for the stop, 12 px do not unless the reducer allows.
    struct Case {
        int32_t space, reducer;
        bool stop;
    } cases[] = {{14, 1, true}, {20, 1, true}, {12, 1, false}, {12, 2, true}, {6, 2, false}, {6, 3, true}};
    for (const Case& c : cases) {
        Ean13Decoder decoder(c.reducer);
        std::vector<int32_t> runs = ScanLineRuns(EanModules("4006381333931"), 2, 9);
        runs.back() = c.space;
        runs.push_back(2);
        runs.push_back(20);
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        int32_t atGuard = 0;
        for (const auto& track : decoder.stopTracks) {
            for (const PatternHit& hit : track->hits) atGuard += hit.x + hit.width == 18 + 95 * 2 ? 1 : 0;
        }
        EXPECT_EQ(atGuard, c.stop ? 1 : 0) << c.space << " q " << c.reducer;
    }
}

TEST(EanUpcScanLine, Ean8NeedsAlikeGuardElements) {
    // At 4 px per module the guard bar 5 px, space 2 px, bar 4 px still quantises as 1-1-1, but
    // the bar is more than twice the space: EAN-8 refuses the start, UPC-A's window takes it.
    std::vector<int32_t> runs = ScanLineRuns(EanModules("96385074"), 4, 9);
    runs[1] = 5;
    runs[2] = 2;
    Ean8Decoder ean8(1);
    UpcADecoder upca(1);
    ean8.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
    upca.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
    EXPECT_EQ(ean8.startTracks.size(), 0u);
    EXPECT_EQ(ean8.stopTracks.size(), 1u);
    EXPECT_EQ(upca.startTracks.size(), 1u);
}

TEST(EanUpcScanLine, ShortAndEmptyLinesAreSafe) {
    Ean13Decoder decoder(1);
    const int32_t runs[] = {5, 2, 2, 2, 2, 2, 2, 2, 5};
    for (int32_t count = 0; count <= 9; ++count) decoder.ScanLine(0, 0, runs, count, 0, kScanRight, 128);
    decoder.ScanLine(0, 0, nullptr, 9, 0, kScanRight, 128);
    EXPECT_TRUE(decoder.startTracks.empty());
    EXPECT_TRUE(decoder.stopTracks.empty());
    EXPECT_FALSE(decoder.DecodeRuns(59, nullptr, &gStart, &gStop));
}

TEST(EanUpcScanLine, ArbitraryRunListsAreSafe) {
    // Random lengths, zero runs and huge runs: every decoder must stay inside the list and
    // report only hits made of runs it was given.
    std::mt19937 random(4006381);
    Ean13Decoder ean13(2);
    Ean8Decoder ean8(1);
    UpcADecoder upca(3);
    UpcEDecoder upce(1);
    AddOnDecoder addOn(5);
    SymbologyDecoder* decoders[] = {&ean13, &ean8, &upca, &upce};
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::vector<int32_t> runs(random() % 70);
        for (int32_t& run : runs) run = random() % 50 == 0 ? static_cast<int32_t>(random() % (1 << 26)) : random() % 9;
        const int32_t count = static_cast<int32_t>(runs.size());
        for (SymbologyDecoder* decoder : decoders) {
            decoder->ScanLine(0, 0, runs.data(), count, 0, kScanRight, 128);
            decoder->DecodeRuns(count, runs.data(), &gStart, &gStop);
        }
        ean13.DecodeRuns(-1, nullptr, &gStart, &gStop);
        for (int32_t first = 0; first + 4 <= count; first += 3) addOn.ClassifyAddOnElement(first % 6, 1 << 30, runs.data(), first);
    }
    for (SymbologyDecoder* decoder : decoders) {
        for (const auto* list : {&decoder->startTracks, &decoder->stopTracks}) {
            for (const auto& track : *list) {
                for (const PatternHit& hit : track->hits) EXPECT_GE(hit.width, 0);
            }
        }
    }
}

}  // namespace
