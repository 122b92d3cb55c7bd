#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "linear/EanUpcDecoder.h"
#include "linear/ModuleQuantiser.h"
#include "pipeline/DecoderSetup.h"

namespace {

struct Lookup {
    const int64_t* table;
    int32_t size;
    int32_t lowest, highest;
};

// Guard + digit windows of every start and stop entry, scaled and jittered, and random windows:
// many repeat, many differ in one run only, so memo slots are reused and overwritten.
std::vector<std::vector<int32_t>> Windows() {
    std::vector<std::vector<int32_t>> windows;
    uint32_t seed = 99;
    const auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int64_t pattern : kEan13PatternTable) {
        if (pattern < 1000000) continue;  // the seven-element entries
        for (int32_t scale = 2; scale <= 6; ++scale) {
            std::vector<int32_t> runs(7);
            int64_t rest = pattern;
            for (int32_t j = 6; j >= 0; --j, rest /= 10) {
                const int32_t jitter = scale > 2 ? static_cast<int32_t>(next() % 3) - 1 : 0;
                runs[static_cast<size_t>(j)] = static_cast<int32_t>(rest % 10) * scale + jitter;
            }
            windows.push_back(runs);
        }
    }
    for (int32_t i = 0; i < 20000; ++i) {
        std::vector<int32_t> runs(7);
        for (int32_t& run : runs) run = 1 + static_cast<int32_t>(next() % 12);
        windows.push_back(runs);
        if (i % 3 == 0) windows.push_back(windows[next() % windows.size()]);
    }
    return windows;
}

// Every window through the EAN-13 and EAN-8/UPC-A start and stop lookups, in order or backwards,
// through a quantiser with the memo or without one; one answer per window and lookup.
std::vector<int32_t> ClassifyAll(const std::vector<std::vector<int32_t>>& windows, bool backwards,
                                 QuantisedWindowMemo* memo) {
    const Lookup lookups[] = {
        {kEan13PatternTable.data(), 51, 20, 39}, {kEan13PatternTable.data(), 51, 40, 49},
        {kEan8UpcAPatternTable.data(), 31, 10, 19}, {kEan8UpcAPatternTable.data(), 31, 20, 29},
    };
    ModuleQuantiser quantiser;
    quantiser.UseMemo(memo);
    std::vector<int32_t> answers(windows.size() * 4);
    for (size_t k = 0; k < windows.size(); ++k) {
        const size_t w = backwards ? windows.size() - 1 - k : k;
        for (size_t l = 0; l < 4; ++l) {
            answers[w * 4 + l] = quantiser.Classify(lookups[l].table, lookups[l].size, windows[w].data(), 7, 10,
                                                    lookups[l].lowest, lookups[l].highest);
        }
    }
    return answers;
}

TEST(QuantisedWindowMemo, AnswersDependOnTheWindowAloneNotOnWhatCameBefore) {
    const std::vector<std::vector<int32_t>> windows = Windows();
    const auto memo = std::make_unique<QuantisedWindowMemo>();
    const std::vector<int32_t> forward = ClassifyAll(windows, false, memo.get());
    // Without a memo, and with a fresh one meeting the windows in the other order, and with the
    // first memo again (every slot filled, each holding the last lookup made).
    EXPECT_EQ(forward, ClassifyAll(windows, false, nullptr));
    const auto fresh = std::make_unique<QuantisedWindowMemo>();
    EXPECT_EQ(forward, ClassifyAll(windows, true, fresh.get()));
    EXPECT_EQ(forward, ClassifyAll(windows, true, memo.get()));
    // The exact guard + digit windows read as their own entries.
    EXPECT_EQ(forward[0], 20);   // EAN-13 start: guard + A 0, two pixels per module
    EXPECT_EQ(forward[2], 10);   // EAN-8/UPC-A start: the same widths
}

TEST(QuantisedWindowMemo, FirstEqualEntryMustLieInTheRange) {
    // The window 1-1-1-3-2-1-1 equals entries 0 and 2; only a range holding index 0 accepts it.
    const int64_t table[] = {1113211, 1112221, 1113211};
    const int32_t runs[] = {3, 3, 3, 9, 6, 3, 3};
    const auto memo = std::make_unique<QuantisedWindowMemo>();
    ModuleQuantiser quantiser;
    quantiser.UseMemo(memo.get());
    EXPECT_EQ(quantiser.Classify(table, 3, runs, 7, 10, 0, 0), 0);
    EXPECT_EQ(quantiser.Classify(table, 3, runs, 7, 10, 0, 2), 0);
    EXPECT_EQ(quantiser.Classify(table, 3, runs, 7, 10, 1, 2), -1);
    EXPECT_EQ(quantiser.Classify(table, 3, runs, 7, 10, 2, 2), -1);
    EXPECT_EQ(quantiser.Classify(table, 3, runs, 7, 10, -5, 9), 0);
    EXPECT_EQ(quantiser.Classify(table, 2, runs, 7, 10, 1, 9), -1);
}

}  // namespace
