/*
 * Checks the Reed-Solomon code in both directions, mostly on matrices built from one fixed
 * message. The tests append check codewords with ComputeCheckCodewords, damage chosen cells, run
 * CorrectCodewords and compare the matrix, corrected in place, with a copy saved before the
 * damage. Expected outcomes follow from the number k of check codewords, 2^(level + 1): two are
 * held back, an unknown error costs two and a named erasure one.
 */
#include "stacked/Pdf417ErrorCorrection.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A matrix as an encoder writes it: length descriptor, data, pads (900) up to dataSlots, checks.
std::vector<int32_t> EncodedMatrix(const std::vector<int32_t>& data, int32_t level, int32_t dataSlots) {
    // The descriptor counts itself, so 25 slots with 20 data values leave room for 4 pads. Data
    // must hold at most dataSlots - 1 values, or the check codewords would not cover all of it.
    std::vector<int32_t> matrix{dataSlots};
    matrix.insert(matrix.end(), data.begin(), data.end());
    while (static_cast<int32_t>(matrix.size()) < dataSlots) matrix.push_back(900);
    const std::vector<int32_t> check = ComputeCheckCodewords(matrix.data(), dataSlots, level);
    matrix.insert(matrix.end(), check.begin(), check.end());
    return matrix;
}

// The data itself contains 900, the pad value, so the end of the message can't be found by looking
// for the first 900. The tests rely on its fixed length of 20 instead.
const std::vector<int32_t> kData{453, 178, 121, 239, 5, 900, 17, 600, 601, 602, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

TEST(Pdf417ErrorCorrection, CheckCodewordsMakeThePolynomialVanishAtTheGeneratorRoots) {
    for (int32_t level = 0; level <= 8; ++level) {
        const std::vector<int32_t> matrix = EncodedMatrix(kData, level, 25);
        int32_t root = 1;
        // 2 << level equals the number of check codewords, so level 0 tests the roots 3 and 9 and
        // level 8 tests 512 roots.
        for (int32_t i = 1; i <= (2 << level); ++i) {
            root = root * 3 % 929;
            int32_t value = 0;
            // Horner's rule with the descriptor as the highest coefficient. Reducing at each step
            // keeps the product below 929 * 929, well inside int32_t.
            for (int32_t codeword : matrix) value = (value * root + codeword) % 929;
            ASSERT_EQ(value, 0) << "level " << level << " root 3^" << i;
        }
    }
}

TEST(Pdf417ErrorCorrection, CleanMatrixGivesTheDataAfterTheDescriptor) {
    for (int32_t level = 0; level <= 8; ++level) {
        std::vector<int32_t> matrix = EncodedMatrix(kData, level, 30);
        CorrectionResult result = CorrectCodewords(level, matrix, 0);
        ASSERT_TRUE(result.ok) << level;
        EXPECT_EQ(result.errorsCorrected, 0);
        // 30 slots less the descriptor leave 29 codewords: 20 of data and 9 pads. The assertion
        // also protects the begin() + 20 below.
        ASSERT_EQ(result.data.size(), 29u);
        EXPECT_EQ(std::vector<int32_t>(result.data.begin(), result.data.begin() + 20), kData);
    }
}

struct ErrorCase {
    int32_t level;
    std::vector<int32_t> positions;  // codewords replaced by a wrong value
    // Passed as a bare count without indices, so it affects only the limit check and need not
    // match positions.
    int32_t erasures;
    bool corrected;
};

TEST(Pdf417ErrorCorrection, ErrorsWithinAndBeyondCapacity) {
    const ErrorCase cases[] = {
        {0, {3}, 0, false},                        // level 0 detects only
        {1, {5}, 0, true},                         // k = 4 corrects one
        {2, {0, 7, 20}, 0, true},                  // three, the length descriptor among them
        {2, {1, 2, 3, 4}, 0, false},               // a fourth error is refused
        {3, {1, 4, 9, 16, 25, 30, 33}, 7, true},   // seven erasures at level 3
        {3, {1, 4, 9, 16, 25, 30, 33}, 8, false},  // eight are refused at once
        {3, {2, 5, 8, 11, 14, 17, 20, 23}, 0, false},
        {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 0, true},
    };
    for (const ErrorCase& c : cases) {
        std::vector<int32_t> matrix = EncodedMatrix(kData, c.level, 30);
        const std::vector<int32_t> original = matrix;
        // Adding 123 modulo 929 changes any codeword and keeps it in the field, so each position
        // is a real error.
        for (int32_t p : c.positions) matrix[p] = (matrix[p] + 123) % 929;
        CorrectionResult result = CorrectCodewords(c.level, matrix, c.erasures);
        EXPECT_EQ(result.ok, c.corrected) << "level " << c.level << " errors " << c.positions.size();
        if (c.corrected && result.ok) {
            EXPECT_EQ(matrix, original);
            EXPECT_EQ(result.errorsCorrected, static_cast<int32_t>(c.positions.size()));
        }
    }
}

// At level 2, k is 8, so a matrix is correctable while 2 * wrong + erased stays at or below 6.
// Both mixed cases alter four cells, one more than the three that can be corrected as unknown
// errors, so success there depends on the indices.
TEST(Pdf417ErrorCorrection, KnownErasuresCostOneCheckCodewordEach) {
    struct ErasureCase {
        std::vector<int32_t> erased;  // set to 0 and named
        std::vector<int32_t> wrong;   // changed without being named
        bool corrected;
    };
    const ErasureCase cases[] = {
        {{1, 5, 9, 13, 30, 37}, {}, true},       // level 2: k - 2 = 6 erasures
        {{1, 5, 9, 13, 30, 37, 2}, {}, false},   // seven
        {{4, 20}, {7, 11}, true},                // 2 erasures + 2 errors: 2 * 2 + 2 = 6
        {{4}, {7, 11, 25}, false},               // 2 * 3 + 1 = 7
    };
    for (const ErasureCase& c : cases) {
        std::vector<int32_t> matrix = EncodedMatrix(kData, 2, 30);
        const std::vector<int32_t> original = matrix;
        for (int32_t p : c.erased) matrix[p] = 0;
        for (int32_t p : c.wrong) matrix[p] = (matrix[p] + 321) % 929;
        CorrectionResult result = CorrectCodewords(2, matrix, static_cast<int32_t>(c.erased.size()), &c.erased);
        EXPECT_EQ(result.ok, c.corrected) << c.erased.size() << " erased, " << c.wrong.size() << " wrong";
        if (result.ok) {
            EXPECT_EQ(matrix, original);
        }
    }
}

TEST(Pdf417ErrorCorrection, ManyErrorsNeverGiveAWrongMatrix) {
    // Errors beyond capacity must be refused, not "corrected" into another codeword.
    for (int32_t seed = 1; seed <= 200; ++seed) {
        const int32_t level = 1 + seed % 4;
        std::vector<int32_t> matrix = EncodedMatrix(kData, level, 40);
        const std::vector<int32_t> original = matrix;
        // One to three errors above the capacity (k - 2) / 2. Seed 1 gives level 2, k = 8 and
        // capacity 3, hence 3 + 1 + 1 = 5 errors.
        const int32_t errors = ((1 << (level + 1)) - 2) / 2 + 1 + seed % 3;
        for (int32_t e = 0; e < errors; ++e) {
            // The matrix has 44, 48, 56 or 72 codewords, none sharing a factor with 13, so the
            // positions within one seed are distinct and no error lands on another.
            const size_t p = static_cast<size_t>((seed * 7 + e * 13) % static_cast<int32_t>(matrix.size()));
            // The offset is at most 1 + 200 + 17 = 218, below 929, so it can't wrap round to the
            // old value.
            matrix[p] = (matrix[p] + 1 + seed + e) % 929;
        }
        CorrectionResult result = CorrectCodewords(level, matrix, 0);
        // A refusal passes. What fails is a reported success whose matrix differs from the
        // original.
        if (result.ok) {
            EXPECT_EQ(matrix, original) << seed;
        }
    }
}

TEST(Pdf417ErrorCorrection, BadDescriptorOrLevelIsRefused) {
    std::vector<int32_t> matrix = EncodedMatrix(kData, 2, 30);
    EXPECT_FALSE(CorrectCodewords(9, matrix, 0).ok);
    EXPECT_FALSE(CorrectCodewords(-1, matrix, 0).ok);

    // Descriptors 0 and one reaching into the check codewords, encoded consistently.
    for (int32_t descriptor : {0, 31, 500}) {
        std::vector<int32_t> bad = EncodedMatrix(kData, 2, 30);
        bad[0] = descriptor;
        // Drops the old check codewords so that new ones can be computed over the changed
        // descriptor. The matrix is then free of errors, and only the descriptor's value can cause
        // the refusal.
        bad.resize(30);
        const std::vector<int32_t> check = ComputeCheckCodewords(bad.data(), 30, 2);
        bad.insert(bad.end(), check.begin(), check.end());
        EXPECT_FALSE(CorrectCodewords(2, bad, 0).ok) << descriptor;
    }
    // Level 0 needs two check codewords, which here leaves no room for a descriptor.
    std::vector<int32_t> tiny{1, 2};
    EXPECT_FALSE(CorrectCodewords(0, tiny, 0).ok);
}

}  // namespace
