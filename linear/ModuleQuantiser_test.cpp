#include "linear/ModuleQuantiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "pipeline/DecoderSetup.h"

namespace mq = module_quantiser;

namespace {

// Every way the classifiers quantise n scaled widths, each handed to check(modules, kind):
// kind 0 each element by itself with a sum one off mended at one element, 1 carried from the
// first element (any one decision reversed, the last element from the plain walk), 2 carried
// from the last element (any one decision reversed).
template <typename Check>
void ForEachQuantisation(const int64_t* scaled, int32_t n, int64_t total, Check&& check) {
    int64_t modules[mq::kMaxElements];
    int64_t remainders[mq::kMaxElements];
    mq::QuantiseEach(scaled, n, total, modules, remainders);
    check(modules, 0);
    for (int32_t mended = 0; mended < n; ++mended) {
        for (int64_t change : {-1, 1}) {
            int64_t mendedModules[mq::kMaxElements];
            std::copy(modules, modules + n, mendedModules);
            mendedModules[mended] += change;
            check(mendedModules, 0);
        }
    }
    int64_t plain[mq::kMaxElements];
    int64_t plainRemainders[mq::kMaxElements];
    mq::QuantiseCarried(scaled, n, total, true, -1, plain, plainRemainders);
    for (bool leftToRight : {true, false}) {
        for (int32_t reversed = -1; reversed < n; ++reversed) {
            mq::QuantiseCarried(scaled, n, total, leftToRight, reversed, modules, remainders);
            if (leftToRight && n == 7) modules[6] = plain[6];
            check(modules, leftToRight ? 1 : 2);
        }
    }
}

TEST(ModuleQuantiser, QuickRejectsNeverRefuseWhatAQuantisationGives) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 200000; ++trial) {
        const int32_t n = trial % 2 == 0 ? 6 : 7;
        const int64_t m = n == 6 ? (trial % 4 == 0 ? 9 : 11) : 13;
        const int32_t widest = 1 + static_cast<int32_t>(random() % 40);
        int64_t runs[mq::kMaxElements];
        int64_t total = 0;
        for (int32_t i = 0; i < n; ++i) {
            runs[i] = 1 + static_cast<int64_t>(random() % static_cast<uint32_t>(widest));
            total += runs[i];
        }
        // Bar-growth compensation moves width between bars and spaces, which may leave a space
        // at or below zero.
        const int64_t shift = trial % 3 == 0 ? static_cast<int64_t>(random() % 21) - 10 : 0;
        int64_t scaled[mq::kMaxElements];
        for (int32_t i = 0; i < n; ++i) scaled[i] = runs[i] * m + (i % 2 == 0 ? -shift : shift);

        ForEachQuantisation(scaled, n, total, [&](const int64_t* modules, int kind) {
            if (kind == 0) {
                ASSERT_TRUE(mq::EachMayGive(scaled, n, total, modules)) << "trial " << trial;
            } else {
                ASSERT_TRUE(mq::CarriedMayGive(scaled, n, total, modules, kind == 1)) << "trial " << trial;
            }
        });
    }
}

TEST(ModuleQuantiser, EachElementTestMatchesQuantisingOneWidth) {
    // Two equal elements both differ or both match, so the test answers for one width.
    for (int64_t total = 1; total <= 40; ++total) {
        for (int64_t width = -2 * total; width <= 6 * total; ++width) {
            const int64_t quantised = mq::QuantiseWidth(width, total, false).modules;
            const int64_t scaled[2] = {width, width};
            for (int64_t p = 1; p <= 4; ++p) {
                const int64_t wanted[2] = {p, p};
                const bool mayGive = mq::EachMayGive(scaled, 2, total, wanted);
                if (width >= 0) {
                    EXPECT_EQ(mayGive, quantised == p) << "width " << width << " total " << total << " p " << p;
                } else if (quantised == p) {
                    EXPECT_TRUE(mayGive) << "width " << width << " total " << total;
                }
            }
        }
    }
}

TEST(ModuleQuantiser, QuickRejectsRefuseEvenWindowsForANarrowWidePattern) {
    // Six equal runs are nowhere near 1 1 1 1 4 1: neither walk can give it.
    const int64_t wanted[6] = {1, 1, 1, 1, 4, 1};
    const int64_t scaled[6] = {90, 90, 90, 90, 90, 90};  // runs of 10 at 9 modules
    EXPECT_FALSE(mq::CarriedMayGive(scaled, 6, 60, wanted, true));
    EXPECT_FALSE(mq::CarriedMayGive(scaled, 6, 60, wanted, false));
    // The pattern itself at 10 pixels per module passes every test.
    const int64_t exact[6] = {90, 90, 90, 90, 360, 90};
    EXPECT_TRUE(mq::CarriedMayGive(exact, 6, 90, wanted, true));
    EXPECT_TRUE(mq::CarriedMayGive(exact, 6, 90, wanted, false));
    EXPECT_TRUE(mq::EachMayGive(exact, 6, 90, wanted));
}

}  // namespace

namespace {

// Classify's rule spelt out with Pass: the four variants in order (each flipped one rounding the
// other way the element of the plain walk before it whose remainder is largest), the first
// whose first equal table entry lies within [lowest, highest].
int32_t ClassifyByPasses(const int64_t* table, int32_t size, const int32_t* runs, int32_t n, int32_t m,
                         int32_t lowest, int32_t highest) {
    ModuleQuantiser quantiser;
    int64_t numbers[4];
    numbers[0] = quantiser.Pass(runs, n, m, true, -1);
    numbers[1] = quantiser.Pass(runs, n, m, true, mq::LargestRemainderElement(quantiser.Remainders().data(), 0, n - 2));
    numbers[2] = quantiser.Pass(runs, n, m, false, -1);
    numbers[3] = quantiser.Pass(runs, n, m, false, mq::LargestRemainderElement(quantiser.Remainders().data(), n - 1, 1));
    for (int64_t number : numbers) {
        if (number == ModuleQuantiser::kNoPattern) continue;
        const int64_t* first = std::find(table, table + size, number);
        const int32_t index = static_cast<int32_t>(first - table);
        if (index < size && index >= lowest && index <= highest) return index;
    }
    return -1;
}

}  // namespace

TEST(ModuleQuantiser, ClassifyTakesTheFirstVariantFoundInTheRange) {
    // Random windows of 2 to 7 runs (the memo's) and of 8 to 10, each looked up in a table made
    // of some of its own variants' numbers (by Pass) and numbers near them, in random order and
    // ranges, through a quantiser with a memo and one without.
    std::mt19937 random(2024);
    const auto memo = std::make_unique<QuantisedWindowMemo>();
    ModuleQuantiser withMemo;
    withMemo.UseMemo(memo.get());
    ModuleQuantiser withoutMemo;
    // The memo keeps each table's last answer by its address, so no table may be freed while the
    // memo lives: every trial's table is kept to the end.
    std::vector<std::vector<int64_t>> kept;
    int32_t found = 0;
    for (int32_t trial = 0; trial < 20000; ++trial) {
        const int32_t n = 2 + static_cast<int32_t>(random() % 9);
        const int32_t m = n + static_cast<int32_t>(random() % 8);
        std::vector<int32_t> runs(static_cast<size_t>(n));
        for (int32_t& run : runs) run = 1 + static_cast<int32_t>(random() % (trial % 2 == 0 ? 6 : 40));
        ModuleQuantiser passes;
        std::vector<int64_t> table;
        for (bool leftToRight : {true, false}) {
            for (int32_t flip = -1; flip < n; ++flip) {
                const int64_t number = passes.Pass(runs.data(), n, m, leftToRight, flip);
                if (number != ModuleQuantiser::kNoPattern && random() % 3 != 0) table.push_back(number + random() % 2);
            }
        }
        std::shuffle(table.begin(), table.end(), random);
        const int32_t size = static_cast<int32_t>(table.size());
        const int32_t lowest = static_cast<int32_t>(random() % 4) - 1;
        const int32_t highest = lowest + static_cast<int32_t>(random() % 12);
        if (size == 0) continue;
        const int32_t expected = ClassifyByPasses(table.data(), size, runs.data(), n, m, lowest, highest);
        ASSERT_EQ(withoutMemo.Classify(table.data(), size, runs.data(), n, m, lowest, highest), expected) << trial;
        ASSERT_EQ(withMemo.Classify(table.data(), size, runs.data(), n, m, lowest, highest), expected) << trial;
        kept.push_back(std::move(table));
        if (expected >= 0) ++found;
    }
    EXPECT_GT(found, 2000);
}
