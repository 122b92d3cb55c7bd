#include "linear/Code11Decoder.h"

#include <algorithm>

#include "pipeline/DecoderSetup.h"

namespace {

// Elements bar first, 1 narrow and 2 wide. Values 0–9 and the dash (10) and the start (11) carry
// their narrow inter-character gap as a sixth element; the stop (12) stands alone.
constexpr std::array<int32_t, 13> kPatterns{
    111121, 211121, 121121, 221111, 112121, 212111, 122111, 111221, 211211, 211111,  // 0–9
    112111,                                                                          // -
    112211,                                                                          // start
    11221,                                                                           // stop
};

// Weighted modulo-11 sum of values[first … last], weights 1 … maxWeight from last backwards.
int32_t WeightedSum(const int16_t* values, int32_t first, int32_t last, int32_t maxWeight) {
    int32_t sum = 0;
    for (int32_t k = last; k >= first; --k) sum += ((last - k) % maxWeight + 1) * values[k];
    return sum % 11;
}

// Bars are compared with bars and spaces with spaces (ink spread moves them apart): a wide one
// must be more than five fourths as wide as the widest narrow one of its colour. Closer, or at
// five fourths exactly (5 against 4 pixels), the widths are a guess between characters that the
// one check character often lets through.
bool WideStandsApart(int32_t narrowestWide, int32_t widestNarrow) {
    return narrowestWide == 0 || 4 * narrowestWide > 5 * widestNarrow;
}

// Elements of value's pattern: widths from the line, wide flags from the table.
struct CharacterElements {
    const int32_t* runs;
    int32_t count;
    int32_t pattern;
    bool Wide(int32_t k) const {
        int32_t digits = pattern;
        for (int32_t step = k + 1; step < count; ++step) digits /= 10;
        return digits % 10 == 2;
    }
};

// Two neighbouring characters print their narrow and their wide elements alike: in each colour,
// every element the patterns call wide must stand apart from every one they call narrow. A line
// whose widths let one character's wide element come that close to its neighbour's narrow one
// was classified by a guess: the same widths with other means give other characters, and one
// misread of eleven passes the check character.
bool NeighboursAgree(const CharacterElements& first, const CharacterElements& second) {
    for (int32_t colour = 0; colour < 2; ++colour) {
        int32_t widestNarrow = 0, narrowestWide = 0;
        for (const CharacterElements* character : {&first, &second}) {
            for (int32_t k = colour; k < character->count; k += 2) {
                const int32_t width = character->runs[k];
                if (!character->Wide(k)) {
                    widestNarrow = std::max(widestNarrow, width);
                } else if (narrowestWide == 0 || width < narrowestWide) {
                    narrowestWide = width;
                }
            }
        }
        if (!WideStandsApart(narrowestWide, widestNarrow)) return false;
    }
    return true;
}

}  // namespace

Code11Decoder::Code11Decoder(int32_t quietZoneReducer, bool twoCheckCharacters)
    : SymbologyDecoder(kCode11Traits), twoCheckCharacters_(twoCheckCharacters),
      quietZoneReducer_(std::clamp(quietZoneReducer, 1, 3)) {}

int32_t Code11Decoder::ClassifyCode11(const int32_t* runs, int32_t first, int32_t elements) {
    if (runs == nullptr || first < 0 || (elements != kCharacterRuns && elements != kStopRuns)) return -1;
    const int32_t* group = runs + first;
    int32_t sum = 0;
    for (int32_t k = 0; k < elements; ++k) sum += group[k];
    const int32_t m = sum / elements;

    // Wide means wider than the character's mean element.
    std::array<bool, kCharacterRuns> wide{};
    int32_t wideCount = 0;
    for (int32_t k = 0; k < elements; ++k) {
        if (group[k] < m / 4 || group[k] > 4 * m) return -1;
        wide[k] = group[k] > m;
        if (wide[k]) ++wideCount;
    }
    // No character has three wide elements: the narrowest of them is taken as narrow.
    if (wideCount == 3) {
        int32_t narrowest = -1;
        for (int32_t k = 0; k < elements; ++k) {
            if (wide[k] && (narrowest < 0 || group[k] < group[narrowest])) narrowest = k;
        }
        wide[narrowest] = false;
    }

    for (int32_t colour = 0; colour < 2; ++colour) {
        int32_t narrowestWide = 0, widestNarrow = 0;
        for (int32_t k = colour; k < elements; k += 2) {
            if (!wide[k]) {
                widestNarrow = std::max(widestNarrow, group[k]);
            } else if (narrowestWide == 0 || group[k] < narrowestWide) {
                narrowestWide = group[k];
            }
        }
        if (!WideStandsApart(narrowestWide, widestNarrow)) return -1;
    }

    int32_t pattern = 0;
    for (int32_t k = 0; k < elements; ++k) pattern = pattern * 10 + (wide[k] ? 2 : 1);
    const int32_t from = elements == kStopRuns ? kStop : 0;
    const int32_t to = elements == kStopRuns ? kStop : kStart;
    for (int32_t value = from; value <= to; ++value) {
        if (kPatterns[value] == pattern) return value;
    }
    return -1;
}

void Code11Decoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t /*lineCoord*/,
                             int32_t direction, int32_t threshold) {
    if (runs == nullptr || count < 2) return;
    const int32_t q = quietZoneReducer_;
    // Scan-line runs: odd elements are bars. A bar cut by the line's start is skipped.
    int32_t i = runs[0] == 0 ? 3 : 1;
    if (i + 5 >= count) return;
    int32_t f = 0;
    for (int32_t k = 0; k < kCharacterRuns; ++k) f += runs[i + k];

    for (; i + 5 < count; i += 2) {
        const bool startZone =
            i + 6 < count && (i == 1 || runs[i - 1] > f / (2 * q)) && runs[i + 6] < f / 2;
        if (startZone && ClassifyCode11(runs, i, kCharacterRuns) == kStart) {
            AddPatternHit(y0, runs, x0, i, kCharacterRuns, direction, kStart, true, threshold);
        } else if (runs[i - 1] < f / 2 && (i + 5 == count - 1 || runs[i + 5] > f / (2 * q)) &&
                   ClassifyCode11(runs, i, kStopRuns) == kStop) {
            AddPatternHit(y0, runs, x0, i, kStopRuns, direction, kStop, false, threshold);
        }
        if (i + 7 < count) f += runs[i + 6] + runs[i + 7] - runs[i] - runs[i + 1];
    }
}

int32_t Code11Decoder::CountFromRuns(int32_t runCount) {
    if (runCount > 16 && runCount % 6 == 5) return runCount / 6 + 1;
    return -1;
}

bool Code11Decoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack,
                               PatternTrack* stopTrack) {
    if (count < 0 || runs == nullptr) return false;
    const int32_t characters = CountFromRuns(count);
    if (characters == -1 || characters > kMaxCharacters) return false;

    valueCount_ = 0;
    if (ClassifyCode11(runs, 0, kCharacterRuns) != kStart) return false;
    values_[valueCount_++] = kStart;
    int32_t position = kCharacterRuns;
    for (; count - position > kStopRuns; position += kCharacterRuns) {
        const int32_t value = ClassifyCode11(runs, position, kCharacterRuns);
        // Only digits and the dash may stand between start and stop.
        if (value < 0 || value > kDash) return false;
        values_[valueCount_++] = static_cast<int16_t>(value);
    }
    if (count - position != kStopRuns || ClassifyCode11(runs, position, kStopRuns) != kStop) return false;
    values_[valueCount_++] = kStop;

    for (int32_t k = 0; k + 1 < valueCount_; ++k) {
        const int32_t secondCount = k + 1 == valueCount_ - 1 ? kStopRuns : kCharacterRuns;
        const CharacterElements first{runs + k * kCharacterRuns, kCharacterRuns, kPatterns[values_[k]]};
        const CharacterElements second{runs + (k + 1) * kCharacterRuns, secondCount, kPatterns[values_[k + 1]]};
        if (!NeighboursAgree(first, second)) return false;
    }

    RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
    return true;
}

std::string Code11Decoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = true;
    // Start, at least one data character, the check characters, stop.
    const int32_t checkCount = twoCheckCharacters_ ? 2 : 1;
    if (values == nullptr || count < 3 + checkCount) return std::string();
    for (int32_t k = 1; k <= count - 2; ++k) {
        if (values[k] < 0 || values[k] > kDash) return std::string();
    }

    // C over the data, K over the data and C. With one check asked for, a symbol that carries
    // both is read as well: past nine characters K no longer passes for a C (the weights restart
    // at different places), and the only readings of such a symbol that pass the one check are
    // misreads.
    const auto bothChecksHold = [values, count] {
        const int32_t c = count - 3;
        return c >= 2 && WeightedSum(values, 1, c - 1, 10) == values[c] && WeightedSum(values, 1, c, 9) == values[c + 1];
    };
    if (twoCheckCharacters_) {
        if (!bothChecksHold()) return std::string();
    } else if (WeightedSum(values, 1, count - 3, 10) != values[count - 2] && !bothChecksHold()) {
        return std::string();
    }

    failed = false;
    std::string text;
    text.reserve(count - 2);
    for (int32_t k = 1; k <= count - 2; ++k) text.push_back(values[k] == kDash ? '-' : static_cast<char>('0' + values[k]));
    return text;
}

std::unique_ptr<SymbologyDecoder> CreateCode11Decoder(const DecoderSetup& setup) {
    return std::make_unique<Code11Decoder>(setup.quietZoneReducer, setup.errorCheck);
}
