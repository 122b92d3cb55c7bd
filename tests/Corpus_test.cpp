/*
 * Writes small manifests to scratch files, has ReadManifest read them back and checks grouping,
 * order, decoded bytes and the exact error texts; then turns a tiny grey image with Rotated and
 * compares its pixels. No image is written for the .png names in the rows, so these checks are
 * about reading the manifest alone. Each manifest goes through WriteManifest, which gives back the
 * path to read.
 */
#include "tests/Corpus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace {

std::string WriteManifest(const std::string& name, const std::string& text) {
    const std::string path = kivtest::ScratchPath(name);
    kivtest::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    return path;
}

// The header is row 1 of the file, so the first row a case adds is reported as row 2.
constexpr char kHeader[] = "id\tpath\tsymbology\texpected_hex\tset\n";

TEST(CorpusManifest, RowsOfOneIdMakeOneImageInFirstRowOrder) {
    const std::string path = WriteManifest(
        "grouped.tsv", std::string(kHeader) +
                           "b/1\tb/1.png\tean13\t39373830\treal/b\r\n"  // a Windows line end
                           "a/1\ta/1.png\tnone\t\treal/falsepositives\n"
                           "\n"
                           "b/1\tb/1.png\taddon5\t3531324A4b\treal/b\n");
    // Starts filled, so that the check below shows a good read emptying the text of an earlier
    // failure.
    std::string error = "stale";
    const std::vector<CorpusImage> images = ReadManifest(path, error);
    EXPECT_EQ(error, "");
    // Three rows and a blank line give two images: the blank line counts for nothing, and the
    // second b/1 row joins the first although a/1 stands between them. Sorted ids would put a/1
    // first.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].id, "b/1");
    EXPECT_EQ(images[0].path, kivtest::ScratchPath("b/1.png"));
    EXPECT_EQ(images[0].set, "real/b");
    ASSERT_EQ(images[0].expected.size(), 2u);
    EXPECT_EQ(images[0].expected[0].symbology, "ean13");
    EXPECT_EQ(images[0].expected[0].bytes, "9780");
    EXPECT_EQ(images[0].expected[1].symbology, "addon5");
    EXPECT_EQ(images[0].expected[1].bytes, "512JK");  // either case of hex digit
    EXPECT_EQ(images[1].id, "a/1");
    EXPECT_TRUE(images[1].expected.empty());  // "none": nothing should be found there
}

TEST(CorpusManifest, MalformedManifestsGiveNothingAndSayWhy) {
    struct Case {
        const char* name;
        std::string rows;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"short row", "a\ta.png\tcode39\t41\n", "row 2 has fewer than 5 fields"},
        {"odd hex", "a\ta.png\tcode39\t414\treal/a\n", "bad hex in row 2 (a)"},
        {"not hex", "a\ta.png\tcode39\t4g\treal/a\n", "bad hex in row 2 (a)"},
        {"later row", "a\ta.png\tcode39\t41\treal/a\nb\tb.png\tcode39\tzz\treal/b\n", "bad hex in row 3 (b)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = WriteManifest("bad" + std::to_string(index++) + ".tsv", kHeader + c.rows);
        std::string error;
        EXPECT_TRUE(ReadManifest(path, error).empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    std::string error;
    EXPECT_TRUE(ReadManifest(kivtest::ScratchPath("missing.tsv"), error).empty());
    EXPECT_EQ(error, "cannot open " + kivtest::ScratchPath("missing.tsv"));
}

TEST(CorpusPixels, QuarterTurnsAreClockwise) {
    // 3 x 2:  1 2 3
    //         4 5 6
    const GreyImage image{3, 2, {1, 2, 3, 4, 5, 6}};
    struct Case {
        int degrees;
        int32_t width, height;
        std::vector<uint8_t> pixels;
    };
    // Turned by 90, the left column read from the bottom up, 4 1, becomes the top row, and width
    // and height change places.
    const std::vector<Case> cases = {
        {0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {90, 2, 3, {4, 1, 5, 2, 6, 3}},
        {180, 3, 2, {6, 5, 4, 3, 2, 1}},
        {270, 2, 3, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case& c : cases) {
        const GreyImage turned = Rotated(image, c.degrees);
        EXPECT_EQ(turned.width, c.width) << c.degrees;
        EXPECT_EQ(turned.height, c.height) << c.degrees;
        EXPECT_EQ(turned.pixels, c.pixels) << c.degrees;
    }
}

}  // namespace
