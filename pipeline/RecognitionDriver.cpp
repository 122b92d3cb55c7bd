#include "pipeline/RecognitionDriver.h"

#include <algorithm>
#include <cassert>
#include <vector>

#include "image/BarImage.h"
#include "matrix/QrTraits.h"
#include "pipeline/BarcodeResult.h"
#include "pipeline/DecoderFramework.h"
#include "pipeline/LinearRecovery.h"
#include "pipeline/LinearResultChecks.h"
#include "pipeline/MatrixDecoder.h"
#include "pipeline/MatrixRecovery.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/ThresholdPasses.h"

namespace {

constexpr const char* kInitFailedText = "Cannot initialize image for recognition";
// Size of the text buffer handed to ImageGetLastError.
constexpr int32_t kImageErrorTextSize = 500;

void ApplyImageOperations(const RecognitionContext& context, ImageHandle image) {
    if (context.GetOptionValue("DILATE") > 0) ImageDilate(image);
    if (context.GetOptionValue("ERODE") > 0) ImageErode(image);
    if (context.GetOptionValue("DESPECKLE") > 0) ImageDespeck(image);
}

// Two-colour 1-bit images are read bit by bit; everything else as grey.
std::unique_ptr<BarImage> ChooseAccessor(ImageHandle image) {
    if (ImageGetNumColors(image) == 2 && ImageGetBpp(image) == 1) {
        const uint8_t* palette = ImageGetPalette(image);  // blue, green, red, reserved
        if (palette != nullptr) {
            bool setBitIsDark = GreyFromPalette(palette[0], palette[1], palette[2]) > 128;
            return std::make_unique<BarImage1bpp>(image, setBitIsDark);
        }
    }
    return std::make_unique<BarImage>(image);
}

void BuildDecoders(RecognitionContext& context, int32_t quietZoneReducer, const DecoderTableEntry* table,
                   size_t tableSize) {
    const DecoderSetup setup = MakeDecoderSetup(context, quietZoneReducer, *context.accessor);
    for (size_t i = 0; i < tableSize; ++i) {
        const DecoderTableEntry& entry = table[i];
        if (!BuildsForContext(entry, context)) continue;
        std::unique_ptr<SymbologyDecoder> decoder = entry.factory(setup);
        if (decoder == nullptr) continue;
        assert(decoder->traits.symbologyId == entry.traits->symbologyId);
        const bool matrix = entry.traits->family == SymbologyFamily::kMatrix;
        auto& list = matrix ? context.matrixDecoders : context.linearDecoders;
        list.push_back(std::move(decoder));
    }
}

bool HasFittedTracks(const SymbolCandidate& candidate) {
    return candidate.startTrack != nullptr && candidate.stopTrack != nullptr &&
           candidate.startTrack->segment != nullptr && candidate.stopTrack->segment != nullptr;
}

void AppendResult(RecognitionContext& context, const SymbolCandidate& source, int32_t page) {
    std::unique_ptr<BarcodeResult> result = CopyResult(source);
    result->page = page;
    context.results.push_back(std::move(result));
}

// Every surviving linear candidate that its lines confirm and no other decoder read better, each
// retail one followed by the add-on its search found. With recovery on, a UPC-A symbol that
// the EAN-13 decoder read too is reported once, as UPC-A, when UPC-A is read.
void CollectLinearResults(RecognitionContext& context, int32_t page) {
    const bool oneResultPerSymbol = context.RecoveryEnabled();
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.linearDecoders) {
        const bool withAddOns = decoder->traits.hasAddOns;
        for (const std::unique_ptr<SymbolCandidate>& candidate : decoder->candidates) {
            if (candidate == nullptr || candidate->removalMark) continue;
            if (!LinesConfirmText(*candidate, decoder->traits)) continue;
            if (!RetailEdgesStandTall(*candidate, decoder->traits)) continue;
            if (ReadBetterByOtherDecoder(*candidate, *decoder, context.linearDecoders, oneResultPerSymbol)) continue;
            AppendResult(context, *candidate, page);
            if (oneResultPerSymbol) ReportAsSymbologyReadWithZero(*context.results.back(), *decoder, context.linearDecoders);
            SymbolCandidate* companion = candidate->addOn.get();
            if (!withAddOns || companion == nullptr) continue;
            if (HasFittedTracks(*companion)) SetCandidateCorners(*companion);
            AppendResult(context, *companion, page);
        }
    }
}

// The outlines of the QR Code symbols that a fresh QR decoder reads on the page with its
// recovery methods at the passes' thresholds (`copies` false), or that the matrix recovery's
// QR Code decoders read on the page and its copies (`copies` true); up to the collector's
// wanted count of them. A search that reads nothing in time is noted in the collector, so that
// the matrix recovery does not make it again.
std::vector<BoxI> QrSymbolAreas(RecognitionContext& context, const DecoderTableEntry* table, size_t tableSize,
                                ResultCollector& collector, bool copies) {
    std::vector<BoxI> areas;
    if (!context.RecoveryEnabled()) return areas;
    // The page as the matrix recovery searches it: the thresholds of the passes, levels of its
    // own, a decoder made for the page with its recovery methods on.
    const std::vector<int32_t> thresholds = MatrixPassThresholds(context);
    const DecoderSetup setup = MakeDecoderSetup(context, 1, *context.accessor);
    for (size_t i = 0; i < tableSize; ++i) {
        const DecoderTableEntry& entry = table[i];
        const int32_t id = entry.traits->symbologyId;
        if (id != kQrTraits.symbologyId || !BuildsForContext(entry, context)) continue;
        ResultCollector found(collector.wanted);
        found.deadline = &context.deadline;
        found.searchedEmpty = collector.searchedEmpty;
        if (copies) {
            RunMatrixRecovery(context, &entry, 1, found);
        } else {
            std::unique_ptr<SymbologyDecoder> decoder = entry.factory(setup);
            auto* matrixDecoder = dynamic_cast<MatrixDecoder*>(decoder.get());
            if (matrixDecoder == nullptr) continue;
            GreyLevelStats stats;
            stats.analysed = true;
            matrixDecoder->recoveryMethods = true;
            for (const int32_t threshold : thresholds) {
                if (found.full || found.OutOfTime()) break;
                matrixDecoder->FindSymbols(*context.accessor, threshold, found, stats);
            }
        }
        if (found.kept.empty() && !context.OutOfTime()) {
            if (copies) {
                for (const RecoveryViewKind kind : {RecoveryViewKind::kPage, RecoveryViewKind::kLocalMean,
                                                    RecoveryViewKind::kInvertedLocalMean, RecoveryViewKind::kInverted,
                                                    RecoveryViewKind::kEnlargedLocalMean}) {
                    if (!collector.SearchedEmpty(id, kind)) collector.searchedEmpty.push_back({id, kind});
                }
            } else if (!collector.SearchedEmpty(id, RecoveryViewKind::kPage)) {
                collector.searchedEmpty.push_back({id, RecoveryViewKind::kPage});
            }
        }
        for (const std::unique_ptr<SymbolCandidate>& result : found.kept) {
            if (result != nullptr && !result->text.empty()) areas.push_back(result->box);
        }
        if (!copies && !found.kept.empty() && !context.OutOfTime()) {
            collector.pageSearchAhead = std::make_unique<ResultCollector::PageSearch>();
            collector.pageSearchAhead->symbologyId = id;
            collector.pageSearchAhead->wanted = found.wanted;
            collector.pageSearchAhead->kept = std::move(found.kept);
        }
    }
    return areas;
}

// Whether the page's matrix decoders include one beside QR Code whose readings beyond the
// standard search could use the QR Code symbols' outlines.
bool OthersUseQrAreas(const RecognitionContext& context) {
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.matrixDecoders) {
        if (decoder->traits.symbologyId != kQrTraits.symbologyId) return true;
    }
    return false;
}

// Whether the QR Code decoder's standard searches of the page met finder patterns.
bool QrFindersSeen(const RecognitionContext& context) {
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.matrixDecoders) {
        const auto* matrixDecoder = dynamic_cast<const MatrixDecoder*>(decoder.get());
        if (matrixDecoder != nullptr && decoder->traits.symbologyId == kQrTraits.symbologyId &&
            matrixDecoder->candidatesSeen > 0) {
            return true;
        }
    }
    return false;
}

// The page's searches for QR Code outlines (QrSymbolAreas): the page itself in the first pass
// that wants readings beyond the standard searches, its copies too in the first such pass after
// the QR Code search met finder patterns, while no outline is known.
struct ClaimSearch {
    const DecoderTableEntry* table = nullptr;
    size_t tableSize = 0;
    bool pageSearched = false;
    bool copiesSearched = false;
};

// Every matrix decoder's standard search at the threshold, then the readings beyond them that
// the decoders put off: a symbol another decoder reads in this pass is not searched for first
// with every reading of the decoders before it.
void RunMatrixPass(RecognitionContext& context, int32_t threshold, ResultCollector& collector, ClaimSearch& claim) {
    collector.deferRecovery = true;
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.matrixDecoders) {
        auto* matrixDecoder = dynamic_cast<MatrixDecoder*>(decoder.get());
        if (matrixDecoder == nullptr) continue;
        matrixDecoder->FindSymbols(*context.accessor, threshold, collector, context.greyStats);
    }
    collector.deferRecovery = false;
    // Before the first readings beyond the standard searches, the QR Code symbols that will be
    // read on the page claim their outlines: Data Matrix candidates inside them (finder patterns,
    // module clusters) are no symbols of their own and are not read further at any threshold.
    if (collector.claimed.empty() && !claim.copiesSearched && collector.WantsRecovery() && OthersUseQrAreas(context)) {
        if (!claim.pageSearched) {
            claim.pageSearched = true;
            collector.claimed = QrSymbolAreas(context, claim.table, claim.tableSize, collector, false);
        }
        if (collector.claimed.empty() && QrFindersSeen(context)) {
            claim.copiesSearched = true;
            collector.claimed = QrSymbolAreas(context, claim.table, claim.tableSize, collector, true);
        }
    }
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.matrixDecoders) {
        if (auto* matrixDecoder = dynamic_cast<MatrixDecoder*>(decoder.get())) matrixDecoder->FinishDeferred(collector);
    }
}

int32_t HeldCount(const RecognitionContext& context) { return static_cast<int32_t>(context.results.size()); }

// Results that stand whatever a matrix symbol found later lies over: those of earlier pages and
// this page's linear reads that no matrix symbol removes (a reading without a check character
// may be the bars a matrix symbol's modules imitate, and counts only once that is ruled out).
int64_t StandingCount(const RecognitionContext& context, size_t firstOfPage, const DecoderTableEntry* table,
                      size_t tableSize) {
    const auto& results = context.results;
    const auto standing = std::count_if(results.begin() + static_cast<std::ptrdiff_t>(firstOfPage), results.end(),
                                        [&](const auto& result) { return !YieldsToMatrixSymbol(*result, table, tableSize); });
    return static_cast<int64_t>(firstOfPage) + standing;
}

// The matrix recovery runs only when the passes found fewer barcodes than asked for: the matrix
// passes search for one symbol at least, whatever the linear passes found, but a page already
// holding as many standing results as barcodes to read needs no recovery.
bool WantsMatrixRecovery(const RecognitionContext& context, size_t firstOfPage, const ResultCollector& collector,
                         const DecoderTableEntry* table, size_t tableSize) {
    const auto kept = static_cast<int64_t>(collector.kept.size());
    if (kept >= collector.wanted) return false;
    return StandingCount(context, firstOfPage, table, tableSize) + kept < context.barcodesToRead;
}

// The matrix decoders at the fixed threshold, or at 128 and then the list thresholds until the
// collector holds enough results; then the recovery views when the page still holds too few.
void RunMatrixPasses(RecognitionContext& context, int32_t page, size_t firstOfPage, const DecoderTableEntry* table,
                     size_t tableSize) {
    const bool automatic = context.thresholdLevel <= 0;
    const int32_t threshold = automatic ? 128 : context.thresholdLevel;
    // In 64 bits: barcodes to read is stored as the host gave it and may be INT32_MIN.
    const int64_t missing = static_cast<int64_t>(context.barcodesToRead) - HeldCount(context);
    const int32_t wanted = static_cast<int32_t>(std::max<int64_t>(1, missing));
    ResultCollector collector(wanted);
    collector.deadline = &context.deadline;
    collector.missing = static_cast<int64_t>(context.barcodesToRead) - StandingCount(context, firstOfPage, table, tableSize);

    ClaimSearch claim{table, tableSize};
    RunMatrixPass(context, threshold, collector, claim);
    AnalyseLevels(context.greyStats);
    if (automatic) {
        // Copied: a decoder must not be able to change the list under the loop.
        const std::vector<int32_t> thresholds = context.thresholds;
        for (int32_t listThreshold : thresholds) {
            if (static_cast<int32_t>(collector.kept.size()) >= wanted || context.OutOfTime()) break;
            RunMatrixPass(context, listThreshold, collector, claim);
            AnalyseLevels(context.greyStats);
        }
    }
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.matrixDecoders) {
        if (auto* matrixDecoder = dynamic_cast<MatrixDecoder*>(decoder.get())) matrixDecoder->ReleasePassMemory();
    }
    if (WantsMatrixRecovery(context, firstOfPage, collector, table, tableSize)) {
        RunMatrixRecovery(context, table, tableSize, collector);
    }

    for (std::unique_ptr<SymbolCandidate>& kept : collector.kept) {
        if (kept == nullptr) continue;
        AppendResult(context, *kept, page);
        kept.reset();
        BarcodeResult& result = *context.results.back();
        for (PointI& corner : result.corners) SnapCornerToDark(corner, *context.accessor);
    }
}

// Deletes the accessor however the call ends.
struct AccessorRelease {
    RecognitionContext& context;
    ~AccessorRelease() { context.accessor.reset(); }
};

}  // namespace

bool RecognizeImageWithDecoders(RecognitionContext& context, ImageHandle image, int32_t page,
                                const DecoderTableEntry* table, size_t tableSize) {
    const int32_t quietZoneReducer = QuietZoneReducer(context);
    context.ClearDecoders();
    if (ImageIsValid(image) == 0) {
        char text[kImageErrorTextSize] = {};
        ImageGetLastError(image, text, kImageErrorTextSize);
        text[kImageErrorTextSize - 1] = '\0';
        context.SetErrorText(text);
        return false;
    }
    ApplyImageOperations(context, image);
    BuildThresholdList(context);

    AccessorRelease release{context};
    context.accessor = ChooseAccessor(image);
    if (!context.accessor->Init(context.scanRect)) {
        context.SetErrorText(kInitFailedText);
        return false;
    }

    BuildDecoders(context, quietZoneReducer, table, tableSize);

    // One run buffer for every line of every decoder: room for the longest line and its runs.
    const int32_t longestSide = std::max(context.accessor->Width(), context.accessor->Height());
    std::vector<int32_t> runBuffer(4 * static_cast<size_t>(longestSide) + 8, 0);
    const size_t firstOfPage = context.results.size();
    RunLinearPasses(context, runBuffer.data(), image);
    CollectLinearResults(context, page);

    // A read out of time keeps what it found and starts no further pass.
    if (!context.matrixDecoders.empty() && !context.OutOfTime()) RunMatrixPasses(context, page, firstOfPage, table, tableSize);
    if (!context.OutOfTime()) RunLinearRecovery(context, page, table, tableSize);
    DropLinearReadsOfMatrixSymbols(context.results, firstOfPage, table, tableSize);
    return true;
}

void SnapCornerToDark(PointI& corner, const BarImage& image) {
    int32_t& x = corner.x;
    int32_t& y = corner.y;
    if (image.Pixel(x, y) < 128) return;
    // Every neighbour of a point this far outside lies outside too (and x + 1 could overflow).
    if (x < -1 || y < -1 || x > image.Width() || y > image.Height()) return;
    for (int32_t dx = -1; dx <= 1; ++dx) {
        for (int32_t dy = -1; dy <= 1; ++dy) {
            if (image.Pixel(x + dx, y + dy) < 128) {
                x += dx;
                y += dy;
                return;
            }
        }
    }
}
