// EAN-13: twelve coded digits, the first digit implied by the sets of the six left-hand ones.
// All lines of a track pair are summed into one profile, decoded once when the pair is flushed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "linear/EanUpcDecoder.h"

class Ean13Decoder final : public EanUpcDecoder {
public:
    static constexpr int32_t kType = kEan13Traits.symbologyId;
    static constexpr int32_t kRuns = 59;

    explicit Ean13Decoder(int32_t quietZoneReducer, AddOnReading addOns = {});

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
    // Whether one of the pair's lines, read alone (quantised, then by edges), gives the 13 digits.
    bool SomeLineReads(const std::array<int16_t, 13>& digits);

    // Sum of the run lengths of every line of the pair being read; empty between pairs.
    std::vector<int64_t> profile_;
    // The runs of every line summed into the profile, kRuns a line, to confirm a reading of the
    // sum that holds its check digit only once the digits' edge distances overrule the quantiser.
    std::vector<int32_t> lines_;
    PatternTrack* profileStart_ = nullptr;
    PatternTrack* profileStop_ = nullptr;
};

std::unique_ptr<SymbologyDecoder> CreateEan13Decoder(const DecoderSetup& setup);
