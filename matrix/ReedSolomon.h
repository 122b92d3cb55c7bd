// Reed–Solomon error correction (errors only, no erasures) for the matrix and four-state postal
// decoders, by the Peterson–Gorenstein–Zierler method: the error count is the rank of the
// syndrome matrix, the locator comes from back substitution, the positions from a Chien search
// and the values from a Vandermonde system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pipeline/SymbologyTraits.h"

class ReedSolomonCodec {
public:
    // Largest number of correctable errors the working matrix has room for.
    static constexpr int32_t kMaxErrors = 36;
    // Largest block length the syndrome and scratch arrays have room for.
    static constexpr int32_t kMaxBlockLength = 255;

    // The field of a symbology's traits (CorrectionField lists the polynomials); a symbology
    // without one (kNone) gets the QR Code field.
    explicit ReedSolomonCodec(CorrectionField field);
    virtual ~ReedSolomonCodec() = default;

    // Corrects the block codewords[0 .. dataCount + ecCount - 1] in place with t = ecCount / 2.
    // Returns the number of errors corrected (0 for a clean block) or -1 when the block cannot be
    // corrected, including blocks longer than the field allows and codewords outside the field;
    // a block that fails is left as it was, one that passes is a codeword.
    int32_t DecodeBlock(int32_t ecCount, int32_t* codewords, int32_t dataCount);
    // Corrects every block of a Data Matrix symbol of the given size index (0..47), the array
    // holding all data codewords then all check codewords in symbol order, dealt round-robin
    // over the blocks. Returns the total corrected, or -1 at the first block that fails.
    // The pointer form trusts the array to hold the symbol's total codeword count.
    int32_t DecodeInterleaved(int32_t sizeIndex, int32_t* codewords);
    int32_t DecodeInterleaved(int32_t sizeIndex, std::vector<int32_t>& codewords);

    int32_t FieldSize() const { return fieldSize_; }
    // Exponent b of the generator's first root a^b: 0 for QR Code, 1 for the others.
    int32_t FirstRoot() const { return firstRoot_; }
    int32_t Multiply(int32_t a, int32_t b) const;
    // Division by zero yields 0.
    int32_t Divide(int32_t a, int32_t b) const;

private:
    static constexpr int32_t kColumns = kMaxErrors + 1;
    static constexpr int32_t kRows = 47;

    // Corrects up to t errors from the first 2t syndromes; the block passes only when all
    // `checks` syndromes (its check codeword count: one more than 2t when that count is odd) are
    // zero.
    int32_t DecodeStrided(int32_t* codewords, int32_t stride, int32_t first, int32_t blockLength, int32_t t,
                          int32_t checks);
    // Fills syndromes_[0 .. count - 1] of the block of n codewords; true when all are zero.
    bool ComputeSyndromes(const int32_t* codewords, int32_t stride, int32_t first, int32_t n, int32_t count);
    int32_t Eliminate(int32_t k);
    void BackSubstitute(int32_t k);
    int32_t& At(int32_t row, int32_t column) { return matrix_[static_cast<size_t>(row) * kColumns + column]; }
    int32_t Mod(int32_t exponent) const;

    std::vector<int32_t> log_;
    std::vector<int32_t> solution_;
    std::vector<int32_t> matrix_;
    int32_t blockLength_ = 0;
    std::vector<int32_t> exponents_;
    std::vector<int32_t> exp_;
    std::vector<int32_t> roots_;
    int32_t polynomial_ = 0;
    std::vector<int32_t> syndromes_;
    int32_t fieldSize_ = 256;
    int32_t order_ = 255;  // multiplicative group order: fieldSize - 1
    int32_t firstRoot_ = 1;
};
