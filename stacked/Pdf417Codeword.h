// PDF417 codeword recognition: the pattern table of the three clusters and the recogniser that
// turns eight (or nine) element widths into a pattern index.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// 2789 patterns keyed by the decimal number of their module widths (first bar first): index i
// below 2787 is codeword i mod 929 of cluster 3 * (i / 929); 2787 is the start, 2788 the stop.
class CodewordPatternTable {
public:
    static constexpr int32_t kCodewords = 929;
    static constexpr int32_t kStart = 2787;
    static constexpr int32_t kStop = 2788;
    static constexpr int32_t kPatterns = 2789;

    static const CodewordPatternTable& Instance();
    // The pattern's index, or -1 (the first index of a key, as an insertion-ordered tree gives).
    int32_t Find(uint32_t key) const;

private:
    CodewordPatternTable();
    std::vector<std::pair<uint32_t, int32_t>> sorted_;  // (key, index) by key
};

// Decodes element widths with rounding variants and votes; the scratch state makes it one per
// decoder, not re-entrant.
class CodewordRecognizer {
public:
    // The pattern index within [lowest, highest] of runs[first .. first + elements - 1] (bar
    // first; elements 8 over 17 modules or 9 over 18), or -1. inkCorrection d > 0 narrows every
    // bar and widens every space by d pixels before rounding.
    int32_t DecodeCodeword(const int32_t* runs, int32_t first, int32_t elements, int32_t modules, int32_t lowest,
                           int32_t highest, int32_t inkCorrection);

private:
    static constexpr int32_t kMaxElements = 9;
    static constexpr int32_t kVariants = 4;

    // Rounds the scaled widths in the given order; reversedAt flips the decision at that element.
    // Returns the key (0 when a module count leaves 1..9) and fills the digits and residuals.
    uint32_t RoundVariant(bool forward, int32_t reversedAt, int32_t* digits, int32_t* residuals) const;
    int32_t Fallback(int32_t lowest, int32_t highest);
    bool MayRoundTo(uint32_t pattern, int32_t elements, int64_t g) const;
    void AddVote(int32_t index, int32_t residualSum);

    int32_t scaled_[kMaxElements] = {};
    int32_t digits_[kVariants][kMaxElements] = {};
    int32_t candidates_[kVariants * 3] = {};
    int32_t votes_[kVariants * 3] = {};
    int32_t residualSums_[kVariants * 3] = {};
    int32_t candidateCount_ = 0;
    int32_t count_ = 0;   // elements
    int64_t total_ = 0;   // g: sum of the raw widths
};
