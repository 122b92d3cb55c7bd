// Reed-Solomon error correction of a PDF417 codeword matrix over the prime field GF(929).
#pragma once

#include <cstdint>
#include <vector>

// Arithmetic modulo 929 with the powers of the generator 3 and the multiplicative inverses.
class Gf929 {
public:
    static constexpr int32_t kPrime = 929;

    static const Gf929& Instance();

    int32_t Power3(int32_t exponent) const;  // 3^exponent for any exponent, negative included
    int32_t Inverse(int32_t value) const { return inverses_[value]; }  // -1 for 0
    static int32_t Add(int32_t a, int32_t b) { return (a + b) % kPrime; }
    static int32_t Subtract(int32_t a, int32_t b) { return (a - b + kPrime) % kPrime; }
    static int32_t Multiply(int32_t a, int32_t b) { return (a * b) % kPrime; }

private:
    Gf929();
    int32_t powers_[kPrime - 1] = {};  // 3^k for k = 0..927 (3^928 = 1)
    int32_t inverses_[kPrime] = {};
};

// The check codewords an encoder appends to data at the given level (0..8): 2^(level + 1) values.
std::vector<int32_t> ComputeCheckCodewords(const int32_t* data, int32_t count, int32_t level);

struct CorrectionResult {
    bool ok = false;
    std::vector<int32_t> data;  // the codewords after the length descriptor, pads included
    int32_t errorsCorrected = 0;
};

// Checks and corrects the matrix (corrected in place; the last 2^(level + 1) codewords are the
// check codewords, codeword 0 the length descriptor). Erased cells hold 0 and are corrected as
// ordinary errors; their count only limits how many may be present. When that fails and the
// erased cells are known (indices into codewords), they are corrected as erasures, each costing
// one check codeword instead of two.
CorrectionResult CorrectCodewords(int32_t level, std::vector<int32_t>& codewords, int32_t erasures,
                                  const std::vector<int32_t>* erasedIndices = nullptr);
