#include <algorithm>
#include "image/BarImage.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "image/DarkMask.h"
#include "image/GreyPixels.h"

namespace {

// Runs of one line in the scan-line convention: element 0 is light (0 when the line starts dark).
// The length of the current run is stored on every pixel, so a change of colour only moves the
// index: no branch on the pixels' colours in the loop.
class RunWriter {
public:
    RunWriter(int32_t* runs, uint32_t firstIsDark) : runs_(runs), index_(firstIsDark), current_(firstIsDark) {
        runs_[0] = 0;
    }
    void Add(uint32_t dark) {
        const uint32_t change = dark ^ current_;
        current_ = dark;
        index_ += change;
        length_ = change ? 1 : length_ + 1;
        runs_[index_] = length_;
    }
    int32_t Count() const { return static_cast<int32_t>(index_) + 1; }

private:
    int32_t* runs_;
    uint32_t index_;
    uint32_t current_;
    int32_t length_ = 0;
};

// A line without pixels: an empty list (element 0 still written, the buffer holds one element).
int32_t NoRuns(int32_t* runs) {
    runs[0] = 0;
    return 0;
}

// Grey rows, 64 pixels at a time: a mask of the dark pixels is compared with itself shifted by
// one pixel, and every set bit of the difference ends a run. The cost then follows the number of
// runs, not of pixels. Pixels past the last whole block are taken one by one, so nothing outside
// the row's range is read.

// A threshold below 0 leaves every pixel light; above 255 every pixel is dark, as at 255.
inline int32_t ClampThreshold(int32_t threshold) { return threshold > 255 ? 255 : threshold; }

int32_t AllLight(int32_t* runs, int32_t pixelCount) {
    runs[0] = pixelCount;
    return 1;
}

// Runs of pixelCount contiguous grey bytes read from start towards higher addresses, or towards
// lower ones when Backward.
template <bool Backward>
int32_t ContiguousGreyRuns(int32_t* runs, const uint8_t* start, int32_t pixelCount, int32_t threshold) {
    if (pixelCount <= 0) return NoRuns(runs);
    if (threshold < 0) return AllLight(runs, pixelCount);
    const int32_t t = ClampThreshold(threshold);
    auto pixel = [start](int32_t i) { return Backward ? start[-i] : start[i]; };
    int32_t* out = runs;
    uint64_t previous = pixel(0) <= t ? 1 : 0;  // colour of the pixel before the block
    if (previous) *out++ = 0;
    int32_t runStart = 0;
    int32_t i = 0;
#if KIV_DARK_MASKS
    const __m128i thresholdVector = dark_mask::ThresholdVector(t);
    for (; i + 64 <= pixelCount; i += 64) {
        const uint64_t dark = Backward ? dark_mask::Backward(start - i, thresholdVector)
                                       : dark_mask::Forward(start + i, thresholdVector);
        uint64_t changes = dark ^ ((dark << 1) | previous);
        previous = dark >> 63;
        while (changes != 0) {
            const int32_t at = i + __builtin_ctzll(changes);
            changes &= changes - 1;
            *out++ = at - runStart;
            runStart = at;
        }
    }
#endif
    for (; i < pixelCount; ++i) {
        const uint64_t dark = pixel(i) <= t ? 1 : 0;
        if (dark == previous) continue;
        *out++ = i - runStart;
        runStart = i;
        previous = dark;
    }
    *out++ = pixelCount - runStart;
    return static_cast<int32_t>(out - runs);
}

int32_t GreyRowRunsForward(int32_t* runs, const uint8_t* first, int32_t pixelCount, int32_t threshold) {
    return ContiguousGreyRuns<false>(runs, first, pixelCount, threshold);
}

int32_t GreyRowRunsBackward(int32_t* runs, const uint8_t* last, int32_t pixelCount, int32_t threshold) {
    return ContiguousGreyRuns<true>(runs, last, pixelCount, threshold);
}

// Packed 1-bit rows: darkMask turns a byte into one whose set bits are dark pixels.
inline uint32_t DarkBit(const uint8_t* row, int32_t x, uint8_t darkMask) {
    return static_cast<uint32_t>(((row[x >> 3] ^ darkMask) >> (7 - (x & 7))) & 1);
}

}  // namespace

int32_t GreyFromPalette(uint8_t blue, uint8_t green, uint8_t red) {
    const double grey = static_cast<double>(0.2992f) * red + static_cast<double>(0.5868f) * green +
                        static_cast<double>(0.114f) * blue;
    return static_cast<int32_t>(grey);
}

// ----- BarImage -------------------------------------------------------------------------------

bool BarImage::InitGeometry(const ScanRect& readerRect) {
    width_ = ImageGetWidth(image_);
    height_ = ImageGetHeight(image_);
    bits_ = ImageGetBits(image_);
    if (width_ <= 0 || height_ <= 0 || bits_ == nullptr) return false;
    ClipRect(readerRect);
    const int64_t bitsPerRow = static_cast<int64_t>(ImageGetBpp(image_)) * width_;
    stride_ = static_cast<int32_t>((bitsPerRow + 31) / 32 * 4);
    return true;
}

void BarImage::ClipRect(const ScanRect& readerRect) {
    // Left, top and bottom all 0 select the whole image; right takes no part in that test.
    if (readerRect.left == 0 && readerRect.top == 0 && readerRect.bottom == 0) {
        rect_ = ScanRect{0, 0, width_ - 1, height_ - 1};
    } else {
        // Left and top are raised to 0, right and bottom lowered to the last column and row. An
        // edge far outside on its other side is held one step beyond the image, so the rectangle
        // stays empty as before while right - left and bottom - top can no longer overflow.
        rect_.left = std::clamp(readerRect.left, 0, width_);
        rect_.top = std::clamp(readerRect.top, 0, height_);
        rect_.right = std::clamp(readerRect.right, -1, width_ - 1);
        rect_.bottom = std::clamp(readerRect.bottom, -1, height_ - 1);
    }
}

bool BarImage::InitOnPixels(const uint8_t* topRow, int32_t width, int32_t height, const ScanRect& readerRect) {
    if (image_ != 0 || topRow == nullptr || width <= 0 || height <= 0) return false;
    width_ = width;
    height_ = height;
    bits_ = topRow;
    stride_ = width;
    ClipRect(readerRect);
    rows_.resize(static_cast<std::size_t>(height_));
    for (int32_t y = 0; y < height_; ++y) {
        rows_[static_cast<std::size_t>(y)] = topRow + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    }
    return true;
}

bool BarImage::Init(const ScanRect& readerRect) {
    if (image_ == 0) return false;
    // Rows are read as one grey byte per pixel, so anything else is converted first.
    if (ImageIsGrayScale(image_) == 0 || ImageGetBpp(image_) != 8) {
        if (ImageConvertToGrayScale(image_) != 0) return false;
    }
    if (ImageGetBpp(image_) != 8) return false;
    if (!InitGeometry(readerRect)) return false;
    rows_.resize(static_cast<std::size_t>(height_));
    for (int32_t y = 0; y < height_; ++y) rows_[static_cast<std::size_t>(y)] = RowAddress(y);
    return true;
}

int32_t BarImage::RowRunsForward(int32_t* runs, int32_t y, int32_t threshold) const {
    if (y < 0 || y >= height_ || rect_.left > rect_.right) return NoRuns(runs);
    const uint8_t* row = rows_[static_cast<std::size_t>(y)];
    return GreyRowRunsForward(runs, row + rect_.left, rect_.right - rect_.left + 1, threshold);
}

int32_t BarImage::RowRunsBackward(int32_t* runs, int32_t y, int32_t threshold) const {
    if (y < 0 || y >= height_ || rect_.left > rect_.right) return NoRuns(runs);
    const uint8_t* row = rows_[static_cast<std::size_t>(y)];
    return GreyRowRunsBackward(runs, row + rect_.right, rect_.right - rect_.left + 1, threshold);
}

namespace {

// Pages up to this many pixels get a column copy (one byte per pixel).
constexpr int64_t kMaxColumnCopyPixels = int64_t{64} << 20;
// Bands start on a multiple of this many columns.
constexpr int32_t kTile = 16;
// Columns in the band a page above that size keeps (a multiple of kTile).
constexpr int32_t kBandColumns = 64;

}  // namespace

const uint8_t* BarImage::ColumnPixels(int32_t x) const {
    const std::size_t height = static_cast<std::size_t>(height_);
    if (!columnsTried_) {
        columnsTried_ = true;
        // A large page gets a band of columns instead, so the copy never outgrows a constant.
        const bool whole = static_cast<int64_t>(width_) * height_ <= kMaxColumnCopyPixels;
        bandWidth_ = whole ? width_ : std::min(kBandColumns, width_);
        columns_.resize(static_cast<std::size_t>(bandWidth_) * height);
        bandFirst_ = -kBandColumns - 1;  // no band yet
        if (whole) {
            bandFirst_ = 0;
            BuildColumnCopy(0);
        }
    }
    if (x < bandFirst_ || x >= bandFirst_ + bandWidth_) {
        // Columns are scanned in order, so the band that holds x serves the next ones too.
        bandFirst_ = std::min(x - x % kTile, width_ - bandWidth_);
        BuildColumnCopy(bandFirst_);
    }
    return columns_.data() + static_cast<std::size_t>(x - bandFirst_) * height;
}

// Copies the bandWidth_ columns from firstColumn on into columns_, one contiguous line each.
void BarImage::BuildColumnCopy(int32_t firstColumn) const {
    CopyColumns(rows_.data(), height_, firstColumn, bandWidth_, columns_.data());
}

int32_t BarImage::ColumnRunsForward(int32_t* runs, int32_t x, int32_t threshold) const {
    if (x < 0 || x >= width_ || rect_.top >= rect_.bottom) return NoRuns(runs);
    const int32_t pixelCount = rect_.bottom - rect_.top;
    return GreyRowRunsForward(runs, ColumnPixels(x) + rect_.top, pixelCount, threshold);
}

int32_t BarImage::ColumnRunsBackward(int32_t* runs, int32_t x, int32_t threshold) const {
    if (x < 0 || x >= width_ || rect_.top > rect_.bottom) return NoRuns(runs);
    const int32_t pixelCount = rect_.bottom - rect_.top + 1;
    return GreyRowRunsBackward(runs, ColumnPixels(x) + rect_.bottom, pixelCount, threshold);
}

int32_t BarImage::PixelFast(int32_t x, int32_t y) const { return rows_[static_cast<std::size_t>(y)][x]; }

// Qualified calls: the samplers call these per pixel, and the 1-bit class overrides both.
bool BarImage::IsLight(int32_t x, int32_t y, int32_t threshold) const {
    return Contains(x, y) && BarImage::PixelFast(x, y) > threshold;
}

bool BarImage::IsIsolated(int32_t x, int32_t y, int32_t threshold) const {
    if (x <= 0 || y <= 0 || x >= width_ - 1 || y >= height_ - 1) return false;
    const bool light = IsLight(x, y, threshold);
    static constexpr int kNeighbours[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto& offset : kNeighbours) {
        if (IsLight(x + offset[0], y + offset[1], threshold) == light) return false;
    }
    return true;
}

int32_t BarImage::Pixel(int32_t x, int32_t y) const { return Contains(x, y) ? BarImage::PixelFast(x, y) : 255; }

// ----- BarImageRowsOnDemand -------------------------------------------------------------------

bool BarImageRowsOnDemand::InitOnRowMaker(RowMaker makeRow, int32_t width, int32_t height,
                                          const ScanRect& readerRect) {
    if (image_ != 0 || !makeRow || width <= 0 || height <= 0) return false;
    const std::size_t rows = static_cast<std::size_t>(height);
    storage_.reset(new uint8_t[static_cast<std::size_t>(width) * rows]);
    makeRow_ = std::move(makeRow);
    made_.assign(rows, 0);
    rowsMade_ = 0;
    lightestStorage_.reset();
    lightestRows_.clear();
    lightestSlot_.clear();
    freeLightestSlots_.clear();
    return InitOnPixels(storage_.get(), width, height, readerRect);
}

void BarImageRowsOnDemand::MakeRow(int32_t y) const {
    makeRow_(y, storage_.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_));
    made_[static_cast<std::size_t>(y)] = 1;
    ++rowsMade_;
}

namespace {

// The first row of first..last whose flag is 0, or last + 1 when every one is set: every walk
// asks for the rows it crosses, nearly all of them made already, so the flags are scanned with
// memchr.
constexpr std::size_t kMaxLightestBytes = std::size_t{2} << 20;
constexpr std::size_t kMinLightestRows = 256;

int32_t FirstUnmade(const std::vector<uint8_t>& made, int32_t first, int32_t last) {
    if (first > last) return last + 1;
    const uint8_t* start = made.data() + first;
    const void* unmade = std::memchr(start, 0, static_cast<std::size_t>(last - first + 1));
    return unmade == nullptr ? last + 1 : first + static_cast<int32_t>(static_cast<const uint8_t*>(unmade) - start);
}

}  // namespace

void BarImageRowsOnDemand::PrepareRows(int32_t first, int32_t last) const {
    last = std::min(last, height_ - 1);
    for (int32_t y = FirstUnmade(made_, std::max(first, 0), last); y <= last; y = FirstUnmade(made_, y + 1, last)) {
        MakeRow(y);
    }
}

const uint8_t* const* BarImageRowsOnDemand::LightestOfThreeRows(int32_t first, int32_t last) const {
    const std::size_t width = static_cast<std::size_t>(width_);
    // At most maxRows rows are kept, in slots of one block of kMaxLightestBytes (at least
    // kMinLightestRows rows): the rows of other walks give way, and a walk across more rows than
    // that reads its three rows instead.
    const int32_t maxRows = static_cast<int32_t>(std::min<std::size_t>(
        static_cast<std::size_t>(height_), std::max(kMinLightestRows, kMaxLightestBytes / width)));
    if (lightestStorage_ == nullptr) {
        lightestStorage_.reset(new uint8_t[width * static_cast<std::size_t>(maxRows)]);
        lightestRows_.assign(static_cast<std::size_t>(height_), nullptr);
        lightestSlot_.assign(static_cast<std::size_t>(height_), -1);
        for (int32_t slot = maxRows - 1; slot >= 0; --slot) freeLightestSlots_.push_back(slot);
    }
    first = std::max(first, 1);
    last = std::min(last, height_ - 2);
    if (last - first + 1 > maxRows) return nullptr;
    for (int32_t y = first; y <= last; ++y) {
        if (lightestSlot_[static_cast<std::size_t>(y)] >= 0) continue;
        if (freeLightestSlots_.empty()) {
            for (int32_t other = 0; other < height_; ++other) {
                int32_t& slot = lightestSlot_[static_cast<std::size_t>(other)];
                if (slot < 0 || (other >= first && other <= last)) continue;
                freeLightestSlots_.push_back(slot);
                slot = -1;
                lightestRows_[static_cast<std::size_t>(other)] = nullptr;
            }
        }
        const int32_t slot = freeLightestSlots_.back();
        freeLightestSlots_.pop_back();
        lightestSlot_[static_cast<std::size_t>(y)] = slot;
        PrepareRows(y - 1, y + 1);
        const uint8_t* above = rows_[static_cast<std::size_t>(y - 1)];
        const uint8_t* row = rows_[static_cast<std::size_t>(y)];
        const uint8_t* below = rows_[static_cast<std::size_t>(y + 1)];
        uint8_t* out = lightestStorage_.get() + static_cast<std::size_t>(slot) * width;
        lightestRows_[static_cast<std::size_t>(y)] = out;
        std::size_t x = 0;
#if defined(__SSE2__)
        const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        for (; x + 16 <= width; x += 16) {
            const __m128i lightest = _mm_max_epu8(_mm_max_epu8(load(above + x), load(row + x)), load(below + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lightest);
        }
#endif
        for (; x < width; ++x) out[x] = std::max({above[x], row[x], below[x]});
    }
    return lightestRows_.data();
}

int32_t BarImageRowsOnDemand::RowRunsForward(int32_t* runs, int32_t y, int32_t threshold) const {
    PrepareRows(y, y);
    return BarImage::RowRunsForward(runs, y, threshold);
}

int32_t BarImageRowsOnDemand::RowRunsBackward(int32_t* runs, int32_t y, int32_t threshold) const {
    PrepareRows(y, y);
    return BarImage::RowRunsBackward(runs, y, threshold);
}

int32_t BarImageRowsOnDemand::ColumnRunsForward(int32_t* runs, int32_t x, int32_t threshold) const {
    PrepareRows(0, height_ - 1);
    return BarImage::ColumnRunsForward(runs, x, threshold);
}

int32_t BarImageRowsOnDemand::ColumnRunsBackward(int32_t* runs, int32_t x, int32_t threshold) const {
    PrepareRows(0, height_ - 1);
    return BarImage::ColumnRunsBackward(runs, x, threshold);
}

int32_t BarImageRowsOnDemand::PixelFast(int32_t x, int32_t y) const {
    PrepareRow(y);
    return BarImage::PixelFast(x, y);
}

bool BarImageRowsOnDemand::IsLight(int32_t x, int32_t y, int32_t threshold) const {
    if (!Contains(x, y)) return false;
    PrepareRow(y);
    return BarImage::IsLight(x, y, threshold);
}

int32_t BarImageRowsOnDemand::Pixel(int32_t x, int32_t y) const {
    if (!Contains(x, y)) return 255;
    PrepareRow(y);
    return BarImage::PixelFast(x, y);
}

// ----- BarImage1bpp ---------------------------------------------------------------------------

bool BarImage1bpp::Init(const ScanRect& readerRect) {
    if (image_ == 0) return false;
    if (ImageGetBpp(image_) != 1) return false;
    return InitGeometry(readerRect);
}

namespace {

// 64 pixels of a packed row from a byte boundary on: the byte's first pixel (its 0x80 bit) in
// bit 63 of the word.
inline uint64_t LoadPixelsMsbFirst(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// Emits a run each time the colour changes; positions count pixels from the line's start.
struct BitRunEmitter {
    int32_t* out;
    int32_t runStart = 0;
    uint64_t previous;  // colour of the last pixel taken, 1 = dark

    BitRunEmitter(int32_t* runs, uint64_t firstIsDark) : out(runs), previous(firstIsDark) {
        if (firstIsDark) *out++ = 0;
    }
    void Take(int32_t position, uint64_t dark) {
        if (dark == previous) return;
        *out++ = position - runStart;
        runStart = position;
        previous = dark;
    }
    void ChangeAt(int32_t position) {
        *out++ = position - runStart;
        runStart = position;
    }
    int32_t Finish(int32_t* runs, int32_t pixelCount) {
        *out++ = pixelCount - runStart;
        return static_cast<int32_t>(out - runs);
    }
};

}  // namespace

namespace {

// Pixels x .. x + 63 of a packed row, pixel x in bit 63; reads only the bytes that hold them.
inline uint64_t PixelsMsbFirstFrom(const uint8_t* row, int32_t x) {
    const uint8_t* bytes = row + (x >> 3);
    const int32_t shift = x & 7;
    const uint64_t word = LoadPixelsMsbFirst(bytes);
    return shift == 0 ? word : (word << shift) | (bytes[8] >> (8 - shift));
}

// Pixels x .. x + 15, pixel x in bit 15.
inline uint32_t Pixels16MsbFirstFrom(const uint8_t* row, int32_t x) {
    const uint8_t* bytes = row + (x >> 3);
    const int32_t shift = x & 7;
    uint32_t word = (static_cast<uint32_t>(bytes[0]) << 16) | (static_cast<uint32_t>(bytes[1]) << 8);
    if (shift != 0) word |= bytes[2];
    return (word >> (8 - shift)) & 0xFFFFu;
}

inline uint64_t ReverseBits64(uint64_t word) {
    word = ((word >> 1) & 0x5555555555555555ull) | ((word & 0x5555555555555555ull) << 1);
    word = ((word >> 2) & 0x3333333333333333ull) | ((word & 0x3333333333333333ull) << 2);
    word = ((word >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((word & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(word);
}

}  // namespace

uint64_t BarImage1bpp::DarkMask64(int32_t x, int32_t y, bool forward) const {
    const uint64_t darkMaskWord = setBitIsDark_ ? 0 : ~uint64_t{0};
    const uint8_t* row = RowAddress(y);
    // Backward: pixels x - 63 .. x with pixel x in bit 0, as wanted; forward: reversed.
    if (!forward) return PixelsMsbFirstFrom(row, x - 63) ^ darkMaskWord;
    return ReverseBits64(PixelsMsbFirstFrom(row, x)) ^ darkMaskWord;
}

uint32_t BarImage1bpp::DarkMask16(int32_t x, int32_t y, bool forward) const {
    const uint32_t darkMaskWord = setBitIsDark_ ? 0 : 0xFFFFu;
    const uint8_t* row = RowAddress(y);
    if (!forward) return Pixels16MsbFirstFrom(row, x - 15) ^ darkMaskWord;
    return static_cast<uint32_t>(ReverseBits64(Pixels16MsbFirstFrom(row, x)) >> 48) ^ darkMaskWord;
}

// Bits one by one up to a byte boundary, then 64 pixels per word where the changes of colour are
// found with a shift and an exclusive or (a word of one colour costs nothing), then the rest.
int32_t BarImage1bpp::RowRunsForward(int32_t* runs, int32_t y, int32_t threshold) const {
    (void)threshold;
    const int32_t first = rect_.left;
    const int32_t last = rect_.right - 1;
    if (y < 0 || y >= height_ || first > last) return NoRuns(runs);
    const uint8_t* row = RowAddress(y);
    const uint8_t darkMask = setBitIsDark_ ? 0x00 : 0xFF;
    const uint64_t darkMaskWord = setBitIsDark_ ? 0 : ~uint64_t{0};
    BitRunEmitter emitter(runs, DarkBit(row, first, darkMask));
    int32_t x = first;
    for (; x <= last && (x & 7) != 0; ++x) emitter.Take(x - first, DarkBit(row, x, darkMask));
    for (; x + 63 <= last; x += 64) {
        // Pixel x + k is bit 63 - k; the change at k compares it with pixel x + k - 1.
        const uint64_t dark = LoadPixelsMsbFirst(row + (x >> 3)) ^ darkMaskWord;
        uint64_t changes = dark ^ ((dark >> 1) | (emitter.previous << 63));
        emitter.previous = dark & 1;
        while (changes != 0) {
            const int32_t k = __builtin_clzll(changes);
            changes &= ~(uint64_t{1} << (63 - k));
            emitter.ChangeAt(x + k - first);
        }
    }
    for (; x <= last; ++x) emitter.Take(x - first, DarkBit(row, x, darkMask));
    return emitter.Finish(runs, last - first + 1);
}

int32_t BarImage1bpp::RowRunsBackward(int32_t* runs, int32_t y, int32_t threshold) const {
    (void)threshold;
    const int32_t first = rect_.right;
    const int32_t last = rect_.left;
    if (y < 0 || y >= height_ || first < last) return NoRuns(runs);
    const uint8_t* row = RowAddress(y);
    const uint8_t darkMask = setBitIsDark_ ? 0x00 : 0xFF;
    const uint64_t darkMaskWord = setBitIsDark_ ? 0 : ~uint64_t{0};
    BitRunEmitter emitter(runs, DarkBit(row, first, darkMask));
    int32_t x = first;
    for (; x >= last && (x & 7) != 7; --x) emitter.Take(first - x, DarkBit(row, x, darkMask));
    for (; x - 63 >= last; x -= 64) {
        // The word starts at pixel x - 63, so pixel x - k is bit k; the change at k compares it
        // with pixel x - k + 1.
        const uint64_t dark = LoadPixelsMsbFirst(row + ((x - 63) >> 3)) ^ darkMaskWord;
        uint64_t changes = dark ^ ((dark << 1) | emitter.previous);
        emitter.previous = dark >> 63;
        while (changes != 0) {
            const int32_t k = __builtin_ctzll(changes);
            changes &= changes - 1;
            emitter.ChangeAt(first - x + k);
        }
    }
    for (; x >= last; --x) emitter.Take(first - x, DarkBit(row, x, darkMask));
    return emitter.Finish(runs, first - last + 1);
}

namespace {

int32_t BitColumnRuns(int32_t* runs, const uint8_t* firstByte, uint8_t bit, int32_t pixelCount, std::ptrdiff_t step,
                      bool setBitIsDark) {
    if (pixelCount <= 0) return NoRuns(runs);
    const uint32_t flip = setBitIsDark ? 0u : 1u;
    const uint8_t* p = firstByte;
    RunWriter writer(runs, ((*p & bit) != 0 ? 1u : 0u) ^ flip);
    for (int32_t i = 0; i < pixelCount; ++i, p += step) writer.Add(((*p & bit) != 0 ? 1u : 0u) ^ flip);
    return writer.Count();
}

}  // namespace

int32_t BarImage1bpp::ColumnRunsForward(int32_t* runs, int32_t x, int32_t threshold) const {
    (void)threshold;
    if (x < 0 || x >= width_ || rect_.top >= rect_.bottom) return NoRuns(runs);
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    return BitColumnRuns(runs, RowAddress(rect_.top) + (x >> 3), bit, rect_.bottom - rect_.top,
                         -static_cast<std::ptrdiff_t>(stride_), setBitIsDark_);
}

int32_t BarImage1bpp::ColumnRunsBackward(int32_t* runs, int32_t x, int32_t threshold) const {
    (void)threshold;
    if (x < 0 || x >= width_ || rect_.top > rect_.bottom) return NoRuns(runs);
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    return BitColumnRuns(runs, RowAddress(rect_.bottom) + (x >> 3), bit, rect_.bottom - rect_.top + 1, stride_,
                         setBitIsDark_);
}

int32_t BarImage1bpp::PixelFast(int32_t x, int32_t y) const {
    return DarkBit(RowAddress(y), x, setBitIsDark_ ? 0x00 : 0xFF) ? 0 : 255;
}

bool BarImage1bpp::IsLight(int32_t x, int32_t y, int32_t) const {
    return Contains(x, y) && BarImage1bpp::PixelFast(x, y) != 0;
}

int32_t BarImage1bpp::Pixel(int32_t x, int32_t y) const {
    return Contains(x, y) ? BarImage1bpp::PixelFast(x, y) : 255;
}

std::vector<uint8_t> CopyGreyPixels(const BarImage& image, int32_t x0, int32_t y0, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    image.PrepareRows(y0, y0 + height - 1);
    const uint8_t* const* rows = image.GreyRows();
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        if (rows != nullptr) {
            std::copy(rows[y0 + y] + x0, rows[y0 + y] + x0 + width, out);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(image.PixelFast(x0 + x, y0 + y));
    }
    return pixels;
}
