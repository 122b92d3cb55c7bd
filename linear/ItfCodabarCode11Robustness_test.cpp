// Arbitrary run lists never make the Interleaved 2 of 5, Codabar or Code 11 decoders read
// outside the list (the lists are allocated to their exact length, so the sanitizers see it).
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "linear/CodabarDecoder.h"
#include "linear/Code11Decoder.h"
#include "linear/Interleaved2of5Decoder.h"

namespace {

std::vector<std::unique_ptr<SymbologyDecoder>> AllDecoders(int32_t reducer, bool errorCheck) {
    std::vector<std::unique_ptr<SymbologyDecoder>> decoders;
    decoders.push_back(std::make_unique<Interleaved2of5Decoder>(reducer, errorCheck));
    decoders.push_back(std::make_unique<CodabarDecoder>(reducer));
    decoders.push_back(std::make_unique<Code11Decoder>(reducer, errorCheck));
    return decoders;
}

TEST(ItfCodabarCode11Robustness, ArbitraryRunListsOfEveryLength) {
    std::mt19937 random(5);
    // Mostly narrow/wide-like widths, with the odd zero and the odd huge run.
    std::uniform_int_distribution<int32_t> width(1, 7);
    std::uniform_int_distribution<int32_t> rare(0, 60);
    PatternTrack start, stop;
    for (int32_t reducer : {1, 3}) {
        auto decoders = AllDecoders(reducer, reducer == 3);
        for (int32_t count = 0; count <= 260; ++count) {
            for (int repeat = 0; repeat < 20; ++repeat) {
                std::vector<int32_t> runs(static_cast<size_t>(count));
                for (int32_t& run : runs) {
                    const int32_t pick = rare(random);
                    run = pick == 0 ? 0 : pick == 1 ? 100000 : width(random);
                }
                for (auto& decoder : decoders) {
                    decoder->ScanLine(5, 9, runs.data(), count, 9, kScanRight, 128);
                    decoder->DecodeRuns(count, runs.data(), &start, &stop);
                    EXPECT_GE(decoder->CountFromRuns(count), -1);
                }
            }
        }
        for (auto& decoder : decoders) {
            EXPECT_FALSE(decoder->DecodeRuns(-1, nullptr, &start, &stop));
            decoder->ScanLine(0, 0, nullptr, 0, 0, kScanRight, 128);
            // Whatever was filed, voting it never fails hard.
            decoder->FinishCandidates();
        }
    }
}

}  // namespace
