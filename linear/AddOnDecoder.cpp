/*
 * Turns run widths into guard, delineator and digit values, then checks the digits' sets against
 * their value. The search classifies the guard first, then the digits with a delineator before
 * each later one, and keeps a value only if AddOnParityMatches accepts it. FormatText restores the
 * leading zeros lost in the integer value.
 */
#include "linear/AddOnDecoder.h"

#include <algorithm>
#include <cstring>
#include <string>

AddOnDecoder::AddOnDecoder(int32_t digitCount)
    : SymbologyDecoder(digitCount == 2 ? kAddOn2Traits : kAddOn5Traits), digitCount_(digitCount == 2 ? 2 : 5) {
    for (int d = 0; d < 10; ++d) {
        // Set A fills 0-9 and set B 10-19, so a result modulo 10 is the digit and its range gives
        // the parity letter.
        digitMap_[d] = kEanSetA[d];
        digitMap_[10 + d] = kEanSetB[d];
    }
}

int32_t AddOnDecoder::CountFromRuns(int32_t runCount) {
    // Guard 3, two digits of 4 and one delineator of 2 make 13 runs; five digits make 3 + 20 + 8 =
    // 31.
    if (digitCount_ == 2) return runCount == 13 ? 2 : -1;
    return runCount == 31 ? 5 : -1;
}

int32_t AddOnDecoder::ClassifyAddOnElement(int32_t kind, int32_t limit, const int32_t* runs, int32_t first,
                                           bool byEdges) {
    if (kind < 0 || runs == nullptr || first < 0) return -1;
    const bool guard = kind == 0;
    const bool digit = kind % 2 == 1;
    const int32_t n = guard ? 3 : digit ? 4 : 2;
    const int32_t m = guard ? 4 : digit ? 7 : 2;
    // An element wider than the gap in front of the add-on cannot belong to it.
    int64_t sum = 0;
    for (int32_t j = 0; j < n; ++j) {
        sum += runs[first + j];
        if (sum > limit) return -1;
    }
    if (digit) {
        const int32_t quantised = quantiser_.Classify(digitMap_.data(), static_cast<int32_t>(digitMap_.size()),
                                                      runs + first, n, m, 0, 19);
        return byEdges ? ResolveDigitByEdges(runs + first, quantised) : quantised;
    }
    // Guards and delineators have one shape only and are taken from the plain pass.
    const int64_t number = quantiser_.Pass(runs + first, n, m, true, -1);
    // The module widths are read as decimal digits, so runs 2, 2, 4 give 112.
    if (guard) return number == 112 ? kGuardValue : -1;
    return number == 11 ? kDelineatorValue : -1;
}

std::string AddOnDecoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = false;
    if (values == nullptr || count < 0) count = 0;
    // Clamping at zero keeps a longer input from becoming a huge unsigned length.
    std::string text(static_cast<size_t>(std::max(0, digitCount_ - count)), '0');
    for (int32_t j = 0; j < count; ++j) text += static_cast<char>(values[j]);
    return text;
}

bool AddOnParityMatches(int32_t digitCount, const int32_t* digits, const char* letters) {
    if (digits == nullptr || letters == nullptr) return false;
    if (digitCount == 2) return std::strcmp(letters, kAddOn2Parity[(digits[0] * 10 + digits[1]) % 4]) == 0;
    if (digitCount != 5) return false;
    // For 90000 the sum is 27, so entry 7, OEOEO, must match.
    const int32_t checksum = (3 * (digits[0] + digits[2] + digits[4]) + 9 * (digits[1] + digits[3])) % 10;
    return std::strcmp(letters, kAddOn5Parity[checksum]) == 0;
}
