#include "linear/Code39Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "linear/Code39Table.h"
#include "pipeline/DecoderSetup.h"

namespace {

constexpr int32_t kElements = 9;  // bar, space, ... bar
constexpr char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
static_assert(sizeof(kCharacters) - 1 == kCode39Table.size());

// The value the modulo-43 check counts: "*" sits at 39 in our values, so the four characters
// after it are one above their standard values.
int32_t StandardValue(int32_t value) { return value >= 40 ? value - 1 : value; }

// Whether the nine runs can classify as "*" (narrow bar, wide space, narrow bar, narrow space,
// wide bar, narrow space, wide bar, narrow space, narrow bar). The classification calls the
// first of the widest spaces wide, so space 1 must be at least as wide as every other space,
// and it refuses a third bar as wide as the narrower wide bar, so bars 0, 2 and 8 must be
// narrower than both bars 4 and 6. Windows failing this are not worth classifying.
bool MayBeStartStop(const int32_t* runs) {
    const int32_t widestOtherSpace = std::max({runs[3], runs[5], runs[7]});
    const int32_t widestNarrowBar = std::max({runs[0], runs[2], runs[8]});
    return runs[1] >= widestOtherSpace && widestNarrowBar < std::min(runs[4], runs[6]);
}

}  // namespace

Code39Decoder::Code39Decoder(bool checkCharacter) : SymbologyDecoder(kCode39Traits), checkCharacter_(checkCharacter) {
    for (const Code39Character& character : kCode39Table) {
        patternMap_.emplace(character.pattern, static_cast<int16_t>(character.value));
    }
}

int32_t Code39Decoder::ClassifyCharacter(const int32_t* runs, int32_t first, bool endCharacter) {
    int64_t sum = 0;
    int32_t widest = 0;
    int32_t narrowest = 0;
    for (int32_t k = 0; k < kElements; ++k) {
        widths_[k] = runs[first + k];
        sum += widths_[k];
        if (k == 0 || widths_[k] > widest) widest = widths_[k];
        if (k == 0 || widths_[k] < narrowest) narrowest = widths_[k];
    }
    // Only the ratio bounds limit narrow against wide; the classes come from ranks.
    if (widest > (4 * sum) / 9 || narrowest < (sum / 9) / 4) return -1;

    int32_t widestBar = 0;
    for (int32_t k = 0; k < kElements; k += 2) widestBar = std::max(widestBar, widths_[k]);
    int32_t narrowSpace = 1;
    for (int32_t k = 3; k < kElements; k += 2) {
        if (widths_[k] < widths_[narrowSpace]) narrowSpace = k;
    }
    bool otherSpacesWiderThanBars = true;
    for (int32_t k = 1; k < kElements; k += 2) {
        if (k != narrowSpace && widths_[k] <= widestBar) otherSpacesWiderThanBars = false;
    }

    std::fill(std::begin(classes_), std::end(classes_), 1);
    if (otherSpacesWiderThanBars) {
        // Three wide spaces ($ / + %): every bar and the narrowest space are narrow.
        for (int32_t k = 1; k < kElements; k += 2) {
            if (k == narrowSpace) continue;
            if (widths_[k] == widths_[narrowSpace]) return -1;
            classes_[k] = 2;
        }
    } else {
        // One wide space and two wide bars.
        int32_t wideSpace = 1;
        for (int32_t k = 3; k < kElements; k += 2) {
            if (widths_[k] > widths_[wideSpace]) wideSpace = k;
        }
        int32_t sharing = 0;
        for (int32_t k = 1; k < kElements; k += 2) {
            if (widths_[k] == widths_[wideSpace]) ++sharing;
        }
        if (sharing >= 2 && !(endCharacter && wideSpace == 1)) return -1;
        classes_[wideSpace] = 2;

        int32_t firstWideBar = 0;
        for (int32_t k = 2; k < kElements; k += 2) {
            if (widths_[k] > widths_[firstWideBar]) firstWideBar = k;
        }
        int32_t secondWideBar = -1;
        for (int32_t k = 0; k < kElements; k += 2) {
            if (k == firstWideBar) continue;
            if (secondWideBar < 0 || widths_[k] > widths_[secondWideBar]) secondWideBar = k;
        }
        for (int32_t k = 0; k < kElements; k += 2) {
            if (k != firstWideBar && k != secondWideBar && widths_[k] >= widths_[secondWideBar]) return -1;
        }
        classes_[firstWideBar] = 2;
        classes_[secondWideBar] = 2;
    }

    uint32_t pattern = 0;
    for (int32_t k = 0; k < kElements; ++k) pattern = pattern * 10 + static_cast<uint32_t>(classes_[k]);
    auto found = patternMap_.find(pattern);
    return found == patternMap_.end() ? -1 : found->second;
}

void Code39Decoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t,
                             int32_t direction, int32_t threshold) {
    if (runs == nullptr || count < 10) return;
    int64_t windowSum = 0;
    for (int32_t k = 1; k <= 9; ++k) windowSum += runs[k];

    // A symbol may begin at the very start of the line: no quiet zone asked for.
    if (count >= 11 && runs[10] < windowSum / 2 && MayBeStartStop(runs + 1) &&
        ClassifyCharacter(runs, 1, true) == kStartStop) {
        AddPatternHit(y0, runs, x0, 1, kElements, direction, kStartStop, true, threshold);
    }

    for (int32_t i = 3; i + 9 < count; i += 2) {
        windowSum += runs[i + 7] + runs[i + 8] - runs[i - 2] - runs[i - 1];
        const int32_t before = runs[i - 1];
        const int32_t after = runs[i + 9];
        bool isStart = false;
        if (before > windowSum / 3 && after < windowSum / 2) {
            isStart = true;
        } else if (!(after > windowSum / 3 && before < windowSum / 2)) {
            continue;
        }
        if (!MayBeStartStop(runs + i) || ClassifyCharacter(runs, i, true) != kStartStop) continue;
        AddPatternHit(y0, runs, x0, i, kElements, direction, kStartStop, isStart, threshold);
    }

    // Likewise a symbol may end at the very end of the line (a stop with no space after it):
    // the line's last nine runs, when they end on a bar.
    const int32_t last = count - kElements;
    if (last >= 1 && last % 2 == 1) {
        int64_t lastSum = 0;
        for (int32_t k = last; k < count; ++k) lastSum += runs[k];
        if (runs[last - 1] < lastSum / 2 && MayBeStartStop(runs + last) &&
            ClassifyCharacter(runs, last, true) == kStartStop) {
            AddPatternHit(y0, runs, x0, last, kElements, direction, kStartStop, false, threshold);
        }
    }
}

namespace {

// Character j's width with half the gap that follows it (the last character takes the gap before).
int64_t CharacterPitch(const int32_t* runs, int32_t j, int32_t characters) {
    int64_t width = 0;
    for (int32_t k = 10 * j; k < 10 * j + 9; ++k) width += runs[k];
    const int32_t gap = j < characters - 1 ? runs[10 * j + 9] : runs[10 * j - 1];
    return width + gap / 2;
}

// Every character within a fifth of the mean pitch.
bool PitchIsEven(const int32_t* runs, int32_t count, int32_t characters) {
    int64_t sum = 0;
    for (int32_t k = 0; k < count; ++k) sum += runs[k];
    const int64_t pitch = sum / characters;
    const int64_t tolerance = pitch / 5;
    for (int32_t j = 0; j < characters; ++j) {
        if (std::llabs(CharacterPitch(runs, j, characters) - pitch) > tolerance) return false;
    }
    return true;
}

// Seen at an angle, the pitch changes linearly from one end to the other: every character within
// an eighth of the line fitted through the pitches (least squares), and the far end at least
// kMinPitchRatio of the near end (steeper views blur the far end's narrow elements away anyway).
constexpr double kMinPitchRatio = 0.4;

bool PitchFollowsLine(const int32_t* runs, int32_t characters) {
    double sumJ = 0, sumP = 0, sumJJ = 0, sumJP = 0;
    for (int32_t j = 0; j < characters; ++j) {
        const double p = static_cast<double>(CharacterPitch(runs, j, characters));
        sumJ += j;
        sumP += p;
        sumJJ += static_cast<double>(j) * j;
        sumJP += j * p;
    }
    const double n = characters;
    const double denominator = n * sumJJ - sumJ * sumJ;
    const double slope = denominator > 0 ? (n * sumJP - sumJ * sumP) / denominator : 0.0;
    const double intercept = (sumP - slope * sumJ) / n;
    const double first = intercept;
    const double last = intercept + slope * (n - 1);
    if (first <= 0 || last <= 0 || std::min(first, last) < kMinPitchRatio * std::max(first, last)) return false;
    for (int32_t j = 0; j < characters; ++j) {
        const double fitted = intercept + slope * j;
        if (std::fabs(static_cast<double>(CharacterPitch(runs, j, characters)) - fitted) > fitted / 8) return false;
    }
    return true;
}

}  // namespace

int32_t Code39Decoder::CountFromRuns(int32_t runCount) {
    if (runCount <= 20 || runCount % 10 != 9) return -1;
    const int32_t characters = runCount / 10 + 1;
    // One line holds at most 100 characters; longer lines are not read.
    return characters > kMaxCharacters ? -1 : characters;
}

bool Code39Decoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack,
                               PatternTrack* stopTrack) {
    if (runs == nullptr || count <= 0) return false;
    const int32_t characters = CountFromRuns(count);
    if (characters == -1) return false;

    if (pitchMayChange ? !PitchFollowsLine(runs, characters) : !PitchIsEven(runs, count, characters)) return false;

    int16_t values[kMaxCharacters];
    const int32_t last = characters - 1;
    if (ClassifyCharacter(runs, 0, true) != kStartStop) return false;
    if (ClassifyCharacter(runs, 10 * last, true) != kStartStop) return false;
    values[0] = kStartStop;
    values[last] = kStartStop;
    for (int32_t j = 1; j < last; ++j) values[j] = static_cast<int16_t>(ClassifyCharacter(runs, 10 * j, false));
    RecordCodeSequence(values, characters, startTrack, stopTrack);
    return true;
}

std::string Code39Decoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = false;
    const int32_t minimum = checkCharacter_ ? 3 : 2;  // start, [check,] stop
    if (values == nullptr || count < minimum) {
        failed = true;
        return {};
    }
    for (int32_t k = 0; k < count; ++k) {
        if (values[k] < 0 || values[k] >= static_cast<int32_t>(kCode39Table.size())) {
            failed = true;
            return {};
        }
    }
    int32_t end = count - 1;  // the stop character
    if (checkCharacter_) {
        const int32_t check = values[count - 2];
        int32_t total = 0;
        for (int32_t k = 1; k <= count - 3; ++k) total += StandardValue(values[k]);
        // "*" is never a check character (its standard value would read as "$").
        if (check == kStartStop || total % 43 != StandardValue(check)) {
            failed = true;
            return {};
        }
        end = count - 2;
    }
    std::string text;
    for (int32_t k = 0; k < end; ++k) {
        if (values[k] == kStartStop) continue;
        text.push_back(kCharacters[values[k]]);
    }
    return text;
}

std::unique_ptr<SymbologyDecoder> CreateCode39Decoder(const DecoderSetup& setup) {
    return std::make_unique<Code39Decoder>(setup.errorCheck);
}
