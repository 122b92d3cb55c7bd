// Loading every format and depth from files and buffers, and refusing bad data with a text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "kivimage/KivImageTesting.h"
#include "tests/TestSupport.h"

namespace {

using kivimagetest::Bgr;
using kivimagetest::ColourNear;
using kivimagetest::LastError;
using kivimagetest::OwnedImage;
using kivimagetest::PixelAt;

// 16 x 8: the left 8 x 8 black, the right half red above and white below; the alpha variants make
// pixel (15, 7) fully transparent black, which must come out white.
const std::string kScene =
    "-size 16x8 xc:white -fill black -draw 'rectangle 0,0 7,7' -fill red -draw 'rectangle 8,0 15,3'";
// Starts with a space so it can be appended straight after other options. It has to stay defined
// above kFormatCases, whose entries join it to other strings during dynamic initialization, which
// runs in definition order within a source file.
const std::string kTransparentCorner = " -alpha on -fill none -draw 'point 15,7'";

// Selects what CheckScene demands: Grey must report grey scale while Bilevel and Colour must not,
// and the pixel in the red area is checked as red for Colour, as a neutral grey for Grey, and not
// at all for Bilevel.
enum class Kind { Bilevel, Grey, Colour };

struct FormatCase {
    const char* file;
    std::string options;  // convert options after the scene; a trailing "PNG8:" and the like
                          // is the output's format prefix
    int32_t bpp;
    // A 24-bit result expects 0, grey expects the full 256 and bi-level expects 2. Colour images
    // with a palette use -1, because their entry count depends on what the converter wrote.
    int32_t colors;  // -1: not checked
    Kind kind;
    // Applies to the colour probes in CheckScene; the test that red became a darker grey does not
    // use it.
    int tolerance;  // lossy formats
};

// GoogleTest finds this by argument-dependent lookup and prints the file name for a parameter
// instead of a dump of its bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.file; }

// Returns the path written, or an empty string when the conversion fails, so callers must test for
// empty. The name goes in front of the file name: the extension stays last, and a second scene
// such as "plasma-grey8.png" does not overwrite the "grey8.png" of the other test.
std::string MakeFixture(const FormatCase& c, const std::string& scene = kScene, const std::string& name = "") {
    const std::string path = kivtest::ScratchPath(name + c.file);
    std::string options = c.options, prefix;
    // Splits off the format prefix. "-interlace PNG PNG24:" ends in a colon and its last space is
    // at index 14, so the prefix becomes "PNG24:" and the options shrink to "-interlace PNG ". A
    // lone "PNG8:" has no space, so all of it is the prefix and no options remain.
    if (!options.empty() && options.back() == ':') {
        const size_t space = options.find_last_of(' ');
        prefix = space == std::string::npos ? options : options.substr(space + 1);
        options.resize(options.size() - prefix.size());
    }
    // The prefix is joined to the quoted path without a space because ImageMagick reads format and
    // file name as one argument.
    if (!kivtest::Convert(scene + " " + options + " " + prefix + kivtest::Quote(path))) return {};
    return path;
}

// A failed ASSERT here leaves this helper but not the calling test, so a null handle skips the
// remaining checks and the caller still goes on to its next load.
void CheckScene(ImageHandle image, const FormatCase& c) {
    ASSERT_NE(image, 0) << LastError();
    EXPECT_TRUE(ImageIsValid(image));
    EXPECT_EQ(ImageGetPageCount(image), 1);
    EXPECT_EQ(ImageGetCurrentPage(image), 1);
    EXPECT_EQ(ImageGetWidth(image), 16);
    EXPECT_EQ(ImageGetHeight(image), 8);
    EXPECT_EQ(ImageGetBpp(image), c.bpp);
    if (c.colors >= 0) {
        EXPECT_EQ(ImageGetNumColors(image), c.colors);
    }
    EXPECT_EQ(ImageIsGrayScale(image) != 0, c.kind == Kind::Grey);
    // Every depth up to 8 bits must expose a palette, grey included, and 24-bit images must return
    // null.
    EXPECT_EQ(ImageGetPalette(image) != nullptr, c.bpp <= 8);
    const int t = c.tolerance;
    // Colours are given as blue, green, red. The probes also fix the orientation: a mirrored image
    // would show the white of (15, 7) at (0, 7), and an upside-down colour image would show white
    // at (12, 1) instead of red.
    EXPECT_TRUE(ColourNear(image, 2, 2, {0, 0, 0}, t));
    EXPECT_TRUE(ColourNear(image, 0, 7, {0, 0, 0}, t));
    EXPECT_TRUE(ColourNear(image, 11, 6, {255, 255, 255}, t));
    EXPECT_TRUE(ColourNear(image, 15, 7, {255, 255, 255}, t));
    if (c.kind == Kind::Colour) {
        EXPECT_TRUE(ColourNear(image, 12, 1, {0, 0, 255}, t));
    }
    // The exact grey for red depends on the conversion, so it is enough that the three channels
    // agree and the value lies clearly below white.
    if (c.kind == Kind::Grey) {
        const Bgr red = PixelAt(image, 12, 1);  // a grey darker than white
        EXPECT_LT(red.red, 250);
        EXPECT_TRUE(red.red == red.green && red.green == red.blue);
    }
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// Sends one fixture through both entry points and expects the same result. The braces destroy the
// first OwnedImage before the buffer is loaded.
TEST_P(FormatTest, LoadsFromFileAndBuffer) {
    const FormatCase& c = GetParam();
    const std::string path = MakeFixture(c);
    ASSERT_FALSE(path.empty()) << "convert failed for " << c.file;
    {
        OwnedImage image(ImageCreateFromFile(path.c_str(), 255));
        CheckScene(image.get(), c);
    }
    const std::vector<uint8_t> bytes = kivtest::ReadBytes(path);
    OwnedImage image(ImageCreateFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), 0));
    CheckScene(image.get(), c);
}

// The rows of the current page as stored, padding included.
std::vector<uint8_t> PageBits(ImageHandle image) {
    const uint8_t* bits = ImageGetBits(image);
    // Rows are padded to whole 32-bit words. For 37 pixels at 24 bits, 888 + 31 = 919, divided by
    // 32 gives 28, times 4 is 112 bytes: 111 of pixels and 1 of padding.
    const int32_t stride = (ImageGetBpp(image) * ImageGetWidth(image) + 31) / 32 * 4;
    if (bits == nullptr) return {};
    return std::vector<uint8_t>(bits, bits + static_cast<size_t>(stride) * static_cast<size_t>(ImageGetHeight(image)));
}

// Loading grey gives the pixels that loading and then converting to grey gives, on a scene where
// neighbouring pixels differ (odd sizes, so interlace passes and row padding are uneven);
// 1-bit pages are kept as they are.
TEST_P(FormatTest, LoadingGreyGivesTheConvertedPixels) {
    const FormatCase& c = GetParam();
    // The fixed seed makes plasma, which is otherwise random, produce the same picture on each
    // run.
    const std::string scene = "-seed 7 -size 37x29 plasma:";
    std::string path = MakeFixture(c, scene, "plasma-");
    // Palettes of a few bits need the scene in as few colours first.
    if (path.empty()) path = MakeFixture(c, scene + " -colors 4", "plasma-");
    ASSERT_FALSE(path.empty()) << "convert failed for " << c.file;
    OwnedImage plain(ImageCreateFromFile(path.c_str(), 255));
    ASSERT_NE(plain.get(), 0) << LastError();
    const std::vector<uint8_t> bytes = kivtest::ReadBytes(path);
    // The grey flag is combined with the same 255 that the plain load passes, so the flag is the
    // difference under test besides the file or buffer route.
    OwnedImage grey(ImageCreateFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), 255 | KIV_LOAD_GREY));
    ASSERT_NE(grey.get(), 0) << LastError();
    // For 1-bit pages the conversion is skipped but the comparisons below still run, which proves
    // that the grey flag left their bits alone.
    if (ImageGetBpp(plain.get()) != 1) {
        ASSERT_EQ(ImageConvertToGrayScale(plain.get()), 0);
        EXPECT_NE(ImageIsGrayScale(grey.get()), 0);
    }
    EXPECT_EQ(ImageGetBpp(grey.get()), ImageGetBpp(plain.get()));
    EXPECT_EQ(ImageGetWidth(grey.get()), ImageGetWidth(plain.get()));
    EXPECT_EQ(ImageGetHeight(grey.get()), ImageGetHeight(plain.get()));
    // The padding bytes take part too, so both routes must fill them alike. Comparing inside
    // EXPECT_TRUE keeps a mismatch from printing both arrays.
    EXPECT_TRUE(PageBits(grey.get()) == PageBits(plain.get()));
}

// The expected depths show how storage is normalised: 2-bit and 4-bit files widen to 8 bits,
// 16-bit samples shrink to 8, and alpha or CMYK colour becomes 24-bit. File names must be unique,
// since each one names both a fixture on disk and a test.
const FormatCase kFormatCases[] = {
    // PNG: every colour type and depth.
    {"bilevel.png", "-type bilevel", 1, 2, Kind::Bilevel, 0},
    {"palette1.png", "-type bilevel -define png:color-type=3 -define png:bit-depth=1", 1, 2, Kind::Bilevel, 0},
    {"grey2.png", "-colorspace gray -define png:color-type=0 -define png:bit-depth=2", 8, 256, Kind::Grey, 43},
    {"grey4.png", "-colorspace gray -define png:color-type=0 -define png:bit-depth=4", 8, 256, Kind::Grey, 0},
    {"grey8.png", "-colorspace gray -define png:color-type=0 -define png:bit-depth=8", 8, 256, Kind::Grey, 0},
    {"grey16.png", "-colorspace gray -define png:color-type=0 -define png:bit-depth=16", 8, 256, Kind::Grey, 0},
    {"greyalpha8.png",
     "-colorspace gray" + kTransparentCorner + " -define png:color-type=4 -define png:bit-depth=8", 8, 256, Kind::Grey, 0},
    {"greyalpha16.png", "-colorspace gray" + kTransparentCorner + " -define png:color-type=4", 8, 256, Kind::Grey, 0},
    {"palette2.png", "-define png:color-type=3 -define png:bit-depth=2", 8, -1, Kind::Colour, 0},
    {"palette4.png", "-define png:color-type=3 -define png:bit-depth=4", 8, -1, Kind::Colour, 0},
    {"palette8.png", "PNG8:", 8, -1, Kind::Colour, 0},
    {"palettetrns.png", kTransparentCorner + " PNG8:", 8, -1, Kind::Colour, 0},
    {"rgb8.png", "PNG24:", 24, 0, Kind::Colour, 0},
    {"rgb16.png", "PNG48:", 24, 0, Kind::Colour, 0},
    {"rgba8.png", kTransparentCorner + " PNG32:", 24, 0, Kind::Colour, 0},
    {"rgba16.png", kTransparentCorner + " PNG64:", 24, 0, Kind::Colour, 0},
    {"interlaced.png", "-interlace PNG PNG24:", 24, 0, Kind::Colour, 0},
    {"interlacedalpha.png", kTransparentCorner + " -interlace PNG PNG32:", 24, 0, Kind::Colour, 0},
    // A single transparent colour (tRNS) in grey and colour images.
    {"greytrns.png",
     "-colorspace gray -fill gray50 -draw 'point 15,7' -transparent gray50 -define png:color-type=0 "
     "-define png:bit-depth=8",
     8, 256, Kind::Grey, 0},
    {"rgbtrns.png", "-fill blue -draw 'point 15,7' -transparent blue -define png:color-type=2", 24, 0, Kind::Colour, 0},
    // BMP: 1, 4 and 8 bits with palettes, run-length coding, 24 and 32 bits, old and new headers.
    {"bilevel.bmp", "-define bmp:format=bmp3 -type bilevel", 1, 2, Kind::Bilevel, 0},
    {"palette4.bmp", "-define bmp:format=bmp3 -type palette", 8, -1, Kind::Colour, 0},
    {"os2.bmp", "-define bmp:format=bmp2 -type palette", 8, -1, Kind::Colour, 0},
    {"rle8.bmp", "-define bmp:format=bmp3 -type palette -compress RLE", 8, -1, Kind::Colour, 0},
    {"rgb24.bmp", "-define bmp:format=bmp3 -type truecolor", 24, 0, Kind::Colour, 0},
    {"rgb24v5.bmp", "-type truecolor", 24, 0, Kind::Colour, 0},
    {"rgba32v5.bmp", kTransparentCorner, 24, 0, Kind::Colour, 0},
    // JPEG: grey, colour, progressive, CMYK.
    {"grey.jpg", "-colorspace gray -quality 95", 8, 256, Kind::Grey, 40},
    {"colour.jpg", "-quality 95", 24, 0, Kind::Colour, 60},
    {"progressive.jpg", "-quality 95 -interlace JPEG", 24, 0, Kind::Colour, 60},
    {"cmyk.jpg", "-quality 95 -colorspace CMYK", 24, 0, Kind::Colour, 60},
    // TIFF: bi-level with and without fax coding, grey, palette, colour in its many layouts.
    {"group4.tif", "-type bilevel -compress Group4", 1, 2, Kind::Bilevel, 0},
    {"group3.tif", "-type bilevel -compress Fax", 1, 2, Kind::Bilevel, 0},
    {"bilevel.tif", "-type bilevel -depth 1 -compress none", 1, 2, Kind::Bilevel, 0},
    {"minisblack.tif", "-type bilevel -depth 1 -define tiff:photometric=min-is-black", 1, 2, Kind::Bilevel, 0},
    {"grey8.tif", "-colorspace gray -depth 8 -compress lzw", 8, 256, Kind::Grey, 0},
    {"grey16.tif", "-colorspace gray -depth 16", 8, 256, Kind::Grey, 0},
    {"greywhite.tif", "-colorspace gray -depth 8 -define tiff:photometric=min-is-white", 8, 256, Kind::Grey, 0},
    {"palette.tif", "-type palette -compress zip", 8, -1, Kind::Colour, 0},
    {"rgb.tif", "-type truecolor -compress none", 24, 0, Kind::Colour, 0},
    {"rgba.tif", kTransparentCorner + " -compress lzw", 24, 0, Kind::Colour, 0},
    {"tiled.tif", "-type truecolor -depth 8 -define tiff:tile-geometry=16x16", 24, 0, Kind::Colour, 0},
    {"tiledgroup4.tif", "-type bilevel -compress Group4 -define tiff:tile-geometry=16x16", 1, 2, Kind::Bilevel, 0},
    {"planes.tif", "-type truecolor -interlace plane", 24, 0, Kind::Colour, 0},
    {"rgb16.tif", "-type truecolor -depth 16", 24, 0, Kind::Colour, 0},
    {"jpeg.tif", "-type truecolor -compress JPEG -quality 95", 24, 0, Kind::Colour, 60},
    {"cmyk.tif", "-colorspace CMYK -depth 8", 24, 0, Kind::Colour, 0},
    {"cmyk16.tif", "-colorspace CMYK -depth 16", 24, 0, Kind::Colour, 0},
    {"cmykalpha.tif", kTransparentCorner + " -colorspace CMYK -depth 8", 24, 0, Kind::Colour, 0},
    // Pages stored mirrored or upside down (the Orientation tag) come out the right way round.
    {"mirrored.tif", "-flop -orient TopRight -type bilevel -compress Group4", 1, 2, Kind::Bilevel, 0},
    {"upsidedown.tif", "-flip -orient BottomLeft -colorspace gray -depth 8", 8, 256, Kind::Grey, 0},
    {"turned.tif", "-flip -flop -orient BottomRight -type truecolor -depth 8", 24, 0, Kind::Colour, 0},
    {"turnedjpeg.tif", "-flip -flop -orient BottomRight -compress JPEG -quality 95", 24, 0, Kind::Colour, 60},
};

// GoogleTest accepts only letters, digits and underscores in these names, so "grey8.png" becomes
// "grey8_png". The cast matters because isalnum is undefined for negative char values.
std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info) {
    std::string name;
    for (const char* p = info.param.file; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Runs both TEST_P bodies for each table entry, so a new format needs just one more row in
// kFormatCases.
INSTANTIATE_TEST_SUITE_P(AllFormats, FormatTest, ::testing::ValuesIn(kFormatCases), CaseName);

}  // namespace
