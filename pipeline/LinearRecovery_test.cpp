// The recovery views: edges from grey profiles, and zint symbols degraded the way photos are
// (modules under two pixels, blur, uneven light) that the threshold passes miss and the
// recovery reads, in every direction; RECOVERY=0 gives the threshold passes alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "KivBARCODE.h"
#include "pipeline/EdgeProfile.h"
#include "tests/ExportedRead.h"
#include "tests/TestSupport.h"

namespace {

// Bars and spaces of `module` pixels each between quiet zones of 10 pixels, as a camera sees
// them (each pixel the mean over its width), blurred by a box of 2 * blur + 1 pixels.
std::vector<float> BlurredBars(int32_t n, double module, int32_t blur, float dark, float light) {
    constexpr int32_t kSubsamples = 16;
    std::vector<float> sharp(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0;
        for (int32_t k = 0; k < kSubsamples; ++k) {
            const double x = i + (k + 0.5) / kSubsamples;
            const bool bar = x >= 10 && x < n - 10 && static_cast<int32_t>((x - 10) / module) % 2 == 0;
            sum += bar ? dark : light;
        }
        sharp[i] = sum / kSubsamples;
    }
    std::vector<float> out(sharp.size());
    for (int32_t i = 0; i < n; ++i) {
        float sum = 0;
        for (int32_t k = -blur; k <= blur; ++k) sum += sharp[static_cast<size_t>(std::clamp(i + k, 0, n - 1))];
        out[i] = sum / (2 * blur + 1);
    }
    return out;
}

TEST(EdgeProfile, FindsEveryEdgeOfBlurredNarrowModules) {
    // 2-pixel modules under a 3-pixel blur never reach a mid-grey threshold of 128 in the spaces
    // between dark bars on a dim page; their slopes still peak at every edge.
    // 13 bars from pixel 10 to 60.
    const std::vector<float> profile = BlurredBars(70, 2.0, 1, 30, 110);
    const std::vector<ProfileEdge> edges = FindProfileEdges(profile.data(), static_cast<int32_t>(profile.size()));
    ASSERT_EQ(edges.size(), 26u);
    for (size_t k = 0; k < edges.size(); ++k) {
        EXPECT_EQ(edges[k].toDark, k % 2 == 0) << k;
        // Pixel centres sit at whole numbers, so the edge at x = 10 lies at 9.5.
        EXPECT_NEAR(edges[k].position, 9.5 + 2.0 * static_cast<double>(k), 0.5) << k;
    }
}

TEST(EdgeProfile, FindsNarrowElementsThatBlurOnlyDents) {
    // A row of a blurred photo of 1.7-pixel modules (three rows averaged): the one-module bar
    // at 16.7 - 18.6 only dents the profile (80 - 71.5 - 73 - 97), its falling side a fifth as
    // steep as the bar edges beside it.
    const float profile[] = {78.0f,  74.5f, 49.2f, 33.0f, 26.2f, 33.5f,  57.5f,  84.2f, 103.0f, 102.2f, 83.5f,
                             39.2f,  27.2f, 27.2f, 41.0f, 66.2f, 80.2f,  71.5f,  73.0f, 97.0f,  107.0f, 95.5f,
                             78.2f,  76.8f, 97.5f, 108.5f, 100.0f, 76.8f, 73.2f, 91.0f, 112.0f, 109.8f};
    const std::vector<ProfileEdge> edges = FindProfileEdges(profile, static_cast<int32_t>(std::size(profile)));
    const double expected[] = {1.7, 6.3, 10.4, 14.5, 16.7, 18.6, 21.3, 23.7, 26.4, 29.1};
    ASSERT_EQ(edges.size(), std::size(expected));
    for (size_t k = 0; k < edges.size(); ++k) {
        EXPECT_EQ(edges[k].toDark, k % 2 == 0) << k;
        EXPECT_NEAR(edges[k].position, expected[k], 0.1) << k;
    }
}

TEST(EdgeProfile, NoEdgesInNoiseOrLightingGradients) {
    std::vector<float> profile(200);
    for (size_t i = 0; i < profile.size(); ++i) {
        // A slow fall from 230 to 90 with a 3-level ripple.
        profile[i] = 230.0f - 0.7f * static_cast<float>(i) + ((i * 7) % 3 == 0 ? 3.0f : 0.0f);
    }
    EXPECT_TRUE(FindProfileEdges(profile.data(), static_cast<int32_t>(profile.size())).empty());
    EXPECT_TRUE(FindProfileEdges(nullptr, 10).empty());
    EXPECT_TRUE(FindProfileEdges(profile.data(), 2).empty());
}

TEST(EdgeProfile, StepsAnywhereInProfilesOfAnyLength) {
    // One step of 150 grey levels at every place of profiles of 3 to 40 pixels: one edge there.
    for (int32_t n = 3; n <= 40; ++n) {
        for (int32_t k = 0; k + 1 < n; ++k) {
            std::vector<float> profile(static_cast<size_t>(n), 200.0f);
            std::fill(profile.begin() + k + 1, profile.end(), 50.0f);
            const std::vector<ProfileEdge> edges = FindProfileEdges(profile.data(), n);
            ASSERT_EQ(edges.size(), 1u) << n << " " << k;
            EXPECT_TRUE(edges[0].toDark);
            EXPECT_NEAR(edges[0].position, k + 0.5, 0.5) << n << " " << k;
        }
    }
    // A step up of 20 falls under a fifth of a step down of 150 within 12 pixels of it,
    // wherever the two lie, and is an edge of its own beyond.
    for (int32_t weak = 0; weak < 60; ++weak) {
        for (int32_t distance : {-13, -12, 12, 13}) {
            const int32_t strong = weak + distance;
            if (strong < 0 || strong >= 60) continue;
            std::vector<float> profile(61);
            for (int32_t i = 0; i < 61; ++i) {
                profile[static_cast<size_t>(i)] = 160.0f + (i > weak ? 20.0f : 0.0f) - (i > strong ? 150.0f : 0.0f);
            }
            const size_t expected = std::abs(distance) <= 12 ? 1 : 2;
            EXPECT_EQ(FindProfileEdges(profile.data(), 61).size(), expected) << weak << " " << distance;
        }
    }
}

TEST(EdgeProfile, BinarisedRowsAreScaledAndKeepTheBars) {
    GreyPlane source;
    source.width = 40;
    source.height = 3;
    const std::vector<float> bars = BlurredBars(40, 1.5, 0, 40, 200);
    for (int32_t y = 0; y < source.height; ++y) {
        for (float v : bars) source.pixels.push_back(static_cast<uint8_t>(v));
    }
    const GreyPlane out = EdgeBinariseRows(source, 4);
    ASSERT_EQ(out.width, 160);
    ASSERT_EQ(out.height, 12);
    // Bars and spaces of 1.5 source pixels come out 6 pixels wide (give or take the edge fit).
    std::vector<int32_t> runs;
    int32_t run = 1;
    for (int32_t x = 1; x < out.width; ++x) {
        if (out.At(x, 5) == out.At(x - 1, 5)) {
            ++run;
        } else {
            runs.push_back(run);
            run = 1;
        }
    }
    // Quiet zone, 13 whole bars and spaces, the last space part of the quiet zone after it.
    ASSERT_EQ(runs.size(), 14u);
    for (size_t k = 1; k + 1 < runs.size(); ++k) EXPECT_NEAR(runs[k], 6, 2) << k;
}

TEST(EdgeProfile, ColumnBandsReadTheColumnsOfTheTurnedPage) {
    // Pages within and beyond the bands' budget (9 MB), read in an order that jumps between
    // bands: every column is the turned page's row, and the columns on both sides of the last
    // one read stay valid beside it.
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{3001, 3000}, std::pair{200, 61000}}) {
        GreyPlane page;
        page.width = width;
        page.height = height;
        page.pixels.resize(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < page.pixels.size(); ++i) page.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
        std::vector<const uint8_t*> rows(static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) rows[static_cast<size_t>(y)] = page.Row(y);
        const GreyPlane turned = Transpose(page);
        const PageColumnBands bands(rows.data(), width, height);
        for (int32_t step : {1, 997}) {
            for (int32_t k = 0; k < width; ++k) {
                const int32_t x = static_cast<int32_t>((static_cast<int64_t>(k) * step) % width);
                const int32_t before = std::max(0, x - 1), after = std::min(width - 1, x + 1);
                const uint8_t* columns[] = {bands.Column(before), bands.Column(x), bands.Column(after)};
                const int32_t xs[] = {before, x, after};
                for (int i = 0; i < 3; ++i) {
                    ASSERT_TRUE(std::equal(columns[i], columns[i] + height, turned.Row(xs[i]))) << width << " " << xs[i];
                }
            }
        }
    }
}

TEST(EdgeProfile, GreyRangeAndContrastGainOfAPage) {
    struct Case {
        uint8_t dark, light;
        int32_t specks;  // pixels of 0 and 255 beside them, under the range's tails
        int32_t expectedDark, expectedLight;
        float gain;
    } cases[] = {
        {20, 220, 0, 20, 220, 1.0f},   // ordinary contrast keeps its levels
        {30, 110, 0, 30, 110, 1.0f},   // 80 levels, still ordinary
        {2, 42, 0, 2, 42, 2.0f},       // dim light: stretched to 80 levels
        {2, 42, 5, 2, 42, 2.0f},       // glare and a black speck do not widen the range
        {100, 101, 0, 100, 101, 8.0f}, // a flat page: the gain is bounded
    };
    for (const Case& c : cases) {
        GreyPlane plane;
        plane.width = 100;
        plane.height = 10;
        plane.pixels.assign(1000, c.light);
        for (size_t i = 0; i < 500; ++i) plane.pixels[2 * i] = c.dark;
        for (int32_t i = 0; i < c.specks; ++i) {
            plane.pixels[static_cast<size_t>(i)] = 0;
            plane.pixels[static_cast<size_t>(999 - i)] = 255;
        }
        const GreyRange range = PlaneGreyRange(plane);
        EXPECT_EQ(range.dark, c.expectedDark) << int(c.dark) << "-" << int(c.light);
        EXPECT_EQ(range.light, c.expectedLight) << int(c.dark) << "-" << int(c.light);
        EXPECT_FLOAT_EQ(ContrastGain(range), c.gain) << int(c.dark) << "-" << int(c.light);
        // The stretch puts the range's middle at 128 and widens it by the gain.
        std::vector<uint8_t> levels{c.dark, c.light};
        StretchGreyLevels(levels, range, ContrastGain(range));
        if (c.gain > 1.0f && c.gain < 8.0f) {
            EXPECT_EQ(levels[0], 88) << int(c.dark);
            EXPECT_EQ(levels[1], 168) << int(c.light);
        } else if (c.gain == 1.0f) {
            EXPECT_EQ(levels[0], c.dark);
        }
    }
}

using Read = kivtest::ExportedRead;

std::vector<Read> ReadAllDirections(const std::string& path, int32_t type, bool recovery, int32_t wanted = 1) {
    std::vector<Read> found;
    ReaderHandle reader = fCreateReader();
    if (reader == 0) return found;
    if (type == KIV_EAN13) fSetReadEAN13(reader, 1);
    if (type == KIV_UPCA) fSetReadUPCA(reader, 1);
    if (type == KIV_CODE128) fSetReadCode128(reader, 1);
    if (type == KIV_CODABAR) fSetReadCodabar(reader, 1);
    if (type == KIV_CODE39) fSetReadCode39(reader, 1);
    if (type == KIV_INTER2OF5) fSetReadInter2of5(reader, 1);
    if (type == KIV_ADDON5) {
        fSetReadEAN13(reader, 1);
        fSetReadAdd5(reader, 1);
    }
    fSetScanLeft(reader, 1);
    fSetScanUp(reader, 1);
    fSetScanDown(reader, 1);
    if (!recovery) fSetOption(reader, "RECOVERY", 0);
    fSetBarcodesToRead(reader, wanted);
    found = kivtest::ReadThroughExports(reader, path);
    fDestroyReader(reader);
    return found;
}

// Light falling from full at the right to 15 % at the left, on 2-pixel modules.
constexpr const char* kShadow = "-resize 200% -fx 'u*(0.15+0.85*i/w)'";
// Seen at an angle: the far end (the right, or with kAngleFromRight the left) 70 % as tall as
// the near one, its characters about 60 % as wide.
constexpr const char* kAngle =
    "-resize 300% -bordercolor white -border 20 -virtual-pixel white -distort Perspective "
    "'0,0 0,0 %[fx:w],0 %[fx:w],%[fx:h*0.15] 0,%[fx:h] 0,%[fx:h] %[fx:w],%[fx:h] %[fx:w],%[fx:h*0.85]'";
constexpr const char* kAngleFromRight =
    "-resize 300% -bordercolor white -border 20 -virtual-pixel white -distort Perspective "
    "'0,0 0,%[fx:h*0.15] %[fx:w],0 %[fx:w],0 0,%[fx:h] 0,%[fx:h*0.85] %[fx:w],%[fx:h] %[fx:w],%[fx:h]'";

TEST(LinearRecovery, ReadsDegradedSymbolsTheThresholdPassesMiss) {
    struct Case {
        const char* zint;
        int32_t type;
        const char* expected;
        const char* degradation;  // ImageMagick operations on the 1-pixel-module symbol
    } cases[] = {
        {"-b EANX -d 400638133393", KIV_EAN13, "4006381333931", "-resize 55%"},
        {"-b CODE128 -d KIV-4711-X", KIV_CODE128, "KIV-4711-X", "-resize 55%"},
        {"-b EANX -d 400638133393", KIV_EAN13, "4006381333931", "-resize 70% -blur 0x0.6"},
        {"-b EANX -d 400638133393", KIV_EAN13, "4006381333931", kShadow},
        {"-b CODE128 -d KIV-4711-X", KIV_CODE128, "KIV-4711-X", kShadow},
        // Blur wider than the narrow spaces: they only dent the profile between wide bars.
        {"-b EANX -d 400638133393", KIV_EAN13, "4006381333931", "-resize 150% -blur 0x2"},
        // Blur of one and a half modules: narrow bars and spaces keep a quarter of the contrast.
        {"-b UPCA -d 03600029145", KIV_UPCA, "036000291452", "-resize 260% -blur 0x4 -bordercolor white -border 20"},
        {"-b EANX -d 400638133393", KIV_EAN13, "4006381333931",
         "-resize 260% -blur 0x4.5 +level 20%,80% -bordercolor white -border 20"},
        // Taken in dim light: the page spans grey levels 0-46, below every threshold of the list,
        // and its blurred edges are too shallow for the slope limits of an ordinary page.
        {"-b EANX -d 400638133393", KIV_EAN13, "4006381333931", "-resize 200% -blur 0x2.5 +level 0%,18%"},
        {"-b CODE39 -d KIV4711", KIV_CODE39, "KIV4711", kAngle},
        // The start at the far end: its 11 modules look half as wide as the stop's 13.
        {"-b CODE128 -d KIV-4711-X", KIV_CODE128, "KIV-4711-X", kAngleFromRight},
        // A strip cut from a label seen from the side: bars leaning by 25 degrees, too short for any
        // row to cross them all.
        {"-b CODE128 -d KIV-4711-X", KIV_CODE128, "KIV-4711-X",
         "-background white -shear 25x0 -gravity center -crop 100%x35%+0+0 +repage"},
        // The same on grey paper, blurred, the page cut six modules beyond each end: once the strip
        // is sheared upright, the page's edges run slanted through both quiet zones.
        {"-b CODE128 -d KIV-4711-X", KIV_CODE128, "KIV-4711-X",
         "+level 15%,60% -bordercolor 'gray(60%)' -border 30x0 -blur 0x0.8 -background 'gray(60%)' -shear 25x0 "
         "-gravity center -crop 100%x35%+0+0 +repage -crop 315x35+0+0 +repage"},
        // A strip four pixels high, blurred: too few lines at the standard spacing.
        {"-b C25INTER -d 0012345678 --height 4", KIV_INTER2OF5, "0012345678",
         "-bordercolor white -border 20x0 -resize 130%x50% -blur 0x0.8"},
        // Cropped close to the bars inside a black frame: two-thirds of a character of quiet zone.
        {"-b CODABAR -d A40156B", KIV_CODABAR, "A40156B",
         "-resize 200% -bordercolor white -border 24x0 -bordercolor black -border 12"},
    };
    // Each turn of the page must read in its own direction, with corners on the symbol.
    struct Turn {
        const char* rotate;
        int32_t direction;
    } turns[] = {{"", KIV_DIR_RIGHT}, {"-rotate 90", KIV_DIR_DOWN}, {"-rotate 180", KIV_DIR_LEFT}, {"-rotate 270", KIV_DIR_UP}};
    for (const Case& c : cases) {
        const std::string source = kivtest::Zint(std::string(c.zint) + " --notext --scale 1", "source.png");
        ASSERT_FALSE(source.empty()) << c.zint;
        for (const Turn& turn : turns) {
            const std::string path = kivtest::ScratchPath("degraded.png");
            const std::string degrade = std::string(c.degradation);
            ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " -colorspace gray " + degrade + " " + turn.rotate +
                                         " " + kivtest::Quote(path)))
                << degrade;
            const std::string label = std::string(c.zint) + " | " + degrade + " | " + turn.rotate;
            EXPECT_TRUE(ReadAllDirections(path, c.type, false).empty()) << label;
            const std::vector<Read> found = ReadAllDirections(path, c.type, true);
            ASSERT_EQ(found.size(), 1u) << label;
            EXPECT_EQ(found[0].text, c.expected) << label;
            EXPECT_EQ(found[0].type, c.type) << label;
            EXPECT_EQ(found[0].direction, turn.direction) << label;
            // The start edge's corners (0, 1) and the stop edge's (2, 3) lie apart along the
            // reading direction by most of the symbol's length.
            const bool horizontal = turn.direction == KIV_DIR_RIGHT || turn.direction == KIV_DIR_LEFT;
            const int32_t along0 = horizontal ? found[0].x[0] : found[0].y[0];
            const int32_t along2 = horizontal ? found[0].x[2] : found[0].y[2];
            EXPECT_GT(std::abs(along2 - along0), 40) << label;
        }
    }
}

TEST(LinearRecovery, ReadsEveryTurnOfAPageThatOneEndOfItsLinesReads) {
    // Blurred, noisy and seen at an angle: the tracks of its guards depend on which end of the
    // symbol the lines meet first, and the threshold passes read it only in two of its turns.
    const std::string source = kivtest::Zint("-b EANX -d 400638133393 --notext --scale 1", "turn-source.png");
    ASSERT_FALSE(source.empty());
    const std::string degrade = std::string(
        "-resize 300% -bordercolor white -border 20 -virtual-pixel white -distort Perspective "
        "'0,0 0,0 %[fx:w],0 %[fx:w],%[fx:h*0.25] 0,%[fx:h] 0,%[fx:h] %[fx:w],%[fx:h] %[fx:w],%[fx:h*0.75]' "
        "-background white -rotate 3 -blur 0x1.5 -resize 45% -seed 4 -attenuate 0.6 +noise Gaussian");
    struct Turn {
        const char* rotate;
        int32_t direction;
    } turns[] = {{"", KIV_DIR_RIGHT}, {"-rotate 90", KIV_DIR_DOWN}, {"-rotate 180", KIV_DIR_LEFT}, {"-rotate 270", KIV_DIR_UP}};
    for (const Turn& turn : turns) {
        const std::string path = kivtest::ScratchPath("turned.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " -colorspace gray " + degrade + " " + turn.rotate + " " +
                                     kivtest::Quote(path)));
        const std::vector<Read> found = ReadAllDirections(path, KIV_EAN13, true);
        ASSERT_EQ(found.size(), 1u) << turn.rotate;
        EXPECT_EQ(found[0].text, "4006381333931") << turn.rotate;
        EXPECT_EQ(found[0].direction, turn.direction) << turn.rotate;
        // The start edge's ends in the order of every other reading: top first across rows, left
        // first across columns.
        const bool horizontal = turn.direction == KIV_DIR_RIGHT || turn.direction == KIV_DIR_LEFT;
        EXPECT_LT(horizontal ? found[0].y[0] : found[0].x[0], horizontal ? found[0].y[1] : found[0].x[1]) << turn.rotate;
    }
}

TEST(LinearRecovery, ShortUncheckedTextsAreNotReported) {
    // In shadow only the recovery reads Codabar; one character between start and stop is what
    // texture gives by chance, two are reported.
    struct Case {
        const char* data;
        size_t reads;
    } cases[] = {{"A9A", 0}, {"A94A", 1}};
    for (const Case& c : cases) {
        const std::string source = kivtest::Zint(std::string("-b CODABAR --notext --scale 1 -d ") + c.data, "short.png");
        ASSERT_FALSE(source.empty()) << c.data;
        const std::string path = kivtest::ScratchPath("short-shadow.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " -colorspace gray " + kShadow + " " + kivtest::Quote(path)));
        EXPECT_TRUE(ReadAllDirections(path, KIV_CODABAR, false).empty()) << c.data;
        const std::vector<Read> found = ReadAllDirections(path, KIV_CODABAR, true);
        ASSERT_EQ(found.size(), c.reads) << c.data;
        if (c.reads == 1) {
            EXPECT_EQ(found[0].text, c.data);
        }
    }
}

// A five-digit add-on whose light behind it ends at the page's border a few modules on: nothing
// of a whole five-digit add-on can be cut off, so it is kept with its symbol.
TEST(LinearRecovery, FiveDigitAddOnCloseToThePageBorder) {
    const std::string source = kivtest::Zint("-b EANX -d 978020137962+52495 --notext --scale 1", "addon-source.png");
    ASSERT_FALSE(source.empty());
    for (const char* rotate : {"", "-rotate 90"}) {
        const std::string path = kivtest::ScratchPath("addon-shadow.png");
        ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " -colorspace gray " + kShadow + " " + rotate + " " +
                                     kivtest::Quote(path)));
        EXPECT_TRUE(ReadAllDirections(path, KIV_ADDON5, false, 2).empty()) << rotate;
        const std::vector<Read> found = ReadAllDirections(path, KIV_ADDON5, true, 2);
        ASSERT_EQ(found.size(), 2u) << rotate;
        EXPECT_EQ(found[0].text, "9780201379624") << rotate;
        EXPECT_EQ(found[1].text, "52495") << rotate;
        EXPECT_EQ(found[1].type, KIV_ADDON5) << rotate;
    }
}

// Each page of a document is read on its own: a symbol found by the recovery is kept even where
// a symbol of an earlier page lay, and reported with its own page.
TEST(LinearRecovery, PagesOfADocumentKeepTheirOwnSymbols) {
    const std::string source = kivtest::Zint("-b CODE128 -d KIV-4711-X --notext --scale 1", "page-source.png");
    ASSERT_FALSE(source.empty());
    const std::string clear = kivtest::ScratchPath("page-clear.png");
    const std::string degraded = kivtest::ScratchPath("page-degraded.png");
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " -colorspace gray " + kivtest::Quote(clear)));
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(source) + " -colorspace gray -resize 55% " + kivtest::Quote(degraded)));
    ASSERT_TRUE(ReadAllDirections(degraded, KIV_CODE128, false).empty());
    struct Case {
        std::vector<std::string> pages;
    } cases[] = {{{clear, degraded}}, {{degraded, degraded}}, {{degraded, clear, degraded}}};
    for (const Case& c : cases) {
        std::string pages;
        for (const std::string& page : c.pages) pages += kivtest::Quote(page) + " ";
        SCOPED_TRACE(pages);
        const std::string document = kivtest::ScratchPath("pages.tif");
        ASSERT_TRUE(kivtest::Convert(pages + "-colorspace gray " + kivtest::Quote(document)));
        const std::vector<Read> found = ReadAllDirections(document, KIV_CODE128, true, 10);
        ASSERT_EQ(found.size(), c.pages.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].page, static_cast<int32_t>(i) + 1);
            EXPECT_EQ(found[i].text, "KIV-4711-X");
            EXPECT_EQ(found[i].direction, KIV_DIR_RIGHT);
        }
    }
}

}  // namespace
