/*
 * Finds UPC-E start and stop patterns on scan lines, reads a symbol's six digits from its run
 * widths and turns them into text. ScanLine reports pattern hits, while DecodeRuns splits 33 runs
 * into start, four middle digits and stop. Both go through ClassifyUpcePattern, where the index
 * range asked for decides which kind of table entry may match. DecodeRuns records values 0 to 19,
 * and FormatText has ExpandUpcE check and expand such values.
 */
#include "linear/UpcEDecoder.h"

#include <cstring>

#include "pipeline/DecoderSetup.h"

UpcEDecoder::UpcEDecoder(int32_t quietZoneReducer, AddOnReading addOns)
    : SymbologyDecoder(kUpcETraits), quietZoneReducer_(ClampQuietZoneReducer(quietZoneReducer)), addOns_(addOns) {}

// Rejects only null and a negative start; the caller must make sure that first + elements runs
// exist, as ScanLine does by its loop bound and DecodeRuns by its count test.
int32_t UpcEDecoder::ClassifyUpcePattern(const int32_t* runs, int32_t first, int32_t elements, int32_t modules,
                                         int32_t lowest, int32_t highest) {
    if (runs == nullptr || first < 0) return -1;
    return quantiser_.Classify(kUpcEPatternTable.data(), static_cast<int32_t>(kUpcEPatternTable.size()),
                               runs + first, elements, modules, lowest, highest);
}

void UpcEDecoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t /*lineCoord*/,
                           int32_t direction, int32_t threshold) {
    if (runs == nullptr) return;
    // Odd runs are bars; a line that starts dark has no quiet zone in front of its first bar.
    const int32_t firstWindow = count > 0 && runs[0] == 0 ? 3 : 1;
    const int32_t q = quietZoneReducer_;
    for (int32_t i = firstWindow; i + kStartRuns < count; i += 2) {
        int64_t windowSum = 0;
        for (int32_t j = i; j < i + kStartRuns; ++j) windowSum += runs[j];
        // The window spans 10 modules, so h is the width of seven: a sum of 20 pixels gives 14.
        // The space in front must exceed h / q, so a larger q accepts a narrower quiet zone.
        const int64_t h = (7 * windowSum) / 10;
        const int32_t after = runs[i + kStartRuns];
        if ((i == 1 || runs[i - 1] > h / q) && after < h) {
            const int32_t index = ClassifyUpcePattern(runs, i, kStartRuns, kStartModules, 20, 39);
            if (index >= 0) AddPatternHit(y0, runs, x0, i, kStartRuns, direction, index, true, threshold);
            // A window framed like a start is not tried as a stop, even when no entry matched.
            continue;
        }
        // At i = 3 the read of runs[i - 4] below would fall in front of the list.
        if (i <= 3) continue;
        // The stop is the last digit (from its leading space, run i - 3) and the six-element guard.
        int64_t stopSum = 0;
        for (int32_t j = i - 3; j <= i + 6; ++j) stopSum += runs[j];
        const int64_t k = (7 * stopSum) / 13;
        const bool lastRun = i + kStartRuns == count - 1;
        // As for the other EAN/UPC stops, seven modules of space behind it are enough.
        if (runs[i - 4] < k && (lastRun || after >= k / q)) {
            const int32_t index = ClassifyUpcePattern(runs, i - 3, kStopRuns, kStopModules, 40, 59);
            if (index >= 0) AddPatternHit(y0, runs, x0, i - 3, kStopRuns, direction, index, false, threshold);
        }
    }
}

// The runs start at the first guard bar, without a quiet zone: 7 for the start, 4 x 4 for the
// middle digits and 10 for the stop make 33.
bool UpcEDecoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) {
    if (count != kRuns || runs == nullptr) return false;
    int32_t run = 0;
    valueCount_ = 0;
    const int32_t first = ClassifyUpcePattern(runs, run, kStartRuns, kStartModules, 20, 39);
    if (first < 0) return false;
    // Taking off the range's offset leaves 0-9 for set A and 10-19 for set B: index 31 becomes 11.
    values_[valueCount_++] = static_cast<int16_t>(first - 20);
    run += kStartRuns;
    for (int32_t digit = 0; digit < 4; ++digit) {
        const int32_t value = ClassifyUpcePattern(runs, run, kDigitRuns, kDigitModules, 0, 19);
        if (value < 0) return false;
        values_[valueCount_++] = static_cast<int16_t>(value);
        run += kDigitRuns;
    }
    const int32_t last = ClassifyUpcePattern(runs, run, kStopRuns, kStopModules, 40, 59);
    if (last < 0) return false;
    values_[valueCount_++] = static_cast<int16_t>(last - 40);
    RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
    return true;
}

std::string ExpandUpcE(const int16_t* values) {
    if (values == nullptr) return {};
    // The seventh char stays zero and ends the string for strcmp.
    char parity[7] = {};
    int32_t d[7] = {};  // d[1] .. d[6]
    for (int32_t j = 0; j < 6; ++j) {
        if (values[j] < 0 || values[j] > 19) return {};
        parity[j] = values[j] < 10 ? 'O' : 'E';
        d[j + 1] = values[j] % 10;
    }
    int32_t entry = -1;
    for (int32_t j = 0; j < static_cast<int32_t>(kUpcEParity.size()); ++j) {
        if (std::strcmp(parity, kUpcEParity[j]) == 0) {
            entry = j;
            break;
        }
    }
    if (entry < 0) return {};
    // EOOEEO is entry 5, so s = 0 and c = 5; with digits 123456 the last branch below gives
    // 012345000065.
    const int32_t s = entry / 10;
    const int32_t c = entry % 10;

    // The last digit says where the zeros were suppressed.
    std::array<int32_t, 12> digits;
    if (d[6] <= 2) digits = {s, d[1], d[2], d[6], 0, 0, 0, 0, d[3], d[4], d[5], c};
    else if (d[6] == 3) digits = {s, d[1], d[2], d[3], 0, 0, 0, 0, 0, d[4], d[5], c};
    else if (d[6] == 4) digits = {s, d[1], d[2], d[3], d[4], 0, 0, 0, 0, 0, d[5], c};
    else digits = {s, d[1], d[2], d[3], d[4], d[5], 0, 0, 0, 0, d[6], c};

    int32_t odd = 0, even = 0;
    for (int32_t position = 0; position <= 10; position += 2) odd += digits[position];
    for (int32_t position = 1; position <= 9; position += 2) even += digits[position];
    // For 012345000065 odd is 12 and even is 9, so 45 leaves e = 5 and the check digit must be 10
    // - 5 = 5.
    const int32_t e = (3 * odd + even) % 10;
    if (digits[11] != (e == 0 ? 0 : 10 - e)) return {};

    std::string text;
    for (int32_t digit : digits) text += static_cast<char>('0' + digit);
    return text;
}

std::string UpcEDecoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    // Set first so that the early return reports a failure too.
    failed = true;
    if (count != 6) return {};
    std::string text = ExpandUpcE(values);
    failed = text.empty();
    return text;
}

std::unique_ptr<SymbologyDecoder> CreateUpcEDecoder(const DecoderSetup& setup) {
    return MakeRetailDecoder<UpcEDecoder>(setup);
}
