// The matrix recovery views: the block-mean threshold, and zint QR Codes degraded the way photos
// are (uneven light, light on dark, blur on small modules) that the matrix passes miss and the
// recovery reads, with their outline on the page; RECOVERY=0 gives the matrix passes alone.
#include "pipeline/MatrixRecovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KivBARCODE.h"
#include "KivIMAGE.h"
#include "tests/ExportedRead.h"
#include "tests/TestSupport.h"

namespace {

TEST(LocalMeanBinarise, FollowsTheLocalLevelAcrossALightingGradient) {
    // Stripes 4 pixels wide whose dark and light levels both rise from left to right, so that the
    // dark stripes on the right are lighter than the light ones on the left.
    constexpr int32_t kWidth = 96, kHeight = 8;
    std::vector<uint8_t> grey(kWidth * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t base = 20 + 2 * x;
            grey[y * kWidth + x] = static_cast<uint8_t>((x / 4) % 2 == 0 ? base : base + 30);
        }
    }
    const std::vector<uint8_t> binary = LocalMeanBinarise(grey, kWidth, kHeight, 7);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            EXPECT_EQ(binary[y * kWidth + x], (x / 4) % 2 == 0 ? 0 : 255) << x << "," << y;
        }
    }
    // A flat page with noise below the margin stays light.
    std::vector<uint8_t> flat(kWidth * kHeight);
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<uint8_t>(200 + i % 2);
    const std::vector<uint8_t> flatBinary = LocalMeanBinarise(flat, kWidth, kHeight, 7);
    EXPECT_TRUE(std::all_of(flatBinary.begin(), flatBinary.end(), [](uint8_t p) { return p == 255; }));
}

using Read = kivtest::ExportedRead;

std::vector<Read> ReadQr(const std::string& path, bool recovery) {
    std::vector<Read> found;
    ReaderHandle reader = fCreateReader();
    if (reader == 0) return found;
    fSetReadQRCode(reader, 1);
    if (!recovery) fSetOption(reader, "RECOVERY", 0);
    found = kivtest::ReadThroughExports(reader, path);
    fDestroyReader(reader);
    return found;
}

int32_t SideOf(const std::string& path) {
    const ImageHandle image = ImageCreateFromFile(path.c_str(), 255);
    const int32_t side = ImageGetWidth(image);
    ImageDestroy(image);
    return side;
}

TEST(MatrixRecovery, ReadsDegradedSymbolsTheMatrixPassesMiss) {
    constexpr const char* kText = "KivBARCODE recovery fixture 12345";
    struct Case {
        int32_t scale;  // zint's scale: 2 * scale pixels per module
        const char* degradation;  // ImageMagick operations on the symbol with a white border
        int32_t margin = 5;  // the white border in modules
        int32_t ground = 0;  // pixels of black ground around it
    } cases[] = {
        // Light falling from full at the left to 30 % at the right, with the contrast of the
        // symbol cut to 30 %: every global threshold loses one side of the symbol.
        {4, "-fx '0.3*u+0.7*(1-i/w)'"},
        // Light modules on a dark ground.
        {4, "-negate"},
        // 4-pixel modules under a Gaussian blur of 2 pixels, which closes the finders' light rings.
        {2, "-gaussian-blur 0x2"},
        // A margin of one module on a dark ground: the finders have only their separators beside
        // them, no quiet zone of two modules.
        {2, "", 1, 40},
    };
    for (const Case& c : cases) {
        const std::string source =
            kivtest::Zint("-b QRCODE -d " + kivtest::Quote(kText) + " --scale " + std::to_string(c.scale), "qr.png");
        ASSERT_FALSE(source.empty());
        const int32_t module = 2 * c.scale;
        const int32_t border = c.margin * module + c.ground;
        const std::string path = kivtest::ScratchPath("degraded.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " -colorspace gray -bordercolor white -border " +
                                     std::to_string(c.margin * module) + " -bordercolor black -border " +
                                     std::to_string(c.ground) + " " + c.degradation + " " + kivtest::Quote(path)));
        EXPECT_TRUE(ReadQr(path, false).empty()) << c.degradation;
        const std::vector<Read> found = ReadQr(path, true);
        ASSERT_EQ(found.size(), 1u) << c.degradation;
        EXPECT_EQ(found[0].text, kText) << c.degradation;
        // Every corner within two modules of the symbol's corners on the page, whatever copy of
        // the page read it.
        const int32_t low = border, high = border + SideOf(source);
        for (int k = 0; k < 4; ++k) {
            const int32_t nearestX = std::abs(found[0].x[k] - low) < std::abs(found[0].x[k] - high) ? low : high;
            const int32_t nearestY = std::abs(found[0].y[k] - low) < std::abs(found[0].y[k] - high) ? low : high;
            EXPECT_LE(std::abs(found[0].x[k] - nearestX), 2 * module) << c.degradation << " corner " << k;
            EXPECT_LE(std::abs(found[0].y[k] - nearestY), 2 * module) << c.degradation << " corner " << k;
        }
    }
}

}  // namespace
