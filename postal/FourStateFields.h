// Field decoding of the two four-state symbols whose bars carry more than one character each:
// the Australia Post customer barcode (bar states checked by Reed-Solomon over GF(64)) and the
// USPS Intelligent Mail barcode (ten 13-bit characters, a 102-bit binary and an 11-bit CRC).
// Both take the measured heights of the upper (A) and lower (B) half of every bar, in the order
// the symbol reads upright.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// An unsigned 104-bit integer kept as separate bits, least significant first: the Intelligent
// Mail binary is 102 bits long and every step of its conversion is shift-and-add or short division.
class BigBits104 {
public:
    static constexpr int32_t kBits = 104;

    BigBits104() = default;
    explicit BigBits104(uint64_t value);

    // Adds other * 2^shift; carries beyond bit 103 are lost.
    void AddShifted(const BigBits104& other, int32_t shift);
    void Add(uint64_t value) { AddShifted(BigBits104(value), 0); }
    void Multiply(uint32_t factor);
    // Divides in place by a divisor of 1..2^31 and returns the remainder.
    uint32_t Divide(uint32_t divisor);
    // The value when it fits 64 bits, else false.
    bool ToUint64(uint64_t& value) const;
    // The CRC-11 of the lowest 102 bits taken most significant first (generator 0xF35, start
    // value 0x7FF): the first of the 13 bytes contributes only its low 6 bits.
    uint32_t FrameCheck() const;
    bool Bit(int32_t index) const { return bits_[index] != 0; }

private:
    std::array<uint8_t, kBits> bits_{};
};

// The Intelligent Mail character tables: the 5-of-13 characters (codewords 0..1286) and the
// 2-of-13 characters (codewords 1287..1364), each built by walking the 13-bit values upward:
// a value with its reverse larger takes the next two places from the front (value, reverse), a
// palindrome the next place from the back, and a value whose reverse is smaller is skipped.
template <size_t N>
constexpr std::array<uint16_t, N> BuildImbCharacterTable(int32_t bitCount) {
    std::array<uint16_t, N> table{};
    size_t lower = 0;
    size_t upper = N - 1;
    for (uint32_t value = 0; value < 8192; ++value) {
        int32_t count = 0;
        uint32_t reverse = 0;
        for (int32_t bit = 0; bit < 13; ++bit) {
            count += (value >> bit) & 1;
            reverse |= ((value >> bit) & 1) << (12 - bit);
        }
        if (count != bitCount || reverse < value) continue;
        if (reverse == value) {
            table[upper--] = static_cast<uint16_t>(value);
        } else {
            table[lower++] = static_cast<uint16_t>(value);
            table[lower++] = static_cast<uint16_t>(reverse);
        }
    }
    return table;
}

inline constexpr std::array<uint16_t, 1287> kImb5of13 = BuildImbCharacterTable<1287>(5);
inline constexpr std::array<uint16_t, 78> kImb2of13 = BuildImbCharacterTable<78>(2);
static_assert(kImb5of13[0] == 0x1F && kImb5of13[1] == 0x1F00 && kImb5of13[1286] == 0x1F0);
static_assert(kImb2of13[0] == 0x3 && kImb2of13[1] == 0x1800 && kImb2of13[77] == 0xA0);

// Australia Post: bar heights of n bars (37, 52 or 67) to "FCC DPID [customer ]checks", or an
// empty string when the symbol cannot be corrected or its format control code does not fit.
std::string DecodeAustraliaPost(const std::vector<int32_t>& heightsA, const std::vector<int32_t>& heightsB);
// Intelligent Mail: bar heights of 65 bars to the 20 tracking digits and the 0, 5, 9 or 11
// routing digits, or an empty string when a character or the frame check fails.
std::string DecodeIntelligentMail(const std::vector<int32_t>& heightsA, const std::vector<int32_t>& heightsB);
