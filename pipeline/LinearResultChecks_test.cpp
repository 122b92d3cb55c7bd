#include "pipeline/LinearResultChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linear/CodabarDecoder.h"
#include "linear/Code128Decoder.h"
#include "linear/EanUpcDecoder.h"
#include "linear/Interleaved2of5Decoder.h"
#include "matrix/DataMatrixTraits.h"
#include "pipeline/RecognitionDriver.h"

namespace {

// A decoder of the given traits that only holds candidates.
class HeldCandidates : public SymbologyDecoder {
public:
    explicit HeldCandidates(const SymbologyTraits& traits) : SymbologyDecoder(traits) {}
    std::string FormatText(const int16_t*, int32_t, bool& failed) override {
        failed = false;
        return {};
    }
    void ScanLine(int32_t, int32_t, const int32_t*, int32_t, int32_t, int32_t, int32_t) override {}
    bool DecodeRuns(int32_t, const int32_t*, PatternTrack*, PatternTrack*) override { return false; }
    int32_t CountFromRuns(int32_t) override { return -1; }
    double StartLengthFactor() override { return 0; }
    double StopLengthFactor() override { return 0; }
    bool AllowSequenceFallback() override { return false; }

    SymbolCandidate& Add(const std::string& text, BoxI box, int32_t lines) {
        auto candidate = std::make_unique<SymbolCandidate>();
        candidate->type = traits.symbologyId;
        candidate->text = text;
        candidate->box = box;
        candidate->lines = lines;
        candidate->sequenceLength = 1;
        candidate->sequences.push_back(CodeSequence{{1}, lines});
        candidates.push_back(std::move(candidate));
        return *candidates.back();
    }
};

// One sequence per entry: its votes and values.
std::shared_ptr<SymbolCandidate> WithSequences(std::vector<std::pair<int32_t, std::vector<int16_t>>> sequences) {
    auto candidate = std::make_shared<SymbolCandidate>();
    candidate->lines = 0;
    for (auto& [votes, values] : sequences) {
        candidate->sequenceLength = static_cast<int32_t>(values.size());
        candidate->lines += votes;
        candidate->sequences.push_back(CodeSequence{values, votes});
    }
    return candidate;
}

TEST(LinearResultChecks, LinesMustConfirmWeaklyCheckedTexts) {
    struct Case {
        const char* what;
        const SymbologyTraits& traits;
        std::shared_ptr<SymbolCandidate> candidate;
        bool confirmed;
    };
    const Case cases[] = {
        // A UPC-E read on one stray line of a texture.
        {"UPC-E on one line", kUpcETraits, WithSequences({{1, {6, 8, 19, 19, 12, 3}}}), false},
        {"UPC-E on two lines", kUpcETraits, WithSequences({{2, {6, 8, 19, 19, 12, 3}}}), true},
        // Two lines of a texture that read one digit two ways: the vote is a toss-up.
        {"UPC-E lines disagreeing", kUpcETraits, WithSequences({{1, {11, 6, 16, 15, 2, 8}}, {1, {11, 6, 16, 1, 2, 8}}}),
         false},
        // Two compensating digit errors pass the check on two lines of a symbol the others miss.
        {"UPC-A on two lines", kUpcATraits, WithSequences({{2, {0, 2, 3, 9, 4, 2, 4, 3, 1, 0, 7, 7}}}), false},
        {"UPC-A on three lines", kUpcATraits, WithSequences({{3, {0, 2, 3, 9, 4, 2, 4, 3, 1, 0, 1, 5}}}), true},
        // EAN-13 files one sequence for all the lines it summed.
        {"EAN-13 summed", kEan13Traits, WithSequences({{1, {0, 0, 2, 3, 9, 4, 2, 4, 3, 1, 0, 1, 5}}}), true},
        // A Codabar character read four ways, the winner on 7 of 19 lines.
        {"Codabar split character", kCodabarTraits,
         WithSequences({{6, {16, 8, 17}}, {7, {16, 11, 17}}, {2, {16, 4, 17}}, {4, {16, 15, 17}}}), false},
        {"Codabar majority", kCodabarTraits, WithSequences({{10, {16, 8, 17}}, {3, {16, 11, 17}}, {2, {16, -1, 17}}}),
         true},
        {"ITF half and half", kInterleaved2of5Traits, WithSequences({{1, {1, 2, 3, 4, 5, 6}}, {1, {1, 2, 3, 4, 5, 8}}}),
         false},
        // With a mandatory check character one line is the standard passes' own rule.
        {"Code 128 on one line", kCode128Traits, WithSequences({{1, {104, 33, 106}}}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(LinesConfirmText(*c.candidate, c.traits), c.confirmed) << c.what;
}

TEST(LinearResultChecks, RetailEdgesStandTallerThanALineOfText) {
    struct Case {
        const char* what;
        const SymbologyTraits& traits;
        EdgeSegment start, stop;
        bool confirmed;
    };
    const Case cases[] = {
        {"upright", kUpcETraits, {{100, 100}, {100, 160}}, {{180, 100}, {180, 160}}, true},
        // Turned by 45 degrees: no row crosses both guards, the edges still stand tall.
        {"turned", kEan13Traits, {{100, 100}, {150, 150}}, {{200, 0}, {250, 50}}, true},
        // Seen at an angle: the far edge 70 % as tall as the near one.
        {"perspective", kUpcATraits, {{100, 100}, {100, 200}}, {{400, 115}, {400, 185}}, true},
        // A strip cut from a label: bars a twelfth of its length.
        {"strip", kEan8Traits, {{32, 1}, {32, 22}}, {{299, 1}, {299, 22}}, true},
        // Columns read down a paragraph: the start edge is one dash a few lines wide, the stop
        // edge the paragraph's last line.
        {"text rows", kUpcETraits, {{764, 967}, {777, 967}}, {{997, 1424}, {1859, 1474}}, false},
        {"text rows, unchecked symbology", kCodabarTraits, {{764, 967}, {777, 967}}, {{997, 1424}, {1859, 1474}}, true},
    };
    for (const Case& c : cases) {
        PatternTrack start, stop;
        start.segment = std::make_unique<EdgeSegment>(c.start);
        stop.segment = std::make_unique<EdgeSegment>(c.stop);
        const std::shared_ptr<SymbolCandidate> candidate = WithSequences({{20, {1, 2, 3}}});
        candidate->startTrack = &start;
        candidate->stopTrack = &stop;
        EXPECT_EQ(RetailEdgesStandTall(*candidate, c.traits), c.confirmed) << c.what;
        candidate->startTrack = candidate->stopTrack = nullptr;  // the tracks go first
    }
}

TEST(LinearResultChecks, UncheckedReadsOverRetailSymbolsAndUpcAReadTwice) {
    std::vector<std::unique_ptr<SymbologyDecoder>> decoders;
    decoders.push_back(std::make_unique<HeldCandidates>(kEan13Traits));
    decoders.push_back(std::make_unique<HeldCandidates>(kUpcATraits));
    decoders.push_back(std::make_unique<HeldCandidates>(kInterleaved2of5Traits));
    decoders.push_back(std::make_unique<HeldCandidates>(kCode128Traits));
    auto& ean13 = static_cast<HeldCandidates&>(*decoders[0]);
    auto& upcA = static_cast<HeldCandidates&>(*decoders[1]);
    auto& itf = static_cast<HeldCandidates&>(*decoders[2]);
    auto& code128 = static_cast<HeldCandidates&>(*decoders[3]);
    upcA.Add("036000291452", BoxI{100, 100, 200, 100}, 30);
    const SymbolCandidate& again = ean13.Add("0036000291452", BoxI{98, 100, 204, 100}, 1);
    const SymbolCandidate& other = ean13.Add("4006381333931", BoxI{98, 100, 204, 100}, 1);
    const SymbolCandidate& inside = itf.Add("530607", BoxI{120, 110, 150, 60}, 3);
    const SymbolCandidate& beside = itf.Add("123456", BoxI{400, 100, 150, 60}, 30);
    const SymbolCandidate& checked = code128.Add("ABC", BoxI{120, 110, 150, 60}, 5);

    EXPECT_TRUE(ReadBetterByOtherDecoder(again, ean13, decoders, true));
    EXPECT_FALSE(ReadBetterByOtherDecoder(again, ean13, decoders, false));
    EXPECT_FALSE(ReadBetterByOtherDecoder(other, ean13, decoders, true));
    EXPECT_TRUE(ReadBetterByOtherDecoder(inside, itf, decoders, false));
    EXPECT_FALSE(ReadBetterByOtherDecoder(beside, itf, decoders, true));
    EXPECT_FALSE(ReadBetterByOtherDecoder(checked, code128, decoders, true));

    // A UPC-A symbol the UPC-A decoder missed is still reported as UPC-A when UPC-A is read.
    BarcodeResult alone;
    alone.type = kEan13Traits.symbologyId;
    alone.text = "0036000291452";
    ReportAsSymbologyReadWithZero(alone, ean13, decoders);
    EXPECT_EQ(alone.type, kUpcATraits.symbologyId);
    EXPECT_EQ(alone.text, "036000291452");
    BarcodeResult european;
    european.type = kEan13Traits.symbologyId;
    european.text = "4006381333931";
    ReportAsSymbologyReadWithZero(european, ean13, decoders);
    EXPECT_EQ(european.type, kEan13Traits.symbologyId);
    EXPECT_EQ(european.text, "4006381333931");
}

// A turned EAN-13 symbol: its lines summed read 5901234123457, while the UPC-A lines read the
// second-set digits of its left half as other first-set digits whose check held.
TEST(LinearResultChecks, UpcAReadsOverAnEan13SymbolOfAnotherFirstDigitAreDropped) {
    std::vector<std::unique_ptr<SymbologyDecoder>> decoders;
    decoders.push_back(std::make_unique<HeldCandidates>(kEan13Traits));
    decoders.push_back(std::make_unique<HeldCandidates>(kUpcATraits));
    auto& ean13 = static_cast<HeldCandidates&>(*decoders[0]);
    auto& upcA = static_cast<HeldCandidates&>(*decoders[1]);
    ean13.Add("5901234123457", BoxI{21, 13, 219, 191}, 1);
    const SymbolCandidate& misread = upcA.Add("945233123457", BoxI{21, 13, 219, 191}, 5);
    ean13.Add("0036000291452", BoxI{400, 13, 219, 191}, 1);
    const SymbolCandidate& twin = upcA.Add("036000291452", BoxI{402, 13, 215, 191}, 30);
    const SymbolCandidate& beside = upcA.Add("725272730706", BoxI{230, 13, 160, 191}, 30);

    EXPECT_TRUE(ReadBetterByOtherDecoder(misread, upcA, decoders, true));
    EXPECT_FALSE(ReadBetterByOtherDecoder(misread, upcA, decoders, false));
    EXPECT_FALSE(ReadBetterByOtherDecoder(twin, upcA, decoders, true));
    EXPECT_FALSE(ReadBetterByOtherDecoder(beside, upcA, decoders, true));
}

TEST(LinearResultChecks, ShorterRetailReadsOverALongerRetailSymbolAreDropped) {
    std::vector<std::unique_ptr<SymbologyDecoder>> decoders;
    decoders.push_back(std::make_unique<HeldCandidates>(kEan8Traits));
    decoders.push_back(std::make_unique<HeldCandidates>(kUpcETraits));
    decoders.push_back(std::make_unique<HeldCandidates>(kUpcATraits));
    auto& ean8 = static_cast<HeldCandidates&>(*decoders[0]);
    auto& upcE = static_cast<HeldCandidates&>(*decoders[1]);
    auto& upcA = static_cast<HeldCandidates&>(*decoders[2]);
    const SymbolCandidate& symbol = upcA.Add("899684001003", BoxI{14, 19, 173, 73}, 38);
    // Lines that merged bars of the UPC-A symbol read as EAN-8 and UPC-E over the same box.
    const SymbolCandidate& part = ean8.Add("59844006", BoxI{14, 19, 173, 74}, 2);
    const SymbolCandidate& partE = upcE.Add("087200005301", BoxI{20, 22, 150, 70}, 3);
    // An EAN-8 symbol printed beside it, its box touching the UPC-A's.
    const SymbolCandidate& beside = ean8.Add("40123455", BoxI{180, 19, 120, 73}, 20);

    EXPECT_TRUE(ReadBetterByOtherDecoder(part, ean8, decoders, true));
    EXPECT_TRUE(ReadBetterByOtherDecoder(partE, upcE, decoders, true));
    EXPECT_FALSE(ReadBetterByOtherDecoder(part, ean8, decoders, false));
    EXPECT_FALSE(ReadBetterByOtherDecoder(beside, ean8, decoders, true));
    EXPECT_FALSE(ReadBetterByOtherDecoder(symbol, upcA, decoders, true));
}

TEST(LinearResultChecks, UncheckedCandidatesEndNoPassWhileRetailSymbolsAreRead) {
    std::vector<std::unique_ptr<SymbologyDecoder>> decoders;
    decoders.push_back(std::make_unique<HeldCandidates>(kInterleaved2of5Traits));
    decoders.push_back(std::make_unique<HeldCandidates>(kCode128Traits));
    static_cast<HeldCandidates&>(*decoders[0]).Add("059757", BoxI{60, 8, 163, 63}, 2);
    static_cast<HeldCandidates&>(*decoders[1]).Add("ABC", BoxI{300, 8, 100, 63}, 5);
    EXPECT_EQ(CandidatesEndingPasses(decoders), 2);
    decoders.push_back(std::make_unique<HeldCandidates>(kUpcATraits));
    EXPECT_EQ(CandidatesEndingPasses(decoders), 1);
    static_cast<HeldCandidates&>(*decoders[2]).Add("899684001003", BoxI{60, 8, 163, 63}, 30);
    EXPECT_EQ(CandidatesEndingPasses(decoders), 2);
}

TEST(LinearResultChecks, UncheckedReadsOfMatrixModulesAreDropped) {
    const DecoderTableEntry table[] = {{0, nullptr, &kDataMatrixTraits},
                                       {0, nullptr, &kCodabarTraits},
                                       {0, nullptr, &kCode128Traits}};
    auto result = [](const SymbologyTraits& traits, int32_t x, int32_t y, int32_t size) {
        auto read = std::make_unique<BarcodeResult>();
        read->type = traits.symbologyId;
        read->corners = Quad{{PointI{x, y}, PointI{x + size, y}, PointI{x + size, y + size}, PointI{x, y + size}}};
        return read;
    };
    std::vector<std::unique_ptr<BarcodeResult>> results;
    results.push_back(result(kCode128Traits, 600, 600, 50));  // an earlier page's: left alone
    results.push_back(result(kCodabarTraits, 60, 20, 120));   // over the Data Matrix
    results.push_back(result(kCodabarTraits, 500, 20, 100));  // beside it
    results.push_back(result(kCode128Traits, 50, 50, 100));   // checked: kept
    results.push_back(result(kDataMatrixTraits, 5, 5, 420));
    DropLinearReadsOfMatrixSymbols(results, 1, table, 3);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[1]->corners[0].x, 500);
    EXPECT_EQ(results[2]->type, kCode128Traits.symbologyId);
}

}  // namespace
