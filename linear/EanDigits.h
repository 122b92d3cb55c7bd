// EAN/UPC digits: their patterns in element widths, the guard and parity tables built from them,
// and the reading of a digit from the distances between its like edges.
#pragma once

#include <array>
#include <cstdint>

// Digit patterns in element widths, first element first: set A (= set C) and set B (A reversed).
inline constexpr std::array<int64_t, 10> kEanSetA{3211, 2221, 2122, 1411, 1132, 1231, 1114, 1312, 1213, 3112};
inline constexpr std::array<int64_t, 10> kEanSetB{1123, 1222, 2212, 1141, 2311, 1321, 4111, 2131, 3121, 2113};
// Guards: left and right 1-1-1, centre 1-1-1-1-1.
inline constexpr int64_t kEanSideGuard = 111;
inline constexpr int64_t kEanCentreGuard = 11111;

// EAN-13: 0-9 A/C digits, 10-19 B digits, 20-29 guard + A, 30-39 guard + B, 40-49 C + guard,
// 50 centre guard. Entry 36 (guard + B 6 = 1114111) matches nothing: the same widths are C 6 +
// guard (entry 46), which is always taken as a stop.
inline constexpr std::array<int64_t, 51> kEan13PatternTable = [] {
    std::array<int64_t, 51> table{};
    for (int d = 0; d < 10; ++d) {
        table[d] = kEanSetA[d];
        table[10 + d] = kEanSetB[d];
        table[20 + d] = kEanSideGuard * 10000 + kEanSetA[d];
        table[30 + d] = kEanSideGuard * 10000 + kEanSetB[d];
        table[40 + d] = kEanSetA[d] * 1000 + kEanSideGuard;
    }
    table[36] = -1;
    table[50] = kEanCentreGuard;
    return table;
}();
static_assert(kEan13PatternTable[26] == 1111114 && kEan13PatternTable[46] == 1114111);

// EAN-8 and UPC-A: 0-9 A/C digits, 10-19 guard + A, 20-29 C + guard, 30 centre guard.
inline constexpr std::array<int64_t, 31> kEan8UpcAPatternTable = [] {
    std::array<int64_t, 31> table{};
    for (int d = 0; d < 10; ++d) {
        table[d] = kEanSetA[d];
        table[10 + d] = kEanSideGuard * 10000 + kEanSetA[d];
        table[20 + d] = kEanSetA[d] * 1000 + kEanSideGuard;
    }
    table[30] = kEanCentreGuard;
    return table;
}();

// A digit read from the distances between like edges: element 1 + 2 and element 2 + 3 of its
// four widths, in modules. Ink spread or a threshold off the middle widens every bar and narrows
// every space by the same amount, which leaves these sums unchanged where single widths are not.
// Set A and set B give twenty distinct pairs but for 1/7 and 2/8 of each set, which differ in the
// width of elements 2 + 4 and are told apart by it. Returns 0-9 (set A), 10-19 (set B) or -1.
int32_t ClassifyDigitByEdges(const int32_t* runs);
// Whether the edge distances of runs[0 .. 3] are those of the digit (0-19) a quantiser read.
bool DigitEdgesAgree(const int32_t* runs, int32_t digit);
// The digit of runs[0 .. 3] given the quantiser's reading (0-19 or -1): a reading whose edge
// distances disagree came from widths shifted by ink spread or an off-centre threshold, and the
// digit the distances give replaces it. Where the distances give no digit (one sum rounds past
// five modules when a space all but vanishes) the quantiser's reading stands.
int32_t ResolveDigitByEdges(const int32_t* runs, int32_t quantised);

// Sets (A or B) of the six left-hand digits of an EAN-13 symbol, by its first digit.
inline constexpr std::array<const char*, 10> kEan13FirstDigitParity{
    "AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB", "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
