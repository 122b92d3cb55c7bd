// Turning the pixel widths of one character's elements into module counts, shared by every
// classifier that reads module counts (Code 128, Code 93, EAN/UPC, UPC-E, the add-ons). Widths
// come in scaled (pixel width × modules of the character), so that dividing by the character's
// pixel sum gives modules with an exact integer remainder.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

namespace module_quantiser {

// Most elements one pattern has (a stop with its termination bar).
constexpr int32_t kMaxElements = 7;

struct ModuleCount {
    int64_t modules;
    int64_t remainder;  // scaled width left over; negative when rounded up
};

// Rounds scaled / total to the nearest module count, never below one. reversed takes the other
// choice (up where it would go down, down where it would go up); a zero quotient still goes up.
inline ModuleCount QuantiseWidth(int64_t scaled, int64_t total, bool reversed) {
    const int64_t k = scaled / total;
    const int64_t r = scaled % total;
    bool roundUp = k == 0 || r > total / 2;
    if (reversed && k != 0) roundUp = !roundUp;
    if (roundUp) return {k + 1, r - total};
    return {k, r};
}

// Quantises every element by itself (no carry).
inline void QuantiseEach(const int64_t* scaled, int32_t n, int64_t total, int64_t* modules, int64_t* remainders) {
    for (int32_t i = 0; i < n; ++i) {
        const ModuleCount q = QuantiseWidth(scaled[i], total, false);
        modules[i] = q.modules;
        remainders[i] = q.remainder;
    }
}

// Quantises the elements in reading order (leftToRight) or backwards, each element's remainder
// carried into the next one's width; element reversedElement (or -1 for none) takes the other
// rounding decision.
inline void QuantiseCarried(const int64_t* scaled, int32_t n, int64_t total, bool leftToRight,
                            int32_t reversedElement, int64_t* modules, int64_t* remainders) {
    int64_t carry = 0;
    for (int32_t step = 0; step < n; ++step) {
        const int32_t i = leftToRight ? step : n - 1 - step;
        const ModuleCount q = QuantiseWidth(scaled[i] + carry, total, i == reversedElement);
        modules[i] = q.modules;
        remainders[i] = q.remainder;
        carry = q.remainder;
    }
}

// The element from `from` to `to` (inclusive, walking either way) whose remainder is largest in
// magnitude; the first met wins ties.
inline int32_t LargestRemainderElement(const int64_t* remainders, int32_t from, int32_t to) {
    const int32_t step = from <= to ? 1 : -1;
    int32_t best = from;
    for (int32_t i = from; i != to + step; i += step) {
        if (std::llabs(remainders[i]) > std::llabs(remainders[best])) best = i;
    }
    return best;
}

// Module counts of an n-digit decimal pattern number, first element first.
inline void PatternModules(uint32_t pattern, int32_t n, int64_t* modules) {
    for (int32_t i = n - 1; i >= 0; --i) {
        modules[i] = pattern % 10;
        pattern /= 10;
    }
}

// Quick rejects for the pattern searches, which test almost every window of every scan line for
// a start or stop. Each quantised element satisfies modules × total + remainder = its width plus
// the carry in, where the remainder is below total, and at least -total once the element takes
// two modules or more (its quotient was then at least 1, so its width at least total). A carried
// walk hands each remainder on, so after every element its remainder is the sum of the widths
// walked minus total × the modules given them. The tests below check these bounds for the
// wanted module counts; when one fails, no walk that way (with or without one decision
// reversed) gives them.

// Whether a walk from the first element (leftToRight) or from the last can give `modules`. The
// seven-element stop keeps its last element from another walk, so a walk from the first element
// is checked up to the element before the last only.
inline bool CarriedMayGive(const int64_t* scaled, int32_t n, int64_t total, const int64_t* modules, bool leftToRight) {
    int64_t widths = 0;
    int64_t given = 0;
    const int32_t steps = leftToRight ? n - 1 : n;
    for (int32_t step = 0; step < steps; ++step) {
        const int32_t i = leftToRight ? step : n - 1 - step;
        widths += scaled[i];
        given += modules[i];
        const int64_t remainder = widths - total * given;
        if (remainder >= total) return false;
        if (modules[i] >= 2 && remainder < -total) return false;
    }
    return true;
}

// Whether quantising each element by itself gives `modules` in all elements but at most one (the
// one a sum one module off may mend). An element of width w >= 0 quantises to p modules exactly
// when w <= p × total + total / 2 and, for p >= 2, w > (p - 1) × total + total / 2; a negative
// width gives at most one module.
inline bool EachMayGive(const int64_t* scaled, int32_t n, int64_t total, const int64_t* modules) {
    const int64_t half = total / 2;
    int32_t different = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t p = modules[i];
        const bool same = scaled[i] <= p * total + half && (p < 2 || scaled[i] > (p - 1) * total + half);
        if (!same && ++different > 1) return false;
    }
    return true;
}

// Index of a six-element pattern whose module counts all lie in 1..4 (base-4 digits), or -1.
constexpr int32_t kSixElementIndexCount = 4096;
inline int32_t SixElementIndex(const int64_t* modules) {
    int32_t index = 0;
    for (int32_t i = 0; i < 6; ++i) {
        if (modules[i] < 1 || modules[i] > 4) return -1;
        index = index * 4 + static_cast<int32_t>(modules[i] - 1);
    }
    return index;
}

// The same index for a pattern written as a six-digit decimal number (as the code tables do).
inline int32_t SixElementIndexOfNumber(uint32_t pattern) {
    int64_t modules[6];
    for (int32_t i = 5; i >= 0; --i) {
        modules[i] = pattern % 10;
        pattern /= 10;
    }
    return SixElementIndex(modules);
}

// True when the module counts equal the digits of a decimal pattern number of n digits.
inline bool ModulesEqualNumber(const int64_t* modules, int32_t n, uint32_t pattern) {
    for (int32_t i = n - 1; i >= 0; --i) {
        if (modules[i] != static_cast<int64_t>(pattern % 10)) return false;
        pattern /= 10;
    }
    return pattern == 0;
}

}  // namespace module_quantiser

class QuantisedWindowMemo;

// Quantises a few runs into whole module counts with the rounding above and looks the module
// digits up in a pattern table. Used by the EAN/UPC decoders, UPC-E and the add-ons.
class ModuleQuantiser {
public:
    // Most elements a table pattern has (UPC-E's last digit with its right guard).
    static constexpr int32_t kMaxElements = 10;
    static constexpr int64_t kNoPattern = -1;

    // With a memo, Classify keeps windows of up to seven runs in it, and the last lookup of each;
    // the tables it is then given must stay unchanged at their addresses while the memo lives
    // (the decoders' tables are constants).
    void UseMemo(QuantisedWindowMemo* memo) { memo_ = memo; }

    // One quantising variant over runs[0 .. n - 1] spanning m modules: left to right (or right to
    // left) with each remainder carried into the next element; the element at flipIndex (or none
    // when -1) takes the opposite rounding decision. Returns the module counts read as a decimal
    // number, first element first, or kNoPattern when an element is not a single digit.
    int64_t Pass(const int32_t* runs, int32_t n, int32_t m, bool leftToRight, int32_t flipIndex);
    // The four variants in order (left to right, left to right with the least certain element
    // flipped, right to left, right to left flipped) until one gives an entry of the table whose
    // first match lies within [lowest, highest]. Returns that index or -1.
    int32_t Classify(const int64_t* table, int32_t tableSize, const int32_t* runs, int32_t n, int32_t m,
                     int32_t lowest, int32_t highest);
    // The last Pass's module counts and remainders, element by element.
    const std::array<int64_t, kMaxElements>& Modules() const { return modules_; }
    const std::array<int64_t, kMaxElements>& Remainders() const { return remainders_; }

private:
    // Index of the first table entry equal to number, or -1.
    static int32_t FindEntry(const int64_t* table, int32_t tableSize, int64_t number);
    // The element with the largest remainder magnitude, searched from `from` towards `to`.
    int32_t LeastCertainElement(int32_t from, int32_t to) const;
    // The four variants of one window, each walked when first asked for.
    class Variants;
    // One variant over scaled_ (see Pass).
    int64_t QuantiseScaled(int32_t n, int64_t total, bool leftToRight, int32_t flipIndex);

    QuantisedWindowMemo* memo_ = nullptr;

    std::array<int64_t, kMaxElements> scaled_{};
    std::array<int64_t, kMaxElements> modules_{};
    std::array<int64_t, kMaxElements> remainders_{};
};
