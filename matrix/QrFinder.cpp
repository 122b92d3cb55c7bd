#include "matrix/QrFinder.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "image/BarImage.h"
#include "matrix/QrDecode.h"
#include "pipeline/DecoderSetup.h"

namespace {

constexpr int32_t kFinderPatternId = 1;
constexpr int32_t kFinderRuns = 5;
// Above this many candidates a pair must first pass the pair test.
constexpr size_t kPairTestCandidates = 64;
// A slanted symbol's two finder spacings from the corner differ by at most this ratio.
constexpr double kSlantedLegRatio = 1.5;
// A steep view foreshortens one side of the symbol up to half the other.
constexpr double kSteepLegRatio = 2.0;
constexpr double SlantedLegRatio(bool steep) { return steep ? kSteepLegRatio : kSlantedLegRatio; }

// The finder's width that the legs from it are measured against: the mean of its row and column
// tracks' widths; for a steep view the narrower of the two, since a finder both turned and
// foreshortened is crossed by its rows or its columns on a long slant (up to half as wide again
// as it is), while the finders of version 1 lie only two finder widths apart.
double FinderWidthForLegs(const FinderCandidate& a, bool steep) {
    const double row = a.rowTrack->MeanWidth(), column = a.columnTrack->MeanWidth();
    return steep ? std::min(row, column) : (row + column) / 2.0;
}

BoxI HitBoundingBox(const PatternTrack& track) {
    BoxI box;
    if (track.hits.empty()) return box;
    int64_t minX = track.hits.front().x, minY = track.hits.front().y;
    int64_t maxX = minX, maxY = minY;
    for (const PatternHit& hit : track.hits) {
        minX = std::min<int64_t>(minX, hit.x);
        minY = std::min<int64_t>(minY, hit.y);
        maxX = std::max<int64_t>(maxX, static_cast<int64_t>(hit.x) + hit.width);
        maxY = std::max<int64_t>(maxY, static_cast<int64_t>(hit.y) + hit.height);
    }
    box.x = static_cast<int32_t>(minX);
    box.y = static_cast<int32_t>(minY);
    box.width = static_cast<int32_t>(maxX - minX);
    box.height = static_cast<int32_t>(maxY - minY);
    return box;
}

// A track crossed by fewer than D/7 or more than 5D/7 lines cannot be a finder's centre band.
// In recovery up to 3D/2 lines may cross it: a finder seen at a steep slant is cut short by the
// lines along which it leans and crossed by more of them.
bool HitCountFitsWidth(const PatternTrack& track, bool recovery) {
    const int64_t d = track.MeanWidth();
    const int64_t n = static_cast<int64_t>(track.hits.size());
    return d / 7 <= n && n <= (recovery ? 3 * d / 2 : 5 * d / 7);
}

// The crossing box of a row track's box w and a column track's box q. Its far edges are taken
// from w's extent placed at the crossing's near edge (not from w's own far edge), so the box
// depends on which of the two boxes is the row track's.
BoxI CrossingBox(const BoxI& w, const BoxI& q) {
    BoxI o;
    o.x = std::max(w.x, q.x);
    o.width = std::min(o.x + w.width, q.x + q.width) - o.x;
    o.y = std::max(w.y, q.y);
    o.height = std::min(o.y + w.height, q.y + q.height) - o.y;
    return o;
}

// How a row track and a column track cross: as a finder's centre bands, as those of a finder
// foreshortened by a slanted view (its width and height up to 2:1), or not at all.
enum class Crossing { kNone, kFinder, kSlantedFinder };

Crossing TracksCross(int32_t meanRow, const BoxI& rowBox, int32_t meanColumn, const BoxI& columnBox) {
    const bool alike = std::abs(meanRow - meanColumn) < (meanRow + meanColumn) / 8;
    if (!alike && std::max(meanRow, meanColumn) > 2 * std::min(meanRow, meanColumn)) return Crossing::kNone;
    if (!BoxesOverlap(rowBox, columnBox)) return Crossing::kNone;
    const BoxI o = CrossingBox(rowBox, columnBox);
    const int64_t overlapArea = 6 * static_cast<int64_t>(o.width) * o.height;
    if (overlapArea <= static_cast<int64_t>(columnBox.width) * columnBox.height ||
        overlapArea <= static_cast<int64_t>(rowBox.width) * rowBox.height) {
        return Crossing::kNone;
    }
    return alike ? Crossing::kFinder : Crossing::kSlantedFinder;
}

// The rows and columns of the scan rectangle that lie in the image (bottom and right excluded).
struct ScanSpan {
    int32_t top, bottom, left, right;
};

ScanSpan SpanInImage(const BarImage& image) {
    const ScanRect& rect = image.Rect();
    ScanSpan span{std::max(rect.top, 0), std::min(rect.bottom, image.Height()), std::max(rect.left, 0),
                  std::min(rect.right, image.Width())};
    span.bottom = std::max(span.bottom, span.top);
    span.right = std::max(span.right, span.left);
    return span;
}

void ScanRows(QrFinder& finder, const BarImage& image, int32_t threshold, std::vector<int32_t>& runs) {
    const ScanSpan span = SpanInImage(image);
    finder.StartScan();
    for (int32_t y = span.top; y < span.bottom; ++y) {
        const int32_t count = image.RowRunsForward(runs.data(), y, threshold);
        finder.ScanLine(image.Rect().left, y, runs.data(), count, y, kScanRight, threshold);
    }
}

void ScanColumns(QrFinder& finder, const BarImage& image, int32_t threshold, std::vector<int32_t>& runs) {
    const ScanSpan span = SpanInImage(image);
    finder.StartScan();
    for (int32_t x = span.left; x < span.right; ++x) {
        const int32_t count = image.ColumnRunsForward(runs.data(), x, threshold);
        finder.ScanLine(x, image.Rect().top, runs.data(), count, image.Rect().top, kScanDown, threshold);
    }
}

struct RowTrackEntry {
    PatternTrack* track;
    BoxI box;
    int32_t meanWidth;
    int32_t visitedBy = -1;  // index of the last column track that looked at it
};

// Row tracks filed by the rows their boxes cover, each row's entries sorted by box x so that a
// column track looks only at those its box can overlap horizontally.
struct RowBuckets {
    struct Entry {
        int32_t x;
        int32_t index;  // into the row track entries, which follow the track list's order
    };
    std::vector<std::vector<Entry>> rows;
    int32_t widest = 0;
};

// Keeps the row tracks that fit a finder's centre band and files them by the rows they cover.
std::vector<RowTrackEntry> FilterRowTracks(QrFinder& finder, int32_t top, int32_t rows, RowBuckets& buckets) {
    auto& tracks = finder.startTracks;
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                [&finder](const std::unique_ptr<PatternTrack>& t) {
                                    return !HitCountFitsWidth(*t, finder.recoveryMethods);
                                }),
                 tracks.end());
    std::vector<RowTrackEntry> entries;
    buckets.rows.assign(static_cast<size_t>(std::max(rows, 0)), {});
    for (const std::unique_ptr<PatternTrack>& track : tracks) {
        const BoxI box = HitBoundingBox(*track);
        const int32_t index = static_cast<int32_t>(entries.size());
        entries.push_back({track.get(), box, track->MeanWidth(), -1});
        buckets.widest = std::max(buckets.widest, box.width);
        for (int32_t y = box.y; y < box.y + box.height; ++y) {
            const int32_t bucket = y - top;
            if (bucket >= 0 && bucket < rows) buckets.rows[bucket].push_back({box.x, index});
        }
    }
    for (auto& bucket : buckets.rows) {
        std::sort(bucket.begin(), bucket.end(), [](const RowBuckets::Entry& a, const RowBuckets::Entry& b) {
            return a.x < b.x;
        });
    }
    return entries;
}

// Pairs each column track with the row tracks that cross it; unpaired column tracks are deleted.
// Within a row the row tracks are met in list order, as if the whole bucket were walked: those
// left out cannot overlap the column track's box.
std::vector<std::unique_ptr<FinderCandidate>> PairFinderTracks(QrFinder& finder, int32_t top, int32_t rows,
                                                               std::vector<RowTrackEntry>& rowEntries,
                                                               const RowBuckets& buckets) {
    std::vector<std::unique_ptr<FinderCandidate>> candidates;
    std::vector<std::unique_ptr<PatternTrack>> paired;
    std::vector<int32_t> near;
    int32_t columnIndex = 0;
    for (std::unique_ptr<PatternTrack>& column : finder.stopTracks) {
        ++columnIndex;
        if (!HitCountFitsWidth(*column, finder.recoveryMethods)) continue;
        const BoxI q = HitBoundingBox(*column);
        const int32_t columnMean = column->MeanWidth();
        // A row box overlaps q horizontally only when q.x - widest < its x < q.x + q.width.
        const int64_t lowestX = static_cast<int64_t>(q.x) - buckets.widest;
        const int64_t beyondX = static_cast<int64_t>(q.x) + q.width;
        std::vector<std::pair<const RowTrackEntry*, bool>> partners;  // with the slanted mark
        for (int32_t y = q.y; y < q.y + q.height; ++y) {
            const int32_t bucket = y - top;
            if (bucket < 0 || bucket >= rows) continue;
            const auto& entries = buckets.rows[bucket];
            auto first = std::upper_bound(entries.begin(), entries.end(), lowestX,
                                          [](int64_t x, const RowBuckets::Entry& e) { return x < e.x; });
            near.clear();
            for (auto it = first; it != entries.end() && it->x < beyondX; ++it) near.push_back(it->index);
            std::sort(near.begin(), near.end());
            for (int32_t index : near) {
                RowTrackEntry& entry = rowEntries[index];
                if (entry.visitedBy == columnIndex) continue;
                entry.visitedBy = columnIndex;
                const Crossing crossing = TracksCross(entry.meanWidth, entry.box, columnMean, q);
                if (crossing != Crossing::kNone) partners.push_back({&entry, crossing == Crossing::kSlantedFinder});
            }
        }
        if (partners.empty()) continue;
        for (const auto& [partner, slanted] : partners) {
            auto candidate = std::make_unique<FinderCandidate>();
            candidate->slanted = slanted;
            candidate->rowTrack = partner->track;
            candidate->columnTrack = column.get();
            const BoxI o = CrossingBox(partner->box, q);
            candidate->centre = Point{o.x + o.width / 2.0, o.y + o.height / 2.0};
            candidates.push_back(std::move(candidate));
        }
        paired.push_back(std::move(column));
    }
    finder.stopTracks = std::move(paired);
    return candidates;
}

// A page crowded with finder-like patterns must not turn the cubic triple search into a hang:
// at most this many candidates take part in a pass (those with the most hits), at most this many
// triangles are tried per corner, and at most this many per pass.
constexpr size_t kMaxCandidates = 180;
constexpr int32_t kMaxTrianglesPerCorner = 3;
constexpr int32_t kMaxTrianglesPerPass = 120;

size_t HitCount(const FinderCandidate& candidate) {
    return candidate.rowTrack->hits.size() + candidate.columnTrack->hits.size();
}

// Keeps the kMaxCandidates candidates with the most hits, in their list order.
void LimitCandidates(std::vector<std::unique_ptr<FinderCandidate>>& candidates) {
    if (candidates.size() <= kMaxCandidates) return;
    std::vector<size_t> counts;
    counts.reserve(candidates.size());
    for (const auto& candidate : candidates) counts.push_back(HitCount(*candidate));
    std::vector<size_t> sorted = counts;
    std::nth_element(sorted.begin(), sorted.begin() + (kMaxCandidates - 1), sorted.end(), std::greater<size_t>());
    const size_t least = sorted[kMaxCandidates - 1];
    // Candidates above the cut all stay; those on it fill the remaining places in list order.
    size_t above = 0;
    for (size_t count : counts) above += count > least ? 1 : 0;
    size_t onCut = kMaxCandidates - above;
    std::vector<std::unique_ptr<FinderCandidate>> kept;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (counts[i] > least || (counts[i] == least && onCut > 0)) {
            if (counts[i] == least) --onCut;
            kept.push_back(std::move(candidates[i]));
        }
    }
    candidates = std::move(kept);
}

constexpr int32_t kMaxSlantedTrianglesPerPass = 40;

// Tries the triangles (A, B, C) that `accepts` takes, for each corner candidate A in list order,
// until one decodes. (Stopping after the first triangle, decoded or not, loses clean symbols
// whenever a stray finder-like pattern in the data forms a valid triangle first.) A triple that
// fails is tried once more as a mirror image. With more than 64 candidates a pair (A, B) must pass
// the pair test; it is asked only once a C completes a triangle, which changes nothing but the cost.
// Right-angled triples are read through the lattice first. With `failures` given, a triple whose
// lattice reading (or fallback, where it compared single pixels alone) failed at a threshold that
// reads the pixels alike is not read so again, and each new failure is listed.
// With `legs` given, every triangle `accepts` takes passes SlantedTriangleTest with that leg ratio:
// its legs' squared lengths, computed as the test computes them, pass over the pairs and triples
// that it refuses for their legs alone, at the cost of a comparison instead of the whole test (on
// a crowded page the triples number millions a pass).
struct SlantedLegs {
    double ratio;
    bool steep;
};

template <typename Accepts>
void TryTriangles(std::vector<std::unique_ptr<FinderCandidate>>& candidates, const BarImage& image, int32_t threshold,
                  ResultCollector& collector, int32_t trianglesLeft, bool rightAngled, bool recoveryOption,
                  bool recovery, const Accepts& accepts, QrFinder::ScanReuse* failures,
                  QrStretchFailures& stretchFailures, const SlantedLegs* legs = nullptr) {
    const bool pairTest = candidates.size() > kPairTestCandidates;
    std::vector<double> fromA(candidates.size(), 0.0);  // squared distances from the corner
    for (size_t ia = 0; ia < candidates.size(); ++ia) {
        FinderCandidate* a = candidates[ia].get();
        if (collector.OutOfTime()) return;
        if (a->used) continue;
        const bool legTest = legs != nullptr && a->columnTrack != nullptr && a->rowTrack != nullptr;
        const double ratio2 = legTest ? legs->ratio * legs->ratio : 0.0;
        double shortestLeg2 = 0.0;
        if (legTest) {
            const double width = FinderWidthForLegs(*a, legs->steep);
            shortestLeg2 = 2.25 * width * width;
            for (size_t i = 0; i < candidates.size(); ++i) {
                const double x = candidates[i]->centre.x - a->centre.x, y = candidates[i]->centre.y - a->centre.y;
                fromA[i] = x * x + y * y;
            }
        }
        int32_t cornerTriangles = 0;
        for (size_t ib = 0; ib < candidates.size(); ++ib) {
            FinderCandidate* b = candidates[ib].get();
            if (a->used || cornerTriangles == kMaxTrianglesPerCorner || trianglesLeft == 0) break;
            if (b == a || b->used) continue;
            const double ab2 = fromA[ib];
            if (legTest && !(ab2 > shortestLeg2)) continue;
            int32_t pairState = pairTest ? -1 : 1;  // -1 not yet asked, 0 failed, 1 passed
            for (size_t ic = 0; ic < candidates.size(); ++ic) {
                FinderCandidate* c = candidates[ic].get();
                if (c == a || c == b || c->used) continue;
                if (legTest) {
                    const double ac2 = fromA[ic];
                    const double shorter = std::min(ab2, ac2), longer = std::max(ab2, ac2);
                    if (longer > ratio2 * shorter || !(shorter > shortestLeg2)) continue;
                }
                if (!accepts(*a, *b, *c)) continue;
                if (pairState < 0) pairState = PairTest(*a, *b, candidates) ? 1 : 0;
                if (pairState == 0) break;
                ++cornerTriangles;
                --trianglesLeft;
                std::unique_ptr<SymbolCandidate> result;
                if (rightAngled && (failures == nullptr || !failures->LatticeFailed(ia, ib, ic, threshold))) {
                    result = ReadFinderTripleLattice(*a, *b, *c, image, threshold, recoveryOption, &stretchFailures);
                    if (result == nullptr && failures != nullptr) {
                        failures->latticeFailures.push_back({ia, ib, ic, threshold});
                    }
                }
                const int32_t stage = rightAngled ? 0 : 1;
                if (result == nullptr && recoveryOption &&
                    (failures == nullptr || !failures->SlantedFailed(stage, ia, ib, ic, threshold))) {
                    bool pixelsOnly = false;
                    result = ReadFinderTripleSlanted(*a, *b, *c, image, threshold, &pixelsOnly, recovery);
                    if (result == nullptr && pixelsOnly && failures != nullptr) {
                        failures->slantedFailures.push_back({stage, ia, ib, ic, threshold});
                    }
                }
                if (result != nullptr) {
                    a->used = b->used = c->used = true;
                    AddMatrixResult(std::move(result), collector);
                    break;
                }
                if (cornerTriangles == kMaxTrianglesPerCorner || trianglesLeft == 0) break;
            }
        }
    }
}

// The candidates split into those of upright finders and those of foreshortened ones, each list
// limited: what the triple search starts from.
struct TripleCandidates {
    std::vector<std::unique_ptr<FinderCandidate>> upright, foreshortened;
};

TripleCandidates SplitCandidates(std::vector<std::unique_ptr<FinderCandidate>>& all) {
    TripleCandidates split;
    for (auto& candidate : all) (candidate->slanted ? split.foreshortened : split.upright).push_back(std::move(candidate));
    all.clear();
    LimitCandidates(split.upright);
    LimitCandidates(split.foreshortened);
    return split;
}

// The right-angled triangles of the upright finders' candidates first; then, with the candidates
// still unused and those of foreshortened finders, the triangles of a symbol seen at a slant,
// which the right-angle test refuses.
// Without the RECOVERY option only the lattice through the right-angled triangles, as given, reads.
void SearchTriples(QrFinder& finder, TripleCandidates split, const BarImage& image, int32_t threshold,
                   ResultCollector& collector, QrFinder::ScanReuse* failures) {
    const bool recovery = finder.recoveryMethods;
    const bool recoveryOption = finder.recoveryOption;
    std::vector<std::unique_ptr<FinderCandidate>>& candidates = split.upright;
    if (candidates.size() >= 3) {
        TryTriangles(candidates, image, threshold, collector, kMaxTrianglesPerPass, true, recoveryOption, recovery, TriangleTest,
                     failures, finder.stretchFailures);
    }
    if (!recoveryOption) return;
    for (auto& candidate : split.foreshortened) candidates.push_back(std::move(candidate));
    LimitCandidates(candidates);
    if (candidates.size() < 3) return;
    const SlantedLegs legs{SlantedLegRatio(recovery), recovery};
    TryTriangles(
        candidates, image, threshold, collector, kMaxSlantedTrianglesPerPass, false, true, recovery,
        [recovery](const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c) {
            if (!SlantedTriangleTest(a, b, c, recovery)) return false;
            return a.slanted || b.slanted || c.slanted || !TriangleTest(a, b, c);
        },
        failures, finder.stretchFailures, &legs);
}

std::vector<FinderCandidate> Copies(const std::vector<std::unique_ptr<FinderCandidate>>& candidates) {
    std::vector<FinderCandidate> copies;
    copies.reserve(candidates.size());
    for (const auto& candidate : candidates) copies.push_back(*candidate);
    return copies;
}

std::vector<std::unique_ptr<FinderCandidate>> Unused(const std::vector<FinderCandidate>& copies) {
    std::vector<std::unique_ptr<FinderCandidate>> candidates;
    candidates.reserve(copies.size());
    for (const FinderCandidate& copy : copies) {
        candidates.push_back(std::make_unique<FinderCandidate>(copy));
        candidates.back()->used = false;
    }
    return candidates;
}

// The grey values of the page, once per page: a 1-bit page reads 0 and 255 alone; outside the
// page every pixel reads 255.
void NoteValues(QrFinder::ScanReuse& reuse, const BarImage& image) {
    if (reuse.valuesOf == &image) return;
    reuse.present.fill(false);
    if (const uint8_t* const* rows = image.GreyRows()) {
        for (int32_t y = 0; y < image.Height(); ++y) {
            const uint8_t* row = rows[y];
            for (int32_t x = 0; x < image.Width(); ++x) reuse.present[row[x]] = true;
        }
    } else {
        reuse.present[0] = reuse.present[255] = true;
    }
    reuse.readBelow[0] = 0;
    for (size_t value = 0; value < 256; ++value) {
        const bool read = reuse.present[value] || value == 255;
        reuse.readBelow[value + 1] = reuse.readBelow[value] + (read ? 1 : 0);
    }
    reuse.valuesOf = &image;
}

// Whether the scan at `threshold` would find what the kept scan found. A row or column scan sees
// a pixel dark when its grey value is at most the threshold: two thresholds divide a grey page
// alike when no pixel's value lies above the lower and at most the higher; a 1-bit page's runs
// do not depend on the threshold at all. The finder search depends on nothing else that differs
// between passes of one kind (the quiet zone and track tests on recovery alone).
bool ScanReusable(QrFinder& finder, const BarImage& image, int32_t threshold) {
    QrFinder::ScanReuse& reuse = finder.reuse;
    const ScanRect& rect = image.Rect();
    if (reuse.image != &image || reuse.rows != image.GreyRows() || reuse.recovery != finder.recoveryMethods ||
        reuse.left != rect.left || reuse.top != rect.top || reuse.right != rect.right || reuse.bottom != rect.bottom) {
        return false;
    }
    if (image.GreyRows() == nullptr && dynamic_cast<const BarImage1bpp*>(&image) == nullptr) return false;
    NoteValues(reuse, image);
    if (image.GreyRows() == nullptr) return true;
    const int32_t low = std::clamp(std::min(threshold, reuse.threshold), -1, 255);
    const int32_t high = std::clamp(std::max(threshold, reuse.threshold), -1, 255);
    for (int32_t value = low + 1; value <= high; ++value) {
        if (reuse.present[static_cast<size_t>(value)]) return false;
    }
    return true;
}

// Keeps the split candidates and the tracks they name for the next pass.
void KeepForReuse(QrFinder& finder, const BarImage& image, int32_t threshold, const TripleCandidates& split) {
    QrFinder::ScanReuse& reuse = finder.reuse;
    reuse.tracks.clear();
    reuse.upright = Copies(split.upright);
    reuse.foreshortened = Copies(split.foreshortened);
    std::vector<const PatternTrack*> named;
    for (const auto* list : {&reuse.upright, &reuse.foreshortened}) {
        for (const FinderCandidate& candidate : *list) {
            named.push_back(candidate.rowTrack);
            named.push_back(candidate.columnTrack);
        }
    }
    std::sort(named.begin(), named.end());
    for (auto* tracks : {&finder.startTracks, &finder.stopTracks}) {
        for (std::unique_ptr<PatternTrack>& track : *tracks) {
            if (std::binary_search(named.begin(), named.end(), track.get())) reuse.tracks.push_back(std::move(track));
        }
    }
    const ScanRect& rect = image.Rect();
    reuse.image = &image;
    reuse.rows = image.GreyRows();
    reuse.left = rect.left, reuse.top = rect.top, reuse.right = rect.right, reuse.bottom = rect.bottom;
    reuse.threshold = threshold;
    reuse.recovery = finder.recoveryMethods;
}

}  // namespace

QrFinder::QrFinder(int32_t width, int32_t height) : MatrixDecoder(kQrTraits), scanWidth(width), scanHeight(height) {}

void QrFinder::FindSymbols(const BarImage& image, int32_t threshold, ResultCollector& collector,
                            GreyLevelStats& stats) {
    QrFindSymbols(*this, image, threshold, collector, stats);
}

bool FinderRunTest(const int32_t* runs) {
    const int64_t s = static_cast<int64_t>(runs[0]) + runs[1] + runs[2] + runs[3] + runs[4];
    const int64_t t = 2 * s / 7;
    const int64_t u = s / 14;
    // The centre run must be the first largest: strictly above r0 and r1, at least r3 and r4.
    if (runs[2] <= runs[0] || runs[2] <= runs[1] || runs[2] < runs[3] || runs[2] < runs[4]) return false;
    if (runs[2] < t || runs[2] > 2 * t) return false;
    for (int i : {0, 1, 3, 4}) {
        if (runs[i] > t || runs[i] < u) return false;
    }
    return true;
}

// The decoding tells a pixel dark when its value is below the threshold (or, asking whether it is
// light, above it): two thresholds read alike when no value read lies between them, both included.
bool QrFinder::ScanReuse::ReadAlike(int32_t first, int32_t second) const {
    if (valuesOf == nullptr) return first == second;
    const int32_t low = std::clamp(std::min(first, second), 0, 256);
    const int32_t high = std::clamp(std::max(first, second), -1, 255);
    return high < low || readBelow[static_cast<size_t>(high) + 1] == readBelow[static_cast<size_t>(low)];
}

bool QrFinder::ScanReuse::LatticeFailed(size_t a, size_t b, size_t c, int32_t threshold) const {
    for (const LatticeFailure& failure : latticeFailures) {
        if (failure.a == a && failure.b == b && failure.c == c && ReadAlike(failure.threshold, threshold)) return true;
    }
    return false;
}

bool QrFinder::ScanReuse::SlantedFailed(int32_t stage, size_t a, size_t b, size_t c, int32_t threshold) const {
    for (const SlantedFailure& failure : slantedFailures) {
        if (failure.stage == stage && failure.a == a && failure.b == b && failure.c == c &&
            ReadAlike(failure.threshold, threshold)) {
            return true;
        }
    }
    return false;
}

void QrFinder::StartScan() {
    openRows_.Clear();
    openColumns_.Clear();
}

void QrFinder::OpenTracks::StartLine(int32_t next) {
    if (next == line) return;
    line = next;
    touched.clear();
    // The strict joining gap is mean width / 6 lines.
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                [next](const OpenTrack& entry) {
                                    return std::abs(static_cast<int64_t>(next) - entry.lastLine) > entry.meanWidth / 6;
                                }),
                 tracks.end());
    // A track's start moves little from line to line, so the list is nearly in order already.
    for (OpenTrack& entry : tracks) entry.lineStart = entry.lastStart;
    for (size_t i = 1; i < tracks.size(); ++i) {
        if (tracks[i - 1].lineStart <= tracks[i].lineStart) continue;
        const OpenTrack moved = tracks[i];
        size_t j = i;
        for (; j > 0 && tracks[j - 1].lineStart > moved.lineStart; --j) tracks[j] = tracks[j - 1];
        tracks[j] = moved;
    }
    sorted = tracks.size();
}

namespace {

// Appends a hit and adds its edge point (a row hit's left end, a column hit's bottom end) and its
// length to the track's running sums, as the decoder framework does for its tracks.
void AppendFinderHit(PatternTrack& track, const PatternHit& hit) {
    const bool horizontal = IsHorizontal(track.direction);
    const double x = hit.x;
    const double y = horizontal ? hit.y : hit.y + hit.height - 1;
    track.hits.push_back(hit);
    track.sumX += x;
    track.sumY += y;
    track.sumXY += x * y;
    track.sumXX += x * x;
    track.sumYY += y * y;
    track.sumLength += horizontal ? hit.width : hit.height;
}

}  // namespace

// The framework's hit grouping for this finder (strict joining), offering each hit only to the
// tracks still open: the first in creation order whose mean width is below 3L/2, whose threshold
// matches and that CanJoinTrack accepts takes the hit, else a new track opens. A track whose last
// hit starts further away along the line than its own mean width cannot pass the strict test
// (its edge line moves at most about one pixel per line), so it is not asked; with the mean width
// below 3L/2, only the tracks whose last hit starts within 3L/2 - 1 of this one are looked up.
void QrFinder::JoinOrOpenTrack(const PatternHit& hit, bool rows, int32_t threshold) {
    OpenTracks& open = rows ? openRows_ : openColumns_;
    auto& tracks = rows ? startTracks : stopTracks;
    const int32_t length = rows ? hit.width : hit.height;
    const int32_t start = rows ? hit.x : hit.y;
    const int32_t line = rows ? hit.y : hit.x;
    open.StartLine(line);
    const int64_t reach = (3 * static_cast<int64_t>(length)) / 2 - 1;
    const int64_t low = start - reach, high = start + reach;
    auto& list = open.tracks;
    asked_.clear();
    // Tracks untouched on this line by their sort key, which is still their last start...
    const auto sortedEnd = list.begin() + static_cast<std::ptrdiff_t>(open.sorted);
    auto first = std::lower_bound(list.begin(), sortedEnd, low,
                                  [](const OpenTrack& entry, int64_t value) { return entry.lineStart < value; });
    for (auto it = first; it != sortedEnd && it->lineStart <= high; ++it) {
        if (it->touchedLine != line) asked_.push_back(static_cast<size_t>(it - list.begin()));
    }
    // ... the others by the starts of this line's hits, only a track's latest holding its own.
    auto touched = std::lower_bound(open.touched.begin(), open.touched.end(), low,
                                    [](const std::pair<int32_t, size_t>& entry, int64_t value) {
                                        return entry.first < value;
                                    });
    for (; touched != open.touched.end() && touched->first <= high; ++touched) {
        if (list[touched->second].lastStart == touched->first) asked_.push_back(touched->second);
    }
    std::sort(asked_.begin(), asked_.end(), [&list](size_t a, size_t b) { return list[a].order < list[b].order; });
    asked_.erase(std::unique(asked_.begin(), asked_.end()), asked_.end());
    for (size_t index : asked_) {
        OpenTrack& entry = list[index];
        if (std::abs(static_cast<int64_t>(entry.lastStart) - start) > entry.meanWidth) continue;
        if (entry.meanWidth >= (3 * length) / 2) continue;
        PatternTrack& track = *entry.track;
        if (track.threshold != threshold || !CanJoinTrack(track, hit, true)) continue;
        AppendFinderHit(track, hit);
        entry.lastStart = start;
        entry.lastLine = line;
        entry.meanWidth = track.MeanWidth();
        entry.touchedLine = line;
        open.touched.push_back({start, index});
        return;
    }
    if (tracks.size() >= trackLimit) return;
    auto track = std::make_unique<PatternTrack>();
    track->direction = rows ? kScanRight : kScanDown;
    track->patternId = kFinderPatternId;
    track->threshold = threshold;
    track->isStart = rows;
    track->patternRunCount = kFinderRuns;
    track->lengthFactor = 0;
    track->frozenMeanWidth = -1;
    AppendFinderHit(*track, hit);
    list.push_back({track.get(), start, line, track->MeanWidth(), tracksOpened_++, start, line});
    open.touched.push_back({start, list.size() - 1});
    tracks.push_back(std::move(track));
}

void QrFinder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                         int32_t direction, int32_t threshold) {
    (void)lineCoord;
    if (runs == nullptr) return;
    const bool rows = direction == kScanRight;
    if (!rows && direction != kScanDown) return;
    (rows ? openRows_ : openColumns_).StartLine(rows ? y0 : x0);

    int64_t before = count > 0 ? runs[0] : 0;  // pixels of the runs before the window
    // Windows start at the first dark run even when it touches the line's start: a finder on the
    // image's left or top edge is then found as one on its right or bottom edge is.
    for (int32_t start = 1; start + kFinderRuns <= count; start += 2) {
        // Most windows fail the run test's first condition, the centre run the largest: they are
        // passed over before their sums and quiet zone are looked at.
        const int32_t* window = runs + start;
        if (window[2] <= window[0] || window[2] <= window[1] || window[2] < window[3] || window[2] < window[4]) {
            before += static_cast<int64_t>(runs[start]) + runs[start + 1];
            continue;
        }
        std::copy(window, window + kFinderRuns, fiveRuns.begin());
        int64_t s = 0;
        for (int i = 0; i < kFinderRuns; ++i) s += fiveRuns[i];
        const int64_t quiet = 2 * s / 7;
        const int32_t after = start + kFinderRuns;
        // The line's ends count as quiet zone, the end exactly as the start does.
        const bool quietZone = recoveryMethods || start == 1 || runs[start - 1] >= quiet || after >= count - 1 ||
                               runs[after] >= quiet;
        if (quietZone && FinderRunTest(fiveRuns.data()) && s <= INT32_MAX && before + s <= INT32_MAX) {
            const int32_t offset = static_cast<int32_t>(before), length = static_cast<int32_t>(s);
            const PatternHit hit = rows ? PatternHit{x0 + offset, y0, length, 1} : PatternHit{x0, y0 + offset, 1, length};
            JoinOrOpenTrack(hit, rows, threshold);
        }
        before += static_cast<int64_t>(runs[start]) + runs[start + 1];
    }
}

bool TriangleTest(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c) {
    if (a.columnTrack == nullptr || a.rowTrack == nullptr) return false;
    const int32_t g = 2 * ((a.columnTrack->MeanWidth() + a.rowTrack->MeanWidth()) / 4);
    const double ab = Distance(a.centre, b.centre);
    const double ac = Distance(a.centre, c.centre);
    const double bc = Distance(b.centre, c.centre);
    if (!(std::abs(ab - ac) < g)) return false;
    if (!(std::abs(bc - 1.4 * ab) < g)) return false;
    const double bx = b.centre.x - a.centre.x, by = b.centre.y - a.centre.y;
    const double cx = c.centre.x - a.centre.x, cy = c.centre.y - a.centre.y;
    if (std::abs(by) < std::abs(bx)) return cy * bx > 0;
    return cx * by <= 0;
}

bool SlantedTriangleTest(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c, bool steep) {
    // Squared lengths throughout: the test runs on every triple of a crowded page.
    const double bx = b.centre.x - a.centre.x, by = b.centre.y - a.centre.y;
    const double cx = c.centre.x - a.centre.x, cy = c.centre.y - a.centre.y;
    // B and C in the turn of TriangleTest: in image coordinates with y downward, C clockwise of B.
    if (!(bx * cy - by * cx > 0)) return false;
    const double ab2 = bx * bx + by * by, ac2 = cx * cx + cy * cy;
    const double shorter = std::min(ab2, ac2), longer = std::max(ab2, ac2);
    const double legRatio = SlantedLegRatio(steep);
    if (longer > legRatio * legRatio * shorter) return false;
    // The angle at A between 60 and 120 degrees: |cos| at most 1/2; for a steep view between 30
    // and 150 degrees, cos squared at most 3/4.
    const double dot = bx * cx + by * cy;
    if ((steep ? 4 * dot * dot > 3 * ab2 * ac2 : 4 * dot * dot > ab2 * ac2)) return false;
    // The finders lie 14 modules apart at least, twice the finder's width.
    if (a.columnTrack == nullptr || a.rowTrack == nullptr) return false;
    const double width = FinderWidthForLegs(a, steep);
    return shorter > 2.25 * width * width;
}

bool PairTest(const FinderCandidate& a, const FinderCandidate& b,
              const std::vector<std::unique_ptr<FinderCandidate>>& candidates) {
    const double fx = (a.centre.x - b.centre.x) * 2 / 3;
    const double fy = (a.centre.y - b.centre.y) * 2 / 3;
    const auto pixel = [](double x, double y) { return PointI{TruncateCoordinate(x), TruncateCoordinate(y)}; };
    // The square on the side of ab given by sign, corner after corner.
    auto quad = [&](double sign) {
        return QuadFromOutline(pixel(a.centre.x, a.centre.y), pixel(b.centre.x, b.centre.y),
                               pixel(b.centre.x - sign * fy, b.centre.y + sign * fx),
                               pixel(a.centre.x - sign * fy, a.centre.y + sign * fx));
    };
    const Quad p1 = quad(1.0);
    const Quad p2 = quad(-1.0);
    bool inP1 = false, inP2 = false;
    for (const std::unique_ptr<FinderCandidate>& other : candidates) {
        if (other.get() == &a || other.get() == &b) continue;
        const PointI centre = pixel(other->centre.x, other->centre.y);
        inP1 = inP1 || PointInQuad(p1, centre);
        inP2 = inP2 || PointInQuad(p2, centre);
        if (inP1 && inP2) return false;
    }
    return true;
}

// Tracks a search keeps per direction: a page holds three finders for each symbol asked for,
// each crossed by one row and one column track, beside the finder-like patterns of text and
// texture (at most about 3700 a direction on the photos read so far). Only the candidates with
// the most hits reach the triple search, so a page tiled with finder patterns gains nothing from
// more tracks, which cost memory and pairing time in proportion (half a kilobyte each).
size_t TrackLimit(const ResultCollector& collector) {
    constexpr size_t kBaseTracks = 16384;
    constexpr size_t kTracksPerSymbol = 64;
    return kBaseTracks + kTracksPerSymbol * static_cast<size_t>(std::max(collector.wanted, 1));
}

void QrFindSymbols(QrFinder& finder, const BarImage& image, int32_t threshold, ResultCollector& collector,
                   GreyLevelStats& stats) {
    finder.trackLimit = TrackLimit(collector);
    // Once the levels are analysed the pass scans at its threshold alone, and the last pass's
    // candidates stand for its scan when that threshold divides the page alike.
    if (stats.analysed && ScanReusable(finder, image, threshold)) {
        TripleCandidates split{Unused(finder.reuse.upright), Unused(finder.reuse.foreshortened)};
        SearchTriples(finder, std::move(split), image, threshold, collector, &finder.reuse);
        return;
    }
    finder.reuse.Forget();
    const ScanSpan span = SpanInImage(image);
    const int32_t rows = span.bottom - span.top;
    // A line's run list holds at most one run more than its pixels (and a leading 0); the image's
    // sides bound every line, whatever the scan rectangle says.
    const int64_t longest = std::max<int64_t>(static_cast<int64_t>(image.Width()) + image.Height() + 4, 100);
    std::vector<int32_t> runs(static_cast<size_t>(longest), 0);

    ScanRows(finder, image, threshold, runs);
    bool oneThreshold = true;
    if (!stats.analysed) {
        AnalyseLevels(stats);
        const int32_t twoLevel = TwoLevelThreshold(stats, threshold);
        if (IsTwoLevel(stats) && twoLevel != threshold) {
            threshold = twoLevel;
            ScanRows(finder, image, threshold, runs);
            oneThreshold = false;
        }
    }

    RowBuckets buckets;
    std::vector<RowTrackEntry> rowEntries = FilterRowTracks(finder, span.top, rows, buckets);
    ScanColumns(finder, image, threshold, runs);
    std::vector<std::unique_ptr<FinderCandidate>> candidates =
        PairFinderTracks(finder, span.top, rows, rowEntries, buckets);
    TripleCandidates split = SplitCandidates(candidates);
    finder.candidatesSeen += static_cast<int32_t>(split.upright.size() + split.foreshortened.size());
    // Rows scanned at two thresholds hold the tracks of both: no later pass scans so.
    if (oneThreshold) KeepForReuse(finder, image, threshold, split);
    if (split.upright.size() + split.foreshortened.size() >= 3) {
        SearchTriples(finder, std::move(split), image, threshold, collector, oneThreshold ? &finder.reuse : nullptr);
    }
    finder.startTracks.clear();
    finder.stopTracks.clear();
}

std::unique_ptr<SymbologyDecoder> CreateQrFinder(const DecoderSetup& setup) {
    auto finder = std::make_unique<QrFinder>(setup.rectWidth, setup.rectHeight);
    finder->recoveryOption = setup.recovery;
    return finder;
}
