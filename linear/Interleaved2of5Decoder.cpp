#include "linear/Interleaved2of5Decoder.h"

#include <algorithm>
#include <cstring>

#include "pipeline/DecoderSetup.h"

namespace {

// Wide ("1") and narrow ("0") elements of each digit, index = digit.
constexpr std::array<const char*, 10> kDigitPatterns{
    "00110", "10001", "01001", "11000", "00101", "10100", "01100", "00011", "10010", "01010"};

int32_t LookUpDigit(const std::array<char, 5>& letters) {
    for (int32_t digit = 0; digit < static_cast<int32_t>(kDigitPatterns.size()); ++digit) {
        if (std::memcmp(letters.data(), kDigitPatterns[digit], letters.size()) == 0) return digit;
    }
    return -1;
}

int32_t ClampReducer(int32_t q) { return std::clamp(q, 1, 3); }

}  // namespace

Interleaved2of5Decoder::Interleaved2of5Decoder(int32_t quietZoneReducer, bool checkDigit)
    : SymbologyDecoder(kInterleaved2of5Traits),
      quietZoneReducer_(ClampReducer(quietZoneReducer)),
      checkDigit_(checkDigit) {
    digits_.reserve(64);
}

// The printer gives every wide element one width and every narrow one another: the gap between
// the narrowest wide and the widest narrow element of a colour is at least half the spread within
// either kind (blur squeezes narrow elements beside wide ones unevenly). Runs of another
// symbology with four widths (Code 93, Code 128) or of texture, ranked into two widest and three
// narrow, spread wider than that.
bool Interleaved2of5Decoder::ClassesStandApart(int32_t pairFirst, int32_t parity) const {
    int32_t narrowest[2] = {-1, -1}, widest[2] = {-1, -1};  // [0] narrow kind, [1] wide kind
    for (int32_t k = pairFirst + parity; k < pairFirst + kPairElements; k += 2) {
        const int32_t kind = elementLetters_[k] == '1' ? 1 : 0;
        const int32_t width = elementWidths_[k];
        if (narrowest[kind] < 0 || width < narrowest[kind]) narrowest[kind] = width;
        if (widest[kind] < 0 || width > widest[kind]) widest[kind] = width;
    }
    if (narrowest[0] < 0 || narrowest[1] < 0) return true;
    const int32_t gap = narrowest[1] - widest[0];
    return 2 * gap >= widest[1] - narrowest[1] && 2 * gap >= widest[0] - narrowest[0];
}

int32_t Interleaved2of5Decoder::ClassifyPairGroup(int32_t sum, int32_t first, const int32_t* runs, int32_t elements,
                                                  int32_t units) {
    if (runs == nullptr || first < 0 || units <= 0) return -1;
    if (elements != kStartElements && elements != kPairElements && elements != kStopElements) return -1;
    const int32_t* group = runs + first;
    if (sum <= 0) {
        sum = 0;
        for (int32_t k = 0; k < elements; ++k) sum += group[k];
    }

    // u is one and a half narrow units; runs far off the 2 : 1 model reject the group.
    const int64_t u = (3 * static_cast<int64_t>(sum)) / (2 * units);
    for (int32_t k = 0; k < elements; ++k) {
        elementWidths_[k] = group[k];
        elementLetters_[k] = '0';
        if (group[k] < u / 3 || group[k] > 4 * u) return -1;
    }

    // Marks the `wanted` widest elements of one colour (bars even, spaces odd; the first of
    // equals) and reports whether an unmarked one is as wide as the last one marked, or so near it
    // that the two cannot be a printed wide and narrow element: wide ones are at least twice the
    // narrow ones, and even an ink spread of a whole narrow width leaves bars three halves apart,
    // so one under five fourths of an unmarked one counts as a tie (lines of print and texture
    // give runs of nearly one width).
    auto markWidest = [this, elements](int32_t parity, int32_t wanted) {
        int32_t lastWidth = -1;
        for (int32_t round = 0; round < wanted; ++round) {
            int32_t widest = -1;
            for (int32_t k = parity; k < elements; k += 2) {
                if (elementLetters_[k] == '1') continue;
                if (widest < 0 || elementWidths_[k] > elementWidths_[widest]) widest = k;
            }
            if (widest < 0) break;
            elementLetters_[widest] = '1';
            lastWidth = elementWidths_[widest];
        }
        for (int32_t k = parity; k < elements; k += 2) {
            if (elementLetters_[k] != '0') continue;
            if (elementWidths_[k] == lastWidth || 4 * lastWidth < 5 * elementWidths_[k]) return true;
        }
        return false;
    };
    const bool barTie = markWidest(0, elements == kStopElements ? 3 : 2);
    const bool spaceTie = markWidest(1, 2);

    int32_t pairFirst = 0;
    int32_t flag = 0;
    if (elements == kStartElements) {
        for (int32_t k = 0; k < 4; ++k) {
            if (elementLetters_[k] != '0') return -1;
        }
        pairFirst = 4;
        flag = kStartCode;
    } else if (elements == kStopElements) {
        if (elementLetters_[10] != '1' || elementLetters_[11] != '0' || elementLetters_[12] != '0') return -1;
        flag = kStopCode;
    }

    // A tied colour leaves its digit to other lines; a colour ranked without a tie must stand
    // apart (the stop's wide bar is no part of its pair).
    if ((!barTie && !ClassesStandApart(pairFirst, 0)) || (!spaceTie && !ClassesStandApart(pairFirst, 1))) return -1;
    for (int32_t k = 0; k < 5; ++k) {
        barLetters_[k] = elementLetters_[pairFirst + 2 * k];
        spaceLetters_[k] = elementLetters_[pairFirst + 2 * k + 1];
    }
    const int32_t barDigit = barTie ? kUndetermined : LookUpDigit(barLetters_);
    const int32_t spaceDigit = spaceTie ? kUndetermined : LookUpDigit(spaceLetters_);
    if (barDigit < 0 || spaceDigit < 0) return -1;
    return barDigit * 16 + spaceDigit + flag;
}

void Interleaved2of5Decoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count,
                                      int32_t /*lineCoord*/, int32_t direction, int32_t threshold) {
    if (runs == nullptr || count < 2) return;
    const int32_t reducer = quietZoneReducer_;
    // Scan-line runs: odd elements are bars. A bar cut by the line's start is skipped. The window
    // starting at bar `first` is tested as a start pattern with the first digit pair (its first
    // kStartElements runs) and as the last digit pair with a stop pattern (its first kStopElements).
    int32_t first = runs[0] == 0 ? 3 : 1;
    if (first + 13 >= count) return;
    int32_t startWindowWidth = 0;
    for (int32_t k = 0; k < kStartElements; ++k) startWindowWidth += runs[first + k];

    for (; first + 13 < count; first += 2) {
        bool startHit = false;
        // A start needs a quiet zone in front (or the line's start) and a space behind that
        // belongs to the symbol.
        const bool quietBefore = first == 1 || runs[first - 1] > startWindowWidth / (2 * reducer);
        if (first + 14 < count && quietBefore && runs[first + 14] < startWindowWidth / 2) {
            const int32_t code = ClassifyPairGroup(startWindowWidth, first, runs, kStartElements, kStartUnits);
            if (code >= kStartCode && code < kStopCode) {
                const int32_t barDigit = (code - kStartCode) / 16;
                if (barDigit < kUndetermined) {
                    AddPatternHit(y0, runs, x0, first, kStartElements, direction, barDigit, true, threshold);
                    startHit = true;
                }
            }
        }
        if (!startHit) {
            // A stop needs a space in front that belongs to the symbol and a quiet zone behind
            // (or the line's end).
            const int32_t spaceBehind = runs[first + 13];
            const int32_t stopWindowWidth = startWindowWidth - spaceBehind;
            const bool quietBehind = first + 13 == count - 1 || spaceBehind > stopWindowWidth / (2 * reducer);
            if (runs[first - 1] < stopWindowWidth / 2 && quietBehind) {
                const int32_t code = ClassifyPairGroup(stopWindowWidth, first, runs, kStopElements, kStopUnits);
                if (code >= kStopCode) {
                    const int32_t spaceDigit = code % 16;
                    if (spaceDigit < kUndetermined) {
                        AddPatternHit(y0, runs, x0, first, kStopElements, direction, spaceDigit, false, threshold);
                    }
                }
            }
        }
        // Slide the window by one bar and one space.
        if (first + 15 < count) {
            startWindowWidth += runs[first + 14] + runs[first + 15] - runs[first] - runs[first + 1];
        }
    }
}

int32_t Interleaved2of5Decoder::CountFromRuns(int32_t runCount) {
    if (runCount > 36 && runCount % 10 == 7) return (runCount - 27) / 5;
    return -1;
}

bool Interleaved2of5Decoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack,
                                        PatternTrack* stopTrack) {
    if (count < 0 || runs == nullptr || CountFromRuns(count) == -1) return false;
    // 10 runs per digit pair plus the 7 runs of the start and stop patterns.
    if ((count - 7) / 10 * 2 > kMaxDigits) return false;

    digits_.clear();
    auto storePair = [this](int32_t code) {
        const int32_t barDigit = (code % 256) / 16;
        const int32_t spaceDigit = code % 16;
        digits_.push_back(static_cast<int16_t>(barDigit == kUndetermined ? -1 : barDigit));
        digits_.push_back(static_cast<int16_t>(spaceDigit == kUndetermined ? -1 : spaceDigit));
    };

    const int32_t startCode = ClassifyPairGroup(0, 0, runs, kStartElements, kStartUnits);
    if (startCode < kStartCode || startCode >= kStopCode) return false;
    storePair(startCode);

    int32_t position = kStartElements;
    while (count - position > kStopElements) {
        const int32_t code = ClassifyPairGroup(0, position, runs, kPairElements, kPairUnits);
        if (code < 0 || code >= kStartCode) return false;
        storePair(code);
        position += kPairElements;
    }
    if (count - position != kStopElements) return false;
    const int32_t stopCode = ClassifyPairGroup(0, position, runs, kStopElements, kStopUnits);
    if (stopCode < kStopCode) return false;
    storePair(stopCode);

    RecordCodeSequence(digits_.data(), static_cast<int32_t>(digits_.size()), startTrack, stopTrack);
    return true;
}

std::string Interleaved2of5Decoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = false;
    // An unread digit (−1) or an empty sequence has no text; it is reported as a failure so that
    // it never becomes an empty result.
    if (values == nullptr || count <= 0) {
        failed = true;
        return std::string();
    }
    for (int32_t k = 0; k < count; ++k) {
        if (values[k] < 0 || values[k] > 9) {
            failed = true;
            return std::string();
        }
    }

    if (checkDigit_) {
        // Modulo 10 with weight 3 on the digit before the check digit, 1 on the one before that, ...
        int32_t sum = values[count - 1];
        for (int32_t k = count - 2; k >= 0; --k) sum += ((count - 2 - k) % 2 == 0 ? 3 : 1) * values[k];
        if (sum % 10 != 0) {
            failed = true;
            return std::string();
        }
    }

    std::string text;
    text.reserve(count);
    for (int32_t k = 0; k < count; ++k) text.push_back(static_cast<char>('0' + values[k]));
    return text;
}

std::unique_ptr<SymbologyDecoder> CreateInterleaved2of5Decoder(const DecoderSetup& setup) {
    return std::make_unique<Interleaved2of5Decoder>(setup.quietZoneReducer, setup.errorCheck);
}
