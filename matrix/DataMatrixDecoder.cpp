#include "matrix/DataMatrixDecoder.h"

#include "image/BarImage.h"
#include "matrix/DmFinder.h"
#include "matrix/DmSymbol.h"
#include "pipeline/RecognitionDriver.h"

DataMatrixDecoder::DataMatrixDecoder(int32_t width, int32_t height)
    : MatrixDecoder(kSymbologyId), scanWidth(width), scanHeight(height) {}

void DataMatrixDecoder::FindSymbols(const BarImage& image, int32_t threshold, ResultCollector& collector,
                                    GreyLevelStats& stats) {
    DmFindSymbols(*this, image, threshold, collector, stats);
}

namespace {

bool OverlapsKept(const BoxI& box, const ResultCollector& collector) {
    for (const auto& kept : collector.kept) {
        if (kept != nullptr && BoxesOverlap(kept->box, box)) return true;
    }
    return false;
}

}  // namespace

void DmFindSymbols(DataMatrixDecoder& decoder, const BarImage& image, int32_t threshold, ResultCollector& collector,
                   GreyLevelStats& stats) {
    DmFinder finder(image, threshold, stats, decoder.scanWidth, decoder.scanHeight);
    for (const DarkBlob& blob : finder.candidates) {
        if (blob.quad == nullptr) continue;
        const std::unique_ptr<Quad> refined = finder.RefineQuad(*blob.quad, blob.squareLike);
        if (refined == nullptr) continue;
        // A symbol overlapping a kept result would be discarded after decoding.
        if (OverlapsKept(refined->box, collector)) continue;
        DmSymbol symbol(*refined, image, finder.threshold);
        if (!symbol.RunHypotheses() || symbol.text.empty()) continue;
        AddMatrixResult(BuildMatrixResult(symbol.text, DataMatrixDecoder::kSymbologyId, finder.threshold, symbol.columns,
                                          symbol.rows, symbol.errorsCorrected, *refined),
                        collector);
    }
}

std::unique_ptr<SymbologyDecoder> CreateDataMatrixDecoder(const DecoderSetup& setup) {
    return std::make_unique<DataMatrixDecoder>(setup.rectWidth, setup.rectHeight);
}
