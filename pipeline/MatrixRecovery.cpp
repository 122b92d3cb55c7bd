#include "pipeline/MatrixRecovery.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "image/BarImage.h"
#include "image/GreyPage.h"
#include "image/GreyPixels.h"
#include "pipeline/MatrixDecoder.h"
#include "reader/BarcodeReader.h"

namespace {

// A local-mean pixel is dark only this many grey levels below its window's mean, so that the
// noise of a flat area does not turn into dark specks.
constexpr int64_t kLocalMeanMargin = 2;
// The window is about an eighth of the page's short side (a symbol filling part of a photo has
// modules of a few pixels, and the window must span more than a finder's 3-module centre), held
// between these radii.
constexpr int32_t kMinWindowRadius = 7;
constexpr int32_t kMaxWindowRadius = 60;
// Pages whose short side is below this are also read enlarged twice.
constexpr int32_t kSmallPageSide = 400;
constexpr int32_t kSmallPageScale = 2;
// A scan rectangle narrower than this holds no matrix symbol worth a recovery pass.
constexpr int32_t kMinRectSide = 8;
// Binarised views are read at the middle of their two levels.
constexpr int32_t kViewThreshold = 128;

std::vector<uint8_t> Inverted(std::vector<uint8_t> pixels) {
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(255 - p);
    return pixels;
}

int32_t WindowRadius(int32_t width, int32_t height) {
    return std::clamp(std::min(width, height) / 16, kMinWindowRadius, kMaxWindowRadius);
}

// One copy of the page for the matrix decoders: its pixels, how many times the page it is
// enlarged, and the threshold it is read at.
struct RecoveryView {
    RecoveryViewKind kind;
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t scale = 1;
    int32_t threshold = kViewThreshold;
};

ScanRect ViewRect(const ScanRect& pageRect, int32_t scale) {
    return ScanRect{pageRect.left * scale, pageRect.top * scale, pageRect.right * scale + scale - 1,
                    pageRect.bottom * scale + scale - 1};
}

std::vector<std::unique_ptr<MatrixDecoder>> BuildViewDecoders(const BarcodeReader& reader, const BarImage& view,
                                                               const DecoderTableEntry* table, size_t tableSize) {
    const ScanRect& rect = view.Rect();
    const DecoderSetup setup{1, reader.errorCheck != 0, rect.right - rect.left, rect.bottom - rect.top,
                             false, false, &view};
    std::vector<std::unique_ptr<MatrixDecoder>> decoders;
    for (size_t i = 0; i < tableSize; ++i) {
        const DecoderTableEntry& entry = table[i];
        if (entry.factory == nullptr || entry.traits == nullptr || entry.flag < 0 || entry.flag >= kFlagCount) continue;
        if (entry.traits->family != SymbologyFamily::kMatrix) continue;
        if (!reader.Reads(static_cast<SymbologyFlag>(entry.flag))) continue;
        std::unique_ptr<SymbologyDecoder> decoder = entry.factory(setup);
        auto* matrix = dynamic_cast<MatrixDecoder*>(decoder.get());
        if (matrix == nullptr) continue;
        decoder.release();
        decoders.emplace_back(matrix);
    }
    return decoders;
}

PointI ToPage(const PointI& p, int32_t scale) { return PointI{p.x / scale, p.y / scale}; }

void MoveToPage(SymbolCandidate& result, int32_t scale) {
    if (scale == 1) return;
    for (PointI& corner : result.corners.corners) corner = ToPage(corner, scale);
    result.box = BoundingBox(result.corners);
    for (PatternTrack* track : {result.startTrack, result.stopTrack}) {
        if (track == nullptr || track->segment == nullptr) continue;
        for (Point* p : {&track->segment->first, &track->segment->second}) {
            p->x /= scale;
            p->y /= scale;
        }
    }
}

bool OverlapsKept(const BoxI& box, const ResultCollector& collector) {
    for (const auto& kept : collector.kept) {
        if (kept != nullptr && BoxesOverlap(kept->box, box)) return true;
    }
    return false;
}

int32_t KeptCount(const ResultCollector& collector) { return static_cast<int32_t>(collector.kept.size()); }

// Searches one image with fresh matrix decoders in recovery, at each threshold until enough are
// kept, and moves what they read into the collector (page coordinates). Only the decoders that
// declare recovery methods take part: a decoder's search must be known to stay bounded on the
// copies (large flat or speckled areas that no photo has).
void ReadWithRecoveryDecoders(const BarcodeReader& reader, const BarImage& image, RecoveryViewKind kind,
                              int32_t scale, const std::vector<int32_t>& thresholds, const DecoderTableEntry* table,
                              size_t tableSize, ResultCollector& collector) {
    // The view's levels are its own: the page's two-level test must not move its threshold.
    GreyLevelStats stats;
    stats.analysed = true;
    ResultCollector found(collector.wanted - KeptCount(collector));
    std::vector<std::unique_ptr<MatrixDecoder>> decoders = BuildViewDecoders(reader, image, table, tableSize);
    for (const int32_t threshold : thresholds) {
        for (const auto& decoder : decoders) {
            if (KeptCount(found) >= found.wanted) break;
            if (!decoder->HasRecoveryMethods() || !decoder->SearchesRecoveryView(kind)) continue;
            decoder->recoveryMethods = true;
            decoder->FindSymbols(image, threshold, found, stats);
        }
    }
    for (std::unique_ptr<SymbolCandidate>& result : found.kept) {
        // A symbol that carries nothing is what a striped or flat area sampled under its own
        // mask reads as (all codewords zero, a valid Reed-Solomon codeword); in recovery, where
        // many more areas are searched, it is no result.
        if (result == nullptr || result->text.empty()) continue;
        MoveToPage(*result, scale);
        if (OverlapsKept(result->box, collector)) continue;
        collector.kept.push_back(std::move(result));
    }
    if (KeptCount(collector) >= collector.wanted) collector.full = true;
}

void ReadView(const BarcodeReader& reader, const RecoveryView& view, const ScanRect& pageRect,
              const DecoderTableEntry* table, size_t tableSize, ResultCollector& collector) {
    const GreyPage page(view.pixels, view.width, view.height, ViewRect(pageRect, view.scale));
    if (page.Image() == nullptr) return;
    ReadWithRecoveryDecoders(reader, *page.Image(), view.kind, view.scale, {view.threshold}, table, tableSize,
                             collector);
}

}  // namespace

std::vector<uint8_t> LocalMeanBinarise(const std::vector<uint8_t>& grey, int32_t width, int32_t height,
                                       int32_t radius) {
    std::vector<uint8_t> out(grey.size(), 255);
    if (width <= 0 || height <= 0 || grey.size() < static_cast<size_t>(width) * height) return out;
    // Integral image with a zero row and column in front: sums[(y + 1) * (width + 1) + x + 1]
    // holds the sum of the pixels above and left of (x, y), both included.
    const size_t stride = static_cast<size_t>(width) + 1;
    std::vector<int64_t> sums(stride * (static_cast<size_t>(height) + 1), 0);
    for (int32_t y = 0; y < height; ++y) {
        int64_t rowSum = 0;
        for (int32_t x = 0; x < width; ++x) {
            rowSum += grey[static_cast<size_t>(y) * width + x];
            sums[(y + 1) * stride + x + 1] = sums[y * stride + x + 1] + rowSum;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t top = std::max(0, y - radius), bottom = std::min(height - 1, y + radius);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t left = std::max(0, x - radius), right = std::min(width - 1, x + radius);
            const int64_t sum = sums[(bottom + 1) * stride + right + 1] - sums[top * stride + right + 1] -
                                sums[(bottom + 1) * stride + left] + sums[top * stride + left];
            const int64_t area = static_cast<int64_t>(right - left + 1) * (bottom - top + 1);
            const int64_t value = grey[static_cast<size_t>(y) * width + x];
            if ((value + kLocalMeanMargin) * area < sum) out[static_cast<size_t>(y) * width + x] = 0;
        }
    }
    return out;
}

void RunMatrixRecovery(BarcodeReader& reader, const DecoderTableEntry* table, size_t tableSize,
                       ResultCollector& collector) {
    if (!reader.RecoveryEnabled() || reader.accessor == nullptr || table == nullptr) return;
    if (KeptCount(collector) >= collector.wanted) return;
    const BarImage& accessor = *reader.accessor;
    const ScanRect pageRect = accessor.Rect();
    if (pageRect.right - pageRect.left < kMinRectSide || pageRect.bottom - pageRect.top < kMinRectSide) return;

    // The page itself at the thresholds of its matrix passes.
    std::vector<int32_t> thresholds{reader.thresholdLevel > 0 ? reader.thresholdLevel : 128};
    if (reader.thresholdLevel <= 0) thresholds.insert(thresholds.end(), reader.thresholds.begin(), reader.thresholds.end());
    ReadWithRecoveryDecoders(reader, accessor, RecoveryViewKind::kPage, 1, thresholds, table, tableSize, collector);

    if (KeptCount(collector) >= collector.wanted) return;

    const int32_t width = accessor.Width(), height = accessor.Height();
    const std::vector<uint8_t> grey = CopyGreyPixels(accessor, 0, 0, width, height);
    const int32_t radius = WindowRadius(width, height);
    auto read = [&](RecoveryViewKind kind, std::vector<uint8_t> pixels, int32_t scale, int32_t threshold) {
        if (KeptCount(collector) >= collector.wanted) return;
        const RecoveryView view{kind, std::move(pixels), width * scale, height * scale, scale, threshold};
        ReadView(reader, view, pageRect, table, tableSize, collector);
    };

    std::vector<uint8_t> local = LocalMeanBinarise(grey, width, height, radius);
    read(RecoveryViewKind::kLocalMean, local, 1, kViewThreshold);
    read(RecoveryViewKind::kInvertedLocalMean, Inverted(std::move(local)), 1, kViewThreshold);
    read(RecoveryViewKind::kInverted, Inverted(grey), 1, kViewThreshold);
    if (std::min(width, height) < kSmallPageSide && KeptCount(collector) < collector.wanted) {
        const std::vector<uint8_t> big = EnlargeBilinear(grey, width, height, kSmallPageScale);
        read(RecoveryViewKind::kEnlargedLocalMean,
             LocalMeanBinarise(big, width * kSmallPageScale, height * kSmallPageScale, radius * kSmallPageScale),
             kSmallPageScale, kViewThreshold);
    }
}
