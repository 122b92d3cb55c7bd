// EAN/UPC symbols and their add-ons made by zint, read end to end through the exports.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "KivBARCODE.h"
#include "tests/TestSupport.h"

namespace {

// Makes each symbol with zint, in some tests alters the image with ImageMagick, reads the file
// through the exported reader functions and compares what comes back with known or computed text.
// Most tests go through ReadWith, which creates a reader, enables symbologies and directions,
// reads, copies the results into Found records and destroys the reader. Tests that want the
// reader's default settings, the corners or another scan interval drive a handle themselves.
// Expected numbers come either from literals or from CheckDigit and ExpandedUpcE, which work on
// digit strings without the reader.
struct Found {
    std::string text;
    int32_t type;
    int32_t direction;
};

// Bits to be combined with |, as in kUp | kDown for a symbol whose vertical direction is to be
// found out. They choose what is scanned and are separate from the KIV_DIR_ values that a result
// reports.
enum Directions { kRight = 1, kLeft = 2, kUp = 4, kDown = 8 };

// An id without a case is skipped silently, so a symbology added to a test but not here shows up
// as a missing result, not as an error. The function only switches symbologies on.
void Enable(ReaderHandle reader, int32_t type) {
    switch (type) {
        case KIV_EAN13: fSetReadEAN13(reader, 1); break;
        case KIV_EAN8: fSetReadEAN8(reader, 1); break;
        case KIV_UPCA: fSetReadUPCA(reader, 1); break;
        case KIV_UPCE: fSetReadUPCE(reader, 1); break;
        case KIV_ADDON2: fSetReadAdd2(reader, 1); break;
        case KIV_ADDON5: fSetReadAdd5(reader, 1); break;
        default: break;
    }
}

// Reads a file with the given symbologies (KIV_ ids) and scan directions.
std::vector<Found> ReadWith(const std::string& path, std::initializer_list<int32_t> types, int directions = kRight,
                            int32_t barcodes = 1, bool recovery = true) {
    std::vector<Found> found;
    ReaderHandle reader = fCreateReader();
    // A failed creation looks to the caller like an image with nothing in it; the size checks in
    // the tests then report it.
    if (reader == 0) return found;
    // Only the value 0 is ever set. With recovery true the reader keeps its own default, so
    // callers that omit the argument test that default.
    if (!recovery) fSetOption(reader, "RECOVERY", 0);
    for (int32_t type : types) Enable(reader, type);
    // All four directions are set, the unwanted ones to off, so the outcome does not depend on
    // which of them a new reader has switched on. With kLeft alone, for instance, a scan to the
    // right is switched off.
    fSetScanRight(reader, (directions & kRight) != 0);
    fSetScanLeft(reader, (directions & kLeft) != 0);
    fSetScanUp(reader, (directions & kUp) != 0);
    fSetScanDown(reader, (directions & kDown) != 0);
    fSetBarcodesToRead(reader, barcodes);
    const int32_t count = fReadBarcode(reader, path.c_str());
    // A zero or negative count skips the loop and gives an empty list, so an error code from the
    // read is not told apart from finding nothing.
    for (int32_t i = 0; i < count; ++i) {
        // Zero-filled for each result, so the text is an empty string if the call writes nothing
        // and cannot carry over characters of the previous result.
        char text[256] = {};
        fGetBarcodeString(reader, i, text, sizeof text);
        found.push_back({text, fGetBarcodeType(reader, i), fGetBarcodeDirection(reader, i)});
    }
    // The texts were copied into std::string above, so the results outlive the reader.
    fDestroyReader(reader);
    return found;
}

// Used for failure messages: a UPC-A result becomes "036000291452/10 ", with the numeric type
// behind the slash.
std::string Texts(const std::vector<Found>& found) {
    std::string all;
    for (const Found& f : found) all += f.text + "/" + std::to_string(f.type) + " ";
    return all;
}

// The position is not checked and the character must be '0' to '9'; other characters give values
// outside 0 to 9.
int32_t Digit(const std::string& s, size_t i) { return s[i] - '0'; }

// The check digit that completes digits (weights 3, 1, 3, ... from the right).
char CheckDigit(const std::string& digits) {
    // Counting from the right lets one function complete 7, 11 and 12 digits alike. For
    // 400638133393 the sum is 89, so the check digit is 10 - 9 = 1. For 1234567 the sum is 60, and
    // the outer % 10 turns 10 - 0 into 0 instead of a character past '9'.
    int32_t sum = 0;
    for (size_t j = 0; j < digits.size(); ++j) sum += Digit(digits, digits.size() - 1 - j) * (j % 2 == 0 ? 3 : 1);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The UPC-A number of a UPC-E symbol of number system 0 with digits d1..d6.
std::string ExpandedUpcE(const std::string& d) {
    std::string body;
    // The last digit d6 decides where the zeros go, and each branch yields ten digits. 123450 ends
    // in 0: "12" + "0" + "0000" + "345" = 1200000345. 123456 takes the default: "12345" + "0000" +
    // "6" = 1234500006.
    switch (d[5]) {
        case '0': case '1': case '2': body = d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3); break;
        case '3': body = d.substr(0, 3) + "00000" + d.substr(3, 2); break;
        case '4': body = d.substr(0, 4) + "00000" + d[4]; break;
        default: body = d.substr(0, 5) + "0000" + d[5]; break;
    }
    // The number system digit brings the body to eleven digits, and CheckDigit then adds the
    // twelfth: 01234500006 becomes 012345000065.
    body = "0" + body;
    return body + CheckDigit(body);
}

// n digits (k + step × position) mod 10: over k = 0 .. 9 every digit takes every position.
std::string RotatedDigits(int32_t k, size_t n, int32_t step = 1) {
    // Every digit is taken mod 10, so the sequence wraps: k = 8 with six digits gives 890123 at
    // step 1 and 814703 at step 3.
    std::string digits;
    for (size_t position = 0; position < n; ++position)
        digits += static_cast<char>('0' + (k + step * static_cast<int32_t>(position)) % 10);
    return digits;
}

// The rotation also covers the cases that hang on a single digit. The first EAN-13 digit, which is
// carried by the parity of the left half, runs through 0 to 9, and so does d6 of UPC-E, which
// reaches every branch of ExpandedUpcE.
TEST(EanUpcRead, EveryDigitInEveryPosition) {
    for (int32_t k = 0; k < 10; ++k) {
        // These are the lengths without the check digit, which zint appends itself. EANX makes an
        // EAN-13 symbol from 12 digits and an EAN-8 symbol from 7.
        const std::string ean13 = RotatedDigits(k, 12), upca = RotatedDigits(k, 11), ean8 = RotatedDigits(k, 7);
        // Step 3: zint refuses UPC-E digits such as 890123 (d6 = 3 needs d3 of 3 or more).
        const std::string upce = RotatedDigits(k, 6, 3);
        struct Case {
            std::string zint;
            int32_t type;
            std::string expected;
        } cases[] = {
            {"-b EANX -d " + ean13, KIV_EAN13, ean13 + CheckDigit(ean13)},
            {"-b UPCA -d " + upca, KIV_UPCA, upca + CheckDigit(upca)},
            {"-b EANX -d " + ean8, KIV_EAN8, ean8 + CheckDigit(ean8)},
            {"-b UPCE -d " + upce, KIV_UPCE, ExpandedUpcE(upce)},
        };
        for (const Case& c : cases) {
            const std::string path = kivtest::Zint(c.zint + " --scale 1", "digits.png");
            ASSERT_FALSE(path.empty()) << c.zint;
            const std::vector<Found> found = ReadWith(path, {c.type});
            // This has to be an ASSERT: it leaves the test before found[0] is used on an empty
            // list.
            ASSERT_EQ(found.size(), 1u) << c.zint << ": " << Texts(found);
            EXPECT_EQ(found[0].text, c.expected) << c.zint;
            EXPECT_EQ(found[0].type, c.type);
            EXPECT_EQ(found[0].direction, KIV_DIR_RIGHT);
        }
    }
}

// The expected texts are literals, so this test still holds if CheckDigit or ExpandedUpcE is
// wrong. Rows with an empty list require that the enabled decoders report nothing at all for a
// foreign symbol.
TEST(EanUpcRead, KnownSymbols) {
    struct Case {
        const char* zint;
        std::vector<int32_t> types;
        std::vector<std::string> expected;  // texts in result order
    } cases[] = {
        {"-b EANX -d 400638133393", {KIV_EAN13}, {"4006381333931"}},
        {"-b UPCA -d 03600029145", {KIV_UPCA}, {"036000291452"}},
        {"-b UPCA -d 03600029145", {KIV_EAN13}, {"0036000291452"}},
        {"-b UPCE -d 123456", {KIV_UPCE}, {"012345000065"}},
        {"-b UPCE -d 123450", {KIV_UPCE}, {"012000003455"}},
        {"-b EANX -d 1234567", {KIV_EAN8}, {"12345670"}},
        // Each decoder reads only its own symbols.
        {"-b EANX -d 1234567", {KIV_EAN13, KIV_UPCA, KIV_UPCE}, {}},
        {"-b EANX -d 400638133393", {KIV_UPCA, KIV_EAN8, KIV_UPCE}, {}},
        {"-b EANX -d 502512107231", {KIV_UPCA}, {}},
        {"-b UPCE -d 123456", {KIV_EAN13, KIV_UPCA, KIV_EAN8}, {}},
    };
    for (const Case& c : cases) {
        const std::string path = kivtest::Zint(std::string(c.zint) + " --scale 1", "known.png");
        ASSERT_FALSE(path.empty()) << c.zint;
        std::vector<int32_t> types = c.types;
        // Only the symbologies are set on this reader; scan directions and the number of barcodes
        // stay at their defaults, unlike in ReadWith.
        ReaderHandle reader = fCreateReader();
        for (int32_t type : types) Enable(reader, type);
        const int32_t count = fReadBarcode(reader, path.c_str());
        std::vector<std::string> texts;
        for (int32_t i = 0; i < count; ++i) {
            char text[64] = {};
            fGetBarcodeString(reader, i, text, sizeof text);
            texts.push_back(text);
        }
        fDestroyReader(reader);
        // Comparing whole lists checks number, order and text at once, and needs no guard against
        // an empty result.
        EXPECT_EQ(texts, c.expected) << c.zint;
    }
}

// Both decoders read a UPC-A symbol. The standard passes alone report it twice; with recovery it
// is one UPC-A result, unless only EAN-13 is read.
TEST(EanUpcRead, UpcAReadByBothDecoders) {
    const std::string path = kivtest::Zint("-b UPCA -d 03600029145 --scale 1", "upca.png");
    // The limit of 5 leaves room for a second report of the same symbol. With ReadWith's default
    // of 1, a single result further down could be due to the limit and would prove nothing.
    const std::vector<Found> passesAlone = ReadWith(path, {KIV_EAN13, KIV_UPCA}, kRight, 5, false);
    ASSERT_EQ(passesAlone.size(), 2u) << Texts(passesAlone);
    EXPECT_EQ(passesAlone[0].text, "0036000291452");
    EXPECT_EQ(passesAlone[0].type, KIV_EAN13);
    EXPECT_EQ(passesAlone[1].text, "036000291452");
    EXPECT_EQ(passesAlone[1].type, KIV_UPCA);

    const std::vector<Found> once = ReadWith(path, {KIV_EAN13, KIV_UPCA}, kRight, 5);
    ASSERT_EQ(once.size(), 1u) << Texts(once);
    EXPECT_EQ(once[0].text, "036000291452");
    EXPECT_EQ(once[0].type, KIV_UPCA);

    // With UPC-A not enabled the symbol must keep its 13-digit form with the leading 0, so
    // recovery may not drop or convert it.
    const std::vector<Found> asEan13 = ReadWith(path, {KIV_EAN13}, kRight, 5);
    ASSERT_EQ(asEan13.size(), 1u) << Texts(asEan13);
    EXPECT_EQ(asEan13[0].text, "0036000291452");
    EXPECT_EQ(asEan13[0].type, KIV_EAN13);
}

// zint draws 2 px per module at scale 1, so the four scales give 1, 2, 3 and 4 px. symbols and
// types are parallel arrays and must be kept in the same order.
TEST(EanUpcRead, ModuleWidthsOfOneToFourPixels) {
    const char* symbols[][2] = {{"-b EANX -d 400638133393", "4006381333931"},
                                {"-b UPCA -d 03600029145", "036000291452"},
                                {"-b EANX -d 1234567", "12345670"},
                                {"-b UPCE -d 123456", "012345000065"}};
    const int32_t types[] = {KIV_EAN13, KIV_UPCA, KIV_EAN8, KIV_UPCE};
    for (int s = 0; s < 4; ++s) {
        for (const char* scale : {"0.5", "1", "1.5", "2"}) {
            const std::string path =
                kivtest::Zint(std::string(symbols[s][0]) + " --scale " + scale, "width.png");
            const std::vector<Found> found = ReadWith(path, {types[s]});
            ASSERT_EQ(found.size(), 1u) << symbols[s][0] << " scale " << scale;
            EXPECT_EQ(found[0].text, symbols[s][1]) << symbols[s][0] << " scale " << scale;
        }
    }
}

TEST(EanUpcRead, DegradedImages) {
    struct Case {
        // Pasted unquoted into the command line, so one string can hold several arguments; only
        // the two paths are quoted. A white background fills the corners that a slanted rotation
        // opens, which would otherwise be able to add dark edges.
        const char* operation;  // ImageMagick arguments between input and output
        // Selects the output format through the file name; -quality 25 needs jpg to cause lossy
        // artefacts.
        const char* extension;
        // What is scanned, in the bits of Directions. A clockwise turn by 90 makes a symbol that
        // read rightwards read downwards; since up and down are both scanned there, the reported
        // direction really has to be determined.
        int directions;
        int32_t direction;  // the reading direction reported
    } cases[] = {
        {"-background white -rotate 3", "png", kRight, KIV_DIR_RIGHT},
        {"-background white -rotate -4", "png", kRight, KIV_DIR_RIGHT},
        {"-blur 0x1", "png", kRight, KIV_DIR_RIGHT},
        {"-attenuate 0.4 +noise Gaussian -colorspace Gray", "png", kRight, KIV_DIR_RIGHT},
        {"-quality 25", "jpg", kRight, KIV_DIR_RIGHT},
        {"-rotate 180", "png", kLeft, KIV_DIR_LEFT},
        {"-rotate 90", "png", kUp | kDown, KIV_DIR_DOWN},
        {"-rotate -90", "png", kUp | kDown, KIV_DIR_UP},
    };
    const char* symbols[][2] = {{"-b EANX -d 400638133393", "4006381333931"},
                                {"-b UPCA -d 03600029145", "036000291452"},
                                {"-b EANX -d 1234567", "12345670"},
                                {"-b UPCE -d 123456", "012345000065"}};
    const int32_t types[] = {KIV_EAN13, KIV_UPCA, KIV_EAN8, KIV_UPCE};
    for (int s = 0; s < 4; ++s) {
        // At scale 1.5 a module is 3 px wide, which is the size the blur, noise and rotations are
        // measured against.
        const std::string source = kivtest::Zint(std::string(symbols[s][0]) + " --scale 1.5", "source.png");
        ASSERT_FALSE(source.empty());
        for (const Case& c : cases) {
            const std::string path = kivtest::ScratchPath(std::string("degraded.") + c.extension);
            ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " " + c.operation + " " + kivtest::Quote(path)));
            const std::vector<Found> found = ReadWith(path, {types[s]}, c.directions);
            ASSERT_EQ(found.size(), 1u) << symbols[s][0] << " " << c.operation << ": " << Texts(found);
            EXPECT_EQ(found[0].text, symbols[s][1]) << symbols[s][0] << " " << c.operation;
            EXPECT_EQ(found[0].direction, c.direction) << symbols[s][0] << " " << c.operation;
        }
    }
}

TEST(EanUpcRead, AddOnsFollowTheirParent) {
    struct Case {
        const char* zint;
        int32_t parentType;
        std::vector<int32_t> addOnFlags;
        // The numbers are the KIV_ type values written out, such as 9 for EAN-13 and 12 for a
        // five-digit add-on, so changing those constants breaks these rows. The parent comes first
        // and its add-on directly after it.
        std::vector<std::string> expected;  // text/type in result order
    } cases[] = {
        {"-b EANX -d 400638133393+12", KIV_EAN13, {KIV_ADDON2}, {"4006381333931/9", "12/11"}},
        {"-b EANX -d 400638133393+05", KIV_EAN13, {KIV_ADDON2}, {"4006381333931/9", "05/11"}},
        {"-b EANX -d 400638133393+52495", KIV_EAN13, {KIV_ADDON5}, {"4006381333931/9", "52495/12"}},
        {"-b EANX -d 400638133393+52495", KIV_EAN13, {KIV_ADDON2, KIV_ADDON5}, {"4006381333931/9", "52495/12"}},
        {"-b EANX -d 400638133393+12", KIV_EAN13, {KIV_ADDON2, KIV_ADDON5}, {"4006381333931/9", "12/11"}},
        {"-b UPCA -d 03600029145+05", KIV_UPCA, {KIV_ADDON2}, {"036000291452/10", "05/11"}},
        {"-b UPCE -d 123456+52495", KIV_UPCE, {KIV_ADDON5}, {"012345000065/8", "52495/12"}},
        {"-b EANX -d 1234567+12", KIV_EAN8, {KIV_ADDON2}, {"12345670/7", "12/11"}},
        {"-b EANX -d 400638133393+12 --addongap=12", KIV_EAN13, {KIV_ADDON2}, {"4006381333931/9", "12/11"}},
        // Not enabled, or of the other length: the parent alone.
        {"-b EANX -d 400638133393+12", KIV_EAN13, {}, {"4006381333931/9"}},
        {"-b EANX -d 400638133393+12", KIV_EAN13, {KIV_ADDON5}, {"4006381333931/9"}},
        {"-b EANX -d 400638133393+52495", KIV_EAN13, {KIV_ADDON2}, {"4006381333931/9"}},
    };
    for (const Case& c : cases) {
        // zint leaves the standard's smallest gap, 7 modules, which at 1 and 3 px per module equals
        // the quiet zone a stop needs exactly.
        for (const char* scale : {"0.5", "1", "1.5", "2"}) {
            const std::string path = kivtest::Zint(std::string(c.zint) + " --scale " + scale, "addon.png");
            ASSERT_FALSE(path.empty()) << c.zint;
            ReaderHandle reader = fCreateReader();
            Enable(reader, c.parentType);
            for (int32_t flag : c.addOnFlags) Enable(reader, flag);
            const int32_t count = fReadBarcode(reader, path.c_str());
            std::vector<std::string> results;
            for (int32_t i = 0; i < count; ++i) {
                char text[64] = {};
                fGetBarcodeString(reader, i, text, sizeof text);
                results.push_back(std::string(text) + "/" + std::to_string(fGetBarcodeType(reader, i)));
            }
            fDestroyReader(reader);
            EXPECT_EQ(results, c.expected) << c.zint << " scale " << scale;
        }
    }
}

TEST(EanUpcRead, AddOnsInDegradedImages) {
    // The add-on search follows the parent's stop edge whatever its direction and slope.
    struct Case {
        // Each result is saved as degraded.jpg, so even the rotated and blurred images go through
        // JPEG compression as well.
        const char* operation;
        int directions;
        int32_t direction;
    } cases[] = {
        {"-background white -rotate 3", kRight, KIV_DIR_RIGHT},  {"-background white -rotate -5", kRight, KIV_DIR_RIGHT},
        {"-rotate 180", kLeft, KIV_DIR_LEFT},                   {"-rotate 90", kUp | kDown, KIV_DIR_DOWN},
        {"-rotate -90", kUp | kDown, KIV_DIR_UP},               {"-blur 0x1", kRight, KIV_DIR_RIGHT},
        {"-quality 30", kRight, KIV_DIR_RIGHT},
    };
    const std::string source = kivtest::Zint("-b EANX -d 400638133393+52495 --scale 1.5", "source.png");
    ASSERT_FALSE(source.empty());
    for (const Case& c : cases) {
        const std::string path = kivtest::ScratchPath("degraded.jpg");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " " + c.operation + " " + kivtest::Quote(path)));
        // ReadWith asks for one barcode here, yet two results are expected: an add-on does not
        // count against the limit.
        const std::vector<Found> found = ReadWith(path, {KIV_EAN13, KIV_ADDON5}, c.directions);
        ASSERT_EQ(found.size(), 2u) << c.operation << ": " << Texts(found);
        EXPECT_EQ(found[0].text, "4006381333931");
        EXPECT_EQ(found[1].text, "52495");
        EXPECT_EQ(found[1].type, KIV_ADDON5);
        EXPECT_EQ(found[1].direction, c.direction) << c.operation;
    }
}

// In the first case the gap of 14 px loses 4 px from x = 192 on, which leaves 10 px or 5 modules.
// The white borders put back the margin that -trim takes away.
TEST(EanUpcRead, AddOnsOnCrampedOrSpreadLabels) {
    // zint's symbol "400638133393+52495" without text, cut to its bars (2 px per module: the
    // parent spans x 0-189, the 7-module gap 190-203), then narrowed or bordered as labels are.
    struct Case {
        const char* operation;
        const char* scale;
    } cases[] = {
        // The gap narrowed to 5 modules.
        {"-trim -chop 4x0+192+0 -bordercolor white -border 30x0", "1"},
        // One module of space behind the add-on, then the dark edge of the label.
        {"-trim -gravity East -background white -splice 2x0 -background black -splice 8x0 "
         "-gravity West -background white -splice 30x0", "1"},
        // Ink spread: every bar a quarter module wider at 4 px per module.
        {"-morphology Erode Rectangle:2x1", "2"},
    };
    for (const Case& c : cases) {
        // --notext matters to the trimmed cases: the digit printed left of an EAN-13 symbol would
        // otherwise stop the trim before the first bar and shift every x position used by -chop.
        const std::string source =
            kivtest::Zint(std::string("-b EANX -d 400638133393+52495 --notext --scale ") + c.scale, "source.png");
        ASSERT_FALSE(source.empty());
        const std::string path = kivtest::ScratchPath("cramped.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " " + c.operation + " " + kivtest::Quote(path)));
        const std::vector<Found> found = ReadWith(path, {KIV_EAN13, KIV_ADDON5});
        ASSERT_EQ(found.size(), 2u) << c.operation << ": " << Texts(found);
        EXPECT_EQ(found[0].text, "4006381333931");
        EXPECT_EQ(found[1].text, "52495") << c.operation;
    }
}

TEST(EanUpcRead, AddOnCornersSpanTheAddOn) {
    // At 2 px per module the add-on "12" of this symbol runs from x = 226 (its guard) to x = 265;
    // its far edge is placed 20 modules after the guard's start.
    const std::string path = kivtest::Zint("-b EANX -d 400638133393+12 --scale 1", "corners.png");
    ReaderHandle reader = fCreateReader();
    fSetReadEAN13(reader, 1);
    fSetReadAdd2(reader, 1);
    // Result 1, the add-on, is queried below, so both results must exist first.
    ASSERT_EQ(fReadBarcode(reader, path.c_str()), 2);
    int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
    fGetBarcodeBoundStart(reader, 1, &x1, &y1, &x2, &y2);
    fGetBarcodeBoundEnd(reader, 1, &x3, &y3, &x4, &y4);
    fDestroyReader(reader);
    // The corners start as 0, so a call that fills in nothing fails here. The far edge is expected
    // at 226 + 20 × 2 = 266.
    for (int16_t x : {x1, x2}) EXPECT_NEAR(x, 226, 2);
    for (int16_t x : {x3, x4}) EXPECT_NEAR(x, 266, 3);
    // The first corner of each edge is the upper one, and equal heights at both edges mean an
    // upright box.
    EXPECT_LT(y1, y2);
    EXPECT_EQ(y1, y3);
    EXPECT_EQ(y2, y4);
}

TEST(EanUpcRead, AddOnNeedsThreeLines) {
    // At 2 px per module the add-on "12" of this symbol lies in x 226-265; everything of it is
    // painted over but `rows` rows from y = 60.
    const std::string source = kivtest::Zint("-b EANX -d 400638133393+12 --scale 1", "source.png");
    ASSERT_FALSE(source.empty());
    for (int32_t rows : {2, 3}) {
        const std::string path = kivtest::ScratchPath("rows.png");
        // The rectangles include their end rows: for rows = 2 they cover 0-59 and 62-115, which
        // leaves 60 and 61. They start at x = 220, inside the 14 px gap that begins at 212, so the
        // parent's bars stay whole.
        const std::string mask = "-fill white -draw 'rectangle 220,0 275,59' -draw 'rectangle 220," +
                                 std::to_string(60 + rows) + " 275,115'";
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " " + mask + " " + kivtest::Quote(path)));
        ReaderHandle reader = fCreateReader();
        fSetReadEAN13(reader, 1);
        fSetReadAdd2(reader, 1);
        // With an interval of 1 the number of rows left is also the number of scan lines that can
        // cross the add-on; a wider step could miss some of them.
        fSetScanInterval(reader, 1);
        const int32_t count = fReadBarcode(reader, path.c_str());
        // Two rows must give the parent alone, three the parent and its add-on.
        ASSERT_EQ(count, rows == 2 ? 1 : 2) << rows << " rows";
        if (count == 2) {
            EXPECT_EQ(fGetBarcodeType(reader, 1), KIV_ADDON2);
        }
        fDestroyReader(reader);
    }
}

TEST(EanUpcRead, DamagedFilesDoNotCrash) {
    const std::string source = kivtest::Zint("-b EANX -d 400638133393+12 --scale 1", "source.png");
    std::vector<uint8_t> bytes = kivtest::ReadBytes(source);
    // Also stops the test when zint made no file, before a cut of almost nothing could pass as a
    // damaged image.
    ASSERT_GT(bytes.size(), 100u);
    bytes.resize(bytes.size() / 2);
    const std::string path = kivtest::ScratchPath("cut.png");
    ASSERT_TRUE(kivtest::WriteBytes(path, bytes));
    const std::vector<Found> found = ReadWith(path, {KIV_EAN13, KIV_UPCA, KIV_EAN8, KIV_UPCE, KIV_ADDON2, KIV_ADDON5});
    // Whether the first half of the image still reads is left open. The bound of 2 is one parent,
    // the limit ReadWith sets, plus its add-on.
    EXPECT_LE(found.size(), 2u);
}

}  // namespace
