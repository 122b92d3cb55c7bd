#include "pipeline/LinearRecovery.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "KivIMAGE.h"
#include "image/BarImage.h"
#include "image/GreyPixels.h"
#include "pipeline/BarcodeResult.h"
#include "pipeline/DecoderFramework.h"
#include "pipeline/EdgeProfile.h"
#include "pipeline/LinearResultChecks.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/ScanLines.h"
#include "pipeline/ThresholdPasses.h"

namespace {

// The views ask at least half the quiet zone the standard passes ask: photos are cropped close
// to the bars or framed by a dark border, and a view's reading must agree on several lines anyway.
constexpr int32_t kMinRecoveryQuietZoneReducer = 2;
// Pages whose short side is below this get the twice-upscaled view.
constexpr int32_t kSmallPageSide = 400;
// The edge views are upscaled so that a 1-pixel module becomes several pixels, within this
// many output pixels (a 1000 x 1000 page is scaled by 4, a 12-megapixel photo not at all).
constexpr int64_t kMaxViewPixels = 16'000'000;
constexpr int32_t kMaxEdgeScale = 4;

// The unsharp mask of the sharpened view: a Gaussian about as wide as a module of a small page's
// symbol (2-3 pixels), and the distance from it raised three times, so that a narrow bar or space
// that blur left at a quarter of the contrast of the wide ones comes back near their depth.
constexpr double kSharpenSigma = 2.5;
constexpr double kSharpenAmount = 3.0;

enum class ViewKind { kRowEdges, kColumnEdges, kUpscaledGrey, kSharpenedGrey, kTurnedGrey };

// Grey views are read by the standard threshold passes; the others are black and white.
bool IsGreyView(ViewKind kind) {
    return kind == ViewKind::kUpscaledGrey || kind == ViewKind::kSharpenedGrey || kind == ViewKind::kTurnedGrey;
}

// The turned page read by the threshold passes as the page itself was: its readings are held to
// the passes' own checks and quiet zones, not to the views' stricter ones.
bool MirrorsThresholdPasses(ViewKind kind) { return kind == ViewKind::kTurnedGrey; }

// One view of the page: its pixels, how its coordinates relate to the page's, and which scan
// directions it serves. The grey view holds its pixels; an edge view's rows are made as its scan
// lines read them.
struct RecoveryView {
    ViewKind kind;
    GreyPlane plane;                        // the grey view's pixels
    EdgeBinarisedRows* edgeRows = nullptr;  // an edge view's rows
    int32_t scale = 1;
    bool transposed = false;  // view x is page y
    bool smallPage = false;   // the page's short side is under kSmallPageSide
    // For a view of the page resampled so that its bars stand square to the rows or columns: the
    // resampling, and the page's size to keep mapped points on it. Such views read all of it.
    const ResampledPlane* resampled = nullptr;
    int32_t pageWidth = 0, pageHeight = 0;
    // For a view of the page turned by 180 degrees (pageWidth and pageHeight set): its points
    // and directions are turned back.
    bool turned = false;

    int32_t Width() const { return edgeRows != nullptr ? edgeRows->Width() : plane.width; }
    int32_t Height() const { return edgeRows != nullptr ? edgeRows->Height() : plane.height; }
    bool Empty() const { return Width() <= 0 || Height() <= 0; }
};

struct ImageRelease {
    ImageHandle image;
    ~ImageRelease() {
        if (image != 0) ImageDestroy(image);
    }
};

GreyPlane PagePlane(const BarImage& accessor) {
    GreyPlane plane;
    plane.width = accessor.Width();
    plane.height = accessor.Height();
    plane.pixels = CopyGreyPixels(accessor, 0, 0, plane.width, plane.height);
    return plane;
}

// The page's rows lent to a plane instead of copied (a large page is read in place); a copy
// when the accessor keeps no grey rows.
GreyPlane BorrowedPagePlane(const BarImage& accessor) {
    GreyPlane plane;
    plane.width = accessor.Width();
    plane.height = accessor.Height();
    if (plane.width <= 0 || plane.height <= 0) return plane;
    accessor.PrepareRows(0, plane.height - 1);
    plane.borrowedRows = accessor.GreyRows();
    if (plane.borrowedRows == nullptr) return PagePlane(accessor);
    return plane;
}

// The page's columns as the rows of a plane: the accessor's copy of its columns when it made
// one for the column scan lines, else the page's columns read a band at a time.
class ColumnPlane {
public:
    ColumnPlane(const BarImage& accessor, const GreyPlane& page) {
        plane_.width = page.height;
        plane_.height = page.width;
        if (plane_.width <= 0 || plane_.height <= 0) return;
        if (const uint8_t* columns = accessor.ColumnCopy();
            columns != nullptr && accessor.Width() == page.width && accessor.Height() == page.height) {
            columnStarts_.resize(static_cast<size_t>(page.width));
            for (size_t x = 0; x < columnStarts_.size(); ++x) columnStarts_[x] = columns + x * static_cast<size_t>(page.height);
            plane_.borrowedRows = columnStarts_.data();
            return;
        }
        pageRows_.resize(static_cast<size_t>(page.height));
        for (int32_t y = 0; y < page.height; ++y) pageRows_[static_cast<size_t>(y)] = page.Row(y);
        bands_ = std::make_unique<PageColumnBands>(pageRows_.data(), page.width, page.height);
        plane_.columnRows = bands_.get();
    }
    const GreyPlane& Plane() const { return plane_; }

private:
    GreyPlane plane_;
    std::vector<const uint8_t*> columnStarts_;
    std::vector<const uint8_t*> pageRows_;
    std::unique_ptr<PageColumnBands> bands_;
};

int32_t EdgeScale(const GreyPlane& page) {
    const int64_t pixels = static_cast<int64_t>(page.width) * page.height;
    for (int32_t scale = kMaxEdgeScale; scale > 1; --scale) {
        if (pixels * scale * scale <= kMaxViewPixels) return scale;
    }
    return 1;
}

PointI ToPage(const PointI& point, const RecoveryView& view) {
    PointI point2 = PointI{point.x / view.scale, point.y / view.scale};
    if (view.resampled != nullptr) {
        // Back through the resampling to the page (transposed for column views), kept on it.
        double x = 0, y = 0;
        view.resampled->SourcePoint(point2.x, point2.y, x, y);
        const int32_t width = view.transposed ? view.pageHeight : view.pageWidth;
        const int32_t height = view.transposed ? view.pageWidth : view.pageHeight;
        point2 = PointI{static_cast<int32_t>(std::clamp(std::lround(x), 0L, static_cast<long>(width - 1))),
                        static_cast<int32_t>(std::clamp(std::lround(y), 0L, static_cast<long>(height - 1)))};
    }
    const PointI onPage = view.transposed ? PointI{point2.y, point2.x} : point2;
    if (!view.turned) return onPage;
    return PointI{view.pageWidth - 1 - onPage.x, view.pageHeight - 1 - onPage.y};
}

// Directions read in a transposed view: along its rows is down the page's columns; in a turned
// one, every direction is the page's opposite one.
int32_t PageDirection(int32_t direction, const RecoveryView& view) {
    int32_t onPage = direction;
    if (view.transposed && direction == kScanRight) onPage = kScanDown;
    if (view.transposed && direction == kScanLeft) onPage = kScanUp;
    if (!view.turned) return onPage;
    switch (onPage) {
        case kScanRight: return kScanLeft;
        case kScanLeft: return kScanRight;
        case kScanUp: return kScanDown;
        case kScanDown: return kScanUp;
        default: return onPage;
    }
}

ScanRect ViewRect(const ScanRect& pageRect, const RecoveryView& view) {
    if (view.resampled != nullptr) return ScanRect{0, 0, view.Width() - 1, view.Height() - 1};
    ScanRect rect = pageRect;
    if (view.transposed) rect = ScanRect{pageRect.top, pageRect.left, pageRect.bottom, pageRect.right};
    const int32_t s = view.scale;
    return ScanRect{rect.left * s, rect.top * s, rect.right * s + s - 1, rect.bottom * s + s - 1};
}

// Whether a result held for the same page lies over the box (a symbol of another page at the same
// place is no reason to drop one).
bool OverlapsHeld(const RecognitionContext& context, const BarcodeResult& result) {
    const BoxI box = BoundingBox(result.corners);
    for (const std::unique_ptr<BarcodeResult>& held : context.results) {
        if (held != nullptr && held->page == result.page && BoxesOverlap(BoundingBox(held->corners), box)) return true;
    }
    return false;
}

// What a view run changes in the context, put back however the run ends.
class ContextStateSwap {
public:
    explicit ContextStateSwap(RecognitionContext& context)
        : context_(context),
          accessor_(std::move(context.accessor)),
          linear_(std::move(context.linearDecoders)),
          matrix_(std::move(context.matrixDecoders)),
          scanInterval_(context.scanInterval),
          directions_{context.scanRight, context.scanLeft, context.scanUp, context.scanDown} {
        context.linearDecoders.clear();
        context.matrixDecoders.clear();
    }
    ~ContextStateSwap() {
        context_.accessor = std::move(accessor_);
        context_.linearDecoders = std::move(linear_);
        context_.matrixDecoders = std::move(matrix_);
        context_.scanInterval = scanInterval_;
        context_.scanRight = directions_[0];
        context_.scanLeft = directions_[1];
        context_.scanUp = directions_[2];
        context_.scanDown = directions_[3];
    }
    ContextStateSwap(const ContextStateSwap&) = delete;
    ContextStateSwap& operator=(const ContextStateSwap&) = delete;

    const BarImage& PageAccessor() const { return *accessor_; }

private:
    RecognitionContext& context_;
    std::unique_ptr<BarImage> accessor_;
    std::vector<std::unique_ptr<SymbologyDecoder>> linear_;
    std::vector<std::unique_ptr<SymbologyDecoder>> matrix_;
    int32_t scanInterval_;
    uint8_t directions_[4];
};

// Whether the reader reads the symbology of this id (through the table's flags).
bool ReadsSymbology(const RecognitionContext& context, int32_t symbologyId, const DecoderTableEntry* table,
                    size_t tableSize) {
    for (size_t i = 0; i < tableSize; ++i) {
        if (table[i].traits != nullptr && table[i].traits->symbologyId == symbologyId && context.ReadsFlag(table[i].flag)) {
            return true;
        }
    }
    return false;
}

// The linear rows of the table a view runs: those the reader reads, and those that read a
// symbology the reader reads with a leading zero (EAN-13 for UPC-A): summing a pair's lines
// before decoding, EAN-13 reads blurred UPC-A symbols no single line gives, and its texts with a
// leading zero are UPC-A texts. The views keep only those texts of such a decoder.
bool ViewRunsEntry(const RecognitionContext& context, const DecoderTableEntry& entry, const DecoderTableEntry* table,
                   size_t tableSize) {
    if (entry.factory == nullptr || entry.traits == nullptr) return false;
    if (entry.traits->family == SymbologyFamily::kMatrix) return false;
    // A stacked symbol is read from many rows at once, never from one line: a view's reading
    // must be confirmed line by line (LinesAgree), which no such reading can be.
    if (entry.traits->family == SymbologyFamily::kStacked) return false;
    if (context.ReadsFlag(entry.flag)) return true;
    const int32_t covered = entry.traits->readsWithLeadingZero;
    return covered != 0 && ReadsSymbology(context, covered, table, tableSize);
}

// A new decoder of the given symbology, from the first row a view runs that builds one.
std::unique_ptr<SymbologyDecoder> CreateLinearDecoder(RecognitionContext& context, int32_t type, int32_t quietZoneReducer,
                                                      const DecoderTableEntry* table, size_t tableSize) {
    const DecoderSetup setup = MakeDecoderSetup(context, quietZoneReducer, *context.accessor);
    for (size_t i = 0; i < tableSize; ++i) {
        if (!ViewRunsEntry(context, table[i], table, tableSize)) continue;
        std::unique_ptr<SymbologyDecoder> decoder = table[i].factory(setup);
        if (decoder != nullptr && decoder->type == type) {
            decoder->pitchMayChange = true;
            return decoder;
        }
    }
    return nullptr;
}

void BuildLinearDecoders(RecognitionContext& context, int32_t quietZoneReducer, const DecoderTableEntry* table,
                         size_t tableSize) {
    const DecoderSetup setup = MakeDecoderSetup(context, quietZoneReducer, *context.accessor);
    for (size_t i = 0; i < tableSize; ++i) {
        if (!ViewRunsEntry(context, table[i], table, tableSize)) continue;
        std::unique_ptr<SymbologyDecoder> decoder = table[i].factory(setup);
        if (decoder == nullptr) continue;
        decoder->pitchMayChange = true;
        context.linearDecoders.push_back(std::move(decoder));
    }
}

// Lines of a view read bars that the page's threshold passes could not, so a misread that the
// symbology's check lets through is likelier there. A view's candidate therefore counts only
// when its lines, each decoded on its own (decoders that sum their lines before decoding
// included), give its text on at least kMinAgreeingLines lines and on a share of
// kMinAgreeingShare of the lines that decode at all.
constexpr int32_t kMinAgreeingLines = 3;
constexpr double kMinAgreeingShare = 0.5;

// Hands every line to a fresh decoder of the candidate's kind and flushes it right after, so
// that each line files its own sequence.
class LineByLineDecoder : public SymbologyDecoder {
public:
    explicit LineByLineDecoder(std::unique_ptr<SymbologyDecoder> inner)
        : SymbologyDecoder(inner->traits), inner_(std::move(inner)) {}
    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override {
        return inner_->FormatText(values, count, failed);
    }
    void ScanLine(int32_t, int32_t, const int32_t*, int32_t, int32_t, int32_t, int32_t) override {}
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override {
        if (count < 0) return false;
        bool read = inner_->DecodeRuns(count, runs, startTrack, stopTrack);
        if (inner_->NeedsFlush()) read = inner_->DecodeRuns(-1, nullptr, startTrack, stopTrack);
        return read;
    }
    int32_t CountFromRuns(int32_t runCount) override { return inner_->CountFromRuns(runCount); }
    double StartLengthFactor() override { return inner_->StartLengthFactor(); }
    double StopLengthFactor() override { return inner_->StopLengthFactor(); }
    bool AllowSequenceFallback() override { return inner_->AllowSequenceFallback(); }

    SymbologyDecoder& Inner() { return *inner_; }

private:
    std::unique_ptr<SymbologyDecoder> inner_;
};

bool LinesAgree(RecognitionContext& context, const SymbolCandidate& candidate, std::unique_ptr<SymbologyDecoder> fresh,
                int32_t* runBuffer) {
    if (fresh == nullptr || candidate.startTrack == nullptr || candidate.stopTrack == nullptr) return false;
    LineByLineDecoder lines(std::move(fresh));
    ReadBetweenTracks(context, lines, *candidate.startTrack, *candidate.stopTrack, runBuffer);
    int32_t agreeing = 0;
    int32_t decoded = 0;
    for (const std::unique_ptr<SymbolCandidate>& reread : lines.Inner().candidates) {
        for (const CodeSequence& sequence : reread->sequences) {
            decoded += sequence.votes;
            bool failed = false;
            const std::string text = lines.Inner().FormatText(sequence.values.data(),
                                                              static_cast<int32_t>(sequence.values.size()), failed);
            if (!failed && text == candidate.text) agreeing += sequence.votes;
        }
    }
    return agreeing >= kMinAgreeingLines && agreeing >= kMinAgreeingShare * decoded;
}

// Short texts come by chance from the texture the views sharpen into bars (a Codabar start, one
// character and a stop on the edge of a label; two Code 128 characters and their check on a
// photo's lettering): a view's reading needs this many characters, start and stop characters
// included, of a symbology without a check character, and this many of any other.
constexpr size_t kMinUncheckedTextLength = 4;
constexpr size_t kMinCheckedTextLength = 3;

// A result of a view in page coordinates; an add-on follows its symbol and goes where it goes.
struct ViewResult {
    std::unique_ptr<BarcodeResult> result;
    bool isAddOn = false;
};

void AppendViewResult(std::vector<ViewResult>& found, SymbolCandidate& candidate, const RecoveryView& view,
                      int32_t page, bool isAddOn) {
    for (PointI& corner : candidate.corners.corners) corner = ToPage(corner, view);
    // Each edge runs from its end of smaller coordinate across the lines; turning swaps its ends.
    if (view.turned) {
        std::swap(candidate.corners[0], candidate.corners[1]);
        std::swap(candidate.corners[2], candidate.corners[3]);
    }
    candidate.direction = PageDirection(candidate.direction, view);
    std::unique_ptr<BarcodeResult> result = CopyResult(candidate);
    result->page = page;
    found.push_back(ViewResult{std::move(result), isAddOn});
}

// An add-on read in a view needs light behind it: from one module past its far edge (placed from
// its guard's width, so only about right) to kAddOnQuietModules past it, inside the page. The
// page's border counts as light to the samplers, and a five-digit add-on's first two characters
// are followed only by a one-module space and its third character, so a five-digit add-on that
// the border or a short trailing space cuts off looks like a whole two-digit add-on to a view,
// whose edges pick up the faintest bars. Nothing is cut off a whole five-digit add-on, so the
// page's border may end its light once a module of it is seen.
constexpr int32_t kAddOnQuietModules = 5;

bool AddOnHasQuietZone(const SymbolCandidate& addOn, const BarImage& view) {
    // An add-on of n digits is 9n + 2 modules wide: a 4-module guard, 7 modules a digit and a
    // 2-module delineator between digits (20 for two digits, 47 for five).
    const int32_t modules = 9 * static_cast<int32_t>(addOn.text.size()) + 2;
    const double startX = 0.5 * (addOn.corners[0].x + addOn.corners[1].x);
    const double startY = 0.5 * (addOn.corners[0].y + addOn.corners[1].y);
    const double endX = 0.5 * (addOn.corners[2].x + addOn.corners[3].x);
    const double endY = 0.5 * (addOn.corners[2].y + addOn.corners[3].y);
    const double length = std::hypot(endX - startX, endY - startY);
    if (length < modules) return false;
    const double stepX = (endX - startX) / length, stepY = (endY - startY) / length;  // one pixel along
    const double module = length / modules;
    for (double d = module; d <= kAddOnQuietModules * module; d += 1.0) {
        const int32_t x = static_cast<int32_t>(std::lround(endX + d * stepX));
        const int32_t y = static_cast<int32_t>(std::lround(endY + d * stepY));
        if (x < 0 || y < 0 || x >= view.Width() || y >= view.Height()) return addOn.text.size() == 5 && d > module;
        if (view.PixelFast(x, y) < 128) return false;
    }
    return true;
}

// Runs the view's passes and moves what its decoders found into `found` (page coordinates).
void ReadView(RecognitionContext& context, const RecoveryView& view, int32_t quietZoneReducer,
              const DecoderTableEntry* table, size_t tableSize, int32_t page,
              std::vector<ViewResult>& found) {
    // The grey view's passes ask the image for its depth; the black and white views make the
    // rows their lines read, and no others.
    const bool grey = IsGreyView(view.kind);
    const ImageRelease image{grey ? ImageCreateFromPixels(view.plane.pixels.data(), view.plane.width,
                                                          view.plane.height, 8, view.plane.width, 1, nullptr, 0)
                                  : 0};
    if (grey && image.image == 0) return;

    ContextStateSwap swap(context);
    const ScanRect rect = ViewRect(swap.PageAccessor().Rect(), view);
    if (grey) {
        auto accessor = std::make_unique<BarImage>(image.image);
        if (!accessor->Init(rect)) return;
        context.accessor = std::move(accessor);
    } else {
        auto accessor = std::make_unique<BarImageRowsOnDemand>();
        EdgeBinarisedRows* rows = view.edgeRows;
        const auto makeRow = [rows](int32_t y, uint8_t* out) { rows->MakeRow(y, out); };
        if (rows == nullptr || !accessor->InitOnRowMaker(makeRow, rows->Width(), rows->Height(), rect)) return;
        context.accessor = std::move(accessor);
    }
    // On a small page a symbol spans few rows, and a view's result must agree on several lines:
    // its edge views are scanned on every source row.
    const bool everyRow = !grey && view.smallPage;
    context.scanInterval = (everyRow ? 1 : std::max(context.scanInterval, 1)) * view.scale;
    if (view.kind == ViewKind::kRowEdges) {
        context.scanUp = context.scanDown = 0;
    } else if (view.kind == ViewKind::kColumnEdges) {
        context.scanRight = context.scanDown;
        context.scanLeft = context.scanUp;
        context.scanUp = context.scanDown = 0;
    }
    BuildLinearDecoders(context, quietZoneReducer, table, tableSize);
    if (context.linearDecoders.empty()) return;

    const int32_t longestSide = std::max(context.accessor->Width(), context.accessor->Height());
    std::vector<int32_t> runBuffer(4 * static_cast<size_t>(longestSide) + 8, 0);
    if (grey) {
        RunLinearPasses(context, runBuffer.data(), image.image);
    } else {
        // The view is black and white already: one threshold sees all of it.
        LayScanLines(context, runBuffer.data(), 128);
        RunDecoderPass(context, runBuffer.data(), 0);
    }

    for (size_t d = 0; d < context.linearDecoders.size(); ++d) {
        const bool withAddOns = context.linearDecoders[d]->traits.hasAddOns;
        const bool readsOwn = ReadsSymbology(context, context.linearDecoders[d]->type, table, tableSize);
        for (const std::unique_ptr<SymbolCandidate>& candidate : context.linearDecoders[d]->candidates) {
            if (candidate == nullptr || candidate->removalMark) continue;
            if (!LinesConfirmText(*candidate, context.linearDecoders[d]->traits)) continue;
            if (!RetailEdgesStandTall(*candidate, context.linearDecoders[d]->traits)) continue;
            const bool unchecked = context.linearDecoders[d]->traits.uncheckedText;
            const bool viewChecks = !MirrorsThresholdPasses(view.kind);
            if (viewChecks && candidate->text.size() < (unchecked ? kMinUncheckedTextLength : kMinCheckedTextLength)) {
                continue;
            }
            // A decoder run for the symbology it reads with a leading zero gives only such texts.
            if (!readsOwn && candidate->text.rfind('0', 0) != 0) continue;
            if (ReadBetterByOtherDecoder(*candidate, *context.linearDecoders[d], context.linearDecoders, true)) continue;
            if (viewChecks && !LinesAgree(context, *candidate,
                                          CreateLinearDecoder(context, candidate->type, quietZoneReducer, table, tableSize),
                                          runBuffer.data())) {
                continue;
            }
            AppendViewResult(found, *candidate, view, page, false);
            ReportAsSymbologyReadWithZero(*found.back().result, *context.linearDecoders[d], context.linearDecoders);
            SymbolCandidate* companion = candidate->addOn.get();
            if (!withAddOns || companion == nullptr) continue;
            if (companion->startTrack != nullptr && companion->stopTrack != nullptr &&
                companion->startTrack->segment != nullptr && companion->stopTrack->segment != nullptr) {
                SetCandidateCorners(*companion);
            }
            if (!grey && !AddOnHasQuietZone(*companion, *context.accessor)) continue;
            AppendViewResult(found, *companion, view, page, true);
        }
    }
}

// Whether the context reads a symbology of the table that the linear decoders read (any family
// but the matrix one).
bool ReadsLinear(const RecognitionContext& context, const DecoderTableEntry* table, size_t tableSize) {
    for (size_t i = 0; i < tableSize; ++i) {
        const DecoderTableEntry& entry = table[i];
        if (BuildsForContext(entry, context) && entry.traits->family != SymbologyFamily::kMatrix) return true;
    }
    return false;
}

bool Enough(const RecognitionContext& context) {
    return static_cast<int64_t>(context.results.size()) >= context.barcodesToRead;
}

}  // namespace

// Reads a view and keeps its results that are still wanted and lie over none held.
void ReadViewInto(RecognitionContext& context, const RecoveryView& view, const DecoderTableEntry* table, size_t tableSize,
                  int32_t page) {
    std::vector<ViewResult> found;
    const int32_t quietZoneReducer = MirrorsThresholdPasses(view.kind)
                                         ? QuietZoneReducer(context)
                                         : std::max(kMinRecoveryQuietZoneReducer, QuietZoneReducer(context));
    ReadView(context, view, quietZoneReducer, table, tableSize, page, found);
    bool symbolKept = false;
    for (ViewResult& item : found) {
        if (item.isAddOn) {
            if (symbolKept) context.results.push_back(std::move(item.result));
            continue;
        }
        symbolKept = !Enough(context) && !OverlapsHeld(context, *item.result);
        if (symbolKept) context.results.push_back(std::move(item.result));
    }
}

// A small page whose edges mostly run one way at a slant: a close crop of a label seen from the
// side, whose bars lean from the normal of the rows or columns along the symbol, so that no scan
// line crosses all of a short symbol. Its edge view is made from the page sheared along those
// lines until the bars stand square; the symbol keeps its length along the lines.
constexpr double kMinSlantCoherence = 0.5;
constexpr double kMinSlantDegrees = 3.0;
constexpr double kPi = 3.14159265358979323846;

void ReadSlantedPage(RecognitionContext& context, const GreyPlane& pagePlane, bool turned, float gain,
                     const DecoderTableEntry* table, size_t tableSize, int32_t page) {
    const ScanRect& rect = context.accessor->Rect();
    if (rect.left != 0 || rect.top != 0 || rect.right != pagePlane.width - 1 || rect.bottom != pagePlane.height - 1) {
        return;  // a scan rectangle has no counterpart on a resampled page
    }
    const EdgeOrientation orientation = DominantEdgeOrientation(pagePlane);
    if (orientation.coherence < kMinSlantCoherence) return;
    // Bars across the rows (a gradient within 45 degrees of them) are read along rows, others
    // along columns, on the transposed page.
    const bool acrossRows = std::fabs(orientation.angle) <= kPi / 4;
    const double slant = acrossRows ? orientation.angle : kPi / 2 - std::fabs(orientation.angle);
    const double signedSlant = acrossRows || orientation.angle > 0 ? slant : -slant;
    if (std::fabs(signedSlant) < kMinSlantDegrees * kPi / 180) return;
    if (acrossRows ? context.scanRight == 0 && context.scanLeft == 0 : context.scanUp == 0 && context.scanDown == 0) return;

    const GreyPlane transposed = acrossRows ? GreyPlane{} : Transpose(pagePlane);
    const GreyPlane& linePlane = acrossRows ? pagePlane : transposed;
    const ResampledPlane resampled = ShearRows(linePlane, std::tan(signedSlant));
    RecoveryView view{acrossRows ? ViewKind::kRowEdges : ViewKind::kColumnEdges, {}, nullptr, 1, !acrossRows, true};
    view.resampled = &resampled;
    view.turned = turned;
    view.pageWidth = pagePlane.width;
    view.pageHeight = pagePlane.height;
    view.scale = EdgeScale(resampled.plane);
    EdgeBinarisedRows edgeRows(resampled.plane, view.scale, gain);
    view.edgeRows = &edgeRows;
    if (view.Empty()) return;
    ReadViewInto(context, view, table, tableSize, page);
}

// How the views see a page: its grey range's gain, and whether it is the page turned by 180
// degrees (whose columns are not the accessor's).
struct PageViewSetup {
    bool small = false;
    bool turned = false;
    GreyRange greyRange;
    float gain = 1.0f;
};

// The row edge view, the column edge view and, for a small page, the upscaled view of a page
// plane, in turn until enough results are held.
void ReadPageViews(RecognitionContext& context, const GreyPlane& pagePlane, const PageViewSetup& setup,
                   const DecoderTableEntry* table, size_t tableSize, int32_t page) {
    const int32_t edgeScale = EdgeScale(pagePlane);
    const bool rows = context.scanRight != 0 || context.scanLeft != 0;
    const bool columns = context.scanUp != 0 || context.scanDown != 0;
    const ViewKind kinds[] = {ViewKind::kRowEdges, ViewKind::kColumnEdges, ViewKind::kUpscaledGrey};
    for (ViewKind kind : kinds) {
        if (Enough(context) || context.OutOfTime()) return;
        RecoveryView view{kind, {}, nullptr, 1, false, setup.small};
        view.turned = setup.turned;
        view.pageWidth = pagePlane.width;
        view.pageHeight = pagePlane.height;
        if (kind == ViewKind::kRowEdges) {
            if (!rows) continue;
            view.scale = edgeScale;
            EdgeBinarisedRows edgeRows(pagePlane, edgeScale, setup.gain);
            view.edgeRows = &edgeRows;
            if (!view.Empty()) ReadViewInto(context, view, table, tableSize, page);
        } else if (kind == ViewKind::kColumnEdges) {
            if (!columns) continue;
            view.scale = edgeScale;
            view.transposed = true;
            const GreyPlane turnedColumns = setup.turned ? Transpose(pagePlane) : GreyPlane{};
            const ColumnPlane columnPlane(*context.accessor, pagePlane);
            EdgeBinarisedRows edgeRows(setup.turned ? turnedColumns : columnPlane.Plane(), edgeScale, setup.gain);
            view.edgeRows = &edgeRows;
            if (!view.Empty()) ReadViewInto(context, view, table, tableSize, page);
        } else {
            if (!setup.small) continue;
            view.scale = 2;
            view.plane.width = 2 * pagePlane.width;
            view.plane.height = 2 * pagePlane.height;
            view.plane.pixels = EnlargeBilinear(pagePlane.pixels, pagePlane.width, pagePlane.height, 2);
            StretchGreyLevels(view.plane.pixels, setup.greyRange, setup.gain);
            if (!view.Empty() && !view.plane.pixels.empty()) ReadViewInto(context, view, table, tableSize, page);
        }
    }
}

void RunLinearRecovery(RecognitionContext& context, int32_t page, const DecoderTableEntry* table, size_t tableSize) {
    if (!context.RecoveryEnabled() || Enough(context) || context.accessor == nullptr) return;
    if (!ReadsLinear(context, table, tableSize)) return;
    // A two-colour page has no grey profile to measure and no detail an upscale could add.
    if (std::strcmp(context.accessor->ClassName(), "BarImage") != 0) return;

    PageViewSetup setup;
    setup.small = std::min(context.accessor->Width(), context.accessor->Height()) < kSmallPageSide;
    const bool small = setup.small;
    // A small page's views need a plane of their own (upscaled, sheared, turned); a large page's
    // edge views read the page's rows in place.
    GreyPlane pagePlane = small ? PagePlane(*context.accessor) : BorrowedPagePlane(*context.accessor);
    // A dark or faded page: the edge views measure its slopes, and the grey views spread its
    // levels over the threshold list, as if its range were that of an ordinary page.
    setup.greyRange = PlaneGreyRange(pagePlane);
    setup.gain = ContrastGain(setup.greyRange);
    const auto readViews = [&]() {
        ReadPageViews(context, pagePlane, setup, table, tableSize, page);
        if (small && !Enough(context) && !context.OutOfTime()) {
            ReadSlantedPage(context, pagePlane, setup.turned, setup.gain, table, tableSize, page);
        }
        // Last, as it reads what the views before it could not: the small page sharpened, for a
        // blurred photo whose narrow bars and spaces the edge views merge.
        if (small && !Enough(context) && !context.OutOfTime()) {
            RecoveryView view{ViewKind::kSharpenedGrey, UnsharpMasked(pagePlane, kSharpenSigma, kSharpenAmount),
                              nullptr, 1, false, true};
            view.turned = setup.turned;
            view.pageWidth = pagePlane.width;
            view.pageHeight = pagePlane.height;
            StretchGreyLevels(view.plane.pixels, setup.greyRange, setup.gain);
            if (!view.Empty() && !view.plane.pixels.empty()) ReadViewInto(context, view, table, tableSize, page);
        }
    };
    readViews();
    // A track follows a symbol's guard from the first line that finds it, so on a blurred photo
    // in perspective, where a guard is missed on every few lines, the tracks its lines make depend
    // on which end of the symbol the lines reach first. The small page turned by 180 degrees
    // meets its lines from the other end, and its views may read what these could not.
    const ScanRect& rect = context.accessor->Rect();
    const bool wholePage =
        rect.left == 0 && rect.top == 0 && rect.right == pagePlane.width - 1 && rect.bottom == pagePlane.height - 1;
    if (small && wholePage && !Enough(context) && !context.OutOfTime()) {
        std::reverse(pagePlane.pixels.begin(), pagePlane.pixels.end());
        setup.turned = true;
        // First the threshold passes as they read the page, then the views.
        RecoveryView view{ViewKind::kTurnedGrey, pagePlane, nullptr, 1, false, true};
        view.turned = true;
        view.pageWidth = pagePlane.width;
        view.pageHeight = pagePlane.height;
        if (!view.Empty() && !view.plane.pixels.empty()) ReadViewInto(context, view, table, tableSize, page);
        if (!Enough(context) && !context.OutOfTime()) readViews();
    }
}
