#include "linear/CodabarDecoder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

// Wide elements ("1", bar first) of each character: the oracle the synthetic symbols are built from.
const std::map<char, const char*> kWide = {
    {'0', "0000011"}, {'1', "0000110"}, {'2', "0001001"}, {'3', "1100000"}, {'4', "0010010"},
    {'5', "1000010"}, {'6', "0100001"}, {'7', "0100100"}, {'8', "0110000"}, {'9', "1001000"},
    {'-', "0001100"}, {'$', "0011000"}, {':', "1000101"}, {'/', "1010001"}, {'.', "1010100"},
    {'+', "0010101"}, {'A', "0011010"}, {'B', "0101001"}, {'C', "0001011"}, {'D', "0001110"},
};

std::vector<int32_t> CharacterRuns(char character, int32_t narrow, int32_t wide) {
    std::vector<int32_t> runs;
    for (const char* p = kWide.at(character); *p != '\0'; ++p) runs.push_back(*p == '1' ? wide : narrow);
    return runs;
}

// Sampled runs of a whole symbol, characters separated by a narrow gap; first run a bar.
std::vector<int32_t> SymbolRuns(const std::string& text, int32_t narrow, int32_t wide) {
    std::vector<int32_t> runs;
    for (size_t k = 0; k < text.size(); ++k) {
        if (k > 0) runs.push_back(narrow);
        const std::vector<int32_t> character = CharacterRuns(text[k], narrow, wide);
        runs.insert(runs.end(), character.begin(), character.end());
    }
    return runs;
}

std::string TextOf(const std::vector<int16_t>& values) {
    CodabarDecoder decoder(1);
    bool failed = false;
    std::string text = decoder.FormatText(values.data(), static_cast<int32_t>(values.size()), failed);
    return failed ? "<failed>" : text;
}

TEST(CodabarClassify, RanksElementsByWidthAndColour) {
    CodabarDecoder decoder(1);
    // Every character of the set at 2:1 and 3:1 in its own range.
    for (const auto& [character, pattern] : kWide) {
        const bool isEnd = character >= 'A';
        for (int32_t wide : {4, 6}) {
            const std::vector<int32_t> runs = CharacterRuns(character, 2, wide);
            const int32_t value = decoder.ClassifyCodabar(0, runs.data(), 0, isEnd ? 16 : 0, isEnd ? 19 : 15);
            ASSERT_GE(value, 0) << character << " " << pattern;
            EXPECT_EQ(TextOf({static_cast<int16_t>(value)}), std::string(1, character));
        }
    }

    struct Case {
        const char* name;
        std::vector<int32_t> runs;
        int32_t lowest, highest, expected;
    };
    const std::vector<Case> cases = {
        // Two wide elements of different colours are read directly; when the two widest share a
        // colour, the partner is the widest element of the other colour among ranks 3 and 4.
        {"two widest bars, third a space", {6, 2, 4, 2, 2, 3, 2}, 0, 15, 5},
        {"two widest spaces, third a bar", {2, 2, 2, 7, 4, 5, 2}, 0, 15, 10},
        {"three widest spaces, fourth a bar", {2, 8, 2, 5, 3, 4, 2}, 0, 15, 7},
        {"three wide bars", {5, 2, 5, 2, 2, 2, 5}, 0, 15, 13},
        {"widest over six narrowest", {13, 2, 2, 2, 2, 12, 2}, 0, 15, -1},
        {"run below a twenty-first", {3, 18, 18, 18, 18, 18, 18}, 0, 15, -1},
        {"data character in the end range", {2, 2, 2, 2, 2, 5, 5}, 16, 19, -1},
        // A wide element must stand clear of the narrow ones of its colour: no tie, and at least
        // five fourths of the widest narrow one (lines of text give 12 and 14 pixel "bars").
        {"wide bar as wide as a narrow bar", {2, 2, 2, 2, 2, 4, 2}, 0, 15, -1},
        {"wide bar a sixth over the narrow bars", {12, 12, 12, 12, 12, 30, 14}, 0, 15, -1},
        {"wide bar five fourths of the narrow bars", {12, 12, 12, 12, 12, 30, 15}, 0, 15, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoder.ClassifyCodabar(0, c.runs.data(), 0, c.lowest, c.highest), c.expected) << c.name;
    }
}

TEST(CodabarDecode, SampledLinesKeepStartAndStopLetters) {
    CodabarDecoder decoder(1);
    PatternTrack start, stop;
    const std::vector<int32_t> runs = SymbolRuns("A40156B", 2, 5);
    ASSERT_EQ(runs.size(), 55u);
    ASSERT_TRUE(decoder.DecodeRuns(55, runs.data(), &start, &stop));
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(TextOf(decoder.candidates[0]->sequences[0].values), "A40156B");

    // Start, one data character and stop: 23 runs. 15 runs hold no data character.
    const std::vector<int32_t> shortest = SymbolRuns("C7D", 2, 5);
    ASSERT_EQ(shortest.size(), 23u);
    EXPECT_TRUE(decoder.DecodeRuns(23, shortest.data(), &start, &stop));
    const std::vector<int32_t> empty = SymbolRuns("CD", 2, 5);
    EXPECT_EQ(decoder.CountFromRuns(15), -1);
    EXPECT_FALSE(decoder.DecodeRuns(15, empty.data(), &start, &stop));

    // An unreadable data character is kept as −1; a wrong end character drops the line.
    std::vector<int32_t> smudged = SymbolRuns("A40156B", 2, 5);
    smudged[8] = 40;
    ASSERT_TRUE(decoder.DecodeRuns(55, smudged.data(), &start, &stop));
    EXPECT_EQ(decoder.candidates[0]->sequences.back().values[1], -1);
    const std::vector<int32_t> noStop = SymbolRuns("A401565", 2, 5);
    EXPECT_FALSE(decoder.DecodeRuns(55, noStop.data(), &start, &stop));
    EXPECT_FALSE(decoder.DecodeRuns(-1, nullptr, &start, &stop));
}

TEST(CodabarDecode, LineLongerThanTheValueArrayIsNotDecoded) {
    CodabarDecoder decoder(1);
    PatternTrack start, stop;
    const std::string fits = "A" + std::string(CodabarDecoder::kMaxCharacters - 2, '1') + "B";
    const std::vector<int32_t> fitting = SymbolRuns(fits, 2, 5);
    EXPECT_TRUE(decoder.DecodeRuns(static_cast<int32_t>(fitting.size()), fitting.data(), &start, &stop));
    const std::vector<int32_t> tooLong = SymbolRuns("A" + fits, 2, 5);
    EXPECT_FALSE(decoder.DecodeRuns(static_cast<int32_t>(tooLong.size()), tooLong.data(), &start, &stop));
}

TEST(CodabarScanLine, QuietZoneOfOneCharacter) {
    const std::vector<int32_t> symbol = SymbolRuns("A40156B", 2, 5);
    // The start character A spans 23 pixels: a zone must exceed 23 (11 with reducer 2).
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
        int32_t startId;
    };
    const std::vector<Case> cases = {
        {"quiet zones", line({30}, 30), 1, 1, 1, 16},
        {"first bar of the line", line({4}, 30), 1, 1, 1, 16},
        {"stop at the end of the line", line({30}, 2), 1, 1, 1, 16},
        {"narrow zone before the start", line({30, 3, 15}, 30), 1, 0, 1, 0},
        {"narrow zone with reducer 2", line({30, 3, 15}, 30), 2, 1, 1, 16},
    };
    for (const Case& c : cases) {
        CodabarDecoder decoder(c.reducer);
        decoder.ScanLine(0, 4, c.runs.data(), static_cast<int32_t>(c.runs.size()), 4, kScanRight, 128);
        EXPECT_EQ(decoder.startTracks.size(), c.starts) << c.name;
        EXPECT_EQ(decoder.stopTracks.size(), c.stops) << c.name;
        if (!decoder.startTracks.empty()) {
            EXPECT_EQ(decoder.startTracks[0]->patternId, c.startId) << c.name;
        }
        if (!decoder.stopTracks.empty()) {
            EXPECT_EQ(decoder.stopTracks[0]->patternId, 17) << c.name;
        }
    }
}

// End to end through the read path on symbols made by zint.

TEST(CodabarRead, CharacterSetAndConditions) {
    struct Case {
        const char* name;
        const char* data;
        const char* scale;
        const char* convert;
        const char* extension;
        int32_t direction;
    };
    const Case cases[] = {
        {"edge case", "A40156B", "1", "", "png", kScanRight},
        {"character set", "C0123456789-$:/.+D", "1", "", "png", kScanRight},
        {"1 px modules", "A40156B", "0.5", "", "png", kScanRight},
        {"3 px modules", "B31117013206375B", "1.5", "", "png", kScanRight},
        {"4 px modules", "A40156B", "2", "", "png", kScanRight},
        {"rotated 3 degrees", "A40156B", "1.5", "-background white -rotate 3", "png", kScanRight},
        {"blur", "A40156B", "1.5", "-blur 0x1.2", "png", kScanRight},
        {"noise", "A40156B", "1.5", "-seed 7 -attenuate 0.6 +noise Gaussian", "png", kScanRight},
        {"jpeg", "A40156B", "1", "-quality 25", "jpg", kScanRight},
        {"upside down", "A40156B", "1", "-rotate 180", "png", kScanLeft},
        {"turned clockwise", "A40156B", "1", "-rotate 90", "png", kScanDown},
        {"turned anticlockwise", "A40156B", "1", "-rotate 270", "png", kScanUp},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "codabar" + std::to_string(index++);
        std::string path = kivtest::Zint(std::string("-b CODABAR --quietzones --scale ") + c.scale + " -d " +
                                             kivtest::Quote(c.data), name + ".png");
        ASSERT_FALSE(path.empty()) << c.name;
        if (*c.convert != '\0' || std::string(c.extension) != "png") {
            const std::string converted = kivtest::ScratchPath(name + "b." + c.extension);
            ASSERT_TRUE(kivtest::Convert(kivtest::Quote(path) + " " + c.convert + " " + kivtest::Quote(converted)));
            path = converted;
        }
        const auto found = kivtest::ReadSymbols(path, kFlagCodabar, kivtest::AllDirections());
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].text, c.data) << c.name;
        EXPECT_EQ(found[0].type, 5) << c.name;
        EXPECT_EQ(found[0].direction, c.direction) << c.name;
    }
}

// Modules of 1.3 pixels with a slight blur: most narrow and wide elements measure 1, 2 or 3 pixels,
// so a ranking by width ties a narrow element with a wide one of its colour. Each placement below
// made the threshold passes read another character (A86756B, A40796B, A80796B); without a check
// character only the width test can refuse it. The standard passes then read nothing or the text,
// and the recovery reads the text.
TEST(CodabarRead, ElementsOfEqualWidthAreNotTakenForAWideAndANarrowOne) {
    const std::string source =
        kivtest::Zint("-b CODABAR --noquietzones --notext --scale 5 -d A40156B", "codabar-tie.png");
    ASSERT_FALSE(source.empty());
    struct Case {
        int border;
        const char* blur;
    };
    const Case cases[] = {{130, "0.3"}, {130, "0.5"}, {137, "0.3"}, {137, "0.4"}, {137, "0.5"}};
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.border) + " px border, blur " + c.blur;
        const std::string path = kivtest::ScratchPath("codabar-tie-" + std::to_string(c.border) + "-" + c.blur + ".png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " -colorspace Gray -bordercolor white -border " +
                                     std::to_string(c.border) + " -filter Box -resize 13% -gaussian-blur 0x" + c.blur +
                                     " " + kivtest::Quote(path)));
        for (int32_t recovery : {0, 1}) {
            kivtest::SymbolReadSettings settings = kivtest::AllDirections();
            settings.recovery = recovery;
            const auto found = kivtest::ReadSymbols(path, kFlagCodabar, settings);
            if (recovery == 1) {
                ASSERT_EQ(found.size(), 1u) << label;
            }
            for (const auto& symbol : found) EXPECT_EQ(symbol.text, "A40156B") << label << ", recovery " << recovery;
        }
    }
}

}  // namespace
