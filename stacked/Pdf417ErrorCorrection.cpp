#include "stacked/Pdf417ErrorCorrection.h"

#include <cstddef>

#include "stacked/Pdf417Tables.h"

namespace {

constexpr int32_t kMaxLevel = 8;

int32_t CheckCount(int32_t level) { return 1 << (level + 1); }

// Solves the n x n system a * x = rhs modulo 929 (a is n rows of n + 1 values, the last column
// the right-hand side); pivots on the largest value of a column. False when singular.
bool SolveModular(std::vector<std::vector<int32_t>>& a, int32_t n, std::vector<int32_t>& x) {
    const Gf929& field = Gf929::Instance();
    for (int32_t column = 0; column < n; ++column) {
        int32_t pivot = column;
        for (int32_t row = column + 1; row < n; ++row) {
            if (a[row][column] > a[pivot][column]) pivot = row;
        }
        if (a[pivot][column] == 0) return false;
        std::swap(a[pivot], a[column]);
        const int32_t inverse = field.Inverse(a[column][column]);
        for (int32_t c = column; c <= n; ++c) a[column][c] = Gf929::Multiply(a[column][c], inverse);
        for (int32_t row = column + 1; row < n; ++row) {
            const int32_t factor = a[row][column];
            if (factor == 0) continue;
            for (int32_t c = column; c <= n; ++c) {
                a[row][c] = Gf929::Subtract(a[row][c], Gf929::Multiply(factor, a[column][c]));
            }
        }
    }
    x.assign(n, 0);
    for (int32_t row = n - 1; row >= 0; --row) {
        int32_t value = a[row][n];
        for (int32_t c = row + 1; c < n; ++c) value = Gf929::Subtract(value, Gf929::Multiply(a[row][c], x[c]));
        x[row] = value;  // the pivot is 1 after normalisation
    }
    return true;
}

// Rank of the n x n matrix in the first n columns of a (destroyed).
int32_t MatrixRank(std::vector<std::vector<int32_t>>& a, int32_t n) {
    const Gf929& field = Gf929::Instance();
    int32_t rank = 0;
    for (int32_t column = 0; column < n && rank < n; ++column) {
        int32_t pivot = -1;
        for (int32_t row = rank; row < n; ++row) {
            if (a[row][column] != 0) {
                pivot = row;
                break;
            }
        }
        if (pivot < 0) continue;
        std::swap(a[pivot], a[rank]);
        const int32_t inverse = field.Inverse(a[rank][column]);
        for (int32_t row = rank + 1; row < n; ++row) {
            const int32_t factor = Gf929::Multiply(a[row][column], inverse);
            if (factor == 0) continue;
            for (int32_t c = column; c < n; ++c) {
                a[row][c] = Gf929::Subtract(a[row][c], Gf929::Multiply(factor, a[rank][c]));
            }
        }
        ++rank;
    }
    return rank;
}

// S_i = C(3^i) with codeword 0 the highest power, by Horner's rule.
int32_t Syndrome(const std::vector<int32_t>& codewords, int32_t i) {
    const int32_t x = Gf929::Instance().Power3(i);
    int32_t value = 0;
    for (int32_t codeword : codewords) value = Gf929::Add(Gf929::Multiply(value, x), codeword);
    return value;
}

bool QuickCheckPasses(const std::vector<int32_t>& codewords, int32_t level) {
    const int32_t n = static_cast<int32_t>(codewords.size());
    const int32_t k = CheckCount(level);
    const int32_t length = codewords[0];
    if (length <= 0 || n < k + length) return false;
    const std::vector<int32_t> check = ComputeCheckCodewords(codewords.data(), length, level);
    for (int32_t j = 0; j < k; ++j) {
        if (check[j] != codewords[n - k + j]) return false;
    }
    return true;
}

// Peterson's method on the syndromes, after the known erasures (codeword powers) have been
// divided out of them: 2 * errors + erasures <= k - 2. Without erasures this corrects up to
// t = (k - 2) / 2 errors. Returns the number of codewords corrected or -1.
int32_t CorrectErrors(std::vector<int32_t>& codewords, int32_t level, const std::vector<int32_t>& erasurePowers) {
    const Gf929& field = Gf929::Instance();
    const int32_t n = static_cast<int32_t>(codewords.size());
    const int32_t k = CheckCount(level);
    const int32_t erasures = static_cast<int32_t>(erasurePowers.size());
    if (erasures > k - 2) return -1;
    std::vector<int32_t> syndromes(k + 1, 0);  // 1-based
    for (int32_t i = 1; i <= k - 2; ++i) syndromes[i] = Syndrome(codewords, i);

    // Erasure locator prod (1 - 3^p x); the modified syndromes no longer see erased positions.
    std::vector<int32_t> gamma{1};
    for (int32_t power : erasurePowers) {
        const int32_t y = field.Power3(power);
        gamma.push_back(0);
        for (std::size_t m = gamma.size() - 1; m >= 1; --m) {
            gamma[m] = Gf929::Subtract(gamma[m], Gf929::Multiply(y, gamma[m - 1]));
        }
    }
    const int32_t available = k - 2 - erasures;
    std::vector<int32_t> modified(available + 1, 0);  // 1-based
    bool anyNonZero = false;
    for (int32_t i = 1; i <= available; ++i) {
        int32_t value = 0;
        for (int32_t m = 0; m <= erasures; ++m) value = Gf929::Add(value, Gf929::Multiply(gamma[m], syndromes[i + erasures - m]));
        modified[i] = value;
        anyNonZero = anyNonZero || value != 0;
    }
    const int32_t t = available / 2;

    int32_t errors = 0;
    std::vector<int32_t> locator;
    if (anyNonZero && t > 0) {
        const auto hankel = [&](int32_t nu) {
            std::vector<std::vector<int32_t>> m(nu, std::vector<int32_t>(nu + 1));
            for (int32_t r = 0; r < nu; ++r) {
                for (int32_t c = 0; c < nu; ++c) m[r][c] = modified[r + c + 1];
                m[r][nu] = Gf929::Subtract(0, modified[nu + r + 1]);
            }
            return m;
        };
        // No leading matrix larger than the whole matrix's rank is non-singular, so the search
        // for the largest non-singular one starts at that rank instead of at t.
        std::vector<std::vector<int32_t>> whole = hankel(t);
        for (int32_t nu = MatrixRank(whole, t); nu >= 1 && errors == 0; --nu) {
            std::vector<std::vector<int32_t>> m = hankel(nu);
            if (SolveModular(m, nu, locator)) errors = nu;
        }
    }

    std::vector<int32_t> powers = erasurePowers;
    if (errors > 0) {
        // Roots of 1 + sum_c locator[c] x^(nu - c + 1) at x = 3^-i give the error powers i.
        int32_t found = 0;
        for (int32_t i = 0; i < n && found < errors; ++i) {
            const int32_t x = field.Power3(-i);
            int32_t value = 1;
            int32_t xPower = x;
            for (int32_t c = errors; c >= 1; --c) {  // locator[c - 1] multiplies x^(errors - c + 1)
                value = Gf929::Add(value, Gf929::Multiply(locator[c - 1], xPower));
                xPower = Gf929::Multiply(xPower, x);
            }
            if (value != 0) continue;
            powers.push_back(i);
            ++found;
        }
        if (found < errors) return -1;
    }

    const int32_t unknowns = static_cast<int32_t>(powers.size());
    if (unknowns > 0) {
        std::vector<std::vector<int32_t>> vandermonde(unknowns, std::vector<int32_t>(unknowns + 1));
        for (int32_t r = 0; r < unknowns; ++r) {
            for (int32_t j = 0; j < unknowns; ++j) vandermonde[r][j] = field.Power3(powers[j] * (r + 1));
            vandermonde[r][unknowns] = syndromes[r + 1];
        }
        std::vector<int32_t> values;
        if (!SolveModular(vandermonde, unknowns, values)) return -1;
        for (int32_t j = 0; j < unknowns; ++j) {
            int32_t& codeword = codewords[n - 1 - powers[j]];
            codeword = Gf929::Subtract(codeword, values[j]);
        }
    }

    // Every syndrome must vanish after the correction: the two kept back detect a wrong
    // correction, and the others catch a locator of too low a degree.
    for (int32_t i = 1; i <= k; ++i) {
        if (Syndrome(codewords, i) != 0) return -1;
    }
    return unknowns;
}

}  // namespace

const Gf929& Gf929::Instance() {
    static const Gf929 field;
    return field;
}

Gf929::Gf929() {
    int32_t value = 1;
    for (int32_t k = 0; k < kPrime - 1; ++k) {
        powers_[k] = value;
        value = (value * 3) % kPrime;
    }
    inverses_[0] = -1;
    for (int32_t k = 0; k < kPrime - 1; ++k) {
        // 3^k * 3^(928 - k) = 1
        inverses_[powers_[k]] = powers_[(kPrime - 1 - k) % (kPrime - 1)];
    }
}

int32_t Gf929::Power3(int32_t exponent) const {
    int32_t e = exponent % (kPrime - 1);
    if (e < 0) e += kPrime - 1;
    return powers_[e];
}

std::vector<int32_t> ComputeCheckCodewords(const int32_t* data, int32_t count, int32_t level) {
    const int32_t k = CheckCount(level);
    const uint16_t* coefficients = kPdf417EcCoefficients.data() + (k - 2);
    std::vector<int32_t> e(k, 0);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t t1 = Gf929::Add(data[i] % Gf929::kPrime, e[k - 1]);
        for (int32_t j = k - 1; j >= 1; --j) {
            e[j] = Gf929::Subtract(e[j - 1], Gf929::Multiply(t1, coefficients[j]));
        }
        e[0] = Gf929::Subtract(0, Gf929::Multiply(t1, coefficients[0]));
    }
    std::vector<int32_t> check(k);
    for (int32_t j = 0; j < k; ++j) check[j] = Gf929::Subtract(0, e[k - 1 - j]);
    return check;
}

CorrectionResult CorrectCodewords(int32_t level, std::vector<int32_t>& codewords, int32_t erasures,
                                  const std::vector<int32_t>* erasedIndices) {
    CorrectionResult result;
    if (level < 0 || level > kMaxLevel) return result;
    const int32_t k = CheckCount(level);
    const int32_t n = static_cast<int32_t>(codewords.size());
    if (n <= k) return result;
    for (int32_t& codeword : codewords) {
        if (codeword < 0 || codeword >= Gf929::kPrime) codeword = 0;
    }

    const std::vector<int32_t> original = codewords;
    bool corrected = false;
    if (level == 0 || erasures <= (k - 2) / 2) {
        corrected = QuickCheckPasses(codewords, level);
        if (!corrected) {
            result.errorsCorrected = CorrectErrors(codewords, level, {});
            corrected = result.errorsCorrected >= 0;
        }
    }
    // Known erased cells count once instead of twice: up to k - 2 of them with no other error.
    if (!corrected && erasedIndices != nullptr && !erasedIndices->empty()) {
        std::vector<int32_t> powers;
        for (int32_t index : *erasedIndices) {
            if (index >= 0 && index < n) powers.push_back(n - 1 - index);
        }
        codewords = original;
        result.errorsCorrected = CorrectErrors(codewords, level, powers);
        corrected = result.errorsCorrected >= 0;
    }
    if (!corrected) {
        codewords = original;
        return result;
    }
    // The length descriptor counts itself and the data with its pads; one that reaches into the
    // check codewords (or past the matrix) cannot belong to this matrix.
    const int32_t length = codewords[0];
    if (length <= 0 || length > n - k) return result;
    result.data.assign(codewords.begin() + 1, codewords.begin() + length);
    result.ok = true;
    return result;
}
