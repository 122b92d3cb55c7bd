// PDF documents read through the exports of libKivBARCODE.so, which loads libKivPDF.so from its
// own directory: pages in order, single pages, embedded images, render options, bad documents.
#include "KivBARCODE.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kivpdf/TestPdfWriter.h"
#include "tests/TestSupport.h"

namespace {

using kivtest::GreyRaster;
using kivtest::PdfImageKind;
using kivtest::TestPdfWriter;

struct Found {
    std::string text;
    int32_t page;
    int32_t corners[8];  // x1 y1 ... x4 y4
};

std::vector<Found> Results(ReaderHandle reader) {
    std::vector<Found> found;
    for (int32_t i = 0; i < fGetNumBarcodes(reader); ++i) {
        Found one{};
        char text[256] = {};
        fGetBarcodeString(reader, i, text, sizeof text);
        one.text = text;
        one.page = fGetBarcodePage(reader, i);
        int16_t c[8];
        fGetBarcodeBoundStart(reader, i, &c[0], &c[1], &c[2], &c[3]);
        fGetBarcodeBoundEnd(reader, i, &c[4], &c[5], &c[6], &c[7]);
        std::copy(c, c + 8, one.corners);
        found.push_back(one);
    }
    return found;
}

std::string ErrorText(ReaderHandle reader) {
    char text[500] = {};
    fGetErrorText(reader, text, sizeof text);
    return text;
}

// (page, text) of each result, in result order, without repeats of the same pair in a row.
std::vector<std::pair<int32_t, std::string>> PagesAndTexts(const std::vector<Found>& found) {
    std::vector<std::pair<int32_t, std::string>> pairs;
    for (const Found& one : found) {
        if (pairs.empty() || pairs.back() != std::make_pair(one.page, one.text)) pairs.emplace_back(one.page, one.text);
    }
    return pairs;
}

int32_t Rightmost(const Found& one) {
    return std::max({one.corners[0], one.corners[2], one.corners[4], one.corners[6]});
}

GreyRaster Symbol(const std::string& text, int scale, const char* symbology = "CODE39") {
    std::string png =
        kivtest::Zint("-b " + std::string(symbology) + " --notext -d " + text + " --scale " + std::to_string(scale),
                      text + "-" + std::to_string(scale) + ".png");
    return png.empty() ? GreyRaster{} : kivtest::LoadGrey(png);
}

class KivPdfReadTest : public ::testing::Test {
protected:
    // Three 4 x 3 inch pages with one symbol each (Code 39, Code 128, Code 39), drawn as vector
    // bars (so that no embedded image repeats them), 1/2 inch from the top left, 2 inches wide.
    static void SetUpTestSuite() {
        TestPdfWriter writer;
        for (int page = 1; page <= 3; ++page) {
            GreyRaster symbol = Symbol("PAGE" + std::to_string(page), 1, page == 2 ? "CODE128" : "CODE39");
            ok_ = ok_ && symbol.width > 0;
            if (!ok_) return;
            writer.AddPage(288, 216);
            writer.PlaceBars(symbol, 0, 36, 36, 144, 72);
        }
        pagesPath_ = kivtest::ScratchPath("pages.pdf");
        ok_ = writer.Write(pagesPath_);
    }

    void SetUp() override {
        ASSERT_TRUE(ok_) << "zint or convert failed";
        reader_ = fCreateReader();
        ASSERT_NE(reader_, 0);
        fSetReadCode39(reader_, 1);
        fSetReadCode128(reader_, 1);
        fSetBarcodesToRead(reader_, 10);
    }
    void TearDown() override { fDestroyReader(reader_); }

    static bool ok_;
    static std::string pagesPath_;
    ReaderHandle reader_ = 0;
};

bool KivPdfReadTest::ok_ = true;
std::string KivPdfReadTest::pagesPath_;

TEST_F(KivPdfReadTest, ScanPageZeroReadsEveryPageInOrder) {
    ASSERT_EQ(fReadBarcode(reader_, pagesPath_.c_str()), 3) << ErrorText(reader_);
    std::vector<std::pair<int32_t, std::string>> expected = {{1, "PAGE1"}, {2, "PAGE2"}, {3, "PAGE3"}};
    EXPECT_EQ(PagesAndTexts(Results(reader_)), expected);
    std::vector<int32_t> types;
    for (int32_t i = 0; i < fGetNumBarcodes(reader_); ++i) types.push_back(fGetBarcodeType(reader_, i));
    EXPECT_EQ(types, std::vector<int32_t>({KIV_CODE39, KIV_CODE128, KIV_CODE39}));
}

TEST_F(KivPdfReadTest, ScanPageNReadsOnlyThatPage) {
    std::vector<uint8_t> bytes = kivtest::ReadBytes(pagesPath_);
    for (int32_t page = 1; page <= 3; ++page) {
        fSetScanPage(reader_, page);
        std::vector<std::pair<int32_t, std::string>> expected = {{page, "PAGE" + std::to_string(page)}};
        ASSERT_EQ(fReadBarcode(reader_, pagesPath_.c_str()), 1) << "page " << page << ": " << ErrorText(reader_);
        EXPECT_EQ(PagesAndTexts(Results(reader_)), expected);
        ASSERT_EQ(fReadBarcodeBuffer(reader_, bytes.data(), static_cast<int32_t>(bytes.size()), 5), 1) << page;
        EXPECT_EQ(PagesAndTexts(Results(reader_)), expected);
    }
    // Beyond the last page nothing is read and nothing failed.
    fSetScanPage(reader_, 4);
    EXPECT_EQ(fReadBarcode(reader_, pagesPath_.c_str()), 0);
    EXPECT_EQ(ErrorText(reader_), "");
    EXPECT_EQ(fGetNumBarcodes(reader_), 0);
}

TEST_F(KivPdfReadTest, SymbolInAnEmbeddedImageAtHalfSizeIsFoundWhereThePageShowsIt) {
    // A symbol with modules of 2 pixels, placed at half its size: at 72 dpi a point is a pixel,
    // so the page shows modules of one pixel. The coordinates found in the image itself are
    // halved and moved to the placement; a reading of the page itself at the same place is the
    // same symbol and is reported once.
    GreyRaster symbol = Symbol("HALF", 2);
    ASSERT_GT(symbol.width, 0);
    // Read directly as the 8-bit grey image the extension hands over.
    std::string png = kivtest::ScratchPath("half-grey.png");
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(kivtest::ScratchPath("HALF-2.png")) +
                                 " -colorspace Gray -type Grayscale -depth 8 " + kivtest::Quote(png)));
    ReaderHandle direct = fCreateReader();
    fSetReadCode39(direct, 1);
    ASSERT_EQ(fReadBarcode(direct, png.c_str()), 1) << ErrorText(direct);
    Found inImage = Results(direct)[0];
    fDestroyReader(direct);

    TestPdfWriter writer;
    writer.AddPage(612, 396);
    const int32_t left = 300, top = 100;
    writer.PlaceImage(symbol, PdfImageKind::kGrey8, left, top, symbol.width / 2, symbol.height / 2);
    std::string path = kivtest::ScratchPath("half.pdf");
    ASSERT_TRUE(writer.Write(path));
    fSetOption(reader_, "PDF_RENDER_DPI", 72);
    ASSERT_EQ(fReadBarcode(reader_, path.c_str()), 1) << ErrorText(reader_);

    const Found placed = Results(reader_)[0];
    EXPECT_EQ(placed.text, "HALF");
    EXPECT_EQ(placed.page, 1);
    for (int k = 0; k < 8; ++k) {
        const int32_t origin = k % 2 == 0 ? left : top;
        EXPECT_NEAR(placed.corners[k], origin + inImage.corners[k] / 2, 2) << "corner value " << k;
    }
}

TEST_F(KivPdfReadTest, RenderResolutionOptionTakesEffect) {
    fSetScanPage(reader_, 2);
    std::vector<int32_t> right;
    for (int32_t dpi : {300, 150}) {
        fSetOption(reader_, "PDF_RENDER_DPI", dpi);
        ASSERT_EQ(fReadBarcode(reader_, pagesPath_.c_str()), 1) << dpi << ": " << ErrorText(reader_);
        right.push_back(Rightmost(Results(reader_)[0]));
    }
    // The bars end 2 1/2 inches from the left edge: 750 pixels at 300 dpi, 375 at 150.
    EXPECT_NEAR(right[0], 750, 6);
    EXPECT_NEAR(right[1], 375, 4);
    // Rendering at a resolution that makes the page too large for an image fails.
    fSetOption(reader_, "PDF_RENDER_DPI", 20000);
    EXPECT_EQ(fReadBarcode(reader_, pagesPath_.c_str()), -1);
    EXPECT_EQ(ErrorText(reader_), "Cannot create image from PDF document (page 2)");
}

TEST_F(KivPdfReadTest, RenderFormatOptionTakesEffectOnSinglePages) {
    // Bars of grey 0.6 (153): readable in grey, white under the 50% threshold of format 1.
    GreyRaster symbol = Symbol("LIGHT", 1);
    ASSERT_GT(symbol.width, 0);
    TestPdfWriter writer;
    writer.AddPage(288, 216);
    writer.PlaceBars(symbol, 0.6, 36, 36, 144, 72);
    std::string path = kivtest::ScratchPath("light.pdf");
    ASSERT_TRUE(writer.Write(path));

    struct Case {
        int32_t scanPage, format, count;
    } cases[] = {{1, 2, 1}, {1, 3, 1}, {1, 1, 0}, {0, 1, 1}};  // every page is read in grey
    for (const Case& c : cases) {
        fSetScanPage(reader_, c.scanPage);
        fSetOption(reader_, "PDF_RENDER_FMT", c.format);
        EXPECT_EQ(fReadBarcode(reader_, path.c_str()), c.count) << "page " << c.scanPage << ", format " << c.format;
    }
}

TEST_F(KivPdfReadTest, BadDocumentsFailWithTheirTexts) {
    std::string garbage = kivtest::ScratchPath("garbage.pdf");
    ASSERT_TRUE(kivtest::WriteBytes(garbage, {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x', 'y'}));
    TestPdfWriter huge;
    huge.AddPage(14400, 14400);
    std::string hugePath = kivtest::ScratchPath("huge.pdf");
    ASSERT_TRUE(huge.Write(hugePath));
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {{garbage, "Cannot load PDF document"},
                 {kivtest::ScratchPath("missing.pdf"), "Cannot load PDF document"},
                 {hugePath, "Cannot create image from PDF document (page 1)"}};
    for (const Case& c : cases) {
        EXPECT_EQ(fReadBarcode(reader_, c.path.c_str()), -1) << c.path;
        EXPECT_EQ(ErrorText(reader_), c.error) << c.path;
    }
}

}  // namespace
