#include "stacked/Pdf417Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Format(const std::vector<int16_t>& values) {
    return FormatPdf417Text(values.data(), static_cast<int32_t>(values.size()));
}

struct TextCase {
    std::vector<int16_t> values;
    std::string text;
};

TEST(Pdf417Text, Compaction) {
    const std::string bytes6("alcool");
    const TextCase cases[] = {
        {{1}, "AB"},
        {{453, 178, 121, 239}, "PDF417"},                       // latch Mixed, trailing shift unused
        {{27 * 30 + 0, 1 * 30 + 29, 10 * 30 + 7}, "ab!h"},       // ll; ps shifts the next value's first
        {{28 * 30 + 25, 0 * 30 + 29, 1}, ";AB"},                 // ml pl, then al back to Alpha
        {{27 * 30 + 27, 0 * 30 + 1}, "Ab"},                      // ll then as: one Alpha character
        {{924, 163, 238, 432, 766, 244}, bytes6},               // 924: exactly five values, one group
        {{901, 163, 238, 432, 766, 244}, std::string("\xA3\xEE\xB0\xFE\xF4", 5)},
        {{901, 65, 66, 901, 67}, "ABC"},                         // both byte segments kept
        {{902, 1, 624, 434, 632, 282, 200}, "000213298174000"},
        {{902, 874, 223, 532, 264, 888, 236, 358, 185, 93, 795, 72, 289, 146, 822, 199},
         std::string(44, '9')},
        {{902, 1, 624, 434, 632, 282, 200, 900, 1}, "000213298174000AB"},
        {{1, 913, 200, 1}, "AB\xC8" "AB"},
        {{1, 928, 1, 1}, "ABABAB"},                            // uninterpreted values skipped in text
        {{27 * 30 + 1, 900, 1}, "bAB"},                          // 900 returns to Alpha
    };
    for (const TextCase& c : cases) EXPECT_EQ(Format(c.values), c.text) << c.text;
}

TEST(Pdf417Text, OddInputStaysInside) {
    EXPECT_EQ(Format({}), "");
    EXPECT_EQ(Format({901}), "");
    EXPECT_EQ(Format({902}), "");
    EXPECT_EQ(Format({913}), "");
    EXPECT_EQ(Format({901, 899, 899, 899, 899, 899, 899}).size(), 7u);  // 6 bytes + 1, no overflow
    EXPECT_EQ(Format({901, 65, 913, 66, 1}), "ABAB");                   // shift closes the segment
}

}  // namespace
