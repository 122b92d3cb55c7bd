// What the driver's matrix passes share with the matrix decoders: the reader's grey-level
// statistics, the per-read result collector and the matrix decoder interface.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Deadline.h"
#include "pipeline/DecoderFramework.h"

// Grey-level histogram of the reader, used to detect two-level images. Never reset.
struct GreyLevelStats {
    std::array<uint32_t, 256> histogram{};
    int32_t lowestLevel = 0;
    int32_t secondLevel = 0;
    bool analysed = false;
    int32_t levelCount = 0;
};

void AnalyseLevels(GreyLevelStats& stats);
bool IsTwoLevel(const GreyLevelStats& stats);
int32_t TwoLevelThreshold(const GreyLevelStats& stats, int32_t threshold);

// The images the matrix recovery searches (pipeline/MatrixRecovery.h): the page itself, its
// block-mean thresholded copy, that copy inverted, the inverted page, and for small pages a
// thresholded copy at twice the size.
enum class RecoveryViewKind { kPage, kLocalMean, kInvertedLocalMean, kInverted, kEnlargedLocalMean };

// The matrix decoders' result sink for one read: the results kept so far and how many are wanted.
class ResultCollector {
public:
    explicit ResultCollector(int32_t wantedCount) : wanted(wantedCount) {}
    std::vector<std::unique_ptr<SymbolCandidate>> kept;
    bool full = false;
    int32_t wanted;
    // The read's time budget; a decoder stops trying candidates once it has passed.
    const Deadline* deadline = nullptr;
    bool OutOfTime() const { return deadline != nullptr && deadline->Passed(); }
    // Barcodes the page still lacks before this collector kept any: the driver sets it from the
    // results that stand. A page's passes search for one symbol at least, but the readings beyond
    // a decoder's standard ones run only while the page holds fewer barcodes than asked for.
    int64_t missing = INT64_MAX;
    // Set while a pass's decoders make their standard searches: the readings beyond them wait
    // until every decoder of the pass has searched (MatrixDecoder::FinishDeferred), so that a
    // symbol of one symbology is not first searched for as another's.
    bool deferRecovery = false;
    bool WantsRecovery() const { return !deferRecovery && !full && static_cast<int64_t>(kept.size()) < missing; }
    // Outlines of symbols that a decoder of another symbology reads on this page (set by the
    // driver before the readings beyond the standard searches): a candidate lying inside one is
    // part of that symbol, and no reading beyond the standard search is tried on it.
    std::vector<BoxI> claimed;
    bool InsideClaimed(const BoxI& box) const;
    // Recovery searches already made on this page with nothing read: a fresh decoder of the
    // symbology searched that kind of image with its recovery methods as the matrix recovery
    // would, so the recovery's own search of it would read nothing either.
    struct EmptySearch {
        int32_t symbologyId;
        RecoveryViewKind kind;
    };
    std::vector<EmptySearch> searchedEmpty;
    // The page searched ahead of the matrix recovery by a fresh decoder of one symbology with
    // its recovery methods, as the recovery searches it, for `wanted` symbols, with what it
    // read: the recovery takes these results in place of the same search.
    struct PageSearch {
        int32_t symbologyId = 0;
        int32_t wanted = 0;
        std::vector<std::unique_ptr<SymbolCandidate>> kept;
    };
    std::unique_ptr<PageSearch> pageSearchAhead;
    bool SearchedEmpty(int32_t symbologyId, RecoveryViewKind kind) const {
        for (const EmptySearch& search : searchedEmpty) {
            if (search.symbologyId == symbologyId && search.kind == kind) return true;
        }
        return false;
    }
};

// A decoder of the matrix list: searches a whole page at one threshold.
class MatrixDecoder : public SymbologyDecoder {
public:
    using SymbologyDecoder::SymbologyDecoder;
    virtual void FindSymbols(const BarImage& image, int32_t threshold, ResultCollector& collector,
                             GreyLevelStats& stats) = 0;
    // True when the decoder takes part in the recovery passes (pipeline/MatrixRecovery.h): it
    // searches differently with `recoveryMethods` set, and its search stays bounded on the
    // recovery's copies of the page.
    virtual bool HasRecoveryMethods() const { return false; }
    // The recovery images a decoder with recovery methods searches: all of them unless it says
    // otherwise (its own passes may already cover some).
    virtual bool SearchesRecoveryView(RecoveryViewKind /*kind*/) const { return true; }
    // Frees what the decoder keeps for the page's passes (copies of the page, pass buffers): the
    // driver calls it once the passes are over, before the recovery makes copies of its own.
    virtual void ReleasePassMemory() {}
    // Runs the readings beyond the standard search that the last FindSymbols put off because
    // `collector` deferred them; nothing when none waits.
    virtual void FinishDeferred(ResultCollector& /*collector*/) {}
    // Set on the decoders of the recovery passes (pipeline/MatrixRecovery.h): they may then use
    // methods beyond their standard search.
    bool recoveryMethods = false;
    // The candidates the decoder's searches of this page handed on to reading so far: what the
    // page showed of its symbology's finder patterns.
    int32_t candidatesSeen = 0;

    // The line operations do nothing for matrix decoders.
    std::string FormatText(const int16_t*, int32_t, bool&) override { return {}; }
    void ScanLine(int32_t, int32_t, const int32_t*, int32_t, int32_t, int32_t, int32_t) override {}
    bool DecodeRuns(int32_t, const int32_t*, PatternTrack*, PatternTrack*) override { return false; }
    int32_t CountFromRuns(int32_t) override { return -1; }
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return false; }
};
