/*
 * Exercises the Code 93 decoder from single characters up to whole images. The lower tests build
 * run lists from the decoder's own pattern table and pass them directly to the classifying, line
 * decoding, scanning and text steps, so the step that breaks is the one that fails. WithChecks
 * supplies correct symbols for this, and the failure cases are made by spoiling one of them.
 * Candidates pile up inside a decoder and get their text in FinishCandidates, so tests that look
 * at candidates or tracks take a fresh decoder for each case. The image tests at the end go
 * through the full reader with pictures made by zint and altered by an image converter.
 */
#include "linear/Code93Decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "linear/Code93Table.h"
#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

using Values = std::vector<int16_t>;

constexpr int kStart = Code93Decoder::kStartStop;
constexpr int kStop = Code93Decoder::kStop;

// Runs of table characters (bar first) at `module` pixels per module.
std::vector<int32_t> SymbolRuns(const std::vector<int>& values, int32_t module) {
    std::vector<int32_t> runs;
    for (int value : values) {
        // A pattern is a decimal number whose digits are the element widths in modules: "A" is
        // 211113, which at 3 px gives 6, 3, 3, 3, 3, 9. Characters follow each other without a
        // gap. Each six-element one ends on a space, so bars and spaces keep alternating across
        // the joins.
        for (char digit : std::to_string(kCode93Table[value].pattern)) runs.push_back((digit - '0') * module);
    }
    return runs;
}

// Makes the character whose runs begin at `first` unreadable: one element takes eight modules.
void Smudge(std::vector<int32_t>& runs, size_t first) {
    // The six runs add up to 45 px, so nine modules make 5 px each and the last run spans 40 / 5 =
    // 8 of them. The number of runs stays the same, so the characters behind this one keep their
    // places.
    const int32_t smudged[] = {1, 1, 1, 1, 1, 40};
    for (size_t i = 0; i < 6; ++i) runs[first + i] = smudged[i];
}

// Start, data, the check characters C and K, and the stop with its termination bar.
std::vector<int> WithChecks(const std::vector<int>& data) {
    // The rightmost value has weight 1, and weights rise to the left, starting again at 1 after
    // maxWeight. For TEST93, C is 3*1 + 9*2 + 29*3 + 28*4 + 14*5 + 29*6 = 464, and 464 % 47 = 41.
    auto weighted = [](const std::vector<int>& values, int maxWeight) {
        int sum = 0;
        for (size_t j = 0; j < values.size(); ++j) sum += static_cast<int>(j % maxWeight + 1) * values[values.size() - 1 - j];
        return sum % 47;
    };
    std::vector<int> checked = data;
    checked.push_back(weighted(checked, 20));
    // K covers C as well, so C must already be in the list. For TEST93 the sum is 41*1 + 3*2 + 9*3
    // + 29*4 + 28*5 + 14*6 + 29*7 = 617, and 617 % 47 = 6.
    checked.push_back(weighted(checked, 15));
    std::vector<int> values{kStart};
    values.insert(values.end(), checked.begin(), checked.end());
    values.push_back(kStop);
    return values;
}

Values AsValues(const std::vector<int>& values) { return {values.begin(), values.end()}; }

// Takes the place of the start and stop tracks a scan would have found, so that DecodeRuns can be
// called on its own. Passing the same pair for several lines gathers their readings in one
// candidate.
struct TrackPair {
    PatternTrack start;
    PatternTrack stop;
};

const std::vector<int> kTest93 = {29, 14, 28, 29, 9, 3};  // T E S T 9 3

TEST(Code93FormatText, DataCharactersShiftPairsAndChecks) {
    struct Case {
        const char* name;
        std::vector<int> data;
        std::string text;
    };
    // A shift value (43 to 46) and the letter behind it give one output character. In the last
    // shift case the data are 10 and 46, so C is 46*1 + 10*2 = 66, and 66 % 47 = 19, the letter J.
    // A formatter that let the shift reach into the checks would return "Aj" instead of "A". The
    // NUL case needs the length constructor, because a literal "\0" would make an empty string.
    const std::vector<Case> cases = {
        {"TEST93", kTest93, "TEST93"},
        {"all 43 data characters", {0, 9, 10, 35, 36, 37, 38, 39, 40, 41, 42}, "09AZ-. $/+%"},
        {"(+)A", {46, 10}, "a"},
        {"(+)Z", {46, 35}, "z"},
        {"($)M", {43, 22}, "\r"},
        {"(%)U", {44, 30}, std::string(1, '\0')},
        {"(%)A", {44, 10}, "\x1b"},
        {"(%)F (%)K (%)P", {44, 15, 44, 20, 44, 25}, ";[{"},
        {"(%)T (%)V (%)W (%)X", {44, 29, 44, 31, 44, 32, 44, 33}, "\x7f@`\x7f"},
        {"(/)A (/)O (/)Z", {45, 10, 45, 24, 45, 35}, "!/:"},
        {"a shift and a digit give nothing", {10, 46, 1, 11}, "AB"},
        {"a shift before C gives nothing", {10, 46}, "A"},
        {"no data", {}, ""},
    };
    Code93Decoder decoder(1);
    for (const Case& c : cases) {
        const Values values = AsValues(WithChecks(c.data));
        // Starts as true so that the test also proves FormatText clears the flag on success; the
        // rejection test below starts it as false for the opposite reason.
        bool failed = true;
        EXPECT_EQ(decoder.FormatText(values.data(), static_cast<int32_t>(values.size()), failed), c.text) << c.name;
        EXPECT_FALSE(failed) << c.name;
    }
    // The checks of TEST93 are "+" (41) and "6"; with no data both are 0.
    EXPECT_EQ(WithChecks(kTest93), (std::vector<int>{47, 29, 14, 28, 29, 9, 3, 41, 6, 48}));
    EXPECT_EQ(WithChecks({}), (std::vector<int>{47, 0, 0, 48}));
}

TEST(Code93FormatText, RejectsWrongChecksAndBrokenSequences) {
    // The values are spoiled around the valid TEST93 sequence. The -1 row matters because
    // DecodeRuns does pass on a line whose K is unreadable, so refusing it is left to the text
    // step.
    const std::vector<Values> bad = {
        {47, 29, 14, 28, 29, 9, 3, 40, 6, 48},  // C wrong
        {47, 29, 14, 28, 29, 9, 3, 41, 7, 48},  // K wrong
        {47, 29, 14, 28, 29, 9, 3, 41, -1, 48},  // K unread
        {47, 29, 14, 28, 29, 9, 3, 41, 6, 47},  // no stop
        {10, 29, 14, 28, 29, 9, 3, 41, 6, 48},  // no start
        {47, 0, 48},                            // no room for C and K
    };
    Code93Decoder decoder(1);
    for (const Values& values : bad) {
        bool failed = false;
        EXPECT_EQ(decoder.FormatText(values.data(), static_cast<int32_t>(values.size()), failed), "");
        EXPECT_TRUE(failed);
    }
}

TEST(Code93Classify, EveryCharacterAtEveryModuleWidth) {
    Code93Decoder decoder(1);
    for (int32_t module = 1; module <= 4; ++module) {
        // Start is included but not the stop, which has seven elements over ten modules and needs
        // its own call below.
        for (int value = 0; value <= kStart; ++value) {
            const std::vector<int32_t> runs = SymbolRuns({value}, module);
            EXPECT_EQ(decoder.ClassifyCode93(runs.data(), 0, 6, 9, 0, kStart), value)
                << "value " << value << " module " << module;
        }
        const std::vector<int32_t> stop = SymbolRuns({kStop}, module);
        EXPECT_EQ(decoder.ClassifyCode93(stop.data(), 0, 7, 10, kStop, kStop), kStop) << module;
        // Without the termination bar the stop is the start character.
        EXPECT_EQ(decoder.ClassifyCode93(stop.data(), 0, 6, 9, kStart, kStart), kStart);
    }
    // Uneven widths: "A" (211113) at 5 px per module with bars 2 px wider, spaces 2 px narrower.
    const int32_t inked[] = {12, 3, 7, 3, 7, 13};
    // The true widths are 10, 5, 5, 5, 5, 15. Three bars gain 2 px and three spaces lose 2 px, so
    // the total stays 45 and a module stays 5 px. Then 12, 3, 7, 3, 7 and 13 are 2.4, 0.6, 1.4,
    // 0.6, 1.4 and 2.6 modules, nearest to 2, 1, 1, 1, 1, 3.
    EXPECT_EQ(decoder.ClassifyCode93(inked, 0, 6, 9, 0, 46), 10);
}

TEST(Code93Runs, CountFromRuns) {
    Code93Decoder decoder(1);
    // Each character takes six runs and the stop one more, so a valid count is 6n + 1 and n
    // includes start and stop: 25 runs give (25 - 1) / 6 = 4. Thirteen runs would be a start and a
    // stop with nothing between them, and are refused. The result 101 shows that the limit of
    // kMaxValues is not applied here but in DecodeRuns.
    const std::vector<std::pair<int32_t, int32_t>> cases = {
        {0, -1}, {13, -1}, {18, -1}, {19, 3}, {24, -1}, {25, 4}, {31, 5}, {601, 100}, {607, 101}, {-1, -1}};
    for (const auto& [runs, characters] : cases) EXPECT_EQ(decoder.CountFromRuns(runs), characters) << runs;
}

TEST(Code93Decode, LinesAndTheirFailures) {
    const std::vector<int32_t> clean = SymbolRuns(WithChecks(kTest93), 3);
    std::vector<int32_t> badData = clean;
    // Skips the start, "T" and "E", six runs each.
    Smudge(badData, 6 + 6 * 2);  // "S"
    std::vector<int32_t> badK = clean;
    // Counted from the end: seven runs of the stop, then the six of K.
    Smudge(badK, clean.size() - 7 - 6);
    std::vector<int32_t> noTerminationBar = clean;
    // Only the seventh run of the stop changes, from 3 to 12 px. Its first six still form the
    // start pattern, so a check of those alone would accept the line.
    noTerminationBar[noTerminationBar.size() - 1] = 12;  // the last bar is no termination bar
    std::vector<int32_t> badStart = clean;
    Smudge(badStart, 0);
    // An Interleaved 2 of 5 symbol (123456, 3 px narrow, 9 px wide) whose six-run groups quantise
    // to Code 93 characters of 24 to 42 pixels.
    const std::vector<int32_t> interleaved = {3, 3, 3, 3, 9, 3, 3, 9, 3, 3, 3, 3, 9, 9, 9, 3, 9, 3, 3,
                                              9, 3, 3, 3, 9, 9, 3, 3, 9, 9, 9, 3, 3, 3, 3, 9, 3, 3};

    struct Case {
        const char* name;
        std::vector<int32_t> runs;
        bool decoded;
        Values sequence;
    };
    // An unreadable K does not sink the line, since other lines may supply it, while an unreadable
    // data character does. The interleaved symbol has 37 runs, which is 6 * 6 + 1 and so a valid
    // count for six characters. It has to be refused by its uneven character widths, not by its
    // length.
    const std::vector<Case> cases = {
        {"TEST93", clean, true, AsValues(WithChecks(kTest93))},
        {"unreadable K is kept as -1", badK, true, {47, 29, 14, 28, 29, 9, 3, 41, -1, 48}},
        {"unreadable data character", badData, false, {}},
        {"stop without its termination bar", noTerminationBar, false, {}},
        {"start unreadable", badStart, false, {}},
        {"characters of unlike widths", interleaved, false, {}},
    };
    for (const Case& c : cases) {
        // A fresh decoder for each case, because a candidate left by an earlier line would spoil
        // the checks for none or exactly one.
        Code93Decoder decoder(1);
        TrackPair tracks;
        EXPECT_EQ(decoder.DecodeRuns(static_cast<int32_t>(c.runs.size()), c.runs.data(), &tracks.start, &tracks.stop),
                  c.decoded)
            << c.name;
        if (!c.decoded) {
            EXPECT_TRUE(decoder.candidates.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(decoder.candidates.size(), 1u) << c.name;
        EXPECT_EQ(decoder.candidates[0]->sequences[0].values, c.sequence) << c.name;
    }
}

// Follows the -1 that DecodeRuns stores for K through to the finished candidate. One line that
// reads K is enough to complete the text, even against three that do not, but no number of lines
// without it will do.
TEST(Code93Decode, UnreadableKIsSuppliedByOtherLines) {
    std::vector<int32_t> clean = SymbolRuns(WithChecks(kTest93), 3);
    std::vector<int32_t> badK = clean;
    Smudge(badK, clean.size() - 7 - 6);
    {
        Code93Decoder decoder(1);
        TrackPair tracks;
        // The unreadable lines come first, so the candidate is opened with K missing and must take
        // it from a later line.
        for (const std::vector<int32_t>* runs : {&badK, &badK, &clean, &badK}) {
            decoder.DecodeRuns(static_cast<int32_t>(runs->size()), runs->data(), &tracks.start, &tracks.stop);
        }
        // The text is checked only after this call, which combines the sequences gathered from the
        // lines.
        decoder.FinishCandidates();
        ASSERT_EQ(decoder.candidates.size(), 1u);
        EXPECT_EQ(decoder.candidates[0]->text, "TEST93");
    }
    {
        // Read on no line at all, K cannot be voted and the candidate is dropped.
        Code93Decoder decoder(1);
        TrackPair tracks;
        for (int i = 0; i < 12; ++i) {
            decoder.DecodeRuns(static_cast<int32_t>(badK.size()), badK.data(), &tracks.start, &tracks.stop);
        }
        decoder.FinishCandidates();
        EXPECT_TRUE(decoder.candidates.empty());
    }
}

TEST(Code93Decode, LongestLineFitsTheValueArray) {
    Code93Decoder decoder(1);
    TrackPair tracks;
    // The line has 99 * 6 + 7 = 601 runs. One more data character makes 607 runs and 101 values,
    // one above kMaxValues.
    std::vector<int> data(96, 10);  // 96 data characters + start, C, K, stop = 100 values
    const std::vector<int32_t> fits = SymbolRuns(WithChecks(data), 1);
    EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(fits.size()), fits.data(), &tracks.start, &tracks.stop));
    data.push_back(10);
    const std::vector<int32_t> tooLong = SymbolRuns(WithChecks(data), 1);
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(tooLong.size()), tooLong.data(), &tracks.start, &tracks.stop));
    // Still the one candidate of the first line: the refused line must add nothing.
    ASSERT_EQ(decoder.candidates.size(), 1u);
    decoder.FinishCandidates();
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->text, std::string(96, 'A'));
    // Five runs are no valid count, so the call must return before it touches the null pointer.
    EXPECT_FALSE(decoder.DecodeRuns(5, nullptr, &tracks.start, &tracks.stop));
}

// The limits come from the start's 27 px divided by twice the reducer: 13.5, 6.75 and 4.5 px.
// Start and stop are judged separately, so a zone too narrow at one end must not cost the track at
// the other. At the edge of the line the zone is waived, which is why a single light pixel in
// front is enough there.
TEST(Code93ScanLine, StartAndStopWithTheirQuietZones) {
    struct Case {
        const char* name;
        int32_t leading, trailing, reducer;
        bool start, stop;
    };
    // At 3 px per module the start (27 px) needs more than 13 px of light in front (reducer 1),
    // 6 (2) or 4 (3); the stop more than 13, 6 or 4 px behind its termination bar. A dark bar
    // lies beyond each zone; -1 puts the symbol at that end of the line.
    const std::vector<Case> cases = {
        {"wide zones", 40, 40, 1, true, true},
        {"13 px in front is too little", 13, 40, 1, false, true},
        {"14 px is enough", 14, 40, 1, true, true},
        {"reducer 2", 7, 40, 2, true, true},
        {"reducer 3", 5, 40, 3, true, true},
        {"13 px behind is too little", 40, 13, 1, true, false},
        {"reducer 3 behind", 40, 5, 3, true, true},
        {"symbol at the start of a light line", -1, 40, 1, true, true},
        {"symbol at the end of the line", 40, -1, 1, true, true},
    };
    // TEST93's K ("6", 121311) ends on a one-module space.
    const std::vector<int32_t> symbol = SymbolRuns(WithChecks(kTest93), 3);
    for (const Case& c : cases) {
        Code93Decoder decoder(c.reducer);
        // Runs alternate beginning with light, so both forms have an odd number of entries and the
        // symbol's first bar lands on an odd index. In the longer form the 6 px bar ends the quiet
        // zone.
        std::vector<int32_t> runs = c.leading < 0 ? std::vector<int32_t>{1} : std::vector<int32_t>{30, 6, c.leading};
        runs.insert(runs.end(), symbol.begin(), symbol.end());
        if (c.trailing < 0) {
            runs.push_back(2);
        } else {
            runs.insert(runs.end(), {c.trailing, 6, 30});
        }
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        size_t starts = 0;
        for (const auto& track : decoder.startTracks) starts += track->hits.size();
        EXPECT_EQ(decoder.startTracks.size() > 0, c.start) << c.name;
        EXPECT_EQ(decoder.stopTracks.size(), c.stop ? 1u : 0u) << c.name;
        // Hits are counted only under the strictest zone. With a larger divisor a space inside the
        // symbol can pass as a quiet zone and add a start hit, as the next test shows.
        if (c.reducer == 1) {
            EXPECT_EQ(starts, c.start ? 1u : 0u) << c.name;
        }
    }
}

TEST(Code93ScanLine, StopBehindAWideSpaceWithTheReducerAndLineEdges) {
    {
        // A K ending on a space of two modules or more passes the start's quiet-zone test at
        // reducer 3, and the stop begins with the start's pattern: the stop must still be found.
        std::vector<int> data;
        // With a single data value v, C is v and K is (v + 2v) % 47, at index 3 behind start, data
        // and C. The last digit of its pattern is the space in front of the stop. Two modules at 3
        // px are 6 px, above the 4.5 px that reducer 3 asks for. The loop ends at the first value
        // that fits.
        for (int v = 0; v < 43 && data.empty(); ++v) {
            const std::vector<int> symbol = WithChecks({v});
            if (kCode93Table[symbol[3]].pattern % 10 >= 2) data = {v};
        }
        ASSERT_FALSE(data.empty());
        Code93Decoder decoder(3);
        std::vector<int32_t> runs{40};
        const std::vector<int32_t> symbol = SymbolRuns(WithChecks(data), 3);
        runs.insert(runs.end(), symbol.begin(), symbol.end());
        runs.push_back(40);
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        EXPECT_EQ(decoder.stopTracks.size(), 1u);
    }
    {
        // A line that begins dark on the start's first bar: that bar is never part of a window.
        Code93Decoder decoder(1);
        // The zero-length light run keeps light on the even indices when a line begins dark. The
        // stop is still expected, as it does not depend on the start being found.
        std::vector<int32_t> runs{0};
        const std::vector<int32_t> symbol = SymbolRuns(WithChecks(kTest93), 3);
        runs.insert(runs.end(), symbol.begin(), symbol.end());
        runs.push_back(40);
        decoder.ScanLine(0, 0, runs.data(), static_cast<int32_t>(runs.size()), 0, kScanRight, 128);
        EXPECT_TRUE(decoder.startTracks.empty());
        EXPECT_EQ(decoder.stopTracks.size(), 1u);
    }
    {
        Code93Decoder decoder(1);
        // Fewer runs than one six-element window needs; the next call has no runs at all, and
        // neither may read past its input.
        const int32_t few[] = {10, 3, 3, 3};
        decoder.ScanLine(0, 0, few, 4, 0, kScanRight, 128);
        decoder.ScanLine(0, 0, nullptr, 0, 0, kScanRight, 128);
        EXPECT_TRUE(decoder.startTracks.empty());
    }
}

TEST(Code93Robustness, ArbitraryRunsAndValuesAreHandledQuietly) {
    // The fixed seed makes each run of the test see the same data, so a failure can be repeated.
    std::mt19937 random(93128);
    Code93Decoder decoder(3);
    TrackPair tracks;
    for (int round = 0; round < 3000; ++round) {
        const int32_t count = static_cast<int32_t>(random() % 80);
        // One entry more than count, so that data() points to real storage even when count is 0.
        std::vector<int32_t> runs(static_cast<size_t>(count) + 1, 0);
        for (int32_t i = 0; i < count; ++i) {
            // Mostly plausible widths, now and then zero, negative or as long as a big image.
            const uint32_t pick = random() % 50;
            runs[i] = pick == 0 ? 0 : pick == 1 ? 60000 : pick == 2 ? -5 : static_cast<int32_t>(1 + random() % 12);
        }
        decoder.ScanLine(0, 0, runs.data(), count, 0, kScanRight, 128);
        decoder.DecodeRuns(count, runs.data(), &tracks.start, &tracks.stop);
        // A count of -1 without runs is the call that ends a pair of tracks, the one on which
        // Ean13Decoder evaluates its summed lines. Here it falls between ordinary lines, and must
        // neither crash nor disturb them.
        if (round % 50 == 0) decoder.DecodeRuns(-1, nullptr, &tracks.start, &tracks.stop);
        Values values(static_cast<size_t>(count));
        // The range is -5 to 114, so values below and above the table are included. The cast to a
        // signed type comes before the subtraction, as an unsigned remainder below 5 would wrap
        // around.
        for (auto& v : values) v = static_cast<int16_t>(static_cast<int32_t>(random() % 120) - 5);
        bool failed = false;
        // Random values never hold a start, a stop and a matching check character together.
        const std::string text = decoder.FormatText(values.data(), count, failed);
        EXPECT_TRUE(failed) << "round " << round;
        EXPECT_TRUE(text.empty()) << "round " << round;
    }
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

// Without allDirections the default settings apply, under which only symbols reading to the right
// are found; the orientation test relies on that. A result of another symbology is recorded as a
// failure but does not stop the reading.
std::vector<Found> ReadImage(const std::string& path, bool allDirections) {
    kivtest::SymbolReadSettings settings = allDirections ? kivtest::AllDirections() : kivtest::SymbolReadSettings{};
    std::vector<Found> found;
    for (const kivtest::FoundSymbol& symbol : kivtest::ReadSymbols(path, kFlagCode93, settings)) {
        EXPECT_EQ(symbol.type, Code93Decoder::kType);
        found.push_back({symbol.text, symbol.direction});
    }
    return found;
}

// A zint symbol with its standard quiet zones (zint draws none by default).
std::string ZintSymbol(const std::string& zintArgs, const std::string& name) {
    // Callers assert that the returned path is not empty before they read the image, so a failed
    // zint call shows up as such and not as a decoding error.
    return kivtest::Zint(zintArgs + " --quietzones", name + ".png");
}

std::string OnlyText(const std::vector<Found>& found) {
    // A missing or repeated result becomes a text that matches no expected one, so the plain
    // comparison in the tests fails and its message shows the count.
    if (found.size() != 1) return "<" + std::to_string(found.size()) + " results>";
    return found[0].text;
}

TEST(Code93Image, CharacterSetsAndLengths) {
    struct Case {
        const char* name;
        std::string data;
        std::string text;
    };
    // With --esc, zint turns the backslash sequences in the data into real control characters, so
    // "A\\tB" goes in as a backslash and a "t" and must come out with a tab. Characters outside
    // the basic 43 are carried by shift pairs, so these cases cover their encoding and their
    // decoding together.
    const std::vector<Case> cases = {
        {"TEST93", "TEST93", "TEST93"},
        {"one character", "X", "X"},
        {"all data characters", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"},
        {"lower case through (+)", "Hello world", "Hello world"},
        {"punctuation through (/) and (%)", "a!b:c;d@e[f{g~", "a!b:c;d@e[f{g~"},
        {"control characters through ($)", "A\\tB\\rC", "A\tB\rC"},
        {"long", "CODE93-0123456789-ABCDEFGHIJKLMNOPQRSTUVWXYZ", "CODE93-0123456789-ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path =
            ZintSymbol("--esc -b CODE93 --scale 1.5 -d " + kivtest::Quote(c.data), "c93_set" + std::to_string(index++));
        ASSERT_FALSE(path.empty()) << c.name;
        EXPECT_EQ(OnlyText(ReadImage(path, false)), c.text) << c.name;
    }
}

TEST(Code93Image, ModuleWidthsFromOneToFourPixels) {
    // Zint draws a linear module 2 px wide at scale 1, so these scales give 1, 2, 3 and 4 px.
    for (const char* scale : {"0.5", "1", "1.5", "2"}) {
        const std::string path =
            ZintSymbol(std::string("-b CODE93 -d Code93-Test --scale ") + scale, std::string("c93_scale") + scale);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(OnlyText(ReadImage(path, false)), "Code93-Test") << "scale " << scale;
    }
}

TEST(Code93Image, DegradedPhotosLikeUsersMake) {
    const std::string clean = ZintSymbol("-b CODE93 -d KIV-93.X --scale 1.5", "c93_clean");
    ASSERT_FALSE(clean.empty());
    struct Case {
        const char* name;
        std::string convertArgs;
        const char* extension;
    };
    // The level setting maps black to 40 / 180 and white to 140 / 180 of the full range, about 22%
    // and 78%, so neither end stays pure. The rotations fill the new corners with white, to keep
    // dark areas away from the quiet zones.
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
        const std::string path = kivtest::ScratchPath("c93_degraded" + std::to_string(index++) + "." + c.extension);
        // The operators apply in order, so the white border is added before the image is rotated
        // or blurred. The extension of the output path selects the file format.
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(clean) + " -bordercolor white -border 20 " + c.convertArgs + " " +
                                     kivtest::Quote(path)))
            << c.name;
        EXPECT_EQ(OnlyText(ReadImage(path, false)), "KIV-93.X") << c.name;
    }
}

TEST(Code93Image, AllFourOrientationsReadInTheirOwnDirection) {
    const std::string clean = ZintSymbol("-b CODE93 -d Turn93 --scale 1.5", "c93_turn");
    ASSERT_FALSE(clean.empty());
    struct Case {
        int degrees;
        int32_t direction;
    };
    // Turned clockwise by 90 degrees the symbol reads top to bottom.
    const std::vector<Case> cases = {{0, kScanRight}, {90, kScanDown}, {180, kScanLeft}, {270, kScanUp}};
    for (const Case& c : cases) {
        const std::string path = kivtest::ScratchPath("c93_turn" + std::to_string(c.degrees) + ".png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(clean) + " -rotate " + std::to_string(c.degrees) + " " +
                                     kivtest::Quote(path)));
        const std::vector<Found> found = ReadImage(path, true);
        ASSERT_EQ(found.size(), 1u) << c.degrees;
        EXPECT_EQ(found[0].text, "Turn93") << c.degrees;
        EXPECT_EQ(found[0].direction, c.direction) << c.degrees;
        // The default settings must find the upright image and nothing in the three turned ones; a
        // symbol reported there would mean it was read in a direction that was not asked for.
        EXPECT_EQ(ReadImage(path, false).size(), c.direction == kScanRight ? 1u : 0u) << c.degrees;
    }
}

}  // namespace
