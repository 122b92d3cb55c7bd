// Code 11: digits and the dash between start/stop characters, with one (C) or two (C and K)
// modulo-11 check characters that stay in the text.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/DecoderFramework.h"

struct DecoderSetup;

// One modulo-11 check character (unless two are asked for) lets one misread text in eleven
// through, and a tilted or shrunk symbol misreads alike on many lines: two lines must read it,
// and every character must be read alike on most of the lines that read it.
inline constexpr SymbologyTraits kCode11Traits = WeaklyCheckedTraits(MakeTraits(1, SymbologyFamily::kLinear), 2, true, false);

class Code11Decoder : public SymbologyDecoder {
public:
    static constexpr int32_t kType = kCode11Traits.symbologyId;
    static constexpr int32_t kDash = 10;
    static constexpr int32_t kStart = 11;
    static constexpr int32_t kStop = 12;
    // Runs of a character with its inter-character gap, and of the stop character alone.
    static constexpr int32_t kCharacterRuns = 6;
    static constexpr int32_t kStopRuns = 5;
    // Room of the value array: characters of one line, start and stop included.
    static constexpr int32_t kMaxCharacters = 100;

    Code11Decoder(int32_t quietZoneReducer, bool twoCheckCharacters);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override;
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return twoCheckCharacters_; }
    bool NeedsFlush() override { return false; }

    // Classifies runs[first ..]: 6 elements (a character with its gap, or the start) or 5 (the
    // stop). Returns the value 0 … 12 or −1.
    static int32_t ClassifyCode11(const int32_t* runs, int32_t first, int32_t elements);

private:
    std::array<int16_t, kMaxCharacters> values_{};
    int32_t valueCount_ = 0;
    bool twoCheckCharacters_;
    int32_t quietZoneReducer_;
};

std::unique_ptr<SymbologyDecoder> CreateCode11Decoder(const DecoderSetup& setup);
