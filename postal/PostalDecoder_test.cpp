#include "postal/PostalDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kTall = 20;
constexpr int32_t kShort = 8;

// Bar heights of a PostNet (tallest two of five mark the digit) or PLANET (shortest two) symbol
// of the given digits, frame bars included; weights 7 4 2 1 0, with 7 + 4 standing for 0.
std::vector<int32_t> TwoStateHeights(const std::string& digits, bool planet, int32_t tall = kTall) {
    const int32_t weights[5] = {7, 4, 2, 1, 0};
    const int32_t marked = planet ? kShort : tall;
    const int32_t other = planet ? tall : kShort;
    std::vector<int32_t> heights{tall};
    for (char c : digits) {
        const int32_t digit = c == '0' ? 11 : c - '0';
        int32_t bars[5] = {other, other, other, other, other};
        for (int32_t i = 0; i < 5; ++i) {
            for (int32_t j = i + 1; j < 5; ++j) {
                if (weights[i] + weights[j] == digit) bars[i] = bars[j] = marked;
            }
        }
        heights.insert(heights.end(), bars, bars + 5);
    }
    heights.push_back(tall);
    return heights;
}

TEST(PostalTwoState, DigitsChecksAndRatios) {
    struct Case {
        const char* name;
        std::vector<int32_t> heights;
        bool planet;
        const char* text;
    } cases[] = {
        {"PostNet 5 digits: the sixth group is the check", TwoStateHeights("123455", false), false, "12345"},
        {"PostNet 11 digits", TwoStateHeights("012345678905", false), false, "01234567890"},
        {"PLANET 13 digits", TwoStateHeights("12345678901239", true), true, "1234567890123"},
        {"wrong PostNet check digit", TwoStateHeights("123454", false), false, ""},
        {"wrong PLANET check digit", TwoStateHeights("12345678901230", true), true, ""},
        {"tall bars only 1.4 times the short ones", TwoStateHeights("123455", false, 11), false, ""},
        {"PostNet bars read as PLANET", TwoStateHeights("123455", false), true, ""},
        {"bar count of no symbol", std::vector<int32_t>(9, kTall), false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PostalDecoder::DecodeTwoState(c.heights, c.planet), c.text) << c.name;
    // Exactly 1.5 times passes: 12 against 8.
    EXPECT_EQ(PostalDecoder::DecodeTwoState(TwoStateHeights("123455", false, 12), false), "12345");
}

// Upper and lower heights of RM4SCC characters (index 0..35) with start and stop bars; the
// check character follows the data unless given.
void Rm4sccHeights(const std::vector<int32_t>& indexes, std::vector<int32_t>& a, std::vector<int32_t>& b) {
    const int32_t weights[4] = {4, 2, 1, 0};
    a = {kTall};
    b = {kShort};
    auto group = [&](int32_t sum, std::vector<int32_t>& half) {
        int32_t bars[4] = {kShort, kShort, kShort, kShort};
        for (int32_t i = 0; i < 4; ++i) {
            for (int32_t j = i + 1; j < 4; ++j) {
                if (weights[i] + weights[j] == sum) bars[i] = bars[j] = kTall;
            }
        }
        half.insert(half.end(), bars, bars + 4);
    };
    for (int32_t index : indexes) {
        group(index / 6 + 1, a);
        group(index % 6 + 1, b);
    }
    a.push_back(kTall);
    b.push_back(kTall);
}

TEST(PostalRm4scc, CharactersAndCheck) {
    // "LU17" then its check: rows 4+6+1+2 = 13 -> 1, columns 4+1+2+2 = 9 -> 3.
    const std::vector<int32_t> data{21, 30, 1, 7};
    std::vector<int32_t> a, b;
    std::vector<int32_t> withCheck = data;
    withCheck.push_back(2);  // row 1, column 3
    Rm4sccHeights(withCheck, a, b);
    EXPECT_EQ(PostalDecoder::DecodeRm4scc(a, b), "LU17");
    withCheck.back() = 8;  // row 2: off by one row
    Rm4sccHeights(withCheck, a, b);
    EXPECT_EQ(PostalDecoder::DecodeRm4scc(a, b), "");
    a.pop_back();
    EXPECT_EQ(PostalDecoder::DecodeRm4scc(a, b), "");
}

TEST(PostalProfile, BarsAndBlots) {
    std::vector<PostalBar> bars;
    // Three bars, one still running at the second-last position, where it ends.
    const std::vector<int32_t> profile{0, 5, 7, 0, 0, 6, 6, 0, 4, 9, 9};
    ASSERT_TRUE(PostalDecoder::FindBars(profile, 10, bars));
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0].height, 7);
    EXPECT_EQ(bars[0].position, 2);
    EXPECT_EQ(bars[1].position, 5);  // the first of equal maxima
    EXPECT_EQ(bars[2].height, 9);
    EXPECT_EQ(bars[2].position, 9);
    ASSERT_TRUE(PostalDecoder::FindBars(profile, 2, bars));
    EXPECT_EQ(bars.size(), 2u);
    // Low profiles (mean below 2) still separate bars from empty columns.
    ASSERT_TRUE(PostalDecoder::FindBars({1, 1, 0, 0, 1, 0, 0, 0}, 10, bars));
    EXPECT_EQ(bars.size(), 2u);
    // A blot: one column above 20 times the mean.
    std::vector<int32_t> blot(100, 1);
    blot[50] = 2100;
    EXPECT_FALSE(PostalDecoder::FindBars(blot, 10, bars));
}

// Scan-line runs: a leading space, then bars and spaces of a regular pitch, then a wide space.
std::vector<int32_t> LineRuns(int32_t lead, int32_t bars, int32_t trail) {
    std::vector<int32_t> runs{lead};
    for (int32_t i = 0; i < bars; ++i) {
        runs.push_back(3);
        runs.push_back(i + 1 < bars ? 4 : trail);
    }
    return runs;
}

// The runs followed by a wide bar and a space, so that their last run is not the line's.
std::vector<int32_t> NotLast(std::vector<int32_t> runs) {
    runs.push_back(30);
    runs.push_back(50);
    return runs;
}

TEST(PostalScanLine, StartAndStopWindows) {
    struct Case {
        const char* name;
        std::vector<int32_t> runs;
        size_t starts, stops;
    } cases[] = {
        {"quiet zones on both sides", LineRuns(40, 8, 40), 1, 1},
        {"no quiet zone after the symbol", NotLast(LineRuns(40, 8, 10)), 1, 0},
        {"line ends right after the stop bar", LineRuns(2, 8, 6), 1, 1},
    };
    for (const Case& c : cases) {
        PostalDecoder decoder(PostalDecoder::kPostNet, 1, nullptr);
        decoder.ScanLine(0, 10, c.runs.data(), static_cast<int32_t>(c.runs.size()), 10, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), c.starts) << c.name;
        EXPECT_EQ(decoder.stopTracks.size(), c.stops) << c.name;
    }
    // A line beginning on a dark pixel: the first window is at run 3 and needs a wide space
    // before it (here 5 runs of 3-4 pixels: 28 pixels, so more than 14).
    for (int32_t space : {4, 15}) {
        std::vector<int32_t> runs{0, 3, space};
        const std::vector<int32_t> symbol = LineRuns(0, 8, 40);
        runs.insert(runs.end(), symbol.begin() + 1, symbol.end());
        PostalDecoder decoder(PostalDecoder::kPostNet, 1, nullptr);
        decoder.ScanLine(0, 10, runs.data(), static_cast<int32_t>(runs.size()), 10, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), space == 15 ? 1u : 0u) << space;
    }
    EXPECT_FALSE(PostalDecoder::IsRegularWindow(std::vector<int32_t>{3, 4, 3, 4, 3, 9, 3, 4}.data()));
}

TEST(PostalDecoderSlots, CountsAndText) {
    struct Case {
        int32_t type;
        std::vector<std::pair<int32_t, int32_t>> runsToCount;
    } cases[] = {
        {PostalDecoder::kPostNet, {{63, 6}, {103, 10}, {123, 12}, {143, -1}}},
        {PostalDecoder::kPlanet, {{123, 12}, {143, 14}, {63, -1}}},
        {PostalDecoder::kRm4scc, {{67, 8}, {75, 9}, {83, 10}, {71, -1}}},
        {PostalDecoder::kAustraliaPost, {{73, 8}, {103, 9}, {133, 10}, {74, -1}}},
        {PostalDecoder::kIntelligentMail, {{129, 32}, {127, -1}}},
    };
    for (const Case& c : cases) {
        PostalDecoder decoder(c.type, 1, nullptr);
        for (auto [runs, count] : c.runsToCount) EXPECT_EQ(decoder.CountFromRuns(runs), count) << c.type;
        PatternTrack start, stop;
        EXPECT_FALSE(decoder.DecodeRuns(0, nullptr, &start, &stop));  // no image, no segments
    }
    PostalDecoder decoder(PostalDecoder::kRm4scc, 1, nullptr);
    const int16_t values[] = {'L', 0x155, '7'};
    bool failed = true;
    EXPECT_EQ(decoder.FormatText(values, 3, failed), "LU7");
    EXPECT_FALSE(failed);
}

}  // namespace
