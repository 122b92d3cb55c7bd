#include "pipeline/ScanLines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <typeinfo>
#include <vector>

#include "image/BarImage.h"
#include "image/DarkMask.h"
#include "pipeline/RecognitionContext.h"

namespace {

// Entries of the run buffer the driver allocates for an image of this size.
int64_t RunBufferCapacity(const BarImage& image) {
    return 4 * static_cast<int64_t>(std::max(image.Width(), image.Height())) + 8;
}

// The accessor as a 1-bit page, or null. Asked for every sampled line: the type is compared
// instead of searched for (a class derived from the 1-bit page takes the general path).
const BarImage1bpp* PackedPage(const BarImage& image) {
    return typeid(image) == typeid(BarImage1bpp) ? static_cast<const BarImage1bpp*>(&image) : nullptr;
}

// Whether the pixel differs in colour from all eight neighbours (never on the image's outermost
// rows and columns), as BarImage::IsIsolated decides it; a grey image's rows or a 1-bit page's
// packed rows are read directly instead of through nine virtual calls.
bool IsSpeck(const BarImage& image, const uint8_t* const* greyRows, const BarImage1bpp* packed, int32_t x, int32_t y,
             int32_t threshold) {
    if (greyRows == nullptr && packed == nullptr) return image.IsIsolated(x, y, threshold);
    if (x <= 0 || y <= 0 || x >= image.Width() - 1 || y >= image.Height() - 1) return false;
    if (greyRows == nullptr) {
        const bool dark = packed->DarkInside(x, y);
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                if ((dx != 0 || dy != 0) && packed->DarkInside(x + dx, y + dy) == dark) return false;
            }
        }
        return true;
    }
    const uint8_t* above = greyRows[y - 1] + x;
    const uint8_t* row = greyRows[y] + x;
    const uint8_t* below = greyRows[y + 1] + x;
    const bool light = row[0] > threshold;
    const auto differs = [light, threshold](const uint8_t* pixels) {
        return (pixels[-1] > threshold) != light && (pixels[0] > threshold) != light && (pixels[1] > threshold) != light;
    };
    return differs(above) && differs(below) && (row[-1] > threshold) != light && (row[1] > threshold) != light;
}

// One step of the integer line walk: along the major axis every step, along the minor one when
// the error term runs out.
template <typename Coordinate>
inline void StepAlongLine(bool xMajor, Coordinate stepX, Coordinate stepY, int64_t minorSpan, int64_t majorSpan,
                          Coordinate& x, Coordinate& y, int64_t& error) {
    if (xMajor) {
        x += stepX;
    } else {
        y += stepY;
    }
    error -= minorSpan;
    if (error < 0) {
        error += majorSpan;
        if (xMajor) {
            y += stepY;
        } else {
            x += stepX;
        }
    }
}

// A segment's ends pulled in to at most one image size beyond the image's edges.
struct ClampedSegment {
    int64_t x1, y1, x2, y2;
};

ClampedSegment ClampToMargin(const BarImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t margin = std::max(image.Width(), image.Height());
    const auto clampX = [&](int64_t x) { return std::clamp<int64_t>(x, -margin, image.Width() - 1 + margin); };
    const auto clampY = [&](int64_t y) { return std::clamp<int64_t>(y, -margin, image.Height() - 1 + margin); };
    return ClampedSegment{clampX(x1), clampY(y1), clampX(x2), clampY(y2)};
}

// A Bresenham walk from (x1, y1) to (x2, y2), both ends inclusive, calling visit(x, y, threshold)
// for each pixel with the threshold interpolated from threshold1 to threshold2. The walk stops
// early when visit returns false. Endpoints far outside the image are pulled in to at most one
// image size beyond its edges: every pixel out there is light, so nothing of the runs is lost
// and the walk stays bounded.
template <typename Visit>
void WalkSegment(const BarImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t threshold1,
                 int32_t threshold2, Visit&& visit) {
    const ClampedSegment clamped = ClampToMargin(image, x1, y1, x2, y2);
    const int64_t startX = clamped.x1, startY = clamped.y1, endX = clamped.x2, endY = clamped.y2;

    const int64_t dx = endX - startX;
    const int64_t dy = endY - startY;
    const bool xMajor = std::llabs(dx) > std::llabs(dy);
    const int64_t majorSpan = xMajor ? std::llabs(dx) : std::llabs(dy);
    const int64_t minorSpan = xMajor ? std::llabs(dy) : std::llabs(dx);
    const int64_t stepX = dx < 0 ? -1 : 1;
    const int64_t stepY = dy < 0 ? -1 : 1;
    const int64_t thresholdSpan = dx + dy;
    const bool fixedThreshold = threshold1 == threshold2 || thresholdSpan == 0;

    int64_t x = startX;
    int64_t y = startY;
    int64_t error = majorSpan / 2;
    for (int64_t step = 0; step <= majorSpan; ++step) {
        int32_t threshold = threshold1;
        if (!fixedThreshold) {
            const int64_t remaining = (endX - x) + (endY - y);
            threshold = static_cast<int32_t>(threshold2 + (static_cast<int64_t>(threshold1) - threshold2) * remaining /
                                                              thresholdSpan);
        }
        if (!visit(static_cast<int32_t>(x), static_cast<int32_t>(y), threshold)) return;
        StepAlongLine(xMajor, stepX, stepY, minorSpan, majorSpan, x, y, error);
    }
}

// Builds a sampled run list (dark run first) from a walk; isDark decides each pixel and
// mergeSpecks lets an isolated one-pixel run join the run before it.
template <typename IsDark>
int32_t SampleRuns(const BarImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* runs,
                   int32_t threshold1, int32_t threshold2, bool mergeSpecks, IsDark&& isDark) {
    // The last run's index may reach capacity - 2: the element after it is set to 0.
    const int64_t lastIndex = RunBufferCapacity(image) - 2;
    int64_t index = 0;
    runs[0] = 0;
    bool currentDark = true;
    int32_t previousX = 0, previousY = 0, previousThreshold = 0;
    WalkSegment(image, x1, y1, x2, y2, threshold1, threshold2, [&](int32_t x, int32_t y, int32_t threshold) {
        const bool dark = isDark(x, y, threshold);
        if (dark != currentDark) {
            if (mergeSpecks && index > 0 && runs[index] == 1 &&
                IsSpeck(image, image.GreyRows(), nullptr, previousX, previousY, previousThreshold)) {
                // The speck pixel joins the run before it, which the new pixel continues.
                runs[index] = 0;
                --index;
                runs[index] += 1;
            } else {
                if (index + 1 > lastIndex) return false;
                ++index;
                runs[index] = 0;
            }
            currentDark = dark;
        }
        runs[index] += 1;
        previousX = x;
        previousY = y;
        previousThreshold = threshold;
        return true;
    });
    runs[index + 1] = 0;
    return static_cast<int32_t>(index + 1);
}

// Pixels of a segment inside the image, read without a virtual call: a grey image's rows (dark
// is at most the threshold) or a 1-bit image's packed rows (the threshold plays no part).
struct GreyPixelsInside {
    const uint8_t* const* rows;
    const uint8_t* columns = nullptr;  // the accessor's column copy, when it has one
    int32_t height = 0;
#if KIV_DARK_MASKS
    // Dark masks along a row, or down a column of the column copy (the fixed-threshold walk). A
    // threshold below 0 leaves every pixel light, one above 255 is taken as 255.
    static constexpr bool kLineMasks = true;
    __m128i thresholdVector{};
    bool allLight = false;
    bool HasMasks(bool alongRows) const { return alongRows || columns != nullptr; }
    // The line through (major, minor): row minor from column major, or column minor from row major.
    const uint8_t* LineAt(bool alongRows, int32_t major, int32_t minor) const {
        return alongRows ? rows[minor] + major : columns + static_cast<int64_t>(minor) * height + major;
    }
    uint64_t Mask(bool alongRows, bool forward, int32_t major, int32_t minor) const {
        if (allLight) return 0;
        const uint8_t* line = LineAt(alongRows, major, minor);
        return forward ? dark_mask::Forward(line, thresholdVector) : dark_mask::Backward(line, thresholdVector);
    }
    uint32_t Mask16(bool alongRows, bool forward, int32_t major, int32_t minor) const {
        if (allLight) return 0;
        const uint8_t* line = LineAt(alongRows, major, minor);
        return forward ? dark_mask::Forward16(line, thresholdVector) : dark_mask::Backward16(line, thresholdVector);
    }
    // Pixel by pixel along the same line, offsets counted from (major, minor).
    struct Line {
        const uint8_t* pixels;
        int32_t threshold;
        bool Dark(int32_t offset) const { return pixels[offset] <= threshold; }
    };
    Line LineFrom(bool alongRows, int32_t major, int32_t minor, int32_t threshold) const {
        return Line{LineAt(alongRows, major, minor), threshold};
    }
#endif
    bool Dark(int32_t x, int32_t y, int32_t threshold) const { return rows[y][x] <= threshold; }
};
struct PackedPixelsInside {
    const BarImage1bpp& image;
    bool Dark(int32_t x, int32_t y, int32_t) const { return image.DarkInside(x, y); }
#if KIV_DARK_MASKS
    // Dark masks along a packed row (columns have none): bit i for the pixel i steps along.
    static constexpr bool kLineMasks = true;
    bool HasMasks(bool alongRows) const { return alongRows; }
    uint64_t Mask(bool, bool forward, int32_t major, int32_t minor) const {
        return image.DarkMask64(major, minor, forward);
    }
    uint32_t Mask16(bool, bool forward, int32_t major, int32_t minor) const {
        return image.DarkMask16(major, minor, forward);
    }
    struct Line {
        const BarImage1bpp& image;
        int32_t x;
        int32_t y;
        bool Dark(int32_t offset) const { return image.DarkInside(x + offset, y); }
    };
    Line LineFrom(bool, int32_t major, int32_t minor, int32_t) const { return Line{image, major, minor}; }
#endif
};

// SampleRuns for a segment whose two ends lie inside the image and whose threshold moves along
// it, walked as WalkSegment walks it: the walk stays inside the ends' bounding box, so pixels
// come straight from the rows, the current run's length is kept in a register and stored when
// the colour changes.
template <bool XMajor, typename Pixels>
int32_t SampleRunsInside(const BarImage& image, Pixels pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t* runs, int32_t threshold1, int32_t threshold2, bool mergeSpecks) {
    const int64_t lastIndex = RunBufferCapacity(image) - 2;
    const int64_t dx = static_cast<int64_t>(x2) - x1;
    const int64_t dy = static_cast<int64_t>(y2) - y1;
    const int64_t majorSpan = XMajor ? std::llabs(dx) : std::llabs(dy);
    const int64_t minorSpan = XMajor ? std::llabs(dy) : std::llabs(dx);
    const int32_t stepX = dx < 0 ? -1 : 1;
    const int32_t stepY = dy < 0 ? -1 : 1;
    const int64_t thresholdSpan = dx + dy;

    int32_t x = x1, y = y1;
    int64_t error = majorSpan / 2;
    int64_t index = 0;
    int32_t length = 0;
    bool currentDark = true;
    runs[0] = 0;
    int32_t previousX = x, previousY = y, previousThreshold = threshold1;
    for (int64_t step = 0; step <= majorSpan; ++step) {
        const int64_t remaining = (static_cast<int64_t>(x2) - x) + (static_cast<int64_t>(y2) - y);
        const int32_t threshold = static_cast<int32_t>(
            threshold2 + (static_cast<int64_t>(threshold1) - threshold2) * remaining / thresholdSpan);
        const bool dark = pixels.Dark(x, y, threshold);
        if (dark != currentDark) {
            if (mergeSpecks && index > 0 && length == 1 &&
                IsSpeck(image, image.GreyRows(), nullptr, previousX, previousY, previousThreshold)) {
                // The speck pixel joins the run before it, which the new pixel continues.
                runs[index] = 0;
                --index;
                length = runs[index] + 1;
            } else {
                if (index + 1 > lastIndex) break;
                runs[index] = length;
                ++index;
                length = 0;
            }
            currentDark = dark;
        }
        ++length;
        previousX = x;
        previousY = y;
        previousThreshold = threshold;
        StepAlongLine(XMajor, stepX, stepY, minorSpan, majorSpan, x, y, error);
    }
    runs[index] = length;
    runs[index + 1] = 0;
    return static_cast<int32_t>(index + 1);
}

// The run list of a fixed-threshold walk, built from the positions along the walk (0 for its
// first pixel) where the colour changes; the walk starts as if after a dark pixel. An isolated
// one-pixel run (mergeSpecks) joins the run before it, which the new pixel continues.
class RunListBuilder {
public:
    RunListBuilder(const BarImage& image, int32_t* runs, int32_t threshold, bool mergeSpecks)
        : image_(image), greyRows_(image.GreyRows()), packed_(greyRows_ == nullptr ? PackedPage(image) : nullptr),
          runs_(runs), lastIndex_(RunBufferCapacity(image) - 2),
          threshold_(threshold), mergeSpecks_(mergeSpecks) {
        runs_[0] = 0;
    }
    // The pixel at position differs from the one before it, at (previousX, previousY). False
    // when the buffer is full: the walk then ends before this pixel.
    bool Change(int64_t position, int32_t previousX, int32_t previousY) {
        const int64_t length = position - runStart_;
        if (mergeSpecks_ && index_ > 0 && length == 1 && IsSpeck(image_, greyRows_, packed_, previousX, previousY, threshold_)) {
            runs_[index_] = 0;
            --index_;
            runStart_ = position - (runs_[index_] + 1);
            return true;
        }
        if (index_ + 1 > lastIndex_) return false;
        runs_[index_] = static_cast<int32_t>(length);
        ++index_;
        runStart_ = position;
        return true;
    }
    // Closes the list at the walk's end (the position after its last pixel).
    int32_t Finish(int64_t end) {
        runs_[index_] = static_cast<int32_t>(end - runStart_);
        runs_[index_ + 1] = 0;
        return static_cast<int32_t>(index_ + 1);
    }

private:
    const BarImage& image_;
    const uint8_t* const* greyRows_;
    const BarImage1bpp* packed_;
    int32_t* runs_;
    const int64_t lastIndex_;
    const int32_t threshold_;
    const bool mergeSpecks_;
    int64_t index_ = 0;
    int64_t runStart_ = 0;
};

// The shape of a Bresenham walk: its spans along the major and minor axes and the step on each.
struct WalkShape {
    int64_t majorSpan;
    int64_t minorSpan;
    int32_t stepMajor;
    int32_t stepMinor;
};

template <bool XMajor>
WalkShape ShapeOfWalk(int64_t dx, int64_t dy) {
    return WalkShape{XMajor ? std::llabs(dx) : std::llabs(dy), XMajor ? std::llabs(dy) : std::llabs(dx),
                     (XMajor ? dx : dy) < 0 ? -1 : 1, (XMajor ? dy : dx) < 0 ? -1 : 1};
}

// One pixel of a walk: its coordinates, its position along the walk (0 for the first pixel) and
// the error term before its step (majorSpan / 2 at the first pixel).
struct WalkPoint {
    int32_t major;
    int32_t minor;
    int64_t position;
    int64_t error;
};

// The fixed-threshold walk from `from` up to position end (exclusive) or until the walk steps off
// the image along its minor axis, handing the colour changes to the builder (previousDark: the
// colour before `from`, updated). The walk goes span by span: the Bresenham walk moves along the
// minor axis only every few pixels, and the pixels between two such moves form a straight span. A
// grey span is read 64 or 16 pixels at a time through dark masks (Pixels::kLineMasks): along its
// row, or down its column in the accessor's column copy. Every pixel from `from` to end along the
// major axis must lie inside the image. Returns the position reached (end, the first pixel off the
// image, or where the builder's buffer filled); full tells the last.
template <bool XMajor, typename Pixels>
int64_t WalkSpans(const BarImage& image, const Pixels& pixels, const WalkShape& shape, WalkPoint from, int64_t end,
                  int32_t threshold, RunListBuilder& builder, uint64_t& previousDark, bool& full) {
    const int64_t majorSpan = shape.majorSpan, minorSpan = shape.minorSpan;
    const int32_t stepMajor = shape.stepMajor, stepMinor = shape.stepMinor;
    const auto pixelX = [](int32_t major, int32_t minor) { return XMajor ? major : minor; };
    const auto pixelY = [](int32_t major, int32_t minor) { return XMajor ? minor : major; };
    const int32_t minorLimit = XMajor ? image.Height() : image.Width();
    full = false;
#if KIV_DARK_MASKS
    [[maybe_unused]] const bool masks = Pixels::kLineMasks && pixels.HasMasks(XMajor);
    [[maybe_unused]] const int32_t lineLength = XMajor ? image.Width() : image.Height();
#endif
    int32_t major = from.major;
    int32_t minor = from.minor;
    // The error term loses minorSpan per pixel and gains majorSpan per minor step; it is kept as
    // quotient and remainder by minorSpan, so that a span's length (quotient + 1) comes without a
    // division.
    int64_t quotient = 0, remainder = 0, stepQuotient = 0, stepRemainder = 0;
    if (minorSpan > 0) {
        quotient = from.error / minorSpan;
        remainder = from.error % minorSpan;
        stepQuotient = majorSpan / minorSpan;
        stepRemainder = majorSpan % minorSpan;
    }
    int64_t position = from.position;  // of the span's first pixel along the walk
    while (position < end) {
        // Pixels until the error term runs out, which moves the walk one step along the minor axis.
        const int64_t left = end - position;
        const int32_t span = static_cast<int32_t>(minorSpan == 0 ? left : std::min(left, quotient + 1));
        // The pixel before span pixel i: one step back along the major axis, and for the span's
        // first pixel one step back along the minor axis too.
        const auto change = [&](int32_t i) {
            const int32_t previousMajor = major + (i - 1) * stepMajor;
            const int32_t previousMinor = i == 0 ? minor - stepMinor : minor;
            return builder.Change(position + i, pixelX(previousMajor, previousMinor),
                                  pixelY(previousMajor, previousMinor));
        };
        const auto stop = [&](int32_t i) {
            full = true;
            return position + i;
        };
        int32_t i = 0;
#if KIV_DARK_MASKS
        if constexpr (Pixels::kLineMasks) {
            for (; masks && i + 64 <= span; i += 64) {
                const uint64_t dark = pixels.Mask(XMajor, stepMajor > 0, major + i * stepMajor, minor);
                uint64_t changes = dark ^ ((dark << 1) | previousDark);
                previousDark = dark >> 63;
                for (; changes != 0; changes &= changes - 1) {
                    const int32_t k = i + __builtin_ctzll(changes);
                    if (!change(k)) return stop(k);
                }
            }
            // What is left of the span (most spans of a slanted line are short) 16 pixels at a
            // time while a 16-pixel read stays on the line; bits past the span are dropped.
            while (masks && i < span) {
                const int32_t at = major + i * stepMajor;
                if (stepMajor > 0 ? at > lineLength - 16 : at < 15) break;
                const int32_t count = std::min(16, span - i);
                const uint64_t dark = pixels.Mask16(XMajor, stepMajor > 0, at, minor);
                uint64_t changes = (dark ^ ((dark << 1) | previousDark)) & ((uint64_t{1} << count) - 1);
                previousDark = (dark >> (count - 1)) & 1;
                for (; changes != 0; changes &= changes - 1) {
                    const int32_t k = i + __builtin_ctzll(changes);
                    if (!change(k)) return stop(k);
                }
                i += count;
            }
        }
#endif
        // The rest one pixel at a time: straight along the span's line when the pixels have one
        // (a row, or a column of the column copy), else through the pixel reader.
        const auto walkRest = [&](auto&& darkAt) {
            for (; i < span; ++i) {
                const uint64_t dark = darkAt(i) ? 1 : 0;
                if (dark == previousDark) continue;
                previousDark = dark;
                if (!change(i)) return false;
            }
            return true;
        };
        bool complete = true;
#if KIV_DARK_MASKS
        if constexpr (Pixels::kLineMasks) {
            if (masks) {
                const auto line = pixels.LineFrom(XMajor, major, minor, threshold);
                complete = walkRest([&line, stepMajor](int32_t k) { return line.Dark(k * stepMajor); });
            }
        }
#endif
        // After the walk along the line nothing is left for this one.
        if (complete) {
            complete = walkRest([&](int32_t k) {
                const int32_t at = major + k * stepMajor;
                return pixels.Dark(pixelX(at, minor), pixelY(at, minor), threshold);
            });
        }
        if (!complete) return stop(i);
        major += span * stepMajor;
        position += span;
        if (minorSpan > 0 && span == quotient + 1) {
            // The error term ran out (remainder - minorSpan) and gained majorSpan.
            minor += stepMinor;
            const int64_t sum = remainder + stepRemainder;
            const bool carry = sum >= minorSpan;
            quotient = stepQuotient - 1 + (carry ? 1 : 0);
            remainder = carry ? sum - minorSpan : sum;
            if (minor < 0 || minor >= minorLimit) break;
        }
    }
    return position;
}

// The fixed-threshold case of SampleRunsInside, the one nearly every line between tracks takes,
// walked span by span (WalkSpans). Same pixels, same runs as the pixel-by-pixel walk.
template <bool XMajor, typename Pixels>
int32_t SampleSpansInside(const BarImage& image, Pixels pixels, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t* runs, int32_t threshold, bool mergeSpecks) {
    const WalkShape shape = ShapeOfWalk<XMajor>(static_cast<int64_t>(x2) - x1, static_cast<int64_t>(y2) - y1);
    RunListBuilder builder(image, runs, threshold, mergeSpecks);
    const WalkPoint from{XMajor ? x1 : y1, XMajor ? y1 : x1, 0, shape.majorSpan / 2};
    const int64_t end = shape.majorSpan + 1;
    uint64_t previousDark = 1;
    bool full = false;
    const int64_t reached =
        WalkSpans<XMajor>(image, pixels, shape, from, end, threshold, builder, previousDark, full);
    return builder.Finish(full ? reached : end);
}

// A fixed-threshold walk with an end outside the image, whose pixels there are light. The walk
// is monotone along both axes, so its pixels inside the image form one stretch: the pixels before
// it are stepped over unread, the stretch is walked span by span (WalkSpans) and the pixels after
// it add to the last light run. Same runs as walking every pixel: a one-pixel run next to the
// image's edge is never a speck (no pixel on the outermost rows and columns is isolated).
template <bool XMajor, typename Pixels>
int32_t SampleSpansReachingOutside(const BarImage& image, const Pixels& pixels, int64_t x1, int64_t y1, int64_t x2,
                                   int64_t y2, int32_t* runs, int32_t threshold, bool mergeSpecks) {
    const WalkShape shape = ShapeOfWalk<XMajor>(x2 - x1, y2 - y1);
    RunListBuilder builder(image, runs, threshold, mergeSpecks);
    const int64_t end = shape.majorSpan + 1;
    int64_t x = x1, y = y1;
    int64_t error = shape.majorSpan / 2;
    int64_t position = 0;
    const auto inside = [&image](int64_t px, int64_t py) {
        return px >= 0 && py >= 0 && px < image.Width() && py < image.Height();
    };
    const int64_t stepX = XMajor ? shape.stepMajor : shape.stepMinor;
    const int64_t stepY = XMajor ? shape.stepMinor : shape.stepMajor;
    while (position < end && !inside(x, y)) {
        StepAlongLine(XMajor, stepX, stepY, shape.minorSpan, shape.majorSpan, x, y, error);
        ++position;
    }
    uint64_t previousDark = 1;
    if (position > 0) {
        // The light pixels before the stretch (or the whole walk); the walk starts as if after a dark pixel.
        builder.Change(0, 0, 0);
        previousDark = 0;
    }
    if (position == end) return builder.Finish(end);

    const int32_t major = static_cast<int32_t>(XMajor ? x : y);
    const int32_t majorLimit = XMajor ? image.Width() : image.Height();
    const int64_t majorLeft = shape.stepMajor > 0 ? majorLimit - major : major + 1;
    const WalkPoint from{major, static_cast<int32_t>(XMajor ? y : x), position, error};
    bool full = false;
    const int64_t reached = WalkSpans<XMajor>(image, pixels, shape, from, std::min(end, position + majorLeft),
                                              threshold, builder, previousDark, full);
    if (full) return builder.Finish(reached);
    // Off the image from here on: a dark run ends at the edge. The pixel handed as the one before
    // is outside, which like every edge pixel is no speck.
    if (reached < end && previousDark == 1 && !builder.Change(reached, -1, -1)) return builder.Finish(reached);
    return builder.Finish(end);
}

// The wide sampler's rule inside the image, off its outermost rows and columns: a position is
// dark when it and both its neighbours across the walk are (along rows, the rows above and below).
struct WideGreyPixelsInside {
    GreyPixelsInside centre;
    int32_t acrossX;
    int32_t acrossY;
#if KIV_DARK_MASKS
    static constexpr bool kLineMasks = true;
    bool HasMasks(bool alongRows) const { return centre.HasMasks(alongRows); }
    // The walk's line and the lines beside it (the rows above and below, or the columns left
    // and right).
    uint64_t Mask(bool alongRows, bool forward, int32_t major, int32_t minor) const {
        return centre.Mask(alongRows, forward, major, minor) & centre.Mask(alongRows, forward, major, minor - 1) &
               centre.Mask(alongRows, forward, major, minor + 1);
    }
    uint32_t Mask16(bool alongRows, bool forward, int32_t major, int32_t minor) const {
        return centre.Mask16(alongRows, forward, major, minor) & centre.Mask16(alongRows, forward, major, minor - 1) &
               centre.Mask16(alongRows, forward, major, minor + 1);
    }
    struct Line {
        GreyPixelsInside::Line centre, before, after;
        bool Dark(int32_t offset) const { return centre.Dark(offset) && before.Dark(offset) && after.Dark(offset); }
    };
    Line LineFrom(bool alongRows, int32_t major, int32_t minor, int32_t threshold) const {
        return Line{centre.LineFrom(alongRows, major, minor, threshold),
                    centre.LineFrom(alongRows, major, minor - 1, threshold),
                    centre.LineFrom(alongRows, major, minor + 1, threshold)};
    }
#endif
    bool Dark(int32_t x, int32_t y, int32_t threshold) const {
        const uint8_t* const* rows = centre.rows;
        return rows[y][x] <= threshold && rows[y - acrossY][x - acrossX] <= threshold &&
               rows[y + acrossY][x + acrossX] <= threshold;
    }
};

// Makes the rows a walk from row y1 to row y2 reads through GreyRows(), with the row on either
// side that a speck test or the wide sampler reads beside it.
void PrepareWalkRows(const BarImage& image, int32_t y1, int32_t y2) {
    const int64_t first = std::min<int64_t>(y1, y2) - 1;
    const int64_t last = std::max<int64_t>(y1, y2) + 1;
    image.PrepareRows(static_cast<int32_t>(std::max<int64_t>(first, 0)),
                      static_cast<int32_t>(std::min<int64_t>(last, image.Height() - 1)));
}

// The grey pixel readers for one walk at a fixed threshold (which the row masks take in bytes).
GreyPixelsInside GreyPixelsAt(const BarImage& image, const uint8_t* const* rows, int32_t threshold) {
    GreyPixelsInside pixels{rows, image.ColumnCopy(), image.Height()};
#if KIV_DARK_MASKS
    pixels.thresholdVector = dark_mask::ThresholdVector(std::clamp(threshold, 0, 255));
    pixels.allLight = threshold < 0;
#else
    (void)threshold;
#endif
    return pixels;
}

WideGreyPixelsInside WideGreyPixelsAt(const BarImage& image, const uint8_t* const* rows, int32_t acrossX,
                                      int32_t acrossY, int32_t threshold) {
    return WideGreyPixelsInside{GreyPixelsAt(image, rows, threshold), acrossX, acrossY};
}

// SampleLineWide along rows inside the image, off its outermost rows and columns, over rows
// that hold the lightest of each pixel and the two above and below it.
int32_t SampleLightestOfThree(const BarImage& image, const uint8_t* const* lightest, int32_t x1, int32_t y1, int32_t x2,
                              int32_t y2, int32_t* runBuffer, int32_t threshold1, int32_t threshold2) {
    GreyPixelsInside pixels = GreyPixelsAt(image, lightest, threshold1);
    pixels.columns = nullptr;  // the walk stays along rows
    const bool fixed = threshold1 == threshold2 || static_cast<int64_t>(x2) - x1 + y2 - y1 == 0;
    if (fixed) return SampleSpansInside<true, GreyPixelsInside>(image, pixels, x1, y1, x2, y2, runBuffer, threshold1, false);
    return SampleRunsInside<true, GreyPixelsInside>(image, pixels, x1, y1, x2, y2, runBuffer, threshold1, threshold2, false);
}

// The run list of the same pixels walked the other way, light run first as ever. With
// dropFirstPixel the given walk's first pixel is left out (the reversed walk's last).
int32_t ReversedRuns(const int32_t* runs, int32_t count, bool dropFirstPixel, int32_t* reversed) {
    // The first pixel lies in run 1 when run 0 is empty (the walk starts dark).
    const int32_t firstPixelRun = runs[0] == 0 ? 1 : 0;
    int32_t index = 0;
    reversed[0] = 0;
    for (int32_t k = count - 1; k >= 0; --k) {
        const int32_t length = runs[k] - (dropFirstPixel && k == firstPixelRun ? 1 : 0);
        if (length == 0) continue;
        const bool dark = k % 2 == 1;
        if (dark != (index % 2 == 1)) reversed[++index] = 0;
        reversed[index] += length;
    }
    return index + 1;
}

// Perpendicular coordinate of a point for a track of this direction.
double PerpendicularOf(const Point& point, int32_t direction) {
    return IsHorizontal(direction) ? point.y : point.x;
}

// Image point (x, y) of the track's line at perpendicular coordinate c, truncated.
void LinePixel(const PatternTrack& track, int32_t c, int32_t& x, int32_t& y) {
    const double along = track.LineAt(c);
    const int32_t alongPixel = TruncateClamped(along, -2147483647, 2147483647);
    if (IsHorizontal(track.direction)) {
        x = alongPixel;
        y = c;
    } else {
        x = c;
        y = alongPixel;
    }
}

Point LinePointAt(const PatternTrack& track, double c) {
    if (IsHorizontal(track.direction)) return Point{track.LineAt(c), c};
    return Point{c, track.LineAt(c)};
}

// Unit step along the scan direction.
void DirectionStep(int32_t direction, int32_t& stepX, int32_t& stepY) {
    stepX = direction == kScanRight ? 1 : direction == kScanLeft ? -1 : 0;
    stepY = direction == kScanDown ? 1 : direction == kScanUp ? -1 : 0;
}

// Moves (x, y) by (stepX, stepY) while the pixel is light and the next one is inside the image.
void PullOntoDark(const BarImage& image, int32_t& x, int32_t& y, int32_t stepX, int32_t stepY, int32_t threshold) {
    while (image.IsLight(x, y, threshold) && image.Contains(x + stepX, y + stepY)) {
        x += stepX;
        y += stepY;
    }
}

// Rescues a line whose run count fits no symbol by folding isolated one-pixel runs (with the run
// after them) into the run before them. Returns the new count, or -1 when that does not help.
int32_t CompactSpecks(SymbologyDecoder& decoder, int32_t* runs, int32_t count) {
    // Run k is a speck when it is one pixel between two longer runs, judged on the runs as sampled.
    const auto speck = [runs](int32_t before, int32_t k) { return runs[k] == 1 && before > 1 && runs[k + 1] > 1; };
    int32_t markedCount = 0;
    for (int32_t k = 1; k <= count - 2; ++k) {
        if (speck(runs[k - 1], k)) ++markedCount;
    }
    if (markedCount == 0) return -1;
    const int32_t newCount = count - 2 * markedCount;
    if (decoder.CountFromRuns(newCount) == -1) return -1;
    // Folded in place: the runs written trail the runs read, and the run before the one read is
    // kept as sampled (the one written there may have grown).
    int32_t written = 0;
    int32_t before = 0;
    for (int32_t k = 0; k < count;) {
        if (k >= 1 && k <= count - 2 && speck(before, k)) {
            runs[written - 1] += runs[k] + runs[k + 1];
            before = runs[k + 1];
            k += 2;
        } else {
            before = runs[k];
            runs[written++] = runs[k++];
        }
    }
    runs[written] = 0;
    return written;
}

// ProbeExtent: follows the probes that still match along the track's perpendicular axis.
struct ProbeExtent {
    int32_t current;
    int32_t previous;
    int32_t lastMatch;
    bool increasing;

    void Update(int32_t v) {
        if ((increasing && (v == lastMatch + 1 || lastMatch == current + 1)) ||
            (!increasing && (lastMatch == v + 1 || lastMatch == current - 1))) {
            previous = current;
            current = lastMatch;
        }
        lastMatch = v;
    }
    int32_t Value() const {
        const bool adjacent = increasing ? lastMatch == current + 1 : lastMatch == current - 1;
        return adjacent ? lastMatch : current;
    }
};

// The probe laid across a track's edge: the half-vector (dx, dy) from outside the symbol across
// the edge into the pattern, one mean width long along the scan line.
struct EdgeProbe {
    int32_t alongScan;  // the mean width's share along the scan line
    int32_t dx;
    int32_t dy;
};

EdgeProbe ProbeAcrossEdge(const PatternTrack& track, int32_t reach) {
    const double slope = track.slope;
    const double width = track.MeanWidth();
    const double slopeNorm = slope * slope + 1;
    const auto component = [reach](double value) { return value == value ? TruncateClamped(value, -reach, reach) : 0; };
    const int32_t alongScan = component(width / slopeNorm);
    const int32_t acrossScan = component(width * slope / slopeNorm);
    EdgeProbe probe{alongScan, 0, 0};
    switch (track.direction) {
        case kScanRight: probe.dx = alongScan; probe.dy = -acrossScan; break;
        case kScanDown: probe.dx = -acrossScan; probe.dy = alongScan; break;
        case kScanLeft: probe.dx = -alongScan; probe.dy = acrossScan; break;
        case kScanUp: probe.dx = acrossScan; probe.dy = -alongScan; break;
        default: break;
    }
    if (!track.isStart) {
        probe.dx = -probe.dx;
        probe.dy = -probe.dy;
    }
    return probe;
}

// Walks the perpendicular coordinates from `from` towards `end` (upwards when increasing) and
// returns the farthest coordinate at which the pattern still shows; the walk stops once it has
// gone more than allowedGap lines past the last place the pattern showed.
template <typename Matches>
int32_t FollowPattern(const Matches& matches, int32_t from, int32_t end, bool increasing, int32_t allowedGap) {
    ProbeExtent extent = increasing ? ProbeExtent{from - 2, from - 3, from - 1, true}
                                    : ProbeExtent{from + 2, from + 3, from + 1, false};
    const int32_t step = increasing ? 1 : -1;
    for (int32_t line = from; increasing ? line <= end : line >= end; line += step) {
        if (matches(line)) {
            extent.Update(line);
        } else if (allowedGap < (line - extent.Value()) * step) {
            break;
        }
    }
    return extent.Value();
}

}  // namespace

void LayScanLines(RecognitionContext& context, int32_t* runBuffer, int32_t threshold) {
    if (context.accessor == nullptr || runBuffer == nullptr) return;
    const BarImage& image = *context.accessor;
    const ScanRect& rect = image.Rect();
    const int32_t interval = std::max(context.scanInterval, 1);

    // Add-on decoders read nothing from whole scan lines; they search beside their parents.
    std::vector<SymbologyDecoder*> decoders;
    for (const std::unique_ptr<SymbologyDecoder>& decoder : context.linearDecoders) {
        if (decoder != nullptr && decoder->traits.scansLines) decoders.push_back(decoder.get());
    }
    if (decoders.empty()) return;

    // Each line's runs are extracted once and handed to every decoder in list order. Decoders
    // keep their own tracks, so every decoder still meets its lines in the same order as if it
    // scanned all of them before the next decoder started.
    //
    // Beyond the image border everything counts as light, as it does for the samplers: a line
    // that starts or ends at the border gets a light margin there, so a symbol printed right up
    // to the edge of the image still shows its quiet zone. The start point moves back by the
    // margin, so positions along the line stay those of the image.
    const int32_t margin = std::max(image.Width(), image.Height());
    const auto handOut = [&](int32_t* runs, int32_t x0, int32_t y0, int32_t count, int32_t lineCoord,
                             int32_t direction, bool startsAtBorder, bool endsAtBorder) {
        // Rightward walks of some accessors and every downward walk stop one pixel short of the
        // rectangle's far side; at the image border that pixel is added here, so a bar printed
        // right up to the edge is not swallowed by the light margin behind it.
        if (count > 0 && endsAtBorder && (direction == kScanRight || direction == kScanDown)) {
            const bool right = direction == kScanRight;
            const int64_t span = right ? rect.right - rect.left : rect.bottom - rect.top;
            if (std::accumulate(runs, runs + count, int64_t{0}) == span) {
                const bool lastDark = !image.IsLight(right ? rect.right : x0, right ? y0 : rect.bottom, threshold);
                if (lastDark == (count % 2 == 0)) ++runs[count - 1];  // odd elements are dark runs
                else runs[count++] = 1;
            }
        }
        if (count > 0 && startsAtBorder) {
            runs[0] += margin;
            if (direction == kScanRight) x0 -= margin;
            else if (direction == kScanLeft) x0 += margin;
            else if (direction == kScanDown) y0 -= margin;
            else y0 += margin;
        }
        if (count > 0 && endsAtBorder) {
            if (count % 2 == 1) runs[count - 1] += margin;  // the line ends on a light run
            else runs[count++] = margin;
        }
        for (SymbologyDecoder* decoder : decoders) {
            decoder->ScanLine(x0, y0, runs, count, lineCoord, direction, threshold);
        }
    };
    // A grey line scanned both ways is extracted once: the other way's runs are the same runs
    // reversed, written after the first list (the buffer holds 4 * margin + 8 entries, a line's
    // runs and its margin at most margin + 2).
    const bool grey = image.GreyRows() != nullptr;
    // A 1-bit page's walks both ways read the same bits too, but its rightward rows leave out the
    // rectangle's right-hand pixel: its rows are walked leftward and the rightward runs are those
    // runs reversed without their first pixel.
    const bool packed = !grey && PackedPage(image) != nullptr;
    int32_t* const otherWay = runBuffer + 2 * static_cast<int64_t>(margin) + 4;
    const bool atLeft = rect.left == 0, atRight = rect.right == image.Width() - 1;
    const bool atTop = rect.top == 0, atBottom = rect.bottom == image.Height() - 1;
    if (context.scanRight || context.scanLeft) {
        for (int64_t y = rect.top; y < rect.bottom && !context.OutOfTime(); y += interval) {
            const int32_t row = static_cast<int32_t>(y);
            if (packed && context.scanRight && context.scanLeft && rect.left < rect.right) {
                const int32_t backCount = image.RowRunsBackward(otherWay, row, threshold);
                if (backCount > 0) {
                    const int32_t count = ReversedRuns(otherWay, backCount, true, runBuffer);
                    handOut(runBuffer, rect.left, row, count, row, kScanRight, atLeft, atRight);
                    handOut(otherWay, rect.right, row, backCount, row, kScanLeft, atRight, atLeft);
                    continue;
                }
            }
            if (context.scanRight) {
                const int32_t count = image.RowRunsForward(runBuffer, row, threshold);
                // Rows both ways cover the same pixels, left to right.
                const bool reverse = context.scanLeft && grey && count > 0;
                const int32_t backCount = reverse ? ReversedRuns(runBuffer, count, false, otherWay) : 0;
                handOut(runBuffer, rect.left, row, count, row, kScanRight, atLeft, atRight);
                if (reverse) {
                    handOut(otherWay, rect.right, row, backCount, row, kScanLeft, atRight, atLeft);
                    continue;
                }
            }
            if (context.scanLeft) {
                handOut(runBuffer, rect.right, row, image.RowRunsBackward(runBuffer, row, threshold), row, kScanLeft,
                        atRight, atLeft);
            }
        }
    }
    if (context.scanUp || context.scanDown) {
        for (int64_t x = rect.left; x < rect.right && !context.OutOfTime(); x += interval) {
            const int32_t column = static_cast<int32_t>(x);
            if (context.scanUp) {
                const int32_t count = image.ColumnRunsBackward(runBuffer, column, threshold);
                // Columns downwards stop one row short of the upward walk's first pixel (bottom).
                const bool reverse = context.scanDown && (grey || packed) && rect.top < rect.bottom && count > 0;
                const int32_t downCount = reverse ? ReversedRuns(runBuffer, count, true, otherWay) : 0;
                handOut(runBuffer, column, rect.bottom, count, column, kScanUp, atBottom, atTop);
                if (reverse) {
                    handOut(otherWay, column, rect.top, downCount, column, kScanDown, atTop, atBottom);
                    continue;
                }
            }
            if (context.scanDown) {
                handOut(runBuffer, column, rect.top, image.ColumnRunsForward(runBuffer, column, threshold), column,
                        kScanDown, atTop, atBottom);
            }
        }
    }
}

int32_t RunDecoderPass(RecognitionContext& context, int32_t* runBuffer, int32_t pass) {
    if (context.accessor == nullptr || runBuffer == nullptr) return 0;
    const BarImage& image = *context.accessor;
    const PassContext passContext{image, runBuffer};
    int32_t total = 0;
    for (const std::unique_ptr<SymbologyDecoder>& owned : context.linearDecoders) {
        SymbologyDecoder* decoder = owned.get();
        if (decoder == nullptr || !decoder->traits.scansLines) continue;

        decoder->PruneTracks();
        decoder->PrepareTracks(passContext);
        decoder->PairTracks(pass);

        for (size_t s = 0; s < decoder->startTracks.size() && !context.OutOfTime(); ++s) {
            PatternTrack* start = decoder->startTracks[s].get();
            if (start->extended || !start->hasPairs) continue;
            const std::vector<PatternTrack*> partners = start->pairs;
            for (PatternTrack* stop : partners) {
                if (stop->extended) continue;
                if (decoder->traits.pairReading == PairReading::kDecoderReadsPair) {
                    decoder->DecodeRuns(0, runBuffer, start, stop);
                } else {
                    ReadBetweenTracks(context, *decoder, *start, *stop, runBuffer);
                }
            }
        }

        for (auto* list : {&decoder->startTracks, &decoder->stopTracks}) {
            for (const std::unique_ptr<PatternTrack>& track : *list) track->frozenMeanWidth = track->MeanWidth();
        }

        decoder->FinishCandidates();

        for (const std::unique_ptr<SymbolCandidate>& candidate : decoder->candidates) {
            if (candidate->startTrack != nullptr) ExtendTrackEdge(*candidate->startTrack, image, runBuffer);
            if (candidate->stopTrack != nullptr) ExtendTrackEdge(*candidate->stopTrack, image, runBuffer);
            ComputeCandidateBox(*candidate);
            SetCandidateCorners(*candidate);
        }

        decoder->RemoveOverlaps();
        decoder->FinishPass(passContext);

        total += static_cast<int32_t>(decoder->candidates.size());
    }
    return total;
}

int32_t ReadBetweenTracks(RecognitionContext& context, SymbologyDecoder& decoder, PatternTrack& startTrack,
                          PatternTrack& stopTrack, int32_t* runBuffer) {
    if (context.accessor == nullptr || runBuffer == nullptr) return 0;
    if (startTrack.segment == nullptr || stopTrack.segment == nullptr) return 0;
    const BarImage& image = *context.accessor;
    if (image.Width() <= 0 || image.Height() <= 0) return 0;
    const int32_t direction = startTrack.direction;

    const auto perpendicular = [direction](const Point& p) {
        return TruncateClamped(PerpendicularOf(p, direction), -2147483647, 2147483647);
    };
    const int32_t startA = perpendicular(startTrack.segment->first);
    const int32_t startB = perpendicular(startTrack.segment->second);
    const int32_t stopA = perpendicular(stopTrack.segment->first);
    const int32_t stopB = perpendicular(stopTrack.segment->second);
    const int32_t startFrom = std::min(startA, startB);
    const int32_t stopFrom = std::min(stopA, stopB);
    int64_t lines = std::min(std::llabs(static_cast<int64_t>(startA) - startB),
                             std::llabs(static_cast<int64_t>(stopA) - stopB));
    if (lines < 0) return 0;
    // No more lines than the image has rows (columns): a segment that is not inside the image
    // must not turn into billions of lines.
    lines = std::min<int64_t>(lines, IsHorizontal(direction) ? image.Height() : image.Width());

    int32_t forwardX = 0, forwardY = 0;
    DirectionStep(direction, forwardX, forwardY);
    const int32_t maxX = image.Width() - 1;
    const int32_t maxY = image.Height() - 1;

    int32_t read = 0;
    int32_t successes = 0;
    for (int64_t k = 0; k <= lines; ++k) {
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        LinePixel(startTrack, static_cast<int32_t>(std::clamp<int64_t>(startFrom + k, INT32_MIN, INT32_MAX)), x1, y1);
        LinePixel(stopTrack, static_cast<int32_t>(std::clamp<int64_t>(stopFrom + k, INT32_MIN, INT32_MAX)), x2, y2);
        // Lines are read inside the image: coordinates beyond an edge are pulled onto it.
        x1 = std::clamp(x1, 0, maxX);
        x2 = std::clamp(x2, 0, maxX);
        y1 = std::clamp(y1, 0, maxY);
        y2 = std::clamp(y2, 0, maxY);
        PullOntoDark(image, x1, y1, forwardX, forwardY, startTrack.threshold);
        PullOntoDark(image, x2, y2, -forwardX, -forwardY, stopTrack.threshold);

        int32_t count =
            SampleLine(image, x1, y1, x2, y2, runBuffer, startTrack.threshold, stopTrack.threshold, true);
        if (decoder.CountFromRuns(count) == -1) {
            const int32_t compacted = CompactSpecks(decoder, runBuffer, count);
            if (compacted != -1) {
                count = compacted;
            } else {
                count = SampleLineWide(image, x1, y1, x2, y2, runBuffer, startTrack.threshold, stopTrack.threshold);
                if (decoder.CountFromRuns(count) == -1) continue;
            }
        }
        ++read;
        if (decoder.DecodeRuns(count, runBuffer, &startTrack, &stopTrack)) ++successes;
    }
    if (decoder.NeedsFlush()) decoder.DecodeRuns(-1, nullptr, &startTrack, &stopTrack);

    if (read == 0) return 0;
    return successes > 0 ? successes : -read;
}

int32_t SampleLine(const BarImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* runBuffer,
                   int32_t threshold1, int32_t threshold2, bool mergeSpecks) {
    if (runBuffer == nullptr) return 0;
    PrepareWalkRows(image, y1, y2);
    // A walk between two pixels of the image stays inside their bounding box, so its pixels can
    // be read from the rows without a test per pixel.
    if (image.Contains(x1, y1) && image.Contains(x2, y2)) {
        const bool xMajor = std::llabs(static_cast<int64_t>(x2) - x1) > std::llabs(static_cast<int64_t>(y2) - y1);
        if (const uint8_t* const* rows = image.GreyRows()) {
            const bool fixed = threshold1 == threshold2 || static_cast<int64_t>(x2) - x1 + y2 - y1 == 0;
            using Grey = GreyPixelsInside;
            if (fixed) {
                const auto sample = xMajor ? SampleSpansInside<true, Grey> : SampleSpansInside<false, Grey>;
                return sample(image, GreyPixelsAt(image, rows, threshold1), x1, y1, x2, y2, runBuffer, threshold1, mergeSpecks);
            }
            const auto sample = xMajor ? SampleRunsInside<true, Grey> : SampleRunsInside<false, Grey>;
            return sample(image, GreyPixelsAt(image, rows, threshold1), x1, y1, x2, y2, runBuffer, threshold1, threshold2,
                          mergeSpecks);
        }
        if (const BarImage1bpp* packed = PackedPage(image)) {
            // The threshold plays no part, so it is taken as fixed.
            const auto sample = xMajor ? SampleSpansInside<true, PackedPixelsInside>
                                       : SampleSpansInside<false, PackedPixelsInside>;
            return sample(image, PackedPixelsInside{*packed}, x1, y1, x2, y2, runBuffer, threshold1, mergeSpecks);
        }
    }
    // A segment reaching outside: every pixel out there is light. At a fixed threshold the stretch
    // inside is walked span by span; else grey rows are read directly, the 1-bit class through its
    // accessor, pixel by pixel.
    const bool fixed = threshold1 == threshold2;
    const BarImage1bpp* packed = image.GreyRows() == nullptr ? PackedPage(image) : nullptr;
    if (fixed || packed != nullptr) {
        const ClampedSegment walk = ClampToMargin(image, x1, y1, x2, y2);
        const bool xMajor = std::llabs(walk.x2 - walk.x1) > std::llabs(walk.y2 - walk.y1);
        if (const uint8_t* const* rows = image.GreyRows()) {
            const auto sample = xMajor ? SampleSpansReachingOutside<true, GreyPixelsInside>
                                       : SampleSpansReachingOutside<false, GreyPixelsInside>;
            return sample(image, GreyPixelsAt(image, rows, threshold1), walk.x1, walk.y1, walk.x2, walk.y2, runBuffer,
                          threshold1, mergeSpecks);
        }
        if (packed != nullptr) {
            const auto sample = xMajor ? SampleSpansReachingOutside<true, PackedPixelsInside>
                                       : SampleSpansReachingOutside<false, PackedPixelsInside>;
            return sample(image, PackedPixelsInside{*packed}, walk.x1, walk.y1, walk.x2, walk.y2, runBuffer,
                          threshold1, mergeSpecks);
        }
    }
    if (const uint8_t* const* rows = image.GreyRows()) {
        const auto isDark = [&image, rows](int32_t x, int32_t y, int32_t threshold) {
            return image.Contains(x, y) && rows[y][x] <= threshold;
        };
        return SampleRuns(image, x1, y1, x2, y2, runBuffer, threshold1, threshold2, mergeSpecks, isDark);
    }
    const auto isDark = [&image](int32_t x, int32_t y, int32_t threshold) {
        return image.Contains(x, y) && !image.IsLight(x, y, threshold);
    };
    return SampleRuns(image, x1, y1, x2, y2, runBuffer, threshold1, threshold2, mergeSpecks, isDark);
}

int32_t SampleLineWide(const BarImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* runBuffer,
                       int32_t threshold1, int32_t threshold2) {
    if (runBuffer == nullptr) return 0;
    PrepareWalkRows(image, y1, y2);
    // Same axis rule as the walk: the neighbours lie across the major axis.
    const bool xMajor = std::llabs(static_cast<int64_t>(x2) - x1) > std::llabs(static_cast<int64_t>(y2) - y1);
    const int32_t acrossX = xMajor ? 0 : 1;
    const int32_t acrossY = xMajor ? 1 : 0;
    const int32_t width = image.Width();
    const int32_t height = image.Height();
    // Both ends off the outermost rows and columns: so is every position of the walk, and its
    // neighbours lie inside the image, so a grey image's rows are read without tests.
    const auto offBorder = [&](int32_t x, int32_t y) { return x > 0 && y > 0 && x < width - 1 && y < height - 1; };
    const uint8_t* const* rows = image.GreyRows();
    if (rows != nullptr && offBorder(x1, y1) && offBorder(x2, y2)) {
        // Along rows, the lightest of a pixel and the two beside it decides: an image that keeps
        // those lightest values has the walk read one row of them as a plain walk would.
        const uint8_t* const* lightest = xMajor ? image.LightestOfThreeRows(std::min(y1, y2), std::max(y1, y2)) : nullptr;
        if (lightest != nullptr) return SampleLightestOfThree(image, lightest, x1, y1, x2, y2, runBuffer, threshold1, threshold2);
        const WideGreyPixelsInside pixels = WideGreyPixelsAt(image, rows, acrossX, acrossY, threshold1);
        const bool fixed = threshold1 == threshold2 || static_cast<int64_t>(x2) - x1 + y2 - y1 == 0;
        if (fixed) {
            const auto sample = xMajor ? SampleSpansInside<true, WideGreyPixelsInside>
                                       : SampleSpansInside<false, WideGreyPixelsInside>;
            return sample(image, pixels, x1, y1, x2, y2, runBuffer, threshold1, false);
        }
        const auto sample = xMajor ? SampleRunsInside<true, WideGreyPixelsInside>
                                   : SampleRunsInside<false, WideGreyPixelsInside>;
        return sample(image, pixels, x1, y1, x2, y2, runBuffer, threshold1, threshold2, false);
    }
    // A walk touching the border or reaching outside: positions there are light. Grey rows are
    // read directly, the 1-bit class through its accessor.
    if (rows != nullptr) {
        const WideGreyPixelsInside pixels = WideGreyPixelsAt(image, rows, acrossX, acrossY, threshold1);
        const auto isDark = [&](int32_t x, int32_t y, int32_t threshold) {
            return offBorder(x, y) && pixels.Dark(x, y, threshold);
        };
        return SampleRuns(image, x1, y1, x2, y2, runBuffer, threshold1, threshold2, false, isDark);
    }
    const auto isDark = [&](int32_t x, int32_t y, int32_t threshold) {
        if (!offBorder(x, y)) return false;
        return !image.IsLight(x, y, threshold) && !image.IsLight(x - acrossX, y - acrossY, threshold) &&
               !image.IsLight(x + acrossX, y + acrossY, threshold);
    };
    return SampleRuns(image, x1, y1, x2, y2, runBuffer, threshold1, threshold2, false, isDark);
}

bool MatchProbe(int32_t count, const PatternTrack& track, int32_t mode, double* profile, const int32_t* runs,
                int32_t halfLength) {
    if (runs == nullptr || count <= 0) return false;
    const int64_t reach = (3 * static_cast<int64_t>(halfLength)) / 4;
    int64_t sum = 0;
    int32_t i = -1;
    for (int32_t k = 0; k < count; ++k) {
        sum += runs[k];
        if (sum >= reach) {
            i = k;
            break;
        }
    }
    if (i < 0) return false;
    // The quiet zone in front of the pattern.
    if (i % 2 == 0 || runs[i] < halfLength / 2) return false;
    const int32_t n = track.patternRunCount;
    const int32_t after = count - 1 - i;
    if (after < n - 2 || after > n + 2) return false;
    if (mode == 0) return true;

    // Runs i + 1 .. i + n - 3 against profile entries 0 .. n - 4.
    const int32_t compared = std::max(n - 3, 0);
    if (mode == -1) {
        if (profile == nullptr) return true;
        for (int32_t k = 0; k < compared; ++k) profile[k] += runs[i + 1 + k];
        return true;
    }
    if (profile == nullptr) return true;
    for (int32_t k = 0; k < compared; ++k) {
        const double v = runs[i + 1 + k];
        const double m = profile[k];
        const bool nearHalf = std::fabs(v - m / 2) <= 2;
        const bool inRange = m / 2 <= v && v <= 2 * m;
        if (!nearHalf && !inRange) return false;
    }
    return true;
}

void ExtendTrackEdge(PatternTrack& track, const BarImage& image, int32_t* runBuffer) {
    if (track.extended) return;
    track.extended = true;
    if (track.segment == nullptr || runBuffer == nullptr) return;
    if (track.extension != nullptr) {
        track.extension->PlaceSymbolEdge(*track.segment, track);
        return;
    }
    // A probe never needs to reach farther than the image is large (nor a NaN to become one).
    const int32_t reach = 2 * std::max(image.Width(), image.Height());
    const EdgeProbe probe = ProbeAcrossEdge(track, reach);

    const int32_t perpendicularLimit = (IsHorizontal(track.direction) ? image.Height() : image.Width()) - 1;
    const auto clampedLine = [&](const Point& point) {
        return TruncateClamped(PerpendicularOf(point, track.direction), 0, perpendicularLimit);
    };
    const int32_t firstLine = clampedLine(track.segment->first);
    const int32_t lastLine = clampedLine(track.segment->second);
    std::vector<double> profile(static_cast<size_t>(std::max(track.patternRunCount - 3, 0)), 0.0);

    // One probe across the edge at perpendicular coordinate line; mode as MatchProbe takes it.
    const auto probeMatches = [&](int32_t line, int32_t mode) {
        int32_t x = 0, y = 0;
        LinePixel(track, line, x, y);
        x = std::clamp(x, -reach, reach);
        y = std::clamp(y, -reach, reach);
        const int32_t count = SampleLine(image, x - probe.dx, y - probe.dy, x + probe.dx, y + probe.dy, runBuffer,
                                         track.threshold, track.threshold, true);
        return MatchProbe(count, track, mode, profile.data(), runBuffer, probe.alongScan);
    };

    // Learn the pattern's mean profile from the probes along the fitted segment.
    int32_t learned = 0;
    for (int32_t line = firstLine; line <= lastLine; ++line) {
        if (probeMatches(line, -1)) ++learned;
    }
    if (learned > 0) {
        for (double& value : profile) value /= learned;
    }

    // Then follow the pattern beyond each end while the probes still show it.
    const auto matchesLearned = [&](int32_t line) { return probeMatches(line, learned); };
    const int32_t allowedGap = probe.alongScan / 3;
    const int32_t low = FollowPattern(matchesLearned, firstLine, 0, false, allowedGap);
    if (low < firstLine) track.segment->first = LinePointAt(track, low);
    const int32_t high = FollowPattern(matchesLearned, lastLine, perpendicularLimit, true, allowedGap);
    if (high > lastLine) track.segment->second = LinePointAt(track, high);
}
