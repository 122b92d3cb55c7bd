#include "linear/CodabarDecoder.h"

#include <algorithm>
#include <cstring>

#include "pipeline/DecoderSetup.h"

namespace {

// Elements bar first, "1" wide; index = value.
constexpr std::array<const char*, 20> kPatterns{
    "0000011", "0000110", "0001001", "1100000", "0010010",  // 0 1 2 3 4
    "1000010", "0100001", "0100100", "0110000", "1001000",  // 5 6 7 8 9
    "0001100", "0011000", "1000101", "1010001", "1010100",  // - $ : / .
    "0010101", "0011010", "0101001", "0001011", "0001110",  // + A B C D
};
constexpr char kCharacters[] = "0123456789-$:/.+ABCD";
static_assert(sizeof(kCharacters) - 1 == kPatterns.size(), "one character per pattern");

bool IsBar(int32_t element) { return element % 2 == 0; }

}  // namespace

CodabarDecoder::CodabarDecoder(int32_t quietZoneReducer)
    : SymbologyDecoder(kCodabarTraits), quietZoneReducer_(std::clamp(quietZoneReducer, 1, 3)) {}

int32_t CodabarDecoder::ClassifyCodabar(int32_t sum, const int32_t* runs, int32_t first, int32_t lowest,
                                        int32_t highest) {
    if (runs == nullptr || first < 0) return -1;
    const int32_t* group = runs + first;
    if (sum <= 0) {
        sum = 0;
        for (int32_t k = 0; k < kElements; ++k) sum += group[k];
    }
    for (int32_t k = 0; k < kElements; ++k) {
        if (group[k] < sum / 21 || group[k] > (sum / 7) * 3) return -1;
        elementWidths_[k] = group[k];
        patternLetters_[k] = '0';
        widthRanks_[k] = k;
    }

    // Widest first; equal widths keep the earlier element first. An insertion sort of the seven
    // ranks: every window of every scan line is sorted, and the library sort's set-up costs more
    // than the sort.
    for (int32_t k = 1; k < kElements; ++k) {
        const int32_t rank = widthRanks_[k];
        int32_t at = k;
        for (; at > 0 && elementWidths_[widthRanks_[at - 1]] < elementWidths_[rank]; --at) {
            widthRanks_[at] = widthRanks_[at - 1];
        }
        widthRanks_[at] = rank;
    }
    if (elementWidths_[widthRanks_[kElements - 1]] * 6 < elementWidths_[widthRanks_[0]]) return -1;

    const int32_t widest = widthRanks_[0];
    const int32_t second = widthRanks_[1];
    const int32_t third = widthRanks_[2];
    const int32_t fourth = widthRanks_[3];
    if (lowest >= kFirstEnd) {
        // The start/stop letters have three wide elements.
        patternLetters_[widest] = patternLetters_[second] = patternLetters_[third] = '1';
    } else if (IsBar(widest) && IsBar(second) && IsBar(third)) {
        // ":", "/", "." and "+" have three wide bars.
        patternLetters_[widest] = patternLetters_[second] = patternLetters_[third] = '1';
    } else {
        // Every other data character has one wide bar and one wide space.
        int32_t partner = -1;
        if (IsBar(widest) == IsBar(second)) {
            const bool wantBar = !IsBar(widest);
            if (IsBar(third) == wantBar) {
                partner = third;
            } else if (IsBar(fourth) == wantBar) {
                partner = fourth;
            }
        } else {
            partner = second;
        }
        if (partner < 0) return -1;
        patternLetters_[widest] = patternLetters_[partner] = '1';
    }

    if (!WideSetApart()) return -1;

    const int32_t from = std::max(lowest, 0);
    const int32_t to = std::min(highest, static_cast<int32_t>(kPatterns.size()) - 1);
    for (int32_t value = from; value <= to; ++value) {
        if (std::memcmp(patternLetters_.data(), kPatterns[value], kElements) == 0) return value;
    }
    return -1;
}

bool CodabarDecoder::WideSetApart() const {
    // Ink spread widens every bar and narrows every space alike, so bars are compared with bars
    // and spaces with spaces. A wide one no wider than a narrow one of its colour means the ranking
    // chose between equal widths, and Codabar, without a check character, would print whichever
    // character that choice spells. Printed wide elements are at least twice the narrow ones, and
    // even an ink spread of a whole narrow width leaves bars three halves apart; a wide element
    // under five fourths of a narrow one is text or texture (lines of print give 12 and 14 pixels).
    for (int32_t colour = 0; colour < 2; ++colour) {
        int32_t narrowest = 0, widestNarrow = 0;
        for (int32_t k = colour; k < kElements; k += 2) {
            const int32_t width = elementWidths_[k];
            if (patternLetters_[k] == '1') {
                if (narrowest == 0 || width < narrowest) narrowest = width;
            } else {
                widestNarrow = std::max(widestNarrow, width);
            }
        }
        if (narrowest != 0 && (narrowest <= widestNarrow || narrowest * 4 < widestNarrow * 5)) return false;
    }
    return true;
}

void CodabarDecoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t /*lineCoord*/,
                              int32_t direction, int32_t threshold) {
    if (runs == nullptr || count < 2) return;
    const int32_t q = quietZoneReducer_;
    // Scan-line runs: odd elements are bars. A bar cut by the line's start is skipped.
    int32_t i = runs[0] == 0 ? 3 : 1;
    if (i + 7 >= count) return;
    int32_t f = 0;
    for (int32_t k = 0; k < kElements; ++k) f += runs[i + k];

    for (; i + 7 < count; i += 2) {
        // A whole character width of quiet zone (divided by the reducer) before a start or after
        // a stop; a narrow gap on the other side.
        const bool isStart = (i == 1 || runs[i - 1] > f / q) && runs[i + 7] < f / 3;
        const bool isStop = !isStart && runs[i - 1] < f / 3 && (i + 7 == count - 1 || runs[i + 7] > f / q);
        if (isStart || isStop) {
            const int32_t value = ClassifyCodabar(f, runs, i, kFirstEnd, kLastEnd);
            if (value >= 0) AddPatternHit(y0, runs, x0, i, kElements, direction, value, isStart, threshold);
        }
        if (i + 8 < count) f += runs[i + 7] + runs[i + 8] - runs[i] - runs[i + 1];
    }
}

int32_t CodabarDecoder::CountFromRuns(int32_t runCount) {
    if (runCount > 22 && runCount % 8 == 7) return runCount / 8 - 1;
    return -1;
}

bool CodabarDecoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack,
                                PatternTrack* stopTrack) {
    if (count < 0 || runs == nullptr || CountFromRuns(count) == -1) return false;
    // Eight runs per character (seven elements and the gap), the last without its gap.
    const int32_t characters = (count + 1) / 8;
    if (characters > kMaxCharacters) return false;

    valueCount_ = 0;
    const int32_t startValue = ClassifyCodabar(0, runs, 0, kFirstEnd, kLastEnd);
    if (startValue < 0) return false;
    values_[valueCount_++] = static_cast<int16_t>(startValue);
    int32_t position = 8;
    for (; count - position > kElements; position += 8) {
        values_[valueCount_++] = static_cast<int16_t>(ClassifyCodabar(0, runs, position, kFirstData, kLastData));
    }
    const int32_t stopValue = ClassifyCodabar(0, runs, position, kFirstEnd, kLastEnd);
    if (stopValue < 0) return false;
    values_[valueCount_++] = static_cast<int16_t>(stopValue);

    RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
    return true;
}

std::string CodabarDecoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = false;
    std::string text;
    if (values == nullptr || count <= 0) {
        failed = true;
        return text;
    }
    text.reserve(count);
    for (int32_t k = 0; k < count; ++k) {
        // Voted values are always known; a −1 can only come from a caller's raw sequence.
        if (values[k] < 0 || values[k] >= static_cast<int16_t>(kPatterns.size())) {
            failed = true;
            return std::string();
        }
        text.push_back(kCharacters[values[k]]);
    }
    return text;
}

std::unique_ptr<SymbologyDecoder> CreateCodabarDecoder(const DecoderSetup& setup) {
    return std::make_unique<CodabarDecoder>(setup.quietZoneReducer);
}
