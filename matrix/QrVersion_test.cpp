#include "matrix/QrVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(QrVersionInformation, MatchesWithinThreeBitErrors) {
    EXPECT_EQ(MatchVersionInformation(0x07C94), 7);
    EXPECT_EQ(MatchVersionInformation(0x28C69), 40);
    EXPECT_EQ(MatchVersionInformation(0x0A4D3 ^ 0x00001), 256 + 10);
    EXPECT_EQ(MatchVersionInformation(0x0A4D3 ^ 0x20101), 3 * 256 + 10);
    // The codewords are at least 8 apart, so 4 errors match nothing within 3.
    EXPECT_EQ(MatchVersionInformation(0x0A4D3 ^ 0x0000F), 0);
    EXPECT_EQ(MatchVersionInformation(0), 0);
}

}  // namespace
