#include "linear/Code93Decoder.h"

#include <algorithm>
#include <cstdlib>

#include "linear/Code93Table.h"
#include "linear/ModuleQuantiser.h"
#include "pipeline/DecoderSetup.h"

namespace mq = module_quantiser;

namespace {

// The 43 data characters of values 0..42.
constexpr char kDataCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
static_assert(sizeof(kDataCharacters) - 1 == 43);

// The character a shift character (43..46) and a letter (0 = A .. 25 = Z) stand for.
char FullAsciiCharacter(int32_t shift, int32_t letter) {
    switch (shift) {
        case Code93Decoder::kShiftDollar:
            return static_cast<char>(1 + letter);  // control characters 1..26
        case Code93Decoder::kShiftPercent:
            if (letter <= 4) return static_cast<char>(27 + letter);
            if (letter <= 9) return static_cast<char>(';' + letter - 5);
            if (letter <= 14) return static_cast<char>('[' + letter - 10);
            if (letter <= 19) return static_cast<char>('{' + letter - 15);  // up to code 127
            if (letter == 20) return '\0';
            if (letter == 21) return '@';
            if (letter == 22) return '`';
            return '\x7f';
        case Code93Decoder::kShiftSlash:
            if (letter <= 14) return static_cast<char>('!' + letter);
            if (letter <= 24) return ' ';
            return ':';
        default:
            return static_cast<char>('a' + letter);
    }
}

// Every character spans nine modules, so neighbouring characters are about as wide: within a
// quarter of the wider one (a view at an angle changes the width slowly along the line). Runs of
// another symbology whose six-run groups happen to quantise to characters, such as an
// Interleaved 2 of 5 symbol's narrow and three-times-wide elements, give groups of unlike widths.
// The stop is measured without its termination bar; an unread K, left for other lines to supply,
// is passed over.
bool NeighbouringPitchesAgree(const int32_t* runs, int32_t count, const std::vector<int16_t>& values) {
    int64_t previous = 0;
    for (int32_t first = 0; first + Code93Decoder::kCharacterRuns < count; first += Code93Decoder::kCharacterRuns) {
        if (values[static_cast<size_t>(first / Code93Decoder::kCharacterRuns)] < 0) continue;
        int64_t pitch = 0;
        for (int32_t k = first; k < first + Code93Decoder::kCharacterRuns; ++k) pitch += runs[k];
        if (previous != 0 && 4 * std::llabs(pitch - previous) > std::max(pitch, previous)) return false;
        previous = pitch;
    }
    return true;
}

// Weighted sum of values[last] down to values[1], weights 1, 2, ... restarting after maxWeight.
int64_t WeightedSum(const int16_t* values, int32_t last, int32_t maxWeight) {
    int64_t sum = 0;
    for (int32_t i = last, j = 0; i >= 1; --i, ++j) sum += static_cast<int64_t>(j % maxWeight + 1) * values[i];
    return sum;
}

}  // namespace

Code93Decoder::Code93Decoder(int32_t quietZoneReducer)
    : SymbologyDecoder(kCode93Traits), quietZoneReducer_(std::clamp(quietZoneReducer, 1, 3)) {
    patternValues_.fill(-1);
    for (const Code93Character& entry : kCode93Table) {
        if (entry.value == kStop) continue;  // the seven-element stop is matched on its own
        const int32_t index = mq::SixElementIndexOfNumber(entry.pattern);
        if (index >= 0 && patternValues_[index] < 0) patternValues_[index] = static_cast<int16_t>(entry.value);
    }
    values_.reserve(kMaxValues);
}

int32_t Code93Decoder::LookUp(const int64_t* modules, int32_t elements, int32_t lowest, int32_t highest) const {
    int32_t value = -1;
    if (elements == kCharacterRuns) {
        const int32_t index = mq::SixElementIndex(modules);
        if (index >= 0) value = patternValues_[index];
    } else if (mq::ModulesEqualNumber(modules, elements, kCode93Table[kStop].pattern)) {
        value = kStop;
    }
    if (value < lowest || value > highest) return -1;
    return value;
}

int32_t Code93Decoder::ClassifyCode93(const int32_t* runs, int32_t first, int32_t elements, int32_t modules,
                                      int32_t lowest, int32_t highest) const {
    if (runs == nullptr || (elements != kCharacterRuns && elements != kStopRuns) || modules <= 0) return -1;
    const int32_t* r = runs + first;
    int64_t total = 0;
    int64_t scaled[mq::kMaxElements];
    for (int32_t i = 0; i < elements; ++i) {
        if (r[i] <= 0) return -1;
        total += r[i];
        scaled[i] = static_cast<int64_t>(r[i]) * modules;
    }

    if (lowest == highest && lowest >= kStartStop && lowest <= kStop) {
        // The start and stop searches try nearly every window of a line: first make sure a walk
        // either way can give the one pattern wanted.
        const int32_t wantedElements = lowest == kStop ? kStopRuns : kCharacterRuns;
        if (elements != wantedElements) return -1;
        int64_t wanted[mq::kMaxElements];
        mq::PatternModules(kCode93Table[lowest].pattern, elements, wanted);
        if (!mq::CarriedMayGive(scaled, elements, total, wanted, true) &&
            !mq::CarriedMayGive(scaled, elements, total, wanted, false)) {
            return -1;
        }
    }

    int64_t carriedK[mq::kMaxElements], carriedRem[mq::kMaxElements];
    int64_t k[mq::kMaxElements], rem[mq::kMaxElements];
    int32_t value;
    // Left to right with carried remainders, then with the most doubtful of elements 0..4 reversed;
    // a stop's termination bar keeps its first reading.
    mq::QuantiseCarried(scaled, elements, total, true, -1, carriedK, carriedRem);
    if ((value = LookUp(carriedK, elements, lowest, highest)) >= 0) return value;
    mq::QuantiseCarried(scaled, elements, total, true, mq::LargestRemainderElement(carriedRem, 0, 4), k, rem);
    if (elements == kStopRuns) k[6] = carriedK[6];
    if ((value = LookUp(k, elements, lowest, highest)) >= 0) return value;
    // The same from right to left, reversing the most doubtful of elements 5..1.
    mq::QuantiseCarried(scaled, elements, total, false, -1, carriedK, carriedRem);
    if ((value = LookUp(carriedK, elements, lowest, highest)) >= 0) return value;
    mq::QuantiseCarried(scaled, elements, total, false, mq::LargestRemainderElement(carriedRem, 5, 1), k, rem);
    return LookUp(k, elements, lowest, highest);
}

void Code93Decoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t /*lineCoord*/,
                             int32_t direction, int32_t threshold) {
    if (runs == nullptr || count < kStopRuns) return;
    // The quiet-zone divisor 2q as a constant: the searches test every window of every line.
    switch (quietZoneReducer_) {
        case 1: ScanWindows<2>(x0, y0, runs, count, direction, threshold); break;
        case 2: ScanWindows<4>(x0, y0, runs, count, direction, threshold); break;
        default: ScanWindows<6>(x0, y0, runs, count, direction, threshold); break;
    }
}

template <int64_t kQuietDivisor>
void Code93Decoder::ScanWindows(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t direction,
                                int32_t threshold) {
    // A line that begins dark has a 0 in front; its first bar and space are never part of a window.
    const int32_t firstWindow = runs[0] == 0 ? 3 : 1;
    int64_t e = 0;  // the sum of the window's six runs, moved on by two runs per window
    for (int32_t i = firstWindow; i + 6 < count; i += 2) {
        if (i == firstWindow) {
            for (int32_t j = 0; j < kCharacterRuns; ++j) e += runs[i + j];
        } else {
            e += static_cast<int64_t>(runs[i + 4]) + runs[i + 5] - runs[i - 2] - runs[i - 1];
        }
        const int64_t before = runs[i - 1];
        if ((i == 1 || before > e / kQuietDivisor) && runs[i + 6] < e / 2) {
            if (ClassifyCode93(runs, i, kCharacterRuns, kCharacterModules, kStartStop, kStartStop) == kStartStop) {
                AddPatternHit(y0, runs, x0, i, kCharacterRuns, direction, kStartStop, true, threshold);
            }
        }
        // The stop begins with the start's own pattern, so a stop is looked for on every window, also
        // where that pattern was just reported as a start (the reducer can let the space in front of a
        // stop pass the start's quiet-zone test).
        if (before < e / 2 && i + 7 < count && (i + 7 == count - 1 || runs[i + 7] > e / kQuietDivisor)) {
            if (ClassifyCode93(runs, i, kStopRuns, kStopModules, kStop, kStop) == kStop) {
                AddPatternHit(y0, runs, x0, i, kStopRuns, direction, kStop, false, threshold);
            }
        }
    }
}

int32_t Code93Decoder::CountFromRuns(int32_t runCount) {
    if (runCount > 18 && runCount % 6 == 1) return runCount / 6;
    return -1;
}

bool Code93Decoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack,
                               PatternTrack* stopTrack) {
    const int32_t characters = CountFromRuns(count);
    // A line with more characters than the value array holds is not decoded.
    if (runs == nullptr || characters < 0 || characters > kMaxValues) return false;
    if (ClassifyCode93(runs, 0, kCharacterRuns, kCharacterModules, kStartStop, kStartStop) != kStartStop) return false;
    values_.clear();
    values_.push_back(static_cast<int16_t>(kStartStop));
    int32_t position = kCharacterRuns;
    while (count - position >= kStopRuns + 1) {
        int32_t value = ClassifyCode93(runs, position, kCharacterRuns, kCharacterModules, 0, kShiftPlus);
        if (value < 0) {
            // Only the K check character may stay unread: other lines supply it in the vote.
            const bool isCheckK = position + kCharacterRuns + kStopRuns == count;
            if (!isCheckK) return false;
            value = -1;
        }
        values_.push_back(static_cast<int16_t>(value));
        position += kCharacterRuns;
    }
    if (position + kStopRuns != count) return false;
    if (ClassifyCode93(runs, position, kStopRuns, kStopModules, kStop, kStop) != kStop) return false;
    values_.push_back(static_cast<int16_t>(kStop));
    if (!NeighbouringPitchesAgree(runs, count, values_)) return false;
    RecordCodeSequence(values_.data(), static_cast<int32_t>(values_.size()), startTrack, stopTrack);
    return true;
}

std::string Code93Decoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = true;
    if (values == nullptr || count < 4) return {};
    if (values[0] != kStartStop || values[count - 1] != kStop) return {};
    for (int32_t i = 1; i <= count - 2; ++i) {
        if (values[i] < 0 || values[i] > kShiftPlus) return {};
    }
    if (checkCharacters_) {
        if (WeightedSum(values, count - 4, 20) % 47 != values[count - 3]) return {};
        if (WeightedSum(values, count - 3, 15) % 47 != values[count - 2]) return {};
    }
    failed = false;

    std::string text;
    int32_t shift = -1;
    for (int32_t i = 1; i <= count - 4; ++i) {
        const int32_t v = values[i];
        if (shift >= 0) {
            // A shift followed by anything but a letter gives nothing for the pair.
            if (v >= 10 && v <= 35) text += FullAsciiCharacter(shift, v - 10);
            shift = -1;
        } else if (v >= kShiftDollar) {
            shift = v;
        } else {
            text += kDataCharacters[v];
        }
    }
    return text;
}

std::unique_ptr<SymbologyDecoder> CreateCode93Decoder(const DecoderSetup& setup) {
    return std::make_unique<Code93Decoder>(setup.quietZoneReducer);
}
