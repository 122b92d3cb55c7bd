/*
 * Names an EAN/UPC digit from the summed widths of neighbouring elements. Four runs become an
 * EdgeReading, which is compared with the same sums taken from the digit tables, either for one
 * given digit or for all twenty. Resolving a digit tries the quantiser's reading first and
 * searches only when the sums contradict it.
 */
#include "linear/EanDigits.h"

namespace {

// The digit's pattern (0-19) as module widths, first element first.
std::array<int32_t, 4> DigitModules(int32_t digit) {
    int64_t pattern = digit < 10 ? kEanSetA[digit] : kEanSetB[digit - 10];
    std::array<int32_t, 4> modules{};
    for (int32_t j = 3; j >= 0; --j) {
        modules[j] = static_cast<int32_t>(pattern % 10);
        pattern /= 10;
    }
    return modules;
}

// A width within a 7-module digit spanning total pixels, rounded to whole modules.
int32_t EdgeModules(int64_t width, int64_t total) { return static_cast<int32_t>((14 * width + total) / (2 * total)); }

struct EdgeReading {
    int32_t first = 0, second = 0;  // elements 1 + 2 and 2 + 3, in modules
    int64_t total = 0;
};

bool ReadEdges(const int32_t* runs, EdgeReading& reading) {
    if (runs == nullptr) return false;
    for (int32_t j = 0; j < 4; ++j) {
        // Refusing empty runs also keeps the total above zero, which EdgeModules divides by.
        if (runs[j] <= 0) return false;
        reading.total += runs[j];
    }
    // Runs 9, 6, 3, 3 total 21: the sums 15 and 9 round to 5 and 3 modules, the pair of pattern
    // 3211.
    reading.first = EdgeModules(static_cast<int64_t>(runs[0]) + runs[1], reading.total);
    reading.second = EdgeModules(static_cast<int64_t>(runs[1]) + runs[2], reading.total);
    return true;
}

}  // namespace

int32_t ClassifyDigitByEdges(const int32_t* runs) {
    EdgeReading reading;
    if (!ReadEdges(runs, reading)) return -1;
    int32_t found[2] = {-1, -1};
    int32_t foundCount = 0;
    for (int32_t digit = 0; digit < 20 && foundCount < 2; ++digit) {
        const std::array<int32_t, 4> m = DigitModules(digit);
        if (m[0] + m[1] == reading.first && m[1] + m[2] == reading.second) found[foundCount++] = digit;
    }
    if (foundCount < 2) return found[0];
    // 1/7 or 2/8 of one set: the one whose elements 2 + 4 lie nearer the measured width.
    const std::array<int32_t, 4> a = DigitModules(found[0]);
    const std::array<int32_t, 4> b = DigitModules(found[1]);
    // Both sides are scaled by twice the total, so no division rounds. For 1 (2221) against 7
    // (1312) elements 2 + 4 span 3 or 5 modules; runs 6, 6, 6, 3 give 126 against a middle of 168,
    // hence 1.
    const int64_t measured = 2 * 7 * (static_cast<int64_t>(runs[1]) + runs[3]);
    const int64_t middle = (a[1] + a[3] + b[1] + b[3]) * reading.total;
    const bool aNarrower = a[1] + a[3] < b[1] + b[3];
    if (measured == middle) return -1;
    return (measured < middle) == aNarrower ? found[0] : found[1];
}

int32_t ResolveDigitByEdges(const int32_t* runs, int32_t quantised) {
    if (quantised >= 0 && DigitEdgesAgree(runs, quantised)) return quantised;
    const int32_t byEdges = ClassifyDigitByEdges(runs);
    return byEdges >= 0 ? byEdges : quantised;
}

bool DigitEdgesAgree(const int32_t* runs, int32_t digit) {
    EdgeReading reading;
    // The range test must come before DigitModules, which indexes the tables unchecked.
    if (digit < 0 || digit > 19 || !ReadEdges(runs, reading)) return false;
    const std::array<int32_t, 4> m = DigitModules(digit);
    return m[0] + m[1] == reading.first && m[1] + m[2] == reading.second;
}
