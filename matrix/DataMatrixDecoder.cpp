#include "matrix/DataMatrixDecoder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "image/BarImage.h"
#include "image/GreyPage.h"
#include "image/GreyPixels.h"
#include "matrix/DmFinder.h"
#include "matrix/DmInvertedImage.h"
#include "matrix/DmSymbol.h"
#include "matrix/MatrixGeometry.h"
#include "pipeline/DecoderSetup.h"

DataMatrixDecoder::DataMatrixDecoder(int32_t width, int32_t height, bool recovery)
    : MatrixDecoder(kDataMatrixTraits), scanWidth(width), scanHeight(height), recovery_(recovery) {}

DataMatrixDecoder::~DataMatrixDecoder() = default;

namespace {

// Candidates whose blob spans at most this many pixels are read again from an enlarged copy when
// they fail: at one or two pixels per module the integer steps of the side scoring and the
// refinement are as large as a module.
constexpr int32_t kSmallBlobExtent = 300;
constexpr int32_t kPatchScale = 3;

bool OverlapsKept(const BoxI& box, const ResultCollector& collector) {
    for (const auto& kept : collector.kept) {
        if (kept != nullptr && BoxesOverlap(kept->box, box)) return true;
    }
    return false;
}

// A decoded symbol with the outline it was read through.
struct DmRead {
    std::unique_ptr<DmOutline> outline;
    std::unique_ptr<DmSymbol> symbol;
    bool recovery = true;  // the symbol's own readings beyond the standard ones may run
};

// Runs the size hypotheses on read.outline; false when they give no text.
bool ReadOutline(const DmFinder& finder, const BarImage& image, const ResultCollector& collector, DmRead& read) {
    // A symbol overlapping a kept result would be discarded after decoding.
    if (OverlapsKept(OutlineBox(*read.outline), collector)) return false;
    read.symbol = std::make_unique<DmSymbol>(*read.outline, image, finder.threshold);
    read.symbol->recovery = read.recovery;
    if (!read.symbol->RunHypotheses() || read.symbol->text.empty()) return false;
    // The result's corners are the read grid's outer edges, not the outline it was read from.
    *read.outline = read.symbol->FittedOutline();
    return true;
}

// Refines one candidate and runs its size hypotheses; false when it gives no text, with the
// refined outline (if any) left in read.outline.
bool ReadRefined(const DmFinder& finder, const BarImage& image, const DarkBlob& blob, const ResultCollector& collector,
                 DmRead& read) {
    if (blob.quad == nullptr) return false;
    read.outline = finder.RefineQuad(*blob.quad, blob.squareLike);
    return read.outline != nullptr && ReadOutline(finder, image, collector, read);
}

// The corner of the outline where two sides meet that are dark just inside it, as the solid bars
// of an L finder are, or -1: the test that a failed candidate earns the other readings.
int32_t SolidCorner(const DmOutline& outline, const BarImage& image, int32_t threshold) {
    double centreX = 0, centreY = 0;
    for (const PointI& p : outline) {
        centreX += p.x / 4.0;
        centreY += p.y / 4.0;
    }
    constexpr int32_t kSamples = 16;
    // Pixels inward: a refined outline lies on the first light pixel outside the symbol, a blob's
    // on its outermost dark pixels.
    constexpr double kInward[2] = {1.2, 0.2};
    std::array<bool, 4> solid{};
    for (size_t k = 0; k < 4; ++k) {
        const PointI& a = outline[k];
        const PointI& b = outline[(k + 1) & 3];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length == 0) return -1;
        double nx = -dy / length, ny = dx / length;
        const double midX = (a.x + b.x) / 2.0, midY = (a.y + b.y) / 2.0;
        if (nx * (centreX - midX) + ny * (centreY - midY) < 0) {
            nx = -nx;
            ny = -ny;
        }
        for (const double inward : kInward) {
            int32_t dark = 0;
            for (int32_t i = 0; i < kSamples; ++i) {
                const double t = 0.1 + 0.8 * i / (kSamples - 1);
                const int32_t x = TruncateCoordinate(std::round(a.x + t * dx + inward * nx));
                const int32_t y = TruncateCoordinate(std::round(a.y + t * dy + inward * ny));
                if (image.Pixel(x, y) < threshold) ++dark;
            }
            solid[k] = solid[k] || 5 * dark >= 4 * kSamples;
        }
    }
    for (size_t k = 0; k < 4; ++k) {
        if (solid[k] && solid[(k + 1) & 3]) return static_cast<int32_t>((k + 1) & 3);
    }
    return -1;
}

// Colour changes along the open side from `a` to `b` (inward normal nx, ny), on lines at whole
// pixel steps inside it up to a sixteenth of the side (half a module of the smallest symbol, as
// far as twelve pixels): the most that one line shows, counting stopped at `enough`.
int32_t OpenSideChanges(const BarImage& image, int32_t threshold, const PointI& a, const PointI& b, double nx, double ny,
                        int32_t enough) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    const int32_t lines = std::clamp(static_cast<int32_t>(length / 16), 1, 12);
    // Two samples a pixel between 5% and 95% of the side: the ends lie on the solid bars or
    // beyond the far corner.
    const int32_t samples = std::max(2, static_cast<int32_t>(2 * length));
    int32_t best = 0;
    for (int32_t line = 0; line <= lines && best < enough; ++line) {
        const double inward = line + 0.5;
        int32_t changes = 0;
        bool previous = false;
        for (int32_t i = 0; i <= samples && changes < enough; ++i) {
            const double t = 0.05 + 0.9 * i / samples;
            const int32_t x = TruncateCoordinate(std::round(a.x + t * dx + inward * nx));
            const int32_t y = TruncateCoordinate(std::round(a.y + t * dy + inward * ny));
            const bool dark = image.Pixel(x, y) < threshold;
            if (i > 0 && dark != previous) ++changes;
            previous = dark;
        }
        best = std::max(best, changes);
    }
    return best;
}

// The evidence that a candidate whose refined outline failed is a Data Matrix worth the other
// readings (other outlines, the far corner fitted, enlarged and rectified patches, each of the
// last two as costly as a few passes over a small page): two solid sides meeting at a corner, and
// the two open sides alternating as timing patterns do. The smallest symbol's timing side shows
// nine colour changes; a size hypothesis needs one open side that alternates at most of its
// modules (six changes at least), and the other, even damaged or blurred, is not one colour
// along its whole length (one change at least: in perspective the outline's far corner lies
// beyond the symbol, so that side leaves the timing pattern after its first modules). An L of
// text strokes, a frame's corner or a texture's edge has an open side of one colour. The solid
// corner of such an outline, or -1.
int32_t TimingCorner(const DmOutline& outline, const BarImage& image, int32_t threshold) {
    constexpr int32_t kTimingChanges = 6, kOtherChanges = 1;
    const int32_t corner = SolidCorner(outline, image, threshold);
    if (corner < 0) return -1;
    double centreX = 0, centreY = 0;
    for (const PointI& p : outline) {
        centreX += p.x / 4.0;
        centreY += p.y / 4.0;
    }
    std::array<int32_t, 2> changes{};
    for (size_t side = 0; side < 2; ++side) {
        // Sides corner + 1 and corner + 2: those that do not meet the solid corner.
        const PointI& a = outline[(static_cast<size_t>(corner) + 1 + side) & 3];
        const PointI& b = outline[(static_cast<size_t>(corner) + 2 + side) & 3];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        if (length < 4) return -1;
        double nx = -dy / length, ny = dx / length;
        if (nx * (centreX - (a.x + b.x) / 2.0) + ny * (centreY - (a.y + b.y) / 2.0) < 0) {
            nx = -nx;
            ny = -ny;
        }
        changes[side] = OpenSideChanges(image, threshold, a, b, nx, ny, kTimingChanges);
    }
    const bool alternate =
        std::min(changes[0], changes[1]) >= kOtherChanges && std::max(changes[0], changes[1]) >= kTimingChanges;
    return alternate ? corner : -1;
}

bool OpenSidesAlternate(const DmOutline& outline, const BarImage& image, int32_t threshold) {
    return TimingCorner(outline, image, threshold) >= 0;
}

// The readings of a candidate whose refined outline (`refined`, possibly null) failed; `corner`
// is its outline's TimingCorner.
bool ReadOtherOutlines(const DmFinder& finder, const BarImage& image, const DarkBlob& blob, int32_t corner,
                       const DmOutline* refined, const ResultCollector& collector, DmRead& read) {
    if (blob.quad == nullptr) return false;
    // The refinement's corner squares assume right angles: a symbol seen at a slant is read
    // through the blob's own outline when the refined one fails or cannot be had.
    if (refined == nullptr || *refined != *blob.quad) {
        read.outline = std::make_unique<DmOutline>(*blob.quad);
        if (ReadOutline(finder, image, collector, read)) return true;
    }
    // Sides fitted to the symbol's edges, from the better of the two outlines, twice over.
    std::unique_ptr<DmOutline> fitted = finder.FitOutlineEdges(refined != nullptr ? *refined : *blob.quad);
    for (int32_t round = 0; round < 2 && fitted != nullptr; ++round) {
        read.outline = std::make_unique<DmOutline>(*fitted);
        if (ReadOutline(finder, image, collector, read)) return true;
        fitted = finder.FitOutlineEdges(*fitted);
    }
    // In perspective the corner where the two timing sides meet is no parallelogram's corner:
    // it is searched for along the timing patterns.
    std::unique_ptr<DmOutline> moved = finder.FitFarCorner(*blob.quad, corner);
    if (moved == nullptr) return false;
    read.outline = std::move(moved);
    return ReadOutline(finder, image, collector, read);
}

// The refined outline, then, for a candidate with the solid bars and the timing sides of an L,
// the other readings: the rule of the page's passes.
bool ReadCandidate(const DmFinder& finder, const BarImage& image, const DarkBlob& blob,
                   const ResultCollector& collector, DmRead& read) {
    if (ReadRefined(finder, image, blob, collector, read)) return true;
    if (blob.quad == nullptr) return false;
    const int32_t corner = TimingCorner(*blob.quad, image, finder.threshold);
    if (corner < 0) return false;
    const std::unique_ptr<DmOutline> refined = std::move(read.outline);
    return ReadOtherOutlines(finder, image, blob, corner, refined.get(), collector, read);
}

// Searches a patch made from the page at one threshold: the page's own candidate first, its
// outline carried into the patch (an enlarged symbol of one-pixel modules need not trace as one
// blob), then whatever the patch's search finds. toPage takes a patch point back to the page.
// With refit given, only the carried outline is read (a rectified patch holds the symbol where
// the outline was mapped), and when it fails refit gets its sides fitted to the symbol's edges in
// the patch (null when they cannot be).
template <typename ToPage>
bool ReadPatchCandidates(const BarImage& patch, DarkBlob& carried, int32_t threshold, int32_t crossStep,
                         const ToPage& toPage, const ResultCollector& collector, DmPassBuffers& buffers,
                         DmRead& read, std::unique_ptr<DmOutline>* refit = nullptr) {
    // The page's levels were analysed already: the patch keeps the threshold it is given.
    GreyLevelStats analysed;
    analysed.analysed = true;
    DmFinder finder(patch, threshold, analysed, patch.Width(), patch.Height(), buffers, crossStep, refit == nullptr);
    std::vector<const DarkBlob*> candidates = {&carried};
    if (refit == nullptr) {
        for (const DarkBlob& candidate : finder.candidates) candidates.push_back(&candidate);
    }
    for (const DarkBlob* candidate : candidates) {
        DmRead found;
        if (!ReadCandidate(finder, patch, *candidate, ResultCollector(1), found)) continue;
        std::array<int32_t, 4> xs{}, ys{};
        for (size_t k = 0; k < 4; ++k) {
            const PointI p = toPage((*found.outline)[k]);
            xs[k] = p.x;
            ys[k] = p.y;
        }
        auto outline = MakeOutline(xs, ys);
        if (OverlapsKept(OutlineBox(*outline), collector)) return false;
        read.outline = std::move(outline);
        read.symbol = std::move(found.symbol);
        return true;
    }
    if (refit != nullptr && carried.quad != nullptr) *refit = finder.FitOutlineEdges(*carried.quad);
    return false;
}

// Searches an enlarged patch whose origin lies at (x0, y0) of the page at one threshold.
bool ReadPatch(const BarImage& patch, const DarkBlob& blob, int32_t threshold, int32_t x0, int32_t y0,
               const ResultCollector& collector, DmPassBuffers& buffers, DmRead& read) {
    DarkBlob carried;
    carried.squareLike = blob.squareLike;
    if (blob.quad != nullptr) {
        carried.quad = std::make_unique<DmOutline>();
        for (size_t k = 0; k < 4; ++k) {
            (*carried.quad)[k] = PointI{((*blob.quad)[k].x - x0) * kPatchScale + 1, ((*blob.quad)[k].y - y0) * kPatchScale + 1};
        }
    }
    // A read outline lies on the patch's continuous plane, where the page's pixel x covers patch
    // pixels 3 (x - x0) .. 3 (x - x0) + 2: its corners divide by the scale to the nearest page pixel.
    const auto toPage = [&](const PointI& p) {
        const auto back = [](int32_t v, int32_t origin) {
            return origin + static_cast<int32_t>(std::floor(static_cast<double>(v) / kPatchScale + 0.5));
        };
        return PointI{back(p.x, x0), back(p.y, y0)};
    };
    return ReadPatchCandidates(patch, carried, threshold, kPatchScale, toPage, collector, buffers, read);
}

// Otsu's level of a patch: the threshold that maximises the between-class variance.
int32_t SeparatingLevel(const std::vector<uint8_t>& pixels) {
    std::array<double, 256> histogram{};
    for (uint8_t value : pixels) histogram[value] += 1;
    const double total = static_cast<double>(pixels.size());
    double sum = 0;
    for (size_t level = 0; level < 256; ++level) sum += static_cast<double>(level) * histogram[level];
    double below = 0, belowSum = 0, best = -1;
    int32_t bestLevel = 128;
    for (size_t level = 0; level < 256; ++level) {
        below += histogram[level];
        belowSum += static_cast<double>(level) * histogram[level];
        const double above = total - below;
        if (below == 0 || above == 0) continue;
        const double difference = belowSum / below - (sum - belowSum) / above;
        const double variance = below * above * difference * difference;
        if (variance > best) {
            best = variance;
            bestLevel = static_cast<int32_t>(level) + 1;  // dark is below the threshold
        }
    }
    return bestLevel;
}

// The blob's surroundings enlarged three times (bilinear), searched and read as a page of their
// own; the outline comes back in page coordinates.
bool ReadEnlarged(const BarImage& image, const DarkBlob& blob, int32_t threshold, const ResultCollector& collector,
                  DmPassBuffers& buffers, DmRead& read) {
    const int32_t margin = std::max(blob.maxX - blob.minX, blob.maxY - blob.minY) / 4 + 4;
    const int32_t x0 = std::max(0, blob.minX - margin);
    const int32_t y0 = std::max(0, blob.minY - margin);
    const int32_t x1 = std::min(image.Width() - 1, blob.maxX + margin);
    const int32_t y1 = std::min(image.Height() - 1, blob.maxY + margin);
    const int32_t width = (x1 - x0 + 1) * kPatchScale;
    const int32_t height = (y1 - y0 + 1) * kPatchScale;
    if (width <= 0 || height <= 0) return false;
    const std::vector<uint8_t> pixels =
        EnlargeBilinear(CopyGreyPixels(image, x0, y0, x1 - x0 + 1, y1 - y0 + 1), x1 - x0 + 1, y1 - y0 + 1, kPatchScale);
    GreyPage patch(pixels, width, height, ScanRect{0, 0, width - 1, height - 1});
    if (patch.Image() == nullptr) return false;
    // The pass's threshold first, then the patch's own: the level between its dark and light
    // ink that best separates them (an unevenly lit page seldom has one level for every place).
    const int32_t own = SeparatingLevel(pixels);
    for (const int32_t level : {threshold, own}) {
        if (level != threshold && std::abs(level - threshold) <= 8) continue;
        if (ReadPatch(*patch.Image(), blob, level, x0, y0, collector, buffers, read)) return true;
    }
    return false;
}

// A candidate whose readings all failed, seen at a slant or not: the page around its outline
// mapped projectively onto an upright rectangle of the outline's proportions (the outline's
// corners onto the rectangle's), so that its modules come out evenly spaced at right angles, and
// searched as a page of its own; the outline comes back through the same map. Small outlines are
// drawn twice their size, so that modules of two or three pixels keep their edges in the
// resampling.
// refit: as for ReadPatchCandidates, in page coordinates.
bool ReadRectifiedOnce(const BarImage& image, const DmOutline& outline, int32_t threshold,
                       const ResultCollector& collector, DmPassBuffers& buffers, DmRead& read,
                       std::unique_ptr<DmOutline>& refit) {
    const auto side = [&](size_t k) {
        const PointI& a = outline[k];
        const PointI& b = outline[(k + 1) % 4];
        return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
    };
    const double across = (side(0) + side(2)) / 2, down = (side(1) + side(3)) / 2;
    constexpr double kSmallSide = 150, kLargestSide = 400;
    const double scale = std::min({std::max(across, down) < kSmallSide ? 2.0 : 1.0, kLargestSide / across,
                                   kLargestSide / down});
    const int32_t width = static_cast<int32_t>(across * scale), height = static_cast<int32_t>(down * scale);
    constexpr int32_t kSmallestSide = 20;
    if (!(std::min(width, height) >= kSmallestSide)) return false;
    const int32_t margin = std::max(width, height) / 8 + 4;
    const int32_t patchWidth = width + 2 * margin, patchHeight = height + 2 * margin;
    // The rectangle is walked in the outline's own sense, so that the patch is not mirrored.
    int64_t doubleArea = 0;
    for (size_t k = 0; k < 4; ++k) {
        doubleArea += static_cast<int64_t>(outline[k].x) * outline[(k + 1) % 4].y -
                      static_cast<int64_t>(outline[(k + 1) % 4].x) * outline[k].y;
    }
    const int32_t left = margin, top = margin, right = margin + width, bottom = margin + height;
    const std::array<PointI, 4> rectangle =
        doubleArea >= 0 ? std::array<PointI, 4>{PointI{left, top}, PointI{right, top}, PointI{right, bottom}, PointI{left, bottom}}
                        : std::array<PointI, 4>{PointI{left, top}, PointI{left, bottom}, PointI{right, bottom}, PointI{right, top}};
    std::array<GridNode, 4> nodes;
    for (size_t k = 0; k < 4; ++k) {
        nodes[k] = GridNode{rectangle[k].x, rectangle[k].y, static_cast<double>(outline[k].x),
                            static_cast<double>(outline[k].y)};
    }
    const PerspectiveMap toPage = SolvePerspectiveMap(nodes);
    if (!toPage.valid) return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(patchWidth) * static_cast<size_t>(patchHeight), 255);
    // The four page pixels around a sample come straight from the rows when they all lie inside.
    const DmGreyRows greyRows = GreyRowsOf(image);
    const int32_t lastX = image.Width() - 1, lastY = image.Height() - 1;
    for (int32_t y = 0; y < patchHeight; ++y) {
        for (int32_t x = 0; x < patchWidth; ++x) {
            double px = 0, py = 0;
            if (!toPage.Map(x, y, px, py) || !(std::fabs(px) < 1e6 && std::fabs(py) < 1e6)) continue;
            const double fx = std::floor(px), fy = std::floor(py);
            const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
            const double ax = px - fx, ay = py - fy;
            std::array<int32_t, 4> around{};
            if (greyRows.rows != nullptr && ix >= 0 && iy >= 0 && ix < lastX && iy < lastY) {
                around = {greyRows.At(ix, iy), greyRows.At(ix + 1, iy), greyRows.At(ix, iy + 1), greyRows.At(ix + 1, iy + 1)};
            } else {
                around = {image.Pixel(ix, iy), image.Pixel(ix + 1, iy), image.Pixel(ix, iy + 1), image.Pixel(ix + 1, iy + 1)};
            }
            const double value = (1 - ay) * ((1 - ax) * around[0] + ax * around[1]) +
                                 ay * ((1 - ax) * around[2] + ax * around[3]);
            pixels[static_cast<size_t>(y) * static_cast<size_t>(patchWidth) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(std::lround(value));
        }
    }
    GreyPage patch(pixels, patchWidth, patchHeight, ScanRect{0, 0, patchWidth - 1, patchHeight - 1});
    if (patch.Image() == nullptr) return false;
    const auto backToPage = [&](const PointI& p) {
        double px = 0, py = 0;
        if (!toPage.Map(p.x, p.y, px, py) || !(std::fabs(px) < 1e6 && std::fabs(py) < 1e6)) return PointI{-1, -1};
        return PointI{static_cast<int32_t>(std::lround(px)), static_cast<int32_t>(std::lround(py))};
    };
    // A read outline's corners lie on the patch's continuous plane, whose pixel centres are the
    // points the map takes to the page's pixel centres: half a pixel off the map's own points.
    const auto outlineToPage = [&](const PointI& p) {
        double px = 0, py = 0;
        if (!toPage.Map(p.x - 0.5, p.y - 0.5, px, py) || !(std::fabs(px) < 1e6 && std::fabs(py) < 1e6)) return PointI{-1, -1};
        return PointI{static_cast<int32_t>(std::lround(px + 0.5)), static_cast<int32_t>(std::lround(py + 0.5))};
    };
    const int32_t own = SeparatingLevel(pixels);
    for (const int32_t level : {threshold, own}) {
        if (level != threshold && std::abs(level - threshold) <= 8) continue;
        DarkBlob carried;
        carried.squareLike = std::max(across, down) < 1.5 * std::min(across, down);
        carried.quad = std::make_unique<DmOutline>(rectangle);
        std::unique_ptr<DmOutline> fitted;
        if (ReadPatchCandidates(*patch.Image(), carried, level, 1, outlineToPage, collector, buffers, read, &fitted)) {
            return true;
        }
        if (refit == nullptr && fitted != nullptr) {
            refit = std::make_unique<DmOutline>();
            for (size_t k = 0; k < 4; ++k) (*refit)[k] = backToPage((*fitted)[k]);
        }
    }
    return false;
}

// A corner misplaced on the page is less so on the rectified patch, where the sides fitted to the
// symbol's edges give a better outline: the rectification starts again from it until the outline
// settles (its corners move by a pixel or less in all), five times at most.
bool ReadRectified(const BarImage& image, const DmOutline& outline, int32_t threshold,
                   const ResultCollector& collector, DmPassBuffers& buffers, DmRead& read) {
    constexpr int32_t kRounds = 5, kSettled = 1;
    DmOutline current = outline;
    for (int32_t round = 0; round < kRounds; ++round) {
        std::unique_ptr<DmOutline> refit;
        if (ReadRectifiedOnce(image, current, threshold, collector, buffers, read, refit)) return true;
        if (refit == nullptr) return false;
        int64_t moved = 0;
        for (size_t k = 0; k < 4; ++k) {
            moved += std::abs(static_cast<int64_t>((*refit)[k].x) - current[k].x) +
                     std::abs(static_cast<int64_t>((*refit)[k].y) - current[k].y);
        }
        if (moved <= kSettled) return false;
        current = *refit;
    }
    return false;
}

// The blobs one pass reads, smallest first. A photo holds a few dozen; a page tiled with squares
// holds one per square, and reading each costs about as much as a symbol. The limit grows with
// the symbols wanted and the page's size, so a busy page's cost stays linear in its pixels.
size_t BlobsToTry(const BarImage& image, int32_t wanted) {
    const int64_t megapixels = static_cast<int64_t>(image.Width()) * image.Height() >> 20;
    return static_cast<size_t>(96 + static_cast<int64_t>(std::max(wanted, 1)) + megapixels / 2);
}

// The threshold a finder settles on when the levels are analysed: the two-level rule applied
// until it keeps the threshold, as the finder's coarse scan does.
int32_t SettledThreshold(const GreyLevelStats& stats, int32_t threshold) {
    for (int32_t round = 0; round < 256; ++round) {
        const int32_t next = TwoLevelThreshold(stats, threshold);
        if (next == threshold) break;
        threshold = next;
    }
    return threshold;
}

// One pass of the finder over `image`; true when a result was kept.
}  // namespace

// One pass's search of a page (or its inverted view) at one threshold: every candidate's refined
// outline first (Standard), then, while the page still wants results, the other readings of the
// candidates that failed (Others). The driver runs the other matrix decoders' searches between
// the two, so that a symbol they read is not first searched for as a Data Matrix.
struct DmPageSearch {
    DmPageSearch(DataMatrixDecoder& decoder, const BarImage& image, int32_t threshold, ResultCollector& collector,
                 GreyLevelStats& stats, int32_t pass)
        : decoder(decoder), image(image), threshold(threshold), collector(collector), stats(stats), pass(pass) {}

    const DmFinder& Finder() {
        if (finder == nullptr) {
            finder = std::make_unique<DmFinder>(image, threshold, stats, decoder.scanWidth, decoder.scanHeight,
                                                decoder.buffers);
        }
        return *finder;
    }
    // What an earlier pass with the same dark pixels learnt of a candidate, and what this pass
    // learns.
    bool Known(size_t i, uint8_t outcome) const { return record != nullptr && (record->outcomes[i] & outcome) != 0; }
    void Learn(size_t i, uint8_t outcome) {
        if (record != nullptr) record->outcomes[i] |= outcome;
    }
    void Keep(const DmRead& read) {
        const DmSymbol& symbol = *read.symbol;
        kept |= AddMatrixResult(BuildMatrixResult(symbol.text, DataMatrixDecoder::kSymbologyId, passThreshold,
                                                  symbol.columns, symbol.rows, symbol.errorsCorrected,
                                                  symbol.UprightQuad(*read.outline)),
                                collector);
    }
    // A blob over a kept result (the second quad of a square, or the same symbol in a later pass)
    // could only give a result that overlaps it.
    bool OverKept(const DarkBlob& blob) const {
        return OverlapsKept(BoxI{blob.minX, blob.minY, blob.maxX - blob.minX, blob.maxY - blob.minY}, collector);
    }
    void Standard();
    void Others();

    DataMatrixDecoder& decoder;
    const BarImage& image;
    int32_t threshold;
    ResultCollector& collector;
    GreyLevelStats& stats;
    int32_t pass;
    DataMatrixDecoder::PassRecord* record = nullptr;
    int32_t passThreshold = 0;
    std::unique_ptr<DmFinder> finder;
    const std::vector<DarkBlob>* candidates = nullptr;
    std::vector<std::unique_ptr<DmOutline>> failedOutlines;
    std::vector<bool> failed;
    bool kept = false;
};

void DmPageSearch::Standard() {
    // A pass dividing the pixels as an earlier one did reads that pass's candidates, and traces
    // the page again only when one of them needs the finder.
    passThreshold = threshold;
    if (stats.analysed) {
        passThreshold = SettledThreshold(stats, threshold);
        record = decoder.RecallPass(image, passThreshold, stats);
    }
    candidates = record != nullptr ? &record->candidates : nullptr;
    if (record == nullptr) {
        passThreshold = Finder().threshold;
        const size_t count = std::min(finder->candidates.size(), BlobsToTry(image, collector.wanted));
        finder->candidates.resize(count);
        candidates = &finder->candidates;
        if (count > 0 && (record = decoder.RecallPass(image, passThreshold, stats)) == nullptr &&
            (record = decoder.RecordPass(image, passThreshold)) != nullptr) {
            record->candidates = std::move(finder->candidates);
            candidates = &record->candidates;
        }
    }
    // Every candidate's refined outline first; the refined outlines that failed are kept for the
    // other readings, which run only while the pass still wants results.
    const size_t count = candidates->size();
    failedOutlines.resize(count);
    failed.assign(count, false);
    // What an earlier pass with the same dark pixels learnt of these candidates, and what this
    // pass learns.
    if (record != nullptr) {
        record->outcomes.resize(count, 0);
        record->lastOutlines.resize(count);
    }
    for (size_t i = 0; i < count && !collector.OutOfTime(); ++i) {
        const DarkBlob& blob = (*candidates)[i];
        if (OverKept(blob)) continue;
        failed[i] = true;
        // The refinement assumes right angles: a slanted L waits for the other readings.
        if (blob.slanted) continue;
        // Known to fail, and its refined outline is not wanted by the other readings.
        if (Known(i, DataMatrixDecoder::kRefinedFailed) &&
            Known(i, DataMatrixDecoder::kNoTimingCorner | DataMatrixDecoder::kOthersFailed)) {
            continue;
        }
        DmRead read;
        read.recovery = decoder.Recovery();
        if (ReadRefined(Finder(), image, blob, collector, read)) {
            Keep(read);
            failed[i] = false;
            continue;
        }
        failedOutlines[i] = std::move(read.outline);
        Learn(i, DataMatrixDecoder::kRefinedFailed);
    }
}

void DmPageSearch::Others() {
    // Without recovery a candidate is read through its refined outline alone, and so it is on a
    // page that holds as many barcodes as were asked for.
    const size_t count = candidates->size();
    for (size_t i = 0; i < count && decoder.Recovery() && collector.WantsRecovery() && !collector.OutOfTime(); ++i) {
        const DarkBlob& blob = (*candidates)[i];
        if (!failed[i] || OverKept(blob) || Known(i, DataMatrixDecoder::kNoTimingCorner)) continue;
        if (collector.InsideClaimed(BoxI{blob.minX, blob.minY, blob.maxX - blob.minX, blob.maxY - blob.minY})) continue;
        // Only a candidate with the solid bars and the timing sides of an L earns the other
        // readings (one whose other readings failed at an earlier pass had them).
        const int32_t corner =
            Known(i, DataMatrixDecoder::kOthersFailed) ? 0 : TimingCorner(*blob.quad, image, passThreshold);
        if (corner < 0) {
            Learn(i, DataMatrixDecoder::kNoTimingCorner);
            continue;
        }
        DmRead read;
        bool found = false;
        if (Known(i, DataMatrixDecoder::kOthersFailed)) {
            // They fail again, ending on the outline they ended on before.
            const std::unique_ptr<DmOutline>& last = record->lastOutlines[i];
            if (last != nullptr) read.outline = std::make_unique<DmOutline>(*last);
        } else {
            found = ReadOtherOutlines(Finder(), image, blob, corner, failedOutlines[i].get(), collector, read);
            if (!found && record != nullptr) {
                Learn(i, DataMatrixDecoder::kOthersFailed);
                if (read.outline != nullptr) record->lastOutlines[i] = std::make_unique<DmOutline>(*read.outline);
            }
        }
        const BoxI blobBox{blob.minX, blob.minY, blob.maxX - blob.minX, blob.maxY - blob.minY};
        // The outline the other readings ended on is the best estimate of a slanted symbol's.
        std::unique_ptr<DmOutline> last = found ? nullptr : std::move(read.outline);
        if (!found && std::max(blob.maxX - blob.minX, blob.maxY - blob.minY) <= kSmallBlobExtent &&
            decoder.TakeEnlargedRetry(blobBox, collector.wanted)) {
            read = DmRead();
            found = ReadEnlarged(image, blob, passThreshold, collector, decoder.patchBuffers, read);
        }
        // The rectified patch maps `last` onto the symbol's modules: it too needs the evidence.
        if (!found && last != nullptr && OpenSidesAlternate(*last, image, passThreshold) &&
            decoder.TakeRectifiedRetry(blobBox, image.Rect(), collector.wanted)) {
            read = DmRead();
            found = ReadRectified(image, *last, passThreshold, collector, decoder.patchBuffers, read);
        }
        if (found) Keep(read);
    }
}

namespace {

// A page no more than kSmallPage pixels either way is searched once more enlarged: its symbols
// may lie between the sample lines or be narrower than the smallest blob.
bool ReadSmallPage(DataMatrixDecoder& decoder, const BarImage& image, int32_t threshold,
                   ResultCollector& collector) {
    constexpr int32_t kSmallPage = 200;
    if (std::max(decoder.scanWidth, decoder.scanHeight) > kSmallPage) return false;
    const ScanRect& rect = image.Rect();
    DarkBlob page;
    page.minX = std::max(0, rect.left);
    page.minY = std::max(0, rect.top);
    page.maxX = std::min(image.Width() - 1, rect.left + decoder.scanWidth);
    page.maxY = std::min(image.Height() - 1, rect.top + decoder.scanHeight);
    if (page.maxX < page.minX || page.maxY < page.minY) return false;
    DmRead read;
    if (!ReadEnlarged(image, page, threshold, collector, decoder.patchBuffers, read)) return false;
    const DmSymbol& symbol = *read.symbol;
    return AddMatrixResult(BuildMatrixResult(symbol.text, DataMatrixDecoder::kSymbologyId, threshold, symbol.columns,
                                             symbol.rows, symbol.errorsCorrected, symbol.UprightQuad(*read.outline)),
                           collector);
}

}  // namespace

void DataMatrixDecoder::FindSymbols(const BarImage& image, int32_t threshold, ResultCollector& collector,
                                    GreyLevelStats& stats) {
    DmFindSymbols(*this, image, threshold, collector, stats);
}

namespace {

// Two boxes cover the same place when their intersection holds half of the larger one.
bool SamePlace(const BoxI& a, const BoxI& b) {
    const int64_t width = std::min<int64_t>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const int64_t height = std::min<int64_t>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (width <= 0 || height <= 0) return false;
    const int64_t larger = std::max(static_cast<int64_t>(a.width) * a.height, static_cast<int64_t>(b.width) * b.height);
    return 2 * width * height >= larger;
}

}  // namespace

int64_t DataMatrixDecoder::RetryBudget(int32_t perPage, int32_t perBarcode, int32_t wanted) const {
    // A symbol that needs a retry is seldom far down the list of failed candidates, which text
    // and texture can make long: `perPage` retries, and `perBarcode` more for each further barcode
    // asked for and each megapixel, counting no more barcodes than a page of its size holds in
    // practice (sixteen a megapixel).
    constexpr int64_t kBarcodesPerMegapixel = 16;
    const int64_t megapixels = static_cast<int64_t>(scanWidth) * scanHeight >> 20;
    const int64_t barcodes = std::min<int64_t>(std::max(wanted, 1) - 1, kBarcodesPerMegapixel * (megapixels + 1));
    return perPage + perBarcode * (barcodes + megapixels);
}

bool DataMatrixDecoder::TakeEnlargedRetry(const BoxI& box, int32_t wanted) {
    // A recovery copy of the page is enlarged already, and text or texture on it gives many
    // small candidates: only the first few are enlarged once more.
    constexpr int32_t kRecoveryRetries = 4;
    if (recoveryMethods && retriesTaken_ >= kRecoveryRetries) return false;
    // On the page, each retry costs about as much as a pass over a small page: a few per page.
    if (retriesTaken_ >= RetryBudget(8, 4, wanted)) return false;
    // The same blob met again at another threshold counts against its place's retries.
    constexpr int32_t kRetriesPerPlace = 2;
    RetriedPlace* same = nullptr;
    for (RetriedPlace& place : retried_) {
        if (SamePlace(place.box, box)) {
            same = &place;
            break;
        }
    }
    if (same != nullptr && same->count >= kRetriesPerPlace) return false;
    if (same != nullptr) ++same->count;
    else retried_.push_back({box, 1});
    ++retriesTaken_;
    return true;
}

namespace {

// Pixels of each grey value in the image.
std::vector<int64_t> GreyHistogram(const BarImage& image) {
    std::vector<int64_t> histogram(256, 0);
    const uint8_t* const* rows = image.GreyRows();
    for (int32_t y = 0; y < image.Height(); ++y) {
        for (int32_t x = 0; x < image.Width(); ++x) {
            ++histogram[static_cast<size_t>((rows != nullptr ? rows[y][x] : image.PixelFast(x, y)) & 0xFF)];
        }
    }
    return histogram;
}

// The grey values from which the thresholds a and b divide an image differently (dark is below
// the threshold): low .. high - 1. Outside every image reads 255, which no threshold above 255
// finds light, so such a pair is never alike.
struct ValuesBetween {
    int32_t low, high;
    bool Any(const std::function<bool(int32_t)>& present) const {
        if (high > 255) return true;
        for (int32_t value = low; value < high; ++value) {
            if (present(value)) return true;
        }
        return false;
    }
};
ValuesBetween Between(int32_t a, int32_t b) { return ValuesBetween{std::max(0, std::min(a, b)), std::max(a, b)}; }

}  // namespace

DataMatrixDecoder::PassRecord* DataMatrixDecoder::RecallPass(const BarImage& image, int32_t threshold,
                                                             const GreyLevelStats& sampled) {
    if (recoveryMethods) return nullptr;
    const bool inverted = inverted_ != nullptr && &image == inverted_.get();
    for (PassRecord& pass : passes_) {
        if (pass.image != &image) continue;
        if (pass.threshold == threshold) return &pass;
        const ValuesBetween values = Between(pass.threshold, threshold);
        // The sample lines' values lie in the image: one between the thresholds settles it
        // without counting the whole page.
        if (values.Any([&](int32_t value) { return sampled.histogram[static_cast<size_t>(value)] != 0; })) continue;
        if (pageHistogram_.empty()) pageHistogram_ = GreyHistogram(inverted ? inverted_->Page() : image);
        const auto onPage = [&](int32_t value) {
            return pageHistogram_[static_cast<size_t>(inverted ? 255 - value : value)] != 0;
        };
        if (!values.Any(onPage)) return &pass;
    }
    return nullptr;
}

DataMatrixDecoder::PassRecord* DataMatrixDecoder::RecordPass(const BarImage& image, int32_t threshold) {
    if (recoveryMethods) return nullptr;
    passes_.push_back(PassRecord{&image, threshold, {}, {}, {}});
    return &passes_.back();
}

bool DataMatrixDecoder::TakeRectifiedRetry(const BoxI& box, const ScanRect& page, int32_t wanted) {
    // A page of text or texture holds many failed candidates with a solid corner: a few places
    // are read rectified, each once. A blob reaching across the whole page from edge to edge is
    // texture or a frame, no symbol with its quiet zone.
    if (!recovery_ || static_cast<int64_t>(rectified_.size()) >= RetryBudget(2, 2, wanted)) return false;
    constexpr int32_t kEdge = 2;
    if ((box.x <= page.left + kEdge && box.x + box.width >= page.right - kEdge) ||
        (box.y <= page.top + kEdge && box.y + box.height >= page.bottom - kEdge)) {
        return false;
    }
    for (const BoxI& place : rectified_) {
        if (SamePlace(place, box)) return false;
    }
    rectified_.push_back(box);
    return true;
}

void DataMatrixDecoder::ReleasePassMemory() {
    deferred.reset();
    passes_.clear();
    pageHistogram_.clear();
    inverted_.reset();
    buffers = DmPassBuffers{};
}

const BarImage* DataMatrixDecoder::InvertedPage(const BarImage& image) {
    if (inverted_ == nullptr || &inverted_->Page() != &image) inverted_ = std::make_unique<DmInvertedImage>(image);
    return inverted_.get();
}

namespace {

// The rest of a pass once its page search's refined outlines were read: the other readings, then
// the small page enlarged and the inverted page, while the page still wants results.
void FinishDmPass(DataMatrixDecoder& decoder, DmPageSearch& search) {
    search.Others();
    if (search.kept) return;
    const BarImage& image = search.image;
    const int32_t threshold = search.threshold;
    ResultCollector& collector = search.collector;
    // A recovery copy of the page is thresholded and enlarged already: the passes over the page
    // tried it enlarged and inverted. Without recovery the page itself is all a pass searches.
    if (decoder.recoveryMethods || !decoder.Recovery() || !collector.WantsRecovery()) return;
    if (search.pass == 0 && ReadSmallPage(decoder, image, threshold, collector)) return;
    // The inverted page is searched on the first passes only (the fixed or middle threshold and
    // the two nearest it): a dark ground with light symbols seldom needs the outer ones, and each
    // pass over it costs as much as one over the page.
    constexpr int32_t kInvertedPasses = 3;
    if (search.pass >= kInvertedPasses || collector.OutOfTime()) return;
    // Light symbols on a dark ground: the same search on the inverted page, where the complement
    // of "below t" is "below 256 - t".
    const BarImage* inverted = decoder.InvertedPage(image);
    if (inverted == nullptr) return;
    GreyLevelStats invertedStats;
    for (size_t level = 0; level < 256; ++level) invertedStats.histogram[255 - level] = search.stats.histogram[level];
    AnalyseLevels(invertedStats);
    DmPageSearch onInverted(decoder, *inverted, 256 - threshold, collector, invertedStats, search.pass);
    onInverted.Standard();
    onInverted.Others();
}

}  // namespace

void DmFindSymbols(DataMatrixDecoder& decoder, const BarImage& image, int32_t threshold, ResultCollector& collector,
                   GreyLevelStats& stats) {
    auto search = std::make_unique<DmPageSearch>(decoder, image, threshold, collector, stats, decoder.passCount++);
    search->Standard();
    // The collector puts the other readings off until the pass's other decoders have searched.
    if (collector.deferRecovery) {
        decoder.deferred = std::move(search);
        return;
    }
    FinishDmPass(decoder, *search);
}

void DataMatrixDecoder::FinishDeferred(ResultCollector& collector) {
    std::unique_ptr<DmPageSearch> search = std::move(deferred);
    if (search == nullptr || &search->collector != &collector) return;
    FinishDmPass(*this, *search);
}

std::unique_ptr<SymbologyDecoder> CreateDataMatrixDecoder(const DecoderSetup& setup) {
    return std::make_unique<DataMatrixDecoder>(setup.rectWidth, setup.rectHeight, setup.recovery);
}
