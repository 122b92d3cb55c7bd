// Grey conversion and the 3x3 operations on tiny images of every depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "kivimage/KivImageTesting.h"

namespace {

using kivimagetest::Bgr;
using kivimagetest::LastError;
using kivimagetest::OwnedImage;
using kivimagetest::PixelAt;

// The members stand in blue, green, red order, so brace lists read blue first: {0, 0, 255} is pure
// red.
struct Colour {
    uint8_t blue, green, red;
};

// A 24-bit image of the given pixels, one row top-down.
ImageHandle Row24(const std::vector<Colour>& colours) {
    std::vector<uint8_t> pixels;
    for (const Colour& c : colours) pixels.insert(pixels.end(), {c.blue, c.green, c.red});
    // Rows are padded to a multiple of four bytes: six pixels give 18 bytes, which grow to 20.
    // With a single row the padded size can double as the stride.
    pixels.resize((pixels.size() + 3) / 4 * 4);
    return ImageCreateFromPixels(pixels.data(), static_cast<int32_t>(colours.size()), 1, 24,
                                 static_cast<int32_t>(pixels.size()), 1, nullptr, 0);
}

// Green is the case that tells truncation from rounding: 0.5868 * 255 = 149.6 must give 149. The
// mixed pixel has blue 30, green 20 and red 10, so 2.99 + 11.74 + 3.42 = 18.15 gives 18.
TEST(GreyConversion, WeighsRedGreenBlueAndTruncates) {
    // 0.2992 R + 0.5868 G + 0.114 B: white falls just short of 255.
    OwnedImage image(Row24({{255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {30, 20, 10}, {0, 0, 0}}));
    ASSERT_TRUE(image) << LastError();
    EXPECT_FALSE(ImageIsGrayScale(image.get()));
    ASSERT_EQ(ImageConvertToGrayScale(image.get()), 0);
    EXPECT_EQ(ImageGetBpp(image.get()), 8);
    EXPECT_EQ(ImageGetNumColors(image.get()), 256);
    EXPECT_TRUE(ImageIsGrayScale(image.get()));
    // The bits are fetched after the conversion, because the image has gone from 24 to 8 bits per
    // pixel. With one row, the bottom-up row order that PixelAt allows for plays no part here.
    const uint8_t* grey = ImageGetBits(image.get());
    const std::vector<int> expected = {254, 76, 149, 29, 18, 0};
    EXPECT_EQ(std::vector<int>(grey, grey + 6), expected);
}

TEST(GreyConversion, UsesPaletteColoursAndKeepsGreyImages) {
    // 1-bit with entry 0 red, entry 1 blue: pixels 0 1 0 1.
    const uint8_t palette[] = {0, 0, 255, 0, 255, 0, 0, 0};
    // 0x50 is 0101 0000 and the leftmost pixel sits in the top bit, so the first four pixels read
    // 0 1 0 1.
    const uint8_t bits[4] = {0x50, 0, 0, 0};
    OwnedImage bilevel(ImageCreateFromPixels(bits, 4, 1, 1, 4, 1, palette, 2));
    ASSERT_TRUE(bilevel) << LastError();
    ASSERT_EQ(ImageConvertToGrayScale(bilevel.get()), 0);
    const uint8_t* grey = ImageGetBits(bilevel.get());
    // Red weighs 76 and blue 29, so the result must come from the palette colours; the bare
    // indices 0 and 1 would give other values. The four pixels now take one byte apiece instead of
    // one bit.
    EXPECT_EQ(std::vector<int>(grey, grey + 4), (std::vector<int>{76, 29, 76, 29}));

    // An 8-bit grey image is already grey: nothing changes, not even the pixel buffer.
    const uint8_t levels[4] = {0, 100, 200, 255};
    OwnedImage greyImage(ImageCreateFromPixels(levels, 4, 1, 8, 4, 1, nullptr, 0));
    ASSERT_TRUE(ImageIsGrayScale(greyImage.get()));
    const uint8_t* before = ImageGetBits(greyImage.get());
    ASSERT_EQ(ImageConvertToGrayScale(greyImage.get()), 0);
    EXPECT_EQ(ImageGetBits(greyImage.get()), before);
    EXPECT_EQ(std::vector<int>(before, before + 4), (std::vector<int>{0, 100, 200, 255}));
}

TEST(GreyConversion, ThirtyTwoBitIgnoresTheFourthByte) {
    // White carries 0 in its fourth byte and red carries 77. Neither may change the result, so the
    // expected values are the same 254 and 76 as for 24-bit pixels.
    const uint8_t pixels[8] = {255, 255, 255, 0, 0, 0, 255, 77};
    OwnedImage image(ImageCreateFromPixels(pixels, 2, 1, 32, 8, 1, nullptr, 0));
    ASSERT_EQ(ImageConvertToGrayScale(image.get()), 0);
    const uint8_t* grey = ImageGetBits(image.get());
    EXPECT_EQ(grey[0], 254);
    EXPECT_EQ(grey[1], 76);
}

// Images drawn as text: '#' dark ink, '.' paper; rows top-down.
using Picture = std::vector<std::string>;

// MorphologyName uses the numeric value as an index into kDepths, so both lists must keep the same
// order. The two 1-bit entries store the same picture with opposite bit values, which shows that
// ink is judged by palette colour and not by the bit.
enum class Depth { OneBitInkSet, OneBitInkClear, Grey8, Palette8, Colour24, Colour32 };

// Draws the text picture at the given depth and returns a handle that the caller must destroy. The
// picture needs at least one row, and its rows must be as long as the first, whose length sets the
// width.
ImageHandle MakePicture(const Picture& picture, Depth depth) {
    const int32_t width = static_cast<int32_t>(picture[0].size()), height = static_cast<int32_t>(picture.size());
    const int32_t bpp = (depth == Depth::OneBitInkSet || depth == Depth::OneBitInkClear) ? 1
                        : (depth == Depth::Colour24)                                     ? 24
                        : (depth == Depth::Colour32)                                     ? 32
                                                                                         : 8;
    // Rounds the row up to whole 32-bit units. Ten columns take 4 bytes at 1 bit, 12 at 8 bits and
    // 32 at 24 bits.
    const int32_t stride = ((bpp * width + 31) / 32) * 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(stride) * height, 0);
    std::vector<uint8_t> palette;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const bool ink = picture[y][x] == '#';
            uint8_t* row = pixels.data() + static_cast<size_t>(y) * stride;
            switch (depth) {
                case Depth::OneBitInkSet:
                case Depth::OneBitInkClear:
                    // The buffer starts zeroed, so a bit is set just where ink matches the value
                    // chosen for it: on ink for OneBitInkSet, on paper for OneBitInkClear. Column
                    // 9 lands in byte 1 as 0x40.
                    if (ink == (depth == Depth::OneBitInkSet)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    break;
                case Depth::Grey8:
                    row[x] = ink ? 40 : 220;
                    break;
                case Depth::Palette8:  // entry 3 dark blue, entry 9 pale yellow
                    row[x] = ink ? 3 : 9;
                    break;
                case Depth::Colour24:
                case Depth::Colour32: {
                    uint8_t* pixel = row + static_cast<size_t>(x) * (bpp / 8);
                    // The channels differ on purpose, so mixed-up channels would alter the
                    // colours. Ink averages (20 + 0 + 160) / 3 = 60 and paper 240, on either side
                    // of the 128 limit in ReadPicture.
                    pixel[0] = ink ? 20 : 230;
                    pixel[1] = ink ? 0 : 240;
                    pixel[2] = ink ? 160 : 250;
                    break;
                }
            }
        }
    }
    // Entries are blue, green, red and a fourth byte. Here index 0 is white and index 1 black; the
    // OneBitInkClear palette swaps them.
    if (depth == Depth::OneBitInkSet) palette = {255, 255, 255, 0, 0, 0, 0, 0};
    if (depth == Depth::OneBitInkClear) palette = {0, 0, 0, 0, 255, 255, 255, 0};
    if (depth == Depth::Palette8) {
        // The unused entries are mid grey. Their mean of 128 is not below the limit in
        // ReadPicture, so a stray index in place of ink shows up as paper.
        palette.assign(16 * 4, 128);
        const uint8_t darkBlue[] = {120, 10, 10, 0}, paleYellow[] = {160, 250, 250, 0};
        std::copy(darkBlue, darkBlue + 4, palette.begin() + 3 * 4);
        std::copy(paleYellow, paleYellow + 4, palette.begin() + 9 * 4);
    }
    return ImageCreateFromPixels(pixels.data(), width, height, bpp, stride, 1, palette.empty() ? nullptr : palette.data(),
                                 static_cast<int32_t>(palette.size() / 4));
}

// Turns the image back into text by colour, not by stored value, so one expected picture serves
// all depths. Dark blue averages (120 + 10 + 10) / 3 = 46 and becomes '#'; pale yellow averages
// 220 and becomes '.'.
Picture ReadPicture(ImageHandle image) {
    Picture picture;
    for (int32_t y = 0; y < ImageGetHeight(image); ++y) {
        std::string row;
        for (int32_t x = 0; x < ImageGetWidth(image); ++x) {
            const Bgr c = PixelAt(image, x, y);
            row += (c.red + c.green + c.blue) / 3 < 128 ? '#' : '.';
        }
        picture.push_back(row);
    }
    return picture;
}

enum class Operation { Dilate, Erode, Despeck };

// Both pictures must have the same size, since the operations work in place and ReadPicture takes
// the size from the image.
struct MorphologyCase {
    const char* name;
    Operation operation;
    Picture before;
    Picture after;
};

// Ten columns, so the 1-bit rows cross a byte boundary.
const MorphologyCase kMorphologyCases[] = {
    {"DilateGrowsADot", Operation::Dilate,
     {"..........", "..........", ".......#..", "..........", ".........."},
     {"..........", "......###.", "......###.", "......###.", ".........."}},
    {"DilateAtTheCornerStaysInside", Operation::Dilate,
     {"#.........", "..........", "..........", "..........", ".........#"},
     {"##........", "##........", "..........", "........##", "........##"}},
    {"DilateThickensALine", Operation::Dilate,
     {"..........", "..........", "..######..", "..........", ".........."},
     {"..........", ".########.", ".########.", ".########.", ".........."}},
    {"ErodeShrinksABlockToItsCentre", Operation::Erode,
     {"..........", "......###.", "......###.", "......###.", ".........."},
     {"..........", "..........", ".......#..", "..........", ".........."}},
    {"ErodeRemovesAThinLine", Operation::Erode,
     {"..........", "..........", "##########", "..........", ".........."},
     {"..........", "..........", "..........", "..........", ".........."}},
    {"ErodeTreatsOutsideAsAbsent", Operation::Erode,
     {"##########", "##########", "##########", "..........", ".........."},
     {"##########", "##########", "..........", "..........", ".........."}},
    {"DespeckRemovesIsolatedInkAndHoles", Operation::Despeck,
     {"#.........", "......###.", "..#...#.#.", "......###.", "...#......"},
     {"..........", "......###.", "......###.", "......###.", ".........."}},
    {"DespeckKeepsBarsAndPairs", Operation::Despeck,
     {".#...##...", ".#...##...", ".#........", ".#......#.", ".#......#."},
     {".#...##...", ".#...##...", ".#........", ".#......#.", ".#......#."}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MorphologyCase. Failure messages then show the case name.
void PrintTo(const MorphologyCase& c, std::ostream* out) { *out << c.name; }

class MorphologyTest : public ::testing::TestWithParam<std::tuple<MorphologyCase, Depth>> {};

TEST_P(MorphologyTest, ChangesInkAsDrawn) {
    const MorphologyCase& c = std::get<0>(GetParam());
    const Depth depth = std::get<1>(GetParam());
    OwnedImage image(MakePicture(c.before, depth));
    ASSERT_TRUE(image) << LastError();
    // Taken before the operation, to prove afterwards that neither the depth nor the palette size
    // has changed.
    const int32_t bpp = ImageGetBpp(image.get()), colours = ImageGetNumColors(image.get());
    // Starts as a failure, so an Operation value without a case in the switch fails the check
    // below instead of passing unnoticed.
    int32_t result = -1;
    switch (c.operation) {
        case Operation::Dilate:
            result = ImageDilate(image.get());
            break;
        case Operation::Erode:
            // Neighbours outside the image do not count as paper. In ErodeTreatsOutsideAsAbsent
            // the ink of row 0 survives at the top edge, while row 2 goes because it touches the
            // paper of row 3.
            result = ImageErode(image.get());
            break;
        case Operation::Despeck:
            // A pixel is changed only when it differs from its whole surroundings. The lone dots
            // vanish and the hole at column 7 of row 2 is filled, but two touching ink pixels keep
            // each other.
            result = ImageDespeck(image.get());
            break;
    }
    ASSERT_EQ(result, 0) << LastError(image.get());
    EXPECT_EQ(ImageGetBpp(image.get()), bpp);
    EXPECT_EQ(ImageGetNumColors(image.get()), colours);
    EXPECT_EQ(ReadPicture(image.get()), c.after);
}

// GoogleTest needs unique names made of letters, digits and underscores, so case names must be
// distinct and free of spaces. A result looks like DilateGrowsADot_Grey8.
std::string MorphologyName(const ::testing::TestParamInfo<std::tuple<MorphologyCase, Depth>>& info) {
    static const char* const kDepths[] = {"OneBitInkSet", "OneBitInkClear", "Grey8", "Palette8", "Colour24", "Colour32"};
    return std::string(std::get<0>(info.param).name) + "_" + kDepths[static_cast<int>(std::get<1>(info.param))];
}

// Eight cases at six depths make 48 tests.
INSTANTIATE_TEST_SUITE_P(AllDepths, MorphologyTest,
                         ::testing::Combine(::testing::ValuesIn(kMorphologyCases),
                                            ::testing::Values(Depth::OneBitInkSet, Depth::OneBitInkClear, Depth::Grey8,
                                                              Depth::Palette8, Depth::Colour24, Depth::Colour32)),
                         MorphologyName);

// Both rows lie in every window, so the bottom row must equal the top one after dilation. The
// zeros that pad each row to 8 bytes are not pixels: counted in, they would turn the 7 at the
// right edge into 0.
TEST(Morphology, GreyDilationTakesTheNeighbourhoodMinimum) {
    // Row 90 50 200 200 7 under a row of 255: dilation gives the minimum of each 3 x 3 window.
    const uint8_t pixels[16] = {90, 50, 200, 200, 7, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0};
    OwnedImage image(ImageCreateFromPixels(pixels, 5, 2, 8, 8, 1, nullptr, 0));
    ASSERT_EQ(ImageDilate(image.get()), 0);
    std::vector<int> top, bottom;
    for (int32_t x = 0; x < 5; ++x) {
        top.push_back(PixelAt(image.get(), x, 0).blue);
        bottom.push_back(PixelAt(image.get(), x, 1).blue);
    }
    EXPECT_EQ(top, (std::vector<int>{50, 50, 50, 7, 7}));
    EXPECT_EQ(bottom, top);
    // Erosion runs on the dilated row 50 50 50 7 7 and takes the maximum of each window. Column 3
    // sees 50, 7 and 7 and becomes 50, while column 4 sees two 7s and stays 7.
    ASSERT_EQ(ImageErode(image.get()), 0);
    std::vector<int> eroded;
    for (int32_t x = 0; x < 5; ++x) eroded.push_back(PixelAt(image.get(), x, 0).blue);
    EXPECT_EQ(eroded, (std::vector<int>{50, 50, 50, 50, 7}));
}

// A single pixel has no neighbours, so none of the three operations may alter it, not even
// Despeck, which removes isolated ink.
TEST(Morphology, OnePixelImagesAndBadHandles) {
    const uint8_t pixel[4] = {0x80, 0, 0, 0};
    OwnedImage image(ImageCreateFromPixels(pixel, 1, 1, 1, 4, 1, nullptr, 0));
    EXPECT_EQ(ImageDilate(image.get()), 0);
    EXPECT_EQ(ImageErode(image.get()), 0);
    EXPECT_EQ(ImageDespeck(image.get()), 0);
    // The mask leaves out the other seven bits, which are padding in an image one pixel wide.
    EXPECT_EQ(ImageGetBits(image.get())[0] & 0x80, 0x80);
    for (ImageHandle bad : {0, -5, 987654}) {
        EXPECT_EQ(ImageDilate(bad), -1);
        EXPECT_EQ(ImageErode(bad), -1);
        EXPECT_EQ(ImageDespeck(bad), -1);
        EXPECT_EQ(ImageConvertToGrayScale(bad), -1);
    }
}

}  // namespace
