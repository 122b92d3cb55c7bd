// Missing, empty, truncated, corrupt and absurd inputs fail with a text, silently and without a
// crash; multi-page TIFF keeps its pages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "kivimage/KivImageTesting.h"
#include "tests/TestSupport.h"

namespace {

using kivimagetest::LastError;
using kivimagetest::OwnedImage;
using kivimagetest::PngClaiming;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Passes 0 as the format for every input, so these tests rely on the content being recognised. A
// failure gives 0 and leaves its reason in LastError().
ImageHandle FromBytes(const std::vector<uint8_t>& bytes) {
    return ImageCreateFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()), 0);
}

// Reads every byte of every page, so a page smaller than its stated size shows under the sanitizer.
uint32_t TouchAllPixels(ImageHandle image) {
    uint32_t sum = 0;
    // Moves the image's current page and leaves it on the last one, so a caller that needs a
    // certain page must select it again.
    for (int32_t page = 1; page <= ImageGetPageCount(image); ++page) {
        EXPECT_EQ(ImageSetCurrentPage(image, page), 0);
        // The row size is worked out here from depth and width, independently of the library's
        // stored stride. For 24 bits and a width of 64 it is (1536 + 31) / 32 = 48 words, or 192
        // bytes.
        const int32_t stride = ((ImageGetBpp(image) * ImageGetWidth(image) + 31) / 32) * 4;
        const uint8_t* bits = ImageGetBits(image);
        for (int64_t i = 0; i < static_cast<int64_t>(stride) * ImageGetHeight(image); ++i) sum += bits[i];
        if (const uint8_t* palette = ImageGetPalette(image)) {
            // A palette always has room for 2^bpp entries, so the full length is read and not just
            // the number of colours in use.
            const int32_t entries = ImageGetBpp(image) == 1 ? 2 : 256;
            for (int32_t i = 0; i < entries * 4; ++i) sum += palette[i];
        }
    }
    return sum;
}

std::string MakeFile(const std::string& name, const std::string& convertArgs) {
    const std::string path = kivtest::ScratchPath(name);
    // A trailing "PNG24:" and the like prefixes the output name.
    const std::string separator = !convertArgs.empty() && convertArgs.back() == ':' ? "" : " ";
    // After "PNG24:" the path must follow without a space to be taken as one argument, while
    // "-quality 90" needs one. When convert fails the result is an empty path, which callers
    // assert against before reading the file.
    if (!kivtest::Convert(convertArgs + separator + kivtest::Quote(path))) return {};
    return path;
}

// A noisy 64 x 48 scene, so that every format has real compressed data to cut.
const std::string kNoise = "-size 64x48 xc:white +noise Random -fill black -draw 'rectangle 10,10 30,40'";

TEST(BadFiles, MissingEmptyAndUnknownFilesFailWithAText) {
    EXPECT_EQ(ImageCreateFromFile(kivtest::ScratchPath("no-such-file.png").c_str(), 2), 0);
    EXPECT_TRUE(Contains(LastError(), "does not exist")) << LastError();
    // A directory can be opened for reading, so this case gets past open and is caught by the
    // check of the file type.
    EXPECT_EQ(ImageCreateFromFile(kivtest::ScratchDir().c_str(), 2), 0);
    EXPECT_TRUE(Contains(LastError(), "not a regular file")) << LastError();
    const std::string pipe = kivtest::ScratchPath("pipe.png");  // must not wait for a writer
    // Nobody ever opens this pipe for writing. A blocking open would hang the test here instead of
    // failing it.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ImageCreateFromFile(pipe.c_str(), 2), 0);
    EXPECT_TRUE(Contains(LastError(), "not a regular file")) << LastError();
    EXPECT_EQ(ImageCreateFromFile(nullptr, 2), 0);
    EXPECT_TRUE(Contains(LastError(), "No file name")) << LastError();

    const std::string empty = kivtest::ScratchPath("empty.png");
    ASSERT_TRUE(kivtest::WriteBytes(empty, {}));
    EXPECT_EQ(ImageCreateFromFile(empty.c_str(), 2), 0);
    EXPECT_TRUE(Contains(LastError(), "is empty")) << LastError();

    const std::string garbage = kivtest::ScratchPath("garbage.jpg");
    // 300 equal bytes match no known format, although both the file name and the format code say
    // JPEG.
    ASSERT_TRUE(kivtest::WriteBytes(garbage, std::vector<uint8_t>(300, 0x5A)));
    EXPECT_EQ(ImageCreateFromFile(garbage.c_str(), 3), 0);
    EXPECT_TRUE(Contains(LastError(), "Unknown image format")) << LastError();

    const uint8_t byte = 0;
    // A valid pointer with size 0, then with a negative size, reaches the size check; the null
    // pointer below comes with a positive size so that only the pointer can be at fault.
    EXPECT_EQ(ImageCreateFromBuffer(&byte, 0, 2), 0);
    EXPECT_TRUE(Contains(LastError(), "empty")) << LastError();
    EXPECT_EQ(ImageCreateFromBuffer(&byte, -7, 2), 0);
    EXPECT_FALSE(LastError().empty());
    EXPECT_EQ(ImageCreateFromBuffer(nullptr, 100, 2), 0);
    EXPECT_FALSE(LastError().empty());
}

TEST(BadFiles, ContentDecidesOverTheFormatCode) {
    const std::string path = MakeFile("really-a-png.jpg", "-size 5x3 xc:white PNG24:");
    ASSERT_FALSE(path.empty());
    // The file name and the code 3 both disagree with the PNG content. Loading it at the right
    // width shows that neither of them decides.
    OwnedImage image(ImageCreateFromFile(path.c_str(), 3));
    ASSERT_TRUE(image) << LastError();
    EXPECT_EQ(ImageGetWidth(image.get()), 5);
}

// One file for convert to make. The damage tests leave text empty, since they accept whatever
// failure the damage causes.
struct CutCase {
    const char* file;
    const char* options;
    const char* text;  // expected in the error of a file cut in half
};

TEST(BadFiles, TruncatedFilesFailAndPrintNothing) {
    const CutCase cases[] = {
        {"cut.png", "PNG24:", "Truncated PNG"},
        {"cut.jpg", "-quality 90", "Truncated JPEG"},
        {"cut.bmp", "-define bmp:format=bmp3 -type truecolor", "Truncated BMP"},
        {"cut.tif", "-compress lzw", "TIFF"},
        {"cutg4.tif", "-type bilevel -compress Group4", "TIFF"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = MakeFile(c.file, kNoise + " " + c.options);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> whole = kivtest::ReadBytes(path);
        ASSERT_GT(whole.size(), 200u);
        {
            // The whole file must load first; otherwise a failure further down would say nothing
            // about the cut. The block frees the image before the capture starts.
            OwnedImage image(FromBytes(whole));
            ASSERT_TRUE(image) << LastError();
        }
        // From here to the end of the loop body everything written to stderr is collected, so a
        // message printed by one of the image libraries makes the test fail.
        testing::internal::CaptureStderr();
        std::vector<uint8_t> half(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
        EXPECT_EQ(FromBytes(half), 0);
        const std::string halfText = LastError();
        EXPECT_TRUE(Contains(halfText, c.text)) << halfText;
        // Every cut length must fail cleanly (a cut in the last bytes may still give the image).
        for (size_t length = 1; length < whole.size(); length += (length < 64 ? 1 : 37)) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
            OwnedImage image(FromBytes(cut));
            if (image) {
                // A cut file that still loads must have all the pixels it claims, so they are read
                // in full.
                TouchAllPixels(image.get());
            } else {
                EXPECT_FALSE(LastError().empty()) << length;
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(BadFiles, RandomlyDamagedFilesNeverCrash) {
    const CutCase cases[] = {
        {"damaged.png", "PNG8:", ""},          {"damaged.jpg", "-quality 80", ""},
        {"damaged-prog.jpg", "-interlace JPEG", ""}, {"damaged.bmp", "-define bmp:format=bmp3 -type palette", ""},
        {"damaged-rle.bmp", "-define bmp:format=bmp3 -type palette -compress RLE", ""},
        {"damaged.tif", "-compress zip", ""},   {"damaged-g4.tif", "-type bilevel -compress Group4", ""},
        {"damaged-g3.tif", "-type bilevel -compress Fax", ""},
    };
    // A fixed seed gives the same damage on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after very few steps, and the callers take
        // small remainders that depend on them, so the low 8 bits are dropped.
        return seed >> 8;
    };
    testing::internal::CaptureStderr();
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = MakeFile(c.file, kNoise + " " + c.options);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> whole = kivtest::ReadBytes(path);
        int loaded = 0;
        for (int trial = 0; trial < 250; ++trial) {
            std::vector<uint8_t> damaged = whole;
            // One to four bytes are overwritten. A new value can equal the old one, and a position
            // can be hit twice, so some trials change less.
            const int changes = 1 + static_cast<int>(next() % 4);
            for (int i = 0; i < changes; ++i) damaged[next() % damaged.size()] = static_cast<uint8_t>(next());
            OwnedImage image(FromBytes(damaged));
            if (image) {
                ++loaded;
                TouchAllPixels(image.get());
            } else {
                EXPECT_FALSE(LastError().empty());
            }
        }
        // If every damaged file were rejected at once, the loop would hardly exercise the decoders
        // or the pixel reads, so at least one per format has to load.
        EXPECT_GT(loaded, 0);  // most single-byte damage leaves a decodable image
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(BadFiles, DamagedBmpHeadersNeverCrash) {
    // The BMP parser is our own: damage its headers, masks and colour tables specifically.
    const CutCase cases[] = {
        {"header-palette.bmp", "-define bmp:format=bmp3 -type palette", ""},
        {"header-rle.bmp", "-define bmp:format=bmp3 -type palette -compress RLE", ""},
        {"header-v5.bmp", "-alpha on -fill none -draw 'point 3,3'", ""},
        {"header-os2.bmp", "-define bmp:format=bmp2 -type palette", ""},
    };
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = MakeFile(c.file, kNoise + " " + c.options);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> whole = kivtest::ReadBytes(path);
        // Damage stays within the first 200 bytes, or within the whole file if it is shorter, so
        // that the index below cannot pass the end.
        const size_t headerBytes = std::min<size_t>(whole.size(), 200);
        for (int trial = 0; trial < 400; ++trial) {
            std::vector<uint8_t> damaged = whole;
            const int changes = 1 + static_cast<int>(next() % 3);
            // Positions start at 2 to keep the "BM" signature, without which the data would not
            // reach the BMP parser. With 200 header bytes the index runs from 2 to 199.
            for (int i = 0; i < changes; ++i) damaged[2 + next() % (headerBytes - 2)] = static_cast<uint8_t>(next());
            OwnedImage image(FromBytes(damaged));
            if (image) {
                TouchAllPixels(image.get());
            } else {
                EXPECT_FALSE(LastError().empty());
            }
        }
    }
}

TEST(BadFiles, AJpegWithThousandsOfScansIsRefused) {
    // The last scan of a progressive file repeated 1100 times: each repeat would walk the image again.
    const std::string path = MakeFile("scans.jpg", kNoise + " -interlace JPEG");
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> jpeg = kivtest::ReadBytes(path);
    size_t lastScan = 0;
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        // Each match overwrites the one before, so the loop ends with the last start-of-scan
        // marker. Inside the compressed data a byte FF is followed by 00 or a restart marker, so
        // FF DA cannot turn up there by chance.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    }
    ASSERT_GT(lastScan, 0u);
    const size_t end = jpeg.size() - 2;  // the end-of-image marker
    std::vector<uint8_t> repeated(jpeg.begin(), jpeg.begin() + static_cast<long>(end));
    // Each copy runs from the scan's marker up to the end-of-image marker, so it is a complete
    // scan with header and data. 1100 extra scans are enough to pass the decoder's limit of 1000.
    for (int i = 0; i < 1100; ++i) repeated.insert(repeated.end(), jpeg.begin() + static_cast<long>(lastScan), jpeg.begin() + static_cast<long>(end));
    repeated.insert(repeated.end(), {0xFF, 0xD9});
    EXPECT_EQ(FromBytes(repeated), 0);
    EXPECT_TRUE(Contains(LastError(), "more than 1000 scans")) << LastError();
}

std::vector<uint8_t> BmpClaiming(int32_t width, int32_t height) {
    // The 14-byte file header, with 54 as the offset of the pixels, and then the size of the
    // 40-byte info header. Width and height follow as the next fields.
    std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
    for (int32_t v : {width, height}) {
        // Low byte first: 1000 becomes E8 03 00 00. The cast to unsigned lets negative sizes be
        // written in two's complement.
        for (int shift = 0; shift < 32; shift += 8) bmp.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
    }
    bmp.insert(bmp.end(), {1, 0, 24, 0});
    // Only 16 bytes of pixels follow the headers, whatever size is claimed, so a size within the
    // limits still has to fail for lack of data.
    bmp.resize(54 + 16, 0);
    return bmp;
}

// A little-endian TIFF of 8-bit grey pages, each one uncompressed strip filled with its page
// number times 40; badStripPage gets a strip offset past the end of the file.
std::vector<uint8_t> GreyTiff(const std::vector<std::pair<uint32_t, uint32_t>>& sizes, int badStripPage = 0) {
    // One page directory takes 2 bytes for the count, 9 x 12 for the entries and 4 for the link to
    // the next: 114 bytes.
    constexpr uint32_t kEntries = 9, kIfdBytes = 2 + kEntries * 12 + 4;
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&tiff](uint32_t v) {
        tiff.push_back(static_cast<uint8_t>(v));
        tiff.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // All directories come first and the strips after them in page order. For three pages the
    // first strip starts at 8 + 3 x 114 = 350.
    uint32_t dataOffset = 8 + kIfdBytes * static_cast<uint32_t>(sizes.size());
    for (size_t page = 0; page < sizes.size(); ++page) {
        const uint32_t width = sizes[page].first, height = sizes[page].second;
        auto entry = [&](uint32_t tag, uint32_t type, uint32_t value) {
            put16(tag);
            put16(type);
            put32(1);
            // Type 3 is a 16-bit value. It fills the first half of the 4-byte value field, and the
            // other half is padding, so each entry stays 12 bytes long.
            if (type == 3) {
                put16(value);
                put16(0);
            } else {
                put32(value);
            }
        };
        put16(kEntries);
        entry(256, 4, width);
        entry(257, 4, height);
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        // badStripPage counts from 1, so its default of 0 matches no page and leaves all strips
        // intact.
        entry(273, 4, static_cast<int>(page) + 1 == badStripPage ? 0x7FFFFFF0u : dataOffset);
        entry(277, 3, 1);
        entry(278, 4, height);
        entry(279, 4, width * height);
        // The link to the next page's directory; 0 marks the last page.
        put32(page + 1 < sizes.size() ? 8 + kIfdBytes * static_cast<uint32_t>(page + 1) : 0);
        dataOffset += width * height;
    }
    for (size_t page = 0; page < sizes.size(); ++page) {
        tiff.insert(tiff.end(), sizes[page].first * sizes[page].second, static_cast<uint8_t>(40 * (page + 1)));
    }
    return tiff;
}

TEST(BadFiles, AbsurdDimensionsAreRefusedBeforeAllocating) {
    const std::string path = MakeFile("big.jpg", "-size 16x16 xc:white");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> jpeg = kivtest::ReadBytes(path);
    // The frame header: FF C0, length, precision, then height and width.
    size_t frame = 2;
    while (frame + 9 < jpeg.size() && !(jpeg[frame] == 0xFF && (jpeg[frame + 1] == 0xC0 || jpeg[frame + 1] == 0xC2))) ++frame;
    ASSERT_LT(frame + 9, jpeg.size());
    std::vector<uint8_t> bigJpeg = jpeg;  // 30000 x 8000: allowed, but not from a few hundred bytes
    // Height comes before width, high byte first: 1F 40 is 8000 and 75 30 is 30000. That makes 240
    // million pixels, inside the limits, so the check of data size against block count has to
    // refuse it: 3750 x 1000 blocks need at least 468750 bytes.
    bigJpeg[frame + 5] = 0x1F;
    bigJpeg[frame + 6] = 0x40;
    bigJpeg[frame + 7] = 0x75;
    bigJpeg[frame + 8] = 0x30;
    // EA 60 is 60000, above the largest side of 32767. bigJpeg was copied earlier and is not
    // affected.
    jpeg[frame + 5] = 0xEA;  // height 60000
    jpeg[frame + 6] = 0x60;
    // An uncompressed TIFF page of 20000 x 10000 grey pixels whose file holds 24 bytes of them.
    std::vector<uint8_t> bigTiff = GreyTiff({{6, 4}});
    for (int shift = 0; shift < 32; shift += 8) {
        // The first directory starts at 8 and its entries at 10. The value field lies 8 bytes into
        // an entry, so the width is at 18 and the height, one entry later, at 30.
        bigTiff[18 + shift / 8] = static_cast<uint8_t>(20000u >> shift);
        bigTiff[30 + shift / 8] = static_cast<uint8_t>(10000u >> shift);
    }

    struct Absurd {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    // The cases cover both limits: 100000 breaks the side limit, while 20000 x 20000 has allowed
    // sides but 400 million pixels. In a BMP a negative height means rows from the top, so 30000 x
    // -30000 counts as too large and not as an invalid size. The cases that expect "Truncated"
    // have allowed sizes and too little data.
    const Absurd cases[] = {
        {"PNG 100000 x 100000", PngClaiming(100000, 100000), "too large"},
        {"PNG 20000 x 20000", PngClaiming(20000, 20000), "too large"},
        {"PNG 30000 x 8000 from 99 bytes", PngClaiming(30000, 8000), "Truncated PNG"},
        {"BMP 100000 x 100000", BmpClaiming(100000, 100000), "too large"},
        {"BMP 30000 x -30000", BmpClaiming(30000, -30000), "too large"},
        {"BMP 0 x 5", BmpClaiming(0, 5), "invalid size"},
        {"BMP -5 x 5", BmpClaiming(-5, 5), "invalid size"},
        {"BMP 1000 x 1000 without rows", BmpClaiming(1000, 1000), "Truncated BMP"},
        {"JPEG 16 x 60000", jpeg, "too large"},
        {"JPEG 30000 x 8000 from a small file", bigJpeg, "Truncated JPEG"},
        {"TIFF 20000 x 10000 from a small file", bigTiff, "Truncated TIFF"},
    };
    for (const Absurd& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FromBytes(c.bytes), 0);
        EXPECT_TRUE(Contains(LastError(), c.text)) << LastError();
    }
}

TEST(MultiPageTiff, PagesAndTheCurrentPage) {
    // Pages made one by one keep their own layouts when convert joins them: Group 4 bi-level,
    // 8-bit grey, 24-bit colour.
    const std::string pages[] = {
        MakeFile("page1.tif", "-size 16x8 xc:white -fill black -draw 'point 1,1' -type bilevel -compress Group4"),
        MakeFile("page2.tif", "-size 20x10 xc:gray50 -colorspace gray -depth 8"),
        MakeFile("page3.tif", "-size 24x12 xc:red -type truecolor -depth 8")};
    const std::string path = kivtest::ScratchPath("three.tif");
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(pages[0]) + " " + kivtest::Quote(pages[1]) + " " +
                                 kivtest::Quote(pages[2]) + " " + kivtest::Quote(path)));
    OwnedImage image(ImageCreateFromFile(path.c_str(), 4));
    ASSERT_TRUE(image) << LastError();
    EXPECT_EQ(ImageGetPageCount(image.get()), 3);
    EXPECT_EQ(ImageGetCurrentPage(image.get()), 1);
    EXPECT_EQ(ImageGetWidth(image.get()), 16);
    const int32_t widths[] = {16, 20, 24};
    // The pages are visited out of order, so the test does not depend on moving forward. Each page
    // was made half as high as it is wide, which gives the expected height.
    for (int32_t page : {3, 1, 2}) {
        ASSERT_EQ(ImageSetCurrentPage(image.get(), page), 0);
        EXPECT_EQ(ImageGetCurrentPage(image.get()), page);
        EXPECT_EQ(ImageGetWidth(image.get()), widths[page - 1]);
        EXPECT_EQ(ImageGetHeight(image.get()), widths[page - 1] / 2);
    }
    // The loop ended on page 2, the grey one, so this is its depth.
    EXPECT_EQ(ImageGetBpp(image.get()), 8);
    ASSERT_EQ(ImageSetCurrentPage(image.get(), 3), 0);
    EXPECT_EQ(ImageGetBpp(image.get()), 24);
    for (int32_t bad : {0, 4, -1}) {
        // A refused page number must leave page 3 selected; the conversion below depends on that.
        EXPECT_EQ(ImageSetCurrentPage(image.get(), bad), -1);
        EXPECT_EQ(ImageGetCurrentPage(image.get()), 3);
    }
    EXPECT_TRUE(Contains(LastError(image.get()), "has 3 pages")) << LastError(image.get());
    // Operations act on the current page only.
    ASSERT_EQ(ImageConvertToGrayScale(image.get()), 0);
    // Page 3 went from 24 bits to 8, while page 1, checked next, still has its single bit per
    // pixel.
    EXPECT_EQ(ImageGetBpp(image.get()), 8);
    ASSERT_EQ(ImageSetCurrentPage(image.get(), 1), 0);
    EXPECT_EQ(ImageGetBpp(image.get()), 1);
}

TEST(MultiPageTiff, BrokenAndUnsupportedPages) {
    {
        OwnedImage image(FromBytes(GreyTiff({{6, 4}, {5, 3}, {7, 2}})));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetPageCount(image.get()), 3);
        ASSERT_EQ(ImageSetCurrentPage(image.get(), 2), 0);
        EXPECT_EQ(ImageGetWidth(image.get()), 5);
        // GreyTiff fills page 2 with 2 x 40 = 80. The whole page has one value, so it does not
        // matter that the first byte belongs to the bottom row.
        EXPECT_EQ(ImageGetBits(image.get())[0], 80);
        EXPECT_EQ(LastError(image.get()), "");
    }
    {
        // The strip of page 2 lies past the end of the file. Loading succeeds with page 1 alone:
        // page 3 is lost too although it is intact, and the reason is left as the last error of
        // the live image.
        OwnedImage image(FromBytes(GreyTiff({{6, 4}, {5, 3}, {7, 2}}, 2)));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetPageCount(image.get()), 1);
        EXPECT_TRUE(Contains(LastError(image.get()), "Page 2 was dropped")) << LastError(image.get());
    }
    // With the first page broken there is no earlier page to keep, so the whole load fails and the
    // text is a creation error.
    EXPECT_EQ(FromBytes(GreyTiff({{6, 4}, {5, 3}}, 1)), 0);
    EXPECT_TRUE(Contains(LastError(), "TIFF")) << LastError();
    // The file holds all 80000 pixels it claims, so only the side limit of 32767 can refuse it.
    EXPECT_EQ(FromBytes(GreyTiff({{40000, 2}})), 0);
    EXPECT_TRUE(Contains(LastError(), "too large")) << LastError();
    // A compression this libtiff cannot decode (34712, JPEG 2000) is named as unsupported.
    std::vector<uint8_t> unknownCoding = GreyTiff({{6, 4}});
    // Compression is the fourth entry, which starts at 10 + 3 x 12 = 46, so its value is at 54.
    // Low byte first, 98 87 is 0x8798, or 34712.
    unknownCoding[54] = 0x98;
    unknownCoding[55] = 0x87;
    EXPECT_EQ(FromBytes(unknownCoding), 0);
    EXPECT_TRUE(Contains(LastError(), "Unsupported TIFF image: compression 34712")) << LastError();
    // Cut inside the strip of the only page.
    std::vector<uint8_t> cut = GreyTiff({{60, 40}});
    // The strip has 60 x 40 = 2400 bytes at the very end of the file, so 1400 of them remain and
    // the directory is untouched.
    cut.resize(cut.size() - 1000);
    EXPECT_EQ(FromBytes(cut), 0);
    EXPECT_TRUE(Contains(LastError(), "truncated")) << LastError();
}

}  // namespace
