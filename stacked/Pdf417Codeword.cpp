/*
 * Turns the run widths of one PDF417 codeword, start or stop pattern into a pattern index.
 * DecodeCodeword scales the widths, tries quick tests for the start and stop, then rounds the
 * widths to module counts in four ways and looks each result up in a sorted table, where the hits
 * vote. Only if no variant hits, and one whole cluster was asked for, does Fallback try moving
 * single modules. The scaled widths, total, digits and votes are members that DecodeCodeword fills
 * first, so the helpers make sense only within such a call.
 */
#include "stacked/Pdf417Codeword.h"

#include <algorithm>
#include <cstdlib>

#include "stacked/Pdf417Tables.h"

namespace {

// The decimal key of module counts, first element first; 0 when a count is not a single digit.
uint32_t KeyOf(const int32_t* digits, int32_t count) {
    uint32_t key = 0;
    for (int32_t j = 0; j < count; ++j) {
        // A count of 10 or more would spill into the digit before it and could imitate another
        // pattern's key.
        if (digits[j] < 1 || digits[j] > 9) return 0;
        key = key * 10 + static_cast<uint32_t>(digits[j]);
    }
    return key;
}

// The index of the largest |values[j]| over the given order, the first met of equals.
int32_t LargestMagnitude(const int32_t* values, int32_t from, int32_t to) {
    // The direction matters only for ties: the strict comparison below keeps the element met
    // first.
    const int32_t step = from <= to ? 1 : -1;
    int32_t best = from;
    for (int32_t j = from; j != to + step; j += step) {
        if (std::abs(values[j]) > std::abs(values[best])) best = j;
    }
    return best;
}

}  // namespace

// Whether some rounding variant can give the module counts of pattern (one digit per element).
// A carry lies within (-2g, g), so count d >= 2 needs a scaled width within ((d - 2)g, (d + 3)g)
// and count 1 one below 4g: windows outside these bounds (most windows of a scan line) are
// refused before any rounding. The first element goes first: it is the start and stop patterns'
// wide bar, which most windows lack.
bool CodewordRecognizer::MayRoundTo(uint32_t pattern, int32_t elements, int64_t g) const {
    static constexpr uint32_t kPowersOfTen[kMaxElements] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                                            100000000};
    // With g = 34, a count of 3 needs a scaled width above 34 and below 204, and a count of 1
    // needs one below 136.
    const auto fits = [g](int64_t d, int64_t s) { return s < (d + 3) * g && (d < 2 || s > (d - 2) * g); };
    if (!fits(pattern / kPowersOfTen[elements - 1] % 10, scaled_[0])) return false;
    // Digits are peeled off from the last element backwards; element 0 was tested above, so the
    // loop stops at 1.
    for (int32_t j = elements - 1; j >= 1; --j, pattern /= 10) {
        if (!fits(pattern % 10, scaled_[j])) return false;
    }
    return true;
}

const CodewordPatternTable& CodewordPatternTable::Instance() {
    static const CodewordPatternTable table;
    return table;
}

CodewordPatternTable::CodewordPatternTable() {
    sorted_.reserve(kPatterns);
    for (int32_t i = 0; i < kPatterns; ++i) sorted_.emplace_back(kPdf417Patterns[i], i);
    // Stability keeps equal keys in index order, which is what makes Find return the lowest index
    // of a key.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

int32_t CodewordPatternTable::Find(uint32_t key) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key,
                               [](const std::pair<uint32_t, int32_t>& entry, uint32_t k) { return entry.first < k; });
    // lower_bound stops at the first key not below the one sought, so a missing key lands on a
    // larger neighbour or the end.
    if (it == sorted_.end() || it->first != key) return -1;
    return it->second;
}

// Rounds element by element and carries each error into the next, so that errors do not pile up.
// With g = 20 and widths 3 and 1 scaled by 17, 51 rounds up to 3 modules and leaves -9; then 17 -
// 9 = 8 is under one module, counts as 1 and leaves -12.
uint32_t CodewordRecognizer::RoundVariant(bool forward, int32_t reversedAt, int32_t* digits,
                                          int32_t* residuals) const {
    const int64_t g = total_;
    const int64_t h = g / 2;
    const int32_t k = count_ - 1;
    int64_t carry = 0;
    for (int32_t step = 0; step <= k; ++step) {
        const int32_t j = forward ? step : k - step;
        const int64_t w = scaled_[j] + carry;
        const int64_t t = w / g;
        const int64_t u = w % g;
        bool up = t == 0 || u > h;
        // The flip never yields zero modules: an element whose whole part is 0 is still raised to
        // 1.
        if (j == reversedAt) up = t == 0 || u <= h;
        const int64_t residual = up ? u - g : u;
        digits[j] = static_cast<int32_t>(up ? t + 1 : t);
        residuals[j] = static_cast<int32_t>(residual);
        carry = residual;
    }
    return KeyOf(digits, count_);
}

// Votes for the same pattern are merged, and new ones are appended in order of arrival, which
// later settles ties. There is no bounds test: each variant adds at most one entry, here or in
// Fallback, so at most 4 of the 12 slots fill.
void CodewordRecognizer::AddVote(int32_t index, int32_t residualSum) {
    for (int32_t c = 0; c < candidateCount_; ++c) {
        if (candidates_[c] == index) {
            ++votes_[c];
            residualSums_[c] += residualSum;
            return;
        }
    }
    candidates_[candidateCount_] = index;
    votes_[candidateCount_] = 1;
    residualSums_[candidateCount_] = residualSum;
    ++candidateCount_;
}

int32_t CodewordRecognizer::DecodeCodeword(const int32_t* runs, int32_t first, int32_t elements, int32_t modules,
                                           int32_t lowest, int32_t highest, int32_t inkCorrection) {
    if (elements < 2 || elements > kMaxElements) return -1;
    const int32_t* r = runs + first;
    count_ = elements;
    total_ = 0;
    for (int32_t j = 0; j < elements; ++j) {
        const int32_t correction = inkCorrection < 1 ? 0 : (j % 2 == 0 ? -inkCorrection : inkCorrection);
        scaled_[j] = modules * (r[j] + correction);
        // The total uses the raw widths. Over eight elements the ink corrections cancel out; over
        // nine, with five bars to four spaces, the corrected sum is smaller by one correction.
        total_ += r[j];
    }
    // The total is the divisor in RoundVariant, so all-zero runs must stop here.
    if (total_ <= 0) return -1;
    const int64_t g = total_;
    const int32_t k = elements - 1;

    const CodewordPatternTable& table = CodewordPatternTable::Instance();
    if (lowest == CodewordPatternTable::kStart && highest == CodewordPatternTable::kStart) {
        bool spacesNarrow = true;
        // Every element between the first and the last, bars included, must be narrower than the
        // last. For 8 1 1 1 1 1 1 3 the total is 17, 8 reaches 17 / 2 = 8 and each 1 is below 3,
        // so no rounding is needed.
        for (int32_t j = 1; j < k; ++j) spacesNarrow = spacesNarrow && scaled_[j] < scaled_[k];
        if (r[0] - (inkCorrection > 0 ? 1 : 0) >= g / 2 && spacesNarrow) return CodewordPatternTable::kStart;
    }
    // A first bar of a third of the total settles the stop; a narrower one goes on to the ordinary
    // rounding.
    if (lowest == CodewordPatternTable::kStop && highest == CodewordPatternTable::kStop && r[0] >= g / 3) {
        return CodewordPatternTable::kStop;
    }
    // This early exit is for single-pattern requests, so lowest must be a valid table index here.
    if (lowest == highest && !MayRoundTo(kPdf417Patterns[static_cast<size_t>(lowest)], elements, g)) return -1;

    candidateCount_ = 0;
    int32_t residuals[kVariants][kMaxElements] = {};
    uint32_t keys[kVariants];
    keys[0] = RoundVariant(true, -1, digits_[0], residuals[0]);
    // The second and fourth variants flip the worst-rounded element of the pass before them, so
    // the order of these calls matters. The last element in rounding order is left out, as nothing
    // after it could take up the changed carry.
    keys[1] = RoundVariant(true, LargestMagnitude(residuals[0], 0, k - 1), digits_[1], residuals[1]);
    keys[2] = RoundVariant(false, -1, digits_[2], residuals[2]);
    keys[3] = RoundVariant(false, LargestMagnitude(residuals[2], k, 1), digits_[3], residuals[3]);
    for (int32_t v = 0; v < kVariants; ++v) {
        if (keys[v] == 0) continue;
        const int32_t index = table.Find(keys[v]);
        // A failed lookup gives -1, which lies below any valid lowest and is dropped here too.
        if (index < lowest || index > highest) continue;
        int32_t residualSum = 0;
        for (int32_t j = 0; j <= k; ++j) residualSum += std::abs(residuals[v][j]);
        AddVote(index, residualSum);
    }
    if (candidateCount_ == 1) return candidates_[0];
    if (candidateCount_ > 1) {
        int32_t best = 0;
        for (int32_t c = 1; c < candidateCount_; ++c) {
            // More votes win, then the smaller rounding error, then the earlier candidate: at two
            // votes each, an error sum of 24 beats 30.
            if (votes_[c] > votes_[best] || (votes_[c] == votes_[best] && residualSums_[c] < residualSums_[best])) {
                best = c;
            }
        }
        return candidates_[best];
    }
    // Ranges such as 0 to 928 pass; a single pattern or all three clusters together do not.
    if (highest - lowest != CodewordPatternTable::kCodewords - 1) return -1;
    return Fallback(lowest, highest);
}

// Moves one module between the element rounded worst and, in turn, up to three others whose
// rounding erred the other way most; each string of module counts gets one vote at most.
int32_t CodewordRecognizer::Fallback(int32_t lowest, int32_t highest) {
    const CodewordPatternTable& table = CodewordPatternTable::Instance();
    const int64_t g = total_;
    for (int32_t v = 0; v < kVariants; ++v) {
        const int32_t* digits = digits_[v];
        int64_t residual[kMaxElements] = {};
        // The error is measured against the element's own scaled width, without the carry used in
        // RoundVariant.
        for (int32_t j = 0; j < count_; ++j) residual[j] = scaled_[j] - g * digits[j];
        int32_t a = 0;
        for (int32_t j = 1; j < count_; ++j) {
            if (std::llabs(residual[j]) > std::llabs(residual[a])) a = j;
        }
        const int64_t worst = residual[a];
        if (worst == 0) continue;
        for (int32_t attempt = 0; attempt < 3; ++attempt) {
            int32_t b = 0;
            for (int32_t j = 1; j < count_; ++j) {
                if (std::llabs(worst - residual[j]) > std::llabs(worst - residual[b])) b = j;
            }
            if (worst - residual[b] == 0) break;
            // Overwriting the error makes this element's distance zero, so the next attempt picks
            // a different partner.
            residual[b] = worst;
            int32_t moved[kMaxElements];
            std::copy(digits, digits + count_, moved);
            // A negative error means the element got too many modules and gives one away: counts 3
            // and 2 become 2 and 3. A positive error takes one instead. The giver must keep at
            // least one module, and the sum stays the same.
            if (worst < 0 && moved[a] > 1) {
                --moved[a];
                ++moved[b];
            } else if (worst > 0 && moved[b] > 1) {
                ++moved[a];
                --moved[b];
            } else {
                continue;
            }
            const uint32_t key = KeyOf(moved, count_);
            const int32_t index = key == 0 ? -1 : table.Find(key);
            if (index >= lowest && index <= highest) {
                // Error sums play no part in the choice below, hence the 0.
                AddVote(index, 0);
                break;
            }
        }
    }
    if (candidateCount_ == 0) return -1;
    int32_t best = 0;
    for (int32_t c = 1; c < candidateCount_; ++c) {
        if (votes_[c] > votes_[best]) best = c;
    }
    return candidates_[best];
}
