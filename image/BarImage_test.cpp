/*
 * Checks run extraction, single-pixel reads, clipping and window copies of the bar image
 * accessors, partly on small lines worked out by hand and partly against a slow per-pixel
 * reference. Pixels start in a vector and reach an accessor through an image handle, a pixel
 * pointer or a row maker. The accessor is then initialised with a scan rectangle, and only after
 * that read. Extract picks the direction, Runs cuts the filled part out of the buffer, and
 * ReferenceRuns turns a list of dark flags into the expected runs. Images and source vectors are
 * declared before the accessors that read them, so they outlive them.
 */
#include "image/BarImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "KivIMAGE.h"

namespace {

// An image made from top-down pixel rows, destroyed with the test.
struct TestImage {
    ImageHandle handle = 0;
    TestImage(const std::vector<uint8_t>& rows, int32_t width, int32_t height, int32_t bpp, int32_t stride,
              const uint8_t* palette = nullptr, int32_t colors = 0) {
        handle = ImageCreateFromPixels(rows.data(), width, height, bpp, stride, 1, palette, colors);
    }
    ~TestImage() { ImageDestroy(handle); }
    // A copy would destroy the same handle a second time. GreyImage can still return one by value,
    // because C++17 builds the returned temporary directly in the caller's variable.
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;
};

TestImage GreyImage(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    return TestImage(pixels, width, height, 8, width);
}

// A 1-bit image from per-pixel bits (1 = set) given top-down.
std::vector<uint8_t> PackBits(const std::vector<int>& bits, int32_t width, int32_t height, int32_t stride) {
    // Starting from zeros leaves the padding bits at the end of each row clear.
    std::vector<uint8_t> packed(static_cast<size_t>(stride) * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (bits[static_cast<size_t>(y) * width + x] != 0) {
                // The leftmost pixel is the top bit of its byte: x = 9 goes to byte 1 with mask
                // 0x40.
                packed[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return packed;
}

// Two palette entries of four bytes each. With the first table a set bit is black, with the second
// it is white.
constexpr uint8_t kWhiteThenBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
constexpr uint8_t kBlackThenWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};

// Copies only the first count entries, so values left in a reused buffer by a longer line do not
// matter.
std::vector<int32_t> Runs(const int32_t* buffer, int32_t count) { return std::vector<int32_t>(buffer, buffer + count); }

// Runs of a sequence of "is dark" values, written the slow obvious way.
std::vector<int32_t> ReferenceRuns(const std::vector<bool>& dark) {
    std::vector<int32_t> runs;
    // A line without pixels gives an empty list, not a lone 0, which matches the count of 0
    // expected from the accessors.
    if (dark.empty()) return runs;
    // The leading 0 keeps light runs at even places and dark runs at odd ones. Dark, dark, light
    // becomes {0, 2, 1}: the 0, a run grown from 1 to 2, then a new run of 1.
    if (dark[0]) runs.push_back(0);
    runs.push_back(1);
    for (size_t i = 1; i < dark.size(); ++i) {
        if (dark[i] == dark[i - 1]) ++runs.back();
        else runs.push_back(1);
    }
    return runs;
}

enum class Line { kRowForward, kRowBackward, kColumnForward, kColumnBackward };

// The coordinate is y for the two row directions and x for the two column directions.
int32_t Extract(const BarImage& image, Line line, int32_t* runs, int32_t coordinate, int32_t threshold) {
    switch (line) {
        case Line::kRowForward: return image.RowRunsForward(runs, coordinate, threshold);
        case Line::kRowBackward: return image.RowRunsBackward(runs, coordinate, threshold);
        case Line::kColumnForward: return image.ColumnRunsForward(runs, coordinate, threshold);
        case Line::kColumnBackward: return image.ColumnRunsBackward(runs, coordinate, threshold);
    }
    return 0;
}

// One pixel row and the run list expected when it is read in the given direction. For a backward
// line the list starts at the right end.
struct RowCase {
    const char* name;
    std::vector<uint8_t> row;
    int32_t threshold;
    Line line;
    std::vector<int32_t> runs;
};

TEST(BarImageTest, RowRunsFollowTheScanLineConvention) {
    const std::vector<RowCase> cases = {
        {"light first", {255, 255, 0, 0, 0, 255}, 128, Line::kRowForward, {2, 3, 1}},
        {"read backward", {255, 255, 0, 0, 0, 255}, 128, Line::kRowBackward, {1, 3, 2}},
        {"dark first", {0, 0, 255}, 128, Line::kRowForward, {0, 2, 1}},
        {"dark first backward", {255, 0, 0}, 128, Line::kRowBackward, {0, 2, 1}},
        {"grey equal to threshold is dark", {128, 129, 128}, 128, Line::kRowForward, {0, 1, 1, 1}},
        {"all light", {200, 200, 200, 200}, 128, Line::kRowForward, {4}},
        {"all dark", {10, 10, 10}, 128, Line::kRowBackward, {0, 3}},
        {"single pixel", {0}, 128, Line::kRowForward, {0, 1}},
        {"alternating", {0, 255, 0, 255}, 128, Line::kRowForward, {0, 1, 1, 1, 1}},
        {"threshold 0: only 0 is dark", {0, 1, 0}, 0, Line::kRowForward, {0, 1, 1, 1}},
    };
    // Each row becomes an image one pixel high. In the backward case {255, 255, 0, 0, 0, 255} the
    // reading starts with the single light pixel on the right, then three dark and two light ones,
    // so {1, 3, 2}.
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t width = static_cast<int32_t>(c.row.size());
        TestImage image = GreyImage(c.row, width, 1);
        BarImage bars(image.handle);
        ASSERT_TRUE(bars.Init(ScanRect{}));
        // Exactly the size the accessors ask for, one more than the pixels. The alternating row
        // that starts dark needs all of it: 4 pixels give 5 entries. The -7 filling makes an entry
        // that was counted but not written show up in the comparison.
        std::vector<int32_t> buffer(c.row.size() + 1, -7);
        int32_t count = Extract(bars, c.line, buffer.data(), 0, c.threshold);
        EXPECT_EQ(Runs(buffer.data(), count), c.runs);
    }
}

// Random pages against the obvious per-pixel reading, in the exact ranges of each direction: grey
// rows and backward columns are inclusive, forward columns stop before the bottom, 1-bit forward
// rows stop before the right edge. Grey rows made on demand read as the same rows held whole.
TEST(BarImageTest, RunsMatchPixelByPixelReadingInEveryDirection) {
    std::mt19937 random(7);
    // Odd sizes: padded rows, a partial last byte, rows longer than the 64-pixel blocks.
    const int32_t width = 157, height = 37;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    std::vector<int> bits(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) {
        // Long runs as well as short ones so that whole-byte steps are taken.
        const bool dark = (i / 11 + random() % 5) % 3 == 0;
        // Dark pixels get 0..128 and light ones 129..255, so at threshold 128 the grey page and
        // the 1-bit page agree on every pixel.
        grey[i] = static_cast<uint8_t>(dark ? random() % 129 : 129 + random() % 127);
        bits[i] = dark ? 1 : 0;
    }
    // (157 + 31) / 32 * 4 = 20 bytes, or 160 bits: the last three bits of each row are padding
    // that must not be read as pixels.
    const int32_t stride1 = (width + 31) / 32 * 4;
    const std::vector<uint8_t> packed = PackBits(bits, width, height, stride1);
    TestImage greyImage = GreyImage(grey, width, height);
    TestImage bitImage(packed, width, height, 1, stride1, kWhiteThenBlack, 2);

    // The all-zero rectangle stands for the whole page. {9, 1, 17, 1} starts and ends in the
    // middle of bytes, and since its top equals its bottom, forward columns are empty while
    // backward columns hold one pixel.
    const ScanRect rects[] = {ScanRect{}, ScanRect{3, 2, 145, 30}, ScanRect{9, 1, 17, 1}, ScanRect{1, 0, 130, 36}};
    // Holds a reference to grey, which therefore must outlive every accessor that makes its rows
    // through this.
    const auto makeRow = [&grey, width](int32_t y, uint8_t* row) {
        std::copy_n(grey.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row);
    };
    enum class Kind { kGrey, kOneBit, kRowsOnDemand };
    for (const ScanRect& readerRect : rects) {
        for (Kind kind : {Kind::kGrey, Kind::kOneBit, Kind::kRowsOnDemand}) {
            const bool oneBit = kind == Kind::kOneBit;
            SCOPED_TRACE(testing::Message() << static_cast<int>(kind) << " rect " << readerRect.left << ","
                                            << readerRect.top << "," << readerRect.right << "," << readerRect.bottom);
            std::unique_ptr<BarImage> image;
            if (kind == Kind::kOneBit) {
                image = std::make_unique<BarImage1bpp>(bitImage.handle, true);
                ASSERT_TRUE(image->Init(readerRect));
            } else if (kind == Kind::kGrey) {
                image = std::make_unique<BarImage>(greyImage.handle);
                ASSERT_TRUE(image->Init(readerRect));
            } else {
                // InitOnRowMaker belongs to the derived class, so the accessor is initialised
                // through its own type before it moves into the base pointer.
                auto onDemand = std::make_unique<BarImageRowsOnDemand>();
                ASSERT_TRUE(onDemand->InitOnRowMaker(makeRow, width, height, readerRect));
                image = std::move(onDemand);
            }
            // The expected ranges come from the accessor's own clipped rectangle, so an error in
            // clipping would not show here; ScanRectangleIsClippedToTheImage covers that.
            const ScanRect r = image->Rect();
            // 157 + 37 + 2 = 196 entries, enough for a row (158) as well as a column (38).
            std::vector<int32_t> buffer(width + height + 2);
            // Grey pages at thresholds on both sides of the grey range; 1-bit pages ignore them.
            for (int32_t threshold : {-1, 0, 90, 128, 254, 255, 300}) {
                SCOPED_TRACE(testing::Message() << "threshold " << threshold);
                auto darkAt = [&](int32_t x, int32_t y) {
                    const size_t i = static_cast<size_t>(y) * width + x;
                    // At -1 no grey pixel is dark, at 254 only the value 255 stays light, and at
                    // 255 and 300 the whole page is dark. The 1-bit answer leaves the threshold
                    // out.
                    return oneBit ? bits[i] != 0 : grey[i] <= threshold;
                };
                // Runs over all rows of the page, also those above or below the rectangle: it
                // limits the range along a line, not which line may be asked for.
                for (int32_t y = 0; y < height; ++y) {
                    std::vector<bool> forward, backward;
                    for (int32_t x = r.left; x <= r.right - (oneBit ? 1 : 0); ++x) forward.push_back(darkAt(x, y));
                    for (int32_t x = r.right; x >= r.left; --x) backward.push_back(darkAt(x, y));
                    int32_t count = image->RowRunsForward(buffer.data(), y, threshold);
                    ASSERT_EQ(Runs(buffer.data(), count), ReferenceRuns(forward)) << "row " << y;
                    count = image->RowRunsBackward(buffer.data(), y, threshold);
                    ASSERT_EQ(Runs(buffer.data(), count), ReferenceRuns(backward)) << "row " << y;
                }
                // As with rows, columns left and right of the rectangle are read too, each over
                // top..bottom.
                for (int32_t x = 0; x < width; ++x) {
                    std::vector<bool> forward, backward;
                    for (int32_t y = r.top; y <= r.bottom - 1; ++y) forward.push_back(darkAt(x, y));
                    for (int32_t y = r.bottom; y >= r.top; --y) backward.push_back(darkAt(x, y));
                    int32_t count = image->ColumnRunsForward(buffer.data(), x, threshold);
                    ASSERT_EQ(Runs(buffer.data(), count), ReferenceRuns(forward)) << "column " << x;
                    count = image->ColumnRunsBackward(buffer.data(), x, threshold);
                    ASSERT_EQ(Runs(buffer.data(), count), ReferenceRuns(backward)) << "column " << x;
                }
            }
            // Serves the 1-bit page as well, because its bits were set exactly where grey is at
            // most 128.
            auto darkAt = [&](int32_t x, int32_t y) { return grey[static_cast<size_t>(y) * width + x] <= 128; };
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    // A 1-bit pixel has only two grey values, 0 when dark and 255 when light.
                    const int32_t expected = oneBit ? (darkAt(x, y) ? 0 : 255) : grey[static_cast<size_t>(y) * width + x];
                    ASSERT_EQ(image->PixelFast(x, y), expected) << x << "," << y;
                    ASSERT_EQ(image->Pixel(x, y), expected) << x << "," << y;
                    ASSERT_EQ(image->IsLight(x, y, 128), !darkAt(x, y)) << x << "," << y;
                }
            }
        }
    }
}

// Rows made on demand: each once, when a read first needs it, and none for reads outside.
TEST(BarImageTest, RowsOnDemandAreMadeOnceWhenFirstRead) {
    const int32_t width = 20, height = 10;
    std::vector<int32_t> made(height, 0);
    const auto makeRow = [&made, width](int32_t y, uint8_t* row) {
        ++made[static_cast<size_t>(y)];
        // The value names its pixel: (4, 5) holds 54 and (19, 9) holds 109, the largest, so
        // nothing wraps at 8 bits.
        for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(10 * y + x);
    };
    // Lists the rows made so far and, at every call, also checks that no row was made twice.
    const auto madeRows = [&made]() {
        std::vector<int32_t> rows;
        for (size_t y = 0; y < made.size(); ++y) {
            EXPECT_LE(made[y], 1) << "row " << y;
            if (made[y] != 0) rows.push_back(static_cast<int32_t>(y));
        }
        return rows;
    };
    BarImageRowsOnDemand image;
    // An empty maker or a zero width is refused, and the same object can still be initialised
    // afterwards.
    EXPECT_FALSE(image.InitOnRowMaker(nullptr, width, height, ScanRect{}));
    EXPECT_FALSE(image.InitOnRowMaker(makeRow, 0, height, ScanRect{}));
    ASSERT_TRUE(image.InitOnRowMaker(makeRow, width, height, ScanRect{}));
    EXPECT_STREQ(image.ClassName(), "BarImage");
    // Initialising must not make rows; only reads and PrepareRows do.
    EXPECT_TRUE(madeRows().empty());

    std::vector<int32_t> runs(width + 1);
    // Of the five reads here, three make a row: 3, 5 and 8. The other two lie outside the image,
    // at x = -1 and y = height, and must answer without making one, so row 6 stays unmade.
    image.RowRunsForward(runs.data(), 3, 128);
    EXPECT_EQ(image.PixelFast(4, 5), 54);
    EXPECT_EQ(image.Pixel(-1, 6), 255);
    EXPECT_FALSE(image.IsLight(0, height, 128));
    // Pixel (19, 8) holds 99, which is above 90 and therefore light.
    EXPECT_TRUE(image.IsLight(19, 8, 90));
    EXPECT_EQ(madeRows(), (std::vector<int32_t>{3, 5, 8}));
    // Both ranges are clipped, to rows 0..1 and to row 9. Reading row 3 again, now backward, must
    // use the row already made.
    image.PrepareRows(-5, 1);
    image.PrepareRows(9, 40);
    image.RowRunsBackward(runs.data(), 3, 128);
    EXPECT_EQ(madeRows(), (std::vector<int32_t>{0, 1, 3, 5, 8, 9}));
    // The row table does not make rows by itself; row 9 can be read through it because PrepareRows
    // made it.
    EXPECT_EQ(image.GreyRows()[9][2], 92);

    std::vector<int32_t> columnRuns(height + 1);
    image.ColumnRunsForward(columnRuns.data(), 0, 128);
    // One column is enough to have the rows still missing, 2, 4, 6 and 7, made as well.
    EXPECT_EQ(madeRows().size(), static_cast<size_t>(height));
    EXPECT_EQ(image.RowsMade(), height);
}

// The lightest of each pixel and the two above and below it, off the top and bottom rows, made
// for the rows asked; their source rows are made first.
TEST(BarImageTest, RowsOnDemandKeepTheLightestOfThreeRows) {
    const int32_t width = 37, height = 6;
    std::mt19937 random(3);
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    for (uint8_t& pixel : grey) pixel = static_cast<uint8_t>(random());
    BarImageRowsOnDemand image;
    ASSERT_TRUE(image.InitOnRowMaker(
        [&grey, width](int32_t y, uint8_t* row) {
            std::copy_n(grey.begin() + static_cast<std::ptrdiff_t>(y) * width, width, row);
        },
        width, height, ScanRect{}));
    // The range -3..2 is clipped to rows 1..2. These need their neighbours too, so source rows
    // 0..3 are made, four in all.
    const uint8_t* const* lightest = image.LightestOfThreeRows(-3, 2);
    ASSERT_NE(lightest, nullptr);
    EXPECT_EQ(image.RowsMade(), 4);
    // The range 3..9 is clipped to 3..4 and needs source rows 2..5, of which only 4 and 5 are new.
    // The same table comes back, so a pointer from the earlier call stays usable.
    ASSERT_EQ(image.LightestOfThreeRows(3, 9), lightest);
    EXPECT_EQ(image.RowsMade(), height);
    // Checked after the second call, so rows 1 and 2 from the first must still be there.
    for (int32_t y = 1; y + 1 < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const auto at = [&](int32_t row) { return grey[static_cast<size_t>(row) * width + x]; };
            ASSERT_EQ(lightest[y][x], std::max({at(y - 1), at(y), at(y + 1)})) << x << "," << y;
        }
    }
    // An image whose rows are all there keeps none.
    {
        // Wide rows: only a bounded number of lightest rows is kept; other walks' rows give way
        // and are made again when asked for, and a walk across too many rows gets none.
        const int32_t wide = 16384, tall = 600;
        // Computes a pixel without holding the page. Going down a row adds 13 or wraps round, so
        // the lightest of three changes place: at x = 0, rows 18, 19 and 20 hold 234, 247 and 9,
        // and for row 20 the lightest is the one above.
        const auto level = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 7 + y * 13) % 251); };
        BarImageRowsOnDemand large;
        ASSERT_TRUE(large.InitOnRowMaker(
            [&level](int32_t y, uint8_t* row) {
                for (int32_t x = 0; x < wide; ++x) row[x] = level(x, y);
            },
            wide, tall, ScanRect{}));
        // The first two ranges ask for 200 and 201 rows, together more than the 400 refused below,
        // so the second has to displace some of the first. The third overlaps the first and needs
        // rows made again.
        for (const auto& range : {std::pair{1, 200}, std::pair{300, 500}, std::pair{150, 250}}) {
            const uint8_t* const* rows = large.LightestOfThreeRows(range.first, range.second);
            ASSERT_NE(rows, nullptr);
            // Each range is checked before the next call, because a later call may reuse the space
            // of its rows.
            for (int32_t y = range.first; y <= range.second; ++y) {
                for (int32_t x : {0, 5, wide - 1}) {
                    ASSERT_EQ(rows[y][x], std::max({level(x, y - 1), level(x, y), level(x, y + 1)})) << x << "," << y;
                }
            }
        }
        // 400 rows at once are too many at this width. The answer is nullptr rather than a partial
        // table, so a caller must be ready to read the three rows itself.
        EXPECT_EQ(large.LightestOfThreeRows(1, 400), nullptr);
    }
    const std::vector<uint8_t> pixels(16, 0);
    // Handle 0 will do here, since InitOnPixels reads the caller's vector instead of an image.
    BarImage whole(0);
    ASSERT_TRUE(whole.InitOnPixels(pixels.data(), 4, 4, ScanRect{}));
    EXPECT_EQ(whole.LightestOfThreeRows(1, 2), nullptr);
}

// Pages above 64 million pixels get no column copy and read their columns through the rows.
TEST(BarImageTest, ColumnsOfVeryLargePagesReadThroughTheRows) {
    // 8200 * 8200 = 67,240,000 pixels, just over the limit.
    const int32_t width = 8200, height = 8200;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
    for (int32_t y = 0; y < height; ++y) {
        // Only column 4100 has a pattern, three dark pixels and then four light ones from the top
        // down, so its forward runs begin {0, 3, 4, 3, 4}. The other columns are light throughout.
        if (y % 7 < 3) pixels[static_cast<size_t>(y) * width + 4100] = 0;
    }
    pixels[static_cast<size_t>(height - 1) * width + 4100] = 0;
    TestImage large = GreyImage(pixels, width, height);
    ASSERT_NE(large.handle, 0);
    BarImage image(large.handle);
    ASSERT_TRUE(image.Init(ScanRect{}));
    for (int32_t x : {0, 4100, width - 1}) {
        std::vector<bool> forward, backward;
        // Forward columns end one row above the rectangle's bottom, so the last row is in the
        // backward list only.
        for (int32_t y = 0; y < height - 1; ++y) forward.push_back(pixels[static_cast<size_t>(y) * width + x] <= 128);
        for (int32_t y = height - 1; y >= 0; --y) backward.push_back(pixels[static_cast<size_t>(y) * width + x] <= 128);
        std::vector<int32_t> buffer(height + 1);
        int32_t count = image.ColumnRunsForward(buffer.data(), x, 128);
        EXPECT_EQ(Runs(buffer.data(), count), ReferenceRuns(forward)) << x;
        count = image.ColumnRunsBackward(buffer.data(), x, 128);
        EXPECT_EQ(Runs(buffer.data(), count), ReferenceRuns(backward)) << x;
    }
}

TEST(BarImageTest, OneBitPolarityFollowsWhatASetBitMeans) {
    const int32_t width = 10;
    const std::vector<int> bits = {1, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    // The ten pixels pack into bytes 0xC4 and 0x00, and two more bytes fill the row to four.
    const std::vector<uint8_t> packed = PackBits(bits, width, 1, 4);
    TestImage whiteFirst(packed, width, 1, 1, 4, kWhiteThenBlack, 2);
    TestImage blackFirst(packed, width, 1, 1, 4, kBlackThenWhite, 2);
    // The same bits are read with opposite meanings. The flag given to each accessor agrees with
    // the palette of its image.
    BarImage1bpp setIsDark(whiteFirst.handle, true);
    BarImage1bpp setIsLight(blackFirst.handle, false);
    ASSERT_TRUE(setIsDark.Init(ScanRect{}));
    ASSERT_TRUE(setIsLight.Init(ScanRect{}));
    EXPECT_STREQ(setIsDark.ClassName(), "BarImage1bpp");
    EXPECT_STREQ(setIsLight.ClassName(), "BarImage1bpp");
    for (int32_t x = 0; x < width; ++x) {
        EXPECT_EQ(setIsDark.Pixel(x, 0), bits[x] ? 0 : 255) << x;
        EXPECT_EQ(setIsLight.Pixel(x, 0), bits[x] ? 255 : 0) << x;
    }
    std::vector<int32_t> buffer(width + 1);
    // Forward 1-bit rows stop before the right edge: pixels 0..8.
    EXPECT_EQ(Runs(buffer.data(), setIsDark.RowRunsForward(buffer.data(), 0, 0)), (std::vector<int32_t>{0, 2, 3, 1, 3}));
    // The lengths are the same as above, but this line starts light and so has no leading 0. On a
    // grey image threshold 255 would make every pixel dark; here it changes nothing.
    EXPECT_EQ(Runs(buffer.data(), setIsLight.RowRunsForward(buffer.data(), 0, 255)),
              (std::vector<int32_t>{2, 3, 1, 3}));
    // The threshold plays no part at 1 bit.
    EXPECT_TRUE(setIsDark.IsLight(2, 0, 0));
    // Pixel 2 is a clear bit and stays light even at 255, where no grey value would.
    EXPECT_TRUE(setIsDark.IsLight(2, 0, 255));
    EXPECT_FALSE(setIsDark.IsLight(0, 0, 255));
}

TEST(BarImageTest, GreyFromPaletteUsesSinglePrecisionWeightsAndTruncates) {
    // The arguments come in the order blue, green, red. Truncation shows in the green case, where
    // rounding 149.634 would give 150.
    EXPECT_EQ(GreyFromPalette(0, 0, 0), 0);
    // The float weights add up to slightly less than 1, so white comes out as 254.
    EXPECT_EQ(GreyFromPalette(255, 255, 255), 254);
    EXPECT_EQ(GreyFromPalette(0, 0, 255), 76);   // 0.2992 * 255 = 76.296
    EXPECT_EQ(GreyFromPalette(0, 255, 0), 149);  // 0.5868 * 255 = 149.634
    EXPECT_EQ(GreyFromPalette(255, 0, 0), 29);   // 0.114 * 255 = 29.07
}

TEST(BarImageTest, ScanRectangleIsClippedToTheImage) {
    // The rectangle passed to Init and the one Rect() should return. Right and bottom are
    // inclusive, so a 40 x 30 image ends at 39 and 29.
    struct Case {
        ScanRect reader;
        ScanRect expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 39, 29}},
        {{0, 0, 50, 0}, {0, 0, 39, 29}},  // right takes no part in the whole-image test
        {{10, 0, 50, 20}, {10, 0, 39, 20}},
        {{-5, 3, 100, 100}, {0, 3, 39, 29}},
        {{5, -2, 20, 10}, {5, 0, 20, 10}},
    };
    std::vector<uint8_t> pixels(40 * 30, 255);
    for (bool oneBit : {false, true}) {
        // 40 pixels take 5 bytes, padded to 8 so that rows end on a 32-bit boundary.
        std::vector<uint8_t> packed(8 * 30, 0);
        TestImage grey = GreyImage(pixels, 40, 30);
        TestImage bits(packed, 40, 30, 1, 8, kWhiteThenBlack, 2);
        for (const Case& c : cases) {
            std::unique_ptr<BarImage> image;
            if (oneBit) image = std::make_unique<BarImage1bpp>(bits.handle, true);
            else image = std::make_unique<BarImage>(grey.handle);
            ASSERT_TRUE(image->Init(c.reader));
            const ScanRect& r = image->Rect();
            EXPECT_EQ(r.left, c.expected.left);
            EXPECT_EQ(r.top, c.expected.top);
            EXPECT_EQ(r.right, c.expected.right);
            EXPECT_EQ(r.bottom, c.expected.bottom);
        }
    }
}

// A rectangle wholly outside the image leaves lines without pixels: empty lists, no reads outside.
TEST(BarImageTest, EmptyRangesAndLinesOutsideTheImageGiveNoRuns) {
    // All pixels are dark, so an accessor that wrote the leading 0 before finding the range empty
    // would return 1 here instead of 0.
    std::vector<uint8_t> pixels(40 * 30, 0);
    TestImage grey = GreyImage(pixels, 40, 30);
    BarImage image(grey.handle);
    // Row 5 and column 5 lie inside the image; only the rectangle, beyond its right and bottom
    // edges, leaves them without pixels.
    ASSERT_TRUE(image.Init(ScanRect{60, 40, 80, 50}));
    std::vector<int32_t> buffer(64, -7);
    EXPECT_EQ(image.RowRunsForward(buffer.data(), 5, 128), 0);
    EXPECT_EQ(image.RowRunsBackward(buffer.data(), 5, 128), 0);
    EXPECT_EQ(image.ColumnRunsForward(buffer.data(), 5, 128), 0);
    EXPECT_EQ(image.ColumnRunsBackward(buffer.data(), 5, 128), 0);

    BarImage whole(grey.handle);
    ASSERT_TRUE(whole.Init(ScanRect{}));
    // The line number must be checked before an address is formed from it: 1 << 30 times a row
    // length would point far outside the pixels.
    for (int32_t y : {-1, 30, 1 << 30}) EXPECT_EQ(whole.RowRunsForward(buffer.data(), y, 128), 0) << y;
    for (int32_t x : {-1, 40, 1 << 30}) EXPECT_EQ(whole.ColumnRunsBackward(buffer.data(), x, 128), 0) << x;
}

TEST(BarImageTest, OutsideTheImageIsLight) {
    // Every real pixel is dark, so a 255 can only come from the rule for positions outside.
    std::vector<uint8_t> pixels(4 * 3, 0);
    TestImage grey = GreyImage(pixels, 4, 3);
    // The bits after the fourth pixel are set as well. Pixel(4, 0) falls on such a padding bit in
    // the first byte, so the accessor has to compare x with the width, not with the bytes in the
    // row.
    std::vector<uint8_t> packed(4 * 3, 0xFF);
    TestImage bits(packed, 4, 3, 1, 4, kWhiteThenBlack, 2);
    BarImage greyImage(grey.handle);
    BarImage1bpp bitImage(bits.handle, true);
    ASSERT_TRUE(greyImage.Init(ScanRect{}));
    ASSERT_TRUE(bitImage.Init(ScanRect{}));
    for (const BarImage* image : {static_cast<const BarImage*>(&greyImage), static_cast<const BarImage*>(&bitImage)}) {
        EXPECT_EQ(image->Pixel(0, 0), 0);
        EXPECT_EQ(image->Pixel(-1, 0), 255);
        EXPECT_EQ(image->Pixel(4, 0), 255);
        EXPECT_EQ(image->Pixel(0, -1), 255);
        EXPECT_EQ(image->Pixel(0, 3), 255);
        EXPECT_FALSE(image->IsLight(-1, 0, 128));  // outside: neither light nor read
        // Outside the image Pixel gives the light value 255 while IsLight gives false, so a false
        // from IsLight proves a dark pixel only for positions inside.
        EXPECT_FALSE(image->IsLight(0, 3, 128));
    }
}

TEST(BarImageTest, IsIsolatedNeedsAllEightNeighboursOfTheOtherColour) {
    // A 5 x 4 dark page with a light speck at (2, 1) and a light corner pixel.
    std::vector<uint8_t> pixels(5 * 4, 0);
    // Pixel (x, y) is at y * 5 + x, so the speck is entry 7.
    pixels[1 * 5 + 2] = 255;
    pixels[0 * 5 + 0] = 255;
    TestImage speck = GreyImage(pixels, 5, 4);
    BarImage image(speck.handle);
    ASSERT_TRUE(image.Init(ScanRect{}));
    EXPECT_TRUE(image.IsIsolated(2, 1, 128));
    EXPECT_FALSE(image.IsIsolated(2, 1, 255));  // at 255 the speck is dark like its neighbours
    // A dark pixel next to the speck has a light neighbour and dark ones.
    EXPECT_FALSE(image.IsIsolated(1, 1, 128));
    // Border pixels are never isolated, even the light corner pixel.
    for (int32_t x = 0; x < 5; ++x) {
        // Only x = 1..3 and y = 1..2 have all eight neighbours on this page. The corner pixel
        // differs from the three it has, yet does not count as isolated.
        EXPECT_FALSE(image.IsIsolated(x, 0, 128));
        EXPECT_FALSE(image.IsIsolated(x, 3, 128));
    }
    EXPECT_FALSE(image.IsIsolated(0, 1, 128));
    EXPECT_FALSE(image.IsIsolated(4, 2, 128));

    pixels[2 * 5 + 1] = 255;  // a light diagonal neighbour of the speck
    // The changed pixels go into a new image with its own accessor. One neighbour of the same
    // colour, even a diagonal one, is enough to end the isolation.
    TestImage pair = GreyImage(pixels, 5, 4);
    BarImage pairImage(pair.handle);
    ASSERT_TRUE(pairImage.Init(ScanRect{}));
    EXPECT_FALSE(pairImage.IsIsolated(2, 1, 128));
}

TEST(BarImageTest, InitConvertsColourToGreyAndRefusesNoImage) {
    // 2 x 1 BGR: red, then white.
    std::vector<uint8_t> bgr = {0, 0, 255, 255, 255, 255, 0, 0};
    // Two pixels of three bytes take 6 bytes, padded to 8.
    TestImage colour(bgr, 2, 1, 24, 8);
    ASSERT_NE(colour.handle, 0);
    BarImage image(colour.handle);
    ASSERT_TRUE(image.Init(ScanRect{}));
    // The conversion changes the image behind the handle, so other users of that handle find 8
    // bits per pixel from then on.
    EXPECT_EQ(ImageGetBpp(colour.handle), 8);
    // The limits are loose on purpose of order only: red must come out dark and white light,
    // whatever the exact grey weights.
    EXPECT_LT(image.Pixel(0, 0), 128);
    EXPECT_GT(image.Pixel(1, 0), 200);

    // Grey images of fewer bits are widened too, never read as bytes past their rows.
    const std::vector<uint8_t> fourBit = {0x0F, 0x70};  // grey ramp levels 0, 15, 7, 0
    // Two pixels share a byte, the left one in the high half: 0x0F holds levels 0 and 15, and 0x70
    // holds 7 and 0.
    TestImage greyRamp(fourBit, 4, 1, 4, 2);
    ASSERT_NE(greyRamp.handle, 0);
    BarImage ramp(greyRamp.handle);
    ASSERT_TRUE(ramp.Init(ScanRect{}));
    EXPECT_EQ(ImageGetBpp(greyRamp.handle), 8);
    EXPECT_EQ(ramp.Pixel(0, 0), 0);
    EXPECT_GT(ramp.Pixel(1, 0), 250);
    EXPECT_EQ(ramp.Pixel(3, 0), 0);

    // Handle 0 means no image, and Init reports that by returning false in both classes.
    BarImage none(0);
    EXPECT_FALSE(none.Init(ScanRect{}));
    BarImage1bpp noneBits(0, true);
    EXPECT_FALSE(noneBits.Init(ScanRect{}));
}

TEST(BarImageTest, CopyGreyPixelsCopiesTheWindowRowByRow) {
    constexpr int32_t kWidth = 6, kHeight = 4;
    std::vector<uint8_t> pixels(kWidth * kHeight);
    // The largest value is 10 * 23 = 230, so every pixel is different and a wrong offset shows.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(10 * i);
    const ImageHandle handle = ImageCreateFromPixels(pixels.data(), kWidth, kHeight, 8, kWidth, 1, nullptr, 0);
    ASSERT_NE(handle, 0);
    {
        // The block ends the accessor's life before the image under it is destroyed.
        BarImage image(handle);
        ASSERT_TRUE(image.Init(ScanRect{0, 0, kWidth - 1, kHeight - 1}));
        // The window starts at entry 1 * 6 + 2 = 8, giving 80, 90, 100; the next row starts six
        // entries later, at 140.
        EXPECT_EQ(CopyGreyPixels(image, 2, 1, 3, 2), (std::vector<uint8_t>{80, 90, 100, 140, 150, 160}));
        EXPECT_EQ(CopyGreyPixels(image, 0, 0, kWidth, kHeight), pixels);
        // A window of zero width has no pixels and gives an empty vector, whatever its height.
        EXPECT_TRUE(CopyGreyPixels(image, 0, 0, 0, 2).empty());
    }
    ImageDestroy(handle);
}

}  // namespace
