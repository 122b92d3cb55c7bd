#include "stacked/Pdf417Codeword.h"

#include <gtest/gtest.h>

#include <vector>

#include "stacked/Pdf417Tables.h"

namespace {

// The element widths of a table pattern at a given pixel size per module.
std::vector<int32_t> Widths(uint32_t pattern, int32_t pixelsPerModule) {
    std::vector<int32_t> widths;
    for (; pattern != 0; pattern /= 10) widths.insert(widths.begin(), static_cast<int32_t>(pattern % 10) * pixelsPerModule);
    return widths;
}

int32_t Decode(CodewordRecognizer& recognizer, const std::vector<int32_t>& runs, int32_t lowest, int32_t highest,
               int32_t ink = 0) {
    const int32_t elements = static_cast<int32_t>(runs.size());
    return recognizer.DecodeCodeword(runs.data(), 0, elements, elements == 9 ? 18 : 17, lowest, highest, ink);
}

TEST(Pdf417Codeword, TableLookup) {
    const CodewordPatternTable& table = CodewordPatternTable::Instance();
    EXPECT_EQ(table.Find(31111136u), 0);
    EXPECT_EQ(table.Find(81111113u), CodewordPatternTable::kStart);
    EXPECT_EQ(table.Find(711311121u), CodewordPatternTable::kStop);
    EXPECT_EQ(table.Find(11111111u), -1);
    for (int32_t i = 0; i < CodewordPatternTable::kPatterns; ++i) ASSERT_EQ(table.Find(kPdf417Patterns[i]), i);
}

TEST(Pdf417Codeword, EveryPatternDecodesAtSeveralSizes) {
    CodewordRecognizer recognizer;
    for (int32_t size : {1, 2, 3, 5}) {
        for (int32_t i = 0; i < 2787; ++i) {
            const int32_t cluster = i / 929;
            ASSERT_EQ(Decode(recognizer, Widths(kPdf417Patterns[i], size), 929 * cluster, 929 * cluster + 928), i)
                << i << " at " << size;
            ASSERT_EQ(Decode(recognizer, Widths(kPdf417Patterns[i], size), 0, 2786), i);
        }
    }
}

TEST(Pdf417Codeword, InkSpreadAndRounding) {
    CodewordRecognizer recognizer;
    // Every bar one pixel wider, every space one narrower (ink spread) at 4 px per module: the
    // ink correction restores the widths.
    for (int32_t i : {0, 100, 928, 1000, 2000, 2786}) {
        std::vector<int32_t> runs = Widths(kPdf417Patterns[i], 4);
        for (size_t j = 0; j < runs.size(); ++j) runs[j] += j % 2 == 0 ? 2 : -2;
        EXPECT_EQ(Decode(recognizer, runs, 0, 2786, 2), i);
    }
    // An element narrower than half a module still counts one module.
    std::vector<int32_t> thin = Widths(kPdf417Patterns[0], 4);  // 3 1 1 1 1 1 3 6
    thin[1] = 1;
    thin[7] += 3;
    EXPECT_EQ(Decode(recognizer, thin, 0, 928), 0);
}

TEST(Pdf417Codeword, StartAndStopPatterns) {
    CodewordRecognizer recognizer;
    const int32_t start = CodewordPatternTable::kStart;
    const int32_t stop = CodewordPatternTable::kStop;
    EXPECT_EQ(Decode(recognizer, {8, 1, 1, 1, 1, 1, 1, 3}, start, start), start);        // shortcut
    EXPECT_EQ(Decode(recognizer, {16, 2, 2, 2, 2, 2, 2, 6}, start, start), start);       // rounding
    EXPECT_EQ(Decode(recognizer, {15, 3, 2, 2, 2, 3, 2, 5}, start, start), start);
    EXPECT_EQ(Decode(recognizer, {4, 4, 4, 4, 4, 4, 4, 4}, start, start), -1);
    EXPECT_EQ(Decode(recognizer, {14, 2, 2, 6, 2, 2, 2, 4, 2}, stop, stop), stop);
    EXPECT_EQ(Decode(recognizer, {2, 2, 2, 6, 2, 2, 2, 4, 2}, stop, stop), -1);
}

TEST(Pdf417Codeword, WrongClusterAndOneModuleOff) {
    CodewordRecognizer recognizer;
    // A cluster-3 codeword asked as cluster 0: nothing in range unless one moved module lands
    // on a cluster-0 pattern, which then must be a real neighbour of the runs.
    const std::vector<int32_t> cluster3 = Widths(kPdf417Patterns[929 + 5], 3);
    const int32_t found = Decode(recognizer, cluster3, 0, 928);
    if (found != -1) {
        const std::vector<int32_t> other = Widths(kPdf417Patterns[found], 3);
        int32_t difference = 0;
        for (size_t j = 0; j < other.size(); ++j) difference += std::abs(other[j] - cluster3[j]);
        EXPECT_EQ(difference, 6);  // one module moved between two elements
    }
    // A pattern with one element a module too wide and its neighbour a module short, at 2 px
    // per module with a half-module blur, is still read by the variants or the fallback.
    std::vector<int32_t> runs = Widths(kPdf417Patterns[300], 4);
    runs[2] += 2;
    runs[3] -= 2;
    EXPECT_EQ(Decode(recognizer, runs, 0, 928), 300);
    EXPECT_EQ(Decode(recognizer, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 928), -1);
}

}  // namespace
