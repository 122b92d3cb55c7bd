#include "linear/Code128Decoder.h"

#include <algorithm>

#include "linear/Code128Table.h"
#include "linear/ModuleQuantiser.h"
#include "pipeline/DecoderSetup.h"

namespace mq = module_quantiser;

namespace {

enum class CodeSet { kA, kB, kC };

int64_t SumOf(const int64_t* runs, int32_t n) {
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += runs[i];
    return sum;
}

// Bar modules (first, third and fifth digit) of a six-digit table pattern.
int64_t BarModulesOf(uint32_t pattern) {
    const int64_t b1 = pattern / 100000 % 10;
    const int64_t b2 = pattern / 1000 % 10;
    const int64_t b3 = pattern / 10 % 10;
    return b1 + b2 + b3;
}

// The element of `indices` with the largest (largest = true) or smallest remainder; first wins ties.
int32_t ExtremeRemainder(const int64_t* remainders, const int32_t* indices, int32_t n, bool largest) {
    int32_t best = indices[0];
    for (int32_t j = 1; j < n; ++j) {
        const int32_t i = indices[j];
        if (largest ? remainders[i] > remainders[best] : remainders[i] < remainders[best]) best = i;
    }
    return best;
}

// Appends the character of value v read in code set A or B; code set changes are handled by the caller.
void AppendCharacter(std::string& text, int32_t v, CodeSet set) {
    if (set == CodeSet::kA) {
        if (v <= 63) {
            text += static_cast<char>(v + 32);
        } else if (v <= 95) {
            text += static_cast<char>(v - 64);  // control characters 0..31
        } else {
            text += '?';  // FNC1 to FNC4
        }
        return;
    }
    if (v <= 95) {
        text += static_cast<char>(v + 32);
    } else {
        text += '?';
    }
}

}  // namespace

Code128Decoder::Code128Decoder(int32_t quietZoneReducer)
    : SymbologyDecoder(kCode128Traits), quietZoneReducer_(std::clamp(quietZoneReducer, 1, 3)) {
    patternValues_.fill(-1);
    for (const Code128Pattern& entry : kCode128Table) {
        if (entry.value >= kStop) continue;  // the seven-element stop is matched on its own
        const int32_t index = mq::SixElementIndexOfNumber(entry.pattern);
        if (index >= 0 && patternValues_[index] < 0) patternValues_[index] = static_cast<int16_t>(entry.value);
    }
    for (int32_t value = kStartA; value <= kStop; ++value) {
        mq::PatternModules(kCode128Table[value].pattern, value == kStop ? kStopRuns : kCharacterRuns,
                           startStopModules_[value - kStartA].data());
    }
    values_.reserve(64);
}

int32_t Code128Decoder::LookUp(const int64_t* modules, int32_t n, int32_t lowest, int32_t highest,
                               bool evenBars) const {
    if (evenBars && (modules[0] + modules[2] + modules[4]) % 2 != 0) return -1;
    int32_t value = -1;
    if (n == kCharacterRuns) {
        const int32_t index = mq::SixElementIndex(modules);
        if (index >= 0) value = patternValues_[index];
    } else if (n == kStopRuns && mq::ModulesEqualNumber(modules, n, kCode128Table[kStop].pattern)) {
        value = kStop;
    }
    if (value < lowest || value > highest) return -1;
    return value;
}

// The three start characters differ in where their widest elements lie: Start A has its widest
// space second, Start B third, Start C has the widest bar third.
int32_t Code128Decoder::ClassifyStart(const int64_t* runs, int32_t first, const int64_t* scaled,
                                      int64_t total) const {
    const int64_t* r = runs + first;
    const int64_t widest = *std::max_element(r, r + kCharacterRuns);
    const int64_t narrowest = *std::min_element(r, r + kCharacterRuns);
    if (!(widest < total / 2 && narrowest > total / 20)) return -1;
    const int64_t b1 = scaled[0], s1 = scaled[1], b2 = scaled[2], s2 = scaled[3], b3 = scaled[4], s3 = scaled[5];
    const int64_t narrowGroup = std::max({s1, b2, b3});
    if (s2 > b1 && s2 > s3 && b1 >= narrowGroup && s3 >= narrowGroup) return kStartA;
    if (s3 > b1 && s3 > s2 && b1 >= narrowGroup && s2 >= narrowGroup) return kStartB;
    if (b3 >= b1 && b3 >= s2 && b3 >= s3 && std::min({b1, s2, s3}) >= std::max(s1, b2)) return kStartC;
    return -1;
}

// The stop 2331112: its second and third elements are the widest, its first and last bars next.
int32_t Code128Decoder::ClassifyStop(const int64_t* runs, int32_t first, int64_t total) const {
    const int64_t* r = runs + first;
    const int64_t widest = *std::max_element(r, r + kStopRuns);
    const int64_t narrowest = *std::min_element(r, r + kStopRuns);
    if (!(widest < total / 3 && narrowest > total / 24)) return -1;
    const int64_t b1 = r[0], s1 = r[1], b2 = r[2], s2 = r[3], b3 = r[4], s3 = r[5], b4 = r[6];
    const int64_t narrowGroup = std::max({s2, b3, s3});
    if (std::min(s1, b2) >= std::max(b1, b4) && std::min(b1, b4) >= narrowGroup) return kStop;
    return -1;
}

bool Code128Decoder::QuantisingMayGive(const int64_t* scaled, int32_t n, int64_t total, int32_t lowest,
                                       int32_t highest) const {
    // Only the start and stop searches are worth a test: they try nearly every window of a line.
    if (lowest < kStartA || highest > kStop || highest - lowest > 2) return true;
    for (int32_t value = lowest; value <= highest; ++value) {
        const int32_t elements = value == kStop ? kStopRuns : kCharacterRuns;
        if (elements != n) continue;
        const int64_t* modules = startStopModules_[value - kStartA].data();
        if (mq::EachMayGive(scaled, n, total, modules) || mq::CarriedMayGive(scaled, n, total, modules, true) ||
            mq::CarriedMayGive(scaled, n, total, modules, false)) {
            return true;
        }
    }
    return false;
}

namespace {

// Widths times modules.
void ScaleRuns(const int64_t* runs, int32_t n, int64_t modules, int64_t gain, int64_t* scaled) {
    for (int32_t i = 0; i < n; ++i) scaled[i] = runs[i] * modules;
    if (gain == 0) return;
    // Bars printed or imaged too wide (gain > 0) or too thin: move part of the excess measured on
    // the character before from every bar into the spaces.
    const int64_t c = (modules * gain) / 5;
    for (int32_t i = 0; i < n; ++i) {
        if (i % 2 == 1) {
            scaled[i] += c;
        } else if (scaled[i] > c) {
            scaled[i] -= c;
        }
    }
}

// Module counts of each element by itself; a sum one module off is mended at the element whose
// remainder lies nearest the rounding edge.
void QuantiseEachMended(const int64_t* scaled, int32_t n, int64_t total, int64_t modules, int64_t* k) {
    int64_t rem[mq::kMaxElements];
    mq::QuantiseEach(scaled, n, total, k, rem);
    int64_t moduleSum = 0;
    for (int32_t i = 0; i < n; ++i) moduleSum += k[i];
    if (moduleSum == modules - 1) {
        k[std::max_element(rem, rem + n) - rem] += 1;
    } else if (moduleSum == modules + 1) {
        k[std::min_element(rem, rem + n) - rem] -= 1;
    }
}

// Module counts of each element by itself. Bars carry an even number of modules: a sum one off is
// mended among the bars when their count is odd, else among the spaces.
void QuantiseEachMendedByBarParity(const int64_t* scaled, int32_t n, int64_t total, int64_t modules, int64_t* k) {
    int64_t rem[mq::kMaxElements];
    mq::QuantiseEach(scaled, n, total, k, rem);
    int64_t barModules = 0, spaceModules = 0;
    for (int32_t i = 0; i < n; ++i) (i % 2 == 0 ? barModules : spaceModules) += k[i];
    const int64_t missing = modules - barModules - spaceModules;
    if (missing != 1 && missing != -1) return;
    static constexpr int32_t kBars[] = {0, 2, 4, 6};
    static constexpr int32_t kSpaces[] = {1, 3, 5};
    const bool mendBars = barModules % 2 != 0;
    const int32_t* group = mendBars ? kBars : kSpaces;
    const int32_t groupSize = mendBars ? (n + 1) / 2 : n / 2;
    k[ExtremeRemainder(rem, group, groupSize, missing == 1)] += missing;
}

}  // namespace

int32_t Code128Decoder::ClassifySymbol(const int64_t* runs, int32_t first, int32_t n, int32_t modules,
                                       int32_t lowest, int32_t highest, int64_t gain) const {
    if (runs == nullptr || (n != kCharacterRuns && n != kStopRuns) || modules <= 0) return -1;
    const int64_t* r = runs + first;
    for (int32_t i = 0; i < n; ++i) {
        if (r[i] <= 0) return -1;
    }
    const int64_t total = SumOf(r, n);
    int64_t scaled[mq::kMaxElements];
    ScaleRuns(r, n, modules, gain, scaled);

    if (lowest >= kStartA && highest <= kStartC && n == kCharacterRuns) {
        const int32_t value = ClassifyStart(runs, first, scaled, total);
        if (value >= lowest && value <= highest) return value;
    }
    if (lowest == kStop && highest == kStop && n == kStopRuns) {
        if (ClassifyStop(runs, first, total) == kStop) return kStop;
    }
    if (!QuantisingMayGive(scaled, n, total, lowest, highest)) return -1;

    // The quantising variants in turn until one gives a value of the range.
    int64_t k[mq::kMaxElements];
    QuantiseEachMended(scaled, n, total, modules, k);
    int32_t value = LookUp(k, n, lowest, highest, true);
    if (value >= 0) return value;
    for (bool leftToRight : {true, false}) {
        if ((value = ClassifyCarried(scaled, n, total, leftToRight, lowest, highest)) >= 0) return value;
    }
    QuantiseEachMendedByBarParity(scaled, n, total, modules, k);
    return LookUp(k, n, lowest, highest, false);
}

int32_t Code128Decoder::ClassifyCarried(const int64_t* scaled, int32_t n, int64_t total, bool leftToRight,
                                        int32_t lowest, int32_t highest) const {
    // With carried remainders, then with the most doubtful decision reversed: among the first
    // five elements from the left, or the last five from the right.
    int64_t carriedK[mq::kMaxElements];
    int64_t carriedRem[mq::kMaxElements];
    mq::QuantiseCarried(scaled, n, total, leftToRight, -1, carriedK, carriedRem);
    const int32_t value = LookUp(carriedK, n, lowest, highest, true);
    if (value >= 0) return value;
    const int32_t doubtful =
        leftToRight ? mq::LargestRemainderElement(carriedRem, 0, 4) : mq::LargestRemainderElement(carriedRem, 5, 1);
    int64_t k[mq::kMaxElements];
    int64_t rem[mq::kMaxElements];
    mq::QuantiseCarried(scaled, n, total, leftToRight, doubtful, k, rem);
    if (n == kStopRuns) k[6] = carriedK[6];  // the termination bar keeps its first reading
    return LookUp(k, n, lowest, highest, true);
}

int64_t Code128Decoder::BarGain(int32_t value, const int64_t* runs, int32_t first) const {
    if (runs == nullptr || value < 0 || value >= kStop) return 0;
    const int64_t* r = runs + first;
    const int64_t total = SumOf(r, kCharacterRuns);
    return r[0] + r[2] + r[4] - BarModulesOf(kCode128Table[value].pattern) * total / kCharacterModules;
}

void Code128Decoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t /*lineCoord*/,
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
void Code128Decoder::ScanWindows(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t direction,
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
        const int64_t after = runs[i + 6];

        // A start needs about 5.5 modules of quiet zone (divided by the reducer) in front of it,
        // unless it begins the line.
        const bool startZone = (i == 1 || before > e / kQuietDivisor) && after < e / 2;
        // The stop is tested on every window, also where the start's quiet-zone test held: with the
        // reducer at 2 or 3 the space in front of a stop can pass that test.
        const bool stopZone =
            i + 7 < count && before < e && (i + 7 == count - 1 || runs[i + 7] > (e + after) / kQuietDivisor);
        if (!startZone && !stopZone) continue;

        int64_t window[kStopRuns];
        for (int32_t j = 0; j < kStopRuns; ++j) window[j] = runs[i + j];
        if (startZone) {
            const int32_t value = ClassifySymbol(window, 0, kCharacterRuns, kCharacterModules, kStartA, kStartC, 0);
            if (value >= 0) AddPatternHit(y0, runs, x0, i, kCharacterRuns, direction, value, true, threshold);
        }
        if (stopZone && ClassifySymbol(window, 0, kStopRuns, kStopModules, kStop, kStop, 0) == kStop) {
            AddPatternHit(y0, runs, x0, i, kStopRuns, direction, kStop, false, threshold);
        }
    }
}

int32_t Code128Decoder::CountFromRuns(int32_t runCount) {
    if (runCount > 12 && runCount % 6 == 1) return runCount / 6;
    return -1;
}

bool Code128Decoder::DecodeLine(const int64_t* runs, int32_t count, bool fromProfile, PatternTrack* startTrack,
                                PatternTrack* stopTrack) {
    const int32_t start = ClassifySymbol(runs, 0, kCharacterRuns, kCharacterModules, kStartA, kStartC, 0);
    if (start < 0) return false;
    values_.clear();
    values_.push_back(static_cast<int16_t>(start));
    int64_t gain = BarGain(start, runs, 0);
    int32_t position = kCharacterRuns;
    while (count - position >= kStopRuns + 1) {
        const int32_t value = ClassifySymbol(runs, position, kCharacterRuns, kCharacterModules, 0, kFnc1, gain);
        values_.push_back(static_cast<int16_t>(value));
        if (value >= 0) gain = BarGain(value, runs, position);
        position += kCharacterRuns;
    }
    // The stop's runs are not classified: the stop track vouches for it.
    values_.push_back(static_cast<int16_t>(kStop));
    SymbolCandidate* candidate =
        RecordCodeSequence(values_.data(), static_cast<int32_t>(values_.size()), startTrack, stopTrack);
    // A profile stands for several lines; it counts once more than a single line.
    if (fromProfile && candidate != nullptr) candidate->lines += 1;
    return true;
}

void Code128Decoder::AddToProfile(const int64_t* runs, int32_t count) {
    auto profile = std::find_if(profiles_.begin(), profiles_.end(),
                                [count](const RunProfile& p) { return p.runCount == count; });
    if (profile == profiles_.end()) {
        if (profiles_.size() >= kMaxProfiles) return;
        profiles_.push_back(RunProfile{count, std::vector<int64_t>(static_cast<size_t>(count), 0)});
        profile = profiles_.end() - 1;
    }
    for (int32_t i = 0; i < count; ++i) profile->sums[i] += runs[i];
}

bool Code128Decoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack,
                                PatternTrack* stopTrack) {
    if (count == -1) {
        // Flush: each profile is decoded as one average line of the pair, then the pair is done.
        if (startTrack != nullptr && stopTrack != nullptr) {
            for (const RunProfile& profile : profiles_) {
                DecodeLine(profile.sums.data(), profile.runCount, true, startTrack, stopTrack);
            }
        }
        profiles_.clear();
        return false;
    }
    const int32_t characters = CountFromRuns(count);
    // A line with more characters than a code sequence holds is not decoded.
    if (runs == nullptr || characters < 0 || characters > kMaxValues) return false;
    lineRuns_.assign(runs, runs + count);
    for (int64_t run : lineRuns_) {
        if (run <= 0) return false;
    }
    if (DecodeLine(lineRuns_.data(), count, false, startTrack, stopTrack)) return true;
    // Only the start failed: keep the line for the pair's profile.
    AddToProfile(lineRuns_.data(), count);
    return true;
}

std::string Code128Decoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = true;
    if (values == nullptr || count < 3) return {};
    if (values[0] < kStartA || values[0] > kStartC || values[count - 1] != kStop) return {};
    for (int32_t i = 1; i <= count - 2; ++i) {
        if (values[i] < 0 || values[i] > kFnc1) return {};
    }
    int64_t checksum = values[0];
    for (int32_t i = 1; i <= count - 3; ++i) checksum += static_cast<int64_t>(i) * values[i];
    if (checksum % 103 != values[count - 2]) return {};
    failed = false;

    std::string text;
    CodeSet current = values[0] == kStartA ? CodeSet::kA : values[0] == kStartB ? CodeSet::kB : CodeSet::kC;
    bool shifted = false;
    for (int32_t i = 1; i <= count - 3; ++i) {
        const int32_t v = values[i];
        // After a SHIFT the single next character is read in the other of sets A and B.
        CodeSet set = current;
        if (shifted) set = current == CodeSet::kA ? CodeSet::kB : CodeSet::kA;
        shifted = false;
        if (set == CodeSet::kC) {
            if (v <= 99) {
                text += static_cast<char>('0' + v / 10);
                text += static_cast<char>('0' + v % 10);
            } else if (v == kCodeB) {
                current = CodeSet::kB;
            } else if (v == kCodeA) {
                current = CodeSet::kA;
            } else {
                text += '?';  // FNC1
            }
            continue;
        }
        if (v == kShift) {
            shifted = true;
        } else if (v == kCodeC) {
            current = CodeSet::kC;
        } else if (set == CodeSet::kA && v == kCodeB) {
            current = CodeSet::kB;
        } else if (set == CodeSet::kB && v == kCodeA) {
            current = CodeSet::kA;
        } else {
            AppendCharacter(text, v, set);
        }
    }
    return text;
}

std::unique_ptr<SymbologyDecoder> CreateCode128Decoder(const DecoderSetup& setup) {
    return std::make_unique<Code128Decoder>(setup.quietZoneReducer);
}
