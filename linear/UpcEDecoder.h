// UPC-E: the zero-suppressed six-digit UPC symbol. Its number system and check digit are carried
// by the sets (A or B) of its six digits; the text is the expanded twelve-digit UPC-A number.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "linear/EanUpcDecoder.h"
#include "pipeline/DecoderFramework.h"

struct DecoderSetup;

// 0-9 A digits, 10-19 B digits, 20-29 guard 111 + A, 30-39 guard + B, 40-49 A + right guard
// 111111, 50-59 B + right guard. Entries 40-59 have ten digits and need 64 bits.
inline constexpr int64_t kUpcERightGuard = 111111;
inline constexpr std::array<int64_t, 60> kUpcEPatternTable = [] {
    std::array<int64_t, 60> table{};
    for (int d = 0; d < 10; ++d) {
        table[d] = kEanSetA[d];
        table[10 + d] = kEanSetB[d];
        table[20 + d] = kEanSideGuard * 10000 + kEanSetA[d];
        table[30 + d] = kEanSideGuard * 10000 + kEanSetB[d];
        table[40 + d] = kEanSetA[d] * 1000000 + kUpcERightGuard;
        table[50 + d] = kEanSetB[d] * 1000000 + kUpcERightGuard;
    }
    return table;
}();
static_assert(kUpcEPatternTable[40] == 3211111111LL && kUpcEPatternTable[59] == 2113111111LL);

// Sets of the six digits ("O" = A, "E" = B); entry j stands for number system j / 10 and check
// digit j % 10. Entries 10-19 are the complements of 0-9.
inline constexpr std::array<const char*, 20> kUpcEParity{
    "EEEOOO", "EEOEOO", "EEOOEO", "EEOOOE", "EOEEOO", "EOOEEO", "EOOOEE", "EOEOEO", "EOEOOE", "EOOEOE",
    "OOOEEE", "OOEOEE", "OOEEOE", "OOEEEO", "OEOOEE", "OEEOOE", "OEEEOO", "OEOEOE", "OEOEEO", "OEEOEO"};

class UpcEDecoder final : public SymbologyDecoder {
public:
    static constexpr int32_t kType = kUpcETraits.symbologyId;
    static constexpr int32_t kRuns = 33;
    static constexpr int32_t kStartRuns = 7, kStartModules = 10;
    static constexpr int32_t kDigitRuns = 4, kDigitModules = 7;
    static constexpr int32_t kStopRuns = 10, kStopModules = 13;

    explicit UpcEDecoder(int32_t quietZoneReducer, AddOnReading addOns = {});

    // The shared four-variant quantiser over the UPC-E table: an index within [lowest, highest] or -1.
    int32_t ClassifyUpcePattern(const int32_t* runs, int32_t first, int32_t elements, int32_t modules,
                                int32_t lowest, int32_t highest);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override;
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override { return runCount == kRuns ? kRuns : -1; }
    // 51 modules over the 10 of guard + digit and over the 13 of digit + right guard.
    double StartLengthFactor() override { return 5.1; }
    double StopLengthFactor() override { return 3.923076923076923; }
    bool AllowSequenceFallback() override { return true; }
    // Searches the add-ons the reader reads beside the pass's candidates.
    void FinishPass(const PassContext& context) override { addOns_.SearchBeside(candidates, context); }
    // The windows the decoder quantises are kept in this memo (none: every one is quantised).
    void UseWindowMemo(QuantisedWindowMemo* memo) { quantiser_.UseMemo(memo); }

private:
    std::array<int16_t, 100> values_{};
    int32_t valueCount_ = 0;
    int32_t quietZoneReducer_;
    ModuleQuantiser quantiser_;
    AddOnSearches addOns_;
};

// The twelve UPC-A digits of six UPC-E digits (values 0-19, B digits + 10), or an empty string
// when their sets are not in the parity table or the expansion fails its check digit.
std::string ExpandUpcE(const int16_t* values);

std::unique_ptr<SymbologyDecoder> CreateUpcEDecoder(const DecoderSetup& setup);
