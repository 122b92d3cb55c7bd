#include "linear/EanUpcDecoder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "pipeline/DecoderSetup.h"

// ---------------------------------------------------------------------------------------------
// Shared EAN/UPC behaviour
// ---------------------------------------------------------------------------------------------

int32_t ClampQuietZoneReducer(int32_t quietZoneReducer) { return std::clamp(quietZoneReducer, 1, 3); }

namespace {

// Neighbouring guard elements (a bar and a space, each one module) lie two modules apart between
// like edges, however ink spread or blur shares those modules between them. A reading that needs
// the digits' edge distances finds every such pair of its three guards within this many modules
// of two, the module taken as the line's width over its modules: the edge distances of a digit
// are measured against the digit's own width, so they read digits in runs that are not the
// symbol's (a bar that blur merged with its neighbours widens a digit or a guard by several
// modules), and the guards are the part of the line whose widths are known.
constexpr double kGuardPairTolerance = 1.0;

bool GuardPairsHold(const int32_t* runs, int32_t runCount, int32_t modules, int32_t centreFirst) {
    int64_t total = 0;
    for (int32_t j = 0; j < runCount; ++j) total += runs[j];
    if (total <= 0 || modules <= 0) return false;
    // |pair / module - 2| <= tolerance with module = total / modules, multiplied out by the total.
    const auto holds = [&](int32_t first) {
        const double pair = static_cast<double>(runs[first]) + runs[first + 1];
        const double width = static_cast<double>(total);
        return std::fabs(pair * modules - 2.0 * width) <= kGuardPairTolerance * width;
    };
    const int32_t firsts[] = {0,           1,           centreFirst, centreFirst + 1, centreFirst + 2,
                              centreFirst + 3, runCount - 3, runCount - 2};
    return std::all_of(std::begin(firsts), std::end(firsts), holds);
}

}  // namespace

EanUpcDecoder::EanUpcDecoder(const SymbologyTraits& traits, const TableLayout& layout, int32_t quietZoneReducer,
                             AddOnReading addOns)
    : SymbologyDecoder(traits), layout_(layout), quietZoneReducer_(ClampQuietZoneReducer(quietZoneReducer)),
      addOns_(addOns) {}

int32_t EanUpcDecoder::ClassifyEanPattern(const int32_t* runs, int32_t first, int32_t n, int32_t m,
                                          int32_t lowest, int32_t highest) {
    if (runs == nullptr || first < 0) return -1;
    return quantiser_.Classify(layout_.table, layout_.size, runs + first, n, m, lowest, highest);
}

std::string EanUpcDecoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = true;
    if (values == nullptr || count != layout_.digitCount) return {};
    std::string text;
    for (int32_t position = 0; position < count; ++position) {
        if (values[position] < 0 || values[position] > 19) return {};
        text += static_cast<char>('0' + values[position] % 10);
    }
    // Weight 3 on every other digit counting back from the one before the check digit.
    int32_t sum = 0;
    for (int32_t position = count - 2; position >= 0; position -= 2) sum += 3 * (text[position] - '0');
    for (int32_t position = count - 3; position >= 0; position -= 2) sum += text[position] - '0';
    const int32_t check = text[count - 1] - '0';
    if (10 - sum % 10 != check && !(check == 0 && sum % 10 == 0)) return {};
    failed = false;
    return text;
}

void EanUpcDecoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t /*lineCoord*/,
                             int32_t direction, int32_t threshold) {
    if (runs == nullptr) return;
    // Odd runs are bars; a line that starts dark has no quiet zone in front of its first bar.
    const int32_t firstWindow = count > 0 && runs[0] == 0 ? 3 : 1;
    const int32_t q = quietZoneReducer_;
    for (int32_t i = firstWindow; i + kGuardDigitRuns < count; i += 2) {
        int64_t windowSum = 0;
        for (int32_t j = i; j < i + kGuardDigitRuns; ++j) windowSum += runs[j];
        // About seven modules: the quiet zone a start needs in front and a stop behind.
        const int64_t h = (7 * windowSum) / 10;
        const int32_t after = runs[i + kGuardDigitRuns];
        const bool startWindow = (i == 1 || runs[i - 1] > h / q) && after < h && StartGuardAlike(runs, i);
        if (startWindow) {
            const int32_t index = ClassifyEanPattern(runs, i, kGuardDigitRuns, kGuardDigitModules,
                                                     layout_.startLowest, layout_.startHighest);
            if (index >= 0) AddPatternHit(y0, runs, x0, i, kGuardDigitRuns, direction, index, true, threshold);
            continue;
        }
        // The light space behind a stop may equal h: seven modules is the smallest right quiet
        // zone and add-on gap the symbols allow, and a strict test refuses them at exact widths.
        const bool lastRun = i + kGuardDigitRuns == count - 1;
        if (runs[i - 1] < h && (lastRun || after >= h / q)) {
            const int32_t index = ClassifyEanPattern(runs, i, kGuardDigitRuns, kGuardDigitModules,
                                                     layout_.stopLowest, layout_.stopHighest);
            if (index >= 0) AddPatternHit(y0, runs, x0, i, kGuardDigitRuns, direction, index, false, threshold);
        }
    }
}

int32_t EanUpcDecoder::ClassifyDigit(const int32_t* runs, int32_t first, int32_t highest, bool byEdges) {
    if (runs == nullptr || first < 0) return -1;
    // Quantised against the EAN-13 table, whose first twenty entries are the digits; a variant
    // giving a digit above highest is passed over for the next.
    int32_t digit =
        quantiser_.Classify(kEan13PatternTable.data(), 20, runs + first, kDigitRuns, kDigitModules, 0, highest);
    if (byEdges) {
        // A digit of a set the position cannot hold leaves the quantiser's reading in place.
        const int32_t resolved = ResolveDigitByEdges(runs + first, digit);
        if (resolved <= highest) digit = resolved;
    }
    return digit;
}

int32_t EanUpcDecoder::ClassifyLeftSetADigit(const int32_t* runs, int32_t first, bool byEdges) {
    // Classified in both sets: widths that come out as a set-B digit belong to an EAN-13
    // symbol (whose left half the UPC-A decoder also meets on 59-run lines) and must not be
    // bent into the nearest set-A digit, which misreads EAN-13 symbols as UPC-A ones.
    const int32_t digit = ClassifyDigit(runs, first, 19, byEdges);
    return digit >= 0 && digit < 10 ? digit : -1;
}

bool EanUpcDecoder::CheckDigitHolds(int32_t count) {
    bool failed = true;
    FormatText(values_.data(), count, failed);
    return !failed;
}

int32_t EanUpcDecoder::ReadDigits(const int32_t* runs, int32_t leftDigits, int32_t leftHighest,
                                  int32_t rightDigits, bool byEdges) {
    int32_t run = 0;
    int32_t count = 0;
    auto read = [&](int32_t n, int32_t m, int32_t lowest, int32_t highest, int32_t offset) {
        const int32_t index = ClassifyEanPattern(runs, run, n, m, lowest, highest);
        if (index < 0) return false;
        if (offset >= 0) values_[count++] = static_cast<int16_t>(index - offset);
        run += n;
        return true;
    };
    auto readDigit = [&](int32_t highest) {
        const int32_t value = ClassifyDigit(runs, run, highest, byEdges);
        if (value < 0) return false;
        values_[count++] = static_cast<int16_t>(value);
        run += kDigitRuns;
        return true;
    };
    if (!read(kGuardDigitRuns, kGuardDigitModules, layout_.startLowest, layout_.startHighest, layout_.startLowest))
        return -1;
    for (int32_t digit = 0; digit < leftDigits; ++digit) {
        if (leftHighest < 10) {
            const int32_t value = ClassifyLeftSetADigit(runs, run, byEdges);
            if (value < 0) return -1;
            values_[count++] = static_cast<int16_t>(value);
            run += kDigitRuns;
        } else if (!readDigit(leftHighest)) {
            return -1;
        }
    }
    if (!read(kCentreRuns, kCentreModules, layout_.centre, layout_.centre, -1)) return -1;
    for (int32_t digit = 0; digit < rightDigits; ++digit) {
        if (!readDigit(9)) return -1;
    }
    if (!read(kGuardDigitRuns, kGuardDigitModules, layout_.stopLowest, layout_.stopHighest, layout_.stopLowest))
        return -1;
    const int32_t modules = 2 * kGuardDigitModules + kDigitModules * (leftDigits + rightDigits) + kCentreModules;
    const int32_t centreFirst = kGuardDigitRuns + kDigitRuns * leftDigits;
    if (byEdges && !GuardPairsHold(runs, run, modules, centreFirst)) return -1;
    return count;
}

// ---------------------------------------------------------------------------------------------
// EAN-8 and UPC-A
// ---------------------------------------------------------------------------------------------

Ean8Decoder::Ean8Decoder(int32_t quietZoneReducer, AddOnReading addOns)
    : EanUpcDecoder(kEan8Traits,
                    TableLayout{kEan8UpcAPatternTable.data(), static_cast<int32_t>(kEan8UpcAPatternTable.size()),
                                10, 19, 20, 29, 30, 8},
                    quietZoneReducer, addOns) {}

bool Ean8Decoder::StartGuardAlike(const int32_t* runs, int32_t first) const {
    auto alike = [](int32_t a, int32_t b) {
        const int32_t larger = std::max(a, b);
        if (larger <= 0) return false;
        return static_cast<float>(std::abs(a - b)) / static_cast<float>(larger) <= 0.5f;
    };
    return alike(runs[first], runs[first + 1]) && alike(runs[first + 1], runs[first + 2]);
}

bool Ean8Decoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) {
    if (count != kRuns || runs == nullptr) return false;
    for (bool byEdges : {false, true}) {
        valueCount_ = ReadDigits(runs, 3, 9, 3, byEdges);
        if (valueCount_ != 8 || !CheckDigitHolds(8)) continue;
        RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
        return true;
    }
    valueCount_ = ReadDigits(runs, 3, 9, 3, false);
    if (valueCount_ != 8) return false;
    RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
    return true;
}

UpcADecoder::UpcADecoder(int32_t quietZoneReducer, AddOnReading addOns)
    : EanUpcDecoder(kUpcATraits,
                    TableLayout{kEan8UpcAPatternTable.data(), static_cast<int32_t>(kEan8UpcAPatternTable.size()),
                                10, 19, 20, 29, 30, 12},
                    quietZoneReducer, addOns) {}

bool UpcADecoder::DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) {
    if (count != kRuns || runs == nullptr) return false;
    for (bool byEdges : {false, true}) {
        valueCount_ = ReadDigits(runs, 5, 9, 5, byEdges);
        if (valueCount_ != 12 || !CheckDigitHolds(12)) continue;
        RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
        return true;
    }
    valueCount_ = ReadDigits(runs, 5, 9, 5, false);
    if (valueCount_ != 12) return false;
    RecordCodeSequence(values_.data(), valueCount_, startTrack, stopTrack);
    return true;
}

std::unique_ptr<SymbologyDecoder> CreateEan8Decoder(const DecoderSetup& setup) {
    return MakeRetailDecoder<Ean8Decoder>(setup);
}

std::unique_ptr<SymbologyDecoder> CreateUpcADecoder(const DecoderSetup& setup) {
    return MakeRetailDecoder<UpcADecoder>(setup);
}
