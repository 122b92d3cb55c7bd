// KivPDF driven through its exports: documents, page counts, rendering, embedded images, bad input.
#include "KivPDF.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include "kivpdf/TestPdfWriter.h"
#include "tests/TestSupport.h"

namespace {

using kivtest::GreyRaster;
using kivtest::PdfImageKind;
using kivtest::TestPdfWriter;

// Grey value of pixel (x, y) counted from the top left, whatever the depth.
int GreyAt(ImageHandle image, int32_t x, int32_t y) {
    int32_t bpp = ImageGetBpp(image), width = ImageGetWidth(image), height = ImageGetHeight(image);
    const uint8_t* bits = ImageGetBits(image);
    const uint8_t* palette = ImageGetPalette(image);
    if (bits == nullptr || x < 0 || y < 0 || x >= width || y >= height) return -1;
    int64_t stride = ((static_cast<int64_t>(bpp) * width + 31) / 32) * 4;
    const uint8_t* row = bits + (height - 1 - y) * stride;  // rows are stored last row first
    if (bpp == 24) return (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3;
    int index = bpp == 8 ? row[x] : (row[x / 8] >> (7 - x % 8)) & 1;
    return palette != nullptr ? palette[4 * index] : index;
}

// Mean absolute difference between an image and a raster of the same size, in grey levels.
double MeanDifference(ImageHandle image, const GreyRaster& raster) {
    double total = 0;
    for (int32_t y = 0; y < raster.height; ++y) {
        for (int32_t x = 0; x < raster.width; ++x) {
            total += std::abs(GreyAt(image, x, y) - raster.pixels[static_cast<size_t>(y) * raster.width + x]);
        }
    }
    return total / (static_cast<double>(raster.width) * raster.height);
}

GreyRaster Symbol(const std::string& text) {
    std::string png = kivtest::Zint("-b CODE39 -d " + text + " --scale 2", text + ".png");
    return png.empty() ? GreyRaster{} : kivtest::LoadGrey(png);
}

// The symbol as raw CCITT Group 4 data, taken from the single strip of a TIFF that ImageMagick
// writes; empty when the TIFF is not laid out that way.
std::vector<uint8_t> GroupFourStrip(const std::string& png, const GreyRaster& raster) {
    std::string tiff = kivtest::ScratchPath("g4.tif");
    if (!kivtest::Convert(kivtest::Quote(png) +
                          " -threshold 50% -type bilevel -compress Group4 -define tiff:rows-per-strip=" +
                          std::to_string(raster.height) + " " + kivtest::Quote(tiff))) {
        return {};
    }
    std::vector<uint8_t> strip;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    if (TIFF* file = TIFFOpen(tiff.c_str(), "r")) {
        uint16_t compression = 0, fillOrder = FILLORDER_MSB2LSB;
        TIFFGetField(file, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(file, TIFFTAG_FILLORDER, &fillOrder);
        if (compression == COMPRESSION_CCITTFAX4 && fillOrder == FILLORDER_MSB2LSB && TIFFNumberOfStrips(file) == 1) {
            strip.resize(static_cast<size_t>(TIFFRawStripSize(file, 0)));
            if (TIFFReadRawStrip(file, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) strip.clear();
        }
        TIFFClose(file);
    }
    return strip;
}

// Collects what is written to stderr (file descriptor 2) while it lives.
class StderrCapture {
public:
    StderrCapture() : path_(kivtest::ScratchPath("stderr.txt")) {
        std::fflush(stderr);
        saved_ = dup(2);
        FILE* file = std::fopen(path_.c_str(), "w");
        dup2(fileno(file), 2);
        std::fclose(file);
    }
    std::string Finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::vector<uint8_t> bytes = kivtest::ReadBytes(path_);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    std::string path_;
    int saved_;
};

// The built renderer with the given test arguments, as a command line.
std::string BuiltRenderer(const char* arguments) {
    return kivtest::Quote(kivtest::BuildDir() + "/kivpdf-renderer") + " " + arguments;
}

// A copy of the extension in a folder of its own, beside a renderer that runs the given command
// line, or beside none. The copy finds its renderer in its own folder.
class ExtensionCopy {
public:
    ExtensionCopy(const std::string& name, const char* rendererCommand) {
        const std::string folder = kivtest::ScratchPath(name);
        const std::string module = folder + "/libKivPDF.so";
        kivtest::Run("rm -rf " + kivtest::Quote(folder) + " && mkdir -p " + kivtest::Quote(folder) + " && cp " +
                     kivtest::Quote(kivtest::BuildDir() + "/libKivPDF.so") + " " + kivtest::Quote(module));
        if (rendererCommand != nullptr) {
            const std::string script = "#!/bin/sh\nexec " + std::string(rendererCommand) + "\n";
            const std::string renderer = folder + "/kivpdf-renderer";
            kivtest::WriteBytes(renderer, std::vector<uint8_t>(script.begin(), script.end()));
            chmod(renderer.c_str(), 0755);
        }
        handle_ = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        create = reinterpret_cast<decltype(&PDFCreateFromBuffer)>(dlsym(handle_, "PDFCreateFromBuffer"));
        destroy = reinterpret_cast<decltype(&PDFDestroy)>(dlsym(handle_, "PDFDestroy"));
        render = reinterpret_cast<decltype(&PDFCreatePageImage2)>(dlsym(handle_, "PDFCreatePageImage2"));
        images = reinterpret_cast<decltype(&PDFGetPageImages)>(dlsym(handle_, "PDFGetPageImages"));
        deleteImages = reinterpret_cast<decltype(&PDFDeletePageImages)>(dlsym(handle_, "PDFDeletePageImages"));
        setTimeLimits = reinterpret_cast<decltype(&PDFSetTimeLimits)>(dlsym(handle_, "PDFSetTimeLimits"));
    }
    ~ExtensionCopy() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    bool Loaded() const { return create && destroy && render && images && deleteImages && setTimeLimits; }

    decltype(&PDFCreateFromBuffer) create = nullptr;
    decltype(&PDFDestroy) destroy = nullptr;
    decltype(&PDFCreatePageImage2) render = nullptr;
    decltype(&PDFGetPageImages) images = nullptr;
    decltype(&PDFDeletePageImages) deleteImages = nullptr;
    decltype(&PDFSetTimeLimits) setTimeLimits = nullptr;

private:
    void* handle_ = nullptr;
};

// The number of images listed for the page, each released.
int32_t CountPageImages(const ExtensionCopy& extension, PdfDocument document, int32_t page) {
    PdfPageImage* list = nullptr;
    const int32_t count = extension.images(document, page, 72, 72, &list);
    for (int32_t i = 0; i < count; ++i) ImageDestroy(list[i].image);
    extension.deleteImages(document, list);
    return count;
}

class KivPdfTest : public ::testing::Test {
protected:
    // Three 4 x 3 inch pages, each with one symbol placed as if scanned at 300 dpi, 1/2 inch from
    // the top left corner.
    static void SetUpTestSuite() {
        for (int page = 1; page <= 3; ++page) symbols_.push_back(Symbol("PAGE" + std::to_string(page)));
        TestPdfWriter writer;
        for (const GreyRaster& symbol : symbols_) {
            writer.AddPage(288, 216);
            writer.PlaceImage(symbol, PdfImageKind::kGrey8, 36, 36, symbol.width * 72.0 / 300,
                              symbol.height * 72.0 / 300);
        }
        pagesPdf_ = writer.Bytes();
        pagesPath_ = kivtest::ScratchPath("pages.pdf");
        kivtest::WriteBytes(pagesPath_, pagesPdf_);
    }

    void SetUp() override {
        for (const GreyRaster& symbol : symbols_) ASSERT_GT(symbol.width, 0) << "zint or convert failed";
    }

    static std::vector<GreyRaster> symbols_;
    static std::vector<uint8_t> pagesPdf_;
    static std::string pagesPath_;
};

std::vector<GreyRaster> KivPdfTest::symbols_;
std::vector<uint8_t> KivPdfTest::pagesPdf_;
std::string KivPdfTest::pagesPath_;

TEST_F(KivPdfTest, OpensFilesAndBuffersAndCountsPages) {
    PdfDocument fromFile = PDFCreate(pagesPath_.c_str());
    ASSERT_NE(fromFile, 0);
    EXPECT_EQ(PDFGetPageCount(fromFile), 3);

    // The buffer is copied: the caller may release it at once.
    auto* copy = new std::vector<uint8_t>(pagesPdf_);
    PdfDocument fromBuffer = PDFCreateFromBuffer(copy->data(), static_cast<int32_t>(copy->size()));
    delete copy;
    ASSERT_NE(fromBuffer, 0);
    EXPECT_NE(fromBuffer, fromFile);
    EXPECT_EQ(PDFGetPageCount(fromBuffer), 3);
    ImageHandle page = PDFCreatePageImage2(fromBuffer, 3, 2, 1, 300, 300);
    EXPECT_NE(page, 0);
    ImageDestroy(page);

    PDFDestroy(fromFile);
    PDFDestroy(fromBuffer);
}

TEST_F(KivPdfTest, RendersPagesAtTheRequestedResolution) {
    PdfDocument document = PDFCreate(pagesPath_.c_str());
    ASSERT_NE(document, 0);
    struct Case {
        int32_t dpiX, dpiY, width, height;
    } cases[] = {{72, 72, 288, 216}, {150, 150, 600, 450}, {300, 300, 1200, 900}, {300, 150, 1200, 450}, {1, 1, 4, 3}};
    for (const Case& c : cases) {
        ImageHandle image = PDFCreatePageImage2(document, 2, 2, 1, c.dpiX, c.dpiY);
        ASSERT_NE(image, 0) << c.dpiX << "x" << c.dpiY;
        EXPECT_EQ(ImageGetWidth(image), c.width) << c.dpiX;
        EXPECT_EQ(ImageGetHeight(image), c.height) << c.dpiY;
        ImageDestroy(image);
    }
    // The resolution-less entry point renders at 72 dpi.
    ImageHandle image = PDFCreatePageImage(document, 1, 2);
    ASSERT_NE(image, 0);
    EXPECT_EQ(ImageGetWidth(image), 288);
    EXPECT_EQ(ImageGetHeight(image), 216);
    ImageDestroy(image);
    PDFDestroy(document);

    // A page turned by a quarter renders upright, its sides exchanged.
    TestPdfWriter writer;
    writer.AddPage(288, 216, 90);
    writer.AddPage(288, 216, 180);
    std::vector<uint8_t> pdf = writer.Bytes();
    document = PDFCreateFromBuffer(pdf.data(), static_cast<int32_t>(pdf.size()));
    for (int32_t page : {1, 2}) {
        image = PDFCreatePageImage2(document, page, 2, 1, 150, 150);
        ASSERT_NE(image, 0);
        EXPECT_EQ(ImageGetWidth(image), page == 1 ? 450 : 600) << "page " << page;
        EXPECT_EQ(ImageGetHeight(image), page == 1 ? 600 : 450) << "page " << page;
        ImageDestroy(image);
    }
    PDFDestroy(document);
}

TEST_F(KivPdfTest, FormatCodesGiveTheirDepthsOnWhite) {
    // A black square of 1 x 1 inch, 1 inch from the left and from the top of a 4 x 3 inch page.
    TestPdfWriter writer;
    writer.AddPage(288, 216);
    writer.PlaceImage(kivtest::PlainRaster(8, 8, 0), PdfImageKind::kGrey8, 72, 72, 72, 72);
    std::vector<uint8_t> pdf = writer.Bytes();
    PdfDocument document = PDFCreateFromBuffer(pdf.data(), static_cast<int32_t>(pdf.size()));
    ASSERT_NE(document, 0);
    struct Case {
        int32_t format, bpp;
    } cases[] = {{1, 1}, {2, 8}, {3, 24}, {0, 8}, {4, 8}, {-5, 8}};
    for (const Case& c : cases) {
        ImageHandle image = PDFCreatePageImage2(document, 1, c.format, 1, 100, 100);
        ASSERT_NE(image, 0) << "format " << c.format;
        EXPECT_EQ(ImageGetBpp(image), c.bpp) << "format " << c.format;
        EXPECT_EQ(ImageIsGrayScale(image) != 0, c.bpp == 8) << "format " << c.format;
        EXPECT_EQ(GreyAt(image, 10, 10), 255) << "white background, format " << c.format;
        EXPECT_EQ(GreyAt(image, 150, 150), 0) << "black square, format " << c.format;
        EXPECT_EQ(GreyAt(image, 399, 299), 255) << "last pixel, format " << c.format;
        ImageDestroy(image);
    }
    PDFDestroy(document);
}

TEST_F(KivPdfTest, ListsEmbeddedImagesWithPlacementAndOwnResolution) {
    // Page 2's symbol is 1/2 inch from the top left at 300 dpi: 150 pixels at 300 dpi, 75 at 150.
    // Poppler gives the extent of a placement in whole points, so its far edges may be off by up
    // to a point.
    PdfDocument document = PDFCreate(pagesPath_.c_str());
    ASSERT_NE(document, 0);
    const GreyRaster& symbol = symbols_[1];
    for (int32_t dpi : {300, 150}) {
        PdfPageImage* list = nullptr;
        ASSERT_EQ(PDFGetPageImages(document, 2, dpi, dpi, &list), 1);
        ASSERT_NE(list, nullptr);
        int32_t inset = dpi / 2;
        EXPECT_EQ(list[0].left, inset);
        EXPECT_EQ(list[0].top, inset);
        double point = dpi / 72.0;
        EXPECT_NEAR(list[0].right, inset + symbol.width * dpi / 300.0, point + 1);
        EXPECT_NEAR(list[0].bottom, inset + symbol.height * dpi / 300.0, point + 1);
        ASSERT_NE(list[0].image, 0);
        EXPECT_EQ(ImageGetWidth(list[0].image), symbol.width);
        EXPECT_EQ(ImageGetHeight(list[0].image), symbol.height);
        EXPECT_EQ(ImageGetBpp(list[0].image), 8);
        EXPECT_LT(MeanDifference(list[0].image, symbol), 1.0);
        ImageHandle image = list[0].image;
        PDFDeletePageImages(document, list);
        // The list goes, the image stays the caller's.
        EXPECT_NE(ImageIsValid(image), 0);
        ImageDestroy(image);
    }
    PDFDestroy(document);
}

TEST_F(KivPdfTest, ListsEveryKindOfImageInDrawingOrder) {
    // Grey at half size, 1-bit samples, a stencil mask, a CCITT Group 4 scan and an image higher
    // than wide, on a letter page at 144 dpi, where a point is 2 pixels.
    const GreyRaster& symbol = symbols_[0];
    std::vector<uint8_t> g4 = GroupFourStrip(kivtest::ScratchPath("PAGE1.png"), symbol);
    ASSERT_FALSE(g4.empty()) << "no Group 4 TIFF from convert";
    double w = symbol.width, h = symbol.height;
    TestPdfWriter writer;
    writer.AddPage(612, 792);
    writer.PlaceImage(symbol, PdfImageKind::kGrey8, 20, 30, w / 2, h / 2);
    writer.PlaceImage(symbol, PdfImageKind::kBilevel, 20, 200, w / 4, h / 4);
    writer.PlaceImage(symbol, PdfImageKind::kStencil, 300, 30, w / 2, h / 2);
    writer.PlaceCcitt(g4, symbol.width, symbol.height, 300, 200, w / 2, h / 2);
    GreyRaster tall = kivtest::PlainRaster(40, 120, 0);
    writer.PlaceImage(tall, PdfImageKind::kGrey8, 100, 500, 30, 90);
    std::vector<uint8_t> pdf = writer.Bytes();
    PdfDocument document = PDFCreateFromBuffer(pdf.data(), static_cast<int32_t>(pdf.size()));
    ASSERT_NE(document, 0);

    PdfPageImage* list = nullptr;
    ASSERT_EQ(PDFGetPageImages(document, 1, 144, 144, &list), 5);
    struct Expected {
        const char* kind;
        double left, top, width, height;
        const GreyRaster& raster;
    } expected[] = {{"grey", 40, 60, w, h, symbol},
                    {"1-bit", 40, 400, w / 2, h / 2, symbol},
                    {"stencil", 600, 60, w, h, symbol},
                    {"CCITT", 600, 400, w, h, symbol},
                    {"tall", 200, 1000, 60, 180, tall}};
    for (int i = 0; i < 5; ++i) {
        const PdfPageImage& record = list[i];
        const Expected& e = expected[i];
        EXPECT_NEAR(record.left, e.left, 1) << e.kind;
        EXPECT_NEAR(record.top, e.top, 1) << e.kind;
        EXPECT_NEAR(record.right, e.left + e.width, 3) << e.kind;
        EXPECT_NEAR(record.bottom, e.top + e.height, 3) << e.kind;
        ASSERT_NE(record.image, 0) << e.kind;
        EXPECT_EQ(ImageGetWidth(record.image), e.raster.width) << e.kind;
        EXPECT_EQ(ImageGetHeight(record.image), e.raster.height) << e.kind;
        // zint draws pure black and white, so every kind reproduces the symbol (a stencil's
        // unpainted samples become the white background).
        EXPECT_LT(MeanDifference(record.image, e.raster), 1.0) << e.kind;
        ImageDestroy(record.image);
    }
    PDFDeletePageImages(document, list);
    PDFDeletePageImages(document, list);  // a second release of the same list does nothing
    PdfPageImage unknown[1] = {};
    PDFDeletePageImages(document, unknown);
    PDFDeletePageImages(document, nullptr);

    // A page without images gives an empty list.
    TestPdfWriter empty;
    empty.AddPage(100, 100);
    std::vector<uint8_t> emptyPdf = empty.Bytes();
    PdfDocument emptyDocument = PDFCreateFromBuffer(emptyPdf.data(), static_cast<int32_t>(emptyPdf.size()));
    ASSERT_NE(emptyDocument, 0);
    list = reinterpret_cast<PdfPageImage*>(&emptyDocument);  // must be overwritten
    EXPECT_EQ(PDFGetPageImages(emptyDocument, 1, 300, 300, &list), 0);
    EXPECT_EQ(list, nullptr);
    PDFDestroy(emptyDocument);
    PDFDestroy(document);
}

TEST_F(KivPdfTest, PlacementExtentsFollowTheImageAxesOnTurnedPages) {
    // An image 40 x 20 or 20 x 40 pixels drawn into 72 x 36 or 36 x 72 points, on pages turned by
    // 0 to 270 degrees, at 144 dpi: right - left always spans the image's width, so its pixels
    // scale to the page by (right - left) / width, whichever way the page is turned.
    TestPdfWriter writer;
    const int rotations[] = {0, 90, 180, 270};
    for (int rotate : rotations) {
        writer.AddPage(288, 216, rotate);
        writer.PlaceImage(kivtest::PlainRaster(40, 20, 0), PdfImageKind::kGrey8, 10, 20, 72, 36);
        writer.PlaceImage(kivtest::PlainRaster(20, 40, 0), PdfImageKind::kGrey8, 150, 20, 36, 72);
    }
    std::vector<uint8_t> pdf = writer.Bytes();
    PdfDocument document = PDFCreateFromBuffer(pdf.data(), static_cast<int32_t>(pdf.size()));
    ASSERT_NE(document, 0);
    for (int32_t page = 1; page <= 4; ++page) {
        PdfPageImage* list = nullptr;
        ASSERT_EQ(PDFGetPageImages(document, page, 144, 144, &list), 2);
        const int32_t widths[] = {144, 72}, heights[] = {72, 144};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(list[i].right - list[i].left, widths[i]) << rotations[page - 1] << " degrees, image " << i;
            EXPECT_EQ(list[i].bottom - list[i].top, heights[i]) << rotations[page - 1] << " degrees, image " << i;
            ImageDestroy(list[i].image);
        }
        if (page == 1) {
            EXPECT_EQ(list[0].left, 20);
            EXPECT_EQ(list[0].top, 40);
            EXPECT_EQ(list[1].left, 300);
            EXPECT_EQ(list[1].top, 40);
        }
        PDFDeletePageImages(document, list);
    }
    PDFDestroy(document);
}

TEST_F(KivPdfTest, PagesOfManyImagesHandOutTheLargest) {
    // 1000 small images and one symbol among them: all are listed with their placement, but only
    // the 65 largest (65536 / 1001) come with an image, the symbol first among them.
    TestPdfWriter writer;
    writer.AddPage(612, 792);
    GreyRaster tile = kivtest::PlainRaster(8, 8, 100);
    for (int i = 0; i < 1000; ++i) {
        if (i == 500) writer.PlaceImage(symbols_[2], PdfImageKind::kGrey8, 100, 600, 180, 100);
        writer.PlaceImage(tile, PdfImageKind::kGrey8, (i % 40) * 15, (i / 40) * 20, 10 + (i % 7), 10);
    }
    std::vector<uint8_t> pdf = writer.Bytes();
    PdfDocument document = PDFCreateFromBuffer(pdf.data(), static_cast<int32_t>(pdf.size()));
    ASSERT_NE(document, 0);
    PdfPageImage* list = nullptr;
    ASSERT_EQ(PDFGetPageImages(document, 1, 72, 72, &list), 1001);
    EXPECT_EQ(list[500].left, 100);
    EXPECT_EQ(list[500].top, 600);
    EXPECT_NE(list[500].image, 0);
    EXPECT_EQ(ImageGetWidth(list[500].image), symbols_[2].width);
    int withImage = 0;
    for (int i = 0; i < 1001; ++i) {
        withImage += list[i].image != 0;
        ImageDestroy(list[i].image);
    }
    EXPECT_EQ(withImage, 65);
    PDFDeletePageImages(document, list);
    PDFDestroy(document);
}

TEST_F(KivPdfTest, BadDocumentsFailSilently) {
    std::vector<uint8_t> encrypted;
    {
        TestPdfWriter writer;
        writer.AddPage(288, 216);
        writer.PlaceImage(symbols_[0], PdfImageKind::kGrey8, 36, 36, 100, 50);
        writer.SetEncrypted();
        encrypted = writer.Bytes();
    }
    std::vector<uint8_t> noPages = TestPdfWriter().Bytes();
    std::string pdfText(pagesPdf_.begin(), pagesPdf_.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a PDF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}},
        {"header only", std::vector<uint8_t>(pagesPdf_.begin(), pagesPdf_.begin() + 60)},
        {"encrypted", encrypted},
        {"no pages", noPages},
        {"header and garbage", std::vector<uint8_t>({'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 0xFF, 0x00, 'x'})},
    };
    StderrCapture capture;
    for (const Case& c : cases) {
        EXPECT_EQ(PDFCreateFromBuffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), 0) << c.name;
        std::string path = kivtest::ScratchPath("bad.pdf");
        kivtest::WriteBytes(path, c.bytes);
        EXPECT_EQ(PDFCreate(path.c_str()), 0) << c.name;
    }
    EXPECT_EQ(PDFCreate(nullptr), 0);
    EXPECT_EQ(PDFCreate(""), 0);
    EXPECT_EQ(PDFCreate(kivtest::ScratchPath("missing.pdf").c_str()), 0);
    EXPECT_EQ(PDFCreate(kivtest::ScratchDir().c_str()), 0) << "a directory";
    EXPECT_EQ(PDFCreate("/dev/zero"), 0) << "a device that never ends";
    EXPECT_EQ(PDFCreateFromBuffer(nullptr, 100), 0);
    EXPECT_EQ(PDFCreateFromBuffer(pagesPdf_.data(), 0), 0);
    EXPECT_EQ(PDFCreateFromBuffer(pagesPdf_.data(), -1), 0);

    // Cut anywhere, a document either fails to open or renders and lists its pages cleanly.
    for (size_t cut : {pagesPdf_.size() / 4, pagesPdf_.size() / 2, pagesPdf_.size() - 40}) {
        PdfDocument document = PDFCreateFromBuffer(pagesPdf_.data(), static_cast<int32_t>(cut));
        for (int32_t page = 1; page <= PDFGetPageCount(document); ++page) {
            ImageDestroy(PDFCreatePageImage2(document, page, 2, 1, 72, 72));
            PdfPageImage* list = nullptr;
            int32_t count = PDFGetPageImages(document, page, 72, 72, &list);
            for (int32_t i = 0; i < count; ++i) ImageDestroy(list[i].image);
            PDFDeletePageImages(document, list);
        }
        PDFDestroy(document);
    }
    EXPECT_EQ(capture.Finish(), "");
}

TEST_F(KivPdfTest, EncryptedDocumentsOpenOnlyWithoutUserPassword) {
    // Encrypted for real by Ghostscript: with only an owner password (permissions) the document
    // opens as any other; with a user password it cannot be read.
    if (!kivtest::Run("gs --version >/dev/null 2>&1")) GTEST_SKIP() << "Ghostscript is not installed";
    std::string owner = kivtest::ScratchPath("owner.pdf"), user = kivtest::ScratchPath("user.pdf");
    std::string common = " -q -sDEVICE=pdfwrite -sOwnerPassword=secret -dEncryptionR=3 -dKeyLength=128 ";
    ASSERT_TRUE(
        kivtest::Run("gs -o " + kivtest::Quote(owner) + common + kivtest::Quote(pagesPath_) + " >/dev/null 2>&1"));
    ASSERT_TRUE(kivtest::Run("gs -o " + kivtest::Quote(user) + common + "-sUserPassword=pw " +
                             kivtest::Quote(pagesPath_) + " >/dev/null 2>&1"));
    StderrCapture capture;
    PdfDocument document = PDFCreate(owner.c_str());
    EXPECT_EQ(PDFGetPageCount(document), 3);
    ImageHandle page = PDFCreatePageImage2(document, 1, 2, 1, 72, 72);
    EXPECT_NE(page, 0);
    ImageDestroy(page);
    PDFDestroy(document);
    EXPECT_EQ(PDFCreate(user.c_str()), 0);
    std::vector<uint8_t> bytes = kivtest::ReadBytes(user);
    EXPECT_EQ(PDFCreateFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size())), 0);
    EXPECT_EQ(capture.Finish(), "");
}

TEST_F(KivPdfTest, DamagedContentRendersCleanly) {
    // Image data that does not decode (JPEG, CCITT, samples cut short), and documents with bytes
    // overwritten here and there: every call returns, nothing is printed.
    std::vector<uint8_t> garbage(3000);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
    std::vector<uint8_t> jpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    TestPdfWriter writer;
    writer.AddPage(288, 216);
    writer.PlaceJpeg(jpegStart, 400, 300, 0, 0, 100, 100);
    writer.PlaceJpeg(garbage, 400, 300, 100, 0, 100, 100);
    writer.PlaceCcitt(garbage, 400, 300, 0, 100, 100, 100);
    GreyRaster shortRaster = kivtest::PlainRaster(400, 300, 0);
    shortRaster.pixels.resize(1000);
    writer.PlaceImage(shortRaster, PdfImageKind::kGrey8, 100, 100, 100, 100);
    std::vector<std::vector<uint8_t>> documents = {writer.Bytes()};
    uint32_t seed = 12345;
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> damaged = pagesPdf_;
        for (int flip = 0; flip < 20; ++flip) {
            seed = seed * 1103515245 + 12345;
            damaged[(seed >> 8) % damaged.size()] = static_cast<uint8_t>(seed >> 24);
        }
        documents.push_back(damaged);
    }

    StderrCapture capture;
    for (const std::vector<uint8_t>& bytes : documents) {
        PdfDocument document = PDFCreateFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        for (int32_t page = 1; page <= PDFGetPageCount(document); ++page) {
            ImageDestroy(PDFCreatePageImage2(document, page, 2, 1, 72, 72));
            PdfPageImage* list = nullptr;
            int32_t count = PDFGetPageImages(document, page, 72, 72, &list);
            for (int32_t i = 0; i < count; ++i) ImageDestroy(list[i].image);
            PDFDeletePageImages(document, list);
        }
        PDFDestroy(document);
    }
    EXPECT_EQ(capture.Finish(), "");
}

TEST_F(KivPdfTest, ImagesThroughExtremeMatricesRefuseThePageInsteadOfAborting) {
    // A mask image drawn through a shear of about 10^63 (found by the PDF fuzz harness): cairo
    // aborts the process on it, so the page is refused before it is drawn.
    const std::vector<uint8_t> sheared =
        kivtest::ReadBytes(std::string(KIV_SOURCE_DIR) + "/tests/fuzz/pdf/cairo-mask-extents.pdf");
    PdfDocument document = PDFCreateFromBuffer(sheared.data(), static_cast<int32_t>(sheared.size()));
    ASSERT_NE(document, 0);
    for (int32_t format = 1; format <= 3; ++format) {
        EXPECT_EQ(PDFCreatePageImage2(document, 1, format, 1, 72, 72), 0) << format;
    }
    PDFDestroy(document);

    // An image far larger than its page, as scans cropped by the page box are, still renders.
    TestPdfWriter writer;
    writer.AddPage(288, 216);
    writer.PlaceImage(kivtest::PlainRaster(40, 30, 0), PdfImageKind::kGrey8, -500, -500, 2000, 1500);
    const std::vector<uint8_t> large = writer.Bytes();
    document = PDFCreateFromBuffer(large.data(), static_cast<int32_t>(large.size()));
    const ImageHandle page = PDFCreatePageImage2(document, 1, 2, 1, 72, 72);
    EXPECT_NE(page, 0);
    ImageDestroy(page);
    PDFDestroy(document);
}

TEST_F(KivPdfTest, ARendererThatDiesFailsItsPageAndTheNextPagesStillRender) {
    ExtensionCopy aborting("aborting-renderer", BuiltRenderer("--abort-on-page 2").c_str());
    ASSERT_TRUE(aborting.Loaded()) << dlerror();
    PdfDocument document = aborting.create(pagesPdf_.data(), static_cast<int32_t>(pagesPdf_.size()));
    ASSERT_NE(document, 0);
    std::vector<bool> rendered;
    for (int32_t page = 1; page <= 3; ++page) {
        ImageHandle image = aborting.render(document, page, 2, 1, 300, 300);
        rendered.push_back(image != 0);
        ImageDestroy(image);
        EXPECT_EQ(CountPageImages(aborting, document, page), 1) << page;
    }
    EXPECT_EQ(rendered, std::vector<bool>({true, false, true}));
    // The page fails each time it is asked for, and the document stays usable.
    EXPECT_EQ(aborting.render(document, 2, 1, 1, 72, 72), 0);
    ImageHandle first = aborting.render(document, 1, 2, 1, 72, 72);
    EXPECT_NE(first, 0);
    ImageDestroy(first);
    aborting.destroy(document);

    // Without a renderer beside it the extension reads in its own process, to the same pixels.
    ExtensionCopy alone("no-renderer", nullptr);
    ASSERT_TRUE(alone.Loaded()) << dlerror();
    document = alone.create(pagesPdf_.data(), static_cast<int32_t>(pagesPdf_.size()));
    ASSERT_NE(document, 0);
    ImageHandle local = alone.render(document, 2, 2, 1, 100, 100);
    PdfDocument isolatedDocument = PDFCreateFromBuffer(pagesPdf_.data(), static_cast<int32_t>(pagesPdf_.size()));
    ImageHandle isolated = PDFCreatePageImage2(isolatedDocument, 2, 2, 1, 100, 100);
    ASSERT_NE(local, 0);
    ASSERT_NE(isolated, 0);
    ASSERT_EQ(ImageGetWidth(local), ImageGetWidth(isolated));
    ASSERT_EQ(ImageGetHeight(local), ImageGetHeight(isolated));
    const size_t bytes = static_cast<size_t>(ImageGetHeight(local)) * ((ImageGetWidth(local) + 3) / 4 * 4);
    EXPECT_EQ(std::memcmp(ImageGetBits(local), ImageGetBits(isolated), bytes), 0);
    EXPECT_EQ(CountPageImages(alone, document, 2), 1);
    ImageDestroy(local);
    ImageDestroy(isolated);
    PDFDestroy(isolatedDocument);
    alone.destroy(document);
}

// The processes this one has started and not yet reaped, from each thread's list of children.
int ChildProcesses() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
        for (long pid = 0; children >> pid;) ++count;
    }
    closedir(tasks);
    return count;
}

// Whether a call returned within the seconds given, far below any bound it must not wait for.
template <typename Call>
bool ReturnsWithin(double seconds, Call call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds;
}

TEST_F(KivPdfTest, ARendererThatStopsAnsweringIsEndedAtItsTimeLimit) {
    ExtensionCopy hanging("hanging-renderer", BuiltRenderer("--hang-on-page 2").c_str());
    ASSERT_TRUE(hanging.Loaded()) << dlerror();
    const int childrenBefore = ChildProcesses();
    // Each answer within 300 ms: page 2 fails, its renderer is ended and reaped, page 3 gets
    // another one.
    hanging.setTimeLimits(0, 300);
    PdfDocument document = hanging.create(pagesPdf_.data(), static_cast<int32_t>(pagesPdf_.size()));
    ASSERT_NE(document, 0);
    ImageHandle image = hanging.render(document, 1, 2, 1, 72, 72);
    EXPECT_NE(image, 0);
    ImageDestroy(image);
    EXPECT_TRUE(ReturnsWithin(10, [&] { EXPECT_EQ(hanging.render(document, 2, 2, 1, 72, 72), 0); }));
    EXPECT_EQ(ChildProcesses(), childrenBefore);
    image = hanging.render(document, 3, 2, 1, 72, 72);
    EXPECT_NE(image, 0);
    ImageDestroy(image);

    // A read's time limit ends every wait of the thread once it has passed, the page bound aside.
    hanging.setTimeLimits(500, 600000);
    EXPECT_TRUE(ReturnsWithin(10, [&] { EXPECT_EQ(hanging.render(document, 2, 2, 1, 72, 72), 0); }));
    EXPECT_EQ(hanging.render(document, 1, 2, 1, 72, 72), 0);
    hanging.setTimeLimits(0, 0);
    image = hanging.render(document, 1, 2, 1, 72, 72);
    EXPECT_NE(image, 0);
    ImageDestroy(image);
    hanging.destroy(document);
    EXPECT_EQ(ChildProcesses(), childrenBefore);

    // A renderer that never tells the page count: the document does not open.
    ExtensionCopy silent("silent-renderer", "sleep 600");
    ASSERT_TRUE(silent.Loaded()) << dlerror();
    silent.setTimeLimits(0, 300);
    EXPECT_TRUE(ReturnsWithin(10, [&] {
        EXPECT_EQ(silent.create(pagesPdf_.data(), static_cast<int32_t>(pagesPdf_.size())), 0);
    }));
    EXPECT_EQ(ChildProcesses(), childrenBefore);
    silent.setTimeLimits(0, 0);
}

TEST_F(KivPdfTest, DocumentsReadInThisProcessKeepTheReadsTimeLimit) {
    // Without a renderer the extension draws in the caller's process: a read whose time is up
    // gets no page and no embedded image, and the next read without a limit gets both.
    ExtensionCopy alone("in-process-limits", nullptr);
    ASSERT_TRUE(alone.Loaded()) << dlerror();
    PdfDocument document = alone.create(pagesPdf_.data(), static_cast<int32_t>(pagesPdf_.size()));
    ASSERT_NE(document, 0);
    alone.setTimeLimits(1, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(alone.render(document, 1, 2, 1, 300, 300), 0);
    PdfPageImage* list = nullptr;
    ASSERT_EQ(alone.images(document, 1, 72, 72, &list), 1);
    EXPECT_EQ(list[0].image, 0);
    alone.deleteImages(document, list);
    alone.setTimeLimits(0, 0);
    ImageHandle image = alone.render(document, 1, 2, 1, 300, 300);
    EXPECT_NE(image, 0);
    ImageDestroy(image);
    ASSERT_EQ(alone.images(document, 1, 72, 72, &list), 1);
    EXPECT_NE(list[0].image, 0);
    ImageDestroy(list[0].image);
    alone.deleteImages(document, list);
    alone.destroy(document);
}

TEST_F(KivPdfTest, RefusesPagesBeyondTheImageLimits) {
    // Pages of 200 x 200 inches (the largest PDF allows) and a long strip of 2 x 400 inches.
    TestPdfWriter writer;
    writer.AddPage(14400, 14400);
    writer.AddPage(144, 28800);
    std::vector<uint8_t> pdf = writer.Bytes();
    PdfDocument document = PDFCreateFromBuffer(pdf.data(), static_cast<int32_t>(pdf.size()));
    ASSERT_NE(document, 0);
    struct Case {
        int32_t page, dpi;
    } refused[] = {{1, 300}, {1, 150}, {2, 82}, {1, std::numeric_limits<int32_t>::max()}, {1, 0}, {1, -300}};
    for (const Case& c : refused) {
        EXPECT_EQ(PDFCreatePageImage2(document, c.page, 2, 1, c.dpi, c.dpi), 0) << c.page << " at " << c.dpi;
    }
    // Within the limits: 2 x 400 inches at 80 dpi is 160 x 32000 pixels.
    ImageHandle strip = PDFCreatePageImage2(document, 2, 1, 1, 80, 80);
    ASSERT_NE(strip, 0);
    EXPECT_EQ(ImageGetWidth(strip), 160);
    EXPECT_EQ(ImageGetHeight(strip), 32000);
    ImageDestroy(strip);
    PDFDestroy(document);
}

TEST_F(KivPdfTest, LargePagesRenderWithoutSeams) {
    // 200 x 200 inches at 25 dpi is 5000 x 5000 pixels, drawn in several bands of rows. A black
    // rectangle from 1000 to 2000 points across and 9000 to 10400 down (pixel rows 3125 to 3611)
    // crosses a band boundary and must come out whole and in place.
    TestPdfWriter writer;
    writer.AddPage(14400, 14400);
    writer.PlaceImage(kivtest::PlainRaster(4, 4, 0), PdfImageKind::kGrey8, 1000, 9000, 1000, 1400);
    std::vector<uint8_t> pdf = writer.Bytes();
    PdfDocument document = PDFCreateFromBuffer(pdf.data(), static_cast<int32_t>(pdf.size()));
    ASSERT_NE(document, 0);
    ImageHandle image = PDFCreatePageImage2(document, 1, 2, 1, 25, 25);
    ASSERT_NE(image, 0);
    ASSERT_EQ(ImageGetWidth(image), 5000);
    ASSERT_EQ(ImageGetHeight(image), 5000);
    int dark = 0;
    for (int32_t y = 3100; y < 3650; ++y) dark += GreyAt(image, 500, y) == 0;
    EXPECT_NEAR(dark, 3611 - 3125, 2);
    for (int32_t y = 3130; y < 3606; ++y) ASSERT_EQ(GreyAt(image, 500, y), 0) << "row " << y;
    EXPECT_EQ(GreyAt(image, 500, 3120), 255);
    EXPECT_EQ(GreyAt(image, 500, 3616), 255);
    EXPECT_EQ(GreyAt(image, 4999, 4999), 255);
    ImageDestroy(image);
    PDFDestroy(document);
}

TEST_F(KivPdfTest, StaleIdsAndPagesOutOfRangeGiveNothing) {
    PdfDocument document = PDFCreate(pagesPath_.c_str());
    ASSERT_NE(document, 0);
    for (int32_t page : {0, -1, 4}) {
        EXPECT_EQ(PDFCreatePageImage2(document, page, 2, 1, 72, 72), 0) << page;
        PdfPageImage* list = nullptr;
        EXPECT_EQ(PDFGetPageImages(document, page, 72, 72, &list), 0) << page;
        EXPECT_EQ(list, nullptr);
    }
    EXPECT_EQ(PDFGetPageImages(document, 1, 72, 72, nullptr), 0);
    PDFDestroy(document);

    for (PdfDocument stale : {document, PdfDocument{0}, PdfDocument{-7}, document + 1000}) {
        EXPECT_EQ(PDFGetPageCount(stale), 0) << stale;
        EXPECT_EQ(PDFCreatePageImage(stale, 1, 2), 0) << stale;
        EXPECT_EQ(PDFCreatePageImage2(stale, 1, 2, 1, 72, 72), 0) << stale;
        PdfPageImage* list = nullptr;
        EXPECT_EQ(PDFGetPageImages(stale, 1, 72, 72, &list), 0) << stale;
        EXPECT_EQ(list, nullptr);
        PDFDestroy(stale);
    }
    // A new document never takes the id of a released one.
    PdfDocument next = PDFCreate(pagesPath_.c_str());
    EXPECT_NE(next, document);
    PDFDestroy(next);
}

TEST_F(KivPdfTest, DocumentsServeSeveralThreads) {
    // Each thread opens, renders and lists its own document while the others do the same.
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 3; ++round) {
                PdfDocument document = PDFCreateFromBuffer(pagesPdf_.data(), static_cast<int32_t>(pagesPdf_.size()));
                int32_t page = 1 + static_cast<int32_t>(t % 3);
                ImageHandle image = PDFCreatePageImage2(document, page, 2, 1, 100, 100);
                PdfPageImage* list = nullptr;
                int32_t count = PDFGetPageImages(document, page, 100, 100, &list);
                if (image == 0 || count != 1 || list[0].image == 0) ++failures[t];
                ImageDestroy(image);
                for (int32_t i = 0; i < count; ++i) ImageDestroy(list[i].image);
                PDFDeletePageImages(document, list);
                PDFDestroy(document);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
