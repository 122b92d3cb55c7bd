#include "matrix/DataMatrixDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "matrix/DataMatrixSizeTable.h"
#include "pipeline/BarcodeResult.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/RecognitionDriver.h"
#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/TestSupport.h"

namespace {

struct DmRead {
    std::string text;
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t corrected = 0;
};

std::vector<DmRead> ReadDmFile(const std::string& path, int32_t wanted = 1, bool recovery = true) {
    std::vector<DmRead> out;
    const ImageHandle image = ImageCreateFromFile(path.c_str(), 255);
    if (image == 0) return out;
    RecognitionContext reader;
    reader.symbologyFlags[kFlagDataMatrix] = 1;
    reader.barcodesToRead = wanted;
    if (!recovery) reader.SetOptionValue("RECOVERY", 0);
    const DecoderTableEntry table[] = {{kFlagDataMatrix, CreateDataMatrixDecoder, &kDataMatrixTraits}};
    if (RecognizeImageWithDecoders(reader, image, 1, table, std::size(table))) {
        for (const auto& result : reader.results) {
            EXPECT_EQ(result->type, DataMatrixDecoder::kSymbologyId);
            out.push_back({result->text, result->matrixColumns, result->matrixRows, result->errorsCorrected});
        }
    }
    ImageDestroy(image);
    return out;
}

struct ImageCase {
    const char* name;
    std::string zintArgs;
    std::string convertArgs;  // empty: the zint image as it is
    std::string expected;
    const char* extension = "png";
};

std::string MakeFixture(const ImageCase& c) {
    const std::string symbol = kivtest::Zint("-b DATAMATRIX --quietzones " + c.zintArgs, std::string(c.name) + ".png");
    if (symbol.empty() || c.convertArgs.empty()) return symbol;
    const std::string out = kivtest::ScratchPath(std::string(c.name) + "-converted." + c.extension);
    if (!kivtest::Convert(kivtest::Quote(symbol) + " " + c.convertArgs + " " + kivtest::Quote(out))) return "";
    return out;
}

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class DmImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(DmImageTest, Reads) {
    const ImageCase& c = GetParam();
    const std::string path = MakeFixture(c);
    ASSERT_FALSE(path.empty()) << c.name;
    const std::vector<DmRead> result = ReadDmFile(path);
    ASSERT_EQ(result.size(), 1u) << c.name;
    EXPECT_EQ(result[0].text, c.expected) << c.name;
}

const std::string kText = "KivBARCODE Data Matrix 0123456789";
const std::string kQuoted = kivtest::Quote(kText);

INSTANTIATE_TEST_SUITE_P(
    Symbols, DmImageTest,
    ::testing::Values(
        // Encodations, as zint chooses them for the data, and the markers.
        ImageCase{"c40", "--scale=2 -d ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"},
        ImageCase{"text", "--scale=2 -d 'abcdefghijklmnopqrstuvwxyz hello'", "", "abcdefghijklmnopqrstuvwxyz hello"},
        ImageCase{"x12", "--scale=2 -d 'ABC*DEF>GHI*JKL>MNO*PQR'", "", "ABC*DEF>GHI*JKL>MNO*PQR"},
        ImageCase{"edifact", "--scale=2 -d 'A.B/C:D.E/F:G.H/I:J.K'", "", "A.B/C:D.E/F:G.H/I:J.K"},
        ImageCase{"base256", "--scale=2 --binary --esc -d '\\xE9\\xFF\\x80kiv\\x01\\x02binary'", "",
                  "\xE9\xFF\x80kiv\x01\x02" "binary"},
        ImageCase{"mixed", "--scale=2 -d 'ABCDEFGHIJKLMN abcdefghijklmn 0123456789012345 A.B/C:D.E/F:G'", "",
                  "ABCDEFGHIJKLMN abcdefghijklmn 0123456789012345 A.B/C:D.E/F:G"},
        ImageCase{"gs1_fnc1", "--scale=2 --gs1 -d '[01]09501101530003[10]ABC123'", "",
                  "\xE8" "010950110153000310ABC123"},
        ImageCase{"eci", "--scale=2 --eci=26 -d 'x'", "", "\xF1\x1Bx"},
        ImageCase{"reader_programming", "--scale=2 --init -d PROG", "", "\xEAPROG"},
        ImageCase{"macro05", "--scale=2 --esc -d '[)>\\R05\\GABC123\\R\\E'", "", "[)>\x1E" "05\x1D" "ABC123\x1E\x04"},
        ImageCase{"structured_append", "--scale=2 --structapp=1,2 -d 'FIRST HALF'", "", "FIRST HALF"},
        // Module sizes 1 to 8 pixels.
        ImageCase{"module1", "--scale=0.5 --square -d " + kQuoted, "", kText},
        ImageCase{"module1_rectangle_tiny_page", "--scale=0.5 --vers=27 -d 'Hello 123456 world'", "",
                  "Hello 123456 world"},
        ImageCase{"module2", "--scale=1 --square -d " + kQuoted, "", kText},
        ImageCase{"module3", "--scale=1.5 --square -d " + kQuoted, "", kText},
        ImageCase{"module5", "--scale=2.5 -d " + kQuoted, "", kText},
        ImageCase{"module8", "--scale=4 -d " + kQuoted, "", kText},
        // Orientations and degradations.
        ImageCase{"rotate90", "--scale=2 -d " + kQuoted, "-rotate 90", kText},
        ImageCase{"rotate180", "--scale=2 --vers=30 -d " + kQuoted, "-rotate 180", kText},
        ImageCase{"rotate270", "--scale=2 --vers=12 -d " + kQuoted, "-rotate 270", kText},
        ImageCase{"rotate7", "--scale=3 -d " + kQuoted, "-background white -rotate 7", kText},
        ImageCase{"rotate_minus12_rectangle", "--scale=3 --vers=29 -d " + kQuoted, "-background white -rotate -12",
                  kText},
        ImageCase{"rotate45", "--scale=3 -d " + kQuoted, "-background white -rotate 45", kText},
        ImageCase{"sheared", "--scale=3 -d " + kQuoted, "-background white -shear 8x0", kText},
        ImageCase{"sheared_edges_fitted", "--scale=3 -d " + kQuoted, "-background white -shear 15x0", kText},
        // Seen from above and to the left: the L leans and the far corner lies well inside the
        // parallelogram its two bars span.
        ImageCase{"perspective", "--scale=3 -d 'Perspective view 0123456789'",
                  "-colorspace gray -bordercolor white -border 120 -background white -virtual-pixel white -distort "
                  "Perspective '120,120 140,120  252,120 250,140  120,252 120,252  252,252 262,252'",
                  "Perspective view 0123456789"},
        // An 8 x 64 extension size at two pixels a module, its far end seen smaller: its L is lower
        // than the 19 pixels asked of other symbols.
        ImageCase{"extension_low_in_perspective", "--scale=1 --dmre --vers=32 -d 'ABC123456789 32'",
                  "-bordercolor white -border 60 -distort Perspective "
                  "'0,0 0,0  %[fx:w],0 %[fx:w*0.97],%[fx:h*0.04]  0,%[fx:h] 0,%[fx:h]  %[fx:w],%[fx:h] "
                  "%[fx:w*0.97],%[fx:h*0.96]'",
                  "ABC123456789 32"},
        ImageCase{"mirrored", "--scale=2 -d " + kQuoted, "-flop", kText},
        ImageCase{"mirrored_rectangle", "--scale=2 --vers=30 -d " + kQuoted, "-flip", kText},
        // Columns narrowing from left to right, as on a label wrapped round a bottle: the finder
        // side is spaced as the timing side opposite it.
        ImageCase{"stretched_unevenly", "--scale=2 --vers=8 -d 'Stretch 2024'",
                  "-colorspace Gray -fx 'p{(w-1)*pow(i/(w-1),1.35),j}'", "Stretch 2024"},
        ImageCase{"blurred", "--scale=3 -d " + kQuoted, "-blur 0x1.5", kText},
        ImageCase{"noisy", "--scale=3 -d " + kQuoted, "-colorspace Gray -attenuate 0.6 +noise Gaussian", kText},
        ImageCase{"jpeg", "--scale=2 -d " + kQuoted, "-quality 25", kText, "jpg"},
        ImageCase{"low_contrast", "--scale=2 --fg=707070 --bg=A0A0A0 -d " + kQuoted, "", kText},
        ImageCase{"light_on_dark", "--scale=2 --reverse -d " + kQuoted, "", kText}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(DmImages, EverySizeReadsWithItsColumnsAndRows) {
    for (int32_t version = 1; version <= 30; ++version) {
        // zint's size numbers: 1-24 the squares ascending, 25-30 the rectangles in table order.
        const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(version - 1)];
        // Four digits fit every size (two codewords).
        const std::string text = std::to_string(1000 + version);
        const std::string path = kivtest::Zint("-b DATAMATRIX --quietzones --scale=1.5 --vers=" + std::to_string(version) +
                                               " -d " + text, "size" + std::to_string(version) + ".png");
        ASSERT_FALSE(path.empty());
        const std::vector<DmRead> result = ReadDmFile(path);
        ASSERT_EQ(result.size(), 1u) << version;
        EXPECT_EQ(result[0].text, text);
        EXPECT_EQ(result[0].columns, size.columns) << version;
        EXPECT_EQ(result[0].rows, size.rows) << version;
        EXPECT_EQ(result[0].corrected, 0) << version;
    }
}

TEST(DmImages, EveryRectangularExtensionSizeReadsUprightAndTurned) {
    for (int32_t version = 31; version <= 48; ++version) {
        // zint's size numbers 31-48 are the extension sizes in table order, after the 30 others.
        const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(version - 1)];
        const std::string text = "Ext " + std::to_string(size.rows) + "x" + std::to_string(size.columns);
        const std::string name = "extension" + std::to_string(version);
        const std::string path = kivtest::Zint("-b DATAMATRIX --dmre --quietzones --scale=3 --vers=" +
                                               std::to_string(version) + " -d '" + text + "'", name + ".png");
        ASSERT_FALSE(path.empty());
        // Turned by 30 degrees, the long ones fill little of their bounding box.
        const std::string turned = kivtest::ScratchPath(name + "-turned.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(path) + " -background white -rotate 30 " + kivtest::Quote(turned)));
        for (const std::string& image : {path, turned}) {
            const std::vector<DmRead> result = ReadDmFile(image);
            ASSERT_EQ(result.size(), 1u) << image;
            EXPECT_EQ(result[0].text, text) << image;
            EXPECT_EQ(result[0].columns, size.columns) << image;
            EXPECT_EQ(result[0].rows, size.rows) << image;
        }
    }
}

// Inverts `count` blocks of 2 x 2 modules inside the data area of a 22x22 symbol drawn at 4
// pixels per module with a 1-module quiet zone; each block spoils one to three codewords.
std::string Damaged(int32_t count, const std::string& name) {
    const std::string symbol = kivtest::Zint("-b DATAMATRIX --quietzones --scale=2 --vers=7 -d " + kQuoted, name + ".png");
    if (symbol.empty()) return "";
    std::string regions;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t column = 2 + (k * 5) % 17;
        const int32_t row = 2 + (k * 7) % 17;
        regions += " -region 8x8+" + std::to_string(4 * (column + 1)) + "+" + std::to_string(4 * (row + 1)) +
                   " -negate +region";
    }
    const std::string out = kivtest::ScratchPath(name + "-damaged.png");
    if (!kivtest::Convert(kivtest::Quote(symbol) + regions + " " + kivtest::Quote(out))) return "";
    return out;
}

TEST(DmImages, DamageWithinTheCapacityIsCorrectedAndBeyondItRefused) {
    // 22x22: 30 data and 20 check codewords, so up to 10 codewords can be corrected.
    const std::vector<DmRead> light = ReadDmFile(Damaged(3, "damage3"));
    ASSERT_EQ(light.size(), 1u);
    EXPECT_EQ(light[0].text, kText);
    EXPECT_GT(light[0].corrected, 0);
    EXPECT_LE(light[0].corrected, 10);
    EXPECT_TRUE(ReadDmFile(Damaged(16, "damage16")).empty());
}

TEST(DmImages, TwoSymbolsOnOnePageBothReadWhenTwoAreWanted) {
    const std::string first = kivtest::Zint("-b DATAMATRIX --quietzones --scale=2 -d FIRST-SYMBOL", "first.png");
    const std::string second = kivtest::Zint("-b DATAMATRIX --quietzones --scale=3 --vers=27 -d SECOND-SYMBOL", "second.png");
    const std::string page = kivtest::ScratchPath("two.png");
    ASSERT_TRUE(kivtest::Convert("-size 600x300 xc:white " + kivtest::Quote(first) + " -geometry +20+40 -composite " +
                                 kivtest::Quote(second) + " -geometry +300+20 -composite " + kivtest::Quote(page)));
    std::vector<DmRead> both = ReadDmFile(page, 2);
    ASSERT_EQ(both.size(), 2u);
    std::vector<std::string> texts = {both[0].text, both[1].text};
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts[0], "FIRST-SYMBOL");
    EXPECT_EQ(texts[1], "SECOND-SYMBOL");
}

TEST(DmImages, SymbolOfGreyInkReadsAtTheFirstThresholdAboveIt) {
    // A symbol of grey 150 beside black Ls that are no symbol and are larger, so come after it:
    // the passes below 150 try the Ls alone, the first pass above it the symbol first. What the
    // earlier passes learnt of their candidates must not carry over to a pass that sees more.
    // The symbol spans more than 300 pixels (24-pixel modules), so no enlarged retry reads it instead.
    const std::string symbol = kivtest::Zint("-b DATAMATRIX --quietzones --scale=12 --fg=969696 -d GREY-INK", "grey.png");
    const std::string page = kivtest::ScratchPath("grey-ink.png");
    std::string shapes;
    for (const int32_t x : {440, 900, 1360, 1820}) {
        const std::string left = std::to_string(x), right = std::to_string(x + 420);
        shapes += " -draw 'rectangle " + left + ",40 " + std::to_string(x + 30) + ",460' -draw 'rectangle " + left +
                  ",430 " + right + ",460'";
    }
    ASSERT_TRUE(kivtest::Convert("-size 2280x500 xc:white -fill black" + shapes + " " + kivtest::Quote(symbol) +
                                 " -geometry +20+40 -composite -colorspace gray " + kivtest::Quote(page)));
    const std::vector<DmRead> result = ReadDmFile(page, 1, false);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].text, "GREY-INK");
}

TEST(DmImages, SmallPageUnderUnevenLightReadsInRecoveryOnly) {
    // Two-pixel modules on a small page whose light falls from full to 30 %: no global threshold
    // keeps both finder bars; the recovery's enlarged block-mean copy of the page does.
    const ImageCase c{"small_gradient", "--scale=1 -d 'Small 1234'",
                      "-colorspace gray -bordercolor white -border 10 -fx '0.3*u+0.7*(1-i/w)'", "Small 1234"};
    const std::string path = MakeFixture(c);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(ReadDmFile(path, 1, false).empty());
    const std::vector<DmRead> result = ReadDmFile(path);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].text, c.expected);
}

// A 40 x 40 symbol of three-pixel modules whose right edge is seen 60 % as tall as its left,
// turned 15 degrees: its modules narrow toward the far side, so no evenly spaced grid between its
// corners, nor the timing-guided one, meets them; only the rectified patch does.
const ImageCase kStrongPerspective{"strong_perspective", "--scale=1.5 --vers=12 -d 'Perspective rectified 0123456789 abcdefghij'",
                                   "-colorspace gray -bordercolor white -border 20 -background white -virtual-pixel white "
                                   "-distort Perspective '20,20 20,20  146,20 146,45  20,146 20,146  146,146 146,121' -rotate 15",
                                   "Perspective rectified 0123456789 abcdefghij"};

TEST(DmImages, StrongPerspectiveReadsRectifiedInRecoveryOnly) {
    const ImageCase& c = kStrongPerspective;
    const std::string path = MakeFixture(c);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(ReadDmFile(path, 1, false).empty());
    const std::vector<DmRead> result = ReadDmFile(path);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].text, c.expected);
    EXPECT_EQ(result[0].columns, 40);
}

TEST(DmImages, KeystoneSeenFromEitherSideReadsInRecoveryOnly) {
    // A 12 x 12 symbol of three-pixel modules whose right edge is seen 60 % as tall as its left:
    // the outline's parallelogram puts the far corner beyond the symbol, so one open side leaves
    // the timing pattern after a few modules, and the symbol still gets the readings beyond the
    // standard search. (Upright, with both timing sides on the narrowing right, the far corner's
    // fit does not find it yet.)
    for (const char* turn : {"90", "180", "270"}) {
        const ImageCase c{"keystone", "--scale=1.5 -d 'DM 2024'",
                          std::string("-colorspace gray -bordercolor white -border 10 -background white ") +
                              "-virtual-pixel white -distort Perspective '13,13 13,13  49,13 49,20  13,49 13,49  49,49 49,42' "
                              "-rotate " + turn,
                          "DM 2024"};
        const std::string path = MakeFixture(c);
        ASSERT_FALSE(path.empty()) << turn;
        EXPECT_TRUE(ReadDmFile(path, 1, false).empty()) << turn;
        const std::vector<DmRead> result = ReadDmFile(path);
        ASSERT_EQ(result.size(), 1u) << turn;
        EXPECT_EQ(result[0].text, c.expected) << turn;
    }
}

TEST(DmImages, PageShortOfBarcodesAfterTheLinearPassesGetsTheOtherReadings) {
    // A Code 128 beside a symbol in strong perspective, which only the readings beyond the
    // standard ones read: asked for one barcode the page holds it after the linear passes and the
    // readings need not run; asked for two, they run and read the symbol.
    const ImageCase c{"perspective_beside_linear", kStrongPerspective.zintArgs, kStrongPerspective.convertArgs,
                      kStrongPerspective.expected};
    const std::string symbol = MakeFixture(c);
    const std::string linear = kivtest::Zint("-b CODE128 --scale=2 -d Beside-128", "beside.png");
    ASSERT_FALSE(symbol.empty());
    ASSERT_FALSE(linear.empty());
    const std::string page = kivtest::ScratchPath("perspective_beside_linear_page.png");
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(linear) + " " + kivtest::Quote(symbol) +
                                 " -background white -gravity center +append -colorspace gray " + kivtest::Quote(page)));
    for (const int32_t wanted : {1, 2}) {
        BarcodeReader reader;
        reader.symbologyFlags[kFlagCode128] = 1;
        reader.symbologyFlags[kFlagDataMatrix] = 1;
        reader.barcodesToRead = wanted;
        ASSERT_EQ(ReadFile(reader, page.c_str(), nullptr, 0, kFormatFromName), wanted);
        std::vector<std::string> texts;
        for (const auto& result : reader.results) texts.push_back(result->text);
        std::sort(texts.begin(), texts.end());
        const std::vector<std::string> expected =
            wanted == 1 ? std::vector<std::string>{"Beside-128"} : std::vector<std::string>{"Beside-128", c.expected};
        EXPECT_EQ(texts, expected);
    }
}

TEST(DmImages, PagesWithoutSymbolsGiveNothing) {
    const std::string text = kivtest::ScratchPath("text.png");
    ASSERT_TRUE(kivtest::Convert("-size 400x200 xc:white -fill black -draw 'rectangle 20,20 120,120' "
                                 "-draw 'rectangle 150,20 160,180' -draw 'rectangle 150,170 390,180' " +
                                 kivtest::Quote(text)));
    EXPECT_TRUE(ReadDmFile(text).empty());
    const std::string tiny = kivtest::ScratchPath("tiny.png");
    ASSERT_TRUE(kivtest::Convert("-size 3x2 xc:black " + kivtest::Quote(tiny)));
    EXPECT_TRUE(ReadDmFile(tiny).empty());
}

// Retries from enlarged and rectified patches stay bounded on a page of many failed candidates:
// a few a page, more for each further barcode asked for and each megapixel.
TEST(DmRetryBudget, DistinctPlacesAcceptedPerPage) {
    struct Case {
        int32_t width, height, wanted;
        int32_t enlarged, rectified;
    };
    const Case cases[] = {
        {640, 480, 1, 8, 2},
        {640, 480, 3, 16, 6},
        {2048, 2048, 1, 24, 10},        // four megapixels
        {640, 480, 10000, 72, 34},      // barcodes counted as a page of that size holds
    };
    for (const Case& c : cases) {
        const auto accepted = [&](bool rectified) {
            DataMatrixDecoder decoder(c.width, c.height, true);
            const ScanRect page{0, 0, c.width - 1, c.height - 1};
            int32_t count = 0;
            for (int32_t i = 0; i < 400; ++i) {
                const BoxI box{(i % 20) * 30, (i / 20) * 30 % (c.height - 30), 20, 20};
                const bool taken = rectified ? decoder.TakeRectifiedRetry(box, page, c.wanted)
                                             : decoder.TakeEnlargedRetry(box, c.wanted);
                count += taken ? 1 : 0;
            }
            return count;
        };
        EXPECT_EQ(accepted(false), c.enlarged) << c.width << "x" << c.height << " wanted " << c.wanted;
        EXPECT_EQ(accepted(true), c.rectified) << c.width << "x" << c.height << " wanted " << c.wanted;
    }
}

TEST(DmRetryBudget, OnePlaceIsRetriedTwiceEnlargedAndOnceRectified) {
    DataMatrixDecoder decoder(640, 480, true);
    const ScanRect page{0, 0, 639, 479};
    const BoxI box{100, 100, 40, 40};
    const BoxI shifted{101, 99, 40, 41};  // the same blob at another threshold
    EXPECT_TRUE(decoder.TakeEnlargedRetry(box, 1));
    EXPECT_TRUE(decoder.TakeEnlargedRetry(shifted, 1));
    EXPECT_FALSE(decoder.TakeEnlargedRetry(box, 1));
    EXPECT_TRUE(decoder.TakeRectifiedRetry(box, page, 1));
    EXPECT_FALSE(decoder.TakeRectifiedRetry(shifted, page, 1));
    // A blob across the whole page is no symbol in its quiet zone.
    EXPECT_FALSE(decoder.TakeRectifiedRetry(BoxI{0, 200, 640, 30}, page, 1));
    // Without the recovery nothing is read rectified.
    DataMatrixDecoder plain(640, 480, false);
    EXPECT_FALSE(plain.TakeRectifiedRetry(box, page, 1));
}

}  // namespace
