/*
 * Tests the Code 128 decoder from single values up to whole pictures. The lower tests build their
 * input from the character table: WithCheck completes a list of values, SymbolRuns turns it into
 * pixel widths, and LineRuns adds light at both ends for ScanLine, while DecodeRuns takes the bare
 * symbol. Decoded lines gather as candidates inside the decoder, and lines with a bad start wait
 * as profiles until DecodeRuns is called with -1, so a flush has to come before the candidates are
 * finished and counted. The image tests instead draw symbols with zint, sometimes alter them, and
 * read the files through the full reader.
 */
#include "linear/Code128Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "linear/Code128Table.h"
#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

using Values = std::vector<int16_t>;

// Runs of table characters (bar first) at `module` pixels per module; every bar grows by
// `growth` pixels and every space shrinks by as much, as ink spread does.
std::vector<int32_t> SymbolRuns(const std::vector<int>& values, int32_t module, int32_t growth = 0) {
    // The table holds a pattern as a decimal number whose digits are module counts, so printing it
    // gives the widths in order. Bar or space follows from how many runs exist so far. That works
    // across characters because six runs keep the parity; the seven runs of the stop leave a
    // symbol with an odd count that ends on a bar. Growth must stay below module, or a one-module
    // space drops to zero or less.
    std::vector<int32_t> runs;
    for (int value : values) {
        const std::string digits = std::to_string(kCode128Table[value].pattern);
        for (char digit : digits) {
            const bool bar = runs.size() % 2 == 0;
            runs.push_back((digit - '0') * module + (bar ? growth : -growth));
        }
    }
    return runs;
}

// Start, data, the modulo-103 check character and the stop.
std::vector<int> WithCheck(int start, const std::vector<int>& data) {
    // The start counts with weight 1, and so does the first data value; later ones weigh 2, 3 and
    // so on. For start 104 with 33 and 34 the sum is 104 + 33 + 2 * 34 = 205, and 205 % 103 gives
    // the check value 102.
    std::vector<int> values{start};
    int sum = start;
    for (size_t i = 0; i < data.size(); ++i) {
        values.push_back(data[i]);
        sum += static_cast<int>(i + 1) * data[i];
    }
    values.push_back(sum % 103);
    values.push_back(Code128Decoder::kStop);
    return values;
}

// Scan-line runs: light runs around the symbol.
std::vector<int32_t> LineRuns(int32_t leadingLight, const std::vector<int32_t>& symbol, int32_t trailingLight) {
    // The light run takes index 0, so bars land on odd indices. A width of 0 still occupies its
    // place and keeps that order for a line that begins dark.
    std::vector<int32_t> runs{leadingLight};
    runs.insert(runs.end(), symbol.begin(), symbol.end());
    runs.push_back(trailingLight);
    return runs;
}

// ClassifySymbol and BarGain take 64-bit runs, whereas scan lines carry 32-bit ones.
std::vector<int64_t> Wide(const std::vector<int32_t>& runs) { return {runs.begin(), runs.end()}; }

// One pair is reused for the lines of a test, as lines crossing the same printed symbol would
// share theirs, and the flush is given the same pair.
struct TrackPair {
    PatternTrack start;
    PatternTrack stop;
};

// Voted text of the only candidate, or "<none>".
std::string ResolvedText(Code128Decoder& decoder) {
    // Voting has to finish before the candidates are counted, since it fills in the text and can
    // drop candidates. A count other than one comes back as text, so a failed comparison shows the
    // number.
    decoder.FinishCandidates();
    if (decoder.candidates.size() != 1) return "<" + std::to_string(decoder.candidates.size()) + " candidates>";
    return decoder.candidates[0]->text;
}

TEST(Code128FormatText, CodeSetsShiftAndFunctionCharacters) {
    struct Case {
        const char* name;
        Values values;
        std::string text;
    };
    // The check values follow from the weighted sum. For the SHIFT case it is 104 + 98 + 2 * 65 +
    // 3 * 33 = 431, which leaves 19 modulo 103. Code set values count at their own weight too:
    // FNC1 directly after Start C adds 102 * 1. The literal "\x01" "A" is split because A is a
    // hexadecimal digit and would otherwise be read into the escape.
    const std::vector<Case> cases = {
        {"AB in set B, check 102", {104, 33, 34, 102, 106}, "AB"},
        {"set C 1234", {105, 12, 34, 82, 106}, "1234"},
        {"set C 07", {105, 7, 9, 106}, "07"},
        {"SHIFT in B reads one control character of A", {104, 98, 65, 33, 19, 106}, std::string("\x01" "A")},
        {"FNC1 after Start C", {105, 102, 12, 34, 24, 106}, "?1234"},
        {"no data characters", {104, 1, 106}, ""},
    };
    Code128Decoder decoder(1);
    for (const Case& c : cases) {
        // Starts as true so that the test passes only if FormatText clears the flag itself.
        bool failed = true;
        EXPECT_EQ(decoder.FormatText(c.values.data(), static_cast<int32_t>(c.values.size()), failed), c.text)
            << c.name;
        EXPECT_FALSE(failed) << c.name;
    }

    // A: "A", control 1, FNC3 (96) as "?"; to B: "a", SHIFT to A: control 2, "b"; to C: "05";
    // to A: "A"; SHIFT in A reads B: "c"; then "B" again in A.
    const std::vector<int> mixed =
        WithCheck(103, {33, 65, 96, 100, 65, 98, 66, 66, 99, 5, 101, 33, 98, 67, 34});
    const Values mixedValues(mixed.begin(), mixed.end());
    bool failed = true;
    // The break after \x02 is needed: the following b05A are hexadecimal digits and would be
    // swallowed by the escape. The expected text also shows that SHIFT lasts for one character,
    // since the value after it is read in the old set again.
    EXPECT_EQ(decoder.FormatText(mixedValues.data(), static_cast<int32_t>(mixedValues.size()), failed),
              std::string("A\x01?a\x02" "b05AcB"));
    EXPECT_FALSE(failed);
}

TEST(Code128FormatText, RejectsBadCheckAndMissingEnds) {
    // In the second case the check value 102 is right for its data, so the wrong last value alone
    // must cause the failure. The last case has two values, one fewer than the shortest accepted
    // sequence of start, check and stop.
    const std::vector<Values> bad = {
        {104, 33, 34, 101, 106},  // check should be 102
        {104, 33, 34, 102, 105},  // no stop
        {33, 33, 34, 102, 106},   // no start
        {104, 33, -1, 102, 106},  // unread character
        {104, 33, 104, 45, 106},  // a start value inside the data
        {104, 106},               // no check character
    };
    Code128Decoder decoder(1);
    for (const Values& values : bad) {
        // Starts as false, the opposite of the test above, so a rejection has to set it. The text
        // must be empty as well, so that no half-read content gets out.
        bool failed = false;
        EXPECT_EQ(decoder.FormatText(values.data(), static_cast<int32_t>(values.size()), failed), "");
        // The first value and the one before the last tell the cases apart in a failure message;
        // this needs at least two values in a case.
        EXPECT_TRUE(failed) << values[0] << " " << values[values.size() - 2];
    }
}

TEST(Code128Classify, EveryCharacterAtEveryModuleWidth) {
    Code128Decoder decoder(1);
    // One pixel per module is the tightest case: a character is then 11 pixels wide and one pixel
    // of error is a whole module.
    for (int32_t module = 1; module <= 4; ++module) {
        for (int value = 0; value <= 105; ++value) {
            const std::vector<int64_t> runs = Wide(SymbolRuns({value}, module));
            const bool isStart = value >= Code128Decoder::kStartA;
            // Starts and data characters are asked for in separate ranges, as the decoder does by
            // position in the symbol. The range also chooses the method, because starts and the
            // stop have tests of their own.
            const int32_t lowest = isStart ? 103 : 0;
            const int32_t highest = isStart ? 105 : 102;
            EXPECT_EQ(decoder.ClassifySymbol(runs.data(), 0, 6, 11, lowest, highest, 0), value)
                << "value " << value << " module " << module;
        }
        // The stop has a seventh run, its termination bar, and spans 13 modules instead of 11, so
        // both numbers change together.
        const std::vector<int64_t> stop = Wide(SymbolRuns({106}, module));
        EXPECT_EQ(decoder.ClassifySymbol(stop.data(), 0, 7, 13, 106, 106, 0), 106) << "stop, module " << module;
    }
}

TEST(Code128Classify, BarGrowthIsCompensatedByTheGainOfThePreviousCharacter) {
    Code128Decoder decoder(1);
    // Bars two thirds of a module too wide, spaces as much too narrow.
    int misreadWithoutGain = 0;
    for (int value = 0; value <= 102; ++value) {
        // Start B goes first because its known pattern is the yardstick for the growth; the tested
        // character then begins at run 6. At 6 pixels per module a one-module bar becomes 10
        // pixels and a one-module space 2, while the character keeps its 66 pixels, so the pitch
        // itself is not disturbed.
        std::vector<int32_t> pair = SymbolRuns({104, value}, 6, 4);
        const std::vector<int64_t> runs = Wide(pair);
        // The bars of Start B are 2, 1 and 1 modules, 24 pixels when printed exactly. Here they
        // measure 16 + 10 + 10 = 36, and the difference of 12 is the gain for all three bars
        // together, not for one bar.
        const int64_t gain = decoder.BarGain(104, runs.data(), 0);
        EXPECT_EQ(gain, 12);  // three bars 4 px too wide each
        EXPECT_EQ(decoder.ClassifySymbol(runs.data(), 6, 6, 11, 0, 102, gain), value) << "value " << value;
        // Counts the values that fail without compensation. If there were none, the check above
        // would pass even with the gain ignored, so the last expectation proves that this
        // distortion is strong enough to matter.
        if (decoder.ClassifySymbol(runs.data(), 6, 6, 11, 0, 102, 0) != value) ++misreadWithoutGain;
    }
    EXPECT_GT(misreadWithoutGain, 0);
}

TEST(Code128Classify, StartsAndStopWithinTheirRangesOnly) {
    Code128Decoder decoder(1);
    const std::vector<int64_t> startB = Wide(SymbolRuns({104}, 3));
    // The runs are a perfect Start B, yet the range excludes it. This keeps a start pattern in the
    // middle of a symbol from being taken for data, and the next check is the reverse.
    EXPECT_EQ(decoder.ClassifySymbol(startB.data(), 0, 6, 11, 0, 102, 0), -1);
    const std::vector<int64_t> letterA = Wide(SymbolRuns({33}, 3));
    EXPECT_EQ(decoder.ClassifySymbol(letterA.data(), 0, 6, 11, 103, 105, 0), -1);
    // The stop without its termination bar is no character.
    const std::vector<int64_t> stop = Wide(SymbolRuns({106}, 3));
    // The first six runs of the stop add up to 2 + 3 + 3 + 1 + 1 + 1 = 11 modules, just like a
    // character, so the total cannot rule it out and the pattern lookup has to.
    EXPECT_EQ(decoder.ClassifySymbol(stop.data(), 0, 6, 11, 0, 105, 0), -1);
    // A start a little unevenly printed is still settled by the start test.
    std::vector<int64_t> startC = Wide(SymbolRuns({105}, 4));
    // One pixel moves from the last space to the first bar, so the total stays 44 pixels and the
    // pitch 4; only the two edges are off by a quarter module.
    startC[0] += 1;
    startC[5] -= 1;
    EXPECT_EQ(decoder.ClassifySymbol(startC.data(), 0, 6, 11, 103, 105, 0), 105);
}

TEST(Code128Runs, CountFromRuns) {
    Code128Decoder decoder(1);
    // Each character takes six runs and the stop one more, so a valid count is 6 * n + 1 with n at
    // least 2: 13 gives 2 and 19 gives 3. Seven runs would be a lone stop and give -1, as do zero
    // and negative counts.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0, -1}, {7, -1}, {12, -1}, {13, 2}, {18, -1}, {19, 3}, {24, -1}, {25, 4}, {6 * 1999 + 1, 1999}, {-1, -1}};
    for (const auto& [runs, characters] : cases) EXPECT_EQ(decoder.CountFromRuns(runs), characters) << runs;
}

TEST(Code128Decode, SampledLinesVoteIntoText) {
    Code128Decoder decoder(1);
    TrackPair tracks;
    const std::vector<int32_t> clean = SymbolRuns(WithCheck(104, {33, 34}), 3);
    // Bars 1 px too wide throughout: the gain keeps the characters apart.
    const std::vector<int32_t> inked = SymbolRuns(WithCheck(104, {33, 34}), 3, 1);
    // The inked line sits between two clean ones and must agree with them value for value. A
    // differing reading would show up as another sequence or a lower line count below.
    for (const auto* runs : {&clean, &inked, &clean}) {
        EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(runs->size()), runs->data(), &tracks.start, &tracks.stop));
    }
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->lines, 3);
    // A sequence keeps the start, check and stop values, not just the data, because FormatText
    // needs them to choose the code set and verify the sum.
    EXPECT_EQ(decoder.candidates[0]->sequences[0].values, (Values{104, 33, 34, 102, 106}));
    EXPECT_EQ(ResolvedText(decoder), "AB");
}

TEST(Code128Decode, UnreadableMiddleCharacterIsKeptAsMinusOne) {
    Code128Decoder decoder(1);
    TrackPair tracks;
    std::vector<int32_t> runs = SymbolRuns(WithCheck(105, {12, 34}), 3);
    // Runs 0 to 5 belong to the start, so 7 and 8 are the first space and second bar of the
    // character after it. The number of runs is unchanged, which matters because characters are
    // cut by run count: the ones behind the damage stay aligned and are still read.
    runs[7] = 10;  // first space of "12" far too wide
    runs[8] = 1;
    EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(runs.size()), runs.data(), &tracks.start, &tracks.stop));
    ASSERT_EQ(decoder.candidates.size(), 1u);
    // The -1 holds the place of the unread character, so the later values keep their positions and
    // other lines can supply the missing one by vote.
    EXPECT_EQ(decoder.candidates[0]->sequences[0].values, (Values{105, -1, 34, 82, 106}));
}

TEST(Code128Decode, LinesOfTheWrongLengthOrTooManyCharactersAreNotDecoded) {
    Code128Decoder decoder(1);
    TrackPair tracks;
    const std::vector<int32_t> runs = SymbolRuns(WithCheck(104, {33, 34}), 3);
    // Five characters make 31 runs. With 30 the count is no longer 6 * n + 1, so the line is
    // turned away before its widths matter.
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(runs.size()) - 1, runs.data(), &tracks.start, &tracks.stop));
    // 2000 characters do not fit a code sequence.
    std::vector<int> many(1997, 17);
    const std::vector<int32_t> longRuns = SymbolRuns(WithCheck(104, many), 1);
    ASSERT_EQ(longRuns.size(), 6u * 2000 + 1);
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(longRuns.size()), longRuns.data(), &tracks.start, &tracks.stop));
    EXPECT_TRUE(decoder.candidates.empty());
    // A line of a refused length must leave no trace in the profiles either, not just among the
    // candidates.
    EXPECT_EQ(decoder.ProfileCount(), 0u);
    // 1999 characters still do.
    many.pop_back();
    const std::vector<int32_t> fitting = SymbolRuns(WithCheck(104, many), 1);
    EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(fitting.size()), fitting.data(), &tracks.start, &tracks.stop));
    EXPECT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.CountFromRuns(static_cast<int32_t>(fitting.size())), 1999);
}

TEST(Code128Decode, LinesFailingOnlyAtTheStartAddUpToAProfileDecodedAtTheFlush) {
    Code128Decoder decoder(1);
    TrackPair tracks;
    // Start B at 4 px per module: one line's first bar too thin, the other's too thick; their
    // sum reads as a Start B again.
    std::vector<int32_t> thin = SymbolRuns(WithCheck(104, {33, 34}), 4);
    std::vector<int32_t> thick = thin;
    // The first bar of Start B should be 8 pixels. The two lines have 2 and 16, and their sum of
    // 18 is close to the 16 expected at the doubled pitch of 8, so the errors largely cancel while
    // neither line is readable alone.
    thin[0] = 2;
    thick[0] = 16;
    for (auto* runs : {&thin, &thick}) {
        // True here means that the line's length was acceptable, not that it was decoded: both
        // calls succeed and still leave no candidate.
        EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(runs->size()), runs->data(), &tracks.start, &tracks.stop));
    }
    EXPECT_TRUE(decoder.candidates.empty());
    EXPECT_EQ(decoder.ProfileCount(), 1u);
    // A count of -1 with no runs is the flush call. It decodes the waiting profiles of the pair,
    // empties the list and returns false.
    EXPECT_FALSE(decoder.DecodeRuns(-1, nullptr, &tracks.start, &tracks.stop));
    EXPECT_EQ(decoder.ProfileCount(), 0u);
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->lines, 2);  // the profile counts twice
    EXPECT_EQ(ResolvedText(decoder), "AB");
}

TEST(Code128Decode, ProfilesPerPairAreBounded) {
    Code128Decoder decoder(1);
    TrackPair tracks;
    // Lines of ever more characters, none with a readable start.
    for (int characters = 1; characters <= 40; ++characters) {
        std::vector<int32_t> runs = SymbolRuns(WithCheck(104, std::vector<int>(characters, 17)), 3);
        // At 3 pixels per module these runs of the start should be 6 and 12 pixels. Each profile
        // holds a single line, so nothing averages the damage away and the flush must yield no
        // candidate.
        runs[0] = 1;
        runs[5] = 40;
        EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(runs.size()), runs.data(), &tracks.start, &tracks.stop));
    }
    EXPECT_EQ(decoder.ProfileCount(), Code128Decoder::kMaxProfiles);
    decoder.DecodeRuns(-1, nullptr, &tracks.start, &tracks.stop);
    EXPECT_EQ(decoder.ProfileCount(), 0u);
    EXPECT_TRUE(decoder.candidates.empty());
}

TEST(Code128ScanLine, FindsStartAndStopWithTheirQuietZones) {
    Code128Decoder decoder(1);
    const std::vector<int32_t> runs = LineRuns(40, SymbolRuns(WithCheck(104, {33, 34}), 3), 40);
    decoder.ScanLine(10, 7, runs.data(), static_cast<int32_t>(runs.size()), 7, kScanRight, 128);
    ASSERT_EQ(decoder.startTracks.size(), 1u);
    ASSERT_EQ(decoder.stopTracks.size(), 1u);
    EXPECT_EQ(decoder.startTracks[0]->patternId, 104);
    EXPECT_EQ(decoder.stopTracks[0]->patternId, 106);
    // The line begins at x = 10 and has 40 light pixels in front, which puts the first bar at 50.
    // The widths are 11 and 13 modules of 3 pixels; the quiet zones are not part of them.
    EXPECT_EQ(decoder.startTracks[0]->hits[0].x, 50);
    EXPECT_EQ(decoder.startTracks[0]->hits[0].width, 33);
    EXPECT_EQ(decoder.stopTracks[0]->hits[0].width, 39);
}

TEST(Code128ScanLine, QuietZonesFollowTheReducerAndTheLineEnds) {
    struct Case {
        const char* name;
        int32_t leading, trailing, reducer;
        bool start, stop;
    };
    // At 3 px per module a start (33 px) needs more than 16 px of light in front with the reducer
    // at 1, 8 at 2 and 5 at 3; the stop more than (33 + 6) / (2 q) px behind it. A dark bar lies
    // beyond each zone; -1 puts the symbol at that end of the line instead.
    const std::vector<Case> cases = {
        {"wide zones", 40, 40, 1, true, true},
        {"16 px in front is too little", 16, 40, 1, false, true},
        {"17 px is enough", 17, 40, 1, true, true},
        {"reducer 2", 9, 40, 2, true, true},
        {"8 px at reducer 2 is too little", 8, 40, 2, false, true},
        {"reducer 3", 6, 40, 3, true, true},
        {"19 px behind is too little", 40, 19, 1, true, false},
        {"20 px behind is enough", 40, 20, 1, true, true},
        {"trailing zone at reducer 2", 40, 10, 2, true, true},
        {"symbol at the start of a light line", -1, 40, 1, true, true},
        {"symbol at the end of the line", 40, -1, 1, true, true},
    };
    const std::vector<int32_t> symbol = SymbolRuns(WithCheck(104, {33, 34}), 3);
    for (const Case& c : cases) {
        // The reducer is fixed at construction, and tracks from an earlier case would spoil the
        // counts, so each case has its own decoder.
        Code128Decoder decoder(c.reducer);
        std::vector<int32_t> runs;
        if (c.leading < 0) {
            runs = {1};
        } else {
            // Two extra runs in front keep light on even indices. The dark one stops the quiet
            // zone from being the first run of the line, which is accepted at any width, as the
            // case with a single light pixel shows. The dark run behind the symbol does the same
            // for the other end.
            runs = {30, 6, c.leading};
        }
        runs.insert(runs.end(), symbol.begin(), symbol.end());
        if (c.trailing < 0) {
            runs.push_back(2);
        } else {
            runs.insert(runs.end(), {c.trailing, 6, 30});
        }
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), c.start ? 1u : 0u) << c.name;
        EXPECT_EQ(decoder.stopTracks.size(), c.stop ? 1u : 0u) << c.name;
    }
}

TEST(Code128ScanLine, LineEdgesAndTheStopBehindAWideSpace) {
    const std::vector<int32_t> symbol = SymbolRuns(WithCheck(104, {33, 34}), 3);
    {
        // A light line whose first bar is the start's: no quiet zone asked for.
        Code128Decoder decoder(1);
        std::vector<int32_t> runs = LineRuns(2, symbol, 40);
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), 1u);
    }
    {
        // A line that begins dark on the start's first bar: that bar is never part of a window.
        Code128Decoder decoder(1);
        // The empty light run keeps the bars on odd indices. Losing the start does not hide the
        // stop, because the two are searched for independently.
        std::vector<int32_t> runs = LineRuns(0, symbol, 40);
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), 0u);
        EXPECT_EQ(decoder.stopTracks.size(), 1u);
    }
    {
        // Check character 0 ends on a two-module space, which passes the start's quiet-zone test
        // at reducer 3; the stop behind it is still found.
        Code128Decoder decoder(3);
        // Start 104 plus data 102 is 206, twice 103, so the check value is 0. Its last space is 6
        // pixels wide and the limit at reducer 3 is 5, so the stop's first bar looks like a
        // possible start. The search must go on to test it as a stop.
        const std::vector<int32_t> runs = LineRuns(40, SymbolRuns(WithCheck(104, {102}), 3), 40);
        ASSERT_EQ(WithCheck(104, {102})[2], 0);
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        EXPECT_EQ(decoder.stopTracks.size(), 1u);
    }
    {
        // Scanned backwards the symbol shows no stop (and so pairs nothing).
        Code128Decoder decoder(1);
        std::vector<int32_t> runs = LineRuns(40, symbol, 40);
        // The line has an odd number of runs with light at both ends, so the reversed copy also
        // begins with light and keeps the bar order.
        std::vector<int32_t> reversed(runs.rbegin(), runs.rend());
        decoder.ScanLine(0, 0, reversed.data(), static_cast<int32_t>(reversed.size()), 0, kScanLeft, 128);
        EXPECT_EQ(decoder.stopTracks.size(), 0u);
    }
    {
        Code128Decoder decoder(1);
        // Three runs are too few for a start or stop, and a null pointer is acceptable together
        // with a count of 0.
        const int32_t few[] = {10, 3, 3};
        decoder.ScanLine(0, 0, few, 3, 0, kScanRight, 128);
        decoder.ScanLine(0, 0, nullptr, 0, 0, kScanRight, 128);
        EXPECT_TRUE(decoder.startTracks.empty());
    }
}

TEST(Code128Robustness, ArbitraryRunsAndValuesAreHandledQuietly) {
    // A fixed seed with plain remainders gives the same numbers on every platform, which the
    // standard distributions would not promise.
    std::mt19937 random(93128);
    Code128Decoder decoder(3);
    TrackPair tracks;
    for (int round = 0; round < 3000; ++round) {
        const int32_t count = static_cast<int32_t>(random() % 80);
        // The spare element gives the pointer real storage even when count is 0.
        std::vector<int32_t> runs(static_cast<size_t>(count) + 1, 0);
        for (int32_t i = 0; i < count; ++i) {
            // Mostly plausible widths, now and then zero, negative or as long as a big image.
            const uint32_t pick = random() % 50;
            runs[i] = pick == 0 ? 0 : pick == 1 ? 60000 : pick == 2 ? -5 : static_cast<int32_t>(1 + random() % 12);
        }
        decoder.ScanLine(0, 0, runs.data(), count, 0, kScanRight, 128);
        decoder.DecodeRuns(count, runs.data(), &tracks.start, &tracks.stop);
        // Flushing at intervals lets profiles build up over many lines first, so the summed widths
        // are tested as well as single ones.
        if (round % 50 == 0) decoder.DecodeRuns(-1, nullptr, &tracks.start, &tracks.stop);
        Values values(static_cast<size_t>(count));
        // The values run from -5 to 114, beyond both ends of the character table. The inner cast
        // comes before the subtraction because the generator's numbers are unsigned and would wrap
        // instead of going negative.
        for (auto& v : values) v = static_cast<int16_t>(static_cast<int32_t>(random() % 120) - 5);
        bool failed = false;
        // Random values never hold a start, a stop and a matching check character together.
        const std::string text = decoder.FormatText(values.data(), count, failed);
        EXPECT_TRUE(failed) << "round " << round;
        EXPECT_TRUE(text.empty()) << "round " << round;
    }
    // The last flush in the loop is at round 2950, so later profiles are still waiting. They must
    // be decoded before the vote, or a false symbol from them would go unseen.
    decoder.DecodeRuns(-1, nullptr, &tracks.start, &tracks.stop);
    decoder.FinishCandidates();
    // Whatever the lines left behind, none of it is a symbol.
    EXPECT_TRUE(decoder.candidates.empty());
}

// ---- Whole images made by zint, read through the driver. ----

struct Found {
    std::string text;
    int32_t direction = 0;
};

std::vector<Found> ReadImage(const std::string& path, bool allDirections, int32_t reducer = 0) {
    // Without allDirections the symbol is looked for from left to right only, which the
    // orientation test relies on.
    kivtest::SymbolReadSettings settings = allDirections ? kivtest::AllDirections() : kivtest::SymbolReadSettings{};
    settings.quietZoneReducer = reducer;
    std::vector<Found> found;
    for (const kivtest::FoundSymbol& symbol : kivtest::ReadSymbols(path, kFlagCode128, settings)) {
        EXPECT_EQ(symbol.type, Code128Decoder::kType);
        found.push_back({symbol.text, symbol.direction});
    }
    return found;
}

// A zint symbol with its standard quiet zones (zint draws none by default).
std::string ZintSymbol(const std::string& zintArgs, const std::string& name) {
    return kivtest::Zint(zintArgs + " --quietzones", name + ".png");
}

std::string OnlyText(const std::vector<Found>& found) {
    // Like ResolvedText, reports a wrong number of results as text, so an extra reading fails the
    // comparison as surely as a missing one.
    if (found.size() != 1) return "<" + std::to_string(found.size()) + " results>";
    return found[0].text;
}

TEST(Code128Image, CharacterSetsAndLengths) {
    struct Case {
        const char* name;
        std::string zintArgs;
        std::string text;
    };
    // Quote shields characters the shell would act on, and --esc makes zint turn \t and \r into
    // control characters. In the GS1 case the brackets mark the fields and are not encoded. The
    // first field has a fixed length, so no separator follows it and one leading ? is expected.
    const std::vector<Case> cases = {
        {"AB", "-b CODE128 -d AB", "AB"},
        {"set B printable", "-b CODE128B -d " + kivtest::Quote("Hello, World! ~{|}`^_[]@"), "Hello, World! ~{|}`^_[]@"},
        {"set C even digits", "-b CODE128 -d 1234", "1234"},
        {"set C 07", "-b CODE128 -d 07", "07"},
        {"long digits", "-b CODE128 -d 12345678901234567890123456", "12345678901234567890123456"},
        {"mixed sets", "-b CODE128 -d ABC1234567890def", "ABC1234567890def"},
        {"control characters in A", "--esc -b CODE128 -d " + kivtest::Quote("AB\\tC\\rD"), "AB\tC\rD"},
        {"shift to a control character", "--esc -b CODE128 -d " + kivtest::Quote("ab\\tcd"), "ab\tcd"},
        {"single character", "-b CODE128 -d X", "X"},
        {"GS1-128 FNC1 as ?", "-b GS1_128 --gs1parens -d " + kivtest::Quote("(01)09501101530003(10)AB12"),
         "?010950110153000310AB12"},
        {"long text", "-b CODE128 -d " + kivtest::Quote("The quick brown fox jumps over the lazy dog 0123"),
         "The quick brown fox jumps over the lazy dog 0123"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The running number gives each case its own picture file.
        const std::string path = ZintSymbol(c.zintArgs + " --scale 1.5", "c128_set" + std::to_string(index++));
        ASSERT_FALSE(path.empty()) << c.name;
        EXPECT_EQ(OnlyText(ReadImage(path, false)), c.text) << c.name;
    }
}

TEST(Code128Image, ModuleWidthsFromOneToFourPixels) {
    // zint draws two pixels per module at scale 1, so these scales give modules of 1, 2, 3 and 4
    // pixels.
    for (const char* scale : {"0.5", "1", "1.5", "2"}) {
        const std::string path =
            ZintSymbol(std::string("-b CODE128 -d Code128-Test --scale ") + scale, std::string("c128_scale") + scale);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(OnlyText(ReadImage(path, false)), "Code128-Test") << "scale " << scale;
    }
}

TEST(Code128Image, DegradedPhotosLikeUsersMake) {
    const std::string clean = ZintSymbol("-b CODE128 -d Kiv-128-x9 --scale 1.5", "c128_clean");
    ASSERT_FALSE(clean.empty());
    struct Case {
        const char* name;
        std::string convertArgs;
        const char* extension;
    };
    // The modules are 3 pixels wide, which the blur and the slants are measured against. The level
    // change maps black to 0.4 / 1.8, about 22 percent, and white to 1.4 / 1.8, about 78 percent.
    // The file extension decides the format written, so the quality setting needs jpg to have its
    // JPEG effect.
    const std::vector<Case> cases = {
        {"rotated 4 degrees", "-background white -rotate 4", "png"},
        {"rotated -3 degrees", "-background white -rotate -3", "png"},
        {"blurred", "-blur 0x1.2", "png"},
        {"noisy", "-attenuate 0.6 +noise Gaussian", "png"},
        {"JPEG quality 30", "-quality 30", "jpg"},
        {"grey and low contrast", "-level -40%,140%", "png"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = kivtest::ScratchPath("c128_degraded" + std::to_string(index++) + "." + c.extension);
        // The white border is added before the distortion, so a rotation does not cut into the
        // quiet zones and blur or noise also reaches the margin.
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(clean) + " -bordercolor white -border 20 " + c.convertArgs + " " +
                                     kivtest::Quote(path)))
            << c.name;
        EXPECT_EQ(OnlyText(ReadImage(path, false)), "Kiv-128-x9") << c.name;
    }
}

TEST(Code128Image, AllFourOrientationsReadInTheirOwnDirection) {
    const std::string clean = ZintSymbol("-b CODE128 -d Turn128 --scale 1.5", "c128_turn");
    ASSERT_FALSE(clean.empty());
    struct Case {
        int degrees;
        int32_t direction;
    };
    // Turned clockwise by 90 degrees the symbol reads top to bottom.
    const std::vector<Case> cases = {{0, kScanRight}, {90, kScanDown}, {180, kScanLeft}, {270, kScanUp}};
    for (const Case& c : cases) {
        const std::string path = kivtest::ScratchPath("c128_turn" + std::to_string(c.degrees) + ".png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(clean) + " -rotate " + std::to_string(c.degrees) + " " +
                                     kivtest::Quote(path)));
        const std::vector<Found> found = ReadImage(path, true);
        ASSERT_EQ(found.size(), 1u) << c.degrees;
        EXPECT_EQ(found[0].text, "Turn128") << c.degrees;
        EXPECT_EQ(found[0].direction, c.direction) << c.degrees;
        // Only the matching direction finds it.
        EXPECT_EQ(ReadImage(path, false).size(), c.direction == kScanRight ? 1u : 0u) << c.degrees;
    }
}

TEST(Code128Image, MixedPageGivesEachOwnSymbolOnceAndNothingElse) {
    // Code 128 and Code 93 enabled on a page that also holds Code 39, Interleaved 2 of 5,
    // Codabar and Code 11 symbols.
    const std::vector<std::string> symbols = {
        ZintSymbol("-b CODE128 --scale 1.5 -d Mixed-128", "mixed_a"),
        ZintSymbol("-b CODE93 --scale 1.5 -d MIXED-93", "mixed_b"),
        ZintSymbol("-b CODE39 --scale 1.5 -d MIXED39", "mixed_c"),
        ZintSymbol("-b C25INTER --scale 1.5 -d 12345670", "mixed_d"),
        ZintSymbol("-b CODABAR --scale 1.5 -d A40156B", "mixed_e"),
        ZintSymbol("-b CODE11 --scale 1.5 -d 123-455", "mixed_f"),
    };
    std::string inputs;
    for (const std::string& path : symbols) {
        ASSERT_FALSE(path.empty());
        inputs += kivtest::Quote(path) + " ";
    }
    const std::string page = kivtest::ScratchPath("mixed_page.png");
    // Splicing puts 20 white rows above each picture before they are stacked, which keeps
    // neighbours apart.
    ASSERT_TRUE(kivtest::Convert(inputs + "-background white -gravity north -splice 0x20 -append +repage " +
                                 kivtest::Quote(page)));
    BarcodeReader reader;
    reader.symbologyFlags[kFlagCode128] = 1;
    reader.symbologyFlags[kFlagCode93] = 1;
    reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    // The limit is above the six symbols on the page, so reading does not stop early and a false
    // result from the other four would raise the count above 2.
    reader.barcodesToRead = 10;
    ASSERT_EQ(ReadFile(reader, page.c_str(), nullptr, 0, kFormatFromName), 2);
    std::vector<std::pair<int32_t, std::string>> found;
    for (const auto& result : reader.results) found.emplace_back(result->type, result->text);
    // Sorting by type and then text makes the comparison independent of the order in which the
    // symbols were found.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::pair<int32_t, std::string>>{{3, "MIXED-93"}, {4, "Mixed-128"}}));
}

TEST(Code128Image, NarrowQuietZoneNeedsTheReducer) {
    // Four modules of margin and then a dark frame: too little with the reducer at 1.
    const std::string path = kivtest::Zint("-b CODE128 -d QZ128 --scale 1 --notext", "c128_qz.png");
    ASSERT_FALSE(path.empty());
    const std::string framed = kivtest::ScratchPath("c128_qz_framed.png");
    // The borders are applied from the inside out. The black one is essential: without it the
    // margin would reach the edge of the picture, where a narrow zone is accepted.
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(path) +
                                 " -bordercolor white -border 8 -bordercolor black -border 3 -bordercolor white -border 10 " +
                                 kivtest::Quote(framed)));
    EXPECT_EQ(OnlyText(ReadImage(framed, false, 1)), "<0 results>");
    EXPECT_EQ(OnlyText(ReadImage(framed, false, 2)), "QZ128");
}

}  // namespace
