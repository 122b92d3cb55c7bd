#include "linear/AddOn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linear/AddOnDecoder.h"
#include "reader/BarcodeReader.h"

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
    BarcodeReader reader;
    std::unique_ptr<SymbologyDecoder> decoder = CreateAddOnDecoder(2);
    std::vector<int32_t> runs(64, 0);
    SymbolCandidate parent;
    SearchAddOn(parent, *decoder, reader, runs.data());  // no stop track, no accessor
    PatternTrack stop;
    parent.stopTrack = &stop;
    SearchAddOn(parent, *decoder, reader, runs.data());  // a track never fitted
    EXPECT_EQ(parent.addOn, nullptr);
    EXPECT_TRUE(decoder->startTracks.empty());
}

}  // namespace
