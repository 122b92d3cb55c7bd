#include "postal/FourStateFields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "postal/ImbBarTable.h"
#include "tests/TestSupport.h"

namespace {

// Bar states of a zint four-state symbol from its module dump: 0 full, 1 ascender, 2 descender,
// 3 tracker (the state numbering the decoder uses). Empty when zint fails.
std::vector<int32_t> ZintStates(const std::string& zintArgs) {
    const std::string path = kivtest::ScratchPath("dump.txt");
    if (!kivtest::Run("zint " + zintArgs + " --dump > " + kivtest::Quote(path))) return {};
    std::ifstream in(path);
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) {
        std::string bits;
        for (char c : line) {
            if (c == ' ') continue;
            const int nibble = std::stoi(std::string(1, c), nullptr, 16);
            for (int b = 3; b >= 0; --b) bits += ((nibble >> b) & 1) ? '1' : '0';
        }
        rows.push_back(bits);
    }
    if (rows.size() != 3) return {};
    std::vector<int32_t> states;
    for (size_t m = 0; m < rows[1].size(); m += 2) {
        if (rows[1][m] != '1') break;
        const bool top = rows[0][m] == '1';
        const bool bottom = rows[2][m] == '1';
        states.push_back(top ? (bottom ? 0 : 1) : (bottom ? 2 : 3));
    }
    return states;
}

// Half heights as the profiles measure them: a half holding an ascender or descender is tall, a
// tracker's half short; the values wobble a little along the symbol.
void Heights(const std::vector<int32_t>& states, std::vector<int32_t>& a, std::vector<int32_t>& b) {
    a.clear();
    b.clear();
    for (size_t k = 0; k < states.size(); ++k) {
        const int32_t wobble = static_cast<int32_t>(k % 3);
        a.push_back((states[k] == 0 || states[k] == 1 ? 30 : 10) + wobble);
        b.push_back((states[k] == 0 || states[k] == 2 ? 29 : 9) + wobble);
    }
}

std::string DecodeStates(const std::vector<int32_t>& states, bool intelligentMail) {
    std::vector<int32_t> a, b;
    Heights(states, a, b);
    return intelligentMail ? DecodeIntelligentMail(a, b) : DecodeAustraliaPost(a, b);
}

int32_t SymbolAt(const std::vector<int32_t>& states, size_t bar) {
    return 16 * states[bar] + 4 * states[bar + 1] + states[bar + 2];
}

// Systematic Reed-Solomon parity over GF(64) (x^6 + x + 1, roots a^1..a^4): the check symbols an
// Australia Post encoder appends, checked against zint below.
std::vector<int32_t> AustraliaPostParity(const std::vector<int32_t>& data) {
    int32_t exp[126], log[64] = {};
    for (int32_t i = 0, v = 1; i < 63; ++i, v = (v << 1) ^ ((v & 32) ? 67 : 0)) exp[i] = exp[i + 63] = v, log[v] = i;
    auto mul = [&](int32_t x, int32_t y) { return x == 0 || y == 0 ? 0 : exp[log[x] + log[y]]; };
    std::vector<int32_t> generator{1};
    for (int32_t root = 1; root <= 4; ++root) {
        std::vector<int32_t> next(generator.size() + 1, 0);
        for (size_t i = 0; i < generator.size(); ++i) {
            next[i] ^= generator[i];
            next[i + 1] ^= mul(generator[i], exp[root]);
        }
        generator = next;
    }
    std::vector<int32_t> remainder(4, 0);
    for (int32_t d : data) {
        const int32_t f = d ^ remainder[0];
        for (int32_t i = 0; i < 3; ++i) remainder[i] = remainder[i + 1] ^ mul(f, generator[i + 1]);
        remainder[3] = mul(f, generator[4]);
    }
    return remainder;
}

// Rewrites the check symbols of an Australia Post state list to match its data bars.
void Reencode(std::vector<int32_t>& states) {
    const size_t symbols = (states.size() - 4) / 3;
    std::vector<int32_t> data;
    for (size_t i = 0; i + 4 < symbols; ++i) data.push_back(SymbolAt(states, 2 + 3 * i));
    const std::vector<int32_t> parity = AustraliaPostParity(data);
    for (size_t i = 0; i < 4; ++i) {
        const size_t bar = 2 + 3 * (symbols - 4 + i);
        states[bar] = parity[i] >> 4;
        states[bar + 1] = (parity[i] >> 2) & 3;
        states[bar + 2] = parity[i] & 3;
    }
}

std::string ChecksOf(const std::vector<int32_t>& states) {
    std::string checks;
    for (size_t bar = states.size() - 14; bar < states.size() - 2; bar += 3) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%02d", SymbolAt(states, bar));
        checks += buffer;
    }
    return checks;
}

std::string CustomerBars(const std::vector<int32_t>& states) {
    std::string bars;
    for (size_t bar = 22; bar < states.size() - 14; ++bar) bars += static_cast<char>('0' + states[bar]);
    return bars;
}

TEST(AustraliaPostFields, EveryFormatReadsWithItsChecks) {
    struct Case {
        const char* zintArgs;
        size_t bars;
        const char* head;  // FCC and DPID
    } cases[] = {
        {"-b AUSPOST -d 12345678", 37, "11 12345678 "},
        {"-b AUSREPLY -d 56439111", 37, "45 56439111 "},
        {"-b AUSROUTE -d 39988872", 37, "87 39988872 "},
        {"-b AUSREDIRECT -d 00000000", 37, "92 00000000 "},
        {"-b AUSPOST -d 1234567801234567", 52, "59 12345678 "},
        {"-b AUSPOST -d 98765432ABCDe", 52, "59 98765432 "},
        {"-b AUSPOST -d 12345678901234567890123", 67, "62 12345678 "},
        {"-b AUSPOST -d '87654321Zy9 #aB3c0'", 67, "62 87654321 "},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> states = ZintStates(c.zintArgs);
        ASSERT_EQ(states.size(), c.bars) << c.zintArgs;
        std::string expected = c.head;
        if (c.bars > 37) expected += CustomerBars(states) + " ";
        expected += ChecksOf(states);
        EXPECT_EQ(DecodeStates(states, false), expected) << c.zintArgs;
        // The test's own parity agrees with zint's, so the symbols built with it below are real.
        std::vector<int32_t> reencoded = states;
        Reencode(reencoded);
        EXPECT_EQ(reencoded, states) << c.zintArgs;
    }
}

TEST(AustraliaPostFields, CorrectsTwoSymbolsAndRefusesThree) {
    const std::vector<int32_t> clean = ZintStates("-b AUSPOST -d 1234567801234567");
    ASSERT_EQ(clean.size(), 52u);
    const std::string expected = DecodeStates(clean, false);
    ASSERT_FALSE(expected.empty());
    std::vector<int32_t> damaged = clean;
    damaged[7] ^= 1;    // a DPID bar
    damaged[40] ^= 3;   // a check bar
    EXPECT_EQ(DecodeStates(damaged, false), expected);
    damaged[25] ^= 2;  // a third symbol: beyond what four checks correct
    EXPECT_EQ(DecodeStates(damaged, false), "");
}

TEST(AustraliaPostFields, FormatControlCodeMustFitTheBarCount) {
    std::vector<int32_t> states = ZintStates("-b AUSPOST -d 1234567801234567");
    ASSERT_EQ(states.size(), 52u);
    // FCC 11 (bars 0 1 0 1) in a 52-bar symbol, checks made valid again: still refused.
    states[2] = 0, states[3] = 1, states[4] = 0, states[5] = 1;
    Reencode(states);
    EXPECT_EQ(DecodeStates(states, false), "");
    // FCC 13 is no format; a DPID pair 3 1 is no digit.
    std::vector<int32_t> standard = ZintStates("-b AUSPOST -d 12345678");
    ASSERT_EQ(standard.size(), 37u);
    std::vector<int32_t> unknown = standard;
    unknown[4] = 1, unknown[5] = 0;
    Reencode(unknown);
    EXPECT_EQ(DecodeStates(unknown, false), "");
    std::vector<int32_t> notDigit = standard;
    notDigit[8] = 3, notDigit[9] = 1;
    Reencode(notDigit);
    EXPECT_EQ(DecodeStates(notDigit, false), "");
    EXPECT_EQ(DecodeAustraliaPost({1, 2, 3}, {1, 2, 3}), "");
}

TEST(IntelligentMailFields, EveryRoutingLength) {
    struct Case {
        const char* data;
        const char* text;
    } cases[] = {
        {"01234567094987654321", "01234567094987654321"},
        {"01234567094987654321-01234", "0123456709498765432101234"},
        {"01234567094987654321-012345678", "01234567094987654321012345678"},
        {"01234567094987654321-01234567891", "0123456709498765432101234567891"},
        {"00040123456200800001-99999999999", "0004012345620080000199999999999"},
        {"01234567094987654321-00000", "0123456709498765432100000"},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> states = ZintStates(std::string("-b USPS_IMAIL -d ") + c.data);
        ASSERT_EQ(states.size(), 65u) << c.data;
        EXPECT_EQ(DecodeStates(states, true), c.text) << c.data;
    }
}

TEST(IntelligentMailFields, RefusesBadCharactersAndFrameChecks) {
    const std::vector<int32_t> clean = ZintStates("-b USPS_IMAIL -d 01234567094987654321-01234567891");
    ASSERT_EQ(clean.size(), 65u);
    // A state's low bit is its descender, its high bit (inverted) its ascender.
    std::vector<int32_t> extraBit = clean;
    extraBit[0] ^= 1;  // one descender more or less: a character of neither bit count
    EXPECT_EQ(DecodeStates(extraBit, true), "");
    // A descender moved to another bar of the same character: the counts hold, the CRC does not.
    const auto hasDescender = [](int32_t state) { return state == 0 || state == 2; };
    std::vector<int32_t> moved = clean;
    bool swapped = false;
    for (size_t from = 0; from < 65 && !swapped; ++from) {
        for (size_t to = 0; to < 65 && !swapped; ++to) {
            if (kImbBars[from].descenderChar != kImbBars[to].descenderChar || !hasDescender(clean[from]) ||
                hasDescender(clean[to])) {
                continue;
            }
            moved[from] ^= 1;
            moved[to] ^= 1;
            swapped = true;
        }
    }
    ASSERT_TRUE(swapped);
    EXPECT_EQ(DecodeStates(moved, true), "");
    EXPECT_EQ(DecodeIntelligentMail(std::vector<int32_t>(64, 5), std::vector<int32_t>(64, 5)), "");
}

TEST(BigBits104, ArithmeticAcrossSixtyFourBits) {
    BigBits104 value(0xFFFFFFFFFFFFFFFFull);
    value.Multiply(1365);
    value.Add(1364);
    EXPECT_EQ(value.Divide(1365), 1364u);
    uint64_t back = 0;
    ASSERT_TRUE(value.ToUint64(back));
    EXPECT_EQ(back, 0xFFFFFFFFFFFFFFFFull);
    value.Multiply(2);
    EXPECT_FALSE(value.ToUint64(back));
    EXPECT_TRUE(value.Bit(64));
}

}  // namespace
