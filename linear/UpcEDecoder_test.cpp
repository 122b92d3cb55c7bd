/*
 * Checks UPC-E expansion, failure reporting, run decoding and pattern search on symbols built from
 * digits and set letters. Values turns these into decoder values, and UpcEModules turns the values
 * into element widths. The decoding tests scale those widths to 1 to 4 pixels per module and pass
 * them to DecodeRuns as they are, or to ScanLine with a quiet zone at each end.
 */
#include "linear/UpcEDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The six values of UPC-E digits in the given sets: B ("E") digits are 10 above A ("O") ones.
std::vector<int16_t> Values(const std::string& digits, const std::string& sets) {
    // The sets string must be at least as long as digits, since both are read at the same index; 1
    // with E gives 11.
    std::vector<int16_t> values;
    for (size_t j = 0; j < digits.size(); ++j)
        values.push_back(static_cast<int16_t>(digits[j] - '0' + (sets[j] == 'E' ? 10 : 0)));
    return values;
}

// Guard-to-guard element widths in modules, first a bar.
std::vector<int32_t> UpcEModules(const std::vector<int16_t>& values) {
    // 3 guard elements, 4 for each of six digits and 6 for the right guard make 33 elements, or 3
    // + 42 + 6 = 51 modules.
    std::vector<int32_t> modules{1, 1, 1};
    for (int16_t value : values) {
        const int64_t pattern = value < 10 ? kEanSetA[value] : kEanSetB[value - 10];
        // The decimal digits of a pattern are its widths in order: 3211 adds 3, 2, 1, 1.
        for (char c : std::to_string(pattern)) modules.push_back(c - '0');
    }
    for (int j = 0; j < 6; ++j) modules.push_back(1);
    return modules;
}

// No test here reads what these hold; they only give DecodeRuns tracks to pass on.
PatternTrack gStart, gStop;

TEST(UpcEExpansion, EachLastDigitRuleAndTheCheck) {
    struct Case {
        const char* digits;
        const char* sets;
        const char* expected;  // empty: refused
    } cases[] = {
        {"123456", "EOOEEO", "012345000065"},  // 5-9: d1-d5 stay in front
        {"123450", "EOOEEO", "012000003455"},  // 0-2: manufacturer d1 d2 d6
        {"123453", "EEOEOO", "012300000451"},  // 3
        {"123454", "EEOOOE", "012340000053"},  // 4
        {"123455", "EOEOOE", "012345000058"},
        {"123459", "EOOOEE", "012345000096"},
        {"654321", "OEOOEE", "165100004324"},  // number system 1: complemented sets
        {"000000", "EEEOOO", "000000000000"},
        {"123456", "OOOOOO", ""},  // all set A is no entry of the table
        {"123456", "EEEEEE", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExpandUpcE(Values(c.digits, c.sets).data()), c.expected) << c.digits << " " << c.sets;
    }
    EXPECT_EQ(ExpandUpcE(nullptr), "");
    // 26 lies above 19, so it is refused before the sets are looked up.
    const int16_t outOfRange[] = {1, 2, 3, 4, 5, 26};
    EXPECT_EQ(ExpandUpcE(outOfRange), "");
}

TEST(UpcEDecoder, FormatTextReportsFailures) {
    UpcEDecoder decoder(1);
    bool failed = true;
    std::vector<int16_t> values = Values("123456", "EOOEEO");
    EXPECT_EQ(decoder.FormatText(values.data(), 6, failed), "012345000065");
    EXPECT_FALSE(failed);
    EXPECT_EQ(decoder.FormatText(values.data(), 5, failed), "");
    EXPECT_TRUE(failed);
    values = Values("123456", "OOOOOO");
    // The call before left this true; clearing it shows that FormatText sets it itself.
    failed = false;
    EXPECT_EQ(decoder.FormatText(values.data(), 6, failed), "");
    EXPECT_TRUE(failed);
}

TEST(UpcEDecoder, RunCountsAndFactors) {
    UpcEDecoder decoder(1);
    for (int32_t runs : {32, 33, 34}) EXPECT_EQ(decoder.CountFromRuns(runs), runs == 33 ? 33 : -1);
    EXPECT_DOUBLE_EQ(decoder.StartLengthFactor(), 5.1);
    EXPECT_DOUBLE_EQ(decoder.StopLengthFactor(), 51.0 / 13.0);
    EXPECT_TRUE(decoder.AllowSequenceFallback());
    EXPECT_FALSE(decoder.NeedsFlush());
}

TEST(UpcEDecoder, DecodesSampledLinesAtOneToFourPixels) {
    for (int32_t pixels = 1; pixels <= 4; ++pixels) {
        // The first symbol starts with a B digit and ends with an A digit, the second the other
        // way round, so both halves of the start and stop ranges are used.
        for (const auto& [digits, sets] : {std::pair{"123456", "EOOEEO"}, std::pair{"654321", "OEOOEE"}}) {
            // A new decoder for each symbol keeps the candidate count below at one.
            UpcEDecoder decoder(1);
            const std::vector<int16_t> values = Values(digits, sets);
            std::vector<int32_t> runs;
            for (int32_t m : UpcEModules(values)) runs.push_back(m * pixels);
            ASSERT_EQ(runs.size(), 33u);
            ASSERT_TRUE(decoder.DecodeRuns(33, runs.data(), &gStart, &gStop));
            ASSERT_EQ(decoder.candidates.size(), 1u);
            const CodeSequence& sequence = decoder.candidates[0]->sequences.at(0);
            EXPECT_EQ(std::vector<int16_t>(sequence.values.begin(), sequence.values.begin() + 6), values);
            EXPECT_FALSE(decoder.DecodeRuns(31, runs.data(), &gStart, &gStop));
        }
    }
}

TEST(UpcEScanLine, StartAndTenRunStop) {
    const std::vector<int16_t> values = Values("123456", "EOOEEO");
    for (int32_t pixels = 1; pixels <= 4; ++pixels) {
        UpcEDecoder decoder(1);
        // Run 0 is the leading space, which puts the first bar at index 1, where ScanLine begins.
        std::vector<int32_t> runs{9 * pixels};
        for (int32_t m : UpcEModules(values)) runs.push_back(m * pixels);
        runs.push_back(9 * pixels);
        decoder.ScanLine(100, 7, runs.data(), static_cast<int32_t>(runs.size()), 7, kScanRight, 128);
        ASSERT_EQ(decoder.startTracks.size(), 1u) << pixels;
        ASSERT_EQ(decoder.stopTracks.size(), 1u) << pixels;
        EXPECT_EQ(decoder.startTracks[0]->patternId, 30 + 1);  // guard + B 1
        EXPECT_EQ(decoder.stopTracks[0]->patternId, 40 + 6);   // A 6 + guard
        // The stop spans the last digit from its leading space and the six-element guard.
        const PatternHit& stop = decoder.stopTracks[0]->hits.at(0);
        EXPECT_EQ(stop.width, 13 * pixels);
        // Nine modules of quiet zone, three of guard and five digits of seven are 47, so at 2
        // pixels x is 100 + 94 = 194.
        EXPECT_EQ(stop.x, 100 + (9 + 3 + 5 * 7) * pixels);
        EXPECT_EQ(decoder.stopTracks[0]->patternRunCount, 10);
    }
    // Lines too short for a window and a missing run list are ignored.
    UpcEDecoder decoder(1);
    // The first window covers runs 1 to 7 and needs a run 8 behind it, so with 8 runs the loop
    // never starts.
    const int32_t shortLine[] = {9, 1, 1, 1, 2, 1, 1, 1};
    decoder.ScanLine(0, 0, shortLine, 8, 0, kScanRight, 128);
    decoder.ScanLine(0, 0, nullptr, 8, 0, kScanRight, 128);
    EXPECT_TRUE(decoder.startTracks.empty());
    EXPECT_TRUE(decoder.stopTracks.empty());
}

}  // namespace
