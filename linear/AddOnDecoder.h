// The add-on decoder of 2 or 5 digits (types 11 and 12). It reads no scan lines of its own: the
// add-on search (linear/AddOn.h) samples beside a parent EAN/UPC candidate and feeds its hits.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "linear/EanUpcDecoder.h"
#include "pipeline/DecoderFramework.h"

// Sets of the digits ("O" = A, "E" = B): two digits by value modulo 4, five by checksum.
inline constexpr std::array<const char*, 4> kAddOn2Parity{"OO", "OE", "EO", "EE"};
inline constexpr std::array<const char*, 10> kAddOn5Parity{"EEOOO", "EOEOO", "EOOEO", "EOOOE", "OEEOO",
                                                           "OOEEO", "OOOEE", "OEOEO", "OEOOE", "OOEOE"};

// Add-on decoders read no scan lines: the search hands them hits already placed on the pattern.
inline constexpr SymbologyTraits kAddOn2Traits = [] {
    SymbologyTraits traits = MakeTraits(11, SymbologyFamily::kRetailAddOn);
    traits.scansLines = false;
    traits.hitsJoinWithoutLineTest = true;
    return traits;
}();
inline constexpr SymbologyTraits kAddOn5Traits = [] {
    SymbologyTraits traits = kAddOn2Traits;
    traits.symbologyId = 12;
    return traits;
}();

class AddOnDecoder final : public SymbologyDecoder {
public:
    // What ClassifyAddOnElement returns for the guard 1-1-2 and for a delineator 1-1.
    static constexpr int32_t kGuardValue = 112, kDelineatorValue = 1100;

    // digitCount is 2 or 5.
    explicit AddOnDecoder(int32_t digitCount);

    int32_t DigitCount() const { return digitCount_; }
    // Kind 0 is the guard (3 runs, 4 modules), even kinds are delineators (2 runs, 2 modules),
    // odd kinds digits (4 runs, 7 modules; value 0-19, B digits + 10). -1 when the element does
    // not fit or its pixel sum exceeds limit at any run. byEdges lets a digit's like-edge distances
    // overrule the quantiser (ResolveDigitByEdges).
    int32_t ClassifyAddOnElement(int32_t kind, int32_t limit, const int32_t* runs, int32_t first,
                                 bool byEdges = false);

    // The value's digits (as characters), left-padded with "0" to the digit count; never fails.
    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t, int32_t, const int32_t*, int32_t, int32_t, int32_t, int32_t) override {}
    bool DecodeRuns(int32_t, const int32_t*, PatternTrack*, PatternTrack*) override { return false; }
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return false; }

private:
    int32_t digitCount_;
    std::array<int64_t, 20> digitMap_{};
    ModuleQuantiser quantiser_;
};

// True when the digits' sets (parity letters) are the ones their value or checksum demands.
bool AddOnParityMatches(int32_t digitCount, const int32_t* digits, const char* letters);
