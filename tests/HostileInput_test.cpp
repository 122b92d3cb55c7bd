// What a careless or hostile host does through the exported interface: null and dead arguments,
// absurd sizes and format codes, damaged files of every format, impossible bitmaps, degenerate
// pages and extreme settings and options. Every call must return its documented failure value or
// a count, never crash, hang or read outside a buffer (run the suite under the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KivBARCODE.h"
#include "api/ReaderRegistry.h"
#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/TestSupport.h"

namespace {

using Setter = void (*)(ReaderHandle, int32_t);

// All these setters share one shape, a reader handle and a flag, so a loop can drive them. A new
// symbology setter has to be added here too, or the tests built on Reader will not exercise it.
constexpr Setter kSymbologySetters[] = {
    fSetReadCode11, fSetReadCode39, fSetReadCode93, fSetReadCode128, fSetReadCodabar, fSetReadInter2of5,
    fSetReadEAN13,  fSetReadEAN8,   fSetReadUPCA,   fSetReadUPCE,    fSetReadAdd2,    fSetReadAdd5,
    fSetReadPostNet, fSetReadRM4SCC, fSetReadPDF417, fSetReadDataMatrix, fSetReadQRCode, fSetReadPlanet,
    fSetReadIntelligentMail, fSetReadAustraliaPost};
constexpr Setter kDirectionSetters[] = {fSetScanRight, fSetScanLeft, fSetScanUp, fSetScanDown};

// A reader with every symbology and every scan direction on.
struct Reader {
    // The member initialiser runs before the constructor body, so the setters below already have a
    // live handle to work on.
    ReaderHandle handle = fCreateReader();
    Reader() {
        for (Setter set : kSymbologySetters) set(handle, 1);
        for (Setter set : kDirectionSetters) set(handle, 1);
    }
    // Releases the handle even when a failed ASSERT returns from the test early. Pass a Reader by
    // reference: a copy would carry the same handle and destroy it a second time.
    ~Reader() { fDestroyReader(handle); }
    std::string Error() const {
        // The buffer starts zeroed, so the result is an empty string, not stray bytes, if the call
        // writes nothing. ExpectCountOrFailure relies on that to notice a failure that left no
        // message.
        char text[1000] = {};
        fGetErrorText(handle, text, sizeof text);
        return text;
    }
};

// A failed read says why; a successful one gives a count.
void ExpectCountOrFailure(const Reader& reader, int32_t result, const std::string& what) {
    // The only failure value allowed is -1, so anything lower is an error in itself. A result of 0
    // or more passes without a look at the error text, because the callers cannot know whether
    // damaged input still holds something readable.
    EXPECT_GE(result, -1) << what;
    if (result == -1) {
        EXPECT_FALSE(reader.Error().empty()) << what;
    }
}

const std::string& Code39Png() {
    // The static local makes the symbol once per process, on first use, and later calls return the
    // same path. The text HOSTILE has seven characters, the figure behind the length of 8 expected
    // in NullAndDeadArguments.
    static const std::string path = kivtest::Zint("-b CODE39 --scale=2 -d HOSTILE", "hostile39.png");
    return path;
}

// The Code 39 symbol in another format, made with ImageMagick.
std::string Code39As(const std::string& extension, const std::string& options = "") {
    std::string path = kivtest::ScratchPath("hostile39." + extension);
    // The file is reused if it exists, and the name depends on the extension alone. Two sets of
    // options therefore need two extensions, as with "tif" for LZW and "g4.tif" for Group 4;
    // otherwise the second caller would get the first one's file.
    if (!std::filesystem::exists(path)) {
        kivtest::Convert(kivtest::Quote(Code39Png()) + " " + options + " " + kivtest::Quote(path));
    }
    return path;
}

// An 8-bit grey page of the given size, filled with one value.
ImageHandle FlatPage(int32_t width, int32_t height, uint8_t value) {
    // The width is widened before the multiplication, so the product is formed in size_t and not
    // in 32 bits. Rows are packed without padding, which is why the width is also passed as the
    // stride.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, value);
    return ImageCreateFromPixels(pixels.data(), width, height, 8, width, 1, nullptr, 0);
}

// Takes over the image: it is destroyed once read, so the caller must not use the handle
// afterwards. This lets tests pass a freshly created image straight in.
int32_t ReadImage(const Reader& reader, ImageHandle image) {
    int32_t count = fReadBarcodeImage(reader.handle, image);
    ImageDestroy(image);
    return count;
}

// Overwrites two bytes in place, low byte first as BMP headers store them: 0x0102 becomes 02 01.
// The vector must already reach at + 1, since nothing is appended or checked.
void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Built from two 16-bit halves, the low one first, so 0x00FF0000 is laid down as 00 00 FF 00.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

TEST(HostileInput, NullAndDeadArguments) {
    // The failure value depends on the call. File, buffer, DIB and bitmap reads give -1 for an
    // unusable argument, while the image read gives 0 for a handle that names no image. A change
    // that unifies them would break the expectations below.
    Reader reader;
    const ReaderHandle h = reader.handle;
    // Only the first four bytes of a PNG signature, with zeros after them. The array mainly serves
    // as a valid pointer to combine with bad sizes.
    const uint8_t bytes[16] = {0x89, 'P', 'N', 'G'};
    EXPECT_EQ(fReadBarcode(h, nullptr), -1);
    EXPECT_EQ(fReadBarcodeEx(h, nullptr, 2), -1);
    EXPECT_EQ(fReadBarcodeEx(h, "", 2), -1);
    EXPECT_EQ(fReadBarcodeEx(h, "/nonexistent/dir/x.png", 255), -1);
    EXPECT_EQ(fReadBarcodeEx(h, "/", 2), -1);
    // Endless and unreadable "files" fail instead of being read forever.
    const std::string directory = kivtest::ScratchPath("folder.png");
    std::filesystem::create_directories(directory);
    for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/urandom"), directory}) {
        for (int32_t format = 1; format <= 4; ++format) {
            EXPECT_EQ(fReadBarcodeEx(h, path.c_str(), format), -1) << path << " " << format;
        }
    }
    // No format code is passed here, so the .png ending is the only hint of a format that the call
    // gets.
    EXPECT_EQ(fReadBarcode(h, directory.c_str()), -1);
    // Pointer and size are varied separately: null with a plausible size, then a real pointer with
    // 0, negative sizes and INT_MIN. A negative size converted to an unsigned type would turn into
    // a huge length, so it has to be refused before any such conversion.
    EXPECT_EQ(fReadBarcodeBuffer(h, nullptr, 100, 2), -1);
    EXPECT_EQ(fReadBarcodeBuffer(h, nullptr, -1, 1), -1);
    EXPECT_EQ(fReadBarcodeBuffer(h, bytes, 0, 2), -1);
    EXPECT_EQ(fReadBarcodeBuffer(h, bytes, -5, 2), -1);
    EXPECT_EQ(fReadBarcodeBuffer(h, bytes, INT_MIN, 4), -1);
    EXPECT_EQ(fReadBarcodeBuffer(h, nullptr, 0, 5), -1);
    EXPECT_EQ(fReadBarcodeDIB(h, nullptr), -1);
    EXPECT_EQ(fReadBarcodeBitmap(h, nullptr, nullptr), -1);
    EXPECT_EQ(fReadBarcodeImage(h, 0), 0);
    EXPECT_EQ(fReadBarcodeImage(h, -7), 0);
    EXPECT_EQ(fReadBarcodeImage(h, INT_MAX), 0);
    // The functions without the leading f take no reader handle, but they must give the same
    // failure values as their counterparts above.
    EXPECT_EQ(ReadBarcode(nullptr), -1);
    EXPECT_EQ(ReadBarcodeBuffer(nullptr, 10, 2), -1);
    EXPECT_EQ(ReadBarcodeDIB(nullptr), -1);
    EXPECT_EQ(ReadBarcodeBitmap(nullptr, nullptr), -1);

    // Null names and outputs are ignored.
    fSetOption(h, nullptr, 1);
    fSetOptionW(h, nullptr, 1);
    SetOption(nullptr, 1);
    fGetScanRect(h, nullptr, nullptr, nullptr, nullptr);
    GetScanRect(nullptr, nullptr, nullptr, nullptr);
    fGetErrorText(h, nullptr, 100);
    GetErrorText(nullptr, 100);
    // Filled with x so that any write shows up, even a lone terminator. The comparison after the
    // three calls proves that a size of zero or below leaves the caller's buffer untouched.
    char text[8] = "xxxxxxx";
    fGetErrorText(h, text, 0);
    fGetErrorText(h, text, -1);
    GetErrorText(text, INT_MIN);
    EXPECT_STREQ(text, "xxxxxxx");

    // Queries on a real result with null or tiny outputs.
    fSetReadCode39(h, 1);
    // An ASSERT, because the queries below need exactly one result: index 0 must exist and index 1
    // must not.
    ASSERT_EQ(fReadBarcode(h, Code39Png().c_str()), 1) << reader.Error();
    // The 8 is the seven characters of HOSTILE plus the terminator. When the output is null or too
    // small, the call reports the size it needs; when the text fits, it returns 0, as
    // VeryLongSymbols checks.
    EXPECT_EQ(fGetBarcodeString(h, 0, nullptr, 100), 8);
    EXPECT_EQ(fGetBarcodeStringW(h, 0, nullptr, 100), 8);
    EXPECT_EQ(fGetBarcodeString(h, 0, text, 0), 8);
    EXPECT_EQ(fGetBarcodeParams(h, 0, nullptr), -1);
    fGetBarcodeBoundStart(h, 0, nullptr, nullptr, nullptr, nullptr);
    fGetBarcodeBoundEnd(h, 0, nullptr, nullptr, nullptr, nullptr);
    // With one result only index 0 is valid. The list holds its neighbours on both sides, -1 and
    // 1, and the two ends of the integer range.
    for (int32_t index : {-1, 1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(fGetBarcodeString(h, index, text, sizeof text), -1) << index;
        EXPECT_EQ(fGetBarcodeType(h, index), 0) << index;
        EXPECT_EQ(fGetBarcodeParams(h, index, "DM_DIM1"), -1) << index;
    }

    // A destroyed reader is a dead handle.
    ReaderHandle dead = fCreateReader();
    // Destroying twice, and destroying 0, must do nothing, so a host may clean up without tracking
    // what it has already released.
    fDestroyReader(dead);
    fDestroyReader(dead);
    fDestroyReader(0);
    // A dead reader gives 0 for a usable buffer, yet the null DIB on the next line still gives -1.
    // The bad argument's failure value therefore wins over the dead handle's 0.
    EXPECT_EQ(fReadBarcodeBuffer(dead, bytes, sizeof bytes, 2), 0);
    EXPECT_EQ(fReadBarcodeDIB(dead, nullptr), -1);
    EXPECT_EQ(fGetNumBarcodes(dead), 0);
}

TEST(HostileInput, OptionNamesOfAnyLengthAndEncoding) {
    Reader reader;
    for (size_t length : {size_t{0}, size_t{29}, size_t{30}, size_t{99}, size_t{100}, size_t{5000}}) {
        const std::string name(length, 'Q');
        fSetOption(reader.handle, name.c_str(), 1);
        std::vector<uint16_t> wide(length, u'W');
        // The vector is filled with exactly length units and has no terminator of its own, so one
        // is added. Length 0 thus becomes an empty name, not a null one.
        wide.push_back(0);
        fSetOptionW(reader.handle, wide.data(), 2);
    }
    // Lone and reversed surrogates, the highest units and a 4-byte character at the cut.
    const std::vector<std::vector<uint16_t>> wideNames = {
        {0xD800, 0}, {0xDC00, 0xD800, 0}, {0xFFFF, 0xFFFE, 0},
        {u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A',
         u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', u'A', 0xD83D, 0xDE00, 0},
    };
    // The pair 0xD83D 0xDE00 is a single character above the 16-bit range and takes four bytes in
    // UTF-8. The lone and reversed halves have no valid UTF-8 form, so a conversion must cope with
    // them without reading past the terminator.
    for (const std::vector<uint16_t>& name : wideNames) fSetOptionW(reader.handle, name.data(), 3);
    // Thousands of distinct options stay harmless to a read.
    for (int i = 0; i < 3000; ++i) fSetOption(reader.handle, ("OPTION_" + std::to_string(i)).c_str(), i);
    // A white page holds no barcode, so 0 shows that the reader still completes a normal read
    // after all the odd names.
    EXPECT_EQ(ReadImage(reader, FlatPage(20, 20, 255)), 0);
}

TEST(HostileInput, FormatCodes) {
    Reader reader;
    const std::vector<uint8_t> png = kivtest::ReadBytes(Code39Png());
    ASSERT_FALSE(png.empty());
    // The interface takes a signed 32-bit size, so the cast is made once here and used for each
    // case.
    const int32_t size = static_cast<int32_t>(png.size());
    // A null error means the text is not compared with a set wording, though an expected -1 still
    // requires some text.
    struct Case {
        int32_t format;
        int32_t expected;  // -2: a count or a failure
        const char* error;
    };
    // The bytes are the same valid PNG for each row, and only the code changes. Taking the low 8
    // bits, 0x102 becomes 2 and reads as PNG, 0x100 becomes 0 and gives the same message as 0, and
    // 0x1FF, -1 and INT_MAX all become 255.
    const Case cases[] = {
        {0, -1, "Cannot identify the supported file format by extension"},
        {0x100, -1, "Cannot identify the supported file format by extension"},
        {255, -1, nullptr},
        {0x1FF, -1, nullptr},
        {-1, -1, nullptr},
        {2, 1, nullptr},
        {0x102, 1, nullptr},  // only the low 8 bits count
        {1, -2, nullptr},
        {6, -2, nullptr},
        {254, -2, nullptr},
        {INT_MIN, -2, nullptr},
        {INT_MAX, -1, nullptr},
    };
    for (const Case& c : cases) {
        const int32_t result = fReadBarcodeBuffer(reader.handle, png.data(), size, c.format);
        if (c.expected == -2) {
            ExpectCountOrFailure(reader, result, "format " + std::to_string(c.format));
        } else {
            EXPECT_EQ(result, c.expected) << "format " << c.format << ": " << reader.Error();
        }
        if (c.expected == -1) {
            EXPECT_FALSE(reader.Error().empty()) << c.format;
        }
        if (c.error != nullptr) {
            EXPECT_EQ(reader.Error(), c.error) << c.format;
        }
    }
    // A PDF buffer that is not a PDF fails whether or not the extension is there.
    EXPECT_EQ(fReadBarcodeBuffer(reader.handle, png.data(), size, 5), -1);
}

TEST(HostileInput, DamagedFilesOfEveryFormat) {
    // One reader takes all the damaged inputs in turn, so state left behind by a failed load would
    // disturb the next one and show up here.
    Reader reader;
    struct Source {
        int32_t format;
        std::string path;
    };
    const Source sources[] = {
        {1, Code39As("bmp", "-type Grayscale")},
        {2, Code39Png()},
        {3, Code39As("jpg")},
        {4, Code39As("tif", "-compress LZW")},
        {4, Code39As("g4.tif", "-monochrome -compress Group4")},
    };
    // A constant seed gives the same sequence on each run, so a failure reported as "damaged 9"
    // can be reproduced from the same source files.
    std::mt19937 random(12345);
    for (const Source& source : sources) {
        const std::vector<uint8_t> whole = kivtest::ReadBytes(source.path);
        // The cuts below need more than 64 bytes to stay inside the file, and whole[0] needs at
        // least one. An empty result from a failed conversion also stops here, before it could
        // pass as damage.
        ASSERT_GT(whole.size(), 64u) << source.path;
        std::vector<std::vector<uint8_t>> damaged;
        // The order matters: the empty input, the single byte and the 8-byte prefix must stay the
        // first three, because the loop below sends indexes 0 to 2 through a file as well.
        damaged.push_back({});
        damaged.push_back({whole[0]});
        for (size_t length : {size_t{8}, size_t{16}, size_t{40}, size_t{64}, whole.size() / 3, whole.size() / 2,
                              whole.size() - 1}) {
            damaged.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        }
        // The header kept, the rest garbage; and bytes flipped all through.
        std::vector<uint8_t> garbage = whole;
        // The first 32 bytes survive, so a decoder may recognise the file and go on to meet random
        // data behind its signature.
        for (size_t i = 32; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(random());
        damaged.push_back(garbage);
        std::vector<uint8_t> flipped = whole;
        // The step is 1 to 37 bytes, so the damage lands at uneven distances through headers and
        // pixel data alike.
        for (size_t i = 0; i < flipped.size(); i += 1 + random() % 37) {
            // The XOR value runs from 1 to 255 and is never 0, so each byte visited really
            // changes.
            flipped[i] ^= static_cast<uint8_t>(1 + random() % 255);
        }
        damaged.push_back(flipped);

        for (size_t i = 0; i < damaged.size(); ++i) {
            const std::vector<uint8_t>& bytes = damaged[i];
            const std::string what = source.path + " damaged " + std::to_string(i);
            // A heap copy of exactly the damaged length, so that the sanitizer sees any over-read.
            std::vector<uint8_t> exact(bytes);
            // An empty vector may return either null or a non-null pointer from data(), so null is
            // passed explicitly to keep the case the same everywhere.
            const int32_t result = fReadBarcodeBuffer(reader.handle, exact.empty() ? nullptr : exact.data(),
                                                      static_cast<int32_t>(exact.size()), source.format);
            ExpectCountOrFailure(reader, result, what);
            // The prefixes of 0, 1, 8, 16 and 40 bytes must fail outright. Longer cuts may still
            // yield part of an image, so for them the check above accepts a count as well.
            if (bytes.size() < 64) {
                EXPECT_EQ(result, -1) << what;
            }
            if (i < 3) {
                // fReadBarcode takes no format code, so the file must carry the right ending. For
                // "hostile39.g4.tif" extension() gives ".tif" and substr(1) drops the dot, which
                // makes "damaged.tif".
                const std::string file = kivtest::ScratchPath(
                    "damaged." + std::filesystem::path(source.path).extension().string().substr(1));
                ASSERT_TRUE(kivtest::WriteBytes(file, bytes));
                EXPECT_EQ(fReadBarcode(reader.handle, file.c_str()), -1) << what;
                // The text is the same for each format, so a host can rely on it whichever decoder
                // refused the file.
                EXPECT_EQ(reader.Error(), "Cannot load image file") << what;
            }
        }
    }
    // Pure noise under every format code.
    std::vector<uint8_t> noise(4096);
    // Drawn from the same generator after the damage above, so adding a draw earlier changes these
    // bytes too.
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    for (int32_t format = 1; format <= 5; ++format) {
        EXPECT_EQ(fReadBarcodeBuffer(reader.handle, noise.data(), static_cast<int32_t>(noise.size()), format), -1);
    }
}

// A BMP file of an 8 x 8 grey page with a 256-entry palette, and enough zero bytes after it
// for any header that promises a little more.
std::vector<uint8_t> SmallBmp() {
    // File header 14, info header 40, palette 256 * 4 and 512 bytes behind, 1590 in all. The 8 x 8
    // pixels take only 64 of the last 512, which leaves 448 spare for headers that claim slightly
    // more.
    std::vector<uint8_t> bmp(14 + 40 + 1024 + 512, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    // Pixels start at 14 + 40 + 1024 = 1078, right after the palette.
    Put32(bmp, 10, 14 + 40 + 1024);
    Put32(bmp, 14, 40);
    Put32(bmp, 18, 8);
    Put32(bmp, 22, 8);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, 8);
    // Palette entries are four bytes each from offset 54. The three colour bytes get the same
    // value, which makes entry i the grey i, and the fourth stays 0. The last entry writes bytes
    // 1074 to 1076, just short of the pixels at 1078.
    for (int i = 0; i < 256; ++i) bmp[54 + i * 4] = bmp[55 + i * 4] = bmp[56 + i * 4] = static_cast<uint8_t>(i);
    return bmp;
}

// The same page at 32 bits with a 124-byte header, bit masks and an embedded colour profile.
std::vector<uint8_t> SmallBmpV5() {
    // File header 14, header 124, pixels 8 * 8 * 4 = 256 and 512 zero bytes behind them, 906 in
    // all. There is no palette, so the pixels start at 138.
    std::vector<uint8_t> bmp(14 + 124 + 8 * 8 * 4 + 512, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    Put32(bmp, 10, 14 + 124);
    Put32(bmp, 14, 124);
    Put32(bmp, 18, 8);
    Put32(bmp, 22, 8);
    Put16(bmp, 26, 1);
    Put16(bmp, 28, 32);
    Put32(bmp, 30, 3);  // bit fields
    // The four masks lie 40 to 52 bytes into the header, which is 54 to 66 in the file: red,
    // green, blue and alpha, one byte of the pixel each and none overlapping.
    Put32(bmp, 54, 0x00FF0000);
    Put32(bmp, 58, 0x0000FF00);
    Put32(bmp, 62, 0x000000FF);
    Put32(bmp, 66, 0xFF000000);
    Put32(bmp, 70, 0x4D424544);  // an embedded profile ("MBED")
    // An offset of 124 from the header's start is byte 138 of the file, where the pixels begin
    // too. The 16 profile bytes are therefore the first pixel bytes, all 0xFF.
    Put32(bmp, 14 + 112, 124);  // profile offset from the header's start
    Put32(bmp, 14 + 116, 16);   // profile size
    // Only the 256 pixel bytes are set, which makes the page white; the tail stays zero.
    for (size_t i = 14 + 124; i < 14 + 124 + 256; ++i) bmp[i] = 0xFF;
    return bmp;
}

TEST(HostileInput, AbsurdBmpAndDibHeaders) {
    Reader reader;
    // Each row changes one field of an otherwise valid file, so a failure points straight at that
    // field.
    struct Field {
        const char* name;
        size_t offset;  // in the file
        int width;      // 2 or 4 bytes
        uint32_t value;
    };
    // Offsets count from the start of the file, so they include the 14-byte file header: the width
    // at 18 sits 4 bytes into the DIB. Negative sizes are stored in two's complement, so -8 is
    // written as 0xFFFFFFF8.
    const Field fields[] = {
        {"width 0", 18, 4, 0},
        {"width -8", 18, 4, static_cast<uint32_t>(-8)},
        {"width huge", 18, 4, 0x7FFFFFFF},
        {"width 40000", 18, 4, 40000},
        {"height 0", 22, 4, 0},
        {"height INT_MIN", 22, 4, 0x80000000u},
        {"height huge", 22, 4, 0x7FFFFFFF},
        {"height -40000", 22, 4, static_cast<uint32_t>(-40000)},
        {"planes 0", 26, 2, 0},
        {"planes 9", 26, 2, 9},
        {"bit count 0", 28, 2, 0},
        {"bit count 3", 28, 2, 3},
        {"bit count 7", 28, 2, 7},
        {"bit count 64", 28, 2, 64},
        {"bit count 65535", 28, 2, 65535},
        {"compression 99", 30, 4, 99},
        {"compression RLE8 on garbage", 30, 4, 1},
        {"compression bitfields", 30, 4, 3},
        {"colours used huge", 46, 4, 0xFFFFFFFF},
        {"colours used 257", 46, 4, 257},
        {"header size 0", 14, 4, 0},
        {"header size 7", 14, 4, 7},
        {"header size 1000", 14, 4, 1000},
        {"header size huge", 14, 4, 0xFFFFFFF0},
        {"pixel offset beyond the file", 10, 4, 0x7FFFFFFF},
        {"pixel offset in the header", 10, 4, 2},
    };
    {
        std::vector<uint8_t> bmp = SmallBmp();
        // The unpatched page must load and hold no barcode. Without this baseline, the failures
        // accepted in the loop below would say nothing about the patched field.
        ASSERT_EQ(fReadBarcodeBuffer(reader.handle, bmp.data(), static_cast<int32_t>(bmp.size()), 1), 0)
            << reader.Error();
    }
    for (const Field& field : fields) {
        std::vector<uint8_t> bmp = SmallBmp();
        // The size of the write matters: four bytes at 26 would replace the planes and also the
        // bit count at 28, and the case would then test two fields at once.
        if (field.width == 2) Put16(bmp, field.offset, field.value);
        else Put32(bmp, field.offset, field.value);
        ExpectCountOrFailure(reader, fReadBarcodeBuffer(reader.handle, bmp.data(), static_cast<int32_t>(bmp.size()), 1),
                             std::string("BMP ") + field.name);
        // The same header as a DIB, where only the header's own claims bound the memory: those
        // refused by the header alone never touch pixels, the rest stay within the zero tail.
        if (field.offset >= 14 && field.value != 0xFFFFFFFF && field.value != 0x7FFFFFFF && field.value != 1000 &&
            field.value != 0xFFFFFFF0 && field.value != 40000 && field.value != static_cast<uint32_t>(-40000)) {
            // The DIB call takes no length, so nothing but the header tells the reader where the
            // memory ends. Any new row whose claim reaches past this buffer must be added to the
            // exclusions above. Offsets below 14 are left out because a DIB has no file header.
            ExpectCountOrFailure(reader, fReadBarcodeDIB(reader.handle, bmp.data() + 14),
                                 std::string("DIB ") + field.name);
        }
    }
    // Bit masks and colour profiles that make no sense.
    struct MaskField {
        const char* name;
        size_t offset;
        uint32_t value;
    };
    // Each row patches one field of the 124-byte header. Setting green to 1 puts its single bit
    // inside the blue mask 0xFF, and setting blue to 0x00FFFF00 makes it cover red and green bits.
    // A profile offset of 100000 points far past the 906 bytes of the file.
    const MaskField maskFields[] = {
        {"red mask 0", 54, 0},
        {"all masks one bit", 58, 0x00000001},
        {"overlapping masks", 62, 0x00FFFF00},
        {"mask of every bit", 54, 0xFFFFFFFF},
        {"alpha mask of every bit", 66, 0xFFFFFFFF},
        {"profile offset huge", 14 + 112, 0x7FFFFFF0},
        {"profile size huge", 14 + 116, 0xFFFFFFFF},
        {"profile beyond the file", 14 + 112, 100000},
        {"bit fields at 16 bits", 28, 16},
        {"bit fields at 8 bits", 28, 8},
    };
    {
        std::vector<uint8_t> bmp = SmallBmpV5();
        EXPECT_EQ(fReadBarcodeBuffer(reader.handle, bmp.data(), static_cast<int32_t>(bmp.size()), 1), 0)
            << reader.Error();
    }
    for (const MaskField& field : maskFields) {
        std::vector<uint8_t> bmp = SmallBmpV5();
        // The bit count at 28 is two bytes wide. A four-byte write would also clear the
        // compression field at 30, and the case would no longer have bit fields.
        if (field.offset == 28) Put16(bmp, field.offset, field.value);
        else Put32(bmp, field.offset, field.value);
        ExpectCountOrFailure(reader, fReadBarcodeBuffer(reader.handle, bmp.data(), static_cast<int32_t>(bmp.size()), 1),
                             std::string("BMP ") + field.name);
    }

    // Width and height far beyond the limits, as a DIB: refused before any pixel is read.
    for (uint32_t width : {0x7FFFFFFFu, 0x80000000u, 40000u}) {
        std::vector<uint8_t> bmp = SmallBmp();
        // The same value goes into width and height, so 0x80000000 arrives as INT_MIN in both. The
        // buffer behind the header is still only the small page, so a reader that went on to the
        // pixels would run off its end.
        Put32(bmp, 18, width);
        Put32(bmp, 22, width);
        EXPECT_EQ(fReadBarcodeDIB(reader.handle, bmp.data() + 14), -1) << width;
        EXPECT_EQ(reader.Error(), "Cannot load bitmap.");
    }
}

// PNG files assembled chunk by chunk with valid checksums, so that the decoder gets past its
// integrity checks and meets the absurd values themselves. Pixel data is stored uncompressed.
uint32_t Crc32(const uint8_t* bytes, size_t size, uint32_t crc = 0) {
    // The register is inverted on entry and again on return, so a default of 0 starts it at all
    // ones, as PNG requires. It also means an earlier result can be passed in as crc to continue
    // over more bytes.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // Subtracting the lowest bit from 0 gives a mask: 0 - 1 is 0xFFFFFFFF and applies the
        // polynomial, 0 - 0 is 0 and leaves only the shift. This avoids a branch for each bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    // Appends the high byte first, as PNG and zlib want, unlike Put32, which overwrites low byte
    // first. The value 8 becomes 00 00 00 08. The shift must be signed, because the loop ends when
    // it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void AddChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    // The length counts the data alone, while the checksum covers type and data but not the
    // length. An empty chunk such as IEND therefore has length 0 and still a checksum over its
    // four type letters.
    PutBig32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBig32(png, Crc32(body.data(), body.size()));
}

// A zlib stream of stored blocks.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& raw) {
    // A zlib header that declares deflate; the two bytes read as 0x7801 = 30721 = 31 * 991, and
    // zlib demands a multiple of 31.
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t at = 0;
    // The test comes last, so empty input still gives one final block of length 0. A plain while
    // loop would leave a stream without any block.
    do {
        // A stored block holds its length in 16 bits, so longer data is split: 70000 bytes become
        // blocks of 65535 and 4465.
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // The lowest bit marks the last block and must be set on exactly one of them. The other
        // bits stay 0, which means stored data and a header padded to a whole byte.
        out.push_back(at + n == raw.size() ? 1 : 0);
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        // The length is repeated with its bits inverted, low byte first. For 72 bytes the four
        // bytes are 48 00 B7 FF.
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    // The Adler-32 checksum over the raw bytes, not over the blocks. Reducing both sums at each
    // byte keeps them below 65521, so neither can overflow and b fits the upper 16 bits.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

// The defaults describe a valid 8 x 8 white grey image, so a case states only what it makes wrong.
// The with... flags are separate from the vectors so that an empty palette chunk can be written,
// which differs from having no palette chunk.
struct PngLayout {
    uint32_t width = 8, height = 8;
    uint8_t depth = 8, colourType = 0, interlace = 0;
    std::vector<uint8_t> palette;  // RGB triples
    std::vector<uint8_t> transparency;
    bool withPalette = false, withTransparency = false, withData = true;
    size_t rowBytes = 0;       // 0: as the header says
    uint8_t filter = 0;
    uint8_t fill = 0xFF;
    int32_t extraRows = 0;     // more (or, negative, fewer) rows than the header says
};

std::vector<uint8_t> MakePng(const PngLayout& layout) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, layout.width);
    PutBig32(header, layout.height);
    // Width and height take 8 bytes and these five complete the 13 of an IHDR. The two zeros are
    // the compression and filter methods, the only values PNG defines.
    header.insert(header.end(), {layout.depth, layout.colourType, 0, 0, layout.interlace});
    AddChunk(png, "IHDR", header);
    // PNG wants the palette before the transparency and both before the pixel data, so the order
    // of these calls is part of a valid file.
    if (layout.withPalette) AddChunk(png, "PLTE", layout.palette);
    if (layout.withTransparency) AddChunk(png, "tRNS", layout.transparency);
    if (layout.withData) {
        // Samples per pixel by colour type: grey 1, RGB 3, palette 1, grey with alpha 2, RGBA 4.
        // Types 1 and 5 do not exist and hold 0, which max raises to 1. Types of 7 and up never
        // index the table.
        static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
        const int channels = layout.colourType < 7 ? std::max(1, kChannels[layout.colourType]) : 1;
        // Bits are rounded up to whole bytes: 8 pixels at 1 bit give (8 + 7) / 8 = 1, and at 32
        // bits 32. The width is capped at 4096, so a header that claims 2^31 - 1 pixels costs the
        // test 4096 bytes a row and leaves the data short of the claim.
        const size_t rowBytes =
            layout.rowBytes != 0
                ? layout.rowBytes
                : (static_cast<size_t>(std::min<uint32_t>(layout.width, 4096)) * layout.depth * channels + 7) / 8;
        // Worked out in signed 64 bits, because extraRows may be negative. A height of 8 with -4
        // gives 4 rows, with 100 gives 108, and 40000 is capped at 4096 first. The outer max keeps
        // a large negative value from going below zero.
        const int64_t rows = std::max<int64_t>(0, std::min<int64_t>(layout.height, 4096) + layout.extraRows);
        std::vector<uint8_t> raw;
        for (int64_t y = 0; y < rows; ++y) {
            // Each row starts with its filter byte, so the default image has 8 * (1 + 8) = 72 raw
            // bytes. Rows are laid out plainly even when the header asks for interlacing.
            raw.push_back(layout.filter);
            raw.insert(raw.end(), rowBytes, layout.fill);
        }
        AddChunk(png, "IDAT", Stored(raw));
    }
    AddChunk(png, "IEND", {});
    return png;
}

TEST(HostileInput, AbsurdPngChunks) {
    Reader reader;
    struct Case {
        const char* name;
        PngLayout layout;
    };
    std::vector<Case> cases;
    // Each call starts from a fresh default layout and stores it, so no change leaks from one case
    // into the next.
    auto add = [&](const char* name, auto change) {
        PngLayout layout;
        change(layout);
        cases.push_back({name, layout});
    };
    add("plain 8-bit grey", [](PngLayout&) {});
    add("width 0", [](PngLayout& p) { p.width = 0; });
    add("height 0", [](PngLayout& p) { p.height = 0; });
    // The row bytes are capped in MakePng, so the header promises vastly more than the file holds
    // and the decoder has to act on the claim itself.
    add("width 2^31 - 1", [](PngLayout& p) { p.width = 0x7FFFFFFF; });
    add("height 40000", [](PngLayout& p) { p.height = 40000; });
    add("depth 3", [](PngLayout& p) { p.depth = 3; });
    add("depth 0", [](PngLayout& p) { p.depth = 0; });
    add("depth 32", [](PngLayout& p) { p.depth = 32; });
    add("colour type 1", [](PngLayout& p) { p.colourType = 1; });
    add("colour type 5", [](PngLayout& p) { p.colourType = 5; });
    add("colour type 7", [](PngLayout& p) { p.colourType = 7; });
    add("interlace 2", [](PngLayout& p) { p.interlace = 2; });
    add("palette type without palette", [](PngLayout& p) { p.colourType = 3; });
    add("palette of 0 entries", [](PngLayout& p) {
        p.colourType = 3;
        p.withPalette = true;
    });
    add("palette of 257 entries", [](PngLayout& p) {
        p.colourType = 3;
        p.withPalette = true;
        p.palette.assign(257 * 3, 0x80);
    });
    // The fill byte is the palette index at 8 bits, so each pixel asks for entry 255 of a palette
    // that ends at 1.
    add("palette of 2 entries, index 255 used", [](PngLayout& p) {
        p.colourType = 3;
        p.withPalette = true;
        p.palette = {0, 0, 0, 255, 255, 255};
        p.fill = 0xFF;
    });
    add("1-bit palette of 1 entry, index 1 used", [](PngLayout& p) {
        p.colourType = 3;
        p.depth = 1;
        p.withPalette = true;
        p.palette = {0, 0, 0};
        p.fill = 0xFF;
    });
    // At 4 bits the byte 0xFF holds two pixels of index 15, while the palette ends at 2.
    add("4-bit palette of 3 entries, index 15 used", [](PngLayout& p) {
        p.colourType = 3;
        p.depth = 4;
        p.withPalette = true;
        p.palette = {0, 0, 0, 9, 9, 9, 255, 255, 255};
        p.fill = 0xFF;
    });
    // Offers 200 alpha values for two colours, so a decoder that copies by chunk length would
    // overrun a table sized by the palette.
    add("transparency longer than the palette", [](PngLayout& p) {
        p.colourType = 3;
        p.withPalette = true;
        p.palette = {0, 0, 0, 255, 255, 255};
        p.withTransparency = true;
        p.transparency.assign(200, 0);
    });
    // The grey level is a 16-bit value even for 8-bit images, so 0xFFFF is a level that no pixel
    // of this depth can have.
    add("grey transparency of 65535 at 8 bits", [](PngLayout& p) {
        p.withTransparency = true;
        p.transparency = {0xFF, 0xFF};
    });
    add("grey transparency of 1 byte", [](PngLayout& p) {
        p.withTransparency = true;
        p.transparency = {0x10};
    });
    add("16-bit palette", [](PngLayout& p) {
        p.colourType = 3;
        p.depth = 16;
        p.withPalette = true;
        p.palette = {0, 0, 0};
    });
    add("no pixel data", [](PngLayout& p) { p.withData = false; });
    add("half the rows", [](PngLayout& p) { p.extraRows = -4; });
    // Eight rows of 1 + 3 bytes give 32, where the header calls for 72, so the data ends partway
    // through the fourth row.
    add("rows too short", [](PngLayout& p) { p.rowBytes = 3; });
    add("rows too long", [](PngLayout& p) { p.rowBytes = 100; });
    add("extra rows", [](PngLayout& p) { p.extraRows = 100; });
    // PNG defines filter types 0 to 4, so 5 is the first undefined one.
    add("filter type 5", [](PngLayout& p) { p.filter = 5; });
    // This filter predicts from the row above, and the first row has none. The decoder must take
    // zeros there instead of reading in front of its buffer.
    add("paeth filter on the first row", [](PngLayout& p) { p.filter = 4; });
    // A single pixel falls in the first interlace pass and leaves the other six empty, so the
    // plain layout of one filter byte and 8 sample bytes is also the right interlaced one.
    add("interlaced 16-bit RGBA of 1 x 1", [](PngLayout& p) {
        p.width = p.height = 1;
        p.depth = 16;
        p.colourType = 6;
        p.interlace = 1;
    });
    // Interlaced, 3 x 3 pixels need 9 bytes plus a filter byte for each of 6 pass rows, 15 in all.
    // The plain layout supplies 3 * (1 + 3) = 12, so the decoder runs out in the last passes.
    add("interlaced with the data of a plain image", [](PngLayout& p) {
        p.interlace = 1;
        p.width = p.height = 3;
    });
    for (const Case& c : cases) {
        const std::vector<uint8_t> png = MakePng(c.layout);
        const int32_t result = fReadBarcodeBuffer(reader.handle, png.data(), static_cast<int32_t>(png.size()), 2);
        // Only the unchanged layout has a set outcome. Decoders may differ on faults such as
        // surplus rows, so the other cases accept a count or an explained failure.
        if (std::string(c.name) == "plain 8-bit grey") {
            EXPECT_EQ(result, 0) << c.name << ": " << reader.Error();
        } else {
            ExpectCountOrFailure(reader, result, c.name);
        }
    }
}

TEST(HostileInput, ImpossibleBitmaps) {
    Reader reader;
    // Large enough for 64 x 64 pixels at 32 bits, so the 8-bit bitmaps that may load are fully
    // backed by memory.
    std::vector<uint8_t> bits(64 * 64 * 4, 0xFF);
    enum Outcome { kLoads, kRefused, kEither };
    struct Case {
        const char* name;
        KivBitmap bitmap;
        Outcome outcome;
    };
    // After the leading 0 come width, height, bytes per row, planes, bits per pixel and the pixel
    // pointer. The row cases sit one byte under the need: 64 pixels take 64 bytes at 8 bits, 192
    // at 24 bits and 8 at 1 bit, so 63, 191 and 7 must be refused.
    const Case cases[] = {
        {"good 8-bit", {0, 64, 64, 64, 1, 8, bits.data()}, kLoads},
        {"widthBytes too small", {0, 64, 64, 63, 1, 8, bits.data()}, kRefused},
        {"widthBytes 0", {0, 64, 64, 0, 1, 8, bits.data()}, kRefused},
        {"widthBytes negative", {0, 64, 64, -64, 1, 8, bits.data()}, kRefused},
        {"widthBytes too small at 24 bits", {0, 64, 16, 64 * 3 - 1, 1, 24, bits.data()}, kRefused},
        {"widthBytes too small at 1 bit", {0, 64, 64, 7, 1, 1, bits.data()}, kRefused},
        {"0 planes", {0, 64, 64, 64, 0, 8, bits.data()}, kEither},
        {"3 planes", {0, 64, 64, 64, 3, 8, bits.data()}, kRefused},
        {"0 bits", {0, 64, 64, 64, 1, 0, bits.data()}, kRefused},
        {"2 bits", {0, 64, 64, 64, 1, 2, bits.data()}, kRefused},
        {"7 bits", {0, 64, 64, 64, 1, 7, bits.data()}, kRefused},
        {"12 bits", {0, 64, 64, 64, 1, 12, bits.data()}, kRefused},
        {"64 bits", {0, 16, 16, 128, 1, 64, bits.data()}, kRefused},
        {"65535 bits", {0, 1, 1, 64, 1, 65535, bits.data()}, kRefused},
        {"width 0", {0, 0, 64, 64, 1, 8, bits.data()}, kRefused},
        {"height -1", {0, 64, -1, 64, 1, 8, bits.data()}, kRefused},
        {"width INT_MAX", {0, INT_MAX, 1, INT_MAX, 1, 8, bits.data()}, kRefused},
        {"height huge", {0, 1, 0x40000000, 4, 1, 8, bits.data()}, kRefused},
        {"no bits", {0, 64, 64, 64, 1, 8, nullptr}, kRefused},
    };
    for (const Case& c : cases) {
        const int32_t result = fReadBarcodeBitmap(reader.handle, &c.bitmap, nullptr);
        if (c.outcome == kLoads) {
            EXPECT_EQ(result, 0) << c.name << ": " << reader.Error();
        } else if (c.outcome == kEither) {
            ExpectCountOrFailure(reader, result, c.name);
        } else {
            // A refusal has to give both the failure value and this exact text, whichever field
            // was at fault.
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(reader.Error(), "Cannot load bitmap.") << c.name;
        }
    }
    // A palette claiming more entries than the depth holds: the extra ones are ignored.
    std::vector<uint8_t> paletteBytes(4 + 65535 * 4, 0);
    KivPalette* palette = reinterpret_cast<KivPalette*>(paletteBytes.data());
    palette->numEntries = 65535;
    KivBitmap bitmap{0, 64, 64, 64, 1, 8, bits.data()};
    EXPECT_EQ(fReadBarcodeBitmap(reader.handle, &bitmap, palette), 0) << reader.Error();
    // The other end of the range: a palette is given but has no entries, and the page must still
    // load.
    palette->numEntries = 0;
    EXPECT_EQ(fReadBarcodeBitmap(reader.handle, &bitmap, palette), 0) << reader.Error();
}

TEST(HostileInput, DegeneratePagesThroughEverySymbologyAndDirection) {
    Reader reader;
    fSetBarcodesToRead(reader.handle, 100);
    struct Page {
        int32_t width, height;
        uint8_t value;
    };
    const Page pages[] = {
        {1, 1, 0},   {1, 1, 255}, {1, 300, 0}, {300, 1, 0}, {2, 300, 255}, {300, 2, 0},
        {3, 3, 128}, {150, 150, 0}, {150, 150, 255}, {32767, 1, 0}, {1, 32767, 255}, {32767, 2, 255},
    };
    for (int32_t threshold : {0, 128, 255}) {
        fSetThresholdLevel(reader.handle, threshold);
        for (const Page& page : pages) {
            const std::string what = std::to_string(page.width) + "x" + std::to_string(page.height) + " of " +
                                     std::to_string(page.value) + " at " + std::to_string(threshold);
            // A page of one flat value has no edges, so any count above 0 would be a false find.
            EXPECT_EQ(ReadImage(reader, FlatPage(page.width, page.height, page.value)), 0) << what;
            // The same page at one bit per pixel.
            std::vector<uint8_t> bits(static_cast<size_t>((page.width + 31) / 32 * 4) * page.height,
                                      page.value >= 128 ? 0xFF : 0x00);
            // Rows at one bit per pixel are padded to 32 bits, and the stride must match the
            // buffer made above: a width of 1 takes 4 bytes, 300 takes 40 and 32767 takes 4096.
            EXPECT_EQ(ReadImage(reader, ImageCreateFromPixels(bits.data(), page.width, page.height, 1,
                                                              (page.width + 31) / 32 * 4, 1, nullptr, 0)),
                      0)
                << what << " (1 bit)";
        }
    }
    // Pages that are all edges: a checkerboard of single pixels, noise, and bars of random widths
    // on every row (a start and stop pattern candidate for every linear decoder on every line).
    fSetThresholdLevel(reader.handle, 0);
    std::mt19937 random(7);
    constexpr int32_t kSide = 240;
    std::vector<uint8_t> checker(kSide * kSide), noise(kSide * kSide), bars(kSide * kSide);
    // i % kSide is the column and i / kSide the row, so the colour flips with each step in either
    // direction.
    for (size_t i = 0; i < checker.size(); ++i) checker[i] = ((i % kSide + i / kSide) % 2) ? 255 : 0;
    for (uint8_t& value : noise) value = static_cast<uint8_t>(random());
    // The loop has no step of its own, since x advances in the inner loop. That loop checks x
    // again because a bar of 1 to 4 pixels may reach the right edge before its full width. The
    // first bar is light.
    for (int32_t x = 0, dark = 0; x < kSide;) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 4);
        for (int32_t k = 0; k < width && x < kSide; ++k, ++x) {
            for (int32_t y = 0; y < kSide; ++y) bars[static_cast<size_t>(y) * kSide + x] = dark ? 0 : 255;
        }
        dark = !dark;
    }
    for (const std::vector<uint8_t>* page : {&checker, &noise, &bars}) {
        // Only a failure is ruled out: random patterns could by chance form something that
        // decodes, so the count itself is left open.
        EXPECT_GE(ReadImage(reader, ImageCreateFromPixels(page->data(), kSide, kSide, 8, kSide, 1, nullptr, 0)), 0);
    }
}

// The driver's morphology options change the host's own image in place, at every depth, also on
// pages too small to have neighbours on every side.
TEST(HostileInput, MorphologyOnTinyPagesOfEveryDepth) {
    Reader reader;
    for (const char* option : {"DILATE", "ERODE", "DESPECKLE"}) fSetOption(reader.handle, option, 1);
    // Two entries of four bytes, black and white, shared by the depths that use a palette. At 4
    // and 8 bits the random pixels can name indexes beyond these two, which the read must survive.
    const uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::mt19937 random(3);
    for (int32_t bpp : {1, 4, 8, 24, 32}) {
        for (const auto& size : {std::pair<int32_t, int32_t>{1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 7}, {33, 2}}) {
            // Rows are rounded up to 32 bits: 33 pixels at 1 bit take 8 bytes, and 5 pixels at 24
            // bits take 16.
            const int32_t stride = (size.first * bpp + 31) / 32 * 4;
            std::vector<uint8_t> pixels(static_cast<size_t>(stride) * size.second);
            for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(random());
            const ImageHandle image = ImageCreateFromPixels(pixels.data(), size.first, size.second, bpp, stride, 1,
                                                            bpp <= 8 ? palette : nullptr, bpp <= 8 ? 2 : 0);
            // Without this check a failed creation would go unnoticed, because reading with handle
            // 0 also gives the 0 expected below.
            ASSERT_NE(image, 0) << bpp << " bits " << size.first << "x" << size.second;
            EXPECT_EQ(fReadBarcodeImage(reader.handle, image), 0) << bpp << " bits " << size.first << "x" << size.second;
            // The read changes the image but must not release it; the host still owns the handle
            // and destroys it itself.
            EXPECT_TRUE(ImageIsValid(image));
            ImageDestroy(image);
        }
    }
}

TEST(HostileInput, ExtremeSettings) {
    Reader reader;
    const ReaderHandle h = reader.handle;
    const std::string png = Code39Png();
    ASSERT_FALSE(png.empty());
    // Establishes that the symbol reads with ordinary settings. The blocks below each put their
    // setting back when done, so an extreme value is tried on its own.
    ASSERT_EQ(fReadBarcode(h, png.c_str()), 1) << reader.Error();

    struct Rect {
        int32_t left, top, right, bottom;
    };
    // Includes rectangles off the page, inverted ones, empty ones and some whose width does not
    // fit 32 bits: INT_MAX - INT_MIN is 4294967295. Subtracting the edges before clamping them
    // would overflow.
    const Rect rects[] = {
        {1000, 1000, 2000, 2000}, {-50, -50, -1, -1},      {100, 80, 10, 5},       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {0, 0, 5, 0}, {5, 5, 5, 5},        {0, 1, INT_MAX, 1},
        {-1, 0, 0, INT_MAX},      {INT_MIN, 0, -1, 0},     {0, INT_MAX, 0, INT_MIN},
    };
    for (const Rect& r : rects) {
        fSetScanRect(h, r.left, r.top, r.right, r.bottom);
        const int32_t count = fReadBarcode(h, png.c_str());
        // A rectangle that misses the symbol is not an error, so 0 is accepted and only -1 fails.
        EXPECT_GE(count, 0) << r.left << "," << r.top << "," << r.right << "," << r.bottom << ": " << reader.Error();
    }
    fSetScanRect(h, INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(fReadBarcode(h, png.c_str()), 1) << "a rectangle around the whole page is clamped to it";
    fSetScanRect(h, 0, 0, 0, 0);

    for (int32_t interval : {INT_MAX, 100000, 1000, 2}) {
        fSetScanInterval(h, interval);
        EXPECT_GE(fReadBarcode(h, png.c_str()), 0) << "interval " << interval;
    }
    fSetScanInterval(h, 3);

    for (int32_t wanted : {0, -1, INT_MIN, INT_MAX}) {
        fSetBarcodesToRead(h, wanted);
        EXPECT_GE(fReadBarcode(h, png.c_str()), 0) << "wanted " << wanted;
    }
    fSetBarcodesToRead(h, 1);

    for (int32_t level : {255, 256, 1000, INT_MAX, -3, INT_MIN}) {
        fSetThresholdLevel(h, level);
        EXPECT_GE(fReadBarcode(h, png.c_str()), 0) << "threshold " << level;
    }
    fSetThresholdLevel(h, 0);

    // A PNG has a single page, so the page number must not matter and the symbol is found each
    // time.
    for (int32_t page : {INT_MAX, INT_MIN, -1, 2}) {
        fSetScanPage(h, page);
        EXPECT_EQ(fReadBarcode(h, png.c_str()), 1) << "page " << page;
    }
    fSetScanPage(h, 0);
}

TEST(HostileInput, ExtremeOptions) {
    const std::string png = Code39Png();
    ASSERT_FALSE(png.empty());
    struct Option {
        const char* name;
        int32_t value;
    };
    struct Case {
        const char* what;
        std::vector<Option> options;
    };
    // The threshold rows aim at the loop that steps between two levels. A step of 0 or below would
    // never arrive, and INT_MIN to INT_MAX by 1 would take 2^32 passes if followed literally. With
    // INT_MAX / 2 the levels are 0, 1073741823 and 2147483646, and the next addition overflows 32
    // bits.
    const Case cases[] = {
        {"QZREDUCER INT_MIN", {{"QZREDUCER", INT_MIN}}},
        {"QZREDUCER INT_MAX", {{"QZREDUCER", INT_MAX}}},
        {"morphology INT_MAX", {{"DILATE", INT_MAX}, {"ERODE", INT_MAX}, {"DESPECKLE", INT_MAX}}},
        {"morphology INT_MIN", {{"DILATE", INT_MIN}, {"ERODE", INT_MIN}, {"DESPECKLE", INT_MIN}}},
        {"step 0", {{"THRESHOLD_FROM", 0}, {"THRESHOLD_TO", 255}, {"THRESHOLD_STEP", 0}}},
        {"step -1", {{"THRESHOLD_FROM", 0}, {"THRESHOLD_TO", 255}, {"THRESHOLD_STEP", -1}}},
        {"step INT_MIN", {{"THRESHOLD_FROM", 255}, {"THRESHOLD_TO", 0}, {"THRESHOLD_STEP", INT_MIN}}},
        {"-1000 to 1000 by 1", {{"THRESHOLD_FROM", -1000}, {"THRESHOLD_TO", 1000}, {"THRESHOLD_STEP", 1}}},
        {"INT_MIN to INT_MAX by 1", {{"THRESHOLD_FROM", INT_MIN}, {"THRESHOLD_TO", INT_MAX}, {"THRESHOLD_STEP", 1}}},
        {"INT_MAX to INT_MAX by INT_MAX",
         {{"THRESHOLD_FROM", INT_MAX}, {"THRESHOLD_TO", INT_MAX}, {"THRESHOLD_STEP", INT_MAX}}},
        {"0 to INT_MAX by INT_MAX / 2",
         {{"THRESHOLD_FROM", 0}, {"THRESHOLD_TO", INT_MAX}, {"THRESHOLD_STEP", INT_MAX / 2}}},
        {"from above to", {{"THRESHOLD_FROM", 200}, {"THRESHOLD_TO", 100}, {"THRESHOLD_STEP", 10}}},
        {"PDF options extreme", {{"PDF_RENDER_DPI", INT_MAX}, {"PDF_RENDER_FMT", INT_MIN}}},
    };
    for (const Case& c : cases) {
        // A reader of its own per case, so that options do not pile up; Code 39 and QR Code
        // exercise both the linear and the matrix passes at every threshold.
        ReaderHandle h = fCreateReader();
        fSetReadCode39(h, 1);
        fSetReadQRCode(h, 1);
        for (const Option& option : c.options) fSetOption(h, option.name, option.value);
        // No option value may turn the read into a failure; whether the symbol is still found
        // under such settings is left open.
        EXPECT_GE(fReadBarcode(h, png.c_str()), 0) << c.what;
        fDestroyReader(h);
    }
}

// A grey page held top row first, to cut and turn symbols in memory.
struct GreyPage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    // No bounds check: x and y must lie within the page, which the callers ensure by their choice
    // of cuts and loop limits.
    uint8_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

GreyPage LoadGrey(const std::string& path) {
    // Stays empty, with width 0, when the file cannot be loaded or converted, so a caller has to
    // check the size before using the pixels.
    GreyPage page;
    const ImageHandle image = ImageCreateFromFile(path.c_str(), 2);
    if (image == 0 || ImageConvertToGrayScale(image) != 0) return page;
    page.width = ImageGetWidth(image);
    page.height = ImageGetHeight(image);
    // Stored rows are padded to a multiple of 4 bytes, so a width of 10 has a stride of 12.
    // GreyPage drops the padding, which is why At can multiply by the plain width.
    const int32_t stride = (page.width + 3) / 4 * 4;
    const uint8_t* bits = ImageGetBits(image);
    for (int32_t y = 0; y < page.height; ++y) {
        // With a height of 3, the top row y = 0 comes from stored row 2 and y = 2 from stored row
        // 0.
        const uint8_t* row = bits + static_cast<size_t>(page.height - 1 - y) * stride;  // rows stored last first
        page.pixels.insert(page.pixels.end(), row, row + page.width);
    }
    // The image goes only after the last row is copied, because bits points into it.
    ImageDestroy(image);
    return page;
}

// The part of the page from (left, top) of the given size, turned by quarter turns clockwise.
GreyPage CutAndTurn(const GreyPage& page, int32_t left, int32_t top, int32_t width, int32_t height, int turns) {
    GreyPage out;
    // An odd number of quarter turns swaps the sides of the result; the pixel count stays the
    // same.
    out.width = turns % 2 ? height : width;
    out.height = turns % 2 ? width : height;
    out.pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            // Works backwards: for each output pixel it finds the source pixel, so none is left
            // unset. After one turn the top left corner comes from the bottom left of the cut,
            // after two from the bottom right and after three from the top right. The cut must lie
            // within the page.
            int32_t sx = x, sy = y;
            if (turns == 1) sx = y, sy = height - 1 - x;
            if (turns == 2) sx = width - 1 - x, sy = height - 1 - y;
            if (turns == 3) sx = width - 1 - y, sy = x;
            out.pixels[static_cast<size_t>(y) * out.width + x] = page.At(left + sx, top + sy);
        }
    }
    return out;
}

// Symbols cut through by every page edge and turned every way, so that add-on searches, track
// extensions, corner snapping and matrix sampling run up against the page's ends.
TEST(HostileInput, SymbolsCutAtEveryEdge) {
    Reader reader;
    fSetBarcodesToRead(reader.handle, 10);
    const char* const symbols[] = {"-b EANX -d 590123412345+12345", "-b UPCE -d 0123456+12", "-b CODE128 -d Cut128",
                                   "-b QRCODE -d CUTQR", "-b CODE93 -d CUT93"};
    for (const char* arguments : symbols) {
        // The same file name serves each symbol in turn. That works because the page is loaded
        // into memory before the next symbol is made.
        const std::string path = kivtest::Zint(std::string(arguments) + " --scale=1", "cut.png");
        ASSERT_FALSE(path.empty()) << arguments;
        const GreyPage whole = LoadGrey(path);
        // Stops on the empty page of a failed load. It also guarantees that w / 9 below is at
        // least 1, so each left or right cut really removes a column.
        ASSERT_GT(whole.width, 8) << arguments;
        const int32_t w = whole.width, h = whole.height;
        struct Cut {
            int32_t left, top, width, height;
        };
        std::vector<Cut> cuts = {{0, 0, w, h}};
        // Cuts away a half, a third, a fifth and a ninth: of 100 columns that is 50, 33, 20 and
        // 11.
        for (int32_t part : {2, 3, 5, 9}) {
            cuts.push_back({w / part, 0, w - w / part, h});      // left edge cut away
            cuts.push_back({0, 0, w - w / part, h});              // right edge
            cuts.push_back({0, h / part, w, h - h / part});      // top
            cuts.push_back({0, 0, w, h - h / part});              // bottom
        }
        cuts.push_back({w / 4, h / 4, w / 2, h / 2});
        for (const Cut& cut : cuts) {
            for (int turns = 0; turns < 4; ++turns) {
                const GreyPage page = CutAndTurn(whole, cut.left, cut.top, cut.width, cut.height, turns);
                const int32_t count = ReadImage(
                    reader,
                    ImageCreateFromPixels(page.pixels.data(), page.width, page.height, 8, page.width, 1, nullptr, 0));
                EXPECT_GE(count, 0) << arguments << " cut " << cut.left << "," << cut.top << " turned " << turns;
                // Cut symbols may or may not read, but the whole one must be found after each
                // turn, since the reader has all four scan directions on.
                if (cut.width == w && cut.height == h) {
                    EXPECT_GT(count, 0) << arguments << " uncut, turned " << turns << ": not read";
                }
            }
        }
    }
}

// The shortest period of the middle third of a row, 0 when there is none below a quarter of it.
int32_t RowPeriod(const GreyPage& page, int32_t y) {
    // Staying in the middle third keeps clear of the quiet zones and the start, stop and check
    // characters at the ends, where the row does not repeat. For a width of 300 it compares
    // columns 100 to 199 and tries periods 2 to 24.
    const int32_t from = page.width / 3, to = 2 * page.width / 3;
    for (int32_t period = 2; period < (to - from) / 4; ++period) {
        bool repeats = true;
        // Each pixel must equal the one a period further on; the first mismatch ends the
        // comparison and moves on to the next period.
        for (int32_t x = from; x + period < to && repeats; ++x) repeats = page.At(x, y) == page.At(x + period, y);
        if (repeats) return period;
    }
    return 0;
}

// Symbols whose data is one character repeated, stretched in memory to nearly the widest page
// (32767 pixels) by repeating one character period: over a thousand characters on one line.
TEST(HostileInput, VeryLongSymbols) {
    struct Symbol {
        const char* arguments;
        Setter enable;
    };
    const Symbol symbols[] = {
        {"-b CODE39 -d AAAAAAAAAAAAAAAAAAAA", fSetReadCode39},
        {"-b CODE93 -d AAAAAAAAAAAAAAAAAAAA", fSetReadCode93},
        {"-b CODE128 -d 00000000000000000000000000000000", fSetReadCode128},
        {"-b C25INTER -d 0000000000000000000000000000", fSetReadInter2of5},
        {"-b CODABAR -d A1111111111111111111B", fSetReadCodabar},
        {"-b CODE11 -d 11111111111111111111", fSetReadCode11},
    };
    for (const Symbol& symbol : symbols) {
        const std::string path =
            kivtest::Zint(std::string(symbol.arguments) + " --scale=1 --height=15 --notext --quietzones", "long.png");
        ASSERT_FALSE(path.empty()) << symbol.arguments;
        const GreyPage short_ = LoadGrey(path);
        const int32_t period = RowPeriod(short_, short_.height / 2);
        ASSERT_GT(period, 0) << symbol.arguments;
        // The middle of the symbol lies within the run of repeated characters, so whole periods
        // can be inserted here without disturbing the bars on either side.
        const int32_t cut = short_.width / 2;
        // A hundred more characters still decode where no check character changes; the widest
        // page runs every decoder over a line of well over a thousand.
        for (const int32_t copies : {100, (32000 - short_.width) / period}) {
            GreyPage page;
            page.width = short_.width + copies * period;
            page.height = short_.height;
            for (int32_t y = 0; y < page.height; ++y) {
                for (int32_t x = 0; x < page.width; ++x) {
                    // Three zones: left of the cut the column is taken as it is, in the inserted
                    // part it cycles through one period starting at the cut, and to the right it
                    // is shifted back by the inserted width. The first column after the insert
                    // maps to the cut itself, so the bars join up without a seam.
                    const int32_t source =
                        x < cut ? x : x < cut + copies * period ? cut + (x - cut) % period : x - copies * period;
                    page.pixels.push_back(short_.At(source, y));
                }
            }
            ReaderHandle h = fCreateReader();
            symbol.enable(h, 1);
            fSetScanLeft(h, 1);
            const int32_t count = fReadBarcodeImage(
                h, ImageCreateFromPixels(page.pixels.data(), page.width, page.height, 8, page.width, 1, nullptr, 0));
            EXPECT_GE(count, 0) << symbol.arguments;
            if (count > 0) {
                // A text of hundreds of characters keeps the query contracts.
                const int32_t needed = fGetBarcodeString(h, 0, nullptr, 0);
                EXPECT_GT(needed, 100) << symbol.arguments;
                std::vector<char> text(static_cast<size_t>(needed));
                EXPECT_EQ(fGetBarcodeString(h, 0, text.data(), static_cast<uint32_t>(needed)), 0) << symbol.arguments;
                EXPECT_EQ(std::strlen(text.data()) + 1, static_cast<size_t>(needed));
                std::vector<uint16_t> wide(static_cast<size_t>(needed));
                // The data is plain ASCII, so the wide text needs as many units as the narrow one
                // needs bytes.
                EXPECT_EQ(fGetBarcodeStringW(h, 0, wide.data(), static_cast<uint32_t>(needed)), 0);
            }
            fDestroyReader(h);
        }
    }
}

// Readers made with fCreateReader are independent: reads on several threads at once, while
// other readers and images come and go, each find their own symbol.
TEST(HostileInput, ConcurrentReadersAndChurn) {
    // Both files are read before any thread starts; afterwards the threads only read these
    // vectors, so they need no lock.
    const std::vector<uint8_t> code39 = kivtest::ReadBytes(Code39Png());
    const std::vector<uint8_t> qr = kivtest::ReadBytes(kivtest::Zint("-b QRCODE --scale=3 -d THREADS", "threads.png"));
    ASSERT_FALSE(code39.empty());
    ASSERT_FALSE(qr.empty());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds only because the threads are joined before these
        // locals go away.
        threads.emplace_back([&, t] {
            Reader reader;
            // Odd threads read the QR code and even ones the Code 39 symbol, so a result that
            // crossed from one reader to another would show up as the wrong text.
            const std::vector<uint8_t>& bytes = t % 2 ? qr : code39;
            const char* expected = t % 2 ? "THREADS" : "HOSTILE";
            for (int i = 0; i < 6; ++i) {
                char text[64] = {};
                if (fReadBarcodeBuffer(reader.handle, bytes.data(), static_cast<int32_t>(bytes.size()), 2) != 1 ||
                    fGetBarcodeString(reader.handle, 0, text, sizeof text) != 0 || std::strcmp(text, expected) != 0) {
                    ++wrong;
                }
            }
        });
    }
    // Readers and images are created and destroyed 300 times while the others read, which shifts
    // the handles in use under them. Its results are not checked, since only the effect on the
    // other threads matters.
    threads.emplace_back([] {
        for (int i = 0; i < 300; ++i) {
            const ReaderHandle reader = fCreateReader();
            ImageHandle image = FlatPage(16, 16, static_cast<uint8_t>(i));
            fReadBarcodeImage(reader, image);
            ImageDestroy(image);
            fDestroyReader(reader);
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);

    // A reader destroyed by one thread while another reads with it: the read in progress
    // finishes, later calls see a dead handle.
    const ReaderHandle doomed = fCreateReader();
    fSetReadCode39(doomed, 1);
    std::atomic<bool> started{false};
    std::thread reading([&] {
        for (int i = 0; i < 20; ++i) {
            // Set before the read, so the destroying thread may strike before, during or after the
            // first call.
            started = true;
            const int32_t count = fReadBarcodeBuffer(doomed, code39.data(), static_cast<int32_t>(code39.size()), 2);
            // A read gives 1 while the reader lives and 0 once it is gone. A -1, or any other
            // count, is recorded as wrong.
            if (count != 1 && count != 0) ++wrong;
        }
    });
    while (!started) std::this_thread::yield();
    fDestroyReader(doomed);
    // The join must come before the checks: the thread uses code39 and wrong by reference, and
    // only then is the count final.
    reading.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(fReadBarcodeBuffer(doomed, code39.data(), static_cast<int32_t>(code39.size()), 2), 0);
}

// A PDF extension hands over placements of embedded images that a hostile document can push to
// the ends of the 32-bit range; the stand-in extension beside the tests serves them ("page
// IMAGE" and "embed IMAGE LEFT TOP RIGHT BOTTOM" lines).
TEST(HostileInput, PdfPlacementsAndSizes) {
    const std::string fakeDirectory = kivtest::BuildDir() + "/tests/fake-pdf";
    if (!std::filesystem::exists(fakeDirectory + "/libKivPDF.so")) GTEST_SKIP() << "no stand-in extension";
    Reader reader;
    // Writes into the reader object itself to choose where the extension is looked for. The buffer
    // has a set size, and snprintf cuts the path to it and always terminates it.
    std::snprintf(FindReader(reader.handle)->moduleDirectory, BarcodeReader::kModuleDirectorySize, "%s",
                  fakeDirectory.c_str());
    // Lets go of an extension that an earlier test may have loaded, so that the next PDF read can
    // take the one from the directory just set.
    ReleasePdfExtension();
    const std::string blank = kivtest::ScratchPath("blank.png");
    ASSERT_TRUE(kivtest::Convert("-size 40x40 xc:white " + kivtest::Quote(blank)));
    // The first two span the full 32-bit range, upright and inverted, so their width of 4294967295
    // does not fit 32 bits. The others squeeze the symbol into one unit, once at the very left end
    // of the range.
    const std::string placements[] = {
        "-2147483648 -2147483648 2147483647 2147483647", "2147483647 2147483647 -2147483648 -2147483648",
        "0 0 1 1", "-2147483648 0 -2147483647 1", "5 5 5 6",
    };
    for (const std::string& placement : placements) {
        // A white page of 40 x 40 with the symbol embedded at the placement, so the single barcode
        // expected below can come only from the embedded image.
        const std::string lines = "page " + blank + "\nembed " + Code39Png() + " " + placement + "\n";
        const std::string doc = kivtest::ScratchPath("placed.pdf");
        ASSERT_TRUE(kivtest::WriteBytes(doc, std::vector<uint8_t>(lines.begin(), lines.end())));
        EXPECT_EQ(fReadBarcode(reader.handle, doc.c_str()), 1) << placement << ": " << reader.Error();
        // Corners come back as 16-bit values, which cannot hold placements like these. They are
        // therefore not compared; the calls only have to complete.
        int16_t corners[8];
        fGetBarcodeBoundStart(reader.handle, 0, &corners[0], &corners[1], &corners[2], &corners[3]);
        fGetBarcodeBoundEnd(reader.handle, 0, &corners[4], &corners[5], &corners[6], &corners[7]);
    }
    // A document buffer without a size is refused before it reaches the extension.
    const char text[] = "page x.png\n";
    for (int32_t size : {0, -5, INT_MIN}) {
        EXPECT_EQ(fReadBarcodeBuffer(reader.handle, text, size, 5), -1) << size;
        EXPECT_EQ(reader.Error(), "Cannot load PDF document") << size;
    }
}

}  // namespace
