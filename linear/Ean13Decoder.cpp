#include "linear/Ean13Decoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pipeline/DecoderSetup.h"

Ean13Decoder::Ean13Decoder(int32_t quietZoneReducer, AddOnReading addOns)
    : EanUpcDecoder(kEan13Traits,
                    TableLayout{kEan13PatternTable.data(), static_cast<int32_t>(kEan13PatternTable.size()), 20, 39,
                                40, 49, 50, 13},
                    quietZoneReducer, addOns) {}

bool Ean13Decoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack,
                              PatternTrack* stopTrack) {
    if (count != -1) {
        if (count != kRuns || runs == nullptr) return false;
        // A profile left over from another pair (one that was never flushed) is not mixed in.
        if (!profile_.empty() && (profileStart_ != startTrack || profileStop_ != stopTrack)) profile_.clear();
        if (profile_.empty()) {
            profile_.assign(kRuns, 0);
            lines_.clear();
            profileStart_ = startTrack;
            profileStop_ = stopTrack;
        }
        for (int32_t j = 0; j < kRuns; ++j) profile_[j] += runs[j];
        lines_.insert(lines_.end(), runs, runs + kRuns);
        return true;
    }

    if (profile_.empty()) return false;
    // The summed lengths are quantised like the runs of a single line.
    std::array<int32_t, kRuns> summed{};
    bool fits = true;
    for (int32_t j = 0; j < kRuns; ++j) {
        if (profile_[j] > INT32_MAX) fits = false;
        summed[j] = static_cast<int32_t>(std::min<int64_t>(profile_[j], INT32_MAX));
    }
    profile_.clear();
    profileStart_ = profileStop_ = nullptr;
    if (!fits) return false;

    // The quantised reading first; one that fails its sets or its check digit is read again with
    // the digits' like-edge distances deciding where they disagree with the quantiser. That second
    // reading may change any of the twelve digits, which gives a misreading a second chance at the
    // check digit: lines that are not all of one symbol (bars of lettering, a symbol read against
    // its direction) pass it that way. It stands only when one of the pair's lines, read alone,
    // gives the same digits.
    for (bool byEdges : {false, true}) {
        if (!ReadEan13Digits(summed.data(), byEdges) || !CheckDigitHolds(13)) continue;
        std::array<int16_t, 13> digits{};
        std::copy_n(values_.begin(), digits.size(), digits.begin());
        if (byEdges && !SomeLineReads(digits)) break;
        std::copy(digits.begin(), digits.end(), values_.begin());
        valueCount_ = 13;
        lines_.clear();
        RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
        return true;
    }
    lines_.clear();
    // Neither holds: the quantised reading is recorded as it is, for the text test to refuse.
    if (!ReadEan13Digits(summed.data(), false)) return false;
    valueCount_ = 13;
    RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
    return true;
}

bool Ean13Decoder::SomeLineReads(const std::array<int16_t, 13>& digits) {
    for (size_t first = 0; first + kRuns <= lines_.size(); first += kRuns) {
        for (bool byEdges : {false, true}) {
            if (!ReadEan13Digits(lines_.data() + first, byEdges) || !CheckDigitHolds(13)) continue;
            if (std::equal(digits.begin(), digits.end(), values_.begin())) return true;
            break;
        }
    }
    return false;
}

bool Ean13Decoder::ReadEan13Digits(const int32_t* runs, bool byEdges) {
    // Values go in from position 1; the first digit, implied by the left-hand sets, goes in front.
    if (ReadDigits(runs, 5, 19, 5, byEdges) != 12) return false;
    std::memmove(values_.data() + 1, values_.data(), 12 * sizeof(int16_t));
    char parity[7] = {};
    for (int32_t j = 0; j < 6; ++j) parity[j] = values_[1 + j] < 10 ? 'A' : 'B';
    for (int32_t d = 0; d < 10; ++d) {
        if (std::strcmp(parity, kEan13FirstDigitParity[d]) == 0) {
            values_[0] = static_cast<int16_t>(d);
            return true;
        }
    }
    return false;
}

std::unique_ptr<SymbologyDecoder> CreateEan13Decoder(const DecoderSetup& setup) {
    return MakeRetailDecoder<Ean13Decoder>(setup);
}
