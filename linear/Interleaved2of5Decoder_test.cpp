/*
 * Checks the Interleaved 2 of 5 decoder from the inside out: first the classification of single
 * groups, then whole sampled lines, text formatting and scan-line pattern hits, and at the end
 * complete reads of generated images. The synthetic tests share a chain of helpers that turns
 * digit strings into run widths, using a digit table kept apart from the decoder's own, so an
 * error in one table shows up as a mismatch. Sampled lines begin with a bar, while scan lines have
 * a light run in front, and the two forms must not be mixed. The image tests go through external
 * tools and compare text, type and direction.
 */
#include "linear/Interleaved2of5Decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

// Wide elements ("1") of each digit: the oracle the synthetic symbols are built from.
const char* const kDigitWide[] = {"00110", "10001", "01001", "11000", "00101",
                                  "10100", "01100", "00011", "10010", "01010"};

// Appends ten runs, bars on even offsets and spaces on odd ones, so the two digits interleave. The
// arguments must be characters '0' to '9', as they index the table unchecked. Widths of 2 and 5
// give a pair of 6 * 2 + 4 * 5 = 32 pixels.
void AppendPair(std::vector<int32_t>& runs, char barDigit, char spaceDigit, int32_t narrow, int32_t wide) {
    for (int k = 0; k < 5; ++k) {
        runs.push_back(kDigitWide[barDigit - '0'][k] == '1' ? wide : narrow);
        runs.push_back(kDigitWide[spaceDigit - '0'][k] == '1' ? wide : narrow);
    }
}

// Sampled runs of a whole symbol: start pattern, digit pairs, stop pattern; first run a bar.
std::vector<int32_t> SymbolRuns(const std::string& digits, int32_t narrow, int32_t wide) {
    std::vector<int32_t> runs(4, narrow);
    // An odd last digit is dropped, since digits are only taken in pairs. Six digits give 4 + 3 *
    // 10 + 3 = 37 runs.
    for (size_t k = 0; k + 1 < digits.size(); k += 2) AppendPair(runs, digits[k], digits[k + 1], narrow, wide);
    runs.insert(runs.end(), {wide, narrow, narrow});
    return runs;
}

// Scan-line runs: light quiet zones around the symbol.
std::vector<int32_t> LineRuns(int32_t leadingLight, const std::vector<int32_t>& symbol, int32_t trailingLight) {
    // The leading light run puts the bars on odd indices, which is the layout ScanLine expects.
    // DecodeRuns needs the symbol without it.
    std::vector<int32_t> runs{leadingLight};
    runs.insert(runs.end(), symbol.begin(), symbol.end());
    runs.push_back(trailingLight);
    return runs;
}

// Returns an empty vector when nothing was recorded, so that a comparison fails instead of
// indexing an empty list.
std::vector<int16_t> FirstSequence(const SymbologyDecoder& decoder) {
    if (decoder.candidates.empty() || decoder.candidates[0]->sequences.empty()) return {};
    return decoder.candidates[0]->sequences[0].values;
}

// Widths are ranked within one colour of one group, so the same digits must come out at different
// wide-to-narrow ratios. The rejected cases each reach a different rule: width limits, separation
// of the two kinds, or the fixed start and stop elements.
TEST(Interleaved2of5Classify, GroupsByRankWithinThePair) {
    Interleaved2of5Decoder decoder(1, false);
    auto pair = [](char a, char b, int32_t narrow, int32_t wide) {
        std::vector<int32_t> runs;
        AppendPair(runs, a, b, narrow, wide);
        return runs;
    };
    auto start = [&](char a, char b) {
        std::vector<int32_t> runs(4, 2);
        AppendPair(runs, a, b, 2, 4);
        return runs;
    };
    auto stop = [&](char a, char b, int32_t lastBar) {
        std::vector<int32_t> runs;
        AppendPair(runs, a, b, 2, 4);
        runs.insert(runs.end(), {lastBar, 2, 2});
        return runs;
    };
    std::vector<int32_t> tie = pair('1', '2', 2, 5);
    // The bars become 5, 2, 5, 2, 5. Ranking marks the first two of the equal wide ones and leaves
    // the last unmarked at the same width, so the bar digit is undetermined (10) while the spaces
    // still give 2.
    tie[4] = 5;  // bar 2 of digit 1 as wide as its two wide bars
    std::vector<int32_t> nearTie = pair('1', '2', 2, 6);
    // The marked bars are both 6 and the unmarked one is 5: 4 * 6 = 24 is below 5 * 5 = 25, which
    // counts as a tie.
    nearTie[4] = 5;  // bar 2 of digit 1 over four fifths of its wide bars: no print has them so near
    std::vector<int32_t> tooWide = pair('1', '2', 2, 4);
    // The sum grows to 64, so u = 192 / 28 = 6 and the upper limit is 24, which 40 exceeds.
    tooWide[0] = 40;  // beyond six narrow units
    std::vector<int32_t> tooNarrow = pair('1', '2', 6, 12);
    // The sum is 79, so u = 237 / 28 = 8 and the lower limit is 8 / 3 = 2 in integer arithmetic,
    // which 1 misses.
    tooNarrow[2] = 1;  // below half a narrow unit
    std::vector<int32_t> wideStart = start('1', '2');
    // The width itself is allowed (u = 126 / 36 = 3, limit 12). The group fails because this space
    // ranks among the two widest and so marks one of the four start elements as wide.
    wideStart[1] = 8;

    struct Case {
        const char* name;
        std::vector<int32_t> runs;
        // A code is bar digit * 16 + space digit, so in hexadecimal the two digits can be read off
        // directly: 0x47 is 4 and 7. Ties are written as 10 * 16 + 2 to show the undetermined
        // value.
        int32_t elements, units, expected;
    };
    // In the case with four kinds of width, the bars 14 and 7 are separated from 5 by only 2;
    // twice that gap is 4, less than the spread 14 - 7 = 7, so the group is rejected. There is no
    // tie to excuse it, as 4 * 7 = 28 is not below 5 * 5 = 25.
    const std::vector<Case> cases = {
        {"pair 2:1", pair('1', '2', 2, 4), 10, 14, 0x12},
        {"pair 3:1", pair('9', '0', 2, 6), 10, 14, 0x90},
        {"pair 2.5:1", pair('4', '7', 4, 10), 10, 14, 0x47},
        {"bar tie", tie, 10, 14, 10 * 16 + 2},
        {"bar under five fourths of a narrow one", nearTie, 10, 14, 10 * 16 + 2},
        {"run too wide", tooWide, 10, 14, -1},
        // Ten runs of a Code 93 symbol: ranked, the bars give two wide (14, 7) and three narrow (3,
        // 3, 5) that spread wider than they stand apart.
        {"widths of four kinds", {14, 2, 3, 7, 3, 9, 5, 2, 7, 3}, 10, 14, -1},
        {"ink spread and one pixel of noise", {7, 2, 4, 6, 4, 2, 3, 2, 7, 5}, 10, 14, 0x12},
        {"run too narrow", tooNarrow, 10, 14, -1},
        {"start", start('1', '2'), 14, 18, 256 + 0x12},
        {"start with a wide element", wideStart, 14, 18, -1},
        {"stop", stop('5', '6', 4), 13, 18, 512 + 0x56},
        {"stop without its wide bar", stop('5', '6', 2), 13, 18, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoder.ClassifyPairGroup(0, 0, c.runs.data(), c.elements, c.units), c.expected) << c.name;
    }
}

TEST(Interleaved2of5Decode, SampledLinesBecomeDigitSequences) {
    Interleaved2of5Decoder decoder(1, false);
    PatternTrack start, stop;
    const std::vector<int32_t> runs = SymbolRuns("123456", 2, 5);
    ASSERT_EQ(runs.size(), 37u);
    // (37 - 27) / 5 = 2. The result is not the number of digits, which is six here.
    EXPECT_EQ(decoder.CountFromRuns(37), 2);
    ASSERT_TRUE(decoder.DecodeRuns(37, runs.data(), &start, &stop));
    EXPECT_EQ(FirstSequence(decoder), (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));

    // Four digits (27 runs) is below the smallest symbol; other counts fit no symbol.
    for (int32_t count : {27, 36, 38, 46}) EXPECT_EQ(decoder.CountFromRuns(count), -1) << count;
    const std::vector<int32_t> four = SymbolRuns("1234", 2, 5);
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(four.size()), four.data(), &start, &stop));
    EXPECT_FALSE(decoder.DecodeRuns(-1, nullptr, &start, &stop));

    // A pair that is not a digit pair ends the line.
    std::vector<int32_t> broken = SymbolRuns("123456", 2, 5);
    // Run 14 is the first bar of the middle pair, right after the 14 runs of the start group. The
    // pair then sums to 87, u is 9 and the limit 36, so 60 is rejected.
    broken[14] = 60;
    EXPECT_FALSE(decoder.DecodeRuns(37, broken.data(), &start, &stop));
    // The one candidate comes from the good line above; a failing line returns before anything is
    // recorded, even though its first pair was readable.
    EXPECT_EQ(decoder.candidates.size(), 1u);
}

TEST(Interleaved2of5Decode, TiedDigitIsFilledByTheVoteOfOtherLines) {
    Interleaved2of5Decoder decoder(1, false);
    PatternTrack start, stop;
    std::vector<int32_t> tied = SymbolRuns("123456", 2, 5);
    tied[14 + 4] = 5;  // third bar of digit 3 ("11000") as wide as the two wide ones
    // A tie does not reject the line. The undetermined digit is stored as -1 and its neighbours
    // keep their values.
    ASSERT_TRUE(decoder.DecodeRuns(37, tied.data(), &start, &stop));
    EXPECT_EQ(FirstSequence(decoder), (std::vector<int16_t>{1, 2, -1, 4, 5, 6}));

    const std::vector<int32_t> clean = SymbolRuns("123456", 2, 5);
    // The second line is recorded with the same two tracks, so both lines count towards one
    // candidate and the gap can be filled. FormatText alone would refuse a sequence that still
    // holds -1.
    ASSERT_TRUE(decoder.DecodeRuns(37, clean.data(), &start, &stop));
    decoder.FinishCandidates();
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->text, "123456");
}

TEST(Interleaved2of5Decode, LineLongerThanTheSequenceIsNotDecoded) {
    Interleaved2of5Decoder decoder(1, false);
    PatternTrack start, stop;
    std::string digits;
    // The digits cycle through 0 to 9, so each pair has a valid pattern and the line cannot be
    // refused for a bad group.
    for (int k = 0; k < Interleaved2of5Decoder::kMaxDigits + 1; ++k) digits.push_back(static_cast<char>('0' + k % 10));
    const std::vector<int32_t> runs = SymbolRuns(digits, 2, 5);
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(runs.size()), runs.data(), &start, &stop));
    EXPECT_TRUE(decoder.candidates.empty());
}

TEST(Interleaved2of5Format, CheckDigitOnlyWithTheFlag) {
    struct Case {
        std::vector<int16_t> values;
        bool checkFlag;
        const char* text;  // nullptr: failure
    };
    // With weight 3 on the digit next to the check digit, 1234567 sums to 21 + 6 + 15 + 4 + 9 + 2
    // + 3 = 60, so 0 passes and 1 fails. For 123456 the sum is 33 + 6 = 39, which fails only when
    // the flag is set.
    const std::vector<Case> cases = {
        {{1, 2, 3, 4, 5, 6, 7, 0}, true, "12345670"},
        {{1, 2, 3, 4, 5, 6, 7, 1}, true, nullptr},
        {{1, 2, 3, 4, 5, 6, 7, 1}, false, "12345671"},
        {{1, 2, 3, 4, 5, 6}, false, "123456"},
        {{1, 2, 3, 4, 5, 6}, true, nullptr},
        {{1, 2, -1, 4, 5, 6}, false, nullptr},
        {{}, false, nullptr},
    };
    for (const Case& c : cases) {
        Interleaved2of5Decoder decoder(1, c.checkFlag);
        bool failed = false;
        const std::string text = decoder.FormatText(c.values.data(), static_cast<int32_t>(c.values.size()), failed);
        EXPECT_EQ(failed, c.text == nullptr) << ::testing::PrintToString(c.values);
        // A failure must also leave the text empty, so no partly formatted digits come back.
        EXPECT_EQ(text, c.text == nullptr ? "" : c.text);
    }
}

TEST(Interleaved2of5ScanLine, StartAndStopNeedTheirQuietZones) {
    const std::vector<int32_t> symbol = SymbolRuns("123456", 2, 5);
    struct Case {
        const char* name;
        std::vector<int32_t> runs;
        int32_t reducer;
        size_t starts, stops;
    };
    // The start group spans f = 40 pixels: its zone must exceed 20 with reducer 1, 10 with reducer 2.
    std::vector<int32_t> narrowZone{30, 3, 14};
    // The extra 3-pixel bar in front matters: without it the 14-pixel zone would be the first run
    // of the line, which passes as a quiet zone at any width. Now 14 must exceed 20 with reducer 1
    // and 10 with reducer 2.
    narrowZone.insert(narrowZone.end(), symbol.begin(), symbol.end());
    narrowZone.push_back(40);
    const std::vector<Case> cases = {
        {"quiet zones", LineRuns(40, symbol, 40), 1, 1, 1},
        {"symbol at the start of the line", LineRuns(3, symbol, 40), 1, 1, 1},
        {"stop at the end of the line", LineRuns(40, symbol, 3), 1, 1, 1},
        {"narrow zone before the start", narrowZone, 1, 0, 1},
        {"narrow zone with reducer 2", narrowZone, 2, 1, 1},
    };
    for (const Case& c : cases) {
        Interleaved2of5Decoder decoder(c.reducer, false);
        decoder.ScanLine(0, 7, c.runs.data(), static_cast<int32_t>(c.runs.size()), 7, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), c.starts) << c.name;
        EXPECT_EQ(decoder.stopTracks.size(), c.stops) << c.name;
        if (!decoder.startTracks.empty()) {
            // A start hit carries the bar digit of the first pair and a stop hit the space digit
            // of the last pair, hence 1 and 6 for 123456.
            EXPECT_EQ(decoder.startTracks[0]->patternId, 1) << c.name;
        }
        if (!decoder.stopTracks.empty()) {
            EXPECT_EQ(decoder.stopTracks[0]->patternId, 6) << c.name;
        }
    }
}

// End to end through the read path on symbols made by zint.

std::string MakeSymbol(const std::string& data, const std::string& options, const std::string& name) {
    return kivtest::Zint("-b C25INTER --quietzones -d " + data + " " + options, name);
}

TEST(Interleaved2of5Read, CheckDigitFlag) {
    struct Case {
        const char* data;
        const char* options;
        bool errorCheck;
        const char* text;  // nullptr: nothing read
    };
    // Four digits make 27 runs, too few for CountFromRuns, so 1234 is not read even without the
    // check. The check digit stays in the text when it is verified.
    const Case cases[] = {
        {"123456", "", false, "123456"},
        {"123456", "", true, nullptr},
        {"1234567", "--vers=1", false, "12345670"},
        {"1234567", "--vers=1", true, "12345670"},
        {"12345671", "", true, nullptr},
        {"1234", "", false, nullptr},
        {"0123456789012345", "", false, "0123456789012345"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = MakeSymbol(c.data, std::string(c.options) + " --scale 1", "check" + std::to_string(index++) + ".png");
        ASSERT_FALSE(path.empty());
        kivtest::SymbolReadSettings settings;
        settings.errorCheck = c.errorCheck;
        const auto found = kivtest::ReadSymbols(path, kFlagInter2of5, settings);
        if (c.text == nullptr) {
            EXPECT_TRUE(found.empty()) << c.data << " check " << c.errorCheck;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.data << " check " << c.errorCheck;
        EXPECT_EQ(found[0].text, c.text);
        EXPECT_EQ(found[0].type, 6);
        EXPECT_EQ(found[0].direction, kScanRight);
    }
}

// ITF-14 in its bearer box: 10 modules of quiet zone between the box and the symbol, less than
// half a start group at 3 : 1 (11 modules), so the box is read with the quiet-zone reducer.
TEST(Interleaved2of5Read, BearerBoxWithTheQuietZoneReducer) {
    const std::string path = kivtest::Zint("-b ITF14 -d 1234567890123 --scale 1", "itf14.png");
    ASSERT_FALSE(path.empty());
    for (int32_t reducer : {1, 2, 3}) {
        kivtest::SymbolReadSettings settings = kivtest::AllDirections(true);
        settings.quietZoneReducer = reducer;
        const auto found = kivtest::ReadSymbols(path, kFlagInter2of5, settings);
        // The light zone lies behind a bar of the box, so the exemption for the start of the line
        // does not help. At 22 modules for the start group, reducer 2 lowers the limit from 11 to
        // 5.5 modules, and 10 is enough.
        if (reducer == 1) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << "reducer " << reducer;
        EXPECT_EQ(found[0].text, "12345678901231");
    }
}

TEST(Interleaved2of5Read, ConditionsUsersMeet) {
    struct Case {
        const char* name;
        const char* scale;
        const char* convert;  // ImageMagick operations, or "" for the image as made
        const char* extension;
        int32_t direction;
    };
    const Case cases[] = {
        {"1 px modules", "0.5", "", "png", kScanRight},
        {"2 px modules", "1", "", "png", kScanRight},
        {"3 px modules", "1.5", "", "png", kScanRight},
        {"4 px modules", "2", "", "png", kScanRight},
        {"rotated 3 degrees", "1.5", "-background white -rotate 3", "png", kScanRight},
        {"rotated -4 degrees", "2", "-background white -rotate -4", "png", kScanRight},
        {"blur", "1.5", "-blur 0x1.2", "png", kScanRight},
        {"noise", "1.5", "-seed 7 -attenuate 0.6 +noise Gaussian", "png", kScanRight},
        {"jpeg", "1", "-quality 25", "jpg", kScanRight},
        {"upside down", "1", "-rotate 180", "png", kScanLeft},
        {"turned clockwise", "1", "-rotate 90", "png", kScanDown},
        {"turned anticlockwise", "1", "-rotate 270", "png", kScanUp},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "cond" + std::to_string(index++);
        // The data ends in a valid check digit, so the sequence formats the same with or without
        // verification.
        std::string path = MakeSymbol("12345670", std::string("--scale ") + c.scale, name + ".png");
        ASSERT_FALSE(path.empty());
        // The jpeg case needs the conversion for its file format as well as its quality. The
        // result gets its own name, so the source image is not overwritten.
        if (*c.convert != '\0' || std::string(c.extension) != "png") {
            const std::string converted = kivtest::ScratchPath(name + "b." + c.extension);
            ASSERT_TRUE(kivtest::Convert(kivtest::Quote(path) + " " + c.convert + " " + kivtest::Quote(converted)));
            path = converted;
        }
        const auto found = kivtest::ReadSymbols(path, kFlagInter2of5, kivtest::AllDirections(true));
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].text, "12345670") << c.name;
        // The direction must follow the rotation of the image: half a turn reverses the reading
        // direction, a quarter turn clockwise makes it run down. The slight tilts still count as
        // rightward.
        EXPECT_EQ(found[0].direction, c.direction) << c.name;
    }
}

}  // namespace
