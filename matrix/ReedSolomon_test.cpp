#include "matrix/ReedSolomon.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "matrix/DataMatrixSizeTable.h"

namespace {

// Systematic encoder for the generator with roots a^b .. a^(b + ecCount - 1), b the codec's first
// root, built on the codec's own field so that each field is tested against its own arithmetic.
std::vector<int32_t> Encode(const ReedSolomonCodec& codec, const std::vector<int32_t>& data, int32_t ecCount) {
    std::vector<int32_t> generator{1};  // highest-order coefficient first
    int32_t root = codec.FirstRoot() == 0 ? 1 : 2;
    for (int32_t i = 0; i < ecCount; ++i) {
        if (i > 0) root = codec.Multiply(root, 2);
        std::vector<int32_t> next(generator.size() + 1, 0);
        for (size_t k = 0; k < generator.size(); ++k) {
            next[k] ^= generator[k];
            next[k + 1] ^= codec.Multiply(generator[k], root);
        }
        generator = next;
    }
    std::vector<int32_t> remainder(ecCount, 0);
    for (int32_t value : data) {
        const int32_t factor = value ^ (ecCount > 0 ? remainder[0] : 0);
        for (int32_t k = 0; k + 1 < ecCount; ++k) remainder[k] = remainder[k + 1];
        if (ecCount > 0) remainder[ecCount - 1] = 0;
        for (int32_t k = 0; k < ecCount; ++k) remainder[k] ^= codec.Multiply(factor, generator[k + 1]);
    }
    std::vector<int32_t> block = data;
    block.insert(block.end(), remainder.begin(), remainder.end());
    return block;
}

std::vector<int32_t> RandomData(std::mt19937& random, int32_t count, int32_t fieldSize) {
    std::uniform_int_distribution<int32_t> value(0, fieldSize - 1);
    std::vector<int32_t> data(count);
    for (int32_t& v : data) v = value(random);
    return data;
}

// Flips `errors` distinct codewords to a different value.
std::vector<int32_t> Damage(std::mt19937& random, std::vector<int32_t> block, int32_t errors, int32_t fieldSize) {
    std::uniform_int_distribution<int32_t> position(0, static_cast<int32_t>(block.size()) - 1);
    std::uniform_int_distribution<int32_t> flip(1, fieldSize - 1);
    std::set<int32_t> used;
    while (static_cast<int32_t>(used.size()) < errors) {
        const int32_t p = position(random);
        if (used.insert(p).second) block[p] ^= flip(random);
    }
    return block;
}

struct FieldCase {
    CorrectionField field;
    int32_t fieldSize;
    int32_t dataCount;
    int32_t ecCount;
};

class ReedSolomonFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ReedSolomonFieldTest, CleanBlocksAndUpToTErrorsAnywhereAreRestored) {
    const FieldCase& c = GetParam();
    ReedSolomonCodec codec(c.field);
    ASSERT_EQ(codec.FieldSize(), c.fieldSize);
    std::mt19937 random(static_cast<uint32_t>(c.field) * 1000 + c.dataCount);
    const int32_t t = c.ecCount / 2;
    for (int trial = 0; trial < 40; ++trial) {
        const std::vector<int32_t> clean = Encode(codec, RandomData(random, c.dataCount, c.fieldSize), c.ecCount);
        std::vector<int32_t> block = clean;
        EXPECT_EQ(codec.DecodeBlock(c.ecCount, block.data(), c.dataCount), 0);
        EXPECT_EQ(block, clean);
        for (int32_t errors = 1; errors <= t; ++errors) {
            block = Damage(random, clean, errors, c.fieldSize);
            ASSERT_EQ(codec.DecodeBlock(c.ecCount, block.data(), c.dataCount), errors) << "errors " << errors;
            ASSERT_EQ(block, clean);
        }
    }
}

TEST_P(ReedSolomonFieldTest, MoreThanTErrorsFailOrMiscorrectButNeverClaimSuccessWithTheTrueBlock) {
    const FieldCase& c = GetParam();
    ReedSolomonCodec codec(c.field);
    std::mt19937 random(7 + c.ecCount);
    const int32_t t = c.ecCount / 2;
    int failures = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const std::vector<int32_t> clean = Encode(codec, RandomData(random, c.dataCount, c.fieldSize), c.ecCount);
        std::vector<int32_t> block = Damage(random, clean, t + 1, c.fieldSize);
        const int32_t result = codec.DecodeBlock(c.ecCount, block.data(), c.dataCount);
        if (result < 0) {
            ++failures;
        } else {
            // A miscorrection lands on another codeword within t of the received block.
            EXPECT_LE(result, t);
            EXPECT_NE(block, clean);
            std::vector<int32_t> again = block;
            EXPECT_EQ(codec.DecodeBlock(c.ecCount, again.data(), c.dataCount), 0);
        }
    }
    EXPECT_GT(failures, 30);
}

INSTANTIATE_TEST_SUITE_P(Fields, ReedSolomonFieldTest,
                         ::testing::Values(FieldCase{CorrectionField::kQrCode, 256, 19, 7},    // QR 1-L
                                           FieldCase{CorrectionField::kQrCode, 256, 15, 30},   // QR 40-H style block
                                           FieldCase{CorrectionField::kQrCode, 256, 225, 30},  // longest QR-size block
                                           FieldCase{CorrectionField::kDataMatrix, 256, 3, 5},     // 10x10
                                           FieldCase{CorrectionField::kDataMatrix, 256, 174, 68},  // t = 34
                                           FieldCase{CorrectionField::kDataMatrix, 256, 80, 41},   // 24x48
                                           FieldCase{CorrectionField::kAustraliaPost, 64, 4, 4},
                                           FieldCase{CorrectionField::kAustraliaPost, 64, 10, 20}));

TEST(ReedSolomonCodec, ABlockWhoseLastSyndromeAloneIsNotZeroFails) {
    // A codeword of the code with one check codeword fewer has all syndromes but the last zero:
    // it is no codeword of the longer code and must not pass as one. With an even count the last
    // syndrome stands only on the right-hand side of the locator system (whose rank is then 0);
    // with an odd count (as several Data Matrix sizes have) it is not among the 2t at all.
    ReedSolomonCodec codec(CorrectionField::kDataMatrix);
    std::mt19937 random(15);
    for (const int32_t checks : {4, 5, 14, 15, 41}) {
        const std::vector<int32_t> shorter = Encode(codec, RandomData(random, 30, 256), checks - 1);
        std::vector<int32_t> block = shorter;
        EXPECT_EQ(codec.DecodeBlock(checks, block.data(), 30 - 1), -1) << checks;
        EXPECT_EQ(block, shorter) << checks;
    }
}

TEST(ReedSolomonCodec, ALocatorWithAllItsRootsButNoCodewordFailsAndLeavesTheBlock) {
    // Found by the fuzz harness: a GF(64) block of 54 data and 8 check symbols, more than t = 4
    // errors from any codeword, whose locator of degree 3 has three roots; the values solved from
    // three syndromes left the fourth unmet, and the block passed as corrected.
    const std::vector<int32_t> received = {0,  19, 18, 43, 56, 29, 13, 48, 39, 0,  19, 18, 43, 56, 29, 13,
                                           48, 39, 0,  15, 10, 18, 0,  37, 12, 28, 35, 59, 18, 45, 27, 10,
                                           18, 0,  37, 12, 28, 35, 59, 18, 45, 27, 36, 36, 42, 0,  37, 12,
                                           28, 35, 59, 18, 45, 4,  17, 55, 60, 49, 54, 21, 3,  58};
    ReedSolomonCodec codec(CorrectionField::kAustraliaPost);
    std::vector<int32_t> block = received;
    EXPECT_EQ(codec.DecodeBlock(8, block.data(), 54), -1);
    EXPECT_EQ(block, received);
}

TEST(ReedSolomonCodec, AllZeroBlockIsClean) {
    ReedSolomonCodec codec(CorrectionField::kQrCode);
    std::vector<int32_t> block(26, 0);
    EXPECT_EQ(codec.DecodeBlock(7, block.data(), 19), 0);
    EXPECT_EQ(block, std::vector<int32_t>(26, 0));
}

TEST(ReedSolomonCodec, FieldsDifferByPolynomial) {
    // alpha^8 reduced: 0x1D for 285, 0x2D for 301; alpha^6 in GF(64) with x^6 + x + 1 is 0x03.
    auto power = [](const ReedSolomonCodec& codec, int n) {
        int32_t v = 1;
        for (int i = 0; i < n; ++i) v = codec.Multiply(v, 2);
        return v;
    };
    EXPECT_EQ(power(ReedSolomonCodec(CorrectionField::kQrCode), 8), 0x1D);
    EXPECT_EQ(power(ReedSolomonCodec(CorrectionField::kDataMatrix), 8), 0x2D);
    EXPECT_EQ(power(ReedSolomonCodec(CorrectionField::kAustraliaPost), 6), 0x03);
    EXPECT_EQ(power(ReedSolomonCodec(CorrectionField::kAustraliaPost), 63), 1);
    ReedSolomonCodec codec(CorrectionField::kQrCode);
    EXPECT_EQ(codec.Divide(5, 0), 0);
    EXPECT_EQ(codec.Divide(0, 5), 0);
    EXPECT_EQ(codec.Multiply(codec.Divide(77, 13), 13), 77);
}

TEST(ReedSolomonCodec, ThreeErrorsWithZeroMiddleLocatorCoefficientsAreLocated) {
    // Error locators alpha^1, alpha^86 and alpha^171 are X, X w and X w^2 with w = alpha^85 a cube
    // root of unity, so Lambda(x) = 1 + X^3 x^3: both middle coefficients are zero.
    ReedSolomonCodec codec(CorrectionField::kQrCode);
    std::mt19937 random(3);
    const std::vector<int32_t> clean = Encode(codec, RandomData(random, 200, 256), 30);
    const int32_t n = static_cast<int32_t>(clean.size());
    std::vector<int32_t> block = clean;
    for (int32_t exponent : {1, 86, 171}) block[n - exponent] ^= 0x5A;
    EXPECT_EQ(codec.DecodeBlock(30, block.data(), 200), 3);
    EXPECT_EQ(block, clean);
}

TEST(ReedSolomonCodec, BadArgumentsFailWithoutTouchingMemory) {
    ReedSolomonCodec codec(CorrectionField::kQrCode);
    std::vector<int32_t> block(300, 0);
    EXPECT_EQ(codec.DecodeBlock(30, block.data(), 240), -1);  // n = 270 > 255
    EXPECT_EQ(codec.DecodeBlock(-2, block.data(), 10), -1);
    EXPECT_EQ(codec.DecodeBlock(4, block.data(), -1), -1);
    EXPECT_EQ(codec.DecodeBlock(80, block.data(), 10), -1);  // t = 40 > 36
    EXPECT_EQ(codec.DecodeBlock(4, nullptr, 10), -1);
    block[3] = 256;  // not a codeword of GF(256)
    EXPECT_EQ(codec.DecodeBlock(4, block.data(), 10), -1);
    ReedSolomonCodec postal(CorrectionField::kAustraliaPost);
    std::vector<int32_t> symbols(8, 0);
    symbols[0] = 64;
    EXPECT_EQ(postal.DecodeBlock(4, symbols.data(), 4), -1);
    std::vector<int32_t> longSymbols(70, 0);
    EXPECT_EQ(postal.DecodeBlock(4, longSymbols.data(), 66), -1);  // longer than GF(64) allows
    std::vector<int32_t> small(3, 0);
    EXPECT_EQ(codec.DecodeInterleaved(23, small), -1);
    EXPECT_EQ(codec.DecodeInterleaved(48, small), -1);
    EXPECT_EQ(codec.DecodeInterleaved(-1, small), -1);
}

// Builds a Data Matrix codeword array for a size index: block b's codeword k at k * B + b.
std::vector<int32_t> InterleavedSymbol(const ReedSolomonCodec& codec, int32_t sizeIndex, std::mt19937& random,
                                       std::vector<std::vector<int32_t>>& blocksOut) {
    const DataMatrixSize& size = kDataMatrixSizes[sizeIndex];
    const int32_t blocks = size.blocks;
    std::vector<int32_t> symbol(size.totalData + size.totalEc, 0);
    blocksOut.clear();
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t dataCount = b >= 8 ? size.dataPerBlock - 1 : size.dataPerBlock;
        blocksOut.push_back(Encode(codec, RandomData(random, dataCount, 256), size.ecPerBlock));
        for (size_t k = 0; k < blocksOut.back().size(); ++k) symbol[k * blocks + b] = blocksOut.back()[k];
    }
    return symbol;
}

TEST(ReedSolomonCodec, InterleavedDataMatrix144UsesShortLastBlocks) {
    ReedSolomonCodec codec(CorrectionField::kDataMatrix);
    std::mt19937 random(144);
    std::vector<std::vector<int32_t>> blocks;
    const std::vector<int32_t> clean = InterleavedSymbol(codec, 23, random, blocks);
    ASSERT_EQ(clean.size(), 2178u);
    ASSERT_EQ(blocks[7].size(), 218u);
    ASSERT_EQ(blocks[8].size(), 217u);

    std::vector<int32_t> symbol = clean;
    EXPECT_EQ(codec.DecodeInterleaved(23, symbol), 0);
    symbol[2177] ^= 0x11;  // last codeword of the array: block 7, position 217
    symbol[1558] ^= 0x22;  // first codeword after the data: block 8, position 155
    symbol[2169] ^= 0x33;  // last codeword of block 9
    EXPECT_EQ(codec.DecodeInterleaved(23, symbol), 3);
    EXPECT_EQ(symbol, clean);
}

TEST(ReedSolomonCodec, InterleavedFailureKeepsEarlierCorrections) {
    ReedSolomonCodec codec(CorrectionField::kDataMatrix);
    std::mt19937 random(64);
    std::vector<std::vector<int32_t>> blocks;
    const int32_t sizeIndex = 16;  // 72x72: 4 blocks of 92 + 36
    const std::vector<int32_t> clean = InterleavedSymbol(codec, sizeIndex, random, blocks);
    std::vector<int32_t> symbol = clean;
    for (int32_t b = 0; b < 3; ++b) symbol[5 * 4 + b] ^= 0x40;  // one error in each of blocks 0..2
    for (int32_t k = 0; k < 19; ++k) symbol[k * 4 + 3] ^= 0x01;  // 19 > t = 18 errors in block 3
    EXPECT_EQ(codec.DecodeInterleaved(sizeIndex, symbol), -1);
    for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(symbol[5 * 4 + b], clean[5 * 4 + b]) << "block " << b;
}

}  // namespace
