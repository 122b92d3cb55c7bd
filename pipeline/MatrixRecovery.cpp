#include "pipeline/MatrixRecovery.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "image/BarImage.h"
#include "image/GreyPixels.h"
#include "pipeline/MatrixDecoder.h"
#include "pipeline/RecognitionContext.h"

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

std::vector<const uint8_t*> RowTable(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    std::vector<const uint8_t*> rows(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = pixels.data() + static_cast<size_t>(y) * width;
    return rows;
}

// The page's grey rows: the accessor's own, or for a 1-bit page a grey copy.
class PageRows {
public:
    explicit PageRows(const BarImage& page) : width_(page.Width()), height_(page.Height()) {
        if (const uint8_t* const* rows = page.GreyRows()) {
            rows_ = rows;
            return;
        }
        copy_ = CopyGreyPixels(page, 0, 0, width_, height_);
        table_ = RowTable(copy_, width_, height_);
        rows_ = table_.data();
    }
    const uint8_t* const* Rows() const { return rows_; }

private:
    int32_t width_, height_;
    const uint8_t* const* rows_ = nullptr;
    std::vector<uint8_t> copy_;
    std::vector<const uint8_t*> table_;
};

void Invert(std::vector<uint8_t>& pixels) {
    for (uint8_t& p : pixels) p = static_cast<uint8_t>(255 - p);
}

int32_t WindowRadius(int32_t width, int32_t height) {
    return std::clamp(std::min(width, height) / 16, kMinWindowRadius, kMaxWindowRadius);
}

ScanRect ViewRect(const ScanRect& pageRect, int32_t scale) {
    return ScanRect{pageRect.left * scale, pageRect.top * scale, pageRect.right * scale + scale - 1,
                    pageRect.bottom * scale + scale - 1};
}

std::vector<std::unique_ptr<MatrixDecoder>> BuildViewDecoders(const RecognitionContext& context, const BarImage& view,
                                                               const DecoderTableEntry* table, size_t tableSize) {
    const DecoderSetup setup = MakeDecoderSetup(context, 1, view);
    std::vector<std::unique_ptr<MatrixDecoder>> decoders;
    for (size_t i = 0; i < tableSize; ++i) {
        const DecoderTableEntry& entry = table[i];
        if (!BuildsForContext(entry, context) || entry.traits->family != SymbologyFamily::kMatrix) continue;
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

// The results of the page's search made ahead (ResultCollector::pageSearchAhead) moved into
// `found` when they stand for this search: the page itself, searched for as many symbols, and
// by the only decoder that searches it, so that no other decoder's results come between.
template <typename Searches>
bool TakePageSearchAhead(RecoveryViewKind kind, const std::vector<std::unique_ptr<MatrixDecoder>>& decoders,
                         const Searches& searches, ResultCollector& collector, ResultCollector& found) {
    const std::unique_ptr<ResultCollector::PageSearch>& ahead = collector.pageSearchAhead;
    if (kind != RecoveryViewKind::kPage || ahead == nullptr || ahead->wanted != found.wanted) return false;
    int32_t searching = 0;
    bool aheadSearches = false;
    for (const auto& decoder : decoders) {
        if (!searches(*decoder)) continue;
        ++searching;
        aheadSearches = aheadSearches || decoder->traits.symbologyId == ahead->symbologyId;
    }
    if (searching != 1 || !aheadSearches) return false;
    found.kept = std::move(ahead->kept);
    found.full = KeptCount(found) >= found.wanted;
    collector.pageSearchAhead.reset();
    return true;
}

// Searches one image with fresh matrix decoders in recovery, at each threshold until enough are
// kept, and moves what they read into the collector (page coordinates). Only the decoders that
// declare recovery methods take part: a decoder's search must be known to stay bounded on the
// copies (large flat or speckled areas that no photo has).
void ReadWithRecoveryDecoders(const RecognitionContext& context, const BarImage& image, RecoveryViewKind kind,
                              int32_t scale, const std::vector<int32_t>& thresholds, const DecoderTableEntry* table,
                              size_t tableSize, ResultCollector& collector) {
    // The view's levels are its own: the page's two-level test must not move its threshold.
    GreyLevelStats stats;
    stats.analysed = true;
    ResultCollector found(collector.wanted - KeptCount(collector));
    std::vector<std::unique_ptr<MatrixDecoder>> decoders = BuildViewDecoders(context, image, table, tableSize);
    const auto searches = [&](const MatrixDecoder& decoder) {
        return decoder.HasRecoveryMethods() && decoder.SearchesRecoveryView(kind) &&
               !collector.SearchedEmpty(decoder.traits.symbologyId, kind);
    };
    if (TakePageSearchAhead(kind, decoders, searches, collector, found)) decoders.clear();
    for (const int32_t threshold : thresholds) {
        for (const auto& decoder : decoders) {
            if (KeptCount(found) >= found.wanted) break;
            if (!searches(*decoder)) continue;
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

// Whether a matrix decoder of the page searches this kind of copy, and its search is not known to
// read nothing there: a copy no one reads is not made.
bool CopySearched(const RecognitionContext& context, const ResultCollector& collector, RecoveryViewKind kind) {
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.matrixDecoders) {
        const auto* matrix = dynamic_cast<const MatrixDecoder*>(decoder.get());
        if (matrix != nullptr && matrix->HasRecoveryMethods() && matrix->SearchesRecoveryView(kind) &&
            !collector.SearchedEmpty(decoder->traits.symbologyId, kind)) {
            return true;
        }
    }
    return false;
}

// Whether every decoder that searches the `copy` kind searched the `searched` kind too: a copy
// holding the very pixels of an image already searched at the same threshold by the same fresh
// decoders would give them the same candidates and read the same symbols again, each then refused
// for overlapping its first reading.
bool SearchedAlready(const RecognitionContext& context, RecoveryViewKind copy, RecoveryViewKind searched) {
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.matrixDecoders) {
        const auto* matrix = dynamic_cast<const MatrixDecoder*>(decoder.get());
        if (matrix == nullptr || !matrix->HasRecoveryMethods() || !matrix->SearchesRecoveryView(copy)) continue;
        if (!matrix->SearchesRecoveryView(searched)) return false;
    }
    return true;
}

// Whether a copy of the page's size holds the page's own grey values (a clean black and white
// page thresholds to itself wherever no dark area outgrows the mean's window).
bool SamePixels(const std::vector<uint8_t>& copy, const uint8_t* const* rows, int32_t width, int32_t height) {
    const auto rowBytes = static_cast<size_t>(width);
    if (copy.size() != rowBytes * static_cast<size_t>(height)) return false;
    for (int32_t y = 0; y < height; ++y) {
        if (std::memcmp(copy.data() + static_cast<size_t>(y) * rowBytes, rows[y], rowBytes) != 0) return false;
    }
    return true;
}

// Reads one copy of the page, `scale` times its size, at the binarised views' threshold.
void ReadView(const RecognitionContext& context, RecoveryViewKind kind, const std::vector<uint8_t>& pixels, int32_t scale,
              const ScanRect& pageRect, int32_t width, int32_t height, const DecoderTableEntry* table,
              size_t tableSize, ResultCollector& collector) {
    if (KeptCount(collector) >= collector.wanted) return;
    BarImage view(0);
    if (!view.InitOnPixels(pixels.data(), width * scale, height * scale, ViewRect(pageRect, scale))) return;
    ReadWithRecoveryDecoders(context, view, kind, scale, {kViewThreshold}, table, tableSize, collector);
}

}  // namespace

std::vector<uint8_t> LocalMeanBinarise(const uint8_t* const* rows, int32_t width, int32_t height, int32_t radius) {
    if (width <= 0 || height <= 0 || rows == nullptr) return {};
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
    // The window slides down the page: columns[x] holds the sum of column x over the window's
    // rows, and each row's prefix sums over columns give any window's sum. Memory follows the
    // width alone; a column of at most 2 * 60 + 1 rows of 255 fits 32 bits.
    std::vector<int32_t> columns(static_cast<size_t>(width), 0);
    std::vector<int64_t> prefix(static_cast<size_t>(width) + 1, 0);
    int32_t windowTop = 0, windowBottom = -1;  // rows summed in columns
    for (int32_t y = 0; y < height; ++y) {
        const int32_t top = std::max(0, y - radius), bottom = std::min(height - 1, y + radius);
        for (; windowBottom < bottom; ++windowBottom) {
            const uint8_t* row = rows[windowBottom + 1];
            for (int32_t x = 0; x < width; ++x) columns[static_cast<size_t>(x)] += row[x];
        }
        for (; windowTop < top; ++windowTop) {
            const uint8_t* row = rows[windowTop];
            for (int32_t x = 0; x < width; ++x) columns[static_cast<size_t>(x)] -= row[x];
        }
        for (int32_t x = 0; x < width; ++x) prefix[static_cast<size_t>(x) + 1] = prefix[static_cast<size_t>(x)] + columns[static_cast<size_t>(x)];
        const uint8_t* row = rows[y];
        uint8_t* target = out.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        const int64_t rowsInWindow = bottom - top + 1;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t left = std::max(0, x - radius), right = std::min(width - 1, x + radius);
            const int64_t sum = prefix[static_cast<size_t>(right) + 1] - prefix[static_cast<size_t>(left)];
            const int64_t area = static_cast<int64_t>(right - left + 1) * rowsInWindow;
            if ((row[x] + kLocalMeanMargin) * area < sum) target[x] = 0;
        }
    }
    return out;
}

std::vector<uint8_t> LocalMeanBinarise(const std::vector<uint8_t>& grey, int32_t width, int32_t height,
                                       int32_t radius) {
    if (width <= 0 || height <= 0 || grey.size() < static_cast<size_t>(width) * height) {
        return std::vector<uint8_t>(grey.size(), 255);
    }
    return LocalMeanBinarise(RowTable(grey, width, height).data(), width, height, radius);
}

std::vector<int32_t> MatrixPassThresholds(const RecognitionContext& context) {
    std::vector<int32_t> thresholds{context.thresholdLevel > 0 ? context.thresholdLevel : 128};
    if (context.thresholdLevel <= 0) thresholds.insert(thresholds.end(), context.thresholds.begin(), context.thresholds.end());
    return thresholds;
}

void RunMatrixRecovery(RecognitionContext& context, const DecoderTableEntry* table, size_t tableSize,
                       ResultCollector& collector) {
    if (!context.RecoveryEnabled() || context.accessor == nullptr || table == nullptr) return;
    if (KeptCount(collector) >= collector.wanted) return;
    const BarImage& accessor = *context.accessor;
    const ScanRect pageRect = accessor.Rect();
    if (pageRect.right - pageRect.left < kMinRectSide || pageRect.bottom - pageRect.top < kMinRectSide) return;

    // The page itself at the thresholds of its matrix passes.
    const std::vector<int32_t> thresholds = MatrixPassThresholds(context);
    ReadWithRecoveryDecoders(context, accessor, RecoveryViewKind::kPage, 1, thresholds, table, tableSize, collector);

    if (KeptCount(collector) >= collector.wanted) return;

    // One copy of the page at a time beside the page itself: the block-mean view, the same
    // inverted, then the inverted page.
    const int32_t width = accessor.Width(), height = accessor.Height();
    const PageRows page(accessor);
    const int32_t radius = WindowRadius(width, height);
    auto read = [&](RecoveryViewKind kind, const std::vector<uint8_t>& pixels, int32_t scale) {
        ReadView(context, kind, pixels, scale, pageRect, width, height, table, tableSize, collector);
    };
    // The page's grey values in the block-mean copy: that copy reads as the page did at the
    // views' threshold, and the inverted page as the inverted copy.
    bool localMeanIsPage = false;
    if (CopySearched(context, collector, RecoveryViewKind::kLocalMean) || CopySearched(context, collector, RecoveryViewKind::kInvertedLocalMean)) {
        std::vector<uint8_t> view = LocalMeanBinarise(page.Rows(), width, height, radius);
        localMeanIsPage = SamePixels(view, page.Rows(), width, height);
        // The page itself (a grey page, not a 1-bit one read bit by bit) was searched at 128 first.
        const bool pageRead = localMeanIsPage && accessor.GreyRows() != nullptr && thresholds.front() == kViewThreshold &&
                              SearchedAlready(context, RecoveryViewKind::kLocalMean, RecoveryViewKind::kPage);
        if (!pageRead) {
            read(RecoveryViewKind::kLocalMean, view, 1);
        }
        Invert(view);
        read(RecoveryViewKind::kInvertedLocalMean, view, 1);
    }
    if (KeptCount(collector) >= collector.wanted) return;
    const bool invertedRead = localMeanIsPage && CopySearched(context, collector, RecoveryViewKind::kInvertedLocalMean) &&
                              SearchedAlready(context, RecoveryViewKind::kInverted, RecoveryViewKind::kInvertedLocalMean);
    if (CopySearched(context, collector, RecoveryViewKind::kInverted) && !invertedRead) {
        std::vector<uint8_t> view(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = page.Rows()[y];
            uint8_t* target = view.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int32_t x = 0; x < width; ++x) target[x] = static_cast<uint8_t>(255 - row[x]);
        }
        read(RecoveryViewKind::kInverted, view, 1);
    }
    if (std::min(width, height) < kSmallPageSide && KeptCount(collector) < collector.wanted &&
        CopySearched(context, collector, RecoveryViewKind::kEnlargedLocalMean)) {
        const std::vector<uint8_t> grey = CopyGreyPixels(accessor, 0, 0, width, height);
        const std::vector<uint8_t> big = EnlargeBilinear(grey, width, height, kSmallPageScale);
        read(RecoveryViewKind::kEnlargedLocalMean,
             LocalMeanBinarise(big, width * kSmallPageScale, height * kSmallPageScale, radius * kSmallPageScale),
             kSmallPageScale);
    }
}
