// Data Matrix (ECC 200) reading: one pass of the finder at a threshold, each refined candidate
// sized, sampled, corrected and decoded, and the decoded symbols handed to the pass's collector.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/BarImage.h"
#include "matrix/DataMatrixTraits.h"
#include "matrix/DmFinder.h"
#include "matrix/MatrixGeometry.h"

class BarImage;
class DmInvertedImage;
struct DmPageSearch;
struct DecoderSetup;

class DataMatrixDecoder : public MatrixDecoder {
public:
    static constexpr int32_t kSymbologyId = kDataMatrixTraits.symbologyId;

    DataMatrixDecoder(int32_t scanWidth, int32_t scanHeight, bool recovery = false);
    ~DataMatrixDecoder() override;

    void FindSymbols(const BarImage& image, int32_t threshold, ResultCollector& collector,
                     GreyLevelStats& stats) override;
    bool AllowSequenceFallback() override { return true; }
    // Of the recovery's images only the enlarged thresholded copy of a small page: the passes
    // already search the page, its inverse and enlarged patches of failed candidates, and the
    // other copies cost as much as the passes on every page without a symbol.
    bool HasRecoveryMethods() const override { return true; }
    bool SearchesRecoveryView(RecoveryViewKind kind) const override {
        return kind == RecoveryViewKind::kEnlargedLocalMean;
    }

    void ReleasePassMemory() override;
    void FinishDeferred(ResultCollector& collector) override;

    // False with the RECOVERY option off: a pass reads each candidate's refined outline alone.
    bool Recovery() const { return recovery_; }

    // The page read with every grey value inverted, made on first use and kept for its passes.
    const BarImage* InvertedPage(const BarImage& image);

    int32_t scanWidth;
    int32_t scanHeight;
    DmPassBuffers buffers;
    // The buffers of the passes over enlarged patches, kept from patch to patch.
    DmPassBuffers patchBuffers;
    int32_t passCount = 0;  // passes run on this page
    // The page search of the current pass whose other readings wait for the pass's other
    // decoders (the collector defers them); null when none waits.
    std::unique_ptr<DmPageSearch> deferred;

    // True while the place of a failed small candidate has retries left on this page and the page
    // has, from its size and the barcodes `wanted` (and, on a recovery copy of the page, while the
    // copy has).
    bool TakeEnlargedRetry(const BoxI& box, int32_t wanted);
    // True while the page (scan rectangle `page`) has rectified readings left for a failed
    // candidate at `box` (see ReadRectified), from its size and the barcodes `wanted`; never
    // without the recovery.
    bool TakeRectifiedRetry(const BoxI& box, const ScanRect& page, int32_t wanted);

    // What a pass over the page (or its inverted view) learnt of each of its candidates.
    enum CandidateOutcome : uint8_t {
        kRefinedFailed = 1,  // the refined outline gave no text
        kNoTimingCorner = 2,  // no solid bars and timing sides of an L: no other readings
        kOthersFailed = 4,   // the other readings on the page itself gave no text
    };
    // A pass over the page or its inverted view: the candidates it tried, in order, and what it
    // learnt of each.
    struct PassRecord {
        const BarImage* image = nullptr;
        int32_t threshold = 0;  // the finder's
        std::vector<DarkBlob> candidates;
        std::vector<uint8_t> outcomes;
        // Per candidate whose other readings failed: the outline they ended on (null for none).
        std::vector<std::unique_ptr<DmOutline>> lastOutlines;
    };
    // The record of an earlier pass whose finder threshold divides the image's pixels into dark
    // and light exactly as `threshold` does, or null. Such a pass traced the same candidates, and
    // every reading but those of patches made from grey values (enlarged, rectified) depends on
    // that division alone, so what failed there fails again. `sampled`: the levels of the
    // searched image's sample lines.
    PassRecord* RecallPass(const BarImage& image, int32_t threshold, const GreyLevelStats& sampled);
    // A new record; null on recovery copies of the page, whose passes are not recorded.
    PassRecord* RecordPass(const BarImage& image, int32_t threshold);

private:
    // Retries of one kind a page allows (see TakeEnlargedRetry).
    int64_t RetryBudget(int32_t perPage, int32_t perBarcode, int32_t wanted) const;
    struct RetriedPlace {
        BoxI box;
        int32_t count;
    };
    std::unique_ptr<DmInvertedImage> inverted_;
    std::vector<PassRecord> passes_;
    // Pixels of each grey value on the page, counted when a pass first needs it.
    std::vector<int64_t> pageHistogram_;
    std::vector<RetriedPlace> retried_;
    int32_t retriesTaken_ = 0;
    bool recovery_;
    std::vector<BoxI> rectified_;  // places read rectified on this page
};

// One detection pass at the threshold; results go to the collector.
void DmFindSymbols(DataMatrixDecoder& decoder, const BarImage& image, int32_t threshold, ResultCollector& collector,
                   GreyLevelStats& stats);

std::unique_ptr<SymbologyDecoder> CreateDataMatrixDecoder(const DecoderSetup& setup);
