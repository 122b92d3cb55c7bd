// Interleaved 2 of 5: digit pairs (five bars carry one digit, the five interleaved spaces the
// next) between a narrow start pattern and a wide-bar stop pattern.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/DecoderFramework.h"

struct DecoderSetup;

// The check digit is optional and verified only on request.
inline constexpr SymbologyTraits kInterleaved2of5Traits =
    WeaklyCheckedTraits(MakeTraits(6, SymbologyFamily::kLinear), 2, true, true);

class Interleaved2of5Decoder : public SymbologyDecoder {
public:
    static constexpr int32_t kType = kInterleaved2of5Traits.symbologyId;
    // Group sizes in runs and their widths in narrow units under a 2 : 1 wide-to-narrow model.
    static constexpr int32_t kStartElements = 14, kStartUnits = 18;
    static constexpr int32_t kPairElements = 10, kPairUnits = 14;
    static constexpr int32_t kStopElements = 13, kStopUnits = 18;
    // Flags added to a group code for the start and stop groups.
    static constexpr int32_t kStartCode = 256, kStopCode = 512;
    // A digit whose wide elements tie with a narrow one.
    static constexpr int32_t kUndetermined = 10;
    // Most digits one line may hold: the room of a code sequence.
    static constexpr int32_t kMaxDigits = CodeSequence::kCapacity;

    Interleaved2of5Decoder(int32_t quietZoneReducer, bool checkDigit);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override;
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return checkDigit_; }

    // Classifies runs[first ..] as a start (14 runs, 18 units), middle pair (10, 14) or stop
    // group (13, 18): bar digit × 16 + space digit, plus 256 for a start or 512 for a stop group;
    // a digit is 10 when its wide elements tie with a narrow one. −1 when the group does not fit.
    // sum is the pixel sum of the runs, or 0 to have it computed.
    int32_t ClassifyPairGroup(int32_t sum, int32_t first, const int32_t* runs, int32_t elements, int32_t units);

private:
    // Whether the wide and the narrow elements of one colour (bars 0, spaces 1) of the digit pair
    // at element pairFirst of the group just classified stand apart.
    bool ClassesStandApart(int32_t pairFirst, int32_t parity) const;
    std::array<char, kStartElements> elementLetters_{};
    std::array<char, 5> barLetters_{};
    std::array<char, 5> spaceLetters_{};
    std::array<int32_t, kStartElements> elementWidths_{};
    int32_t quietZoneReducer_;
    bool checkDigit_;
    std::vector<int16_t> digits_;
};

std::unique_ptr<SymbologyDecoder> CreateInterleaved2of5Decoder(const DecoderSetup& setup);
