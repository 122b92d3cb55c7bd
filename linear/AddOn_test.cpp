#include "linear/AddOn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "linear/AddOnDecoder.h"
#include "linear/Ean13Decoder.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/ScanLines.h"
#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

TEST(AddOnDecoder, TypesCountsAndText) {
    std::unique_ptr<SymbologyDecoder> two = CreateAddOnDecoder(2);
    std::unique_ptr<SymbologyDecoder> five = CreateAddOnDecoder(5);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(two->type, 11);
    EXPECT_EQ(five->type, 12);
    EXPECT_EQ(CreateAddOnDecoder(3), nullptr);
    EXPECT_EQ(CreateAddOnDecoder(0), nullptr);
    for (int32_t runs : {12, 13, 14, 30, 31, 32}) {
        EXPECT_EQ(two->CountFromRuns(runs), runs == 13 ? 2 : -1);
        EXPECT_EQ(five->CountFromRuns(runs), runs == 31 ? 5 : -1);
    }
    EXPECT_FALSE(two->AllowSequenceFallback());
    EXPECT_FALSE(two->NeedsFlush());
    EXPECT_EQ(two->StartLengthFactor(), 0.0);
    EXPECT_FALSE(two->DecodeRuns(13, nullptr, nullptr, nullptr));

    // The value's characters, left-padded with "0"; formatting never fails.
    struct Case {
        SymbologyDecoder* decoder;
        std::string characters;
        const char* expected;
    } cases[] = {{two.get(), "5", "05"},     {two.get(), "12", "12"},       {five.get(), "52495", "52495"},
                 {five.get(), "7", "00007"}, {five.get(), "", "00000"}};
    for (const Case& c : cases) {
        std::vector<int16_t> values(c.characters.begin(), c.characters.end());
        bool failed = true;
        EXPECT_EQ(c.decoder->FormatText(values.data(), static_cast<int32_t>(values.size()), failed), c.expected);
        EXPECT_FALSE(failed);
    }
}

TEST(AddOnDecoder, ClassifiesGuardDelineatorAndDigits) {
    AddOnDecoder decoder(5);
    struct Case {
        int32_t kind, limit;
        std::vector<int32_t> runs;
        int32_t expected;
    } cases[] = {
        {0, 20, {2, 2, 4}, AddOnDecoder::kGuardValue},   // 1-1-2
        {0, 20, {3, 3, 6}, AddOnDecoder::kGuardValue},
        {0, 20, {4, 2, 2}, -1},                          // 2-1-1 is no add-on guard
        {0, 7, {2, 2, 4}, -1},                           // wider than the gap
        {2, 20, {2, 2}, AddOnDecoder::kDelineatorValue}, // 1-1
        {4, 14, {8, 8}, -1},                             // wider than the gap
        {1, 20, {6, 4, 2, 2}, 0},                        // A 0
        {3, 20, {2, 4, 4, 4}, 11},                       // B 1
        {5, 13, {6, 4, 2, 2}, -1},                       // the digit's 14 px exceed a 13 px gap
        {-1, 20, {2, 2, 4}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoder.ClassifyAddOnElement(c.kind, c.limit, c.runs.data(), 0), c.expected)
            << "kind " << c.kind << " " << ::testing::PrintToString(c.runs);
    }
    EXPECT_EQ(decoder.ClassifyAddOnElement(1, 20, nullptr, 0), -1);
}

TEST(AddOnDecoder, InkSpreadDigitsReadByEdges) {
    // One line through a photographed add-on "90000" at 2 px per module, every bar a pixel wide
    // and every space a pixel narrow: quantised, the digits come out as 9 6 4 6 4, whose sets
    // still pass the parity test; by like-edge distances they are 9 0 0 0 0.
    const std::vector<int32_t> runs{2, 2, 4, 6, 3, 1, 5, 1, 3, 1, 3, 3, 7, 1, 3, 5,
                                    5, 1, 3, 1, 3, 1, 3, 3, 7, 1, 3, 5, 5, 1, 3};
    AddOnDecoder decoder(5);
    ASSERT_EQ(decoder.ClassifyAddOnElement(0, 20, runs.data(), 0), AddOnDecoder::kGuardValue);
    const int32_t quantised[] = {9, 6, 14, 6, 14}, byEdges[] = {9, 10, 0, 10, 0};
    for (int32_t d = 0; d < 5; ++d) {
        EXPECT_EQ(decoder.ClassifyAddOnElement(2 * d + 1, 20, runs.data(), 3 + 6 * d), quantised[d]) << d;
        EXPECT_EQ(decoder.ClassifyAddOnElement(2 * d + 1, 20, runs.data(), 3 + 6 * d, true), byEdges[d]) << d;
    }
}

TEST(AddOnDecoder, ParityOfTwoAndFiveDigits) {
    struct Case {
        std::vector<int32_t> digits;
        const char* letters;
        bool matches;
    } cases[] = {
        {{1, 2}, "OO", true},  // 12 mod 4 = 0
        {{1, 2}, "OE", false},
        {{0, 5}, "OE", true},  // 5 mod 4 = 1
        {{9, 9}, "EE", true},  // 99 mod 4 = 3
        {{5, 2, 4, 9, 5}, "EOEOO", true},  // checksum (3 × 14 + 9 × 11) mod 10 = 1
        {{5, 2, 4, 9, 5}, "EEOOO", false},
        {{0, 0, 0, 0, 0}, "EEOOO", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddOnParityMatches(static_cast<int32_t>(c.digits.size()), c.digits.data(), c.letters), c.matches)
            << ::testing::PrintToString(c.digits) << " " << c.letters;
    }
    const int32_t digits[] = {1, 2};
    EXPECT_FALSE(AddOnParityMatches(3, digits, "OOO"));
    EXPECT_FALSE(AddOnParityMatches(2, digits, nullptr));
}

TEST(AddOnSearch, ParentsWithoutAStopEdgeAreLeftAlone) {
    const std::vector<uint8_t> white(64, 255);
    ImageHandle image = ImageCreateFromPixels(white.data(), 8, 8, 8, 8, 1, nullptr, 0);
    ASSERT_NE(image, 0);
    BarImage page(image);
    ASSERT_TRUE(page.Init(ScanRect{}));
    std::unique_ptr<SymbologyDecoder> decoder = CreateAddOnDecoder(2);
    std::vector<int32_t> runs(64, 0);
    const PassContext context{page, runs.data()};
    SymbolCandidate parent;
    SearchAddOn(parent, *decoder, context);  // no stop track
    PatternTrack stop;
    parent.stopTrack = &stop;
    SearchAddOn(parent, *decoder, context);  // a track never fitted
    EXPECT_EQ(parent.addOn, nullptr);
    EXPECT_TRUE(decoder->startTracks.empty());
    ImageDestroy(image);
}

TEST(AddOnSearch, ABetterReadReplacesTheAttachedAddOn) {
    const std::string path = kivtest::Zint("-b EANX -d 400638133393+12 --scale 1", "parent.png");
    ASSERT_FALSE(path.empty());
    ImageHandle image = ImageCreateFromFile(path.c_str(), 2);
    ASSERT_NE(image, 0);
    {
        // One pass of the EAN-13 decoder alone, add-ons not enabled: a parent without add-on.
        RecognitionContext reader;
        reader.symbologyFlags[kFlagEAN13] = 1;
        reader.accessor = std::make_unique<BarImage>(image);
        ASSERT_TRUE(reader.accessor->Init(reader.scanRect));
        reader.linearDecoders.push_back(std::make_unique<Ean13Decoder>(1));
        std::vector<int32_t> runs(4 * std::max(reader.accessor->Width(), reader.accessor->Height()) + 8);
        LayScanLines(reader, runs.data(), 128);
        RunDecoderPass(reader, runs.data(), 0);
        SymbologyDecoder& parentDecoder = *reader.linearDecoders[0];
        ASSERT_EQ(parentDecoder.candidates.size(), 1u);
        SymbolCandidate& parent = *parentDecoder.candidates[0];
        ASSERT_EQ(parent.text, "4006381333931");
        ASSERT_EQ(parent.addOn, nullptr);

        std::vector<std::unique_ptr<SymbologyDecoder>> searches;
        auto search = [&](int32_t digits) {
            searches.push_back(CreateAddOnDecoder(digits));
            SearchAddOn(parent, *searches.back(), PassContext{*reader.accessor, runs.data()});
        };
        search(2);
        ASSERT_NE(parent.addOn, nullptr);
        EXPECT_EQ(parent.addOn->text, "12");
        EXPECT_EQ(parent.addOn->type, 11);
        const int32_t lines = parent.addOn->lines;
        EXPECT_GE(lines, 3);
        EXPECT_EQ(searches.back()->startTracks.size(), 1u);  // the kept track only
        EXPECT_EQ(searches.back()->candidates.size(), 0u);   // the add-on belongs to its parent

        // An attached add-on read on more lines stays; one read on as many lines is replaced.
        parent.addOn->text = "attached";
        parent.addOn->lines = lines + 1;
        search(2);
        EXPECT_EQ(parent.addOn->text, "attached");
        parent.addOn->lines = lines;
        search(2);
        EXPECT_EQ(parent.addOn->text, "12");
        // Five digits are not found beside a two-digit add-on.
        search(5);
        EXPECT_EQ(parent.addOn->text, "12");
        EXPECT_TRUE(searches.back()->startTracks.empty());
        reader.accessor.reset();
    }
    ImageDestroy(image);
}

// The add-on's edges are placed from distances measured along tilted sampled lines: on a symbol
// turned by any angle its start edge lies the printed gap past the parent's stop edge and its far
// edge the add-on's length past its start edge.
TEST(AddOnSearch, LinesWhoseTwoReadingsDisagreeAreNotRead) {
    // Modules of 1.5 pixels drawn as widths of 1 and 2: without quiet zones the pixel phase lets
    // the edge distances and the quantiser read 12495 and 52495 on the same line, and both pass
    // the parity test. With quiet zones they agree.
    struct Case {
        const char* zones;
        const char* addOn;  // nullptr: none
    };
    const Case cases[] = {{"--noquietzones", nullptr}, {"--quietzones", "52495"}};
    for (const Case& c : cases) {
        const std::string path = kivtest::Zint(std::string("-b EANX --scale 0.75 -d 978020137962+52495 ") + c.zones,
                                               "phase-addon.png");
        ASSERT_FALSE(path.empty());
        kivtest::SymbolReadSettings settings;
        settings.barcodesToRead = 2;
        const std::vector<kivtest::FoundSymbol> found = kivtest::ReadSymbols(path, {kFlagEAN13, kFlagAdd5}, settings);
        ASSERT_EQ(found.size(), c.addOn == nullptr ? 1u : 2u) << c.zones;
        EXPECT_EQ(found[0].text, "9780201379624") << c.zones;
        if (c.addOn != nullptr) {
            EXPECT_EQ(found[1].text, c.addOn) << c.zones;
        }
    }
}

TEST(AddOnSearch, EdgesOfATiltedAddOnLieWherePrinted) {
    constexpr double kModule = 3.0;  // pixels per module at zint's scale 1.5
    struct Case {
        const char* data;
        int32_t type;
        double modules;  // the add-on's length: guard, digits and delineators
        int angle;       // clockwise
    };
    const Case cases[] = {{"400638133393+12", 11, 20, 0},    {"400638133393+12", 11, 20, 12},
                          {"400638133393+12", 11, 20, -25},  {"400638133393+12", 11, 20, 200},
                          {"400638133393+52495", 12, 47, 0}, {"400638133393+52495", 12, 47, 15},
                          {"400638133393+52495", 12, 47, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " turned " + std::to_string(c.angle));
        const std::string symbol = kivtest::Zint(std::string("-b EANX --notext --guarddescent=0 --scale 1.5 -d ") + c.data,
                                                 "tilted-addon-symbol.png");
        ASSERT_FALSE(symbol.empty());
        const std::string page = kivtest::ScratchPath("tilted-addon.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(symbol) + " -bordercolor white -border 40 -background white -rotate " +
                                     std::to_string(c.angle) + " -colorspace Gray " + kivtest::Quote(page)));
        kivtest::SymbolReadSettings settings = kivtest::AllDirections();
        settings.barcodesToRead = 2;
        const std::vector<kivtest::FoundSymbol> found =
            kivtest::ReadSymbols(page, {kFlagEAN13, c.type == 11 ? kFlagAdd2 : kFlagAdd5}, settings);
        ASSERT_EQ(found.size(), 2u);
        ASSERT_EQ(found[1].type, c.type);
        const auto middle = [](const PointI& a, const PointI& b) {
            return std::pair<double, double>{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
        };
        const auto modulesApart = [&](std::pair<double, double> a, std::pair<double, double> b) {
            return std::hypot(a.first - b.first, a.second - b.second) / kModule;
        };
        const auto parentStop = middle(found[0].corners[2], found[0].corners[3]);
        const auto addOnStart = middle(found[1].corners[0], found[1].corners[1]);
        const auto addOnStop = middle(found[1].corners[2], found[1].corners[3]);
        EXPECT_NEAR(modulesApart(parentStop, addOnStart), 9.0, 1.5);  // zint's gap
        EXPECT_NEAR(modulesApart(addOnStart, addOnStop), c.modules, 1.5);
    }
}

}  // namespace
