// Code 128: three start characters and a stop, eleven-module characters of three bars and three
// spaces quantised with bar-growth compensation, code sets A, B and C with SHIFT, and the
// mandatory modulo-103 check character. Lines whose start character fails are summed per run
// count and decoded once more when their track pair is flushed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/DecoderFramework.h"

struct DecoderSetup;

inline constexpr SymbologyTraits kCode128Traits = MakeTraits(4, SymbologyFamily::kLinear);

class Code128Decoder : public SymbologyDecoder {
public:
    static constexpr int32_t kType = kCode128Traits.symbologyId;
    static constexpr int32_t kStartA = 103, kStartB = 104, kStartC = 105, kStop = 106;
    static constexpr int32_t kShift = 98, kCodeC = 99, kCodeB = 100, kCodeA = 101, kFnc1 = 102;
    static constexpr int32_t kCharacterRuns = 6, kCharacterModules = 11;
    static constexpr int32_t kStopRuns = 7, kStopModules = 13;
    // Most values one line may give (start and stop included): the room of a code sequence.
    static constexpr int32_t kMaxValues = CodeSequence::kCapacity;
    // Most run counts profiled per track pair: a real symbol gives its lines one or two counts,
    // and noise must not make the profiles grow without bound.
    static constexpr size_t kMaxProfiles = 32;

    explicit Code128Decoder(int32_t quietZoneReducer);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override;
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return true; }
    bool NeedsFlush() override { return true; }

    // Classifies runs[first .. first + n - 1] (6 for a character, 7 for the stop; bar first) that
    // span `modules` modules into a value in [lowest, highest], or -1. gain is the bar growth in
    // pixels measured on the character before (BarGain), 0 for none.
    int32_t ClassifySymbol(const int64_t* runs, int32_t first, int32_t n, int32_t modules, int32_t lowest,
                           int32_t highest, int64_t gain) const;
    // Pixel width of the three bars of runs[first .. first + 5] minus what the table pattern of
    // value gives them at this character's pitch.
    int64_t BarGain(int32_t value, const int64_t* runs, int32_t first) const;

    // Profiles waiting for the flush of the current track pair (for tests).
    size_t ProfileCount() const { return profiles_.size(); }

private:
    // Summed runs of the lines of one track pair whose start character failed, per run count.
    struct RunProfile {
        int32_t runCount;
        std::vector<int64_t> sums;
    };

    // The start and stop search of ScanLine with the quiet-zone divisor 2q fixed.
    template <int64_t kQuietDivisor>
    void ScanWindows(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t direction, int32_t threshold);
    bool DecodeLine(const int64_t* runs, int32_t count, bool fromProfile, PatternTrack* startTrack,
                    PatternTrack* stopTrack);
    void AddToProfile(const int64_t* runs, int32_t count);
    // Table value of a quantised pattern if it lies in [lowest, highest], else -1; evenBars asks
    // for an even module sum over elements 0, 2 and 4.
    int32_t LookUp(const int64_t* modules, int32_t n, int32_t lowest, int32_t highest, bool evenBars) const;
    int32_t ClassifyStart(const int64_t* runs, int32_t first, const int64_t* scaled, int64_t total) const;
    int32_t ClassifyStop(const int64_t* runs, int32_t first, int64_t total) const;
    // False when no quantising step can turn the scaled widths into a start or stop in the range
    // (only ranges of starts and the stop are tested; any other range gives true).
    bool QuantisingMayGive(const int64_t* scaled, int32_t n, int64_t total, int32_t lowest, int32_t highest) const;
    // The value of the carried quantising in one direction, then of the same with its most
    // doubtful element rounded the other way, or -1.
    int32_t ClassifyCarried(const int64_t* scaled, int32_t n, int64_t total, bool leftToRight, int32_t lowest,
                            int32_t highest) const;

    std::vector<RunProfile> profiles_;
    std::vector<int16_t> values_;
    std::vector<int64_t> lineRuns_;
    int32_t quietZoneReducer_;
    std::array<int16_t, 4096> patternValues_{};  // six-element pattern index -> value, -1 if none
    // Module counts of Start A, Start B, Start C and the stop, for the quick rejects.
    std::array<std::array<int64_t, 7>, 4> startStopModules_{};
};

std::unique_ptr<SymbologyDecoder> CreateCode128Decoder(const DecoderSetup& setup);
