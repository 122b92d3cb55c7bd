// The exported settings, options, handles and result queries of both families.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "KivBARCODE.h"
#include "api/ReaderRegistry.h"
#include "reader/BarcodeReader.h"

namespace {

// A reader made through the exports, destroyed at the end of the test.
struct HandleReader {
    // fCreateReader may return 0 and nothing here checks it. The destructor still copes, because
    // fDestroyReader does nothing for 0.
    ReaderHandle handle = fCreateReader();
    ~HandleReader() { fDestroyReader(handle); }
    // Dereferences the lookup unchecked, so the handle must be live. The temporary shared_ptr goes
    // at once, but the registry's own reference keeps the reader valid until the destructor runs.
    BarcodeReader& Inner() { return *FindReader(handle); }
};

// Fills a result in by hand, so queries can be tested without decoding an image. Each result is
// its own heap object, so the returned reference survives later growth of the results vector.
BarcodeResult& AddResult(BarcodeReader& reader, int32_t type, const std::string& text) {
    reader.results.push_back(std::make_unique<BarcodeResult>());
    BarcodeResult& result = *reader.results.back();
    result.type = type;
    result.text = text;
    return result;
}

// Pins the values a reader has before any setter runs. Hosts that set nothing depend on them, so a
// changed default shows up here.
TEST(Exports, FreshReaderHasTheDefaults) {
    HandleReader reader;
    ASSERT_NE(reader.handle, 0);
    EXPECT_EQ(fGetScanInterval(reader.handle), 3);
    EXPECT_EQ(fGetBarcodesToRead(reader.handle), 1);
    EXPECT_EQ(fGetThresholdLevel(reader.handle), 0);
    EXPECT_EQ(fGetScanPage(reader.handle), 0);
    EXPECT_EQ(fGetScanRight(reader.handle), 1);
    // One sum checks the three other directions: it is 0 when all of them are off, given that no
    // flag is negative.
    EXPECT_EQ(fGetScanLeft(reader.handle) + fGetScanUp(reader.handle) + fGetScanDown(reader.handle), 0);
    EXPECT_EQ(fGetErrorCheck(reader.handle), 0);
    // The getters share one signature, so they can be listed and looped over; every symbology
    // starts switched off.
    for (auto get : {fGetReadCode11, fGetReadCode39, fGetReadCode93, fGetReadCode128, fGetReadCodabar,
                     fGetReadInter2of5, fGetReadEAN13, fGetReadEAN8, fGetReadUPCA, fGetReadUPCE, fGetReadAdd2,
                     fGetReadAdd5, fGetReadPostNet, fGetReadRM4SCC, fGetReadPDF417, fGetReadDataMatrix,
                     fGetReadQRCode, fGetReadPlanet, fGetReadIntelligentMail, fGetReadAustraliaPost}) {
        EXPECT_EQ(get(reader.handle), 0);
    }
    // Starts as "x", so an empty string afterwards proves that the call wrote the terminator.
    char text[16] = "x";
    fGetErrorText(reader.handle, text, sizeof text);
    EXPECT_STREQ(text, "");
    EXPECT_STRNE(reader.Inner().moduleDirectory, "");
}

// Sends each input through the flat and the handle setter and compares what each getter returns.
// The families differ for a negative threshold or page: the flat setter stores 0, the handle
// setter keeps the number.
TEST(Exports, SettersNormaliseAsEachFamilyDoes) {
    struct Case {
        const char* name;
        void (*flatSet)(int32_t);
        int32_t (*flatGet)();
        void (*handleSet)(ReaderHandle, int32_t);
        int32_t (*handleGet)(ReaderHandle);
        int32_t input, flatExpected, handleExpected;
    };
    const Case cases[] = {
        {"interval 0", SetScanInterval, GetScanInterval, fSetScanInterval, fGetScanInterval, 0, 1, 1},
        {"interval -4", SetScanInterval, GetScanInterval, fSetScanInterval, fGetScanInterval, -4, 1, 1},
        {"interval 5", SetScanInterval, GetScanInterval, fSetScanInterval, fGetScanInterval, 5, 5, 5},
        {"threshold -3", SetThresholdLevel, GetThresholdLevel, fSetThresholdLevel, fGetThresholdLevel, -3, 0, -3},
        {"page -2", SetScanPage, GetScanPage, fSetScanPage, fGetScanPage, -2, 0, -2},
        {"count -7", SetBarcodesToRead, GetBarcodesToRead, fSetBarcodesToRead, fGetBarcodesToRead, -7, -7, -7},
        {"qr 7", SetReadQRCode, GetReadQRCode, fSetReadQRCode, fGetReadQRCode, 7, 1, 1},
        {"left -1", SetScanLeft, GetScanLeft, fSetScanLeft, fGetScanLeft, -1, 1, 1},
        {"check 0", SetErrorCheck, GetErrorCheck, fSetErrorCheck, fGetErrorCheck, 0, 0, 0},
        {"planet 2", SetReadPlanet, GetReadPlanet, fSetReadPlanet, fGetReadPlanet, 2, 1, 1},
    };
    HandleReader reader;
    for (const Case& c : cases) {
        c.flatSet(c.input);
        c.handleSet(reader.handle, c.input);
        EXPECT_EQ(c.flatGet(), c.flatExpected) << c.name;
        EXPECT_EQ(c.handleGet(reader.handle), c.handleExpected) << c.name;
    }
    // The process reader outlives this test, so the changed values go back to their defaults.
    // Threshold, page and error check already ended at 0, and the handle reader is destroyed with
    // its settings.
    SetScanInterval(3);
    SetBarcodesToRead(1);
    SetReadQRCode(0);
    SetScanLeft(0);
    SetReadPlanet(0);
}

// A handle that finds no reader must give each export's fallback and must not crash.
TEST(Exports, DeadHandlesBehaveAsZero) {
    ReaderHandle stale = fCreateReader();
    fDestroyReader(stale);
    // Three ways to be dead: zero, destroyed, and never issued. Ids count up from 1, so 0x7fff1234
    // is far beyond anything this process hands out.
    for (ReaderHandle handle : {ReaderHandle{0}, stale, ReaderHandle{0x7fff1234}}) {
        fSetScanInterval(handle, 9);
        EXPECT_EQ(fGetScanInterval(handle), 0);
        EXPECT_EQ(fGetScanRight(handle), 0);
        // The sum 11 + 12 + 13 + 14 = 50 survives because the body that writes the outputs is
        // never run without a reader.
        int32_t rect[4] = {11, 12, 13, 14};
        fGetScanRect(handle, &rect[0], &rect[1], &rect[2], &rect[3]);
        EXPECT_EQ(rect[0] + rect[1] + rect[2] + rect[3], 50);
        // The fallbacks differ by source: file and buffer reads give 0, while DIB, bitmap and
        // image reads give -1.
        EXPECT_EQ(fReadBarcode(handle, "x.png"), 0);
        EXPECT_EQ(fReadBarcodeEx(handle, "x.png", 2), 0);
        EXPECT_EQ(fReadBarcodeBuffer(handle, "x", 1, 2), 0);
        EXPECT_EQ(fReadBarcodeDIB(handle, nullptr), -1);
        EXPECT_EQ(fReadBarcodeBitmap(handle, nullptr, nullptr), -1);
        EXPECT_EQ(fReadBarcodeImage(handle, 0), -1);
        EXPECT_EQ(fGetNumBarcodes(handle), 0);
        char text[64];
        EXPECT_EQ(fGetBarcodeString(handle, 0, text, sizeof text), -1);
        EXPECT_EQ(fGetBarcodeType(handle, 0), 0);
        EXPECT_EQ(fGetBarcodeParams(handle, 0, "DM_DIM1"), -1);
        // Unlike the scan rectangle, corner outputs are zeroed before the reader is looked up. The
        // OR is 0 only when all four are 0.
        int16_t x1 = 5, y1 = 5, x2 = 5, y2 = 5;
        fGetBarcodeBoundStart(handle, 0, &x1, &y1, &x2, &y2);
        EXPECT_EQ(x1 | y1 | x2 | y2, 0);
        fGetErrorText(handle, text, sizeof text);
        EXPECT_STREQ(text, "Invalid handle");
        // A size of 5 leaves room for four characters and the terminator.
        fGetErrorText(handle, text, 5);
        EXPECT_STREQ(text, "Inva");
    }
    fDestroyReader(0);
    fDestroyReader(stale);
}

TEST(Exports, ReadersAreIndependentAcrossThreads) {
    HandleReader a, b;
    ASSERT_NE(a.handle, b.handle);
    // Each thread writes to its own reader, but every call also goes through the shared registry
    // map, so this exercises its lock as well.
    std::thread first([&] {
        for (int i = 1; i <= 2000; ++i) fSetScanInterval(a.handle, i);
        fSetOption(a.handle, "QZREDUCER", 2);
    });
    std::thread second([&] {
        for (int i = 1; i <= 2000; ++i) fSetScanInterval(b.handle, 5000 + i);
    });
    first.join();
    second.join();
    EXPECT_EQ(fGetScanInterval(a.handle), 2000);
    // The last pass stores 5000 + 2000.
    EXPECT_EQ(fGetScanInterval(b.handle), 7000);
    EXPECT_EQ(a.Inner().GetOptionValue("QZREDUCER"), 2);
    EXPECT_EQ(b.Inner().GetOptionValue("QZREDUCER"), -1);
}

TEST(Exports, OptionStore) {
    HandleReader reader;
    BarcodeReader& inner = reader.Inner();
    EXPECT_EQ(inner.GetOptionValue("A"), -1);
    fSetOption(reader.handle, "A", 5);
    // Setting a name again replaces its value, while "a" is a separate entry because names are
    // case-sensitive; hence two options, not three.
    fSetOption(reader.handle, "A", 7);
    fSetOption(reader.handle, "a", 1);
    EXPECT_EQ(inner.options.size(), 2u);
    EXPECT_EQ(inner.GetOptionValue("A"), 7);
    EXPECT_EQ(inner.GetOptionValue("a"), 1);
    // The stored name is cut to 99 characters, yet a lookup with the full 150 must still find it.
    std::string longName(150, 'N');
    fSetOption(reader.handle, longName.c_str(), 3);
    EXPECT_EQ(std::strlen(inner.options.back().name), 99u);
    EXPECT_EQ(inner.GetOptionValue(longName.c_str()), 3);
    // A null name adds nothing, so the count stays at 3.
    fSetOption(reader.handle, nullptr, 1);
    EXPECT_EQ(inner.options.size(), 3u);
}

TEST(Exports, WideOptionNamesAreConvertedToUtf8AndCut) {
    HandleReader reader;
    const uint16_t dpi[] = {'P', 'D', 'F', '_', 'R', 'E', 'N', 'D', 'E', 'R', '_', 'D', 'P', 'I', 0};
    fSetOptionW(reader.handle, dpi, 150);
    EXPECT_EQ(reader.Inner().GetOptionValue("PDF_RENDER_DPI"), 150);
    // One character of each UTF-8 length: N takes 1 byte, U+00E9 takes 2, U+20AC takes 3, and the
    // surrogate pair D83D DE00 is U+1F600 and takes 4.
    const uint16_t accented[] = {'N', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0};
    fSetOptionW(reader.handle, accented, 4);
    EXPECT_EQ(reader.Inner().GetOptionValue("N\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), 4);
    // 28 ASCII units and a 2-byte character: the character would make 30 bytes and is left out.
    std::vector<uint16_t> tooLong(28, 'X');
    tooLong.push_back(0x00E9);
    tooLong.push_back(0);
    fSetOptionW(reader.handle, tooLong.data(), 9);
    EXPECT_EQ(reader.Inner().GetOptionValue(std::string(28, 'X').c_str()), 9);
    fSetOptionW(reader.handle, nullptr, 1);
}

TEST(Exports, ScanRectRoundTrips) {
    HandleReader reader;
    // The negative top must come back as it was given, neither clamped nor reordered.
    fSetScanRect(reader.handle, 10, -2, 50, 20);
    int32_t l, t, r, b;
    fGetScanRect(reader.handle, &l, &t, &r, &b);
    EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({10, -2, 50, 20}));
    fGetScanRect(reader.handle, nullptr, nullptr, nullptr, nullptr);
}

TEST(Exports, StringQueriesKeepTheirBufferContracts) {
    HandleReader reader;
    AddResult(reader.Inner(), 2, "CODE39");
    // The explicit length 4 keeps the embedded zero byte, which a plain literal would end at.
    AddResult(reader.Inner(), 4, std::string("A\0B\xE9", 4));
    char buffer[16];
    std::memset(buffer, 'z', sizeof buffer);
    // "CODE39" needs 6 characters plus a terminator. A size of 6 therefore returns the needed 7
    // and leaves the buffer alone, as the 'z' shows; 7 succeeds with 0.
    EXPECT_EQ(fGetBarcodeString(reader.handle, 0, buffer, 6), 7);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(fGetBarcodeString(reader.handle, 0, buffer, 7), 0);
    EXPECT_STREQ(buffer, "CODE39");
    // A null buffer asks for the needed size, whatever size is passed.
    EXPECT_EQ(fGetBarcodeString(reader.handle, 0, nullptr, 100), 7);
    EXPECT_EQ(fGetBarcodeString(reader.handle, 2, buffer, 16), -1);
    EXPECT_EQ(fGetBarcodeString(reader.handle, -1, buffer, 16), -1);
    EXPECT_EQ(fGetBarcodeString(reader.handle, 1, buffer, 16), 0);
    // Compares bytes, since a string comparison would stop at the embedded zero.
    EXPECT_EQ(std::memcmp(buffer, "A\0B\xE9\0", 5), 0);

    uint16_t wide[8];
    // The wide size counts 16-bit units: four characters and a terminator make 5. Byte E9 widens
    // to 00E9.
    EXPECT_EQ(fGetBarcodeStringW(reader.handle, 1, wide, 4), 5);
    EXPECT_EQ(fGetBarcodeStringW(reader.handle, 1, wide, 5), 0);
    EXPECT_EQ(wide[3], 0x00E9);
    EXPECT_EQ(wide[4], 0);
    EXPECT_EQ(fGetBarcodeStringW(reader.handle, 2, wide, 8), -1);
}

TEST(Exports, IndexQueriesCornersAndParameters) {
    HandleReader reader;
    BarcodeResult& dm = AddResult(reader.Inner(), 14, "dm");
    dm.matrixColumns = 10;
    dm.matrixRows = 12;
    dm.errorsCorrected = 3;
    dm.direction = 0;
    dm.page = 2;
    // Values beyond 16 bits are chosen on purpose. The outputs are int16_t and keep the low 16
    // bits, so 32768 reads as -32768, 65535 as -1 and 70000 as 4464.
    dm.corners = Quad{{PointI{1, 2}, PointI{32768, 65535}, PointI{40000, -1}, PointI{70000, 7}}};
    AddResult(reader.Inner(), 4, "128").direction = 2;

    EXPECT_EQ(fGetNumBarcodes(reader.handle), 2);
    EXPECT_EQ(fGetBarcodeType(reader.handle, 0), 14);
    EXPECT_EQ(fGetBarcodePage(reader.handle, 0), 2);
    EXPECT_EQ(fGetBarcodeDirection(reader.handle, 1), 2);
    // The indices just outside the valid 0 and 1.
    for (int32_t bad : {-1, 2}) {
        EXPECT_EQ(fGetBarcodeType(reader.handle, bad), 0);
        EXPECT_EQ(fGetBarcodeDirection(reader.handle, bad), 0);
        EXPECT_EQ(fGetBarcodePage(reader.handle, bad), 0);
        EXPECT_EQ(fGetBarcodeParams(reader.handle, bad, "DM_DIM1"), -1);
    }
    int16_t x1, y1, x2, y2, x3, y3, x4, y4;
    // Start yields the first two corners and End the last two.
    fGetBarcodeBoundStart(reader.handle, 0, &x1, &y1, &x2, &y2);
    fGetBarcodeBoundEnd(reader.handle, 0, &x3, &y3, &x4, &y4);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2, x3, y3, x4, y4}),
              std::vector<int>({1, 2, -32768, -1, 40000 - 65536, -1, 70000 - 65536, 7}));

    EXPECT_EQ(fGetBarcodeParams(reader.handle, 0, "DM_DIM1"), 10);
    EXPECT_EQ(fGetBarcodeParams(reader.handle, 0, "DM_DIM2"), 12);
    EXPECT_EQ(fGetBarcodeParams(reader.handle, 0, "DM_NUM_ERRORS_CORRECTED"), 3);
    EXPECT_EQ(fGetBarcodeParams(reader.handle, 0, "dm_dim1"), -1);
    EXPECT_EQ(fGetBarcodeParams(reader.handle, 0, nullptr), -1);
    // The second result has another type, so a DM_ name gives -1 for it.
    EXPECT_EQ(fGetBarcodeParams(reader.handle, 1, "DM_DIM1"), -1);
}

TEST(Exports, ErrorTextCopiesFixedLengthOrTerminated) {
    std::shared_ptr<BarcodeReader> flat = ProcessReader();
    ASSERT_TRUE(flat);
    flat->SetErrorText("Cannot load image file");
    char buffer[32];
    std::memset(buffer, 'z', sizeof buffer);
    // The text has 22 characters, so bytes 22 to 29 become zero and byte 30 lies beyond the size.
    GetErrorText(buffer, 30);
    EXPECT_STREQ(buffer, "Cannot load image file");
    EXPECT_EQ(buffer[29], '\0');  // zero-filled up to the size
    EXPECT_EQ(buffer[30], 'z');
    std::memset(buffer, 'z', sizeof buffer);
    GetErrorText(buffer, 6);
    EXPECT_EQ(std::string(buffer, 7), "Cannotz");  // no terminator when the text does not fit

    HandleReader reader;
    reader.Inner().SetErrorText("Cannot load image file");
    std::memset(buffer, 'z', sizeof buffer);
    fGetErrorText(reader.handle, buffer, 6);
    // The handle family gives up the last character for a terminator: five letters and a zero,
    // with the seventh byte untouched.
    EXPECT_EQ(std::string(buffer, 7), std::string("Canno\0z", 7));
    GetErrorText(nullptr, 10);
    fGetErrorText(reader.handle, buffer, 0);
    // Other tests share the process reader, so its text must not stay behind.
    flat->ClearErrorText();
}

}  // namespace
