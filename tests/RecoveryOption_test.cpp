// The RECOVERY option turns off the readings each 2-D decoder makes beyond its standard one: a
// symbol that only such a reading finds (mirrored, seen in perspective) is read with the option
// on and not with it at 0, while a clean symbol reads either way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivBARCODE.h"
#include "tests/ExportedRead.h"
#include "tests/TestSupport.h"

namespace {

using Enable = void (*)(ReaderHandle, int32_t);

std::vector<std::string> ReadTexts(const std::string& path, Enable enable, int32_t recovery) {
    std::vector<std::string> texts;
    ReaderHandle reader = fCreateReader();
    if (reader == 0) return texts;
    enable(reader, 1);
    fSetOption(reader, "RECOVERY", recovery);
    for (const kivtest::ExportedRead& read : kivtest::ReadThroughExports(reader, path)) texts.push_back(read.text);
    fDestroyReader(reader);
    return texts;
}

// A right trapezoid: the right edge seen at `far` of the left edge's height.
std::string Perspective(double far) {
    const std::string top = std::to_string((1.0 - far) / 2), bottom = std::to_string((1.0 + far) / 2);
    return "-colorspace gray -bordercolor white -border 20 -virtual-pixel white -background white -distort "
           "Perspective '0,0 0,0  %[fx:w],0 %[fx:w],%[fx:h*" + top + "]  0,%[fx:h] 0,%[fx:h]  %[fx:w],%[fx:h] "
           "%[fx:w],%[fx:h*" + bottom + "]'";
}

TEST(RecoveryOption, ReadingsBeyondTheStandardOnesRunOnlyWithRecovery) {
    struct Case {
        const char* name;
        Enable enable;
        std::string zint;
        std::string degradation;
        const char* text;
    } cases[] = {
        // The mirrored lattice (finders B and C exchanged).
        {"qr_mirrored", fSetReadQRCode, "-b QRCODE --scale=4 --quietzones", "-flop", "Mirrored QR 0123456789"},
        // Version 4 at a steep slant: the far alignment pattern, a pixel or two a module there,
        // is located up to a module off, and the map through it is moved onto the data.
        {"qr_perspective_v4", fSetReadQRCode, "-b QRCODE --scale=2 --quietzones", Perspective(0.5) + " -rotate 15",
         "https://example.com/items?id=48213&lang=en-GB"},
        // Version 1 turned and at a steep slant: its finders' row tracks cross them on a long
        // slant, wider than the finder spacing allowed for the mean track width.
        {"qr_perspective_v1", fSetReadQRCode, "-b QRCODE --scale=1.5 --quietzones", Perspective(0.5) + " -rotate 40",
         "HELLO WORLD 123"},
        // The mirrored reading of every size.
        {"dm_mirrored", fSetReadDataMatrix, "-b DATAMATRIX --scale=4 --quietzones", "-flop", "Mirrored DM 0123456789"},
        // Columns spaced for perspective, lines between the rows, widths from grey edges.
        {"pdf417_perspective", fSetReadPDF417, "-b PDF417 --scale=2", Perspective(0.6),
         "PDF417 perspective fixture 0123456789"},
    };
    for (const Case& c : cases) {
        const std::string clean = kivtest::Zint(c.zint + " -d " + kivtest::Quote(c.text), std::string(c.name) + ".png");
        ASSERT_FALSE(clean.empty()) << c.name;
        const std::string degraded = kivtest::ScratchPath(std::string(c.name) + "-degraded.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(clean) + " " + c.degradation + " " + kivtest::Quote(degraded)))
            << c.name;
        const std::vector<std::string> one{c.text};
        EXPECT_EQ(ReadTexts(clean, c.enable, 0), one) << c.name;
        EXPECT_EQ(ReadTexts(degraded, c.enable, 1), one) << c.name;
        EXPECT_TRUE(ReadTexts(degraded, c.enable, 0).empty()) << c.name;
    }
}

}  // namespace
