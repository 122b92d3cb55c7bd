#include "matrix/ReedSolomon.h"

#include <utility>

#include "matrix/DataMatrixSizeTable.h"

namespace {

constexpr int32_t kDataMatrixPolynomial = 301;  // x^8 + x^5 + x^3 + x^2 + 1
constexpr int32_t kQrPolynomial = 285;          // x^8 + x^4 + x^3 + x^2 + 1
constexpr int32_t kGf64Polynomial = 67;         // x^6 + x + 1

// 144x144 is the one size whose blocks differ in length: blocks 8 and 9 carry a data codeword less.
constexpr int32_t kFirstShortBlock = 8;

}  // namespace

ReedSolomonCodec::ReedSolomonCodec(CorrectionField field)
    : log_(256, 0),
      solution_(kColumns, 0),
      matrix_(static_cast<size_t>(kRows) * kColumns, 0),
      exponents_(256, 0),
      exp_(2 * 255, 0),
      roots_(kColumns, 0),
      syndromes_(256, 0) {
    if (field == CorrectionField::kAustraliaPost) {
        polynomial_ = kGf64Polynomial;
        fieldSize_ = 64;
    } else {
        polynomial_ = field == CorrectionField::kDataMatrix ? kDataMatrixPolynomial : kQrPolynomial;
        fieldSize_ = 256;
    }
    order_ = fieldSize_ - 1;
    // QR Code's generator has the roots a^0 .. a^(e-1); Data Matrix's and Australia Post's have
    // a^1 .. a^e.
    firstRoot_ = field == CorrectionField::kDataMatrix || field == CorrectionField::kAustraliaPost ? 1 : 0;
    int32_t a = 1;
    for (int32_t j = 0; j < order_; ++j) {
        exp_[j] = a;
        exp_[j + order_] = a;
        log_[a] = j;
        a *= 2;
        if (a > order_) a ^= polynomial_;
    }
}

int32_t ReedSolomonCodec::Mod(int32_t exponent) const {
    int32_t r = exponent % order_;
    return r < 0 ? r + order_ : r;
}

// The exponent table runs over two periods, so that a sum of two logarithms, or a difference
// plus the order, indexes it without a remainder.
int32_t ReedSolomonCodec::Multiply(int32_t a, int32_t b) const {
    if (a == 0 || b == 0) return 0;
    return exp_[log_[a] + log_[b]];
}

int32_t ReedSolomonCodec::Divide(int32_t a, int32_t b) const {
    if (a == 0 || b == 0) return 0;
    return exp_[log_[a] - log_[b] + order_];
}

// Forward elimination over rows and unknown columns 0..k-1 with column k as right-hand side;
// returns the rank. A column without a pivot leaves the current row where it is.
int32_t ReedSolomonCodec::Eliminate(int32_t k) {
    int32_t rank = 0;
    int32_t row = 0;
    for (int32_t col = 0; col < k && row < k; ++col) {
        if (At(row, col) == 0) {
            int32_t swapRow = -1;
            for (int32_t r = row + 1; r < k; ++r) {
                if (At(r, col) != 0) {
                    swapRow = r;
                    break;
                }
            }
            if (swapRow < 0) continue;
            for (int32_t c = col; c <= k; ++c) std::swap(At(row, c), At(swapRow, c));
        }
        const int32_t pivot = At(row, col);
        for (int32_t r = row + 1; r < k; ++r) {
            if (At(r, col) == 0) continue;
            const int32_t f = Divide(At(r, col), pivot);
            At(r, col) = 0;
            for (int32_t c = col + 1; c <= k; ++c) At(r, c) ^= Multiply(f, At(row, c));
        }
        ++rank;
        ++row;
    }
    return rank;
}

// Solves the first k rows, columns 0..k-1, right-hand column k, into solution_[0..k-1].
void ReedSolomonCodec::BackSubstitute(int32_t k) {
    for (int32_t j = k - 1; j >= 0; --j) {
        int32_t sum = At(j, k);
        for (int32_t m = j + 1; m < k; ++m) sum ^= Multiply(At(j, m), solution_[m]);
        solution_[j] = Divide(sum, At(j, j));
    }
}

bool ReedSolomonCodec::ComputeSyndromes(const int32_t* codewords, int32_t stride, int32_t first, int32_t n,
                                        int32_t count) {
    auto codeword = [&](int32_t i) { return codewords[first + static_cast<size_t>(i) * stride]; };
    // Syndromes S_j = sum of c_i * alpha^((j+b)(n-i)) for the generator's first root a^b, kept as
    // one running exponent per codeword: S_j = a^(j+b) C(a^(j+b)), zero for a valid block.
    for (int32_t i = 0; i < n; ++i) {
        exponents_[i] = codeword(i) != 0 ? Mod(log_[codeword(i)] + firstRoot_ * (n - i)) : -1;
    }
    bool clean = true;
    for (int32_t j = 0; j < count; ++j) {
        int32_t s = 0;
        for (int32_t i = 0; i < n; ++i) {
            int32_t& exponent = exponents_[i];
            if (exponent < 0) continue;
            s ^= exp_[exponent];
            // Both terms lie below the order: one subtraction reduces the sum.
            exponent += n - i;
            if (exponent >= order_) exponent -= order_;
        }
        syndromes_[j] = s;
        clean = clean && s == 0;
    }
    return clean;
}

int32_t ReedSolomonCodec::DecodeStrided(int32_t* codewords, int32_t stride, int32_t first, int32_t blockLength,
                                        int32_t t, int32_t checks) {
    if (codewords == nullptr || blockLength < 0 || blockLength > order_ || t < 0 || t > kMaxErrors ||
        checks < 2 * t || checks > blockLength) {
        return -1;
    }
    const int32_t n = blockLength;
    blockLength_ = n;
    auto codeword = [&](int32_t i) -> int32_t& { return codewords[first + static_cast<size_t>(i) * stride]; };
    for (int32_t i = 0; i < n; ++i) {
        if (codeword(i) < 0 || codeword(i) >= fieldSize_) return -1;
    }

    if (ComputeSyndromes(codewords, stride, first, n, checks)) return 0;

    for (int32_t r = 0; r < t; ++r) {
        for (int32_t m = 0; m <= t; ++m) At(r, m) = syndromes_[r + m];
    }
    const int32_t nu = Eliminate(t);
    // Some syndrome is not zero, yet no error locator explains it: the block is uncorrectable.
    if (nu == 0) return -1;
    if (At(0, 0) == 0) return -1;

    // Locator Lambda(x) = 1 + Lambda_1 x + ... + Lambda_nu x^nu with Lambda_k = solution_[nu - k].
    BackSubstitute(nu);
    std::vector<int32_t> locatorExponent(static_cast<size_t>(nu) + 1, -1);
    for (int32_t k = 1; k <= nu; ++k) {
        const int32_t coefficient = solution_[nu - k];
        // Zero coefficients take no part in the Chien sum.
        if (coefficient != 0) locatorExponent[k] = Mod(log_[coefficient] - k);
    }

    // Chien search over j = 1..n: Lambda(alpha^-j) = 0 marks an error at position n - j.
    int32_t found = 0;
    for (int32_t j = 1; j <= n && found < nu; ++j) {
        int32_t sum = 1;
        for (int32_t k = 1; k <= nu; ++k) {
            if (locatorExponent[k] < 0) continue;
            sum ^= exp_[locatorExponent[k]];
            // k is at most kMaxErrors, below the order: one addition brings it back in range.
            locatorExponent[k] -= k;
            if (locatorExponent[k] < 0) locatorExponent[k] += order_;
        }
        if (sum == 0) roots_[found++] = j == order_ ? 0 : j;
    }
    if (found < nu) return -1;

    // Error values from the Vandermonde system sum_k e_k * alpha^(j_k (i+b)) = S_i.
    for (int32_t i = 0; i < nu; ++i) {
        for (int32_t k = 0; k < nu; ++k) At(i, k) = exp_[Mod(roots_[k] * (i + firstRoot_))];
        At(i, nu) = syndromes_[i];
    }
    if (Eliminate(nu) != nu) return -1;
    BackSubstitute(nu);

    // The roots become positions.
    for (int32_t k = 0; k < nu; ++k) {
        roots_[k] = n - (roots_[k] == 0 ? order_ : roots_[k]);
        if (roots_[k] < 0 || roots_[k] >= n) return -1;
    }
    for (int32_t k = 0; k < nu; ++k) codeword(roots_[k]) ^= solution_[k];
    // The values come from nu of the 2t syndromes only: beyond t errors the locator can still
    // have nu roots, and the block it gives is then no codeword. Such a block is put back and
    // fails instead of passing as corrected.
    if (!ComputeSyndromes(codewords, stride, first, n, checks)) {
        for (int32_t k = 0; k < nu; ++k) codeword(roots_[k]) ^= solution_[k];
        return -1;
    }
    return nu;
}

int32_t ReedSolomonCodec::DecodeBlock(int32_t ecCount, int32_t* codewords, int32_t dataCount) {
    if (ecCount < 0 || dataCount < 0 || dataCount > kMaxBlockLength) return -1;
    return DecodeStrided(codewords, 1, 0, dataCount + ecCount, ecCount / 2, ecCount);
}

int32_t ReedSolomonCodec::DecodeInterleaved(int32_t sizeIndex, int32_t* codewords) {
    if (codewords == nullptr || sizeIndex < 0 || sizeIndex >= static_cast<int32_t>(kDataMatrixSizes.size())) {
        return -1;
    }
    const DataMatrixSize& size = kDataMatrixSizes[sizeIndex];
    const int32_t blocks = size.blocks;
    const int32_t blockLength = size.dataPerBlock + size.ecPerBlock;
    int32_t total = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t n = b >= kFirstShortBlock ? blockLength - 1 : blockLength;
        const int32_t corrected = DecodeStrided(codewords, blocks, b, n, size.ecPerBlock / 2, size.ecPerBlock);
        if (corrected < 0) return -1;
        total += corrected;
    }
    return total;
}

int32_t ReedSolomonCodec::DecodeInterleaved(int32_t sizeIndex, std::vector<int32_t>& codewords) {
    if (sizeIndex < 0 || sizeIndex >= static_cast<int32_t>(kDataMatrixSizes.size())) return -1;
    const DataMatrixSize& size = kDataMatrixSizes[sizeIndex];
    if (codewords.size() < static_cast<size_t>(size.totalData + size.totalEc)) return -1;
    return DecodeInterleaved(sizeIndex, codewords.data());
}
