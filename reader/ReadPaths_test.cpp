// Read paths: formats from file names, pages, every error text, buffers, DIBs, bitmaps, image
// handles and the PDF path against a stand-in extension.
#include "reader/ReadPaths.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KivBARCODE.h"
#include "api/ReaderRegistry.h"
#include "kivimage/KivImageTesting.h"
#include "reader/BarcodeReader.h"
#include "tests/TestSupport.h"

namespace {

using kivtest::Quote;
using kivtest::ScratchPath;

// The folder of the stand-in PDF extension.
std::string FakePdfDirectory() { return kivtest::BuildDir() + "/tests/fake-pdf"; }

struct Reader {
    ReaderHandle handle = fCreateReader();
    Reader() {
        fSetReadCode39(handle, 1);
        std::string directory = FakePdfDirectory();
        std::snprintf(Inner().moduleDirectory, sizeof Inner().moduleDirectory, "%s", directory.c_str());
    }
    ~Reader() { fDestroyReader(handle); }
    // Reaches the object behind the handle, for settings the tests write directly, such as
    // moduleDirectory. The handle must still be registered, since the result of the lookup is
    // dereferenced at once.
    BarcodeReader& Inner() { return *FindReader(handle); }
    std::string Error() {
        char text[1000];
        fGetErrorText(handle, text, sizeof text);
        return text;
    }
    // index counts from 0. The buffer starts zeroed, so a call that writes nothing gives an empty
    // string.
    std::string Text(int32_t index) {
        char text[256] = {};
        fGetBarcodeString(handle, index, text, sizeof text);
        return text;
    }
};

// A Code 39 symbol with the given text, 2-pixel modules, as PNG.
std::string Code39Png(const std::string& text) {
    // The text is part of the file name, so symbols with different texts can exist side by side:
    // "P1" goes to c39-P1.png and "P2" to c39-P2.png. The text must therefore also be usable in a
    // file name.
    std::string path = kivtest::Zint("-b CODE39 --scale 2 -d " + Quote(text), "c39-" + text + ".png");
    EXPECT_FALSE(path.empty()) << "zint failed";
    return path;
}

// ImageMagick's conversion of source; outputPrefix selects a format such as "BMP3:".
std::string Converted(const std::string& source, const std::string& arguments, const std::string& name,
                      const std::string& outputPrefix = "") {
    // The prefix goes to the converter alone. The returned path lacks it, because the reads take
    // the format from the extension and open the path as it stands.
    std::string path = ScratchPath(name);
    EXPECT_TRUE(kivtest::Convert(Quote(source) + " " + arguments + " " + Quote(outputPrefix + path)));
    return path;
}

TEST(ReadPaths, FormatFromExtension) {
    // Upper and mixed case stand beside lower case because the lookup ignores case. An unlisted
    // extension and an empty one both give 0.
    const std::pair<const char*, int32_t> cases[] = {{"bmp", 1}, {"PNG", 2}, {"jpg", 3}, {"JPEG", 3}, {"tif", 4},
                                                     {"Tiff", 4}, {"pdf", 5}, {"gif", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(FormatFromExtension(c.first), c.second) << c.first;
}

TEST(ReadPaths, FileNamesAndFormatsGiveTheirErrorTexts) {
    Reader reader;
    // The cases stop at different steps of ReadFile. "TIF" and the last part of "a.b.png" are
    // known extensions, so the read gets as far as loading. "jpeg2" has five characters, over the
    // limit of four, and counts as no extension. "gif" is short enough but not in the table. 0x100
    // is masked with 0xFF and becomes 0, the unknown format. With format 2 and a null path there
    // is neither file nor buffer, so no image is made.
    const struct {
        const char* path;
        int32_t format;
        const char* error;
    } cases[] = {
        {"/nonexistent/scan.TIF", 255, "Cannot load image file"},
        {"/nonexistent/a.b.png", 255, "Cannot load image file"},
        {"/nonexistent/scan.jpeg2", 255, "Cannot determine the file extension"},
        {"/nonexistent/scan", 255, "Cannot determine the file extension"},
        {"/nonexistent/scan.gif", 255, "Cannot identify the supported file format by extension"},
        {"/nonexistent/scan.png", 0, "Cannot identify the supported file format by extension"},
        {"/nonexistent/scan.png", 0x100, "Cannot identify the supported file format by extension"},
        {nullptr, 2, "Cannot load image file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fReadBarcodeEx(reader.handle, c.path, c.format), -1) << (c.path ? c.path : "null");
        EXPECT_EQ(reader.Error(), c.error) << (c.path ? c.path : "null");
    }
    // 255 asks for the format from the name, which a buffer does not have. Format 2 below goes
    // past that step and fails because three bytes are no PNG.
    EXPECT_EQ(fReadBarcodeBuffer(reader.handle, "abc", 3, 255), -1);
    EXPECT_FALSE(reader.Error().empty());
    EXPECT_EQ(fReadBarcodeBuffer(reader.handle, "abc", 3, 2), -1);
    EXPECT_EQ(reader.Error(), "Cannot load image file");
    // A null DIB or bitmap is never passed to the image library; the empty handle gives the bitmap
    // text directly.
    EXPECT_EQ(fReadBarcodeDIB(reader.handle, nullptr), -1);
    EXPECT_EQ(reader.Error(), "Cannot load bitmap.");
    EXPECT_EQ(fReadBarcodeBitmap(reader.handle, nullptr, nullptr), -1);
    EXPECT_EQ(reader.Error(), "Cannot load bitmap.");
}

// Reads every result of the last read as "page:text".
std::vector<std::string> PagesAndTexts(Reader& reader) {
    std::vector<std::string> found;
    // Results come in reading order, so the returned list checks the page order as well as the
    // texts.
    for (int32_t i = 0; i < fGetNumBarcodes(reader.handle); ++i) {
        found.push_back(std::to_string(fGetBarcodePage(reader.handle, i)) + ":" + reader.Text(i));
    }
    return found;
}

TEST(ReadPaths, Code39FromEveryFileFormatAndBuffer) {
    std::string png = Code39Png("KIV39");
    Reader reader;
    const std::vector<std::string> files = {
        png,
        Converted(png, "-type grayscale", "g8.bmp", "BMP3:"),
        Converted(png, "-type bilevel", "g1.bmp", "BMP3:"),
        Converted(png, "-quality 90", "c.jpg"),
        Converted(png, "-type bilevel -compress Group4", "g4.tif"),
    };
    for (const std::string& file : files) {
        ASSERT_EQ(fReadBarcode(reader.handle, file.c_str()), 1) << file << ": " << reader.Error();
        EXPECT_EQ(reader.Text(0), "KIV39") << file;
        EXPECT_EQ(fGetBarcodeType(reader.handle, 0), 2);
        EXPECT_EQ(fGetBarcodeDirection(reader.handle, 0), 2);
        EXPECT_EQ(fGetBarcodePage(reader.handle, 0), 1);

        // The same bytes are read again from memory. The format has to be passed explicitly here,
        // so it is worked out from the file's extension.
        std::vector<uint8_t> bytes = kivtest::ReadBytes(file);
        std::string extension = file.substr(file.rfind('.') + 1);
        int32_t format = FormatFromExtension(extension.c_str());
        EXPECT_EQ(fReadBarcodeBuffer(reader.handle, bytes.data(), static_cast<int32_t>(bytes.size()), format), 1)
            << file;
    }
    // The flat family reads the same.
    SetReadCode39(1);
    EXPECT_EQ(ReadBarcode(png.c_str()), 1);
    char text[32];
    EXPECT_EQ(GetBarcodeString(0, text, sizeof text), 0);
    EXPECT_STREQ(text, "KIV39");
    // These functions take no reader handle, so the setting would outlast this test if it were not
    // switched off again.
    SetReadCode39(0);
}

TEST(ReadPaths, CornersLieOnTheSymbol) {
    std::string png = Code39Png("CORNER");
    // Loaded just for its size, which the corner checks below use as bounds.
    ImageHandle image = ImageCreateFromFile(png.c_str(), 2);
    int32_t width = ImageGetWidth(image), height = ImageGetHeight(image);
    ImageDestroy(image);
    Reader reader;
    ASSERT_EQ(fReadBarcode(reader.handle, png.c_str()), 1);
    // Four points as x, y pairs: c[0] to c[3] hold the start edge and c[4] to c[7] the stop edge.
    // Even indexes are x and odd ones y, hence the loop's step of 2.
    int16_t c[8];
    fGetBarcodeBoundStart(reader.handle, 0, &c[0], &c[1], &c[2], &c[3]);
    fGetBarcodeBoundEnd(reader.handle, 0, &c[4], &c[5], &c[6], &c[7]);
    for (int k = 0; k < 8; k += 2) {
        EXPECT_GE(c[k], 0);
        EXPECT_LT(c[k], width);
        EXPECT_GE(c[k + 1], 0);
        EXPECT_LE(c[k + 1], height);
    }
    // For a 200-pixel-wide image the start edge must lie left of x = 50 and the stop edge right of
    // x = 150, so swapped edges would fail.
    EXPECT_LT(c[0], width / 4);  // start edge on the left, stop edge on the right
    EXPECT_GT(c[4], 3 * width / 4);
}

TEST(ReadPaths, TiffPages) {
    std::string tiff = ScratchPath("three.tif");
    // Several inputs with one TIFF output make one page for each input, in the order given.
    ASSERT_TRUE(kivtest::Convert(Quote(Code39Png("P1")) + " " + Quote(Code39Png("P2")) + " " + Quote(Code39Png("P3")) +
                                 " " + Quote(tiff)));
    Reader reader;
    // A scan page below 1 means all pages.
    fSetScanPage(reader.handle, 0);
    EXPECT_EQ(fReadBarcode(reader.handle, tiff.c_str()), 3);
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"1:P1", "2:P2", "3:P3"}));
    fSetScanPage(reader.handle, 2);
    EXPECT_EQ(fReadBarcode(reader.handle, tiff.c_str()), 1);
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"2:P2"}));
    // A page past the end of an undamaged image file falls back to the last page, so 7 reads page
    // 3. A PDF read differs: it returns 0 there.
    fSetScanPage(reader.handle, 7);
    EXPECT_EQ(fReadBarcode(reader.handle, tiff.c_str()), 1);
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"3:P3"}));
}

// A packed 1-bit DIB of a grey image, with the palette in either order.
std::vector<uint8_t> OneBitDib(ImageHandle grey, bool whiteFirst) {
    int32_t width = ImageGetWidth(grey), height = ImageGetHeight(grey);
    // Rows are padded to whole 32-bit words. At 8 bits a pixel, a width of 10 gives (80 + 31) / 32
    // = 3 words, or 12 bytes; at 1 bit a pixel it gives one word, or 4 bytes.
    int32_t greyStride = ((8 * width + 31) / 32) * 4;
    int32_t stride = ((width + 31) / 32) * 4;
    // A 40-byte header, two 4-byte palette entries, then the rows, which therefore start at byte
    // 48. Header fields not set below stay 0, which includes the compression field: uncompressed.
    std::vector<uint8_t> dib(40 + 8 + static_cast<size_t>(stride) * height, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&dib[at], &v, 4); };
    put32(0, 40);
    put32(4, static_cast<uint32_t>(width));
    put32(8, static_cast<uint32_t>(height));
    // Planes and bits per pixel are 16-bit little-endian fields, so setting the low byte is enough
    // for the value 1.
    dib[12] = 1;
    dib[14] = 1;
    put32(32, 2);
    uint8_t white[4] = {255, 255, 255, 0}, black[4] = {0, 0, 0, 0};
    std::memcpy(&dib[40], whiteFirst ? white : black, 4);
    std::memcpy(&dib[44], whiteFirst ? black : white, 4);
    const uint8_t* bits = ImageGetBits(grey);
    for (int32_t row = 0; row < height; ++row) {  // both stored last row first
        for (int32_t x = 0; x < width; ++x) {
            bool dark = bits[static_cast<size_t>(row) * greyStride + x] < 128;
            // A set bit picks palette entry 1. With white first, entry 1 is black and the dark
            // pixels are set; with black first, the light ones are. The leftmost pixel is the
            // highest bit: x = 10 lands in byte 1 with mask 0x20.
            if (dark == whiteFirst) dib[48 + static_cast<size_t>(row) * stride + x / 8] |= 0x80 >> (x % 8);
        }
    }
    return dib;
}

TEST(ReadPaths, PageLimitsTimeLimitsAndRefusalsSaySo) {
    std::string tiff = ScratchPath("limit.tif");
    ASSERT_TRUE(kivtest::Convert(Quote(Code39Png("L1")) + " " + Quote(Code39Png("L2")) + " " + Quote(Code39Png("L3")) +
                                 " " + Quote(tiff)));
    Reader reader;
    // Two of three pages are read. The count is returned as for a full read, and the error text
    // alone tells that a page was left out.
    fSetOption(reader.handle, "PAGE_LIMIT", 2);
    EXPECT_EQ(fReadBarcode(reader.handle, tiff.c_str()), 2);
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"1:L1", "2:L2"}));
    EXPECT_EQ(reader.Error(), "Only the first 2 of 3 pages were read (option PAGE_LIMIT)");
    // A limit equal to the page count leaves nothing out, so no note appears.
    fSetOption(reader.handle, "PAGE_LIMIT", 3);
    EXPECT_EQ(fReadBarcode(reader.handle, tiff.c_str()), 3);
    EXPECT_EQ(reader.Error(), "");
    fSetOption(reader.handle, "PAGE_LIMIT", 0);

    // The third page cut off: the two before it are read, then the read fails naming the page.
    std::vector<uint8_t> cut = kivtest::ReadBytes(tiff);
    cut.resize(cut.size() * 9 / 10);
    EXPECT_EQ(fReadBarcodeBuffer(reader.handle, cut.data(), static_cast<int32_t>(cut.size()), 4), -1);
    // The read returned -1, yet the results of the pages before the damage can still be fetched.
    EXPECT_EQ(fGetNumBarcodes(reader.handle), 2);
    EXPECT_NE(reader.Error().find("after page 2"), std::string::npos) << reader.Error();

    // A size refusal names the limit and the size; a missing file keeps the plain text.
    std::vector<uint8_t> huge = kivimagetest::PngClaiming(20000, 20000);
    EXPECT_EQ(fReadBarcodeBuffer(reader.handle, huge.data(), static_cast<int32_t>(huge.size()), 2), -1);
    EXPECT_EQ(reader.Error(), "Cannot load image file: Image too large: 20000 x 20000 pixels (at most 32767 pixels "
                              "a side and 256 million pixels in all)");
    EXPECT_EQ(fReadBarcode(reader.handle, "/nonexistent/huge.png"), -1);
    EXPECT_EQ(reader.Error(), "Cannot load image file");

    // A budget of 1 ms is spent long before every symbology has searched a 2000 x 2000 page:
    // the read returns what it found and says it stopped.
    std::string page = Converted(Code39Png("T1"), "-gravity center -extent 2000x2000", "timeout.png");
    // More symbologies and a second scan direction add work, so that the 1 ms budget runs out
    // during the read.
    fSetReadQRCode(reader.handle, 1);
    fSetReadDataMatrix(reader.handle, 1);
    fSetReadPostNet(reader.handle, 1);
    fSetScanDown(reader.handle, 1);
    fSetOption(reader.handle, "TIMEOUT", 1);
    // Whether the symbol is found before time runs out depends on the machine, so any count from 0
    // up is accepted.
    EXPECT_GE(fReadBarcode(reader.handle, page.c_str()), 0);
    EXPECT_EQ(reader.Error(),
              "The read stopped at its time limit (option TIMEOUT); the results found until then are kept");
    // The same page with the same settings but no limit gives its symbol and an empty error text,
    // which ties the earlier message to the time limit.
    fSetOption(reader.handle, "TIMEOUT", 0);
    EXPECT_EQ(fReadBarcode(reader.handle, page.c_str()), 1);
    EXPECT_EQ(reader.Error(), "");
}

TEST(ReadPaths, DibBitmapAndImageHandle) {
    std::string png = Code39Png("DIB39");
    ImageHandle grey = ImageCreateFromFile(png.c_str(), 2);
    ASSERT_NE(grey, 0);
    // OneBitDib and the row copy below take one byte per pixel from the image bits, so the image
    // must be 8-bit grey first.
    ASSERT_EQ(ImageConvertToGrayScale(grey), 0);
    Reader reader;
    // The two DIBs show the same picture with opposite bits. Both read correctly only if the
    // palette is applied.
    for (bool whiteFirst : {true, false}) {
        std::vector<uint8_t> dib = OneBitDib(grey, whiteFirst);
        ASSERT_EQ(fReadBarcodeDIB(reader.handle, dib.data()), 1) << whiteFirst << reader.Error();
        EXPECT_EQ(reader.Text(0), "DIB39");
    }
    // A DIB from a BMP file: the file without its 14-byte header.
    std::vector<uint8_t> bmp = kivtest::ReadBytes(Converted(png, "-type grayscale", "dib.bmp", "BMP3:"));
    EXPECT_EQ(fReadBarcodeDIB(reader.handle, bmp.data() + 14), 1);

    // A bitmap: rows top-down with a grey palette.
    int32_t width = ImageGetWidth(grey), height = ImageGetHeight(grey);
    int32_t stride = ((8 * width + 31) / 32) * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * height);
    for (int32_t y = 0; y < height; ++y) {
        // The image keeps its last row first, while the bitmap starts at the top. With a height of
        // 50, bitmap row 0 comes from stored row 49.
        std::memcpy(&rows[static_cast<size_t>(y) * stride], ImageGetBits(grey) + static_cast<size_t>(height - 1 - y) * stride,
                    static_cast<size_t>(stride));
    }
    // Four bytes for the version and the entry count, then 256 entries of four bytes each. The
    // byte vector provides the room for the entries and must outlive the read.
    std::vector<uint8_t> paletteBytes(4 + 256 * 4);
    KivPalette* palette = reinterpret_cast<KivPalette*>(paletteBytes.data());
    palette->version = 0x300;
    palette->numEntries = 256;
    // Entry i is grey level i, so the pixel values keep their brightness.
    for (int i = 0; i < 256; ++i) palette->entries[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    KivBitmap bitmap{0, width, height, stride, 1, 8, rows.data()};
    EXPECT_EQ(fReadBarcodeBitmap(reader.handle, &bitmap, palette), 1) << reader.Error();
    EXPECT_EQ(reader.Text(0), "DIB39");

    // The host's own image is read on its current page and left to the host.
    EXPECT_EQ(fReadBarcodeImage(reader.handle, grey), 1);
    EXPECT_EQ(fGetBarcodePage(reader.handle, 0), 1);
    EXPECT_TRUE(ImageIsValid(grey));
    ImageDestroy(grey);
    // A destroyed handle gives 0 and not -1: ReadImageHandle returns the result count even when
    // recognition fails, and the results were cleared at the start. The error text is what shows
    // the failure.
    EXPECT_EQ(fReadBarcodeImage(reader.handle, grey), 0);
    EXPECT_FALSE(reader.Error().empty());
}

TEST(ReadPaths, MissingPdfExtensionFailsOnlyPdfReads) {
    Reader reader;
    std::strcpy(reader.Inner().moduleDirectory, "/nonexistent");
    // A usable extension stays in the process-wide slot whatever directory a later reader names.
    // Without this release, one loaded by an earlier test would serve the reads below.
    ReleasePdfExtension();
    // The second attempt checks that a failed load is tried again and fails with the same text.
    // doc.pdf need not exist, since the extension is checked before the document is opened.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(fReadBarcode(reader.handle, "doc.pdf"), -1);
        EXPECT_EQ(reader.Error(), "Cannot find KivPDF.dll file.");
    }
    EXPECT_EQ(fReadBarcodeBuffer(reader.handle, "%PDF", 4, 5), -1);
    EXPECT_EQ(reader.Error(), "Cannot find KivPDF.dll file.");
    // Image reads do not touch the PDF extension, so the same reader still works for them.
    EXPECT_EQ(fReadBarcode(reader.handle, Code39Png("STILL").c_str()), 1);
    ReleasePdfExtension();
}

// The stand-in extension's call counters.
struct FakePdf {
    // Opening the path the reader uses gives the same loaded library, so the counters seen here
    // are those its reads change. This reference also keeps the library, and with it the counters,
    // in memory across a ReleasePdfExtension.
    void* module = dlopen((FakePdfDirectory() + "/libKivPDF.so").c_str(), RTLD_NOW);
    // name must be an int32_t variable that the library exports.
    int32_t& Counter(const char* name) { return *static_cast<int32_t*>(dlsym(module, name)); }
    ~FakePdf() {
        if (module) dlclose(module);
    }
};

std::string WriteDocument(const std::string& name, const std::string& lines) {
    std::string path = ScratchPath(name);
    kivtest::WriteBytes(path, std::vector<uint8_t>(lines.begin(), lines.end()));
    return path;
}

TEST(ReadPaths, PdfPagesFormatsAndResolution) {
    Reader reader;
    ReleasePdfExtension();
    std::string doc = WriteDocument("three.pdf", "page " + Code39Png("PDF1") + "\npage " + Code39Png("PDF2") +
                                                     "\npage " + Code39Png("PDF3") + "\n");
    // Ignored while all pages are read: ReadPdf then sets the format to 2. The single-page read
    // further down does use the 1.
    fSetOption(reader.handle, "PDF_RENDER_FMT", 1);
    ASSERT_EQ(fReadBarcode(reader.handle, doc.c_str()), 3) << reader.Error();
    FakePdf fake;
    ASSERT_NE(fake.module, nullptr);
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"1:PDF1", "2:PDF2", "3:PDF3"}));
    EXPECT_EQ(fake.Counter("fakeLastFormat"), 2);  // every page is rendered grey
    EXPECT_EQ(fake.Counter("fakeLastDpi"), 300);

    fSetScanPage(reader.handle, 2);
    fSetOption(reader.handle, "PDF_RENDER_DPI", 150);
    EXPECT_EQ(fReadBarcode(reader.handle, doc.c_str()), 1);
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"2:PDF2"}));
    EXPECT_EQ(fake.Counter("fakeLastFormat"), 1);
    EXPECT_EQ(fake.Counter("fakeLastDpi"), 150);

    fSetScanPage(reader.handle, 5);
    // The count is taken before the read so that the check below can show that page 5 of 3 was
    // turned down without rendering anything. The document must be closed on that early return
    // too.
    int32_t renders = fake.Counter("fakeRenderCalls");
    EXPECT_EQ(fReadBarcode(reader.handle, doc.c_str()), 0);
    EXPECT_EQ(reader.Error(), "");
    EXPECT_EQ(fake.Counter("fakeRenderCalls"), renders);
    EXPECT_EQ(fake.Counter("fakeOpenDocuments"), 0);

    std::vector<uint8_t> bytes = kivtest::ReadBytes(doc);
    fSetScanPage(reader.handle, 1);
    EXPECT_EQ(fReadBarcodeBuffer(reader.handle, bytes.data(), static_cast<int32_t>(bytes.size()), 5), 1);
}

TEST(ReadPaths, PdfFailuresReleaseTheDocument) {
    Reader reader;
    ReleasePdfExtension();
    // A page that gives no image is named, and the pages after it are still read.
    std::string failing = WriteDocument("fail.pdf", "page " + Code39Png("OK1") + "\npage x.png\nfail-render\npage " +
                                                        Code39Png("OK3") + "\n");
    EXPECT_EQ(fReadBarcode(reader.handle, failing.c_str()), -1);
    EXPECT_EQ(reader.Error(), "Cannot create image from PDF document (page 2)");
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"1:OK1", "3:OK3"}));
    // One good page and twelve failing ones, so pages 2 to 13 fail. The text names the first ten,
    // 2 to 11, and ends with the dots.
    std::string several = "page " + Code39Png("OK1") + "\n";
    for (int i = 0; i < 12; ++i) several += "page x.png\nfail-render\n";
    EXPECT_EQ(fReadBarcode(reader.handle, WriteDocument("fails.pdf", several).c_str()), -1);
    EXPECT_EQ(reader.Error(), "Cannot create image from PDF document (pages 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...)");
    std::string garbage = WriteDocument("garbage.pdf", "nonsense\n");
    EXPECT_EQ(fReadBarcode(reader.handle, garbage.c_str()), -1);
    EXPECT_EQ(reader.Error(), "Cannot load PDF document");
    // The slot still holds the extension from the reads above, so this opens the same copy and its
    // counter covers the failed reads as well.
    FakePdf fake;
    EXPECT_EQ(fake.Counter("fakeOpenDocuments"), 0);
}

TEST(ReadPaths, PdfRenderingIsBoundedByTheReadsTimeLimitAndThePageLimit) {
    Reader reader;
    ReleasePdfExtension();
    FakePdf fake;
    ASSERT_NE(fake.module, nullptr);
    const std::string doc = WriteDocument("hang.pdf", "page " + Code39Png("OK1") + "\npage x.png\nhang\npage " +
                                                          Code39Png("OK3") + "\n");
    // Out of time while page 2 renders: page 1's result is kept and the read says it stopped.
    fSetOption(reader.handle, "TIMEOUT", 2000);
    EXPECT_EQ(fReadBarcode(reader.handle, doc.c_str()), 1);
    EXPECT_EQ(reader.Error(),
              "The read stopped at its time limit (option TIMEOUT); the results found until then are kept");
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"1:OK1"}));
    EXPECT_EQ(fake.Counter("fakeOpenDocuments"), 0);
    // The limits hold for one read only: the thread's later calls get the extension's own.
    EXPECT_EQ(fake.Counter("fakeReadLimit"), 0);
    EXPECT_EQ(fake.Counter("fakeAnswerLimit"), 0);

    // Without a time limit the page's own bound fails that page alone.
    fSetOption(reader.handle, "TIMEOUT", 0);
    // Page 2 is given up after 100 ms. With no overall limit the read goes on to page 3, then
    // returns -1 and names the page that gave no image.
    fSetOption(reader.handle, "PDF_RENDER_TIMEOUT", 100);
    EXPECT_EQ(fReadBarcode(reader.handle, doc.c_str()), -1);
    EXPECT_EQ(reader.Error(), "Cannot create image from PDF document (page 2)");
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"1:OK1", "3:OK3"}));
    fSetOption(reader.handle, "PDF_RENDER_TIMEOUT", 0);
}

TEST(ReadPaths, EmbeddedImageResultsAreScaledToTheirPlacement) {
    std::string symbol = Code39Png("EMB");
    ImageHandle image = ImageCreateFromFile(symbol.c_str(), 2);
    int32_t width = ImageGetWidth(image), height = ImageGetHeight(image);
    Reader reader;
    // Reading the picture directly gives its corners in its own pixels, the reference for the
    // mapped corners below.
    ASSERT_EQ(fReadBarcodeImage(reader.handle, image), 1);
    ImageDestroy(image);
    int16_t direct[4];
    fGetBarcodeBoundStart(reader.handle, 0, &direct[0], &direct[1], &direct[2], &direct[3]);

    std::string blank = ScratchPath("blank.png");
    // The page itself is blank, so the one result expected must come from the embedded image.
    ASSERT_TRUE(kivtest::Convert("-size 300x200 xc:white " + Quote(blank)));
    // The first placement is half the picture's size: a picture 200 wide placed on 0 to 100 has
    // scale 2, and a corner at x = 180 is reported at 90. The second has equal left and right
    // edges, so MapEmbeddedResults returns before it divides by the span.
    const std::string placements[] = {"0 0 " + std::to_string(width / 2) + " " + std::to_string(height / 2),
                                      "10 10 10 10"};
    for (const std::string& placement : placements) {
        std::string doc = WriteDocument("embed.pdf", "page " + blank + "\nembed " + symbol + " " + placement + "\n");
        ReleasePdfExtension();
        ASSERT_EQ(fReadBarcode(reader.handle, doc.c_str()), 1) << reader.Error();
        EXPECT_EQ(reader.Text(0), "EMB");
        int16_t mapped[4];
        fGetBarcodeBoundStart(reader.handle, 0, &mapped[0], &mapped[1], &mapped[2], &mapped[3]);
        bool empty = placement == "10 10 10 10";  // an empty placement leaves results unscaled
        for (int k = 0; k < 4; ++k) {
            int32_t expected = empty ? direct[k] : direct[k] / 2;
            // The tolerance of 1 covers rounding. An odd width of 201 is placed on 100 pixels,
            // which makes the scale 2.01 and not 2.
            EXPECT_NEAR(mapped[k], expected, 1) << placement << " corner value " << k;
        }
    }
}

}  // namespace

namespace {

TEST(ReadPaths, EmbeddedImagesRepeatingThePageAddNoResults) {
    Reader reader;
    ReleasePdfExtension();
    std::string scan = Code39Png("SCAN");
    std::string other = Code39Png("OTHER");
    ImageHandle image = ImageCreateFromFile(scan.c_str(), 2);
    // Placed at its own size from the origin, the picture has scale 1, so its corners match those
    // read from the rendered page.
    std::string full = "0 0 " + std::to_string(ImageGetWidth(image)) + " " + std::to_string(ImageGetHeight(image));
    ImageDestroy(image);
    // A scanned page: drawn, and embedded as the whole page, plus a second symbol embedded alone.
    std::string doc = WriteDocument("scan.pdf", "page " + scan + "\nembed " + scan + " " + full + "\nembed " + other +
                                                    " " + full + "\n");
    // Three images are recognised: the page and two embedded ones. The embedded SCAN has the type,
    // text and place of the page's result and is dropped. OTHER covers the same area but has a
    // different text, so it stays.
    ASSERT_EQ(fReadBarcode(reader.handle, doc.c_str()), 2) << reader.Error();
    EXPECT_EQ(PagesAndTexts(reader), std::vector<std::string>({"1:SCAN", "1:OTHER"}));
}

}  // namespace
