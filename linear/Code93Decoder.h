// Code 93: nine-module characters of three bars and three spaces between the start character and
// the stop with its termination bar, two mandatory check characters C and K, and four shift
// characters that reach the whole ASCII set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/DecoderFramework.h"

struct DecoderSetup;

inline constexpr SymbologyTraits kCode93Traits = MakeTraits(3, SymbologyFamily::kLinear);

class Code93Decoder : public SymbologyDecoder {
public:
    static constexpr int32_t kType = kCode93Traits.symbologyId;
    static constexpr int32_t kShiftDollar = 43, kShiftPercent = 44, kShiftSlash = 45, kShiftPlus = 46;
    static constexpr int32_t kStartStop = 47, kStop = 48;
    static constexpr int32_t kCharacterRuns = 6, kCharacterModules = 9;
    static constexpr int32_t kStopRuns = 7, kStopModules = 10;
    // Most values one line may give (start and stop included).
    static constexpr int32_t kMaxValues = 100;

    explicit Code93Decoder(int32_t quietZoneReducer);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override;
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return checkCharacters_; }

    // Quantises runs[first .. first + elements - 1] (bar first) to `modules` modules and returns
    // the table value if it lies in [lowest, highest], else -1.
    int32_t ClassifyCode93(const int32_t* runs, int32_t first, int32_t elements, int32_t modules, int32_t lowest,
                           int32_t highest) const;

private:
    // The start and stop search of ScanLine with the quiet-zone divisor 2q fixed.
    template <int64_t kQuietDivisor>
    void ScanWindows(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t direction, int32_t threshold);
    int32_t LookUp(const int64_t* modules, int32_t elements, int32_t lowest, int32_t highest) const;

    std::vector<int16_t> values_;
    // C and K are always verified and removed; the reader's error-check flag does not apply.
    bool checkCharacters_ = true;
    int32_t quietZoneReducer_;
    std::array<int16_t, 4096> patternValues_{};  // six-element pattern index -> value, -1 if none
};

std::unique_ptr<SymbologyDecoder> CreateCode93Decoder(const DecoderSetup& setup);
