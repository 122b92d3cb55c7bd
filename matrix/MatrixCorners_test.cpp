// The corners the matrix decoders hand over lie on the symbol's true outline, within half a
// module, turned, tilted or seen in perspective: they come from the read module grid's outer
// edges measured on the page, not from the outline the finder started from.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "KivIMAGE.h"
#include "image/BarImage.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/MatrixGeometry.h"
#include "matrix/QrFinder.h"
#include "tests/WarpedSymbol.h"

namespace {

using FindOnPage = std::function<void(const BarImage&, ResultCollector&)>;

void ExpectCornersOnTheOutline(const std::string& symbology, const std::string& zintArgs, const FindOnPage& find) {
    for (const kivtest::Warp& warp : kivtest::CornerWarps()) {
        const kivtest::WarpedSymbol symbol = kivtest::WarpSymbol(zintArgs, warp, symbology + "-corners");
        ASSERT_FALSE(symbol.path.empty()) << warp.name;
        const ImageHandle handle = ImageCreateFromFile(symbol.path.c_str(), KIV_FORMAT_PNG);
        ASSERT_NE(handle, 0) << warp.name;
        BarImage image(handle);
        ASSERT_TRUE(image.Init(ScanRect{}));
        ResultCollector collector(1);
        find(image, collector);
        ImageDestroy(handle);
        ASSERT_EQ(collector.kept.size(), 1u) << symbology << ", " << warp.name;
        // Reported in reading order: the left edge read upright top first, then the right edge.
        const Quad& quad = collector.kept[0]->corners;
        const Point expected[4] = {symbol.corners[0], symbol.corners[3], symbol.corners[1], symbol.corners[2]};
        for (int k = 0; k < 4; ++k) {
            const Point got{static_cast<double>(quad[k].x), static_cast<double>(quad[k].y)};
            EXPECT_LE(Distance(got, expected[k]), warp.module / 2)
                << symbology << ", " << warp.name << ", corner " << k + 1 << " at " << got.x << "," << got.y
                << ", truth " << expected[k].x << "," << expected[k].y;
        }
    }
}

TEST(MatrixCorners, DataMatrixCornersLieOnTheSymbolOutline) {
    ExpectCornersOnTheOutline("datamatrix", "-b DATAMATRIX -d 'Corner check 0123456789'",
                              [](const BarImage& image, ResultCollector& collector) {
                                  DataMatrixDecoder decoder(image.Width() - 1, image.Height() - 1, true);
                                  GreyLevelStats stats;
                                  decoder.FindSymbols(image, 128, collector, stats);
                              });
}

TEST(MatrixCorners, QrCodeCornersLieOnTheSymbolOutline) {
    ExpectCornersOnTheOutline("qrcode", "-b QRCODE --vers=3 -d 'Corner check 0123456789'",
                              [](const BarImage& image, ResultCollector& collector) {
                                  QrFinder finder(image.Width() - 1, image.Height() - 1);
                                  GreyLevelStats stats;
                                  finder.FindSymbols(image, 128, collector, stats);
                              });
}

}  // namespace
