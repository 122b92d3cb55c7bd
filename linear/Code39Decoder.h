// Code 39 (standard character set, no Full ASCII): start/stop "*" on scan lines, characters
// classified by the rank of their element widths, optional modulo-43 check character.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "pipeline/DecoderFramework.h"

struct DecoderSetup;

inline constexpr SymbologyTraits kCode39Traits = MakeTraits(2, SymbologyFamily::kLinear);

class Code39Decoder : public SymbologyDecoder {
public:
    static constexpr int32_t kType = kCode39Traits.symbologyId;
    static constexpr int16_t kStartStop = 39;  // value of "*"
    static constexpr int32_t kMaxCharacters = 100;

    explicit Code39Decoder(bool checkCharacter);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord, int32_t direction,
                  int32_t threshold) override;
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return true; }
    bool NeedsFlush() override { return false; }

    // The value of the character in runs[first .. first + 8] (bar first), or -1. endCharacter
    // allows the tie between the first space and another that the start/stop character may show.
    int32_t ClassifyCharacter(const int32_t* runs, int32_t first, bool endCharacter);

private:
    int32_t widths_[9] = {};
    int32_t classes_[9] = {};
    bool checkCharacter_;
    std::unordered_map<uint32_t, int16_t> patternMap_;
};

std::unique_ptr<SymbologyDecoder> CreateCode39Decoder(const DecoderSetup& setup);
