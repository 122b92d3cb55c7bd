// Packed DIBs, bitmaps and raw pixels: both row orders, palettes, and refusals of bad layouts.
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

// Writes the low 16 bits, low byte first, and drops anything above them: 0x1234 becomes 34 12.
void PutLe16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
// The low half goes first, so a colour 0x00FF0000 is stored as 00 00 FF 00, which a DIB reads as
// blue 0, green 0, red 255.
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    PutLe16(out, value & 0xFFFF);
    PutLe16(out, value >> 16);
}

// A packed DIB with a 40-byte header (or 124 with headerSize), masks after it for BI_BITFIELDS,
// its colour table and rows given top row first; a negative height stores them top-down.
std::vector<uint8_t> MakeDib(int32_t width, int32_t height, uint16_t bpp, const std::vector<std::vector<uint8_t>>& rowsTopFirst,
                             const std::vector<uint32_t>& colourTable, uint32_t compression = 0,
                             const std::vector<uint32_t>& masks = {}, uint32_t headerSize = 40) {
    std::vector<uint8_t> dib;
    PutLe32(dib, headerSize);
    PutLe32(dib, static_cast<uint32_t>(width));
    // The cast keeps the two's complement pattern, so a height of -3 is written as FD FF FF FF.
    // Height occupies bytes 8 to 11, which RefusesBadHeaders overwrites directly.
    PutLe32(dib, static_cast<uint32_t>(height));
    PutLe16(dib, 1);
    PutLe16(dib, bpp);
    PutLe32(dib, compression);
    // The image size field at offset 20 stays zero here, and RunLengthDib fills it in afterwards.
    PutLe32(dib, 0);
    PutLe32(dib, 2835);
    PutLe32(dib, 2835);
    // The count comes from the table itself, so a 3-entry table is announced as 3 and not as the
    // 256 that 8 bits could address.
    PutLe32(dib, static_cast<uint32_t>(colourTable.size()));
    PutLe32(dib, 0);
    // With a 40-byte header the masks are extra data between header and colour table. In a longer
    // header the same offset lies inside the header, so four mask fields are written, absent ones
    // as zero, and the rest is zero-filled up to headerSize.
    if (headerSize == 40) {
        for (uint32_t mask : masks) PutLe32(dib, mask);
    } else {
        for (size_t i = 0; i < 4; ++i) PutLe32(dib, i < masks.size() ? masks[i] : 0);
        dib.resize(headerSize, 0);
    }
    for (uint32_t entry : colourTable) PutLe32(dib, entry);  // 0x00RRGGBB as B, G, R, 0
    // Rounds a row up to whole 32-bit words: 5 pixels at 8 bits give (40 + 31) / 32 = 2 words, or
    // 8 bytes, and 10 pixels at 1 bit give 4 bytes.
    const size_t stride = ((static_cast<size_t>(bpp) * width + 31) / 32) * 4;
    // The number of rows written follows the data passed in and not the height in the header,
    // which lets a test claim a huge image while supplying a single row.
    const int32_t rows = static_cast<int32_t>(rowsTopFirst.size());
    for (int32_t i = 0; i < rows; ++i) {
        // With three rows and height 3, the first one written is row 2; with height -3 it is row
        // 0.
        const std::vector<uint8_t>& row = rowsTopFirst[height < 0 ? i : rows - 1 - i];
        std::vector<uint8_t> padded(row);
        padded.resize(stride, 0);
        dib.insert(dib.end(), padded.begin(), padded.end());
    }
    return dib;
}

TEST(DibImport, BothRowOrdersGiveTheSamePixels) {
    // 5 x 3 at 8 bits, three colours: row 0 red ramp, row 1 blue, row 2 white.
    const std::vector<uint32_t> table = {0xFF0000, 0x0000FF, 0xFFFFFF};
    // Indices into the table: row 0 is red, red, blue, white, white. The odd 0 at the end of row 2
    // makes that row asymmetric, so a swapped row order or a mirrored row shows up.
    const std::vector<std::vector<uint8_t>> rows = {{0, 0, 1, 2, 2}, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 0}};
    for (int32_t height : {3, -3}) {
        SCOPED_TRACE(height);
        const std::vector<uint8_t> dib = MakeDib(5, height, 8, rows, table);
        OwnedImage image(ImageCreateFromDIB(dib.data()));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetWidth(image.get()), 5);
        EXPECT_EQ(ImageGetHeight(image.get()), 3);
        EXPECT_EQ(ImageGetBpp(image.get()), 8);
        EXPECT_EQ(ImageGetNumColors(image.get()), 3);
        EXPECT_TRUE(ColourNear(image.get(), 0, 0, {0, 0, 255}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 2, 0, {255, 0, 0}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 4, 0, {255, 255, 255}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 3, 1, {255, 0, 0}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 4, 2, {0, 0, 255}, 0));
        // Stored last row first: the first stored row is image row 2.
        EXPECT_EQ(ImageGetBits(image.get())[4], 0);
        // With a stride of 8, byte 16 starts the third stored row, which is image row 0 with first
        // index 0. Stored top first, it would be row 2 and hold 2.
        EXPECT_EQ(ImageGetBits(image.get())[8 * 2], 0);
    }
}

TEST(DibImport, DepthsAndBitMasks) {
    // 1 bit: 10 pixels 1010000001; 4 bits widened to 8; 16-bit 5-6-5 and 32-bit masks to colour.
    {
        // The ten pixels fill 10100000 and 01000000, that is A0 40. The bits must arrive
        // unchanged, with the last six of the second byte as padding.
        const std::vector<uint8_t> dib = MakeDib(10, -1, 1, {{0xA0, 0x40}}, {0x000000, 0xFFFFFF});
        OwnedImage image(ImageCreateFromDIB(dib.data()));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetBpp(image.get()), 1);
        EXPECT_EQ(ImageGetNumColors(image.get()), 2);
        EXPECT_EQ(ImageGetBits(image.get())[0], 0xA0);
        EXPECT_EQ(ImageGetBits(image.get())[1], 0x40);
    }
    {
        // The high nibble is the left pixel, so 1F 20 gives 1, 15, 2 and one unused nibble. All
        // table entries share one colour because the indices are what is checked.
        const std::vector<uint8_t> dib = MakeDib(3, 1, 4, {{0x1F, 0x20}}, std::vector<uint32_t>(16, 0x808080));
        OwnedImage image(ImageCreateFromDIB(dib.data()));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetBpp(image.get()), 8);
        EXPECT_EQ(ImageGetNumColors(image.get()), 16);
        const uint8_t* bits = ImageGetBits(image.get());
        EXPECT_EQ(std::vector<int>(bits, bits + 3), (std::vector<int>{1, 15, 2}));
    }
    {
        // 5-6-5: pure red 0xF800, pure green 0x07E0.
        const std::vector<uint8_t> dib = MakeDib(2, 1, 16, {{0x00, 0xF8, 0xE0, 0x07}}, {}, 3, {0xF800, 0x07E0, 0x001F});
        // The bytes 00 F8 and E0 07 are the little-endian words 0xF800 and 0x07E0. Full 5-bit and
        // 6-bit fields must stretch to 255; a plain shift would give 248 and 252.
        OwnedImage image(ImageCreateFromDIB(dib.data()));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetBpp(image.get()), 24);
        EXPECT_TRUE(ColourNear(image.get(), 0, 0, {0, 0, 255}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 1, 0, {0, 255, 0}, 0));
    }
    {
        // 32 bits, red in the low byte, in a 124-byte header.
        const std::vector<uint8_t> dib =
            MakeDib(1, 1, 32, {{0xC8, 0x10, 0x20, 0x00}}, {}, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, 124);
        // Here the masks sit inside the header. They put red in the first byte, so C8 10 20 reads
        // as red C8, green 10, blue 20; with the usual blue-first order red and blue would be
        // swapped. Unlike the 16-bit case, the depth stays as it was.
        OwnedImage image(ImageCreateFromDIB(dib.data()));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetBpp(image.get()), 32);
        EXPECT_TRUE(ColourNear(image.get(), 0, 0, {0x20, 0x10, 0xC8}, 0));
    }
}

// A run-length coded DIB of 5 x 2 pixels: the coded rows follow the colour table.
std::vector<uint8_t> RunLengthDib(uint16_t bpp, const std::vector<uint8_t>& coded) {
    // No rows are passed, so the DIB ends right after its colour table and the coded bytes can be
    // appended. Compression is 1 for RLE8 and 2 for RLE4. Sixteen entries cover the largest index
    // the tests use, 10.
    std::vector<uint8_t> dib = MakeDib(5, 2, bpp, {}, std::vector<uint32_t>(16, 0x000000), bpp == 8 ? 1 : 2);
    // Setting one byte is enough because MakeDib left the other three at zero, which limits the
    // coded data to 255 bytes.
    dib[20] = static_cast<uint8_t>(coded.size());  // biSizeImage, needed without a file around it
    dib.insert(dib.end(), coded.begin(), coded.end());
    return dib;
}

TEST(DibImport, RunLengthCodedRows) {
    // Bottom row first. RLE8: 2 x 5, a literal 1 2 3 (padded), end of line; then a move right by
    // 2, one 7, end of bitmap (the rest stays 0).
    const std::vector<uint8_t> rle8 = {2, 5, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 0, 1, 7, 0, 1};
    // RLE4: 2 pixels alternating A and 5, a literal 1 2 3, end of line; five 3s, end of bitmap.
    const std::vector<uint8_t> rle4 = {2, 0xA5, 0, 3, 0x12, 0x30, 0, 0, 5, 0x33, 0, 1};
    struct Coded {
        uint16_t bpp;
        std::vector<uint8_t> data;
        std::vector<int> top, bottom;
    };
    // The coded data starts with the bottom row. In the RLE8 top row the move skips two pixels and
    // the bitmap ends after the 7, so the untouched pixels read 0. The RLE8 literal of three bytes
    // needs a pad byte to reach an even length, while the RLE4 literal packs three pixels into two
    // bytes and needs none.
    const Coded cases[] = {{8, rle8, {0, 0, 7, 0, 0}, {5, 5, 1, 2, 3}}, {4, rle4, {3, 3, 3, 3, 3}, {10, 5, 1, 2, 3}}};
    for (const Coded& c : cases) {
        SCOPED_TRACE(c.bpp);
        const std::vector<uint8_t> dib = RunLengthDib(c.bpp, c.data);
        OwnedImage image(ImageCreateFromDIB(dib.data()));
        ASSERT_TRUE(image) << LastError();
        ASSERT_EQ(ImageGetBpp(image.get()), 8);
        const uint8_t* bits = ImageGetBits(image.get());  // stored bottom row first, stride 8
        EXPECT_EQ(std::vector<int>(bits, bits + 5), c.bottom);
        // RLE4 is widened to 8 bits as well, so for both cases the second stored row starts at
        // byte 8.
        EXPECT_EQ(std::vector<int>(bits + 8, bits + 13), c.top);
        // Cut short, the same rows are refused.
        std::vector<uint8_t> cut = RunLengthDib(c.bpp, std::vector<uint8_t>(c.data.begin(), c.data.begin() + 5));
        // Five bytes end inside the literal, which announces three pixels: RLE8 has one of its
        // three bytes left and RLE4 one of its two. The size field was set to 5, so the decoder
        // can tell where the data stops.
        EXPECT_EQ(ImageCreateFromDIB(cut.data()), 0);
        EXPECT_NE(LastError().find("Truncated BMP"), std::string::npos) << LastError();
    }
}

TEST(DibImport, AFileWithoutItsFileHeaderIsADib) {
    const std::string path = kivtest::ScratchPath("dib.bmp");
    ASSERT_TRUE(kivtest::Convert("-size 7x5 xc:white -fill red -draw 'point 2,1' -define bmp:format=bmp3 -type truecolor " +
                                 kivtest::Quote(path)));
    const std::vector<uint8_t> file = kivtest::ReadBytes(path);
    // A BMP file header takes 14 bytes and the DIB header follows it directly. The pointer leads
    // into the vector, which has to outlive the call.
    OwnedImage image(ImageCreateFromDIB(file.data() + 14));
    ASSERT_TRUE(image) << LastError();
    EXPECT_EQ(ImageGetWidth(image.get()), 7);
    EXPECT_EQ(ImageGetBpp(image.get()), 24);
    EXPECT_TRUE(ColourNear(image.get(), 2, 1, {0, 0, 255}, 0));
    EXPECT_TRUE(ColourNear(image.get(), 3, 1, {255, 255, 255}, 0));
}

// Several cases claim far more pixels than the buffer holds, such as 30000 x 30000 with one stored
// row, so the refusal has to come from the header before any pixel is read. Each case also looks
// for a fragment of the message, which shows that the intended check refused it.
TEST(DibImport, RefusesBadHeaders) {
    const std::vector<std::vector<uint8_t>> oneRow = {{0}};
    struct BadDib {
        const char* what;
        std::vector<uint8_t> dib;
        const char* text;
    };
    std::vector<BadDib> cases = {
        {"zero width", MakeDib(0, 1, 8, oneRow, {0}), "invalid size"},
        {"zero height", MakeDib(1, 0, 8, {}, {0}), "invalid size"},
        {"too wide", MakeDib(40000, 1, 8, oneRow, {0}), "too large"},
        {"too many pixels", MakeDib(30000, 30000, 8, oneRow, {0}), "too large"},
        {"odd depth", MakeDib(1, 1, 7, oneRow, {0}), "bit depth"},
        {"bad compression", MakeDib(1, 1, 8, oneRow, {0}, 9), "compression"},
    };
    BadDib badHeader{"header size 41", MakeDib(1, 1, 8, oneRow, {0}), "header size"};
    // Patches the low byte of the header size afterwards. Passing 41 to MakeDib would take its
    // long-header branch and change the layout as well as the field.
    badHeader.dib[0] = 41;
    cases.push_back(badHeader);
    BadDib minHeight{"height INT_MIN", MakeDib(1, 1, 8, oneRow, {0}), "too large"};
    minHeight.dib[8] = minHeight.dib[9] = minHeight.dib[10] = 0;
    // Bytes 8 to 11 now hold 0x80000000, the smallest 32-bit integer. Its negation does not fit in
    // 32 bits, so it cannot be turned into a row count like other top-down heights, and it must be
    // reported as too large.
    minHeight.dib[11] = 0x80;
    cases.push_back(minHeight);
    for (const BadDib& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImageCreateFromDIB(c.dib.data()), 0);
        EXPECT_NE(LastError().find(c.text), std::string::npos) << LastError();
    }
    EXPECT_EQ(ImageCreateFromDIB(nullptr), 0);
    EXPECT_FALSE(LastError().empty());
}

TEST(BitmapImport, TopDownRowsWithPaddingAndPalettes) {
    // 5 x 2 at 8 bits with 8 bytes a row; no palette means a grey ramp.
    uint8_t bits[16] = {0, 10, 20, 30, 40, 99, 99, 99, 255, 254, 253, 252, 251, 99, 99, 99};
    // The values are type, width, height, bytes per row, planes, bits per pixel and the pixel
    // pointer. The 99s fill the three padding bytes of each row and must not appear as pixels.
    KivBitmap bitmap{0, 5, 2, 8, 1, 8, bits};
    {
        OwnedImage image(ImageCreateFromBitmap(&bitmap, nullptr));
        ASSERT_TRUE(image) << LastError();
        EXPECT_TRUE(ImageIsGrayScale(image.get()));
        EXPECT_EQ(PixelAt(image.get(), 3, 0).red, 30);
        EXPECT_EQ(PixelAt(image.get(), 0, 1).red, 255);
        EXPECT_EQ(PixelAt(image.get(), 4, 1).red, 251);
    }
    // 1 bit with a LOGPALETTE whose entry 0 is white: the palette is copied as BGRA.
    uint8_t oneBit[4] = {0x90, 0, 0, 0};
    // Four bytes hold the version and the entry count, then come two entries of four bytes each.
    // The vector owns this storage, so palette and entries are valid only while it lives.
    std::vector<uint8_t> logPalette(4 + 2 * 4);
    KivPalette* palette = reinterpret_cast<KivPalette*>(logPalette.data());
    palette->version = 0x300;
    palette->numEntries = 2;
    KivPaletteEntry* entries = palette->entries;
    entries[0] = {255, 255, 255, 0};
    // Entries are written red, green, blue, flags, so this one must come back from ImageGetPalette
    // as 20, 10, 200, 0.
    entries[1] = {200, 10, 20, 0};
    // Rows take 2 bytes although four 1-bit pixels fit in one. The first byte, 0x90, starts with
    // the bits 1001, so pixel 0 uses entry 1 and pixel 1 uses the white entry 0.
    KivBitmap bilevel{0, 4, 1, 2, 1, 1, oneBit};
    {
        OwnedImage image(ImageCreateFromBitmap(&bilevel, palette));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetBpp(image.get()), 1);
        EXPECT_EQ(ImageGetNumColors(image.get()), 2);
        const uint8_t* bgra = ImageGetPalette(image.get());
        EXPECT_EQ(std::vector<int>(bgra, bgra + 8), (std::vector<int>{255, 255, 255, 0, 20, 10, 200, 0}));
        EXPECT_TRUE(ColourNear(image.get(), 0, 0, {20, 10, 200}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 1, 0, {255, 255, 255}, 0));
    }
    {
        OwnedImage image(ImageCreateFromBitmap(&bilevel, nullptr));  // black and white
        ASSERT_TRUE(image);
        EXPECT_TRUE(ColourNear(image.get(), 0, 0, {255, 255, 255}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 1, 0, {0, 0, 0}, 0));
    }
    // 16 bits are 5-5-5 and become 24-bit colour; 24 bits stay as they are.
    uint8_t words[4] = {0x00, 0x7C, 0x1F, 0x00};
    // The little-endian words are 0x7C00, with all five red bits set, and 0x001F, with all five
    // blue bits set. Both must stretch to a full 255.
    KivBitmap highColour{0, 2, 1, 4, 1, 16, words};
    {
        OwnedImage image(ImageCreateFromBitmap(&highColour, nullptr));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetBpp(image.get()), 24);
        EXPECT_TRUE(ColourNear(image.get(), 0, 0, {0, 0, 255}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 1, 0, {255, 0, 0}, 0));
    }
}

TEST(BitmapImport, RefusesBadBitmaps) {
    uint8_t bits[64] = {0};
    struct BadBitmap {
        const char* what;
        KivBitmap bitmap;
        const char* text;
    };
    // The buffer has just 64 bytes, so the absurd width must be refused from the fields alone. A
    // negative height is an error here, whereas ImageCreateFromDIB takes it to mean top-down rows.
    const BadBitmap cases[] = {
        {"row too short", {0, 20, 2, 16, 1, 8, bits}, "stride"},
        {"odd depth", {0, 2, 2, 4, 1, 7, bits}, "bit depth"},
        {"two planes", {0, 2, 2, 4, 2, 8, bits}, "plane"},
        {"no bits", {0, 2, 2, 4, 1, 8, nullptr}, "No pixels"},
        {"negative height", {0, 2, -2, 4, 1, 8, bits}, "invalid size"},
        {"absurd width", {0, 1 << 30, 1, 1 << 30, 1, 8, bits}, "too large"},
    };
    for (const BadBitmap& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImageCreateFromBitmap(&c.bitmap, nullptr), 0);
        EXPECT_NE(LastError().find(c.text), std::string::npos) << LastError();
    }
    EXPECT_EQ(ImageCreateFromBitmap(nullptr, nullptr), 0);
    EXPECT_FALSE(LastError().empty());
}

TEST(PixelImport, BothRowOrdersStridesAndDepths) {
    // 3 x 2 at 24 bits, rows of 12 bytes: top row blue green red, bottom row white black grey.
    const uint8_t top[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    const uint8_t bottom[12] = {255, 255, 255, 0, 0, 0, 128, 128, 128, 0, 0, 0};
    // Both buffers describe the same picture: topDown holds top then bottom, and bottomUp the
    // reverse. One set of expectations therefore serves both values of rowsTopDown.
    std::vector<uint8_t> topDown(top, top + 12), bottomUp(bottom, bottom + 12);
    topDown.insert(topDown.end(), bottom, bottom + 12);
    bottomUp.insert(bottomUp.end(), top, top + 12);
    for (int32_t rowsTopDown : {1, 0}) {
        SCOPED_TRACE(rowsTopDown);
        const std::vector<uint8_t>& pixels = rowsTopDown ? topDown : bottomUp;
        // Three 24-bit pixels need 9 bytes, and the stride of 12 tells the loader to step over
        // three more. The final null and 0 mean that no palette is given.
        OwnedImage image(ImageCreateFromPixels(pixels.data(), 3, 2, 24, 12, rowsTopDown, nullptr, 0));
        ASSERT_TRUE(image) << LastError();
        EXPECT_EQ(ImageGetNumColors(image.get()), 0);
        EXPECT_EQ(ImageGetPalette(image.get()), nullptr);
        EXPECT_TRUE(ColourNear(image.get(), 0, 0, {255, 0, 0}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 2, 0, {0, 0, 255}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 0, 1, {255, 255, 255}, 0));
        EXPECT_TRUE(ColourNear(image.get(), 2, 1, {128, 128, 128}, 0));
    }
    // 4 bits with no palette: 16 grey levels widened to 8 bits.
    const uint8_t nibbles[4] = {0x0F, 0x80, 0, 0};
    OwnedImage image(ImageCreateFromPixels(nibbles, 3, 1, 4, 4, 1, nullptr, 0));
    ASSERT_TRUE(image) << LastError();
    EXPECT_EQ(ImageGetBpp(image.get()), 8);
    EXPECT_EQ(ImageGetNumColors(image.get()), 16);
    EXPECT_EQ(PixelAt(image.get(), 0, 0).red, 0);
    EXPECT_EQ(PixelAt(image.get(), 1, 0).red, 255);
    // The nibbles are 0, 15 and 8. Sixteen levels spread over 0 to 255 lie 17 apart, so level 8
    // becomes 136.
    EXPECT_EQ(PixelAt(image.get(), 2, 0).red, 136);
}

TEST(PixelImport, RefusesBadLayoutsWithoutReadingPixels) {
    // Four bytes stand in for images of any claimed size, so a loader that touched the rows before
    // checking the layout would read past the array.
    const uint8_t pixel[4] = {0};
    struct BadPixels {
        const char* what;
        int32_t width, height, bpp, stride, colors;
        const char* text;
    };
    // Each row breaks one rule. 20000 x 20000 at 1 bit has a correct stride of 2500 and needs only
    // 50 million bytes, so the pixel count itself is what gets refused. Ten 24-bit pixels need 30
    // bytes, one more than the stride of 29. A depth of 16 is refused here although
    // ImageCreateFromBitmap accepts it.
    const BadPixels cases[] = {
        {"too wide", 32768, 1, 8, 32768, 0, "too large"},
        {"too many pixels", 20000, 20000, 1, 2500, 0, "too large"},
        {"zero height", 1, 0, 8, 4, 0, "invalid size"},
        {"stride too small", 10, 1, 24, 29, 0, "stride"},
        {"negative stride", 1, 1, 8, -4, 0, "stride"},
        {"16 bits", 1, 1, 16, 4, 0, "bit depth"},
        {"negative colours", 1, 1, 8, 4, -1, "palette"},
    };
    for (const BadPixels& c : cases) {
        SCOPED_TRACE(c.what);
        // The same array also serves as the palette, so the pointer is not null and the count of
        // -1 is the one thing wrong in the palette case.
        EXPECT_EQ(ImageCreateFromPixels(pixel, c.width, c.height, c.bpp, c.stride, 1, pixel, c.colors), 0);
        EXPECT_NE(LastError().find(c.text), std::string::npos) << LastError();
    }
    EXPECT_EQ(ImageCreateFromPixels(nullptr, 1, 1, 8, 4, 1, nullptr, 0), 0);
    EXPECT_FALSE(LastError().empty());
}

}  // namespace
