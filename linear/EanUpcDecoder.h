// EAN-13, EAN-8 and UPC-A: fixed-length retail symbols read digit by digit between a left guard
// (plus first digit) and a right guard (plus last digit), with a mandatory modulo-10 check digit.
// EAN-13 sums all lines of a track pair into one profile and decodes that once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/DecoderFramework.h"

struct DecoderSetup;

// Quantises a few runs into whole module counts and looks the module digits up in a pattern
// table. Shared by the EAN/UPC decoders, UPC-E and the add-ons.
class ModuleQuantiser {
public:
    static constexpr int32_t kMaxElements = 10;
    static constexpr int64_t kNoPattern = -1;

    // One quantising variant over runs[0 .. n - 1] spanning m modules: left to right (or right to
    // left) with each remainder carried into the next element; the element at flipIndex (or none
    // when -1) takes the opposite rounding decision. Returns the module counts read as a decimal
    // number, first element first, or kNoPattern when an element is not a single digit.
    int64_t Pass(const int32_t* runs, int32_t n, int32_t m, bool leftToRight, int32_t flipIndex);
    // The four variants in order (left to right, left to right with the least certain element
    // flipped, right to left, right to left flipped) until one gives an entry of the table whose
    // first match lies within [lowest, highest]. Returns that index or -1.
    int32_t Classify(const int64_t* table, int32_t tableSize, const int32_t* runs, int32_t n, int32_t m,
                     int32_t lowest, int32_t highest);
    // The last Pass's module counts and remainders, element by element.
    const std::array<int64_t, kMaxElements>& Modules() const { return modules_; }
    const std::array<int64_t, kMaxElements>& Remainders() const { return remainders_; }

private:
    // Index of the first table entry equal to number, or -1.
    static int32_t FindEntry(const int64_t* table, int32_t tableSize, int64_t number);
    // The element with the largest remainder magnitude, searched from `from` towards `to`.
    int32_t LeastCertainElement(int32_t from, int32_t to) const;

    std::array<int64_t, kMaxElements> scaled_{};
    std::array<int64_t, kMaxElements> modules_{};
    std::array<int64_t, kMaxElements> remainders_{};
};

// Digit patterns in element widths, first element first: set A (= set C) and set B (A reversed).
inline constexpr std::array<int64_t, 10> kEanSetA{3211, 2221, 2122, 1411, 1132, 1231, 1114, 1312, 1213, 3112};
inline constexpr std::array<int64_t, 10> kEanSetB{1123, 1222, 2212, 1141, 2311, 1321, 4111, 2131, 3121, 2113};
// Guards: left and right 1-1-1, centre 1-1-1-1-1.
inline constexpr int64_t kEanSideGuard = 111;
inline constexpr int64_t kEanCentreGuard = 11111;

// EAN-13: 0-9 A/C digits, 10-19 B digits, 20-29 guard + A, 30-39 guard + B, 40-49 C + guard,
// 50 centre guard. Entry 36 (guard + B 6 = 1114111) matches nothing: the same widths are C 6 +
// guard (entry 46), which is always taken as a stop.
inline constexpr std::array<int64_t, 51> kEan13PatternTable = [] {
    std::array<int64_t, 51> table{};
    for (int d = 0; d < 10; ++d) {
        table[d] = kEanSetA[d];
        table[10 + d] = kEanSetB[d];
        table[20 + d] = kEanSideGuard * 10000 + kEanSetA[d];
        table[30 + d] = kEanSideGuard * 10000 + kEanSetB[d];
        table[40 + d] = kEanSetA[d] * 1000 + kEanSideGuard;
    }
    table[36] = -1;
    table[50] = kEanCentreGuard;
    return table;
}();
static_assert(kEan13PatternTable[26] == 1111114 && kEan13PatternTable[46] == 1114111);

// EAN-8 and UPC-A: 0-9 A/C digits, 10-19 guard + A, 20-29 C + guard, 30 centre guard.
inline constexpr std::array<int64_t, 31> kEan8UpcAPatternTable = [] {
    std::array<int64_t, 31> table{};
    for (int d = 0; d < 10; ++d) {
        table[d] = kEanSetA[d];
        table[10 + d] = kEanSideGuard * 10000 + kEanSetA[d];
        table[20 + d] = kEanSetA[d] * 1000 + kEanSideGuard;
    }
    table[30] = kEanCentreGuard;
    return table;
}();

// A digit read from the distances between like edges: element 1 + 2 and element 2 + 3 of its
// four widths, in modules. Ink spread or a threshold off the middle widens every bar and narrows
// every space by the same amount, which leaves these sums unchanged where single widths are not.
// Set A and set B give twenty distinct pairs but for 1/7 and 2/8 of each set, which differ in the
// width of elements 2 + 4 and are told apart by it. Returns 0-9 (set A), 10-19 (set B) or -1.
int32_t ClassifyDigitByEdges(const int32_t* runs);
// Whether the edge distances of runs[0 .. 3] are those of the digit (0-19) a quantiser read.
bool DigitEdgesAgree(const int32_t* runs, int32_t digit);
// The digit of runs[0 .. 3] given the quantiser's reading (0-19 or -1): a reading whose edge
// distances disagree came from widths shifted by ink spread or an off-centre threshold, and the
// digit the distances give replaces it. Where the distances give no digit (one sum rounds past
// five modules when a space all but vanishes) the quantiser's reading stands.
int32_t ResolveDigitByEdges(const int32_t* runs, int32_t quantised);

// Sets (A or B) of the six left-hand digits of an EAN-13 symbol, by its first digit.
inline constexpr std::array<const char*, 10> kEan13FirstDigitParity{
    "AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB", "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};

// What the three fixed-length decoders share: the pattern table, the quantiser, the guard
// windows on scan lines and the check-digit test.
class EanUpcDecoder : public SymbologyDecoder {
public:
    // Runs and modules of the pattern groups.
    static constexpr int32_t kGuardDigitRuns = 7, kGuardDigitModules = 10;
    static constexpr int32_t kDigitRuns = 4, kDigitModules = 7;
    static constexpr int32_t kCentreRuns = 5, kCentreModules = 5;

    // Quantises runs[first .. first + n - 1], spanning m modules, to a table index within
    // [lowest, highest], or -1.
    int32_t ClassifyEanPattern(const int32_t* runs, int32_t first, int32_t n, int32_t m, int32_t lowest,
                               int32_t highest);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override;
    bool AllowSequenceFallback() override { return true; }

    int32_t QuietZoneReducer() const { return quietZoneReducer_; }

protected:
    struct TableLayout {
        const int64_t* table;
        int32_t size;
        int32_t startLowest, startHighest;  // guard + first digit
        int32_t stopLowest, stopHighest;    // last digit + guard
        int32_t centre;                     // the centre guard's entry
        int32_t digitCount;                 // digits in the text
    };

    EanUpcDecoder(int32_t symbologyType, const TableLayout& layout, int32_t quietZoneReducer);

    // EAN-8 adds a test of its start guard; the others accept any window.
    virtual bool StartGuardAlike(const int32_t* /*runs*/, int32_t /*first*/) const { return true; }
    // Reads guard + digit, leftDigits digits, the centre, rightDigits digits, digit + guard from
    // runs[0 ..] into values_. Left digits take values 0 .. leftHighest (19 keeps set B); with
    // leftHighest 9 a left digit that reads as set B ends the line. byEdges lets the digits'
    // like-edge distances overrule the quantiser (ResolveDigitByEdges). Returns the values read or -1.
    int32_t ReadDigits(const int32_t* runs, int32_t leftDigits, int32_t leftHighest, int32_t rightDigits,
                       bool byEdges);
    // The digit in runs[first .. first + 3]: 0-9 (set A or C), 10-19 (set B), or -1 when it reads
    // as no digit or as one above highest.
    int32_t ClassifyDigit(const int32_t* runs, int32_t first, int32_t highest, bool byEdges);
    // A left-hand digit of EAN-8 or UPC-A (set A only): 0-9, or -1 when it reads as set B or not at all.
    int32_t ClassifyLeftSetADigit(const int32_t* runs, int32_t first, bool byEdges);
    // Whether the first count values read carry a valid check digit.
    bool CheckDigitHolds(int32_t count);

    TableLayout layout_;
    ModuleQuantiser quantiser_;
    int32_t quietZoneReducer_;
    std::array<int16_t, 100> values_{};
    int32_t valueCount_ = 0;
};

class Ean13Decoder final : public EanUpcDecoder {
public:
    static constexpr int32_t kType = 9;
    static constexpr int32_t kRuns = 59;

    explicit Ean13Decoder(int32_t quietZoneReducer);

    // A 59-run line is added into the profile; the flush (count -1) decodes the profile.
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override { return runCount == kRuns ? kRuns : -1; }
    double StartLengthFactor() override { return 9.5; }
    double StopLengthFactor() override { return 9.5; }
    bool NeedsFlush() override { return true; }

    bool HasProfile() const { return !profile_.empty(); }

private:
    // The 12 coded digits into values_[1 ..] and the first digit their sets imply into values_[0].
    bool ReadEan13Digits(const int32_t* runs, bool byEdges);

    // Sum of the run lengths of every line of the pair being read; empty between pairs.
    std::vector<int64_t> profile_;
    PatternTrack* profileStart_ = nullptr;
    PatternTrack* profileStop_ = nullptr;
};

class Ean8Decoder final : public EanUpcDecoder {
public:
    static constexpr int32_t kType = 7;
    static constexpr int32_t kRuns = 43;

    explicit Ean8Decoder(int32_t quietZoneReducer);

    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override { return runCount == kRuns ? 8 : -1; }
    double StartLengthFactor() override { return 6.7; }
    double StopLengthFactor() override { return 6.7; }

protected:
    // The guard's bar, space and bar differ by at most half the larger of each neighbouring pair.
    bool StartGuardAlike(const int32_t* runs, int32_t first) const override;
};

class UpcADecoder final : public EanUpcDecoder {
public:
    static constexpr int32_t kType = 10;
    static constexpr int32_t kRuns = 59;

    explicit UpcADecoder(int32_t quietZoneReducer);

    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override { return runCount == kRuns ? kRuns : -1; }
    double StartLengthFactor() override { return 9.5; }
    double StopLengthFactor() override { return 9.5; }
};

// The reader's quiet-zone reducer kept within 1 .. 3 (it divides the quiet-zone lengths).
int32_t ClampQuietZoneReducer(int32_t quietZoneReducer);

std::unique_ptr<SymbologyDecoder> CreateEan13Decoder(const DecoderSetup& setup);
std::unique_ptr<SymbologyDecoder> CreateEan8Decoder(const DecoderSetup& setup);
std::unique_ptr<SymbologyDecoder> CreateUpcADecoder(const DecoderSetup& setup);
