/*
 * Checks the decoder in two ways. Hand-built streams, packed by BitWriter, are compared with the
 * exact result and text expected for each mode and its limits. Random codewords then go through
 * the decoder to check that the text is never longer than the data could carry.
 */
#include "matrix/QrBitStream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Collects single bits so that a case can be written field by field, as value and width, without
// minding codeword borders.
class BitWriter {
public:
    BitWriter& Put(uint32_t value, int bits) {
        // Highest bit first, the order in which the decoder reads; bits of value above the given
        // width are dropped.
        for (int i = bits - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
        return *this;
    }
    std::vector<int32_t> Codewords(size_t count = 0) const {
        // Rounds up to whole codewords, and the unfilled bits stay 0. A case can therefore end in
        // an implied terminator: the one with three bytes above 127 has 36 bits, and the 4 zeros
        // that fill its fifth codeword read as mode 0.
        std::vector<int32_t> out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i) out[i / 8] |= bits_[i] << (7 - i % 8);
        // The count is a minimum: a longer stream is never cut.
        if (out.size() < count) out.resize(count, 0);
        return out;
    }

private:
    std::vector<int> bits_;
};

// The text is compared only where decodes is true; for failing cases it is just a placeholder.
struct StreamCase {
    const char* name;
    BitWriter bits;
    int32_t version;
    bool decodes;
    std::string text;
};

TEST(QrBitStream, Modes) {
    // Expected values follow from the fields. The digits 012, 345 and 67 must keep their zero. The
    // pair value 2026 is 45 * 45 + 1, giving NUL and then "1", so that string needs an explicit
    // length. The case with under 4 bits left fills 24 bits exactly and ends in three set bits,
    // which must be ignored.
    const std::vector<StreamCase> cases = {
        {"numeric keeps leading zeros", BitWriter().Put(1, 4).Put(8, 10).Put(12, 10).Put(345, 10).Put(67, 7).Put(0, 4),
         1, true, "01234567"},
        {"numeric count bits at version 10", BitWriter().Put(1, 4).Put(1, 12).Put(7, 4).Put(0, 4), 10, true, "7"},
        {"numeric group of 1000 written in full", BitWriter().Put(1, 4).Put(3, 10).Put(1000, 10), 1, true, "1000"},
        {"alphanumeric pairs and single", BitWriter().Put(2, 4).Put(3, 9).Put(10 * 45 + 11, 11).Put(36, 6), 1, true,
         "AB "},
        {"alphanumeric pair beyond the table", BitWriter().Put(2, 4).Put(2, 9).Put(2025 + 1, 11), 1, true,
         std::string("\0" "1", 2)},
        {"byte above 127 unchanged", BitWriter().Put(4, 4).Put(3, 8).Put(0xE9, 8).Put(0xFF, 8).Put(0x41, 8), 1, true,
         "\xE9\xFF" "A"},
        {"byte count of 16 bits from version 10", BitWriter().Put(4, 4).Put(1, 16).Put(0x80, 8), 10, true, "\x80"},
        {"kanji low and high rows", BitWriter().Put(8, 4).Put(2, 8).Put(0x0D9F, 13).Put(0x1AAA, 13), 1, true,
         "\x93\x5F\xE4\xAA"},
        {"eci of one byte then byte", BitWriter().Put(7, 4).Put(26, 8).Put(4, 4).Put(1, 8).Put('x', 8), 1, true, "x"},
        {"eci of two and three bytes", BitWriter().Put(7, 4).Put(0x80 | 2, 8).Put(0, 8).Put(7, 4).Put(0xC0, 8).Put(0, 16)
                                          .Put(4, 4).Put(1, 8).Put('y', 8),
         1, true, "y"},
        {"structured append header skipped", BitWriter().Put(3, 4).Put(0, 4).Put(1, 4).Put(0x5A, 8).Put(4, 4).Put(1, 8)
                                                 .Put('z', 8),
         1, true, "z"},
        {"fnc1 first and second", BitWriter().Put(5, 4).Put(9, 4).Put(0x41, 8).Put(4, 4).Put(1, 8).Put('q', 8), 1, true,
         "q"},
        {"terminator first gives empty text", BitWriter().Put(0, 4).Put(4, 4).Put(1, 8).Put('q', 8), 1, true, ""},
        {"no terminator, under 4 bits left", BitWriter().Put(1, 4).Put(2, 10).Put(42, 7).Put(7, 3), 1, true, "42"},
        {"undefined mode fails", BitWriter().Put(4, 4).Put(1, 8).Put('q', 8).Put(6, 4), 1, false, ""},
        {"hanzi of GB 2312 both ranges", BitWriter().Put(13, 4).Put(1, 4).Put(2, 8).Put(961, 13).Put(0, 13), 1, true,
         "\xB0\xA2\xA1\xA1"},
        {"hanzi of another subset fails", BitWriter().Put(13, 4).Put(2, 4).Put(1, 8).Put(961, 13), 1, false, ""},
        {"byte count past the data fails", BitWriter().Put(4, 4).Put(200, 8).Put('q', 8), 1, false, ""},
        {"numeric count past the data fails", BitWriter().Put(1, 4).Put(1000, 10).Put(123, 10), 1, false, ""},
        {"kanji count past the data fails", BitWriter().Put(8, 4).Put(255, 8).Put(0, 13), 1, false, ""},
    };
    for (const StreamCase& c : cases) {
        const std::vector<int32_t> codewords = c.bits.Codewords();
        // Starts non-empty so that the terminator-first case, which expects empty text, also
        // proves that old content is cleared.
        std::string text = "stale";
        const bool decodes =
            DecodeQrBitStream(codewords.data(), static_cast<int32_t>(codewords.size()), c.version, text);
        EXPECT_EQ(decodes, c.decodes) << c.name;
        if (c.decodes) {
            EXPECT_EQ(text, c.text) << c.name;
        }
    }
    std::string text;
    // A null pointer is refused only when codewords are promised; with a count of 0 it is an empty
    // stream, which decodes. Version 41 is refused even then.
    EXPECT_FALSE(DecodeQrBitStream(nullptr, 4, 1, text));
    EXPECT_TRUE(DecodeQrBitStream(nullptr, 0, 1, text));
    EXPECT_FALSE(DecodeQrBitStream(nullptr, 0, 41, text));
}

TEST(QrBitStream, RandomStreamsNeverReadPastTheData) {
    // The fixed seed repeats the same trials on each run, so the trial number in a failure message
    // can be reproduced.
    std::mt19937 random(18004);
    std::uniform_int_distribution<int32_t> byte(0, 255), length(0, 40), version(1, 40);
    for (int trial = 0; trial < 20000; ++trial) {
        std::vector<int32_t> codewords(length(random));
        for (int32_t& c : codewords) c = byte(random);
        std::string text;
        // The result is ignored because random data may decode or fail; a failure leaves empty
        // text, which meets the bound below.
        DecodeQrBitStream(codewords.data(), static_cast<int32_t>(codewords.size()), version(random), text);
        // No mode carries more than 3 characters in 10 bits (numeric): more text than that means
        // bits read from beyond the codewords.
        EXPECT_LE(text.size() * 10, codewords.size() * 8 * 3) << "trial " << trial;
    }
}

}  // namespace
