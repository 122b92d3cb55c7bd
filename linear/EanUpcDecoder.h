// EAN-13, EAN-8 and UPC-A: fixed-length retail symbols read digit by digit between a left guard
// (plus first digit) and a right guard (plus last digit), with a mandatory modulo-10 check digit.
// The shared reading of guards and digits, the module quantiser, and the EAN-8 and UPC-A decoders;
// EAN-13 is in Ean13Decoder.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linear/AddOn.h"
#include "linear/EanDigits.h"
#include "linear/ModuleQuantiser.h"
#include "pipeline/DecoderFramework.h"
#include "pipeline/DecoderSetup.h"

struct DecoderSetup;

// Retail symbols: their results may be followed by an add-on found beside them.
constexpr SymbologyTraits RetailTraits(int32_t symbologyId, int32_t symbolModules) {
    SymbologyTraits traits = MakeTraits(symbologyId, SymbologyFamily::kRetail);
    traits.hasAddOns = true;
    traits.symbolModules = symbolModules;
    return traits;
}
// Their modulo-10 check misses two digits misread so that their errors cancel. The 95-module
// UPC-A symbol is printed taller than the 51-module UPC-E (its bars stand about as high as the
// symbol is wide) and crosses more lines. UPC-E carries its check digit in the digits' parities:
// one digit read with the other parity and another value changes the implied check digit too and
// passes one time in ten, so its lines must agree on every digit. EAN-13 sums its lines into one
// profile and files a single sequence, so it asks no line count.
inline constexpr SymbologyTraits kEan8Traits = WeaklyCheckedTraits(RetailTraits(7, 67), 2, false, false);
inline constexpr SymbologyTraits kUpcETraits = WeaklyCheckedTraits(RetailTraits(8, 51), 2, true, false);
inline constexpr SymbologyTraits kUpcATraits = WeaklyCheckedTraits(RetailTraits(10, 95), 3, false, false);
inline constexpr SymbologyTraits kEan13Traits = [] {
    SymbologyTraits traits = RetailTraits(9, 95);
    traits.readsWithLeadingZero = kUpcATraits.symbologyId;
    return traits;
}();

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
    // Searches the add-ons the reader reads beside the pass's candidates.
    void FinishPass(const PassContext& context) override { addOns_.SearchBeside(candidates, context); }

    int32_t QuietZoneReducer() const { return quietZoneReducer_; }
    // The windows the decoder quantises are kept in this memo (none: every one is quantised).
    void UseWindowMemo(QuantisedWindowMemo* memo) { quantiser_.UseMemo(memo); }

protected:
    struct TableLayout {
        const int64_t* table;
        int32_t size;
        int32_t startLowest, startHighest;  // guard + first digit
        int32_t stopLowest, stopHighest;    // last digit + guard
        int32_t centre;                     // the centre guard's entry
        int32_t digitCount;                 // digits in the text
    };

    EanUpcDecoder(const SymbologyTraits& traits, const TableLayout& layout, int32_t quietZoneReducer,
                  AddOnReading addOns);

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
    AddOnSearches addOns_;
};

class Ean8Decoder final : public EanUpcDecoder {
public:
    static constexpr int32_t kType = kEan8Traits.symbologyId;
    static constexpr int32_t kRuns = 43;

    explicit Ean8Decoder(int32_t quietZoneReducer, AddOnReading addOns = {});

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
    static constexpr int32_t kType = kUpcATraits.symbologyId;
    static constexpr int32_t kRuns = 59;

    explicit UpcADecoder(int32_t quietZoneReducer, AddOnReading addOns = {});

    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override { return runCount == kRuns ? kRuns : -1; }
    double StartLengthFactor() override { return 9.5; }
    double StopLengthFactor() override { return 9.5; }
};

// The reader's quiet-zone reducer kept within 1 .. 3 (it divides the quiet-zone lengths).
int32_t ClampQuietZoneReducer(int32_t quietZoneReducer);

std::unique_ptr<SymbologyDecoder> CreateEan8Decoder(const DecoderSetup& setup);
std::unique_ptr<SymbologyDecoder> CreateUpcADecoder(const DecoderSetup& setup);

// A retail decoder (EAN-13, EAN-8, UPC-A, UPC-E) built from the setup, quantising its windows
// through the setup's memo.
template <typename RetailDecoder>
std::unique_ptr<SymbologyDecoder> MakeRetailDecoder(const DecoderSetup& setup) {
    auto decoder = std::make_unique<RetailDecoder>(setup.quietZoneReducer, AddOnsRead(setup));
    decoder->UseWindowMemo(setup.windowMemo);
    return decoder;
}
