// PDF417's corrector over GF(929). Besides crashes it checks what the decoder relies on: a
// matrix reported as corrected is a codeword of its level, and a codeword with e errors and f
// known erasures, 2e + f <= k - 2 (k = 2^(level + 1) check codewords), comes back whole.
//   byte 0: level: 0..6 (modulo 7), 7 for 0xFE and 8 for 0xFF (a level-8 matrix costs a hundred
//           times a level-5 one an execution, and even at one input in sixteen took the run)
//   byte 1: mode (modulo 2)
//     0: an arbitrary matrix: byte 2 the erasure count, then two little-endian bytes a codeword
//        (modulo 1024, so that values outside the field occur too)
//     1: round trip: byte 2 the data count (modulo what the level leaves of 928), then data
//        codewords (two bytes each, missing ones 0), then (position, error) pairs of three bytes,
//        the error's top bit marking an erasure (the cell is zeroed and its index passed on)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "stacked/Pdf417ErrorCorrection.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// True when the last k codewords are the check codewords of the others.
bool IsCodeword(const std::vector<int32_t>& codewords, int32_t level) {
    const size_t k = size_t{2} << level;
    if (codewords.size() <= k) return false;
    const std::vector<int32_t> check =
        ComputeCheckCodewords(codewords.data(), static_cast<int32_t>(codewords.size() - k), level);
    return std::equal(check.begin(), check.end(), codewords.end() - static_cast<std::ptrdiff_t>(k));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int32_t level = data[0] >= 0xFE ? data[0] - 0xFE + 7 : data[0] % 7;
    const int32_t k = 2 << level;
    const auto word = [&](size_t at) { return static_cast<int32_t>(data[at] | data[at + 1] << 8); };

    if (data[1] % 2 == 0) {
        std::vector<int32_t> codewords;
        for (size_t at = 3; at + 1 < size; at += 2) codewords.push_back(word(at) % 1024);
        const CorrectionResult result = CorrectCodewords(level, codewords, data[2], nullptr);
        if (result.ok) Require(IsCodeword(codewords, level));
        return 0;
    }

    const int32_t dataCount = data[2] % (928 - k);  // after the length descriptor
    std::vector<int32_t> clean(static_cast<size_t>(1 + dataCount), 0);
    clean[0] = 1 + dataCount;
    size_t at = 3;
    for (int32_t i = 1; i <= dataCount && at + 1 < size; ++i, at += 2) clean[i] = word(at) % 929;
    const std::vector<int32_t> check = ComputeCheckCodewords(clean.data(), 1 + dataCount, level);
    clean.insert(clean.end(), check.begin(), check.end());
    const int32_t n = static_cast<int32_t>(clean.size());

    std::vector<int32_t> codewords = clean;
    std::set<int32_t> touched;
    std::vector<int32_t> erased;
    int32_t errors = 0;
    for (; at + 2 < size; at += 3) {
        const int32_t position = word(at) % n;
        const bool erasure = (data[at + 2] & 0x80) != 0;
        const int32_t error = (data[at + 2] & 0x7F) % 929;
        if (touched.count(position) != 0) continue;
        if (2 * (errors + !erasure) + static_cast<int32_t>(erased.size()) + erasure > k - 2) break;
        if (erasure) {
            if (codewords[position] == 0) continue;  // zeroing changes nothing
            codewords[position] = 0;
            erased.push_back(position);
        } else {
            if (error == 0) continue;
            codewords[position] = (codewords[position] + error) % 929;
            ++errors;
        }
        touched.insert(position);
    }
    const int32_t erasures = static_cast<int32_t>(erased.size());
    const CorrectionResult result = CorrectCodewords(level, codewords, erasures, &erased);
    Require(result.ok);
    // Erasures are first tried as plain errors: beyond half the margin that may land on another
    // codeword, which is then still a codeword of the level.
    if (2 * (errors + erasures) <= k - 2 || erasures > (k - 2) / 2) {
        Require(codewords == clean);
        Require(result.data == std::vector<int32_t>(clean.begin() + 1, clean.begin() + 1 + dataCount));
    } else {
        Require(IsCodeword(codewords, level));
    }
    return 0;
}
