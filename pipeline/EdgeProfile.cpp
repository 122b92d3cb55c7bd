#include "pipeline/EdgeProfile.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image/GreyPixels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Below this slope (grey levels per pixel, after averaging three rows) a peak is paper grain or
// sensor noise rather than the side of a bar.
constexpr float kMinEdgeSlope = 5.0f;
// A peak must reach this share of the steepest slope within kNeighbourhood pixels of it: a bar's
// edge stands out from the texture beside it, whatever the local contrast.
constexpr float kRelativeEdgeSlope = 0.2f;
constexpr int32_t kNeighbourhood = 12;
// Between two edges of one kind a blurred narrow bar or space leaves only a shallow dip or bump
// whose sides fall below the thresholds above. It counts when its sides reach kMinWeakSlope and
// the profile turns back by kMinDipDepth grey levels: more than sensor noise after averaging.
constexpr float kMinWeakSlope = 2.5f;
constexpr float kMinDipDepth = 5.0f;
constexpr uint8_t kDark = 0;
constexpr uint8_t kLight = 255;

// Slope peak at difference index i (between pixels i and i + 1), refined by a parabola through
// the three differences around it.
double PeakPosition(const std::vector<float>& slope, size_t i) {
    const double before = i > 0 ? slope[i - 1] : slope[i];
    const double after = i + 1 < slope.size() ? slope[i + 1] : slope[i];
    const double curvature = before - 2.0 * slope[i] + after;
    double offset = curvature != 0 ? 0.5 * (before - after) / curvature : 0.0;
    offset = std::clamp(offset, -0.5, 0.5);
    return static_cast<double>(i) + 0.5 + offset;
}

// Writes one output row of outWidth pixels: pixel X samples the source position
// samplePosition[X] ((X + 0.5) / scale - 0.5) and takes the colour the last edge before it set.
void RenderEdgeRow(const std::vector<ProfileEdge>& edges, int32_t scale, const double* samplePosition, uint8_t* out,
                   int32_t outWidth) {
    uint8_t colour = edges.empty() || edges.front().toDark ? kLight : kDark;
    size_t next = 0;
    int32_t x = 0;
    while (x < outWidth) {
        // Pixels up to the next edge keep the colour: the first pixel at or past that edge is
        // estimated from the edge's position and settled against the sample positions, which
        // rise with the pixel: from any start the two loops end on the same pixel, so the
        // estimate (about the ceiling) needs no exact rounding.
        int32_t end = outWidth;
        if (next < edges.size()) {
            const double estimate = std::min((edges[next].position + 0.5) * scale + 0.5, static_cast<double>(outWidth));
            end = std::clamp(static_cast<int32_t>(std::max(estimate, 0.0)), x, outWidth);
            while (end > x && edges[next].position <= samplePosition[end - 1]) --end;
            while (end < outWidth && edges[next].position > samplePosition[end]) ++end;
        }
        std::fill(out + x, out + end, colour);
        x = end;
        if (x == outWidth) break;
        // Every edge at or before this pixel's position applies; the last one sets the colour.
        const double position = samplePosition[x];
        while (next < edges.size() && edges[next].position <= position) {
            colour = edges[next].toDark ? kDark : kLight;
            ++next;
        }
    }
}

// The edge of the other kind between difference indices `from` and `to` (exclusive) that two
// edges of kind `toDark` enclose: the steepest slope of the other sign there, if it is at least
// kMinWeakSlope and the run of that sign around it turns the profile back by kMinDipDepth.
// Returns the difference index, or -1 when the profile does not turn back between them.
int64_t EnclosedEdge(const std::vector<float>& slope, size_t from, size_t to, bool toDark) {
    // The other kind turns light (rising profile) between two edges that turn dark, and dark
    // between two that turn light; `sign` makes its slopes positive.
    const float sign = toDark ? 1.0f : -1.0f;
    int64_t best = -1;
    float bestSlope = kMinWeakSlope;
    for (size_t j = from + 1; j < to; ++j) {
        if (sign * slope[j] >= bestSlope) {
            best = static_cast<int64_t>(j);
            bestSlope = sign * slope[j];
        }
    }
    if (best < 0) return -1;
    float depth = 0;
    for (size_t j = static_cast<size_t>(best); j > from && sign * slope[j] > 0; --j) depth += sign * slope[j];
    for (size_t j = static_cast<size_t>(best) + 1; j < to && sign * slope[j] > 0; ++j) depth += sign * slope[j];
    return depth >= kMinDipDepth ? best : -1;
}

}  // namespace

namespace {

// slope[i] = profile[i + 1] - profile[i] and magnitude[i] = |slope[i]| for i < count.
void Differences(const float* profile, size_t count, float* slope, float* magnitude) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 signBit = _mm_set1_ps(-0.0f);
    for (; i + 4 <= count; i += 4) {
        const __m128 difference = _mm_sub_ps(_mm_loadu_ps(profile + i + 1), _mm_loadu_ps(profile + i));
        _mm_storeu_ps(slope + i, difference);
        _mm_storeu_ps(magnitude + i, _mm_andnot_ps(signBit, difference));
    }
#endif
    for (; i < count; ++i) {
        slope[i] = profile[i + 1] - profile[i];
        magnitude[i] = std::fabs(slope[i]);
    }
}

// Whether difference i is a slope peak worth a closer look: at least kMinEdgeSlope, not below
// the difference before it and above the one after, both taken in the direction of its own
// slope (0 beyond the profile's ends), so that a flat top counts once.
inline bool IsPeak(const float* slope, const float* magnitude, size_t count, size_t i) {
    const float s = magnitude[i];
    if (s < kMinEdgeSlope) return false;
    const bool rising = slope[i] > 0;
    const float before = i > 0 ? (rising ? slope[i - 1] : -slope[i - 1]) : 0.0f;
    const float after = i + 1 < count ? (rising ? slope[i + 1] : -slope[i + 1]) : 0.0f;
    return !(s < before || s <= after);
}

// Writes the indices of the peaks (IsPeak) in order to the front of `peaks`, which grows to room
// for every difference, and returns their number. Most differences of a row are far below
// kMinEdgeSlope; four at a time are tested at once.
size_t FindPeaks(const float* slope, const float* magnitude, size_t count, std::vector<uint32_t>& peaks) {
    if (count == 0) return 0;
    if (peaks.size() < count) peaks.resize(count);
    uint32_t* const found = peaks.data();
    size_t n = 0;
    if (IsPeak(slope, magnitude, count, 0)) found[n++] = 0;
    size_t i = 1;
#if defined(__SSE2__)
    // Differences 1 .. count - 2 have both neighbours. A neighbour taken in the direction of a
    // difference's slope is the neighbour with its sign flipped when the slope falls; a slope of
    // 0 never reaches kMinEdgeSlope, so its direction does not matter.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 minSlope = _mm_set1_ps(kMinEdgeSlope);
    for (; i + 4 <= count - 1; i += 4) {
        const __m128 centre = _mm_loadu_ps(slope + i);
        const __m128 s = _mm_loadu_ps(magnitude + i);
        const __m128 flip = _mm_and_ps(centre, signBit);
        const __m128 before = _mm_xor_ps(_mm_loadu_ps(slope + i - 1), flip);
        const __m128 after = _mm_xor_ps(_mm_loadu_ps(slope + i + 1), flip);
        const __m128 peak = _mm_and_ps(_mm_cmpge_ps(s, minSlope), _mm_and_ps(_mm_cmpge_ps(s, before), _mm_cmpgt_ps(s, after)));
        for (int bits = _mm_movemask_ps(peak); bits != 0; bits &= bits - 1) {
            found[n++] = static_cast<uint32_t>(i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits))));
        }
    }
#endif
    for (; i < count; ++i) {
        if (IsPeak(slope, magnitude, count, i)) found[n++] = static_cast<uint32_t>(i);
    }
    return n;
}

// The largest of magnitude[from .. to], both inclusive (from <= to). Four running maxima break
// the chain of dependent comparisons; the maximum is the same in any order.
float WindowMaximum(const float* magnitude, size_t from, size_t to) {
    const size_t end = to + 1;
    size_t i = from;
#if defined(__SSE2__)
    if (end - from >= 4) {
        __m128 maximum = _mm_loadu_ps(magnitude + i);
        for (i += 4; i + 4 <= end; i += 4) maximum = _mm_max_ps(maximum, _mm_loadu_ps(magnitude + i));
        // The last four (overlapping the ones before) close the window.
        maximum = _mm_max_ps(maximum, _mm_loadu_ps(magnitude + end - 4));
        maximum = _mm_max_ps(maximum, _mm_shuffle_ps(maximum, maximum, _MM_SHUFFLE(1, 0, 3, 2)));
        maximum = _mm_max_ps(maximum, _mm_shuffle_ps(maximum, maximum, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtss_f32(maximum);
    }
#endif
    float maximum = magnitude[i];
    for (++i; i < end; ++i) maximum = std::max(maximum, magnitude[i]);
    return maximum;
}

}  // namespace

const std::vector<ProfileEdge>& ProfileEdgeFinder::Find(const float* profile, int32_t n) {
    edges_.clear();
    strength_.clear();
    index_.clear();
    if (profile == nullptr || n < 3) return edges_;
    const size_t count = static_cast<size_t>(n - 1);
    slope_.resize(count);
    magnitude_.resize(count);
    Differences(profile, count, slope_.data(), magnitude_.data());
    const size_t peakCount = FindPeaks(slope_.data(), magnitude_.data(), count, peaks_);
    // A kept edge's fields are stored one by one: an edge built whole on the stack and copied in
    // is read back with one wide load right after two narrow stores, which stalls on every edge.
    const auto keep = [this](double position, bool toDark, float strength, size_t index) {
        ProfileEdge& kept = edges_.emplace_back();
        kept.position = position;
        kept.toDark = toDark;
        strength_.push_back(strength);
        index_.push_back(index);
    };
    for (size_t p = 0; p < peakCount; ++p) {
        const size_t i = peaks_[p];
        const float s = magnitude_[i];
        const bool toDark = !(slope_[i] > 0);
        // The steepest slope within kNeighbourhood of the peak (the window clipped to the profile).
        const size_t from = i > static_cast<size_t>(kNeighbourhood) ? i - kNeighbourhood : 0;
        const size_t to = std::min(count - 1, i + kNeighbourhood);
        const float steepest = WindowMaximum(magnitude_.data(), from, to);
        if (s < kRelativeEdgeSlope * steepest) continue;
        const double position = PeakPosition(slope_, i);
        if (!edges_.empty() && edges_.back().toDark == toDark) {
            const int64_t enclosed = EnclosedEdge(slope_, index_.back(), i, toDark);
            if (enclosed >= 0) {
                const size_t j = static_cast<size_t>(enclosed);
                keep(PeakPosition(slope_, j), !toDark, magnitude_[j], j);
            } else {
                // One step of a single edge, or a gradient: the steeper stands for both.
                if (s > strength_.back()) {
                    edges_.back().position = position;
                    strength_.back() = s;
                    index_.back() = i;
                }
                continue;
            }
        }
        keep(position, toDark, s, i);
    }
    return edges_;
}

std::vector<ProfileEdge> FindProfileEdges(const float* profile, int32_t n) {
    ProfileEdgeFinder finder;
    return finder.Find(profile, n);
}

EdgeBinarisedRows::EdgeBinarisedRows(const GreyPlane& source, int32_t scale, float gain)
    : source_(source), scale_(std::clamp(scale, 1, 4)), gain_(std::isfinite(gain) && gain > 0 ? gain : 1.0f) {
    if (source.width < 3 || source.height < 1) return;
    width_ = source.width * scale_;
    height_ = source.height * scale_;
    for (std::vector<float>& row : averaged_) row.resize(static_cast<size_t>(source.width));
    profile_.resize(static_cast<size_t>(source.width));
    // Where each output pixel samples its row, computed once instead of divided out per edge.
    samplePosition_.resize(static_cast<size_t>(width_));
    for (int32_t x = 0; x < width_; ++x) samplePosition_[static_cast<size_t>(x)] = (x + 0.5) / scale_ - 0.5;
}

void EdgeBinarisedRows::AverageRow(int32_t y, int slot) {
    const size_t width = static_cast<size_t>(source_.width);
    const uint8_t* above = source_.Row(std::max(0, y - 1));
    const uint8_t* row = source_.Row(y);
    const uint8_t* below = source_.Row(std::min(source_.height - 1, y + 1));
    float* out = averaged_[slot].data();
    // Sums of grey levels up to 1020 are exact in floats: summed as integers, eight pixels at a
    // time, they come out as the float sum would; the weight folds the gain into the quarter.
    const float weight = 0.25f * gain_;
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 quarter = _mm_set1_ps(weight);
    for (; x + 8 <= width; x += 8) {
        const auto load = [zero](const uint8_t* p) {
            return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
        };
        const __m128i centre = load(row + x);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(load(above + x), load(below + x)), _mm_add_epi16(centre, centre));
        _mm_storeu_ps(out + x, _mm_mul_ps(quarter, _mm_cvtepi32_ps(_mm_unpacklo_epi16(sum, zero))));
        _mm_storeu_ps(out + x + 4, _mm_mul_ps(quarter, _mm_cvtepi32_ps(_mm_unpackhi_epi16(sum, zero))));
    }
#endif
    for (; x < width; ++x) out[x] = weight * static_cast<float>(above[x] + 2 * row[x] + below[x]);
    averagedRow_[slot] = y;
}

void EdgeBinarisedRows::AveragedRows(int32_t y0, int32_t y1, const float*& row0, const float*& row1) {
    const auto slotOf = [this](int32_t y) { return averagedRow_[0] == y ? 0 : averagedRow_[1] == y ? 1 : -1; };
    int slot0 = slotOf(y0);
    if (slot0 < 0) {
        const int held1 = slotOf(y1);
        slot0 = held1 >= 0 ? 1 - held1 : 0;
        AverageRow(y0, slot0);
    }
    int slot1 = slotOf(y1);
    if (slot1 < 0) {
        slot1 = 1 - slot0;
        AverageRow(y1, slot1);
    }
    row0 = averaged_[slot0].data();
    row1 = averaged_[slot1].data();
}

void EdgeBinarisedRows::MakeRow(int32_t y, uint8_t* out) {
    // Interpolate between the two source rows around this output row's centre.
    const double sourceY = std::clamp((y + 0.5) / scale_ - 0.5, 0.0, source_.height - 1.0);
    const int32_t y0 = static_cast<int32_t>(sourceY);
    const int32_t y1 = std::min(source_.height - 1, y0 + 1);
    const float f = static_cast<float>(sourceY - y0);
    const float* row0 = nullptr;
    const float* row1 = nullptr;
    AveragedRows(y0, y1, row0, row1);
    float* profile = profile_.data();
    const size_t width = profile_.size();
    size_t x = 0;
#if defined(__SSE2__)
    const __m128 weight = _mm_set1_ps(f);
    for (; x + 4 <= width; x += 4) {
        const __m128 upper = _mm_loadu_ps(row0 + x);
        const __m128 difference = _mm_sub_ps(_mm_loadu_ps(row1 + x), upper);
        _mm_storeu_ps(profile + x, _mm_add_ps(upper, _mm_mul_ps(weight, difference)));
    }
#endif
    for (; x < width; ++x) profile[x] = row0[x] + f * (row1[x] - row0[x]);
    RenderEdgeRow(finder_.Find(profile, source_.width), scale_, samplePosition_.data(), out, width_);
}

GreyPlane EdgeBinariseRows(const GreyPlane& source, int32_t scale) {
    EdgeBinarisedRows rows(source, scale);
    GreyPlane out;
    out.width = rows.Width();
    out.height = rows.Height();
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    for (int32_t y = 0; y < out.height; ++y) rows.MakeRow(y, &out.pixels[static_cast<size_t>(y) * out.width]);
    return out;
}

namespace {

// Normalised Gaussian weights from -radius to radius, radius = ceil(3 sigma).
std::vector<float> GaussianKernel(double sigma) {
    const int32_t radius = std::max(1, static_cast<int32_t>(std::ceil(3 * sigma)));
    std::vector<float> kernel(static_cast<size_t>(2 * radius + 1));
    double total = 0;
    for (int32_t i = -radius; i <= radius; ++i) {
        const double weight = std::exp(-0.5 * i * i / (sigma * sigma));
        kernel[static_cast<size_t>(i + radius)] = static_cast<float>(weight);
        total += weight;
    }
    for (float& weight : kernel) weight = static_cast<float>(weight / total);
    return kernel;
}

}  // namespace

GreyPlane UnsharpMasked(const GreyPlane& source, double sigma, double amount) {
    GreyPlane out;
    if (source.width <= 0 || source.height <= 0 || !(sigma > 0) || !std::isfinite(sigma) || !std::isfinite(amount)) {
        return out;
    }
    const int32_t width = source.width, height = source.height;
    const std::vector<float> kernel = GaussianKernel(sigma);
    const int32_t radius = static_cast<int32_t>(kernel.size() / 2);
    // Blurred along rows, then down columns; the page's edge pixels stand for those beyond it.
    std::vector<float> across(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = source.Row(y);
        float* blurred = across.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            float sum = 0;
            for (int32_t i = -radius; i <= radius; ++i) {
                sum += kernel[static_cast<size_t>(i + radius)] * row[std::clamp(x + i, 0, width - 1)];
            }
            blurred[x] = sum;
        }
    }
    out.width = width;
    out.height = height;
    out.pixels.resize(across.size());
    std::vector<float> column(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        std::fill(column.begin(), column.end(), 0.0f);
        for (int32_t i = -radius; i <= radius; ++i) {
            const float weight = kernel[static_cast<size_t>(i + radius)];
            const float* blurred = across.data() + static_cast<size_t>(std::clamp(y + i, 0, height - 1)) * width;
            for (int32_t x = 0; x < width; ++x) column[static_cast<size_t>(x)] += weight * blurred[x];
        }
        const uint8_t* row = source.Row(y);
        uint8_t* sharp = out.pixels.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const double value = row[x] + amount * (row[x] - column[static_cast<size_t>(x)]);
            sharp[x] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5);
        }
    }
    return out;
}

namespace {

// Share of a plane's pixels left out at each end of its grey range.
constexpr double kGreyRangeTail = 0.01;
// Rows sampled for the range: enough for a histogram, few on a 12-megapixel photo.
constexpr int32_t kGreyRangeRows = 256;
constexpr float kOrdinaryContrast = 80.0f;
constexpr float kMaxContrastGain = 8.0f;

}  // namespace

GreyRange PlaneGreyRange(const GreyPlane& source) {
    GreyRange range;
    if (source.width <= 0 || source.height <= 0) return range;
    std::array<int64_t, 256> histogram{};
    const int32_t step = std::max(1, source.height / kGreyRangeRows);
    int64_t total = 0;
    for (int32_t y = 0; y < source.height; y += step) {
        const uint8_t* row = source.Row(y);
        for (int32_t x = 0; x < source.width; ++x) ++histogram[row[x]];
        total += source.width;
    }
    const int64_t tail = static_cast<int64_t>(kGreyRangeTail * static_cast<double>(total));
    int64_t below = 0;
    int32_t dark = 0;
    while (dark < 255 && below + histogram[static_cast<size_t>(dark)] <= tail) below += histogram[static_cast<size_t>(dark++)];
    int64_t above = 0;
    int32_t light = 255;
    while (light > dark && above + histogram[static_cast<size_t>(light)] <= tail) above += histogram[static_cast<size_t>(light--)];
    range.dark = dark;
    range.light = light;
    return range;
}

float ContrastGain(const GreyRange& range) {
    const float width = static_cast<float>(std::max(1, range.light - range.dark));
    return std::clamp(kOrdinaryContrast / width, 1.0f, kMaxContrastGain);
}

void StretchGreyLevels(std::vector<uint8_t>& pixels, const GreyRange& range, float gain) {
    if (!(gain > 1.0f)) return;
    const float middle = 0.5f * static_cast<float>(range.dark + range.light);
    std::array<uint8_t, 256> map{};
    for (int32_t v = 0; v < 256; ++v) {
        const float stretched = 128.0f + gain * (static_cast<float>(v) - middle);
        map[static_cast<size_t>(v)] = static_cast<uint8_t>(std::clamp(stretched, 0.0f, 255.0f) + 0.5f);
    }
    for (uint8_t& pixel : pixels) pixel = map[pixel];
}

GreyPlane Transpose(const GreyPlane& source) {
    GreyPlane out;
    out.width = source.height;
    out.height = source.width;
    out.pixels.resize(static_cast<size_t>(source.width) * static_cast<size_t>(source.height));
    std::vector<const uint8_t*> rows(static_cast<size_t>(std::max(source.height, 0)));
    for (int32_t y = 0; y < source.height; ++y) rows[static_cast<size_t>(y)] = source.Row(y);
    CopyColumns(rows.data(), source.height, 0, source.width, out.pixels.data());
    return out;
}

namespace {

// A band holds this many columns; the bands kept hold about kColumnBandBytes together, and no
// fewer than three bands are kept.
constexpr int32_t kBandColumns = 64;
constexpr int64_t kColumnBandBytes = int64_t{8} << 20;
constexpr int64_t kMinColumnBands = 3;

}  // namespace

PageColumnBands::PageColumnBands(const uint8_t* const* rows, int32_t width, int32_t height)
    : rows_(rows), width_(std::max(width, 0)), height_(std::max(height, 0)) {
    if (rows_ == nullptr || width_ == 0 || height_ == 0) return;
    const int64_t pageBytes = static_cast<int64_t>(width_) * height_;
    // A page that fits the budget is held in one band of all its columns.
    if (pageBytes <= kColumnBandBytes) {
        bandColumns_ = width_;
        bands_.resize(1);
        return;
    }
    bandColumns_ = std::min(kBandColumns, width_);
    const int64_t bandBytes = static_cast<int64_t>(bandColumns_) * height_;
    const int64_t wholeBands = (width_ + bandColumns_ - 1) / bandColumns_;
    bands_.resize(static_cast<size_t>(std::min(wholeBands, std::max(kMinColumnBands, kColumnBandBytes / bandBytes))));
}

const uint8_t* PageColumnBands::Column(int32_t x) const {
    const int32_t first = x - x % bandColumns_;
    const size_t columnLength = static_cast<size_t>(height_);
    ++reads_;
    // Most reads fall in the band of the read before.
    Band* band = &bands_[lastBand_];
    if (band->first != first) {
        band = nullptr;
        size_t oldest = 0;
        for (size_t i = 0; i < bands_.size(); ++i) {
            if (bands_[i].first == first) {
                band = &bands_[i];
                lastBand_ = i;
                break;
            }
            if (bands_[i].lastRead < bands_[oldest].lastRead) oldest = i;
        }
        if (band == nullptr) {
            band = &bands_[oldest];
            lastBand_ = oldest;
            const int32_t columns = std::min(bandColumns_, width_ - first);
            band->pixels.resize(static_cast<size_t>(columns) * columnLength);
            CopyColumns(rows_, height_, first, columns, band->pixels.data());
            band->first = first;
        }
    }
    band->lastRead = reads_;
    return band->pixels.data() + static_cast<size_t>(x - first) * columnLength;
}

EdgeOrientation DominantEdgeOrientation(const GreyPlane& source) {
    EdgeOrientation orientation;
    if (source.width < 3 || source.height < 3) return orientation;
    double xx = 0, yy = 0, xy = 0;
    for (int32_t y = 1; y + 1 < source.height; ++y) {
        for (int32_t x = 1; x + 1 < source.width; ++x) {
            const double gx = static_cast<double>(source.At(x + 1, y)) - source.At(x - 1, y);
            const double gy = static_cast<double>(source.At(x, y + 1)) - source.At(x, y - 1);
            xx += gx * gx;
            yy += gy * gy;
            xy += gx * gy;
        }
    }
    if (xx + yy <= 0) return orientation;
    orientation.angle = 0.5 * std::atan2(2 * xy, xx - yy);
    orientation.coherence = std::sqrt((xx - yy) * (xx - yy) + 4 * xy * xy) / (xx + yy);
    return orientation;
}

void ResampledPlane::SourcePoint(double x, double y, double& sourceX, double& sourceY) const {
    const double dx = x - centreX, dy = y - centreY;
    sourceX = sourceCentreX + m[0] * dx + m[1] * dy;
    sourceY = sourceCentreY + m[2] * dx + m[3] * dy;
}

namespace {

// Fills a resampled plane of the given size whose map is set.
void Resample(const GreyPlane& source, int32_t width, int32_t height, ResampledPlane& out) {
    GreyPlane& plane = out.plane;
    plane.width = width;
    plane.height = height;
    plane.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    out.sourceCentreX = 0.5 * (source.width - 1);
    out.sourceCentreY = 0.5 * (source.height - 1);
    out.centreX = 0.5 * (width - 1);
    out.centreY = 0.5 * (height - 1);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            double sx = 0, sy = 0;
            out.SourcePoint(x, y, sx, sy);
            // Points off the source take its nearest pixel: a fill of one grey would draw an edge
            // along the source's border, which the edge views take for a bar beside the symbol
            // when the border runs through its quiet zone.
            sx = std::clamp(sx, 0.0, source.width - 1.0);
            sy = std::clamp(sy, 0.0, source.height - 1.0);
            const int32_t x0 = static_cast<int32_t>(sx), y0 = static_cast<int32_t>(sy);
            const int32_t x1 = std::min(source.width - 1, x0 + 1), y1 = std::min(source.height - 1, y0 + 1);
            const double fx = sx - x0, fy = sy - y0;
            const double top = source.At(x0, y0) + fx * (source.At(x1, y0) - source.At(x0, y0));
            const double bottom = source.At(x0, y1) + fx * (source.At(x1, y1) - source.At(x0, y1));
            plane.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(top + fy * (bottom - top) + 0.5);
        }
    }
}

}  // namespace

ResampledPlane ShearRows(const GreyPlane& source, double shift) {
    ResampledPlane sheared;
    if (source.width < 1 || source.height < 1 || !std::isfinite(shift)) return sheared;
    sheared.m[1] = -shift;
    Resample(source, static_cast<int32_t>(std::ceil(source.width + std::fabs(shift) * source.height)), source.height,
             sheared);
    return sheared;
}
