// Codabar: characters of four bars and three spaces, two or three of them wide, framed by the
// start/stop letters A to D, which stay in the text. No check character.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/DecoderFramework.h"

struct DecoderSetup;

inline constexpr SymbologyTraits kCodabarTraits = WeaklyCheckedTraits(MakeTraits(5, SymbologyFamily::kLinear), 2, true, true);

class CodabarDecoder : public SymbologyDecoder {
public:
    static constexpr int32_t kType = kCodabarTraits.symbologyId;
    static constexpr int32_t kElements = 7;
    // Value ranges: the data characters and the start/stop letters A–D.
    static constexpr int32_t kFirstData = 0, kLastData = 15;
    static constexpr int32_t kFirstEnd = 16, kLastEnd = 19;
    // Room of the value array: characters of one line, start and stop included.
    static constexpr int32_t kMaxCharacters = 100;

    explicit CodabarDecoder(int32_t quietZoneReducer);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override;
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return false; }
    bool NeedsFlush() override { return false; }

    // Classifies the seven runs runs[first ..] as a value in lowest … highest (16 … 19 for the
    // start/stop letters, 0 … 15 for data), or −1. sum is their pixel sum, or 0 to compute it.
    int32_t ClassifyCodabar(int32_t sum, const int32_t* runs, int32_t first, int32_t lowest, int32_t highest);

private:
    // Whether every element the classification took as wide is wider than every narrow one of the
    // same colour, by at least a fourth.
    bool WideSetApart() const;

    std::array<char, kElements> patternLetters_{};
    std::array<int32_t, kElements> elementWidths_{};
    std::array<int32_t, kElements> widthRanks_{};
    std::array<int16_t, kMaxCharacters> values_{};
    int32_t valueCount_ = 0;
    int32_t quietZoneReducer_;
};

std::unique_ptr<SymbologyDecoder> CreateCodabarDecoder(const DecoderSetup& setup);
