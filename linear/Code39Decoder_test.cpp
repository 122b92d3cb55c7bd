#include "linear/Code39Decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "linear/Code39Table.h"
#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/TestSupport.h"

namespace {

// Widths of one character from its table pattern: narrow = narrow, wide = wide pixels.
std::vector<int32_t> CharacterRuns(int value, int32_t narrow, int32_t wide) {
    std::vector<int32_t> runs;
    uint32_t pattern = kCode39Table[static_cast<size_t>(value)].pattern;
    uint32_t divisor = 100000000u;
    for (int k = 0; k < 9; ++k) {
        runs.push_back((pattern / divisor) % 10 == 1 ? narrow : wide);
        divisor /= 10;
    }
    return runs;
}

// A sampled run list (bar first) for the values, characters separated by a narrow gap.
std::vector<int32_t> SymbolRuns(const std::vector<int>& values, int32_t narrow = 2, int32_t wide = 5) {
    std::vector<int32_t> runs;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) runs.push_back(narrow);
        std::vector<int32_t> character = CharacterRuns(values[i], narrow, wide);
        runs.insert(runs.end(), character.begin(), character.end());
    }
    runs.push_back(0);
    return runs;
}

std::vector<int16_t> Values(const std::string& text) {
    std::vector<int16_t> values;
    for (char c : text) {
        for (const Code39Character& character : kCode39Table) {
            if (character.text[0] == c) values.push_back(static_cast<int16_t>(character.value));
        }
    }
    return values;
}

TEST(Code39Classify, ReadsEveryTableCharacterAtSeveralRatios) {
    Code39Decoder decoder(false);
    for (const Code39Character& character : kCode39Table) {
        for (auto [narrow, wide] : {std::pair{1, 2}, {2, 5}, {3, 7}, {4, 12}}) {
            std::vector<int32_t> runs = CharacterRuns(character.value, narrow, wide);
            EXPECT_EQ(decoder.ClassifyCharacter(runs.data(), 0, true), character.value)
                << character.text << " " << narrow << ":" << wide;
        }
    }
}

TEST(Code39Classify, RankRulesAndBounds) {
    Code39Decoder decoder(false);
    struct Case {
        std::vector<int32_t> runs;
        bool endCharacter;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        // "0" = 111221211: bars 4 and 6 wide.
        {{2, 2, 2, 5, 5, 2, 5, 2, 2}, false, 0, "clean 0"},
        {{2, 2, 2, 5, 6, 2, 6, 2, 2}, false, 0, "two widest bars equal, third narrower"},
        {{2, 2, 2, 5, 6, 2, 5, 2, 5}, false, -1, "second and third widest bars equal"},
        // "$" = 121212111: three wide spaces.
        {{2, 5, 2, 5, 2, 5, 2, 2, 2}, false, 40, "three wide spaces ($)"},
        {{2, 5, 2, 5, 2, 5, 2, 5, 2}, false, -1, "four wide spaces"},
        // A wide element wider than 4/9 of the character.
        {{2, 2, 2, 5, 40, 2, 5, 2, 2}, false, -1, "too wide"},
        // A narrow element under a quarter of the mean element width.
        {{20, 20, 20, 50, 50, 20, 50, 20, 3}, false, -1, "too narrow"},
        // "*" with its first space tied to another: only as an end character.
        {{2, 5, 2, 2, 5, 2, 5, 5, 2}, true, 39, "* with tied spaces, end character"},
        {{2, 5, 2, 2, 5, 2, 5, 5, 2}, false, -1, "* with tied spaces, middle character"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoder.ClassifyCharacter(c.runs.data(), 0, c.endCharacter), c.expected) << c.what;
    }
}

TEST(Code39Count, RunCountsAndLineLimit) {
    Code39Decoder decoder(false);
    const std::pair<int32_t, int32_t> cases[] = {{28, -1}, {29, 3}, {30, -1}, {19, -1},
                                                  {39, 4}, {999, 100}, {1009, -1}, {-1, -1}};
    for (auto [runs, expected] : cases) EXPECT_EQ(decoder.CountFromRuns(runs), expected) << runs;
}

TEST(Code39Format, CheckCharacter) {
    struct Case {
        bool check;
        std::string printed;
        bool failed;
        std::string text;
    };
    const Case cases[] = {
        {false, "*CODE39*", false, "CODE39"},
        {true, "*CODE39W*", false, "CODE39"},
        {false, "*CODE39W*", false, "CODE39W"},
        {true, "*CODE39X*", true, ""},
    };
    for (const Case& c : cases) {
        Code39Decoder decoder(c.check);
        std::vector<int16_t> values = Values(c.printed);
        bool failed = false;
        std::string text = decoder.FormatText(values.data(), static_cast<int32_t>(values.size()), failed);
        EXPECT_EQ(failed, c.failed) << c.printed;
        EXPECT_EQ(text, c.text) << c.printed;
    }
    // "$" and "/" count their standard values 39 and 40: 10 + 39 + 40 = 89, 89 mod 43 = 3.
    Code39Decoder decoder(true);
    std::vector<int16_t> values = Values("*A$/3*");
    bool failed = false;
    EXPECT_EQ(decoder.FormatText(values.data(), static_cast<int32_t>(values.size()), failed), "A$/");
    EXPECT_FALSE(failed);
    // Too short to hold a check character.
    std::vector<int16_t> shortValues = Values("**");
    decoder.FormatText(shortValues.data(), 2, failed);
    EXPECT_TRUE(failed);
}

TEST(Code39Decode, EvenPitchLinesAreFiledAndUnevenOnesDropped) {
    Code39Decoder decoder(false);
    PatternTrack start, stop;
    std::vector<int32_t> runs = SymbolRuns({39, 10, 1, 39});
    ASSERT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(runs.size()) - 1, runs.data(), &start, &stop));
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->sequences[0].values, (std::vector<int16_t>{39, 10, 1, 39}));

    // A middle character that does not classify is kept as -1.
    std::vector<int32_t> blurred = runs;
    blurred[10 + 1] = blurred[10 + 5];  // "A" with its wide space tied to another
    ASSERT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(blurred.size()) - 1, blurred.data(), &start, &stop));
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->lines, 2);
    EXPECT_EQ(decoder.candidates[0]->sequences[1].values, (std::vector<int16_t>{39, -1, 1, 39}));

    // A character much wider than the mean pitch ends the read.
    std::vector<int32_t> uneven = runs;
    for (int k = 10; k < 19; ++k) uneven[static_cast<size_t>(k)] *= 2;
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(uneven.size()) - 1, uneven.data(), &start, &stop));
    // End characters must be "*".
    std::vector<int32_t> noStop = SymbolRuns({39, 10, 1, 2});
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(noStop.size()) - 1, noStop.data(), &start, &stop));
}

TEST(Code39Decode, LineOfMoreThanHundredCharactersIsNotRead) {
    Code39Decoder decoder(false);
    PatternTrack start, stop;
    for (int characters : {100, 101}) {
        std::vector<int> values(static_cast<size_t>(characters), 10);
        values.front() = values.back() = 39;
        std::vector<int32_t> runs = SymbolRuns(values);
        const int32_t count = static_cast<int32_t>(runs.size()) - 1;
        EXPECT_EQ(decoder.DecodeRuns(count, runs.data(), &start, &stop), characters == 100) << characters;
    }
}

TEST(Code39ScanLine, QuietZonesExceptAtTheLineEnds) {
    // Scan-line runs begin with a light run (0 when the line starts dark).
    std::vector<int32_t> star = CharacterRuns(39, 2, 5);
    struct Case {
        int32_t leading;   // light run before the character (0: the line starts with it)
        int32_t trailing;  // light run after it (0: the line ends with it)
        size_t starts;
        size_t stops;
    };
    const Case cases[] = {
        {0, 2, 1, 0},   // touching the line start: no quiet zone needed
        {40, 2, 1, 0},  // wide space in front: start
        {4, 2, 0, 0},   // narrow space in front, narrow after: nothing
        {2, 40, 0, 1},  // narrow before, wide after: stop
        {2, 0, 0, 1},   // touching the line end: a stop without a space after it
    };
    for (const Case& c : cases) {
        Code39Decoder decoder(false);
        std::vector<int32_t> runs = {0};
        // Unless the star starts the line, an unrelated bar comes first.
        if (c.leading != 0) runs = {5, 3, c.leading};
        runs.insert(runs.end(), star.begin(), star.end());
        if (c.trailing != 0) runs.insert(runs.end(), {c.trailing, 3, 7});
        decoder.ScanLine(10, 20, runs.data(), static_cast<int32_t>(runs.size()), 20, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), c.starts) << c.leading << "/" << c.trailing;
        EXPECT_EQ(decoder.stopTracks.size(), c.stops) << c.leading << "/" << c.trailing;
    }
}

TEST(Code39Decode, RandomRunListsAreHandledQuietly) {
    std::mt19937 random(39);
    std::uniform_int_distribution<int32_t> width(0, 9);
    std::uniform_int_distribution<int32_t> length(0, 400);
    Code39Decoder decoder(true);
    PatternTrack start, stop;
    for (int round = 0; round < 2000; ++round) {
        std::vector<int32_t> runs(static_cast<size_t>(length(random)) + 1, 0);
        for (size_t k = 0; k + 1 < runs.size(); ++k) runs[k] = width(random);
        const int32_t count = static_cast<int32_t>(runs.size()) - 1;
        decoder.ScanLine(0, round, runs.data(), count, round, 1 + round % 4, 128);
        // Random widths never show a start, characters and a stop with a matching check character.
        EXPECT_FALSE(decoder.DecodeRuns(count, runs.data(), &start, &stop)) << "round " << round;
    }
    decoder.PruneTracks();
    decoder.PairTracks(0);
    decoder.FinishCandidates();
    EXPECT_TRUE(decoder.candidates.empty());
}

// ---------------------------------------------------------------------------------------------
// End to end on zint symbols.

struct ReadOutcome {
    int32_t count = -1;
    std::string text;
    int32_t direction = 0;
    Quad corners;
};

ReadOutcome ReadCode39(const std::string& path, bool errorCheck, bool allDirections) {
    BarcodeReader reader;
    reader.symbologyFlags[kFlagCode39] = 1;
    reader.errorCheck = errorCheck ? 1 : 0;
    if (allDirections) reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    ReadOutcome outcome;
    outcome.count = ReadFile(reader, path.c_str(), nullptr, 0, 255);
    if (!reader.results.empty()) {
        outcome.text = reader.results[0]->text;
        outcome.direction = reader.results[0]->direction;
        outcome.corners = reader.results[0]->corners;
    }
    return outcome;
}

TEST(Code39EndToEnd, ScaledSymbolsAndCheckCharacter) {
    // zint's raster scale: 0.5 gives one pixel per module.
    for (const char* scale : {"0.5", "1", "1.5", "2"}) {
        std::string path = kivtest::Zint(std::string("-b CODE39 --quietzones -d CODE39 --scale ") + scale,
                                         std::string("scaled") + scale + ".png");
        ASSERT_FALSE(path.empty());
        ReadOutcome outcome = ReadCode39(path, false, false);
        EXPECT_EQ(outcome.count, 1) << scale;
        EXPECT_EQ(outcome.text, "CODE39") << scale;
        EXPECT_EQ(outcome.direction, kScanRight) << scale;
    }
    std::string withCheck = kivtest::Zint("-b CODE39 --quietzones --vers=1 -d CODE39 --scale 1", "check.png");
    ASSERT_FALSE(withCheck.empty());
    EXPECT_EQ(ReadCode39(withCheck, true, false).text, "CODE39");
    EXPECT_EQ(ReadCode39(withCheck, false, false).text, "CODE39W");
}

TEST(Code39EndToEnd, CornersLieOnTheSymbol) {
    std::string path = kivtest::Zint("-b CODE39 --quietzones --notext -d KIV123 --scale 1", "corners.png");
    ASSERT_FALSE(path.empty());
    ReadOutcome outcome = ReadCode39(path, false, false);
    ASSERT_EQ(outcome.text, "KIV123");
    // 20 quiet modules around 8 x 13 - 1 modules, two pixels each; bars span the full height.
    const int32_t left = 20, right = 20 + 2 * (8 * 13 - 1) - 1;
    for (int corner = 0; corner < 4; ++corner) {
        const int32_t x = outcome.corners[corner].x;
        const int32_t expected = corner < 2 ? left : right;
        EXPECT_NEAR(x, expected, 2) << "corner " << corner + 1;
    }
    EXPECT_LT(outcome.corners[0].y, 12);  // corner 1 near the top of the bars
    EXPECT_GT(outcome.corners[1].y, 88);  // corner 2 near the bottom (bars are 100 px high)
}

TEST(Code39EndToEnd, DamagedAndTurnedSymbols) {
    std::string clean = kivtest::Zint("-b CODE39 --quietzones -d KIVBARCODE-39 --scale 1.5", "clean.png");
    ASSERT_FALSE(clean.empty());
    struct Case {
        const char* name;
        const char* operation;  // ImageMagick arguments applied to the clean symbol
        bool allDirections;
        int32_t direction;
    };
    const Case cases[] = {
        {"rotated.png", "-background white -rotate 4", false, kScanRight},
        {"blurred.png", "-blur 0x1.2", false, kScanRight},
        {"noisy.png", "-attenuate 0.6 +noise Gaussian", false, kScanRight},
        {"photo.jpg", "-quality 30", false, kScanRight},
        {"upside.png", "-rotate 180", true, kScanLeft},
        {"down.png", "-rotate 90", true, kScanDown},
        {"up.png", "-rotate 270", true, kScanUp},
    };
    for (const Case& c : cases) {
        std::string path = kivtest::ScratchPath(c.name);
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(clean) + " " + c.operation + " " + kivtest::Quote(path))) << c.name;
        ReadOutcome outcome = ReadCode39(path, false, c.allDirections);
        EXPECT_EQ(outcome.text, "KIVBARCODE-39") << c.name;
        EXPECT_EQ(outcome.direction, c.direction) << c.name;
    }
}

TEST(Code39EndToEnd, ReversedSymbolIsNotReadScanningRight) {
    std::string clean = kivtest::Zint("-b CODE39 --quietzones -d CODE39 --scale 1", "forward.png");
    ASSERT_FALSE(clean.empty());
    std::string turned = kivtest::ScratchPath("turned.png");
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(clean) + " -rotate 180 " + kivtest::Quote(turned)));
    EXPECT_EQ(ReadCode39(turned, false, false).count, 0);
}

}  // namespace
