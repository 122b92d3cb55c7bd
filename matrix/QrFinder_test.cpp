#include "matrix/QrFinder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <iterator>

#include "KivIMAGE.h"
#include "image/BarImage.h"
#include "pipeline/BarcodeResult.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/RecognitionDriver.h"
#include "tests/TestSupport.h"

namespace {

// ----- finder run test and line search ----------------------------------------------------------

TEST(QrFinderRuns, RunProfiles) {
    struct Case {
        std::array<int32_t, 5> runs;
        bool finder;
    };
    const std::vector<Case> cases = {
        {{1, 1, 3, 1, 1}, true},    {{4, 4, 12, 4, 4}, true},  {{3, 5, 11, 4, 4}, true},
        {{4, 4, 4, 4, 4}, false},   // no dominant centre
        {{6, 3, 6, 3, 3}, false},   // centre ties with r0: the first maximum is r0
        {{3, 6, 6, 3, 3}, false},   // ties with r1
        {{3, 3, 6, 6, 3}, true},    // a tie with r3 is accepted
        {{3, 3, 7, 7, 3}, false},   // ... but not past 2S/7 = 6
        {{2, 2, 9, 2, 2}, false},   // centre above 2t... t = 4, 9 > 8
        {{1, 4, 12, 4, 4}, true},   // r0 = 1 >= S/14 = 1
        {{0, 4, 12, 4, 4}, false},  // r0 below S/14
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FinderRunTest(c.runs.data()), c.finder)
            << c.runs[0] << " " << c.runs[1] << " " << c.runs[2] << " " << c.runs[3] << " " << c.runs[4];
    }
    const int32_t tieWithR4[5] = {3, 3, 5, 3, 5};
    EXPECT_TRUE(FinderRunTest(tieWithR4));
}

TEST(QrFinderRuns, ScanLineFilesHitsWithAQuietZoneOrAtTheLineEnds) {
    QrFinder finder(100, 100);
    // Light 20, then the finder 4 4 12 4 4, then light 20: one hit at x = 5 + 20.
    const int32_t line[] = {20, 4, 4, 12, 4, 4, 20};
    finder.ScanLine(5, 7, line, 7, 7, kScanRight, 128);
    ASSERT_EQ(finder.startTracks.size(), 1u);
    const PatternHit& hit = finder.startTracks[0]->hits[0];
    EXPECT_EQ(hit.x, 25);
    EXPECT_EQ(hit.y, 7);
    EXPECT_EQ(hit.width, 28);
    // A finder touching the line's start or end counts the line's end as its quiet zone.
    const int32_t atStart[] = {0, 4, 4, 12, 4, 4, 20};
    finder.ScanLine(5, 50, atStart, 7, 50, kScanRight, 128);
    ASSERT_EQ(finder.startTracks.size(), 2u);
    EXPECT_EQ(finder.startTracks[1]->hits[0].x, 5);
    const int32_t atEnd[] = {10, 2, 2, 4, 4, 12, 4, 4};
    finder.ScanLine(0, 60, atEnd, 8, 60, kScanRight, 128);
    ASSERT_EQ(finder.startTracks.size(), 3u);
    EXPECT_EQ(finder.startTracks[2]->hits[0].x, 14);
    // Busy on both sides (light runs of 2 < 2S/7 = 8) and away from the ends: no hit.
    const int32_t busy[] = {10, 2, 2, 4, 4, 12, 4, 4, 2, 2, 10};
    finder.ScanLine(0, 80, busy, 11, 80, kScanRight, 128);
    EXPECT_EQ(finder.startTracks.size(), 3u);
    // Columns become the stop tracks, with the hit box along y.
    finder.ScanLine(9, 0, line, 7, 0, kScanDown, 128);
    ASSERT_EQ(finder.stopTracks.size(), 1u);
    EXPECT_EQ(finder.stopTracks[0]->hits[0].y, 20);
    EXPECT_EQ(finder.stopTracks[0]->hits[0].height, 28);
}

TEST(QrFinderRuns, HitsOfManyFindersSideBySideJoinTheirOwnTracks) {
    // Twelve finders across the line, 40 lines; every third line the odd ones move a pixel to the
    // right and the even ones a pixel to the left, so each track's start drifts while its
    // neighbours' do not.
    constexpr int32_t kFinders = 12, kLines = 40, kPitch = 60;
    QrFinder finder(kFinders * kPitch + 40, kLines);
    for (int32_t y = 0; y < kLines; ++y) {
        std::vector<int32_t> runs;
        int32_t x = 0;
        for (int32_t i = 0; i < kFinders; ++i) {
            const int32_t drift = (i % 2 == 1 ? 1 : -1) * (y / 3);
            const int32_t start = 20 + i * kPitch + drift;
            runs.push_back(start - x);
            for (int32_t run : {4, 4, 12, 4, 4}) runs.push_back(run);
            x = start + 28;
        }
        runs.push_back(40);
        finder.ScanLine(0, y, runs.data(), static_cast<int32_t>(runs.size()), y, kScanRight, 128);
    }
    ASSERT_EQ(finder.startTracks.size(), static_cast<size_t>(kFinders));
    for (int32_t i = 0; i < kFinders; ++i) {
        const PatternTrack& track = *finder.startTracks[static_cast<size_t>(i)];
        ASSERT_EQ(track.hits.size(), static_cast<size_t>(kLines)) << "finder " << i;
        const int32_t drift = (i % 2 == 1 ? 1 : -1) * ((kLines - 1) / 3);
        EXPECT_EQ(track.hits.back().x, 20 + i * kPitch + drift);
    }
    // A line far below opens new tracks: the old ones are closed to it.
    const int32_t again[] = {20, 4, 4, 12, 4, 4, 20};
    finder.ScanLine(0, kLines + 20, again, 7, kLines + 20, kScanRight, 128);
    EXPECT_EQ(finder.startTracks.size(), static_cast<size_t>(kFinders) + 1);
    // At the search's track limit a hit that would open a track is dropped; open tracks still
    // take theirs.
    finder.trackLimit = finder.startTracks.size();
    finder.ScanLine(0, kLines + 21, again, 7, kLines + 21, kScanRight, 128);
    finder.ScanLine(0, kLines + 60, again, 7, kLines + 60, kScanRight, 128);
    EXPECT_EQ(finder.startTracks.size(), static_cast<size_t>(kFinders) + 1);
    EXPECT_EQ(finder.startTracks.back()->hits.size(), 2u);
}

// ----- geometry tests ---------------------------------------------------------------------------

struct FinderFixture {
    PatternTrack rowTrack;
    PatternTrack columnTrack;
    FinderCandidate candidate;
    FinderFixture(double x, double y, int32_t width) {
        rowTrack.frozenMeanWidth = width;
        columnTrack.frozenMeanWidth = width;
        candidate.rowTrack = &rowTrack;
        candidate.columnTrack = &columnTrack;
        candidate.centre = Point{x, y};
    }
};

TEST(QrTriangle, RightAngleWithBOnTheXAxis) {
    // Mean widths 28: g = 2 * ((28 + 28) / 4) = 28.
    FinderFixture a(100, 100, 28), b(300, 100, 28), c(100, 300, 28);
    EXPECT_TRUE(TriangleTest(a.candidate, b.candidate, c.candidate));
    EXPECT_FALSE(TriangleTest(a.candidate, c.candidate, b.candidate));  // mirrored
    FinderFixture far(100, 340, 28);  // |AB - AC| = 40 >= g
    EXPECT_FALSE(TriangleTest(a.candidate, b.candidate, far.candidate));
    // Rotated a quarter turn: B below A, C to the left.
    FinderFixture a2(300, 100, 28), b2(300, 300, 28), c2(100, 100, 28);
    EXPECT_TRUE(TriangleTest(a2.candidate, b2.candidate, c2.candidate));
    FinderFixture line(500, 100, 28);  // collinear: |BC - 1.4 AB| too large
    EXPECT_FALSE(TriangleTest(a.candidate, b.candidate, line.candidate));
}

TEST(QrTriangle, SlantedTrianglesOfTheFallback) {
    struct Case {
        double bx, by, cx, cy;
        bool accepted;
        bool acceptedSteep;  // in recovery: legs within a ratio of 2, angle between 30 and 150 degrees
    };
    // A at (100, 100), mean width 28; legs of 200 unless stated.
    const Case cases[] = {
        {300, 100, 100, 300, true, true},    // right-angled
        {300, 100, 100, 380, true, true},    // legs 200 and 280 (keystone), beyond the strict test
        {300, 100, 200, 290, true, true},    // angle about 62 degrees
        {300, 100, 100, 420, false, true},   // legs 200 and 320: ratio above 1.5, below 2
        {300, 100, 100, 520, false, false},  // legs 200 and 420: ratio above 2
        {300, 100, 240, 240, false, true},   // angle 45 degrees
        {300, 100, 288, 168, false, false},  // angle 20 degrees
        {300, 100, -53, 229, false, true},   // angle 140 degrees
        {100, 300, 300, 100, false, false},  // mirrored turn
        {135, 100, 100, 135, false, false},  // legs of 35: closer than twice the finder's width
    };
    FinderFixture a(100, 100, 28);
    for (const Case& c : cases) {
        FinderFixture b(c.bx, c.by, 28), cc(c.cx, c.cy, 28);
        EXPECT_EQ(SlantedTriangleTest(a.candidate, b.candidate, cc.candidate), c.accepted)
            << c.bx << "," << c.by << " " << c.cx << "," << c.cy;
        EXPECT_EQ(SlantedTriangleTest(a.candidate, b.candidate, cc.candidate, true), c.acceptedSteep)
            << c.bx << "," << c.by << " " << c.cx << "," << c.cy << " steep";
    }
}

TEST(QrPairTest, CandidatesOnBothSidesOfAPairRejectIt) {
    std::vector<std::unique_ptr<FinderCandidate>> candidates;
    auto add = [&candidates](double x, double y) {
        candidates.push_back(std::make_unique<FinderCandidate>());
        candidates.back()->centre = Point{x, y};
        return candidates.back().get();
    };
    FinderCandidate* a = add(100, 100);
    FinderCandidate* b = add(200, 100);
    add(150, 150);
    EXPECT_TRUE(PairTest(*a, *b, candidates));  // one side only
    add(150, 50);
    EXPECT_FALSE(PairTest(*a, *b, candidates));
}

// ----- whole symbols from images ------------------------------------------------------------------

struct ReadResult {
    std::vector<std::string> texts;
    std::vector<Quad> corners;
};

ReadResult ReadQrFile(const std::string& path, int32_t wanted = 1, ScanRect rect = {}) {
    ReadResult out;
    const bool jpeg = path.size() > 4 && path.substr(path.size() - 4) == ".jpg";
    const ImageHandle image = ImageCreateFromFile(path.c_str(), jpeg ? KIV_FORMAT_JPEG : KIV_FORMAT_PNG);
    if (image == 0) return out;
    RecognitionContext reader;
    reader.symbologyFlags[kFlagQRCode] = 1;
    reader.barcodesToRead = wanted;
    reader.scanRect = rect;
    const DecoderTableEntry table[] = {{kFlagQRCode, CreateQrFinder, &kQrTraits}};
    if (RecognizeImageWithDecoders(reader, image, 1, table, std::size(table))) {
        for (const auto& result : reader.results) {
            out.texts.push_back(result->text);
            out.corners.push_back(result->corners);
        }
    }
    ImageDestroy(image);
    return out;
}

struct ImageCase {
    const char* name;
    std::string zintArgs;
    std::string convertArgs;  // empty: the zint image as it is
    std::string expected;
    const char* extension = "png";
};

std::string MakeFixture(const ImageCase& c) {
    const std::string symbol = kivtest::Zint("-b QRCODE --quietzones " + c.zintArgs, std::string(c.name) + ".png");
    if (symbol.empty() || c.convertArgs.empty()) return symbol;
    const std::string out = kivtest::ScratchPath(std::string(c.name) + "-converted." + c.extension);
    if (!kivtest::Convert(kivtest::Quote(symbol) + " " + c.convertArgs + " " + kivtest::Quote(out))) return "";
    return out;
}

class QrImageTest : public ::testing::TestWithParam<ImageCase> {};

TEST_P(QrImageTest, Reads) {
    const ImageCase& c = GetParam();
    const std::string path = MakeFixture(c);
    ASSERT_FALSE(path.empty()) << c.name;
    const ReadResult result = ReadQrFile(path);
    ASSERT_EQ(result.texts.size(), 1u) << c.name;
    EXPECT_EQ(result.texts[0], c.expected) << c.name;
}

const std::string kText = "KivBARCODE QR 0123456789";

// Moves the top corners inward by the fraction of the width.
std::string Keystone(double fraction) {
    const std::string f = std::to_string(fraction);
    return "-virtual-pixel white -distort Perspective '0,0 %[fx:w*" + f + "],0  %[fx:w],0 %[fx:w*(1-" + f +
           ")],0  0,%[fx:h] 0,%[fx:h]  %[fx:w],%[fx:h] %[fx:w],%[fx:h]'";
}

// Moves the top-left corner in by the fraction, the other two corners opposite the bottom-right
// one by less: a view from beyond the bottom-right corner.
std::string Slant(double fraction) {
    const std::string f = std::to_string(fraction);
    return "-virtual-pixel white -distort Perspective '0,0 %[fx:w*" + f + "],%[fx:h*" + f + "*0.6]  %[fx:w],0 %[fx:w*(1-" +
           f + "*0.5)],%[fx:h*" + f + "*0.2]  0,%[fx:h] %[fx:w*" + f + "*0.3],%[fx:h*(1-" + f +
           "*0.4)]  %[fx:w],%[fx:h] %[fx:w],%[fx:h]'";
}

INSTANTIATE_TEST_SUITE_P(
    Symbols, QrImageTest,
    ::testing::Values(
        ImageCase{"v1_module1", "--vers=1 --scale=0.5 -d HELLO", "", "HELLO"},
        ImageCase{"v1_module2", "--vers=1 --scale=1 --secure=4 -d 12345", "", "12345"},
        ImageCase{"v2_module3", "--vers=2 --scale=1.5 -d " + kivtest::Quote(kText), "", kText},
        ImageCase{"v4_module4", "--vers=4 --scale=2 --secure=3 --mask=5 -d " + kivtest::Quote(kText), "", kText},
        ImageCase{"v6_module5", "--vers=6 --scale=2.5 -d " + kivtest::Quote(kText), "", kText},
        ImageCase{"v7_module6", "--vers=7 --scale=3 --secure=2 -d " + kivtest::Quote(kText), "", kText},
        ImageCase{"v10_module8", "--vers=10 --scale=4 --mask=2 -d " + kivtest::Quote(kText), "", kText},
        ImageCase{"v15_module3", "--vers=15 --scale=1.5 --secure=4 -d " + kivtest::Quote(kText), "", kText},
        ImageCase{"v25_module3", "--vers=25 --scale=1.5 -d " + kivtest::Quote(kText), "", kText},
        ImageCase{"v40_module2", "--vers=40 --scale=1 --secure=1 -d " + kivtest::Quote(kText), "", kText},
        ImageCase{"v40_module4_h", "--vers=40 --scale=2 --secure=4 --mask=7 -d " + kivtest::Quote(kText), "",
                  kText},
        ImageCase{"rotate90", "--vers=3 --scale=2 -d " + kivtest::Quote(kText), "-rotate 90", kText},
        ImageCase{"rotate180", "--vers=8 --scale=2 -d " + kivtest::Quote(kText), "-rotate 180", kText},
        ImageCase{"rotate270", "--vers=5 --scale=2 -d " + kivtest::Quote(kText), "-rotate 270", kText},
        ImageCase{"rotate7", "--vers=3 --scale=3 -d " + kivtest::Quote(kText), "-background white -rotate 7",
                  kText},
        ImageCase{"rotate_minus12", "--vers=9 --scale=3 -d " + kivtest::Quote(kText),
                  "-background white -rotate -12", kText},
        ImageCase{"mirrored", "--vers=7 --scale=2 -d " + kivtest::Quote(kText), "-flop", kText},
        ImageCase{"mirrored_rotated", "--vers=2 --scale=3 -d " + kivtest::Quote(kText),
                  "-flip -background white -rotate 8", kText},
        // Keystones: the top edge drawn narrower than the bottom one, read through the projective
        // fallback (version 1 with a searched fourth point, the others with the far alignment
        // predicted from the finders' sizes).
        ImageCase{"keystone_v1", "--vers=1 --scale=3 -d HELLO", Keystone(0.10), "HELLO"},
        ImageCase{"keystone_v2", "--vers=2 --scale=3 -d " + kivtest::Quote(kText), Keystone(0.20), kText},
        ImageCase{"keystone_v4", "--vers=4 --scale=3 -d " + kivtest::Quote(kText), Keystone(0.15), kText},
        ImageCase{"keystone_v7", "--vers=7 --scale=3 -d " + kivtest::Quote(kText), Keystone(0.15), kText},
        ImageCase{"keystone_v12", "--vers=12 --scale=3 -d " + kivtest::Quote(kText), Keystone(0.10), kText},
        // Seen from one corner at a steep slant, 3-pixel modules thresholded as in a fax: the
        // finders' core centres and the far alignment pattern's match plateau place the map.
        ImageCase{"slanted_v4_small_modules", "--vers=4 --scale=1.5 -d " + kivtest::Quote(kText),
                  Slant(0.3) + " -colorspace Gray -threshold 50%", kText},
        // A slant on a curved surface: every alignment pattern places its own lattice cell.
        ImageCase{"slanted_curved_v8", "--vers=8 --scale=2 -d " + kivtest::Quote(kText),
                  Slant(0.1) + " -distort Barrel '0.0 0.06 0.0' -colorspace Gray", kText},
        // Squashed along the diagonal from the corner finder: its finders lean far from square
        // and meet at about 127 degrees, which only the recovery's steep-view tests take.
        ImageCase{"squashed_diagonal_v2", "--vers=2 --scale=3 -d " + kivtest::Quote(kText),
                  "-virtual-pixel white -distort AffineProjection '0.75,-0.25,-0.25,0.75,60,60' +repage "
                  "-colorspace Gray",
                  kText},
        // The alignment pattern covered by a light patch (a logo or a glare spot): the map is
        // fixed by where the finders put the pattern.
        ImageCase{"hidden_alignment_v3", "--vers=3 --scale=3 -d " + kivtest::Quote(kText),
                  "-fill white -draw 'rectangle 144,144 174,174' -blur 0x1", kText},
        // One side seen at little more than half the other's length: legs beyond the slant's 1.5.
        ImageCase{"foreshortened_v4", "--vers=4 --scale=2 -d " + kivtest::Quote(kText),
                  "-virtual-pixel white -distort Perspective '0,0 0,0  %[fx:w],0 %[fx:w],0  0,%[fx:h] "
                  "%[fx:w*0.05],%[fx:h*0.55]  %[fx:w],%[fx:h] %[fx:w*0.95],%[fx:h*0.55]' -background white "
                  "-rotate 30 -colorspace Gray",
                  kText},
        ImageCase{"blurred", "--vers=4 --scale=3 -d " + kivtest::Quote(kText), "-blur 0x1.5", kText},
        ImageCase{"noisy", "--vers=4 --scale=3 -d " + kivtest::Quote(kText),
                  "-colorspace Gray -attenuate 0.6 +noise Gaussian", kText},
        ImageCase{"jpeg", "--vers=6 --scale=2 -d " + kivtest::Quote(kText), "-quality 25", kText, "jpg"},
        ImageCase{"bytes_above_127", "--scale=2 --binary --esc -d '\\xE9\\xFFkiv'", "", "\xE9\xFFkiv"},
        ImageCase{"kanji", "--scale=2 -d '\xE7\x82\xB9\xE8\x8C\x97'", "", "\x93\x5F\xE4\xAA"},
        ImageCase{"eci", "--scale=2 --eci=26 -d '\xC3\xA9t\xC3\xA9'", "", "\xC3\xA9t\xC3\xA9"},
        ImageCase{"structured_append", "--scale=2 --structapp=1,2 -d 'FIRST HALF'", "", "FIRST HALF"}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

TEST(QrImages, TwoSymbolsOnOnePageBothReadWhenTwoAreWanted) {
    const std::string first = kivtest::Zint("-b QRCODE --quietzones --scale=2 -d FIRST-SYMBOL", "first.png");
    const std::string second = kivtest::Zint("-b QRCODE --quietzones --scale=3 --vers=3 -d SECOND-SYMBOL", "second.png");
    const std::string page = kivtest::ScratchPath("two.png");
    ASSERT_TRUE(kivtest::Convert("-size 600x300 xc:white " + kivtest::Quote(first) + " -geometry +20+40 -composite " +
                                 kivtest::Quote(second) + " -geometry +300+20 -composite " + kivtest::Quote(page)));
    ReadResult both = ReadQrFile(page, 2);
    ASSERT_EQ(both.texts.size(), 2u);
    std::sort(both.texts.begin(), both.texts.end());
    EXPECT_EQ(both.texts[0], "FIRST-SYMBOL");
    EXPECT_EQ(both.texts[1], "SECOND-SYMBOL");
    // Results of one pass are all kept while they do not overlap, so one wanted may give both.
    EXPECT_GE(ReadQrFile(page, 1).texts.size(), 1u);
    // Scan rectangles far outside the page read nothing and fault nowhere.
    EXPECT_TRUE(ReadQrFile(page, 2, ScanRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}).texts.empty());
    EXPECT_TRUE(ReadQrFile(page, 2, ScanRect{0, INT32_MAX, 0, INT32_MIN}).texts.empty());
    EXPECT_EQ(ReadQrFile(page, 2, ScanRect{INT32_MIN + 1, INT32_MIN + 1, INT32_MAX, INT32_MAX}).texts.size(), 2u);
    // A scan rectangle around one symbol reads that one only.
    const ReadResult right = ReadQrFile(page, 2, ScanRect{280, 0, 599, 299});
    ASSERT_EQ(right.texts.size(), 1u);
    EXPECT_EQ(right.texts[0], "SECOND-SYMBOL");
}

TEST(QrImages, CornersLieOnTheSymbolOutline) {
    // Version 2 at 4 px per module with a 4-module quiet zone: the symbol spans 16..115.
    const std::string path = kivtest::Zint("-b QRCODE --quietzones --vers=2 --scale=2 -d CORNERS", "corners.png");
    const ReadResult result = ReadQrFile(path);
    ASSERT_EQ(result.texts.size(), 1u);
    const Quad& c = result.corners[0];
    for (int i = 0; i < 4; ++i) {
        for (int32_t coordinate : {c[i].x, c[i].y}) {
            EXPECT_GE(coordinate, 13) << i;
            EXPECT_LE(coordinate, 118) << i;
        }
    }
    // Corner 1 top left, corner 3 top right (report order TL, BL, TR, BR).
    EXPECT_LT(c[0].x, 20);
    EXPECT_LT(c[0].y, 20);
    EXPECT_GT(c[2].x, 110);
    EXPECT_LT(c[2].y, 20);
}

TEST(QrImages, DamagedSymbolIsCorrectedWithinItsLevel) {
    // Level H corrects up to 30% of the codewords: a grey bar across a tenth of the symbol is read.
    const std::string symbol =
        kivtest::Zint("-b QRCODE --quietzones --vers=5 --secure=4 --scale=2 -d " + kivtest::Quote(kText), "damage.png");
    const std::string damaged = kivtest::ScratchPath("damaged.png");
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(symbol) + " -fill black -draw 'rectangle 60,80 100,100' " +
                                 kivtest::Quote(damaged)));
    const ReadResult result = ReadQrFile(damaged);
    ASSERT_EQ(result.texts.size(), 1u);
    EXPECT_EQ(result.texts[0], kText);
}

TEST(QrImages, TwoLevelImageIsRescannedAtTheMidLevel) {
    // Modules of grey 200 on white: nothing is dark at 128, everything at the mid level 227.
    const std::string path = kivtest::Zint("-b QRCODE --quietzones --scale=2 --fg=C8C8C8 -d TWO-LEVEL", "grey.png");
    const ImageHandle handle = ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG);
    ASSERT_NE(handle, 0);
    BarImage image(handle);
    ASSERT_TRUE(image.Init(ScanRect{}));
    auto read = [&image](GreyLevelStats& stats) {
        QrFinder finder(image.Width() - 1, image.Height() - 1);
        ResultCollector collector(1);
        finder.FindSymbols(image, 128, collector, stats);
        return collector.kept.empty() ? std::string("<none>") : collector.kept[0]->text;
    };
    GreyLevelStats twoLevels;
    twoLevels.histogram[200] = 10;
    twoLevels.histogram[255] = 10;
    EXPECT_EQ(read(twoLevels), "TWO-LEVEL");
    EXPECT_TRUE(twoLevels.analysed);
    GreyLevelStats empty;  // nothing filled the histogram: the threshold stays
    EXPECT_EQ(read(empty), "<none>");
    GreyLevelStats analysedBefore = twoLevels;  // analysed already: no rescan here
    EXPECT_EQ(read(analysedBefore), "<none>");
    ImageDestroy(handle);
}

TEST(QrImages, PassesOfOneFinderRescanOnlyWhenTheThresholdSplitsThePixelsAnew) {
    // Modules of grey 150 on white, read pass after pass by one finder as the driver does: light
    // at 128 and 144 (which split the pixels alike), dark at 160; 200 splits them as 160 did.
    const std::string path = kivtest::Zint("-b QRCODE --quietzones --scale=2 --fg=969696 -d PASSES", "passes.png");
    const ImageHandle handle = ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG);
    ASSERT_NE(handle, 0);
    BarImage image(handle);
    ASSERT_TRUE(image.Init(ScanRect{}));
    QrFinder finder(image.Width() - 1, image.Height() - 1);
    GreyLevelStats stats;
    stats.analysed = true;
    ResultCollector collector(2);
    for (int32_t threshold : {128, 144}) {
        finder.FindSymbols(image, threshold, collector, stats);
        EXPECT_TRUE(collector.kept.empty()) << threshold;
    }
    finder.FindSymbols(image, 160, collector, stats);
    ASSERT_EQ(collector.kept.size(), 1u);
    EXPECT_EQ(collector.kept[0]->text, "PASSES");
    // Read again from the kept candidates; the same symbol is not kept twice.
    finder.FindSymbols(image, 200, collector, stats);
    EXPECT_EQ(collector.kept.size(), 1u);
    ImageDestroy(handle);
}

TEST(QrImages, StretchRetriesCorrectAStreamOncePerPage) {
    // A fuzz input: a 29 x 29 page of four one-pixel-module finders, whose version 1 triples the
    // stretch retries read pass after pass. Searched again from scratch, the page corrects no
    // stream a second time.
    std::FILE* file = std::fopen(KIV_SOURCE_DIR "/fuzz/slow/qr-stretch-retries-29x29.bin", "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> input(4096);
    input.resize(std::fread(input.data(), 1, input.size(), file));
    std::fclose(file);
    constexpr int32_t kSide = 29, kHeader = 9;
    ASSERT_GE(input.size(), static_cast<size_t>(kHeader));
    std::vector<uint8_t> pixels(input.begin() + kHeader, input.end());
    pixels.resize(kSide * kSide, 255);
    const ImageHandle handle = ImageCreateFromPixels(pixels.data(), kSide, kSide, 8, kSide, 1, nullptr, 0);
    ASSERT_NE(handle, 0);
    BarImage image(handle);
    ASSERT_TRUE(image.Init(ScanRect{}));
    QrFinder finder(kSide - 1, kSide - 1);
    finder.recoveryMethods = false;
    GreyLevelStats stats;
    stats.analysed = true;
    ResultCollector collector(1);
    finder.FindSymbols(image, 128, collector, stats);
    const int64_t firstSearch = finder.stretchFailures.Corrected();
    EXPECT_GT(firstSearch, 0);
    finder.reuse.Forget();
    finder.FindSymbols(image, 128, collector, stats);
    EXPECT_EQ(finder.stretchFailures.Corrected(), firstSearch);
    EXPECT_TRUE(collector.kept.empty());
    ImageDestroy(handle);
}

TEST(QrImages, PageTiledWithFinderPatternsEndsPromptly) {
    const int32_t side = 1200;
    const std::vector<uint8_t> pixels = kivtest::PageTiledWithFinderPatterns(side);
    const ImageHandle handle = ImageCreateFromPixels(pixels.data(), side, side, 8, side, 1, nullptr, 0);
    ASSERT_NE(handle, 0);
    RecognitionContext reader;
    reader.symbologyFlags[kFlagQRCode] = 1;
    reader.barcodesToRead = 100;
    const DecoderTableEntry table[] = {{kFlagQRCode, CreateQrFinder, &kQrTraits}};
    // The time this takes is measured by BM_QrPageTiledWithFinders; the bounded search keeps it
    // near a second where it took minutes.
    ASSERT_TRUE(RecognizeImageWithDecoders(reader, handle, 1, table, std::size(table)));
    EXPECT_TRUE(reader.results.empty());
    ImageDestroy(handle);
}

TEST(QrImages, ManySymbolsOnOnePageAreAllRead) {
    std::string composite = "-size 1200x1000 xc:white";
    for (int i = 0; i < 20; ++i) {
        const std::string symbol = kivtest::Zint("-b QRCODE --quietzones --scale=2 -d 'SYMBOL NUMBER " +
                                                 std::to_string(i) + "'", "many" + std::to_string(i) + ".png");
        ASSERT_FALSE(symbol.empty());
        composite += " " + kivtest::Quote(symbol) + " -geometry +" + std::to_string(i % 5 * 230 + 10) + "+" +
                     std::to_string(i / 5 * 240 + 10) + " -composite";
    }
    const std::string page = kivtest::ScratchPath("many.png");
    ASSERT_TRUE(kivtest::Convert(composite + " " + kivtest::Quote(page)));
    ReadResult result = ReadQrFile(page, 20);
    EXPECT_EQ(result.texts.size(), 20u);
}

TEST(QrImages, PagesWithoutSymbolsAndTinyImagesGiveNothing) {
    const std::string blank = kivtest::ScratchPath("blank.png");
    ASSERT_TRUE(kivtest::Convert("-size 300x200 xc:white " + kivtest::Quote(blank)));
    EXPECT_TRUE(ReadQrFile(blank).texts.empty());
    const std::string noise = kivtest::ScratchPath("noise.png");
    ASSERT_TRUE(kivtest::Convert("-size 400x400 xc:gray +noise Random -colorspace Gray " + kivtest::Quote(noise)));
    EXPECT_TRUE(ReadQrFile(noise).texts.empty());
    // Finder-like squares everywhere: many candidates, many triangles, no symbol.
    const std::string squares = kivtest::ScratchPath("squares.png");
    std::string draw;
    for (int y = 10; y < 600; y += 45) {
        for (int x = 10; x < 600; x += 45) {
            draw += " -fill black -draw 'rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
                    std::to_string(x + 27) + "," + std::to_string(y + 27) + "'";
            draw += " -fill white -draw 'rectangle " + std::to_string(x + 4) + "," + std::to_string(y + 4) + " " +
                    std::to_string(x + 23) + "," + std::to_string(y + 23) + "'";
            draw += " -fill black -draw 'rectangle " + std::to_string(x + 8) + "," + std::to_string(y + 8) + " " +
                    std::to_string(x + 19) + "," + std::to_string(y + 19) + "'";
        }
    }
    ASSERT_TRUE(kivtest::Convert("-size 620x620 xc:white" + draw + " " + kivtest::Quote(squares)));
    EXPECT_TRUE(ReadQrFile(squares).texts.empty());
    const std::string tiny = kivtest::ScratchPath("tiny.png");
    ASSERT_TRUE(kivtest::Convert("-size 1x1 xc:black " + kivtest::Quote(tiny)));
    EXPECT_TRUE(ReadQrFile(tiny).texts.empty());
}

}  // namespace
