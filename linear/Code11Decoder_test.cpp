#include "linear/Code11Decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

// Elements of each character, bar first ("2" wide), the inter-character gap not included:
// the oracle the synthetic symbols are built from. Index = value; 11 start, 12 stop.
const char* const kElements[] = {"11112", "21112", "12112", "22111", "11212", "21211", "12211",
                                 "11122", "21121", "21111", "11211", "11221", "11221"};

std::vector<int32_t> Runs(const char* elements, int32_t narrow, int32_t wide) {
    std::vector<int32_t> runs;
    for (const char* p = elements; *p != '\0'; ++p) runs.push_back(*p == '2' ? wide : narrow);
    return runs;
}

int16_t ValueOf(char c) { return static_cast<int16_t>(c == '-' ? 10 : c - '0'); }

// Sampled runs of start, the characters of text, stop; each character followed by a narrow gap.
std::vector<int32_t> SymbolRuns(const std::string& text, int32_t narrow, int32_t wide) {
    std::vector<int32_t> runs = Runs(kElements[11], narrow, wide);
    runs.push_back(narrow);
    for (char c : text) {
        const std::vector<int32_t> character = Runs(kElements[ValueOf(c)], narrow, wide);
        runs.insert(runs.end(), character.begin(), character.end());
        runs.push_back(narrow);
    }
    const std::vector<int32_t> stop = Runs(kElements[12], narrow, wide);
    runs.insert(runs.end(), stop.begin(), stop.end());
    return runs;
}

std::vector<int16_t> Values(const std::string& text) {
    std::vector<int16_t> values{11};
    for (char c : text) values.push_back(ValueOf(c));
    values.push_back(12);
    return values;
}

TEST(Code11Classify, WideMeansAboveTheMean) {
    // Every character at 2:1 and 3:1, with its gap (six runs) or, for the stop, alone.
    for (int32_t value = 0; value <= 12; ++value) {
        for (int32_t wide : {4, 6}) {
            std::vector<int32_t> runs = Runs(kElements[value], 2, wide);
            if (value != 12) runs.push_back(2);
            EXPECT_EQ(Code11Decoder::ClassifyCode11(runs.data(), 0, static_cast<int32_t>(runs.size())), value)
                << value << " at " << wide << ":2";
        }
    }
    struct Case {
        const char* name;
        std::vector<int32_t> runs;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"three above the mean: the narrowest of them is narrow", {4, 2, 2, 3, 4, 2}, 1},
        // Wide bars and a narrow one closer than five fourths: a guess, not a character.
        {"narrow bar nearly as wide as the wide ones", {6, 2, 5, 2, 6, 2}, -1},
        // A "9" whose first space spread by a pixel: at five fourths exactly it is no wide space.
        {"wide space at five fourths of the narrow ones", {8, 5, 4, 4, 4, 4}, -1},
        {"run above four means", {30, 2, 2, 2, 4, 2}, -1},
        {"run below a quarter mean", {1, 9, 9, 9, 18, 9}, -1},
        {"no such pattern", {2, 4, 2, 4, 2, 2}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Code11Decoder::ClassifyCode11(c.runs.data(), 0, 6), c.expected) << c.name;
    }
}

TEST(Code11Decode, SampledLinesBecomeCharacterSequences) {
    Code11Decoder decoder(1, false);
    PatternTrack start, stop;
    const std::vector<int32_t> runs = SymbolRuns("123-455", 2, 5);
    ASSERT_EQ(runs.size(), 53u);
    ASSERT_TRUE(decoder.DecodeRuns(53, runs.data(), &start, &stop));
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->sequences[0].values, Values("123-455"));

    // Start, one character and stop need 17 runs.
    const std::vector<int32_t> shortest = SymbolRuns("0", 2, 5);
    ASSERT_EQ(shortest.size(), 17u);
    EXPECT_TRUE(decoder.DecodeRuns(17, shortest.data(), &start, &stop));
    for (int32_t count : {11, 16, 18, 22}) EXPECT_EQ(decoder.CountFromRuns(count), -1) << count;
    EXPECT_FALSE(decoder.DecodeRuns(-1, nullptr, &start, &stop));

    // Any character that does not classify ends the line, and so does a start in the middle.
    std::vector<int32_t> smudged = runs;
    smudged[12] = 40;
    EXPECT_FALSE(decoder.DecodeRuns(53, smudged.data(), &start, &stop));
    std::vector<int32_t> startInside = runs;
    const std::vector<int32_t> startRuns = Runs(kElements[11], 2, 5);
    std::copy(startRuns.begin(), startRuns.end(), startInside.begin() + 12);
    EXPECT_FALSE(decoder.DecodeRuns(53, startInside.data(), &start, &stop));
    EXPECT_EQ(decoder.candidates.size(), 2u);
}

TEST(Code11Decode, NeighboursMustAgreeOnNarrowAndWide) {
    // A line across "0123456789-0" turned by 45 degrees: every character classifies by its own
    // mean, but "0" reads as "4" by a bar of 3 called wide beside a narrow bar of 3 in the next
    // character, and the text passes its check character.
    const std::vector<int32_t> misread = {2, 3, 4, 5, 2, 3, 2, 2, 3, 2, 5, 2, 4, 2, 3, 2, 5, 2, 3, 4, 3, 2, 4, 2,
                                          5, 4, 3, 2, 2, 3, 2, 3, 4, 3, 4, 2, 5, 2, 5, 2, 2, 3, 2, 5, 4, 3, 2, 2,
                                          3, 2, 2, 4, 5, 2, 5, 2, 3, 4, 3, 2, 5, 2, 2, 2, 3, 2, 2, 2, 5, 2, 3, 2,
                                          3, 2, 2, 2, 5, 2, 3, 2, 4, 5, 2};
    for (int32_t k = 0; k < 13; ++k) ASSERT_GE(Code11Decoder::ClassifyCode11(misread.data(), 6 * k, 6), 0) << k;
    Code11Decoder decoder(1, false);
    PatternTrack start, stop;
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(misread.size()), misread.data(), &start, &stop));

    // Widths that wander from character to character but keep narrow and wide apart still read.
    std::vector<int32_t> wandering = SymbolRuns("0123456789-0", 4, 10);
    for (size_t k = 0; k < wandering.size(); ++k) wandering[k] += (k / 6) % 3 - 1;
    EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(wandering.size()), wandering.data(), &start, &stop));
}

TEST(Code11Decode, LineLongerThanTheValueArrayIsNotDecoded) {
    Code11Decoder decoder(1, false);
    PatternTrack start, stop;
    const std::vector<int32_t> fitting = SymbolRuns(std::string(Code11Decoder::kMaxCharacters - 2, '7'), 2, 5);
    EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(fitting.size()), fitting.data(), &start, &stop));
    const std::vector<int32_t> tooLong = SymbolRuns(std::string(Code11Decoder::kMaxCharacters - 1, '7'), 2, 5);
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(tooLong.size()), tooLong.data(), &start, &stop));
}

TEST(Code11Format, OneOrTwoCheckCharacters) {
    struct Case {
        const char* characters;  // between start and stop
        bool twoChecks;
        const char* text;  // nullptr: failure
    };
    const Case cases[] = {
        {"123-455", false, "123-455"},   // C = 71 mod 11 = 5
        {"123-454", false, nullptr},
        {"123-45", false, nullptr},      // printed without its check character
        {"123-4552", true, "123-4552"},  // K = 101 mod 11 = 2
        {"123-4553", true, nullptr},
        {"123-455", true, nullptr},
        {"123-4552", false, "123-4552"},  // K is the C of the data and C
        // Past nine characters K differs from a C of the data and C: both checks are taken.
        {"0123456789-012391", false, "0123456789-012391"},
        {"0123456789-012392", false, nullptr},
        {"0", false, nullptr},            // a check character with no data
    };
    for (const Case& c : cases) {
        Code11Decoder decoder(1, c.twoChecks);
        const std::vector<int16_t> values = Values(c.characters);
        bool failed = false;
        const std::string text = decoder.FormatText(values.data(), static_cast<int32_t>(values.size()), failed);
        EXPECT_EQ(failed, c.text == nullptr) << c.characters << " two checks " << c.twoChecks;
        EXPECT_EQ(text, c.text == nullptr ? "" : c.text) << c.characters;
    }
}

TEST(Code11ScanLine, StartAndStopNeedTheirQuietZones) {
    const std::vector<int32_t> symbol = SymbolRuns("123-455", 2, 5);
    // The start with its gap spans 18 pixels: a zone must exceed 9 (4 with reducer 2).
    auto line = [&](std::vector<int32_t> before, int32_t after) {
        before.insert(before.end(), symbol.begin(), symbol.end());
        before.push_back(after);
        return before;
    };
    struct Case {
        const char* name;
        std::vector<int32_t> runs;
        int32_t reducer;
        size_t starts, stops;
    };
    const std::vector<Case> cases = {
        {"quiet zones", line({30}, 30), 1, 1, 1},
        {"first bar of the line", line({2}, 30), 1, 1, 1},
        {"stop at the end of the line", line({30}, 2), 1, 1, 1},
        {"narrow zone before the start", line({30, 3, 7}, 30), 1, 0, 1},
        {"narrow zone with reducer 2", line({30, 3, 7}, 30), 2, 1, 1},
    };
    for (const Case& c : cases) {
        Code11Decoder decoder(c.reducer, false);
        decoder.ScanLine(0, 4, c.runs.data(), static_cast<int32_t>(c.runs.size()), 4, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), c.starts) << c.name;
        EXPECT_EQ(decoder.stopTracks.size(), c.stops) << c.name;
    }
}

// End to end through the read path on symbols made by zint (two check characters unless --vers).

TEST(Code11Read, CheckCharacters) {
    struct Case {
        const char* data;
        const char* options;
        bool twoChecks;
        const char* text;  // nullptr: nothing read
    };
    const Case cases[] = {
        {"123-45", "--vers=1", false, "123-455"},
        {"123-45", "--vers=1", true, nullptr},
        {"123-45", "", true, "123-4552"},
        {"123-45", "", false, "123-4552"},
        {"123-45", "--vers=2", false, nullptr},
        // Long enough for the C weights to restart after 10 and the K weights after 9.
        {"0123456789-0123", "", true, "0123456789-012391"},
        {"0123456789-0123", "", false, "0123456789-012391"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = kivtest::Zint(std::string("-b CODE11 --quietzones --scale 1 -d ") + c.data + " " +
                                                   c.options, "check" + std::to_string(index++) + ".png");
        ASSERT_FALSE(path.empty());
        kivtest::SymbolReadSettings settings;
        settings.errorCheck = c.twoChecks;
        const auto found = kivtest::ReadSymbols(path, kFlagCode11, settings);
        if (c.text == nullptr) {
            EXPECT_TRUE(found.empty()) << c.data << " " << c.options << " two checks " << c.twoChecks;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.data << " " << c.options << " two checks " << c.twoChecks;
        EXPECT_EQ(found[0].text, c.text);
        EXPECT_EQ(found[0].type, 1);
    }
}

TEST(Code11Read, ConditionsUsersMeet) {
    struct Case {
        const char* name;
        const char* scale;
        const char* convert;
        const char* extension;
        int32_t direction;
    };
    const Case cases[] = {
        {"1 px modules", "0.5", "", "png", kScanRight},
        {"3 px modules", "1.5", "", "png", kScanRight},
        {"4 px modules", "2", "", "png", kScanRight},
        {"rotated 3 degrees", "1.5", "-background white -rotate 3", "png", kScanRight},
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
        std::string path = kivtest::Zint(std::string("-b CODE11 --quietzones -d 123-45 --scale ") + c.scale, name + ".png");
        ASSERT_FALSE(path.empty());
        if (*c.convert != '\0' || std::string(c.extension) != "png") {
            const std::string converted = kivtest::ScratchPath(name + "b." + c.extension);
            ASSERT_TRUE(kivtest::Convert(kivtest::Quote(path) + " " + c.convert + " " + kivtest::Quote(converted)));
            path = converted;
        }
        const auto found = kivtest::ReadSymbols(path, kFlagCode11, kivtest::AllDirections(true));
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].text, "123-4552") << c.name;
        EXPECT_EQ(found[0].direction, c.direction) << c.name;
    }
}

}  // namespace
