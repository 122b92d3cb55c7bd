#include "postal/PostalDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "image/BarImage.h"
#include "pipeline/DecoderSetup.h"
#include "pipeline/ScanLines.h"
#include "postal/FourStateFields.h"

namespace {

constexpr int32_t kPatternId = 1;
// Digit weights of the five bars of a PostNet or PLANET digit; 7 + 4 stands for 0.
constexpr int32_t kTwoStateWeights[5] = {7, 4, 2, 1, 0};
// Row and column weights of the four bars of an RM4SCC character.
constexpr int32_t kRm4sccWeights[4] = {4, 2, 1, 0};

bool IsFourState(int32_t type) { return type >= PostalDecoder::kRm4scc; }

// A box with its axes named after the symbol: u runs along the scan direction's axis (x for
// rows, y for columns), v across it.
struct AxisBox {
    int32_t u0 = 0;
    int32_t v0 = 0;
    int32_t uExtent = 0;
    int32_t vExtent = 0;
    int32_t UEnd() const { return u0 + uExtent; }
    int32_t VEnd() const { return v0 + vExtent; }
};

// Segment coordinates this far out cannot belong to a symbol on any page the reader opens.
constexpr double kCoordinateLimit = 1.0e7;

bool AxisBoxOf(const EdgeSegment& segment, bool horizontal, AxisBox& box) {
    const double xs[2] = {segment.first.x, segment.second.x};
    const double ys[2] = {segment.first.y, segment.second.y};
    for (double value : {xs[0], xs[1], ys[0], ys[1]}) {
        if (!std::isfinite(value) || std::fabs(value) > kCoordinateLimit) return false;
    }
    const int32_t x = static_cast<int32_t>(std::min(xs[0], xs[1]));
    const int32_t y = static_cast<int32_t>(std::min(ys[0], ys[1]));
    const int32_t width = static_cast<int32_t>(std::fabs(xs[1] - xs[0]));
    const int32_t height = static_cast<int32_t>(std::fabs(ys[1] - ys[0]));
    box = horizontal ? AxisBox{x, y, width, height} : AxisBox{y, x, height, width};
    return true;
}

// Reading along +u (left to right, top to bottom).
bool ReadsForward(int32_t direction) { return direction == kScanRight || direction == kScanDown; }
// The symbol's upright top lies toward smaller v: rows read left to right, columns bottom to top.
bool TopTowardSmallerV(int32_t direction) { return direction == kScanRight || direction == kScanUp; }

// Index of the largest (smallest when lowest) height of group[0 .. size-1], skipping one index;
// the first of equals.
int32_t Extreme(const int32_t* group, int32_t size, int32_t skip, bool lowest) {
    int32_t best = -1;
    for (int32_t i = 0; i < size; ++i) {
        if (i == skip) continue;
        if (best < 0 || (lowest ? group[i] < group[best] : group[i] > group[best])) best = i;
    }
    return best;
}

// Positions of the two tallest bars of a group whose second tallest stands at least 1.5 times
// above every other bar; false otherwise.
bool TwoTallest(const int32_t* group, int32_t size, int32_t& first, int32_t& second) {
    first = Extreme(group, size, -1, false);
    second = Extreme(group, size, first, false);
    for (int32_t i = 0; i < size; ++i) {
        if (i != first && i != second && group[second] < (group[i] * 3) / 2) return false;
    }
    return true;
}

bool TwoShortest(const int32_t* group, int32_t size, int32_t& first, int32_t& second) {
    first = Extreme(group, size, -1, true);
    second = Extreme(group, size, first, true);
    for (int32_t i = 0; i < size; ++i) {
        if (i != first && i != second && (group[i] * 2) / 3 < group[second]) return false;
    }
    return true;
}

// Heights of bars; the bar positions are not needed once the bars are found.
std::vector<int32_t> Heights(const std::vector<PostalBar>& bars) {
    std::vector<int32_t> heights;
    heights.reserve(bars.size());
    for (const PostalBar& bar : bars) heights.push_back(bar.height);
    return heights;
}

// Whether a pixel of the box x0..x1, y0..y1 (inclusive, cut to the image) outside column
// skipX and row skipY is at most the threshold; the image's rows are read from its row table,
// each made first.
bool AnyDarkInBox(const BarImage& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t skipX,
                  int32_t skipY, int32_t threshold) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.Width() - 1);
    y1 = std::min(y1, image.Height() - 1);
    if (x0 > x1 || y0 > y1) return false;
    const auto anyDark = [threshold](const uint8_t* pixels, int32_t from, int32_t to) {
        for (int32_t x = from; x <= to; ++x) {
            if (pixels[x] <= threshold) return true;
        }
        return false;
    };
    for (int32_t y = y0; y <= y1; ++y) {
        if (y == skipY) continue;
        image.PrepareRows(y, y);
        const uint8_t* row = image.GreyRows()[y];
        if (skipX < x0 || skipX > x1) {
            if (anyDark(row, x0, x1)) return true;
        } else if (anyDark(row, x0, skipX - 1) || anyDark(row, skipX + 1, x1)) {
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {

const SymbologyTraits& PostalTraits(int32_t symbologyType) {
    switch (symbologyType) {
        case PostalDecoder::kPlanet: return kPlanetTraits;
        case PostalDecoder::kRm4scc: return kRm4sccTraits;
        case PostalDecoder::kAustraliaPost: return kAustraliaPostTraits;
        case PostalDecoder::kIntelligentMail: return kIntelligentMailTraits;
        default: return kPostNetTraits;
    }
}

}  // namespace

PostalDecoder::PostalDecoder(int32_t symbologyType, int32_t quietZoneReducer, const BarImage* image)
    : SymbologyDecoder(PostalTraits(symbologyType)), quietZoneReducer_(std::clamp(quietZoneReducer, 1, 3)), image_(image) {}

std::string PostalDecoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = false;
    std::string text;
    if (values == nullptr) return text;
    for (int32_t i = 0; i < count; ++i) text += static_cast<char>(values[i] & 0xFF);
    return text;
}

bool PostalDecoder::IsRegularWindow(const int32_t* runs) {
    int32_t total = 0;
    for (int32_t i = 0; i < kWindowRuns; ++i) total += runs[i];
    const int32_t low = 7 * total / 32;
    const int32_t high = 11 * total / 32;
    for (int32_t i = 0; i < kWindowRuns; ++i) {
        if (runs[i] > total / 5) return false;
        if (i + 1 < kWindowRuns) {
            const int32_t pair = runs[i] + runs[i + 1];
            if (pair <= low || pair >= high) return false;
        }
    }
    return true;
}

void PostalDecoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t /*lineCoord*/,
                             int32_t direction, int32_t threshold) {
    if (runs == nullptr) return;
    const int32_t g = quietZoneReducer_;
    // Scan-line runs: element 0 is a space, odd elements are bars; a bar cut by the line's start
    // cannot begin a window.
    for (int32_t i = runs[0] == 0 ? 3 : 1; i + kWindowRuns <= count; i += 2) {
        int32_t f = 0;
        for (int32_t k = 0; k < kWindowRuns; ++k) f += runs[i + k];
        const int32_t q0 = runs[i - 1];
        const bool hasNextBar = i + kWindowRuns < count;
        const int32_t q9 = hasNextBar ? runs[i + 8] : 0;
        const bool start = (i == 1 || q0 > f / (2 * g)) && hasNextBar && q9 < f / 4;
        const bool stop = q0 < f / 4 && i + 9 < count && (i + 9 == count - 1 || (f + q9) / (2 * g) < runs[i + 9]);
        if ((!start && !stop) || !IsRegularWindow(runs + i)) continue;
        int32_t before = 0;
        for (int32_t k = 0; k < i; ++k) before += runs[k];
        const LineWalk walk{x0, y0, direction};
        const int32_t pitch = f / 4;
        if (start && !BarBeside(walk, before - pitch - pitch / 4, before - pitch / 4, pitch, threshold)) {
            AddPatternHit(y0, runs, x0, i, kWindowRuns, direction, kPatternId, true, threshold);
        }
        const int32_t end = before + f + q9;
        if (stop && !BarBeside(walk, end + pitch / 4, end + pitch + pitch / 4, pitch, threshold)) {
            AddPatternHit(y0, runs, x0, i, kWindowRuns + 1, direction, kPatternId, false, threshold);
        }
    }
}

bool PostalDecoder::BarBeside(const LineWalk& walk, int32_t from, int32_t to, int32_t pitch, int32_t threshold) const {
    // Two-state symbols have all bars on the rows of their short bars; only the four-state band
    // of trackers meets the symbol's end bars at a slant.
    if (!IsFourState(type) || image_ == nullptr || pitch <= 0) return false;
    const int32_t sign = ReadsForward(walk.direction) ? 1 : -1;
    const bool horizontal = IsHorizontal(walk.direction);
    if (from > to) return false;
    // The pixels read lie in a box: along the line from `from` to `to`, across it two pitches
    // on either side but not on the line itself. Below white, the pixels beyond the page are
    // never dark, so the box cut to the page is searched a row at a time.
    if (threshold < 255 && image_->GreyRows() != nullptr) {
        const int32_t along0 = sign > 0 ? from : -to, along1 = sign > 0 ? to : -from;
        const int32_t x0 = horizontal ? walk.x0 + along0 : walk.x0 - 2 * pitch;
        const int32_t x1 = horizontal ? walk.x0 + along1 : walk.x0 + 2 * pitch;
        const int32_t y0 = horizontal ? walk.y0 - 2 * pitch : walk.y0 + along0;
        const int32_t y1 = horizontal ? walk.y0 + 2 * pitch : walk.y0 + along1;
        return AnyDarkInBox(*image_, x0, y0, x1, y1, horizontal ? -1 : walk.x0, horizontal ? walk.y0 : -1, threshold);
    }
    for (int32_t offset = -2 * pitch; offset <= 2 * pitch; ++offset) {
        if (offset == 0) continue;
        for (int32_t along = from; along <= to; ++along) {
            const int32_t x = horizontal ? walk.x0 + sign * along : walk.x0 + offset;
            const int32_t y = horizontal ? walk.y0 + offset : walk.y0 + sign * along;
            if (image_->Pixel(x, y) <= threshold) return true;
        }
    }
    return false;
}

int32_t PostalDecoder::CountFromRuns(int32_t runCount) {
    switch (type) {
        case kPostNet:
            return runCount == 63 ? 6 : runCount == 103 ? 10 : runCount == 123 ? 12 : -1;
        case kPlanet:
            return runCount == 123 ? 12 : runCount == 143 ? 14 : -1;
        case kRm4scc:
            return runCount == 67 ? 8 : runCount == 75 ? 9 : runCount == 83 ? 10 : -1;
        case kAustraliaPost:
            return runCount == 73 ? 8 : runCount == 103 ? 9 : runCount == 133 ? 10 : -1;
        case kIntelligentMail:
            return runCount == 129 ? 32 : -1;
        default:
            return -1;
    }
}

int32_t PostalDecoder::MostBars() const {
    switch (type) {
        case kPostNet: return 62;
        case kPlanet: return 72;
        case kRm4scc: return 42;
        case kAustraliaPost: return 67;
        default: return 65;
    }
}

bool PostalDecoder::FindBars(const std::vector<int32_t>& profile, int32_t maxBars, std::vector<PostalBar>& bars) {
    bars.clear();
    const int32_t length = static_cast<int32_t>(profile.size());
    if (length < 2) return false;
    int64_t sum = 0;
    int32_t largest = 0;
    for (int32_t count : profile) {
        sum += count;
        largest = std::max(largest, count);
    }
    // The mean is compared exactly (count * length against the sum): symbols a few pixels high
    // have means below 2, and a truncated half-mean of 0 would make every empty column a bar.
    if (sum * 20 < static_cast<int64_t>(largest) * length) return false;
    const auto isBar = [&](int32_t count) { return count > 0 && 2 * static_cast<int64_t>(count) * length >= sum; };
    // The last position never starts a bar: a bar still running there ends at the one before.
    for (int32_t k = 0; k <= length - 2 && static_cast<int32_t>(bars.size()) < maxBars; ++k) {
        if (!isBar(profile[k])) continue;
        PostalBar bar{profile[k], k};
        for (; k + 1 <= length - 2 && isBar(profile[k + 1]); ++k) {
            if (profile[k + 1] > bar.height) bar = PostalBar{profile[k + 1], k + 1};
        }
        bars.push_back(bar);
    }
    return true;
}

std::string PostalDecoder::DecodeTwoState(const std::vector<int32_t>& heights, bool planet) {
    const int32_t n = static_cast<int32_t>(heights.size());
    if (n < 7 || (n - 2) % 5 != 0) return {};
    std::string text;
    int32_t sum = 0;
    const int32_t groups = (n - 2) / 5;
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t* bars = &heights[1 + 5 * group];
        int32_t first = 0, second = 0;
        if (!(planet ? TwoShortest(bars, 5, first, second) : TwoTallest(bars, 5, first, second))) return {};
        int32_t digit = kTwoStateWeights[first] + kTwoStateWeights[second];
        if (digit == 11) digit = 0;
        sum += digit;
        if (group + 1 < groups) text += static_cast<char>('0' + digit);
    }
    return sum % 10 == 0 ? text : std::string();
}

std::string PostalDecoder::DecodeRm4scc(const std::vector<int32_t>& heightsA, const std::vector<int32_t>& heightsB) {
    const int32_t n = static_cast<int32_t>(heightsA.size());
    if (heightsB.size() != heightsA.size() || n < 10 || (n - 2) % 4 != 0) return {};
    const int32_t groups = (n - 2) / 4;
    std::string text;
    int32_t rowSum = 0, columnSum = 0;
    for (int32_t group = 0; group < groups; ++group) {
        int32_t rowAndColumn[2] = {};
        const std::vector<int32_t>* halves[2] = {&heightsA, &heightsB};
        for (int32_t half = 0; half < 2; ++half) {
            int32_t first = 0, second = 0;
            if (!TwoTallest(&(*halves[half])[1 + 4 * group], 4, first, second)) return {};
            rowAndColumn[half] = kRm4sccWeights[first] + kRm4sccWeights[second];
        }
        const int32_t row = rowAndColumn[0];
        const int32_t column = rowAndColumn[1];
        if (group + 1 == groups) {
            const int32_t checkRow = rowSum % 6 == 0 ? 6 : rowSum % 6;
            const int32_t checkColumn = columnSum % 6 == 0 ? 6 : columnSum % 6;
            if (row != checkRow || column != checkColumn) return {};
            break;
        }
        rowSum += row;
        columnSum += column;
        const int32_t index = 6 * (row - 1) + (column - 1);
        text += static_cast<char>(index < 10 ? '0' + index : 'A' + index - 10);
    }
    return text;
}

std::string PostalDecoder::TextFromProfiles(const std::vector<int32_t>& profileA,
                                            const std::vector<int32_t>& profileB) {
    const int32_t maxBars = MostBars() + 1;
    std::vector<PostalBar> barsA, barsB;
    if (!FindBars(profileA, maxBars, barsA)) return {};
    if (CountFromRuns(2 * static_cast<int32_t>(barsA.size()) - 1) == -1) return {};
    if (!IsFourState(type)) return DecodeTwoState(Heights(barsA), type == kPlanet);

    if (!FindBars(profileB, maxBars, barsB) || barsB.size() != barsA.size()) return {};
    const std::vector<int32_t> heightsA = Heights(barsA);
    const std::vector<int32_t> heightsB = Heights(barsB);
    switch (type) {
        case kRm4scc: return DecodeRm4scc(heightsA, heightsB);
        case kAustraliaPost: return DecodeAustraliaPost(heightsA, heightsB);
        default: return DecodeIntelligentMail(heightsA, heightsB);
    }
}

namespace {

// The page seen in symbol axes; pixels outside the image read as white.
class AxisImage {
public:
    AxisImage(const BarImage& image, bool horizontal) : image_(image), horizontal_(horizontal) {}
    bool IsDark(int32_t u, int32_t v, int32_t threshold) const {
        return (horizontal_ ? image_.Pixel(u, v) : image_.Pixel(v, u)) <= threshold;
    }
    int32_t AcrossSize() const { return horizontal_ ? image_.Height() : image_.Width(); }
    int32_t AlongSize() const { return horizontal_ ? image_.Width() : image_.Height(); }
    // Runs along the segment (u1, v1) - (u2, v2).
    int32_t Sample(int32_t u1, int32_t v1, int32_t u2, int32_t v2, int32_t threshold1, int32_t threshold2,
                   int32_t* buffer) const {
        if (horizontal_) return SampleLine(image_, u1, v1, u2, v2, buffer, threshold1, threshold2, false);
        return SampleLine(image_, v1, u1, v2, u2, buffer, threshold1, threshold2, false);
    }

private:
    const BarImage& image_;
    bool horizontal_;
};

// Intelligent Mail boxes grow from the tracker band the tracks were found on, a step at a time,
// until a line joining the two boxes crosses no more bars; false when none is found within the
// limit. The line runs from u1 on the start box to u2 on the stop box.
bool GrowStepwise(const AxisImage& image, AxisBox& start, AxisBox& stop, int32_t u1, int32_t u2, int32_t length,
                  int32_t startThreshold, int32_t stopThreshold, int32_t* buffer) {
    const int32_t step = 9 * length / 1290 + 1;
    const int32_t limit = 9 * length / 129;
    int32_t grown[2] = {-1, -1};
    for (int32_t side = 0; side < 2; ++side) {
        for (int32_t offset = step; offset <= limit; offset += step) {
            const int32_t v1 = side == 0 ? start.v0 - offset : start.VEnd() + offset;
            const int32_t v2 = side == 0 ? stop.v0 - offset : stop.VEnd() + offset;
            if (image.Sample(u1, v1, u2, v2, startThreshold, stopThreshold, buffer) <= 7) {
                grown[side] = offset;
                break;
            }
        }
        if (grown[side] < 0) return false;
    }
    for (AxisBox* box : {&start, &stop}) {
        box->v0 -= grown[0];
        box->vExtent += grown[0] + grown[1];
    }
    return true;
}

}  // namespace

std::string PostalDecoder::ReadSymbol(const PatternTrack& startTrack, const PatternTrack& stopTrack) {
    if (image_ == nullptr || startTrack.segment == nullptr || stopTrack.segment == nullptr) return {};
    const int32_t direction = startTrack.direction;
    if (direction < kScanLeft || direction > kScanDown) return {};
    const bool horizontal = IsHorizontal(direction);
    const AxisImage image(*image_, horizontal);
    AxisBox start, stop;
    if (!AxisBoxOf(*startTrack.segment, horizontal, start) || !AxisBoxOf(*stopTrack.segment, horizontal, stop)) {
        return {};
    }
    const bool forward = ReadsForward(direction);
    const int32_t length = std::abs(stop.UEnd() - start.u0);
    // A symbol is longer than its two end windows and lies on the page.
    if (length < 2 * kWindowRuns || length > 2 * image.AlongSize()) return {};
    if (start.vExtent > image.AcrossSize() || stop.vExtent > image.AcrossSize()) return {};

    const int32_t origin = forward ? start.u0 : start.UEnd();
    if (type == kIntelligentMail) {
        const size_t room = 4 * static_cast<size_t>(std::max(image.AlongSize(), image.AcrossSize())) + 8;
        if (sampleBuffer_.size() < room) sampleBuffer_.assign(room, 0);
        const int32_t end = forward ? stop.UEnd() : stop.u0;
        if (!GrowStepwise(image, start, stop, origin, end, length, startTrack.threshold, stopTrack.threshold,
                          sampleBuffer_.data())) {
            return {};
        }
    } else {
        for (AxisBox* box : {&start, &stop}) {
            const int32_t h = box->vExtent;
            if (IsFourState(type)) {
                // The tracks lie on the tracker band; ascenders and descenders reach out on both sides.
                box->v0 -= 2 * h;
                box->vExtent += 4 * h;
            } else {
                // The tracks lie where short and tall bars are both seen; the tall ones rise above.
                if (TopTowardSmallerV(direction)) box->v0 -= 2 * h;
                box->vExtent += 2 * h;
            }
        }
    }

    // Sweep of Q = S + 2 columns across the symbol, each interpolated between the stop box (k = Q)
    // and the start box (k = 0), into a profile of S + 3 positions.
    const int32_t q = length + 2;
    const bool sharedThreshold = startTrack.threshold == stopTrack.threshold;
    const auto interpolate = [q](int32_t atStart, int32_t atStop, int32_t k) {
        return static_cast<int32_t>(atStop + static_cast<int64_t>(atStart - atStop) * (q - k) / q);
    };
    const auto columnAt = [&](int32_t k, int32_t& u, int32_t& from, int32_t& to, int32_t& threshold) {
        u = forward ? origin + k : origin - k;
        threshold = sharedThreshold ? startTrack.threshold : interpolate(startTrack.threshold, stopTrack.threshold, k);
        // Pixels beyond the page are white: the column is cut to the page without changing a count.
        from = std::max(interpolate(start.v0, stop.v0, k), 0);
        to = std::min(interpolate(start.VEnd(), stop.VEnd(), k), image.AcrossSize());
    };

    const bool fourState = IsFourState(type);
    std::vector<int32_t> profileA(static_cast<size_t>(length) + 3, 0);
    std::vector<int32_t> profileB(fourState ? profileA.size() : 0, 0);
    // Intelligent Mail bars are thin and close: a symbol turned a little leans each bar across
    // the sweep's columns. The grown boxes reach just past the bars on both sides, so the line
    // through their middles is the symbol's centre line, and its slope the lean of the bars.
    const bool tiltCorrected = type == kIntelligentMail && horizontal;
    const double startMiddle = (start.v0 + start.VEnd()) / 2.0;
    const double slope = ((stop.v0 + stop.VEnd()) / 2.0 - startMiddle) / q;
    const int32_t positions = static_cast<int32_t>(profileA.size());
    // The sweep reads grey images from their row table, the rows it crosses made first: along
    // rows those between the boxes' outer sides (every column lies between them), along
    // columns those of the columns' positions.
    const uint8_t* const* rows = image_->GreyRows();
    if (rows != nullptr) {
        const int32_t lowestV = std::max(std::min(start.v0, stop.v0), 0);
        const int32_t highestV = std::min(std::max(start.VEnd(), stop.VEnd()), image.AcrossSize()) - 1;
        const int32_t lastU = forward ? origin + q - 1 : origin - q + 1;
        if (horizontal) {
            image_->PrepareRows(lowestV, highestV);
        } else {
            image_->PrepareRows(std::max(std::min(origin, lastU), 0), std::max(origin, lastU));
        }
        rows = image_->GreyRows();
    }
    const int32_t alongSize = image.AlongSize();
    for (int32_t k = 0; k < q; ++k) {
        int32_t u = 0, from = 0, to = 0, threshold = 0;
        columnAt(k, u, from, to, threshold);
        const int32_t middle = tiltCorrected ? static_cast<int32_t>(k * slope + startMiddle) : (from + to) / 2;
        // Pixels beyond the page are white (255).
        const bool onPage = u >= 0 && u < alongSize;
        const uint8_t* line = rows != nullptr && onPage && !horizontal ? rows[u] : nullptr;
        const auto dark = [&](int32_t v) {
            if (rows == nullptr) return image.IsDark(u, v, threshold);
            if (!onPage) return 255 <= threshold;
            return (line != nullptr ? line[v] : rows[v][u]) <= threshold;
        };
        for (int32_t v = from; v < to; ++v) {
            if (!dark(v)) continue;
            if (!fourState) {
                ++profileA[k];
                continue;
            }
            // Rows: A is the upper half; columns: A lies to the right of the middle.
            const bool inA = horizontal ? v < middle : v > middle;
            int32_t position = k;
            if (tiltCorrected) {
                // A tilted bar leans across the centre line: a pixel d above it belongs to the bar
                // that meets the line d * slope further on.
                position = k + static_cast<int32_t>((v - middle) * slope);
                if (position < 0 || position >= positions) continue;
            }
            ++(inA ? profileA : profileB)[position];
        }
    }
    // Read backward, the sweep's first half is the symbol's lower one.
    if (fourState && !forward) std::swap(profileA, profileB);
    return TextFromProfiles(profileA, profileB);
}

bool PostalDecoder::DecodeRuns(int32_t /*count*/, const int32_t* /*runs*/, PatternTrack* startTrack,
                               PatternTrack* stopTrack) {
    if (startTrack == nullptr || stopTrack == nullptr) return false;
    const DecodedPair* decoded = nullptr;
    for (const DecodedPair& pair : decodedPairs_) {
        if (pair.startTrack == startTrack && pair.stopTrack == stopTrack) decoded = &pair;
    }
    if (decoded == nullptr) {
        decodedPairs_.push_back(DecodedPair{startTrack, stopTrack, ReadSymbol(*startTrack, *stopTrack)});
        decoded = &decodedPairs_.back();
    }
    if (decoded->text.empty()) return false;

    // Every read makes a candidate of its own; the framework keeps one per track pair.
    std::vector<int16_t> values(decoded->text.begin(), decoded->text.end());
    auto candidate = std::make_unique<SymbolCandidate>();
    candidate->startTrack = startTrack;
    candidate->stopTrack = stopTrack;
    candidate->type = type;
    candidate->direction = startTrack->direction;
    candidate->lines = 1;
    candidate->sequenceLength = static_cast<int32_t>(values.size());
    candidate->sequences.push_back(CodeSequence{std::move(values), 1});
    candidates.push_back(std::move(candidate));
    return true;
}

namespace {

std::unique_ptr<SymbologyDecoder> CreatePostal(int32_t type, const DecoderSetup& setup) {
    return std::make_unique<PostalDecoder>(type, setup.quietZoneReducer, setup.page);
}

}  // namespace

std::unique_ptr<SymbologyDecoder> CreatePostNetDecoder(const DecoderSetup& setup) {
    return CreatePostal(PostalDecoder::kPostNet, setup);
}
std::unique_ptr<SymbologyDecoder> CreatePlanetDecoder(const DecoderSetup& setup) {
    return CreatePostal(PostalDecoder::kPlanet, setup);
}
std::unique_ptr<SymbologyDecoder> CreateRm4sccDecoder(const DecoderSetup& setup) {
    return CreatePostal(PostalDecoder::kRm4scc, setup);
}
std::unique_ptr<SymbologyDecoder> CreateAustraliaPostDecoder(const DecoderSetup& setup) {
    return CreatePostal(PostalDecoder::kAustraliaPost, setup);
}
std::unique_ptr<SymbologyDecoder> CreateIntelligentMailDecoder(const DecoderSetup& setup) {
    return CreatePostal(PostalDecoder::kIntelligentMail, setup);
}
