// Symbols printed right up to the image border: beyond it everything counts as light, so the
// border serves as their quiet zone in every scan direction. With one pixel per module zint writes
// a 1-bit page, whose walks must still reach the border pixel: a one-pixel bar lies there.
#include <gtest/gtest.h>

#include <string>

#include "KivBARCODE.h"
#include "tests/TestSupport.h"

namespace {

struct Case {
    const char* zintArgs;  // zint draws no quiet zone unless asked
    void (*enable)(ReaderHandle, int32_t);
    int32_t type;
    const char* text;
};

TEST(ImageBorder, SymbolsWithoutQuietZoneAreReadInEveryOrientation) {
    const Case cases[] = {
        {"-b CODE128 -d BORDER128", fSetReadCode128, KIV_CODE128, "BORDER128"},
        {"-b CODE93 -d BORDER93", fSetReadCode93, KIV_CODE93, "BORDER93"},
        {"-b CODABAR -d A40156B", fSetReadCodabar, KIV_CODABAR, "A40156B"},
        {"-b CODE39 -d BORDER39", fSetReadCode39, KIV_CODE39, "BORDER39"},
        {"-b EANX -d 400638133393", fSetReadEAN13, KIV_EAN13, "4006381333931"},
    };
    const struct {
        int degrees;
        int32_t direction;
    } turns[] = {{0, KIV_DIR_RIGHT}, {90, KIV_DIR_DOWN}, {180, KIV_DIR_LEFT}, {270, KIV_DIR_UP}};
    ReaderHandle reader = fCreateReader();
    fSetScanLeft(reader, 1);
    fSetScanUp(reader, 1);
    fSetScanDown(reader, 1);
    for (const Case& c : cases) {
        c.enable(reader, 1);
        for (const char* scale : {"2", "0.5"}) {
            for (const auto& turn : turns) {
                const std::string at = std::to_string(turn.degrees) + " scale " + scale;
                const std::string zintArgs =
                    std::string(c.zintArgs) + " --scale " + scale + " --rotate=" + std::to_string(turn.degrees);
                std::string name = std::string(c.text) + "-" + std::to_string(turn.degrees) + "-" + scale + ".png";
                std::string path = kivtest::Zint(zintArgs, name);
                ASSERT_FALSE(path.empty()) << c.zintArgs;
                ASSERT_GE(fReadBarcode(reader, path.c_str()), 1) << c.text << " at " << at;
                char text[64] = {};
                fGetBarcodeString(reader, 0, text, sizeof text);
                EXPECT_STREQ(text, c.text) << at;
                EXPECT_EQ(fGetBarcodeType(reader, 0), c.type) << c.text;
                EXPECT_EQ(fGetBarcodeDirection(reader, 0), turn.direction) << c.text << " at " << at;
            }
        }
        c.enable(reader, 0);
    }
    fDestroyReader(reader);
}

}  // namespace
