#include "stacked/Pdf417Decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"
#include "tests/WarpedSymbol.h"

namespace {

constexpr int32_t kPdf417Type = 13;

// Element widths in pixels of a pattern given as module digits.
void AppendPattern(std::vector<int32_t>& runs, const char* modules, int32_t pixelsPerModule) {
    for (const char* m = modules; *m != 0; ++m) runs.push_back((*m - '0') * pixelsPerModule);
}

size_t HitCount(const std::vector<std::unique_ptr<PatternTrack>>& tracks) {
    size_t hits = 0;
    for (const auto& track : tracks) hits += track->hits.size();
    return hits;
}

TEST(Pdf417ScanLine, StartAndStopNeedQuietZonesExceptAtTheLineEnds) {
    struct LineCase {
        const char* name;
        std::vector<int32_t> runs;  // light run first
        size_t starts;
        size_t stops;
    };
    std::vector<int32_t> full{20};
    AppendPattern(full, "81111113", 2);
    AppendPattern(full, "31111136", 2);
    AppendPattern(full, "711311121", 2);
    full.push_back(20);

    std::vector<int32_t> atEdges{0};  // the line starts dark: no quiet zone before the start
    AppendPattern(atEdges, "81111113", 2);
    AppendPattern(atEdges, "31111136", 2);
    AppendPattern(atEdges, "711311121", 2);
    atEdges.push_back(1);  // the stop is followed only by the line's last run

    std::vector<int32_t> crowded{20};
    AppendPattern(crowded, "11111111", 2);  // a narrow space right before the start
    AppendPattern(crowded, "81111113", 2);
    AppendPattern(crowded, "31111136", 2);
    AppendPattern(crowded, "711311121", 2);
    crowded.push_back(2);  // a narrow space after the stop, then more bars
    crowded.push_back(2);
    crowded.push_back(20);

    const LineCase cases[] = {
        {"quiet zones", full, 1, 1},
        {"line ends", atEdges, 1, 1},
        {"no quiet zones", crowded, 0, 0},
    };
    for (const LineCase& c : cases) {
        Pdf417Decoder decoder(1);
        decoder.ScanLine(0, 5, c.runs.data(), static_cast<int32_t>(c.runs.size()), 5, kScanRight, 128);
        EXPECT_EQ(HitCount(decoder.startTracks), c.starts) << c.name;
        EXPECT_EQ(HitCount(decoder.stopTracks), c.stops) << c.name;
    }
}

// Fits of a symbol 10 rows high whose row-indicator edges lie edgeDistance pixels apart, one
// codeword 34 pixels wide, read left to right.
RowIndicatorFit FitAt(double edge, int32_t columns, int32_t signedWidth) {
    RowIndicatorFit fit;
    fit.direction = kScanRight;
    fit.rows = 10;
    fit.columns = columns;
    fit.level = 2;
    fit.rowSlope = 1.0 / 6.0;  // six pixels per row
    fit.rowIntercept = 0.5;
    fit.edgeSlope = 0;
    fit.edgeIntercept = edge;
    fit.signedWidth = signedWidth;
    return fit;
}

TEST(Pdf417Pairing, ColumnCountsFromRowIndicatorsAndEdgeDistance) {
    struct PairCase {
        int32_t startColumns, stopColumns;
        double stopEdge;
        bool accepted;
        int32_t columns;  // both fits' columns afterwards
    };
    const PairCase cases[] = {
        {3, 3, 100 + 4 * 34, true, 3},
        {3, 4, 100 + 4 * 34, true, 3},   // the right indicators misread: the distance fits 3
        {5, 6, 100 + 4 * 34, true, 3},   // neither: the distance gives the count
        {3, 3, 100 + 8 * 34, false, 3},  // too far apart for 3 columns
        {3, 3, 100 - 4 * 34, false, 3},  // the stop edge before the start edge
    };
    for (const PairCase& c : cases) {
        RowIndicatorFit start = FitAt(100, c.startColumns, 34);
        RowIndicatorFit stop = FitAt(c.stopEdge, c.stopColumns, -34);
        EXPECT_EQ(AcceptRowPair(stop, start), c.accepted) << c.startColumns << "/" << c.stopColumns;
        if (c.accepted) {
            EXPECT_EQ(start.columns, c.columns);
            EXPECT_EQ(stop.columns, c.columns);
        } else {
            EXPECT_EQ(start.columns, c.startColumns);
            EXPECT_EQ(stop.columns, c.stopColumns);
        }
    }
    RowIndicatorFit start = FitAt(100, 3, 34);
    RowIndicatorFit other = FitAt(100, 3, -34);
    other.rows = 11;
    EXPECT_FALSE(AcceptRowPair(other, start));
}

TEST(Pdf417Pairing, MergeNeedsTheSameSymbolAtTheSamePlace) {
    const RowIndicatorFit f = FitAt(100, 3, 34);
    RowIndicatorFit g = FitAt(110, 3, 36);
    EXPECT_TRUE(CanMergeTracks(f, g, 128, 128));
    EXPECT_FALSE(CanMergeTracks(f, g, 128, 100));
    g.edgeIntercept = 100 + 17;  // half a codeword away
    EXPECT_FALSE(CanMergeTracks(f, g, 128, 128));
    g = FitAt(100, 4, 34);
    EXPECT_FALSE(CanMergeTracks(f, g, 128, 128));
    g = FitAt(100, 3, 60);
    EXPECT_FALSE(CanMergeTracks(f, g, 128, 128));
}

std::vector<kivtest::FoundSymbol> ReadPdf417(const std::string& path) {
    return kivtest::ReadSymbols(path, kFlagPDF417, kivtest::AllDirections());
}

// A zint PDF417 symbol on a white page, then changed by ImageMagick.
std::string SymbolImage(const std::string& zintArgs, const std::string& convertArgs, const std::string& name,
                        const std::string& extension = ".png") {
    const std::string page = kivtest::ZintOnPage("-b PDF417 " + zintArgs, 700, 500, name + "-page.png");
    if (page.empty()) return {};
    const std::string out = kivtest::ScratchPath(name + extension);
    if (!kivtest::Convert(kivtest::Quote(page) + " " + convertArgs + " " + kivtest::Quote(out))) return {};
    return out;
}

struct ImageCase {
    const char* name;
    std::string zintArgs;
    std::string convertArgs;
    std::string text;
    int32_t direction;
    const char* extension;
};

TEST(Pdf417Read, ZintSymbols) {
    const std::string bytes("\x01\x02\xff" "abc\x80\x81\x82\x83", 10);
    const ImageCase cases[] = {
        {"smallest", "-d AB --secure=0 --cols=1", "", "AB", kScanRight, ".png"},
        {"text modes", "-d 'Mixed Text; <>@[] punct 12 & lower' --cols=3 --secure=2", "",
         "Mixed Text; <>@[] punct 12 & lower", kScanRight, ".png"},
        {"numeric", "-d 12345678901234567890123456789012345678901234 --cols=2", "",
         "12345678901234567890123456789012345678901234", kScanRight, ".png"},
        {"bytes", "--binary --esc -d '\\x01\\x02\\xFFabc\\x80\\x81\\x82\\x83' --cols=4 --secure=4", "", bytes,
         kScanRight, ".png"},
        {"mixture", "-d 'Order 4711: 123456789012345 units, ok?' --cols=5 --secure=3", "",
         "Order 4711: 123456789012345 units, ok?", kScanRight, ".png"},
        {"90 rows", "-d A --rows=90 --cols=1 --secure=1 --scale=0.5", "", "A", kScanRight, ".png"},
        {"30 columns", "-d 'The quick brown fox jumps over the lazy dog 0123456789' --cols=30 --rows=6 --secure=3 --scale=0.5",
         "", "The quick brown fox jumps over the lazy dog 0123456789", kScanRight, ".png"},
        {"level 8", "-d 'Level eight' --secure=8 --scale=0.5", "", "Level eight", kScanRight, ".png"},
        {"1 px modules", "-d 'One pixel modules' --scale=0.5 --cols=3", "", "One pixel modules", kScanRight, ".png"},
        {"4 px modules", "-d 'Four pixel modules' --scale=2 --cols=3", "", "Four pixel modules", kScanRight, ".png"},
        {"rows 2 modules", "-d 'Row height two' --height=2 --heightperrow --cols=3", "", "Row height two",
         kScanRight, ".png"},
        {"rows 5 modules", "-d 'Row height five' --height=5 --heightperrow --cols=3", "", "Row height five",
         kScanRight, ".png"},
        {"turned 90", "-d 'Turned ninety' --cols=3", "-rotate 90", "Turned ninety", kScanDown, ".png"},
        {"turned 180", "-d 'Turned 180' --cols=3", "-rotate 180", "Turned 180", kScanLeft, ".png"},
        {"turned 270", "-d 'Turned 270' --cols=3", "-rotate 270", "Turned 270", kScanUp, ".png"},
        {"turned 7", "-d 'Turned seven degrees' --cols=4", "-background white -rotate 7", "Turned seven degrees",
         kScanRight, ".png"},
        {"turned -4", "-d 'Turned minus four' --cols=4", "-background white -rotate -4", "Turned minus four",
         kScanRight, ".png"},
        {"blurred", "-d 'Blurred symbol' --cols=3 --scale=1.5", "-blur 0x1.2", "Blurred symbol", kScanRight, ".png"},
        {"noisy", "-d 'Noisy symbol' --cols=3 --scale=1.5", "-attenuate 0.6 +noise Gaussian", "Noisy symbol",
         kScanRight, ".png"},
        {"jpeg", "-d 'JPEG symbol' --cols=3 --scale=0.5", "-quality 30", "JPEG symbol", kScanRight, ".jpg"},
        {"low contrast", "-d 'Low contrast' --cols=3", "-level -40%,140%", "Low contrast", kScanRight, ".png"},
        {"keystoned", "-d 'Keystoned symbol text' --cols=3 --scale=1.5",
         // the left edge half as tall again as the right one
         "-virtual-pixel white -distort Perspective '170,218 160,210  530,218 530,224  170,281 160,289  530,281 "
         "530,275'",
         "Keystoned symbol text", kScanRight, ".png"},
        {"mirrored", "-d 'Mirror image' --cols=3", "-flop", "Mirror image", kScanLeft, ".png"},
        {"compact", "-b PDF417COMP -d 'Compact symbol' --cols=3", "", "Compact symbol", kScanRight, ".png"},
    };
    for (const ImageCase& c : cases) {
        std::string name(c.name);
        for (char& ch : name) ch = ch == ' ' ? '-' : ch;
        const std::string path = SymbolImage(c.zintArgs, c.convertArgs, name, c.extension);
        ASSERT_FALSE(path.empty()) << c.name;
        const std::vector<kivtest::FoundSymbol> found = ReadPdf417(path);
        ASSERT_EQ(found.size(), 1u) << c.name;
        EXPECT_EQ(found[0].text, c.text) << c.name;
        EXPECT_EQ(found[0].type, kPdf417Type) << c.name;
        EXPECT_EQ(found[0].direction, c.direction) << c.name;
    }
}

TEST(Pdf417Read, BlurredTwoPixelModulesAtASlantReadFromTheGreyProfileEdges) {
    // Two-pixel modules blurred, keystoned (the right edge two thirds as tall as the left) and
    // turned: the threshold crossings of many cells give wrong widths, their profile's edges not.
    const std::string text = "Blurred and keystoned PDF417 of two pixel modules for the profile test";
    const std::string symbol = kivtest::Zint("-b PDF417 --cols=4 --secure=2 -d " + kivtest::Quote(text), "keystone.png");
    ASSERT_FALSE(symbol.empty());
    const std::string path = kivtest::ScratchPath("keystone-blurred.png");
    ASSERT_TRUE(kivtest::Convert(
        kivtest::Quote(symbol) +
        " -colorspace gray -bordercolor white -border 30 -background white -virtual-pixel white -distort Perspective "
        "'0,0 0,0  0,%[fx:h] 0,%[fx:h]  %[fx:w],0 %[fx:w],20  %[fx:w],%[fx:h] %[fx:w],%[fx:h-20]' -rotate -3 "
        "-blur 0x0.9 " +
        kivtest::Quote(path)));
    const std::vector<kivtest::FoundSymbol> found = ReadPdf417(path);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].text, text);
}

// Layout of the damage fixtures: 3 data columns, 10 rows, level 2 (three errors corrected), two
// pixels per module, rows of six pixels, centred on a 400 x 200 page at (80, 70).
constexpr const char* kDamageSymbol = "-b PDF417 -d 'Damage test 42' --cols=3 --rows=10 --secure=2";

// A rectangle over data column `column` (1-based) for rows first..last, in page pixels.
std::string CoverCells(int32_t column, int32_t first, int32_t last, const char* colour) {
    const int32_t x0 = 80 + (34 + 17 * (column - 1)) * 2 + 3;
    const int32_t y0 = 70 + (first - 1) * 6;
    return std::string(" -fill ") + colour + " -draw 'rectangle " + std::to_string(x0) + "," + std::to_string(y0) + " " +
           std::to_string(x0 + 27) + "," + std::to_string(y0 + 6 * (last - first + 1) - 1) + "'";
}

TEST(Pdf417Read, DamagedCodewordsWithinCapacityAreCorrectedBeyondItRefused) {
    struct DamageCase {
        const char* name;
        std::string draw;
        bool reads;
    };
    const DamageCase cases[] = {
        {"two erased cells", CoverCells(2, 3, 4, "white"), true},
        {"three blackened cells", CoverCells(1, 2, 2, "black") + CoverCells(3, 6, 7, "black"), true},
        {"stop pattern gone", " -fill white -draw 'rectangle 283,60 330,140'", true},
        {"a column erased", CoverCells(2, 1, 10, "white"), false},
        {"four erased cells", CoverCells(1, 1, 2, "black") + CoverCells(3, 5, 6, "white"), true},
        {"seven cells", CoverCells(1, 1, 4, "black") + CoverCells(3, 5, 7, "white"), false},
    };
    const std::string page = kivtest::ZintOnPage(kDamageSymbol, 400, 200, "damage-page.png");
    ASSERT_FALSE(page.empty());
    for (const DamageCase& c : cases) {
        const std::string path = kivtest::ScratchPath("damaged.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(page) + c.draw + " " + kivtest::Quote(path)));
        const std::vector<kivtest::FoundSymbol> found = ReadPdf417(path);
        if (c.reads) {
            ASSERT_EQ(found.size(), 1u) << c.name;
            EXPECT_EQ(found[0].text, "Damage test 42") << c.name;
            // The start edge lies at x = 80 and the stop pattern's outer edge at x = 320, gone or
            // not: points 1 and 2 on the first, 3 and 4 near the second.
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(found[0].corners[k].x, k < 2 ? 80 : 320, 6) << c.name << ", point " << k + 1;
                EXPECT_NEAR(found[0].corners[k].y, k % 2 == 0 ? 70 : 130, 6) << c.name << ", point " << k + 1;
            }
        } else {
            EXPECT_TRUE(found.empty()) << c.name << ": " << (found.empty() ? "" : found[0].text);
        }
    }
}

TEST(Pdf417Read, PagesWithoutSymbolsGiveNothing) {
    const std::string noise = kivtest::ScratchPath("noise.png");
    ASSERT_TRUE(kivtest::Convert("-size 500x400 xc:gray +noise Random -colorspace Gray " + kivtest::Quote(noise)));
    EXPECT_TRUE(ReadPdf417(noise).empty());
    const std::string code128 = kivtest::ZintOnPage("-b CODE128 -d 'PDF417 lookalike'", 400, 200, "code128.png");
    ASSERT_FALSE(code128.empty());
    EXPECT_TRUE(ReadPdf417(code128).empty());
}

}  // namespace

// The corners lie on the symbol's outer edges: points 1 and 2 on the start pattern's first bar,
// 3 and 4 on the stop pattern's last bar (or where it would stand when it is gone), each at the
// top and bottom of the rows, whichever way the page is turned. Expected corners are the damage
// fixture's frame (80, 70) to (320, 130) carried by the turn.
TEST(Pdf417Read, CornersLieOnTheStartAndStopEdges) {
    struct CornerCase {
        const char* name;
        std::string convert;
        int32_t quarterTurns;  // clockwise, the page's size turning with it
        double degrees;        // then a tilt about the page's centre, clockwise
        double slack;          // pixels
    };
    const CornerCase cases[] = {
        {"upright", "", 0, 0, 1.5},
        {"turned 90", " -rotate 90", 1, 0, 1.5},
        {"turned 180", " -rotate 180", 2, 0, 1.5},
        {"turned 270", " -rotate 270", 3, 0, 1.5},
        {"tilted 8", " -virtual-pixel white -distort SRT 8", 0, 8, 2.5},
        {"tilted -20", " -virtual-pixel white -distort SRT -20", 0, -20, 2.5},
        {"stop pattern gone", " -fill white -draw 'rectangle 283,60 330,140'", 0, 0, 1.5},
        // The start pattern's wide bar ends short of the rows: the rows' own ends stand.
        {"start bar cut short", " -fill white -draw 'rectangle 70,60 95,84' -draw 'rectangle 70,116 95,140'", 0, 0, 1.5},
    };
    const double frame[4][2] = {{80, 70}, {80, 130}, {320, 70}, {320, 130}};  // points 1 to 4
    const std::string page = kivtest::ZintOnPage(kDamageSymbol, 400, 200, "corner-page.png");
    ASSERT_FALSE(page.empty());
    for (const CornerCase& c : cases) {
        const std::string path = kivtest::ScratchPath("corners.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(page) + c.convert + " " + kivtest::Quote(path)));
        const std::vector<kivtest::FoundSymbol> found = ReadPdf417(path);
        ASSERT_EQ(found.size(), 1u) << c.name;
        const double turn = c.degrees * 3.14159265358979 / 180;
        for (int k = 0; k < 4; ++k) {
            double x = frame[k][0], y = frame[k][1], width = 400, height = 200;
            for (int q = 0; q < c.quarterTurns; ++q) {
                const double previousX = x;
                x = height - y;
                y = previousX;
                std::swap(width, height);
            }
            const double cx = width / 2, cy = height / 2;
            const double tx = cx + (x - cx) * std::cos(turn) - (y - cy) * std::sin(turn);
            const double ty = cy + (x - cx) * std::sin(turn) + (y - cy) * std::cos(turn);
            EXPECT_NEAR(found[0].corners[k].x, tx, c.slack) << c.name << ", point " << k + 1;
            EXPECT_NEAR(found[0].corners[k].y, ty, c.slack) << c.name << ", point " << k + 1;
        }
    }
}

// Turned, tilted or in perspective, points 1 and 2 lie at the top and bottom of the start
// pattern's outer edge and 3 and 4 of the stop pattern's, within half a module of the symbol's
// true corners. The edges' ends are cut toward zero to whole pixels, so half a pixel is added
// back before comparing; the results' y values are one more than the decoder's, as results are
// copied.
TEST(Pdf417Read, CornersLieWithinHalfAModuleOfTheSymbolCorners) {
    for (const kivtest::Warp& warp : kivtest::CornerWarps()) {
        const kivtest::WarpedSymbol symbol =
            kivtest::WarpSymbol("-b PDF417 --cols=3 -d 'Corner check 0123456789'", warp, "pdf417-corners");
        ASSERT_FALSE(symbol.path.empty()) << warp.name;
        const std::vector<kivtest::FoundSymbol> found = ReadPdf417(symbol.path);
        ASSERT_EQ(found.size(), 1u) << warp.name;
        const Point expected[4] = {symbol.corners[0], symbol.corners[3], symbol.corners[1], symbol.corners[2]};
        for (int k = 0; k < 4; ++k) {
            const Point got{found[0].corners[k].x + 0.5, found[0].corners[k].y - 1.0 + 0.5};
            EXPECT_LE(Distance(got, expected[k]), warp.module / 2)
                << warp.name << ", point " << k + 1 << " at " << got.x << "," << got.y << ", truth " << expected[k].x
                << "," << expected[k].y;
        }
    }
}
