#include "postal/FourStateFields.h"

#include <algorithm>
#include <cstdio>

#include "matrix/ReedSolomon.h"
#include "postal/ImbBarTable.h"

BigBits104::BigBits104(uint64_t value) {
    for (int32_t i = 0; i < 64; ++i) bits_[i] = static_cast<uint8_t>((value >> i) & 1);
}

void BigBits104::AddShifted(const BigBits104& other, int32_t shift) {
    uint8_t carry = 0;
    for (int32_t i = shift; i < kBits; ++i) {
        const uint8_t sum = static_cast<uint8_t>(bits_[i] + other.bits_[i - shift] + carry);
        bits_[i] = sum & 1;
        carry = sum >> 1;
    }
}

void BigBits104::Multiply(uint32_t factor) {
    const BigBits104 original = *this;
    bits_.fill(0);
    for (int32_t shift = 0; shift < 32; ++shift) {
        if ((factor >> shift) & 1) AddShifted(original, shift);
    }
}

uint32_t BigBits104::Divide(uint32_t divisor) {
    // Long division from the top bit; the running remainder stays below 2 * divisor.
    uint64_t remainder = 0;
    for (int32_t i = kBits - 1; i >= 0; --i) {
        remainder = (remainder << 1) | bits_[i];
        bits_[i] = remainder >= divisor ? 1 : 0;
        if (bits_[i]) remainder -= divisor;
    }
    return static_cast<uint32_t>(remainder);
}

bool BigBits104::ToUint64(uint64_t& value) const {
    for (int32_t i = 64; i < kBits; ++i) {
        if (bits_[i]) return false;
    }
    value = 0;
    for (int32_t i = 63; i >= 0; --i) value = (value << 1) | bits_[i];
    return true;
}

uint32_t BigBits104::FrameCheck() const {
    constexpr uint32_t kGenerator = 0xF35;
    uint32_t check = 0x7FF;
    for (int32_t i = 101; i >= 0; --i) {
        const bool top = (((check >> 10) ^ bits_[i]) & 1) != 0;
        check = top ? (check << 1) ^ kGenerator : check << 1;
        check &= 0x7FF;
    }
    return check;
}

namespace {

constexpr int32_t kAustraliaPostCheckSymbols = 4;

// A state per bar: 0 full, 1 ascender only, 2 descender only, 3 tracker only. Each half is
// compared with a reference running from the mean upper height of the two start bars (an
// ascender and a tracker) to that of the two stop bars, so uneven lighting along the symbol or
// a slight skew of its top edge does not move the decision.
std::vector<int32_t> AustraliaPostStates(const std::vector<int32_t>& heightsA, const std::vector<int32_t>& heightsB) {
    const int32_t n = static_cast<int32_t>(heightsA.size());
    const int32_t v = (heightsA[0] + heightsA[1]) / 2;
    const int32_t w = (heightsA[n - 2] + heightsA[n - 1]) / 2;
    std::vector<int32_t> states(n);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t reference = ((n - k) * v + k * w) / n;
        const bool ascends = heightsA[k] > reference;
        const bool descends = heightsB[k] > reference;
        states[k] = ascends ? (descends ? 0 : 1) : (descends ? 2 : 3);
    }
    return states;
}

int32_t BarsForFormatControlCode(int32_t fcc) {
    switch (fcc) {
        case 11: case 44: case 45: case 87: case 92: return 37;
        case 59: return 52;
        case 62: return 67;
        default: return -1;
    }
}

// Index of the first check symbol's bar: after the start bars and the data symbols.
int32_t FirstCheckBar(int32_t barCount) { return barCount - 2 - 3 * kAustraliaPostCheckSymbols; }

}  // namespace

std::string DecodeAustraliaPost(const std::vector<int32_t>& heightsA, const std::vector<int32_t>& heightsB) {
    const int32_t n = static_cast<int32_t>(heightsA.size());
    if (heightsB.size() != heightsA.size() || (n != 37 && n != 52 && n != 67)) return {};
    std::vector<int32_t> states = AustraliaPostStates(heightsA, heightsB);

    // Bars 2 .. n-3 are read three at a time as GF(64) symbols, the last four being the checks.
    const int32_t symbolCount = (n - 4) / 3;
    std::vector<int32_t> symbols(symbolCount);
    for (int32_t i = 0; i < symbolCount; ++i) {
        const int32_t* bar = &states[2 + 3 * i];
        symbols[i] = 16 * bar[0] + 4 * bar[1] + bar[2];
    }
    ReedSolomonCodec codec(CorrectionField::kAustraliaPost);
    const int32_t corrected =
        codec.DecodeBlock(kAustraliaPostCheckSymbols, symbols.data(), symbolCount - kAustraliaPostCheckSymbols);
    if (corrected < 0) return {};
    for (int32_t i = 0; i < symbolCount && corrected > 0; ++i) {
        states[2 + 3 * i] = symbols[i] >> 4;
        states[3 + 3 * i] = (symbols[i] >> 2) & 3;
        states[4 + 3 * i] = symbols[i] & 3;
    }

    // Digits are bar pairs 3*b0 + b1; the pairs of states 3 1, 3 2 and 3 3 are no digit.
    auto digitAt = [&](int32_t bar) { return 3 * states[bar] + states[bar + 1]; };
    std::string text;
    for (int32_t bar = 2; bar < 22; bar += 2) {
        const int32_t digit = digitAt(bar);
        if (digit > 9) return {};
        text += static_cast<char>('0' + digit);
        if (bar == 4 || bar == 20) text += ' ';
    }
    const int32_t fcc = 10 * digitAt(2) + digitAt(4);
    if (BarsForFormatControlCode(fcc) != n) return {};
    if (n > 37) {
        for (int32_t bar = 22; bar < FirstCheckBar(n); ++bar) text += static_cast<char>('0' + states[bar]);
        text += ' ';
    }
    for (int32_t i = symbolCount - kAustraliaPostCheckSymbols; i < symbolCount; ++i) {
        char check[3];
        std::snprintf(check, sizeof check, "%02d", static_cast<int>(symbols[i]));
        text += check;
    }
    return text;
}

namespace {

constexpr int32_t kImbBarCount = 65;
constexpr int32_t kImbCharacters = 10;
constexpr int32_t kImbCodewordsOf5 = 1287;

// 13-bit character value -> codeword (0..1364), -1 for values of neither table.
constexpr std::array<int16_t, 8192> BuildImbCodewords() {
    std::array<int16_t, 8192> codewords{};
    for (auto& codeword : codewords) codeword = -1;
    for (size_t i = 0; i < kImb5of13.size(); ++i) codewords[kImb5of13[i]] = static_cast<int16_t>(i);
    for (size_t i = 0; i < kImb2of13.size(); ++i) {
        codewords[kImb2of13[i]] = static_cast<int16_t>(kImbCodewordsOf5 + i);
    }
    return codewords;
}

constexpr std::array<int16_t, 8192> kImbCodewords = BuildImbCodewords();

int32_t BitCount(uint32_t value) {
    int32_t count = 0;
    for (; value != 0; value >>= 1) count += value & 1;
    return count;
}

// Bars to codewords A..J with the eleven frame-check bits the characters and codeword A carry;
// false when a character has no valid bit count.
bool ImbCodewords(const std::vector<int32_t>& heightsA, const std::vector<int32_t>& heightsB,
                  std::array<int32_t, kImbCharacters>& codewords, uint32_t& frameCheck) {
    const int32_t tallestA = *std::max_element(heightsA.begin(), heightsA.end());
    const int32_t tallestB = *std::max_element(heightsB.begin(), heightsB.end());
    std::array<uint32_t, kImbCharacters> characters{};
    for (int32_t k = 0; k < kImbBarCount; ++k) {
        const ImbBar& bar = kImbBars[k];
        if (heightsA[k] > 3 * tallestA / 4) characters[bar.ascenderChar] |= 1u << bar.ascenderBit;
        if (heightsB[k] > 3 * tallestB / 4) characters[bar.descenderChar] |= 1u << bar.descenderBit;
    }
    frameCheck = 0;
    for (int32_t i = 0; i < kImbCharacters; ++i) {
        uint32_t character = characters[i];
        const int32_t bits = BitCount(character);
        if (bits == 8 || bits == 11) {
            character ^= 0x1FFF;
            frameCheck |= 1u << i;
        } else if (bits != 2 && bits != 5) {
            return false;
        }
        codewords[i] = kImbCodewords[character];
        if (codewords[i] < 0) return false;
    }
    if (codewords[0] > 658) {
        frameCheck |= 1u << 10;
        codewords[0] -= 659;
    }
    return true;
}

void AppendPadded(std::string& text, uint64_t value, int32_t digits) {
    std::string field(static_cast<size_t>(digits), '0');
    for (int32_t i = digits - 1; i >= 0 && value != 0; --i, value /= 10) field[i] = static_cast<char>('0' + value % 10);
    text += field;
}

}  // namespace

std::string DecodeIntelligentMail(const std::vector<int32_t>& heightsA, const std::vector<int32_t>& heightsB) {
    if (heightsA.size() != static_cast<size_t>(kImbBarCount) || heightsB.size() != heightsA.size()) return {};
    std::array<int32_t, kImbCharacters> codewords{};
    uint32_t frameCheck = 0;
    if (!ImbCodewords(heightsA, heightsB, codewords, frameCheck)) return {};
    // Codeword J is always encoded doubled; an odd one is no symbol (or one read upside down).
    if (codewords[9] % 2 != 0) return {};
    codewords[9] /= 2;

    BigBits104 binary(static_cast<uint64_t>(codewords[0]));
    for (int32_t i = 1; i < 9; ++i) {
        binary.Multiply(1365);
        binary.Add(static_cast<uint64_t>(codewords[i]));
    }
    binary.Multiply(636);
    binary.Add(static_cast<uint64_t>(codewords[9]));
    if (binary.FrameCheck() != frameCheck) return {};

    // The tracking code's second digit is 0..4, so it was folded in base 5.
    char tracking[20];
    for (int32_t i = 19; i >= 2; --i) tracking[i] = static_cast<char>('0' + binary.Divide(10));
    tracking[1] = static_cast<char>('0' + binary.Divide(5));
    tracking[0] = static_cast<char>('0' + binary.Divide(10));
    std::string text(tracking, sizeof tracking);

    uint64_t routing = 0;
    if (!binary.ToUint64(routing)) return {};
    constexpr uint64_t kElevenDigitBase = 1000100001;
    constexpr uint64_t kNineDigitBase = 100001;
    if (routing >= kElevenDigitBase) {
        // Values beyond eleven digits come from no encoder.
        if (routing - kElevenDigitBase >= 100000000000ull) return {};
        AppendPadded(text, routing - kElevenDigitBase, 11);
    } else if (routing >= kNineDigitBase) {
        AppendPadded(text, routing - kNineDigitBase, 9);
    } else if (routing >= 1) {
        AppendPadded(text, routing - 1, 5);
    }
    return text;
}
