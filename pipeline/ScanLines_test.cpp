/*
 * Checks the scan-line layer on small synthetic pages whose run lengths can be worked out by hand.
 * A page of grey pixels is wrapped in a reader with an image accessor and a run buffer, the
 * function under test fills that buffer, and either the buffer or a recording decoder's log is
 * compared with the expected runs. Where the input is random, the expectation comes from a second
 * computation: one scan direction at a time for the line pass, and a slow pixel-by-pixel walk for
 * the samplers. Later tests feed hand-made start and stop tracks to the between-track reader, the
 * decoder pass and the edge extension, where the order of calls matters because an extended track
 * is marked and not read again.
 */
#include "pipeline/ScanLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "image/BarImage.h"
#include "pipeline/RecognitionContext.h"

namespace {

// An 8-bit grey page built pixel by pixel (0 dark, 255 light unless set otherwise).
struct GreyPage {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
    GreyPage(int32_t w, int32_t h, uint8_t fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}
    // Rows lie one after another with no padding, so the row stride equals the width. There is no
    // range check: x equal to the width would land on the first pixel of the next row.
    void Set(int32_t x, int32_t y, uint8_t value) { pixels[static_cast<size_t>(y) * width + x] = value; }
    // Both corners are included, so Fill(10, 0, 40, 39, 0) darkens 31 columns and 40 rows. The
    // expected run lengths in the tests count on this.
    void Fill(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t value) {
        for (int32_t y = y1; y <= y2; ++y) {
            for (int32_t x = x1; x <= x2; ++x) Set(x, y, value);
        }
    }
};

// The page as a KivIMAGE image with an initialised accessor, installed in a reader.
struct Fixture {
    ImageHandle handle = 0;
    RecognitionContext reader;
    std::vector<int32_t> runBuffer;
    explicit Fixture(const GreyPage& page) {
        handle = ImageCreateFromPixels(page.pixels.data(), page.width, page.height, 8, page.width, 1, nullptr, 0);
        reader.accessor = std::make_unique<BarImage>(handle);
        ok = reader.accessor->Init(ScanRect{});
        // The size is the capacity the samplers ask for, for example 4 * 240 + 8 = 968 entries for
        // a 240 by 160 page. The fill value -7 is neither a run length nor the closing 0, so a
        // test that looks for the 0 after the last run can't be satisfied by an entry nobody
        // wrote.
        runBuffer.assign(4 * static_cast<size_t>(std::max(page.width, page.height)) + 8, -7);
    }
    ~Fixture() {
        // The accessor was built on the image handle, so it goes first. Left to the reader's own
        // destructor it would outlive the image, because members are destroyed after this body has
        // run.
        reader.accessor.reset();
        ImageDestroy(handle);
    }
    const BarImage& Image() const { return *reader.accessor; }
    // Copies the first entries of the buffer without checking the count, which must be what the
    // sampler returned. The next call on the same buffer overwrites what was there.
    std::vector<int32_t> Runs(int32_t count) const { return {runBuffer.begin(), runBuffer.begin() + count}; }
    bool ok = false;
};

// A decoder that records what the pipeline hands it.
class RecordingDecoder : public SymbologyDecoder {
public:
    explicit RecordingDecoder(const SymbologyTraits& traits = MakeTraits(2, SymbologyFamily::kLinear))
        : SymbologyDecoder(traits) {}
    // Stands for the decoder's opinion of a line's run count, and tests replace it to choose which
    // lines are worth decoding. The default accepts any number of runs; a lambda that answers -1
    // makes the between-track reader treat the line as unread.
    std::function<int32_t(int32_t)> countFromRuns = [](int32_t n) { return n; };
    bool decodeResult = true;
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> lines;  // direction, lineCoord, x0, y0
    std::vector<std::vector<int32_t>> decoded;

    std::string FormatText(const int16_t*, int32_t, bool& failed) override {
        failed = false;
        return "x";
    }
    // The runs and the threshold are dropped here; only the position is logged, with the direction
    // put first so that the tuples sort by direction and then by line.
    void ScanLine(int32_t x0, int32_t y0, const int32_t*, int32_t, int32_t lineCoord, int32_t direction,
                  int32_t) override {
        lines.emplace_back(direction, lineCoord, x0, y0);
    }
    // A line is logged even when decodeResult is false, so tests can see what was offered as well
    // as what succeeded. A success reports the same three values whatever the runs are, which lets
    // many lines add up to one candidate instead of founding new ones.
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* start, PatternTrack* stop) override {
        if (count > 0) decoded.emplace_back(runs, runs + count);
        if (count > 0 && decodeResult) {
            const int16_t values[3] = {1, 2, 3};
            RecordCodeSequence(values, 3, start, stop);
        }
        return decodeResult;
    }
    int32_t CountFromRuns(int32_t runCount) override { return countFromRuns(runCount); }
    double StartLengthFactor() override { return 0; }
    double StopLengthFactor() override { return 0; }
    bool AllowSequenceFallback() override { return false; }
};

// A fitted track along rows with its edge at x from row yFrom to row yTo.
std::unique_ptr<PatternTrack> RowTrack(bool isStart, double x, double yFrom, double yTo, int32_t width = 18) {
    // The track stands upright: both segment ends share x, and the fit is given directly instead
    // of being built from scan lines. The default width of 18 is a pattern of nine runs, two
    // pixels each, in line with patternRunCount. The caller owns the result and may move it into a
    // decoder's track list.
    auto track = std::make_unique<PatternTrack>();
    track->direction = kScanRight;
    track->isStart = isStart;
    track->threshold = 128;
    track->intercept = x;
    track->frozenMeanWidth = width;
    track->patternRunCount = 9;
    track->fitted = true;
    track->segment = std::make_unique<EdgeSegment>();
    track->segment->first = Point{x, yFrom};
    track->segment->second = Point{x, yTo};
    return track;
}

TEST(LayScanLines, RowsThenColumnsBothWaysWithoutTheLastRowAndColumn) {
    Fixture fixture(GreyPage(10, 8, 255));
    ASSERT_TRUE(fixture.ok);
    RecognitionContext& reader = fixture.reader;
    reader.scanRight = reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    // Two decoders and one that scans nothing (as the add-on decoders).
    SymbologyTraits fedBySearch = MakeTraits(12, SymbologyFamily::kRetailAddOn);
    // This decoder is put between two that do scan, so the test also shows that skipping it
    // doesn't stop the lines from reaching the decoder after it.
    fedBySearch.scansLines = false;
    for (const SymbologyTraits& traits :
         {MakeTraits(2, SymbologyFamily::kLinear), fedBySearch, MakeTraits(4, SymbologyFamily::kLinear)}) {
        reader.linearDecoders.push_back(std::make_unique<RecordingDecoder>(traits));
    }
    auto& decoder = static_cast<RecordingDecoder&>(*reader.linearDecoders[0]);
    auto& addOn = static_cast<RecordingDecoder&>(*reader.linearDecoders[1]);
    auto& second = static_cast<RecordingDecoder&>(*reader.linearDecoders[2]);
    LayScanLines(reader, fixture.runBuffer.data(), 128);
    // Every line runs from border to border, so each starts a light margin of max(10, 8) pixels
    // outside the image.
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t>> expected;
    // The vectors are compared in order, so this also fixes the sequence: rows before columns, and
    // both directions of one line before the next line. Column 9 would be next at a step of three,
    // but it is the last of ten columns and is left out.
    for (int32_t y : {0, 3, 6}) {
        expected.emplace_back(kScanRight, y, 0 - 10, y);
        expected.emplace_back(kScanLeft, y, 9 + 10, y);
    }
    for (int32_t x : {0, 3, 6}) {
        expected.emplace_back(kScanUp, x, x, 7 + 10);
        expected.emplace_back(kScanDown, x, x, 0 - 10);
    }
    EXPECT_EQ(decoder.lines, expected);
    EXPECT_EQ(second.lines, expected);
    EXPECT_TRUE(addOn.lines.empty());

    // A scan interval below 1 counts as 1 instead of never moving on.
    decoder.lines.clear();
    reader.scanInterval = 0;
    // Only rightward rows remain. With a step of one on eight rows that gives rows 0 to 6, seven
    // lines, since row 7 is the last row and is not laid.
    reader.scanLeft = reader.scanUp = reader.scanDown = 0;
    LayScanLines(reader, fixture.runBuffer.data(), 128);
    EXPECT_EQ(decoder.lines.size(), 7u);
}

// Records every scan line's runs.
class RunsRecordingDecoder : public RecordingDecoder {
public:
    // Runs parallel to the inherited list of lines: entry i here belongs to line i there, because
    // one call appends to both.
    std::vector<std::vector<int32_t>> runs;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* lineRuns, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override {
        RecordingDecoder::ScanLine(x0, y0, lineRuns, count, lineCoord, direction, threshold);
        // LayScanLines is given a single run buffer for all its lines, so the runs are copied out
        // during the call instead of keeping the pointer.
        runs.emplace_back(lineRuns, lineRuns + count);
    }
};

TEST(LayScanLines, EveryDirectionGetsTheRunsItWouldGetAlone) {
    // Random bars and specks; scan rectangles touching the border or not, thresholds outside
    // 0..255 too. All four directions at once must hand out what each direction gives alone.
    uint32_t seed = 99;
    // A small linear congruential generator. Unsigned arithmetic wraps by definition, and the
    // comma expression returns 15 bits from the upper half of the state. The starting value is
    // fixed, so a failing case can be met again on the next run.
    const auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    GreyPage page(157, 121, 255);
    for (int32_t x = 0; x < page.width; ++x) {
        // About half the columns get a random grey and the others stay white. One grey fills the
        // whole column, so rows cross many short bars while columns see long even stretches until
        // the specks are added.
        const uint8_t grey = static_cast<uint8_t>(next() % 2 == 0 ? next() % 256 : 255);
        for (int32_t y = 0; y < page.height; ++y) page.Set(x, y, grey);
    }
    for (int32_t k = 0; k < 3000; ++k) page.Set(static_cast<int32_t>(next() % 157), static_cast<int32_t>(next() % 121),
                                                static_cast<uint8_t>(next() % 256));
    // The same page as a 1-bit page (set bits where the grey is at most 128), read in both
    // polarities: its walks differ from the grey ones at the rectangle's far sides.
    const int32_t stride = (page.width + 31) / 32 * 4;
    // Rows are rounded up to whole 32-bit words: 157 pixels need (157 + 31) / 32 = 5 words, which
    // is 20 bytes. The vector starts zeroed, so only the dark pixels have to be set below.
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(page.height));
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            if (page.pixels[static_cast<size_t>(y) * page.width + x] <= 128) {
                // The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 10 >>
                // 3 = 1 and the mask is 0x80 >> 2 = 0x20.
                bits[static_cast<size_t>(y) * stride + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    const ImageHandle packed = ImageCreateFromPixels(bits.data(), page.width, page.height, 1, stride, 1, nullptr, 0);
    const ScanRect rects[] = {{}, {3, 5, 150, 100}, {0, 0, 156, 1}, {10, 7, 10, 30}, {4, 6, 4, 6}};
    // 0: grey; 1 and 2: the 1-bit page with set bits dark or light.
    for (int32_t pageKind : {0, 1, 2})
    for (const ScanRect& rect : rects) {
        // A 1-bit page has no grey levels to tell apart, so it is scanned at one threshold. On the
        // grey page -3 lies below the darkest value and 300 above the lightest, which turns the
        // page all light or all dark.
        for (int32_t threshold : pageKind == 0 ? std::vector<int32_t>{128, 40, 230, -3, 300} : std::vector<int32_t>{128}) {
            // Scans with the directions in a bit mask: 1 right, 2 left, 4 up, 8 down. A new
            // fixture is built for each call, so nothing an accessor prepared for one direction
            // can help or disturb the next.
            const auto scan = [&](int32_t directions) {
                Fixture fixture(page);
                if (pageKind != 0) fixture.reader.accessor = std::make_unique<BarImage1bpp>(packed, pageKind == 1);
                // The fixture has already set up its accessor for the whole page. This call
                // narrows it to the rectangle under test, and for the 1-bit kinds it is the first
                // setup of the replacement accessor.
                fixture.reader.accessor->Init(rect);
                RecognitionContext& reader = fixture.reader;
                reader.scanRight = directions & 1, reader.scanLeft = (directions >> 1) & 1;
                reader.scanUp = (directions >> 2) & 1, reader.scanDown = (directions >> 3) & 1;
                reader.linearDecoders.push_back(std::make_unique<RunsRecordingDecoder>());
                LayScanLines(reader, fixture.runBuffer.data(), threshold);
                const auto& decoder = static_cast<const RunsRecordingDecoder&>(*reader.linearDecoders[0]);
                std::vector<std::pair<std::tuple<int32_t, int32_t, int32_t, int32_t>, std::vector<int32_t>>> lines;
                for (size_t i = 0; i < decoder.lines.size(); ++i) lines.emplace_back(decoder.lines[i], decoder.runs[i]);
                return lines;
            };
            auto together = scan(15);
            decltype(together) alone;
            for (int32_t direction : {1, 2, 4, 8}) {
                const auto lines = scan(direction);
                alone.insert(alone.end(), lines.begin(), lines.end());
            }
            // The combined scan mixes directions line by line, while the separate scans list one
            // direction after another. Sorting both removes that difference, so only the set of
            // lines and their runs has to agree.
            std::sort(together.begin(), together.end());
            std::sort(alone.begin(), alone.end());
            ASSERT_EQ(together, alone) << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom
                                       << " at " << threshold << " on page kind " << pageKind;
        }
    }
    ImageDestroy(packed);
}

TEST(SampleLine, RunsStartDarkAndFollowTheInterpolatedThreshold) {
    struct Case {
        std::vector<uint8_t> row;
        int32_t x1, x2, threshold1, threshold2;
        std::vector<int32_t> runs;
    };
    // With 101 pixels the ends are 100 apart, which keeps the interpolation easy to follow. For
    // thresholds 160 to 100, x = 50 gives 100 + 60 * 50 / 100 = 130, and grey 130 is still dark; x
    // = 51 gives 100 + 29 = 129, which makes it light. Hence 51 dark pixels and then 50 light
    // ones.
    const std::vector<uint8_t> grey130(101, 130);
    const Case cases[] = {
        {{255, 255, 0, 0, 0, 255}, 0, 5, 128, 128, {0, 2, 3, 1}},
        {{0, 0, 255, 0}, 0, 3, 128, 128, {2, 1, 1}},
        {{255, 255, 0, 0, 0, 255}, 5, 0, 128, 128, {0, 1, 3, 2}},
        // 160 + (100 - 160) * (100 - x) / 100, truncated: dark from x = 49 on.
        {grey130, 0, 100, 100, 160, {0, 49, 52}},
        {grey130, 0, 100, 160, 100, {51, 50}},
    };
    for (const Case& c : cases) {
        // The page is one row high. The lone light pixel of the second case keeps its own run
        // although merging is on, so on such a page it does not count as an isolated speck.
        GreyPage page(static_cast<int32_t>(c.row.size()), 1, 255);
        page.pixels = c.row;
        Fixture fixture(page);
        ASSERT_TRUE(fixture.ok);
        const int32_t count =
            SampleLine(fixture.Image(), c.x1, 0, c.x2, 0, fixture.runBuffer.data(), c.threshold1, c.threshold2, true);
        EXPECT_EQ(fixture.Runs(count), c.runs);
        EXPECT_EQ(fixture.runBuffer[static_cast<size_t>(count)], 0);
    }
}

// A light pixel at (10, 2) splits a dark row into 10, 1 and 9. Merging adds the speck to the run
// before it, and the dark pixels that follow continue that run, giving 10 + 1 + 9 = 20. A second
// light pixel at (11, 1) touches the speck only diagonally, and that is enough to keep it apart.
TEST(SampleLine, IsolatedSpeckJoinsTheBar) {
    struct Case {
        bool lightNeighbour;
        bool merge;
        std::vector<int32_t> runs;
    };
    const Case cases[] = {
        {false, true, {20}},
        {false, false, {10, 1, 9}},
        {true, true, {10, 1, 9}},
    };
    for (const Case& c : cases) {
        GreyPage page(20, 5, 0);
        page.Set(10, 2, 255);
        if (c.lightNeighbour) page.Set(11, 1, 255);
        Fixture fixture(page);
        ASSERT_TRUE(fixture.ok);
        const int32_t count = SampleLine(fixture.Image(), 0, 2, 19, 2, fixture.runBuffer.data(), 128, 128, c.merge);
        EXPECT_EQ(fixture.Runs(count), c.runs) << c.lightNeighbour << c.merge;
    }
}

TEST(SampleLine, EndpointsFarOutsideStayInTheBuffer) {
    // Vertical stripes three pixels wide.
    GreyPage page(30, 20, 255);
    for (int32_t x = 0; x < 30; ++x) {
        if ((x / 3) % 2 == 1) page.Fill(x, 0, x, 19, 0);
    }
    Fixture fixture(page);
    ASSERT_TRUE(fixture.ok);
    const BarImage& image = fixture.Image();
    // The exact capacity, so that a write beyond it is caught by the address sanitizer.
    std::vector<int32_t> inside(fixture.runBuffer.size());
    // The reference line starts and ends one pixel outside the page. It yields an empty dark run,
    // 4 light pixels, nine runs of 3 and a final light pixel, 12 runs in all.
    const int32_t insideCount = SampleLine(image, -1, 5, 30, 5, inside.data(), 128, 128, false);
    // The coordinate fits in 32 bits, but the distance from -far to far is 4000000000 and does
    // not. These segments therefore also exercise how the samplers form differences and limit the
    // walk.
    const int32_t far = 2000000000;
    const int32_t segments[][4] = {{-far, 5, far, 5}, {far, -far, -far, far}, {5, far, 5, -far}, {-far, -far, -far, far}};
    for (const auto& s : segments) {
        std::vector<int32_t> runs(fixture.runBuffer.size());
        for (bool wide : {false, true}) {
            const int32_t count = wide ? SampleLineWide(image, s[0], s[1], s[2], s[3], runs.data(), 100, 160)
                                       : SampleLine(image, s[0], s[1], s[2], s[3], runs.data(), 100, 160, true);
            EXPECT_GE(count, 1);
            // The count must stay strictly below the capacity, because the closing 0 needs one
            // more entry.
            EXPECT_LT(count, static_cast<int32_t>(runs.size()));
        }
    }
    // Along row 5 the stripes come out whole between two light runs.
    std::vector<int32_t> runs(fixture.runBuffer.size());
    const int32_t count = SampleLine(image, -far, 5, far, 5, runs.data(), 128, 128, false);
    ASSERT_EQ(count, insideCount);
    // The first light run and the last one depend on how far outside the ends lie, so they are
    // left out. Indexes 2 to count - 2 are the nine stripe runs, which must match exactly.
    EXPECT_TRUE(std::equal(runs.begin() + 2, runs.begin() + count - 1, inside.begin() + 2));
}

// The samplers' rule walked pixel by pixel through the accessor: a Bresenham walk (ties to the
// y axis), the threshold interpolated per pixel, outside pixels light, isolated specks merged,
// and for the wide sampler a position dark only with both neighbours across the walk.
std::vector<int32_t> ReferenceRuns(const BarImage& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                   int32_t threshold1, int32_t threshold2, bool merge, bool wide) {
    // Plain 32-bit arithmetic is enough here because the callers keep both ends within about one
    // image size of the page. Speed doesn't matter; each pixel is asked for singly so that the
    // rule stays readable.
    const int32_t dx = x2 - x1, dy = y2 - y1;
    const bool xMajor = std::abs(dx) > std::abs(dy);
    const int32_t major = xMajor ? std::abs(dx) : std::abs(dy), minor = xMajor ? std::abs(dy) : std::abs(dx);
    const auto dark = [&](int32_t x, int32_t y, int32_t t) {
        if (!wide) return image.Contains(x, y) && !image.IsLight(x, y, t);
        // For the wide rule the whole outermost ring of the image reads as light, whichever way
        // the walk goes. This also keeps the two neighbour reads below inside the image.
        if (x <= 0 || y <= 0 || x >= image.Width() - 1 || y >= image.Height() - 1) return false;
        // The neighbours lie across the walk: above and below when it moves mainly along x, left
        // and right when it moves mainly along y.
        const int32_t ax = xMajor ? 0 : 1, ay = xMajor ? 1 : 0;
        return !image.IsLight(x, y, t) && !image.IsLight(x - ax, y - ay, t) && !image.IsLight(x + ax, y + ay, t);
    };
    // The first run is taken to be dark and starts at length 0. A walk that begins on a light
    // pixel changes colour at once and leaves that 0 in front, which keeps even indexes dark and
    // odd ones light.
    std::vector<int32_t> runs{0};
    bool currentDark = true;
    int32_t x = x1, y = y1, error = major / 2, previousX = 0, previousY = 0, previousT = 0;
    for (int32_t step = 0; step <= major; ++step) {
        // The weight is the distance still to go, so the walk starts at threshold1 and ends at
        // threshold2, with the division truncating toward zero. The signed distances can cancel,
        // as for dx = 5 and dy = -5; the divisor would then be 0, and the first threshold is used
        // for the whole walk.
        const int32_t t = threshold1 == threshold2 || dx + dy == 0
                              ? threshold1
                              : threshold2 + (threshold1 - threshold2) * ((x2 - x) + (y2 - y)) / (dx + dy);
        const bool isDark = dark(x, y, t);
        if (isDark != currentDark) {
            // A speck is judged only when the colour changes again after it, so one on the last
            // pixel stays a run of its own. There must be a run before it to join: {10, 1} becomes
            // {11}, and the current pixel, which has that run's colour, then makes it 12.
            if (merge && runs.size() > 1 && runs.back() == 1 && image.IsIsolated(previousX, previousY, previousT)) {
                runs.pop_back();
                runs.back() += 1;  // the speck joins the run before it
            } else {
                runs.push_back(0);
            }
            currentDark = isDark;
        }
        runs.back() += 1;
        // The speck test needs the position and threshold of the pixel just left, not those of the
        // pixel that ended the run.
        previousX = x, previousY = y, previousT = t;
        (xMajor ? x : y) += (xMajor ? dx : dy) < 0 ? -1 : 1;
        // The error starts at half the major length and loses the minor length at each step. With
        // major 4 and minor 1 it goes 2, 1, 0, -1, so the side step comes after the third pixel
        // and the line has three pixels on the first row and two on the next.
        error -= minor;
        if (error < 0) {
            error += major;
            (xMajor ? y : x) += (xMajor ? dy : dx) < 0 ? -1 : 1;
        }
    }
    return runs;
}

// Random segments in all octants, inside the page, touching its border and crossing it, with
// fixed and interpolated thresholds, through both samplers against the reference walk.
void ExpectSegmentsFollowTheRule(const BarImage& image, uint32_t seed) {
    const auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    std::vector<int32_t> runBuffer(4 * static_cast<size_t>(std::max(image.Width(), image.Height())) + 8);
    const auto runs = [&](int32_t count) { return std::vector<int32_t>(runBuffer.begin(), runBuffer.begin() + count); };
    for (int32_t i = 0; i < 3000; ++i) {
        // Taking a value below the size plus 10 and subtracting 5 gives ends from -5 to 4 pixels
        // past the last one, so many segments start or finish just outside the page.
        const uint32_t spanX = static_cast<uint32_t>(image.Width()) + 10, spanY = static_cast<uint32_t>(image.Height()) + 10;
        const int32_t x1 = static_cast<int32_t>(next() % spanX) - 5, y1 = static_cast<int32_t>(next() % spanY) - 5;
        int32_t x2 = static_cast<int32_t>(next() % spanX) - 5;
        int32_t y2 = static_cast<int32_t>(next() % spanY) - 5;
        // Every fourth segment nearly along a row, every fourth nearly down a column; now and
        // then a threshold outside 0..255.
        // Every fifth reaches up to one image size out (the walks' margin), crossing the page or
        // passing beside it.
        if (i % 5 == 2) {
            const int32_t margin = std::max(image.Width(), image.Height());
            x2 = static_cast<int32_t>(next() % static_cast<uint32_t>(image.Width() + 2 * margin)) - margin;
            y2 = static_cast<int32_t>(next() % static_cast<uint32_t>(image.Height() + 2 * margin)) - margin;
        }
        // These two adjustments come after the far-reaching ends are chosen, so they can combine
        // with them. Segment 17, for example, has a distant x2 and still stays within one row of
        // its start.
        if (i % 4 == 1) y2 = y1 + static_cast<int32_t>(next() % 3) - 1;
        if (i % 4 == 3) x2 = x1 + static_cast<int32_t>(next() % 3) - 1;
        const int32_t t1 = i % 29 == 0 ? -3 : i % 31 == 0 ? 300 : static_cast<int32_t>(next() % 256);
        // Even-numbered segments use one threshold throughout and odd ones draw a second, so both
        // the fixed and the interpolated case are walked.
        const int32_t t2 = i % 2 == 0 ? t1 : static_cast<int32_t>(next() % 256);
        const bool merge = i % 3 != 0;
        const std::vector<int32_t> expected = ReferenceRuns(image, x1, y1, x2, y2, t1, t2, merge, false);
        const int32_t count = SampleLine(image, x1, y1, x2, y2, runBuffer.data(), t1, t2, merge);
        ASSERT_EQ(runs(count), expected) << x1 << "," << y1 << " -> " << x2 << "," << y2 << " at " << t1 << "-" << t2;
        // Both samplers share the buffer, so the runs and the closing 0 are checked before the
        // wide sampler overwrites them.
        ASSERT_EQ(runBuffer[static_cast<size_t>(count)], 0);
        // The wide sampler has no option for merging specks, so its reference walk runs with
        // merging off.
        const std::vector<int32_t> expectedWide = ReferenceRuns(image, x1, y1, x2, y2, t1, t2, false, true);
        const int32_t wideCount = SampleLineWide(image, x1, y1, x2, y2, runBuffer.data(), t1, t2);
        ASSERT_EQ(runs(wideCount), expectedWide) << x1 << "," << y1 << " -> " << x2 << "," << y2;
    }
}

TEST(SampleLine, EverySegmentFollowsThePixelByPixelRule) {
    // Random grey: specks and bars of every width.
    GreyPage page(61, 47, 255);
    uint32_t seed = 12345;
    for (uint8_t& pixel : page.pixels) pixel = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    Fixture fixture(page);
    ASSERT_TRUE(fixture.ok);
    ExpectSegmentsFollowTheRule(fixture.Image(), 777);

    // A wide page of bars of random widths and greys with scattered specks: long runs along rows,
    // which the samplers read many pixels at a time.
    GreyPage bars(333, 41, 255);
    for (int32_t x = 0; x < bars.width;) {
        const int32_t width = 1 + static_cast<int32_t>((seed = seed * 1103515245u + 12345u) >> 16) % 90;
        // The remainder is taken before the 1 is added, so widths run from 1 to 90 and the loop is
        // sure to advance. The last bar is cut off at the page edge below.
        const uint8_t grey = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        for (int32_t k = x; k < std::min(x + width, bars.width); ++k) {
            for (int32_t y = 0; y < bars.height; ++y) bars.pixels[static_cast<size_t>(y) * bars.width + k] = grey;
        }
        x += width;
    }
    for (int32_t k = 0; k < 400; ++k) {
        seed = seed * 1103515245u + 12345u;
        bars.pixels[(seed >> 8) % bars.pixels.size()] = static_cast<uint8_t>(seed >> 24);
    }
    Fixture barsFixture(bars);
    ASSERT_TRUE(barsFixture.ok);
    ExpectSegmentsFollowTheRule(barsFixture.Image(), 4242);

    // The same bars across a tall page, read once the column scan lines made the column copy
    // that walks down the columns read from.
    GreyPage across(bars.height, bars.width, 255);
    for (int32_t y = 0; y < across.height; ++y) {
        for (int32_t x = 0; x < across.width; ++x) across.Set(x, y, bars.pixels[static_cast<size_t>(x) * bars.width + y]);
    }
    Fixture acrossFixture(across);
    ASSERT_TRUE(acrossFixture.ok);
    acrossFixture.Image().ColumnRunsForward(acrossFixture.runBuffer.data(), 0, 128);
    // Without this check the segments could quietly be read from the ordinary rows, and the column
    // path would go untested while the test still passed.
    ASSERT_NE(acrossFixture.Image().ColumnCopy(), nullptr);
    ExpectSegmentsFollowTheRule(acrossFixture.Image(), 4343);

    // On a page whose rows are made when first read, each sampler makes the rows it walks. The
    // page and its negative take turns, so a row read before it is made holds the other's pixels.
    GreyPage negative = bars;
    for (uint8_t& pixel : negative.pixels) pixel = static_cast<uint8_t>(255 - pixel);
    Fixture negativeFixture(negative);
    ASSERT_TRUE(negativeFixture.ok);
    std::vector<int32_t> onDemandRuns(barsFixture.runBuffer.size());
    for (int32_t i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Shifting first leaves at most 24 bits, so the conversion to a signed number stays
        // non-negative and the remainder is a valid coordinate. Unlike the earlier random
        // segments, these stay within the page.
        const int32_t x1 = static_cast<int32_t>(seed >> 8) % bars.width, x2 = static_cast<int32_t>(seed >> 20) % bars.width;
        seed = seed * 1103515245u + 12345u;
        const int32_t y1 = static_cast<int32_t>(seed >> 8) % bars.height, y2 = static_cast<int32_t>(seed >> 20) % bars.height;
        for (bool wide : {false, true}) {
            for (Fixture* whole : {&barsFixture, &negativeFixture}) {
                const GreyPage& source = whole == &barsFixture ? bars : negative;
                // A new image is made for each sampling call. If it were kept, rows made for one
                // walk would still be there for the next, and a sampler that forgot to request a
                // row could go unnoticed.
                BarImageRowsOnDemand onDemand;
                ASSERT_TRUE(onDemand.InitOnRowMaker(
                    [&source](int32_t y, uint8_t* row) {
                        std::copy_n(source.pixels.begin() + static_cast<std::ptrdiff_t>(y) * source.width, source.width, row);
                    },
                    source.width, source.height, ScanRect{}));
                const auto sample = [&](const BarImage& image, int32_t* runs) {
                    return wide ? SampleLineWide(image, x1, y1, x2, y2, runs, 128, 128)
                                : SampleLine(image, x1, y1, x2, y2, runs, 128, 128, true);
                };
                const int32_t count = sample(onDemand, onDemandRuns.data());
                // The call inside the argument fills the whole page's run buffer before Runs
                // copies from it. The on-demand runs sit in their own buffer, so neither result
                // disturbs the other.
                ASSERT_EQ(std::vector<int32_t>(onDemandRuns.begin(), onDemandRuns.begin() + count),
                          whole->Runs(sample(whole->Image(), whole->runBuffer.data())))
                    << x1 << "," << y1 << " -> " << x2 << "," << y2;
            }
        }
    }

    // Random bits on a 1-bit page, and runs of random lengths across a wide one (read many pixels
    // at a time along rows), in both polarities.
    struct PackedPage {
        int32_t width, height;
        bool bars;
    };
    for (const PackedPage& size : {PackedPage{61, 47, false}, PackedPage{333, 23, true}}) {
        const int32_t stride = (size.width + 31) / 32 * 4;
        std::vector<uint8_t> packed(static_cast<size_t>(stride) * static_cast<size_t>(size.height));
        // The random bytes also cover the padding bits at the end of each row: a 333-pixel row
        // takes 44 bytes, or 352 bits, and leaves 19 over. A sampler that took padding for pixels
        // would therefore tend to show up as a mismatch.
        for (uint8_t& byte : packed) byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        if (size.bars) {
            for (int32_t y = 0; y < size.height; ++y) {
                uint8_t* row = packed.data() + static_cast<size_t>(y) * static_cast<size_t>(stride);
                bool set = false;
                for (int32_t x = 0; x < size.width;) {
                    const int32_t width = 1 + static_cast<int32_t>((seed = seed * 1103515245u + 12345u) >> 16) % 70;
                    for (int32_t k = x; k < std::min(x + width, size.width); ++k) {
                        const uint8_t bit = static_cast<uint8_t>(0x80 >> (k & 7));
                        // Light stretches have to be cleared explicitly, since the buffer already
                        // holds random bits. The padding beyond the width is left as it was.
                        row[k >> 3] = static_cast<uint8_t>(set ? row[k >> 3] | bit : row[k >> 3] & ~bit);
                    }
                    x += width;
                    set = !set;
                }
            }
        }
        const ImageHandle handle =
            ImageCreateFromPixels(packed.data(), size.width, size.height, 1, stride, 1, nullptr, 0);
        for (bool setBitIsDark : {true, false}) {
            BarImage1bpp image(handle, setBitIsDark);
            ASSERT_TRUE(image.Init(ScanRect{}));
            ExpectSegmentsFollowTheRule(image, setBitIsDark ? 31 : 32);
        }
        ImageDestroy(handle);
    }
}

TEST(ReadBetweenTracks, OneLinePerRowOfTheShorterTrack) {
    // Row 100 + k is light from x = 10 to 10 + k, so its start is pulled to x = 11 + k; row
    // 105 + k is light from x = 200 - 2k to 200, so the end is pulled back to 199 - 2k. The
    // line between them is all dark: one run of 189 - 3k pixels.
    GreyPage page(240, 160, 0);
    // Rows keep their own cut, growing by one pixel per row on the start side and by two on the
    // stop side, so the length of a decoded line tells which pair of rows it joined.
    for (int32_t k = 0; k < 40; ++k) page.Fill(10, 100 + k, 10 + k, 100 + k, 255);
    for (int32_t k = 0; k < 25; ++k) page.Fill(200 - 2 * k, 105 + k, 200, 105 + k, 255);
    Fixture fixture(page);
    ASSERT_TRUE(fixture.ok);
    RecordingDecoder decoder;
    auto start = RowTrack(true, 10, 100, 139);
    auto stop = RowTrack(false, 200, 105, 129);
    // The start track covers 40 rows and the stop track 25, so 25 lines are read. Line k joins row
    // 100 + k to row 105 + k and therefore slants. Both ends are included: for k = 0 that is 199 -
    // 11 + 1 = 189 pixels, and for k = 24 it is 117.
    EXPECT_EQ(ReadBetweenTracks(fixture.reader, decoder, *start, *stop, fixture.runBuffer.data()), 25);
    ASSERT_EQ(decoder.decoded.size(), 25u);
    for (int32_t k = 0; k < 25; ++k) {
        EXPECT_EQ(decoder.decoded[static_cast<size_t>(k)], std::vector<int32_t>{189 - 3 * k}) << k;
    }

    decoder.decodeResult = false;
    // The same tracks give the full number of lines again, so reading between them doesn't use
    // them up. The sign alone tells that the lines were offered and none decoded.
    EXPECT_EQ(ReadBetweenTracks(fixture.reader, decoder, *start, *stop, fixture.runBuffer.data()), -25);
    decoder.countFromRuns = [](int32_t) { return -1; };
    EXPECT_EQ(ReadBetweenTracks(fixture.reader, decoder, *start, *stop, fixture.runBuffer.data()), 0);
}

TEST(ReadBetweenTracks, LineRescueByCompactingOrWideSampling) {
    // Two bars, x 10..40 and 60..90, full height, on a light page; the decoder accepts three runs.
    struct Case {
        const char* what;
        std::function<void(GreyPage&)> damage;
        std::vector<int32_t> row20;  // what row 20 is decoded as (empty: not decoded)
    };
    const Case cases[] = {
        {"light hairline through the first bar", [](GreyPage& p) { p.Fill(25, 0, 25, 39, 255); }, {31, 19, 31}},
        {"short dark dash in the gap on row 20", [](GreyPage& p) { p.Fill(48, 20, 50, 20, 0); }, {31, 19, 31}},
        {"hairlines through both bars",
         [](GreyPage& p) {
             p.Fill(20, 0, 20, 39, 255);
             p.Fill(30, 0, 30, 39, 255);
             p.Fill(75, 0, 75, 39, 255);
         },
         {31, 19, 31}},
        {"two-pixel light line: no rescue", [](GreyPage& p) { p.Fill(25, 0, 26, 39, 255); }, {}},
    };
    for (const Case& c : cases) {
        GreyPage page(100, 40, 255);
        page.Fill(10, 0, 40, 39, 0);
        page.Fill(60, 0, 90, 39, 0);
        c.damage(page);
        Fixture fixture(page);
        ASSERT_TRUE(fixture.ok);
        RecordingDecoder decoder;
        // Only bar, gap, bar is accepted. A hairline at x = 25 turns the line into 15, 1, 15, 19,
        // 31, and the dash on row 20 turns it into 31, 7, 3, 9, 31. Both have five runs and are
        // refused until a rescue brings them back to three.
        decoder.countFromRuns = [](int32_t n) { return n == 3 ? 1 : -1; };
        auto start = RowTrack(true, 10, 20, 30);
        auto stop = RowTrack(false, 90, 20, 30);
        const int32_t read = ReadBetweenTracks(fixture.reader, decoder, *start, *stop, fixture.runBuffer.data());
        if (c.row20.empty()) {
            EXPECT_EQ(read, 0) << c.what;
            continue;
        }
        // Rows 20 to 30 make 11 lines. In the dash case only the first of them is damaged, so the
        // total alone would not say how that row was read; the check of the first decoded line
        // does.
        EXPECT_EQ(read, 11) << c.what;
        ASSERT_FALSE(decoder.decoded.empty()) << c.what;
        EXPECT_EQ(decoder.decoded[0], c.row20) << c.what;
    }
}

TEST(RunDecoderPass, ExtendedTracksAreNotReadAgainInLaterPasses) {
    GreyPage page(100, 40, 255);
    page.Fill(10, 0, 40, 39, 0);
    page.Fill(60, 0, 90, 39, 0);
    Fixture fixture(page);
    ASSERT_TRUE(fixture.ok);
    RecognitionContext& reader = fixture.reader;
    reader.linearDecoders.push_back(std::make_unique<RecordingDecoder>());
    auto& decoder = static_cast<RecordingDecoder&>(*reader.linearDecoders[0]);
    decoder.countFromRuns = [](int32_t n) { return n == 3 ? 1 : -1; };
    decoder.startTracks.push_back(RowTrack(true, 10, 20, 30));
    decoder.stopTracks.push_back(RowTrack(false, 90, 20, 30));
    // The page holds only 0 and 255, so 100 and 128 cut it into the same runs. The value merely
    // makes this a pair with unequal thresholds, which the later pass looks at again.
    decoder.stopTracks[0]->threshold = 100;

    EXPECT_EQ(RunDecoderPass(reader, fixture.runBuffer.data(), 0), 1);
    EXPECT_EQ(decoder.decoded.size(), 11u);
    ASSERT_EQ(decoder.candidates.size(), 1u);
    // The decoder reports the same values for all 11 lines, so they collect in one candidate and
    // are counted there.
    EXPECT_EQ(decoder.candidates[0]->lines, 11);
    EXPECT_TRUE(decoder.startTracks[0]->extended);
    EXPECT_TRUE(decoder.stopTracks[0]->extended);
    EXPECT_EQ(decoder.candidates[0]->corners[0].x, 10);
    EXPECT_EQ(decoder.candidates[0]->corners[2].x, 90);

    // Pass 2 pairs the two thresholds again, but the extended tracks are not read; the candidate
    // is voted again and stays.
    EXPECT_EQ(RunDecoderPass(reader, fixture.runBuffer.data(), 2), 1);
    EXPECT_EQ(decoder.decoded.size(), 11u);
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->text, "x");
}

TEST(ReadBetweenTracks, HostileTrackGeometryEndsQuietly) {
    GreyPage page(60, 40, 255);
    // Dark bars two pixels wide start at 5, 9 and so on up to 53. The undamaged tracks at x = 5
    // and x = 54 thus sit on the outer edges of the first and last bar.
    for (int32_t x = 5; x < 55; x += 4) page.Fill(x, 0, x + 1, 39, 0);
    Fixture fixture(page);
    ASSERT_TRUE(fixture.ok);
    const double nan = std::nan("");
    const double huge = 1e300;
    // Each entry spoils one property of an otherwise valid track. Converting NaN or 1e15 straight
    // to a 32-bit integer is undefined in C++, so the code under test has to limit such values
    // before it uses them as pixel positions.
    const std::function<void(PatternTrack&)> damages[] = {
        [&](PatternTrack& t) { t.slope = nan; },
        [&](PatternTrack& t) { t.slope = huge; },
        [&](PatternTrack& t) { t.intercept = -1e12; },
        [&](PatternTrack& t) { t.segment->first = Point{1e15, -1e15}; },
        [&](PatternTrack& t) { t.segment->second = Point{nan, nan}; },
        [&](PatternTrack& t) { t.frozenMeanWidth = 2000000000; },
        [&](PatternTrack& t) { t.patternRunCount = 1; },
        [&](PatternTrack& t) { t.direction = 0; },
    };
    for (const auto& damage : damages) {
        for (bool damageStart : {true, false}) {
            RecordingDecoder decoder;
            auto start = RowTrack(true, 5, 5, 35);
            auto stop = RowTrack(false, 54, 5, 35);
            damage(damageStart ? *start : *stop);
            const int32_t read = ReadBetweenTracks(fixture.reader, decoder, *start, *stop, fixture.runBuffer.data());
            // This is only an upper bound. Zero or a negative result is just as acceptable,
            // because what matters is that the call returns with a bounded number of lines.
            EXPECT_LE(read, 41);
            ExtendTrackEdge(*start, fixture.Image(), fixture.runBuffer.data());
            ExtendTrackEdge(*stop, fixture.Image(), fixture.runBuffer.data());
            // A track is marked as extended even when its geometry can't be followed, so a damaged
            // one is not tried again.
            EXPECT_TRUE(start->extended && stop->extended);
        }
    }
}

TEST(MatchProbe, QuietZoneRunCountAndLearnedProfile) {
    PatternTrack track;
    track.patternRunCount = 9;
    // The layout is an empty dark run, a light quiet zone of 22, nine pattern runs of 2, one light
    // pixel and the closing 0. The count of 12 leaves out that last entry.
    const std::vector<int32_t> clean = {0, 22, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0};
    const int32_t cleanCount = 12;
    std::vector<double> profile(6, 0.0);
    struct Case {
        std::vector<int32_t> runs;
        int32_t mode;
        bool matches;
        const char* what;
    };
    std::vector<int32_t> shortQuiet = clean;
    shortQuiet[1] = 8;
    shortQuiet[0] = 8;
    std::vector<int32_t> doubled = clean, tripled = clean;
    // Indexes 2 to 10 are the nine pattern runs; the quiet zone and the tail keep their lengths,
    // so only the pattern's scale changes.
    for (int k = 2; k < 11; ++k) {
        doubled[static_cast<size_t>(k)] = 4;
        tripled[static_cast<size_t>(k)] = 6;
    }
    const Case cases[] = {
        {clean, 0, true, "clean"},
        {shortQuiet, 0, false, "quiet zone too short"},
        {{0, 22, 2, 2, 2, 1}, 0, false, "too few runs after the quiet zone"},
        {clean, -1, true, "learning"},
        {doubled, 1, true, "twice the learned widths"},
        {tripled, 1, false, "three times the learned widths"},
    };
    // The order of the cases matters because they share one profile. Mode -1 fills it from the
    // clean runs, and the two mode 1 cases are compared with what it learned: a width of 4 against
    // 2 still passes, 6 does not.
    for (const Case& c : cases) {
        const int32_t count = c.runs.size() == clean.size() ? cleanCount : static_cast<int32_t>(c.runs.size());
        EXPECT_EQ(MatchProbe(count, track, c.mode, profile.data(), c.runs.data(), 18), c.matches) << c.what;
    }
    // All six entries hold the clean width of 2, so neither the doubled nor the tripled runs
    // altered the profile when they were compared with it.
    EXPECT_EQ(profile, std::vector<double>(6, 2.0));
}

TEST(ExtendTrackEdge, SegmentGrowsToWherePatternEnds) {
    // Nine two-pixel runs from x = 30 on rows 20..79; the track was only seen on rows 40..60.
    GreyPage page(100, 100, 255);
    // Only the even-numbered runs are painted: bars at 30, 34, 38, 42 and 46, with two light
    // pixels between neighbours. Together they span x = 30 to 47, which is the track's default
    // width of 18.
    for (int32_t run = 0; run < 9; run += 2) page.Fill(30 + 2 * run, 20, 31 + 2 * run, 79, 0);
    Fixture fixture(page);
    ASSERT_TRUE(fixture.ok);
    auto track = RowTrack(true, 30, 40, 60);
    ExtendTrackEdge(*track, fixture.Image(), fixture.runBuffer.data());
    EXPECT_TRUE(track->extended);
    // The upper end moves out by 20 rows and the lower end by 19, both stopping on the last row
    // that holds the pattern. The edge is upright, so x stays at 30.
    EXPECT_DOUBLE_EQ(track->segment->first.y, 20);
    EXPECT_DOUBLE_EQ(track->segment->second.y, 79);
    EXPECT_DOUBLE_EQ(track->segment->first.x, 30);

    // Once only.
    track->segment->first.y = 40;
    ExtendTrackEdge(*track, fixture.Image(), fixture.runBuffer.data());
    // Had the second call searched again, it would have moved the end back to row 20. The value
    // set by hand stays because the track is already marked as extended.
    EXPECT_DOUBLE_EQ(track->segment->first.y, 40);
}

}  // namespace
