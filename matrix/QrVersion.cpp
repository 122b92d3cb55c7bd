/*
 * Gets a version in two ways. EstimateVersion needs just two finder centres: it turns their
 * spacing in modules into a version and, from 7 up, samples the block beside one finder straight
 * from the image. ReadVersionInformation needs a grid already laid for some version and samples
 * both blocks through it. Both gather the 18 bits in the same order and pass them to
 * MatchVersionInformation, where 0 means no match.
 */
#include "matrix/QrVersion.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "image/BarImage.h"

namespace {

constexpr int32_t kVersionInfoBits = 18;
constexpr int32_t kMaxVersionInfoErrors = 3;

// Stays 0 when both tracks are missing or empty; EstimateVersion then gets a module size of 0 and
// gives up.
int32_t LargestHitExtent(const FinderCandidate& finder) {
    int32_t w = 0;
    if (finder.rowTrack != nullptr) {
        for (const PatternHit& hit : finder.rowTrack->hits) w = std::max(w, hit.width);
    }
    if (finder.columnTrack != nullptr) {
        for (const PatternHit& hit : finder.columnTrack->hits) w = std::max(w, hit.height);
    }
    return w;
}

}  // namespace

int32_t MatchVersionInformation(uint32_t bits) {
    // One more than 18 bits can differ by, so the first codeword compared always replaces it.
    int32_t bestDistance = kVersionInfoBits + 1;
    int32_t bestVersion = 0;
    for (int32_t version = 7; version <= 40; ++version) {
        const uint32_t codeword = VersionInfo(version).versionInfo;
        const int32_t distance = static_cast<int32_t>(std::bitset<32>((codeword ^ bits) & 0x3FFFF).count());
        if (distance < bestDistance) {
            bestDistance = distance;
            bestVersion = version;
        }
    }
    // Three flipped bits in version 10's codeword give 3 * 256 + 10 = 778. A match is at least 7,
    // so it can't be mistaken for the 0 of a failure.
    if (bestDistance > kMaxVersionInfoErrors) return 0;
    return PackVersionReading(bestDistance, bestVersion);
}

int32_t EstimateVersion(const FinderCandidate& corner, const FinderCandidate& other, const BarImage& image,
                        int32_t threshold, bool otherIsXAxis) {
    const double dx = other.centre.x - corner.centre.x;
    const double dy = other.centre.y - corner.centre.y;
    const double major = std::abs(dy) < std::abs(dx) ? dx : dy;
    const double distance = Distance(other.centre, corner.centre);
    // Written as a negation so that a NaN is turned away along with zero, before the divisions
    // below.
    if (!(distance > 0)) return 0;
    const Point u{dx / distance, dy / distance};

    // A scan line across a finder tilted by angle theta sees 7m / cos(theta).
    const int32_t w = LargestHitExtent(other);
    const double module = w * std::abs(major) / distance / 7;
    if (!(module > 0)) return 0;
    // Finder centres lie 4 * version + 10 modules apart, and the added half makes the later
    // truncation round to nearest. A spacing of 37 modules gives 6.75 + 0.5 = 7.25, hence version
    // 7.
    const double estimate = (distance / module - 10) * 0.25 + 0.5;
    if (estimate < 1) return 1;
    // Capped before the cast, as converting a double beyond the int32_t range is undefined.
    const int32_t v = estimate > 1e6 ? 1000000 : static_cast<int32_t>(estimate);
    if (v <= 6) return PackVersionReading(0, v);

    // Version information: 6 x 3 modules beside the other finder, on the side away from the corner.
    const Point p = otherIsXAxis ? Point{-u.y, u.x} : Point{u.y, -u.x};
    uint32_t bits = 0;
    // g steps from the other finder's centre back towards the corner and k steps across. In
    // version 7 that centre is in column 41, so g = -7 is column 34 and k = -3 is row 0, which is
    // bit 0; g = -5 with k = 2 is bit 17.
    for (int32_t g = -5; g >= -7; --g) {
        for (int32_t k = -3; k <= 2; ++k) {
            const double x = other.centre.x + g * module * u.x + k * module * p.x;
            const double y = other.centre.y + g * module * u.y + k * module * p.y;
            if (!image.IsLight(TruncateCoordinate(x), TruncateCoordinate(y), threshold)) {
                bits |= 1u << (3 * (k + 3) + (g + 7));
            }
        }
    }
    const int32_t matched = MatchVersionInformation(bits);
    if (matched != 0) return matched;
    // Without a match the spacing alone decides, with an error count of 0. An estimate above 40
    // still had its chance to be corrected by the block, but is no version by itself.
    return PackVersionReading(0, v <= 40 ? v : 0);
}

int32_t ReadVersionInformation(const SamplingGrid& grid) {
    if (grid.image == nullptr || grid.version < 1 || grid.version > 40) return 0;
    // The grid's version fixes where the blocks are sought; the version read from them may differ
    // from it.
    const int32_t n = QrSymbolSize(grid.version);
    // Bit i lies at row i / 3, column n - 11 + i % 3 of the block beside B, and transposed beside C.
    uint32_t besideB = 0, besideC = 0;
    for (int32_t i = 0; i < kVersionInfoBits; ++i) {
        const PointI p = ModuleToImage(grid, n - 11 + i % 3, i / 3);
        const PointI q = ModuleToImage(grid, i / 3, n - 11 + i % 3);
        if (grid.image->Pixel(p.x, p.y) < grid.threshold) besideB |= 1u << i;
        if (grid.image->Pixel(q.x, q.y) < grid.threshold) besideC |= 1u << i;
    }
    const int32_t fromB = MatchVersionInformation(besideB);
    const int32_t fromC = MatchVersionInformation(besideC);
    // A failed side must drop out before the comparison below, where its 0 would win as the
    // smaller. If both failed, this returns 0.
    if (fromB == 0) return fromC;
    if (fromC == 0) return fromB;
    // Packed readings order by their errors first: the smaller is the one read with fewer.
    return fromC < fromB ? fromC : fromB;
}
