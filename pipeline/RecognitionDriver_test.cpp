#include "pipeline/RecognitionDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "image/BarImage.h"
#include "linear/CodabarDecoder.h"
#include "linear/Code39Decoder.h"
#include "matrix/DataMatrixTraits.h"
#include "matrix/MatrixGeometry.h"
#include "matrix/QrTraits.h"
#include "pipeline/RecognitionContext.h"
#include "symbologies/DecoderTable.h"
#include "tests/TestSupport.h"

namespace {

struct ImageHolder {
    ImageHandle handle;
    ~ImageHolder() { ImageDestroy(handle); }
};

constexpr uint8_t kWhiteThenBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
constexpr uint8_t kBlackThenWhite[8] = {0, 0, 0, 0, 255, 255, 255, 0};

ImageHandle GreyImage(const std::vector<uint8_t>& pixels, int32_t width, int32_t height) {
    return ImageCreateFromPixels(pixels.data(), width, height, 8, width, 1, nullptr, 0);
}

// What the test matrix decoder saw, and what it does on each call.
struct MatrixLog {
    std::vector<int32_t> thresholds;
    std::vector<int32_t> wanted;
    std::string className;
    std::vector<int32_t> rowRuns;
    DecoderSetup* setup = nullptr;
    int32_t quietZoneReducer = 0;
    int32_t rectWidth = 0, rectHeight = 0;
    // Called with the threshold; may add results to the collector.
    std::function<void(int32_t, ResultCollector&)> onPass;
};
MatrixLog* gLog = nullptr;

class TestMatrixDecoder : public MatrixDecoder {
public:
    TestMatrixDecoder() : MatrixDecoder(kQrTraits) {}
    void FindSymbols(const BarImage& image, int32_t threshold, ResultCollector& collector, GreyLevelStats&) override {
        gLog->thresholds.push_back(threshold);
        gLog->wanted.push_back(collector.wanted);
        gLog->className = image.ClassName();
        std::vector<int32_t> runs(image.Width() + 1);
        gLog->rowRuns.assign(runs.begin(), runs.begin() + image.RowRunsBackward(runs.data(), 0, threshold));
        if (gLog->onPass) gLog->onPass(threshold, collector);
    }
};

std::unique_ptr<SymbologyDecoder> CreateTestMatrixDecoder(const DecoderSetup& setup) {
    gLog->quietZoneReducer = setup.quietZoneReducer;
    gLog->rectWidth = setup.rectWidth;
    gLog->rectHeight = setup.rectHeight;
    return std::make_unique<TestMatrixDecoder>();
}

const DecoderTableEntry kQrOnly[] = {{kFlagQRCode, CreateTestMatrixDecoder, &kQrTraits}};

class RecognitionDriverTest : public testing::Test {
protected:
    void SetUp() override {
        gLog = &log;
        reader.symbologyFlags[kFlagQRCode] = 1;
        // The passes exactly as the driver defines them, without the recovery views.
        reader.SetOptionValue("RECOVERY", 0);
    }
    void TearDown() override { gLog = nullptr; }
    bool Recognize(ImageHandle image, int32_t page = 1) {
        return RecognizeImageWithDecoders(reader, image, page, kQrOnly, std::size(kQrOnly));
    }
    static std::vector<int32_t> Automatic(size_t count) {
        const std::vector<int32_t> all{128, 112, 144, 96, 160, 80, 176, 64, 192};
        return std::vector<int32_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
    }

    MatrixLog log;
    RecognitionContext reader;
};

std::unique_ptr<SymbolCandidate> QuadResult(int32_t left, int32_t top, int32_t size) {
    const Quad quad =
        QuadFromOutline({left, top}, {left + size, top}, {left + size, top + size}, {left, top + size});
    return BuildMatrixResult("QR", 15, 128, 0, 0, 0, quad);
}

TEST_F(RecognitionDriverTest, MatrixPassesRunAt128ThenTheListUntilEnoughAreKept) {
    std::vector<uint8_t> pixels(60 * 40, 255);
    ImageHolder image{GreyImage(pixels, 60, 40)};
    ASSERT_TRUE(Recognize(image.handle));
    EXPECT_EQ(log.thresholds, Automatic(9));  // nothing found: every list threshold
    EXPECT_TRUE(reader.linearDecoders.empty());
    EXPECT_EQ(reader.matrixDecoders.size(), 1u);  // decoders stay until the next read
    EXPECT_EQ(reader.accessor, nullptr);          // the accessor does not
    EXPECT_TRUE(reader.results.empty());

    log = MatrixLog{};
    log.onPass = [](int32_t threshold, ResultCollector& collector) {
        if (threshold == 144) AddMatrixResult(QuadResult(10, 10, 20), collector);
    };
    ASSERT_TRUE(Recognize(image.handle, 3));
    EXPECT_EQ(log.thresholds, Automatic(3));
    ASSERT_EQ(reader.results.size(), 1u);
    EXPECT_EQ(reader.results[0]->type, 15);
    EXPECT_EQ(reader.results[0]->page, 3);
    EXPECT_EQ(reader.results[0]->text, "QR");
}

TEST_F(RecognitionDriverTest, OverlappingMatrixResultsAreKeptOnce) {
    std::vector<uint8_t> pixels(60 * 40, 255);
    ImageHolder image{GreyImage(pixels, 60, 40)};
    reader.barcodesToRead = 2;
    log.onPass = [](int32_t, ResultCollector& collector) { AddMatrixResult(QuadResult(10, 10, 20), collector); };
    ASSERT_TRUE(Recognize(image.handle));
    EXPECT_EQ(log.thresholds.size(), 9u);  // one kept of two wanted: the list runs out
    EXPECT_EQ(reader.results.size(), 1u);
}

TEST_F(RecognitionDriverTest, FixedThresholdRunsTheMatrixDecodersOnce) {
    std::vector<uint8_t> pixels(60 * 40, 255);
    ImageHolder image{GreyImage(pixels, 60, 40)};
    reader.thresholdLevel = 90;
    ASSERT_TRUE(Recognize(image.handle));
    EXPECT_EQ(log.thresholds, (std::vector<int32_t>{90}));

    // A level below 0 (the handle family stores it unchanged) is automatic, as for the linear passes.
    log = MatrixLog{};
    reader.thresholdLevel = -3;
    ASSERT_TRUE(Recognize(image.handle));
    EXPECT_EQ(log.thresholds, Automatic(9));

    log = MatrixLog{};
    reader.thresholdLevel = 0;
    reader.SetOptionValue("THRESHOLD_FROM", 100);
    reader.SetOptionValue("THRESHOLD_TO", 160);
    reader.SetOptionValue("THRESHOLD_STEP", 30);
    ASSERT_TRUE(Recognize(image.handle));
    EXPECT_EQ(log.thresholds, (std::vector<int32_t>{128, 100, 130, 160}));
}

// The collector wants what is still missing after the results held before the matrix passes.
TEST_F(RecognitionDriverTest, CollectorWantsTheBarcodesStillMissing) {
    std::vector<uint8_t> pixels(60 * 40, 255);
    ImageHolder image{GreyImage(pixels, 60, 40)};
    struct Case {
        int32_t barcodesToRead;
        int32_t held;
        int32_t wanted;
    };
    const Case cases[] = {{2, 1, 1}, {3, 1, 2}, {1, 0, 1}, {1, 3, 1}, {0, 0, 1}, {-4, 0, 1}, {INT32_MIN, 2, 1}};
    for (const Case& c : cases) {
        reader.results.clear();
        for (int32_t i = 0; i < c.held; ++i) reader.results.push_back(std::make_unique<BarcodeResult>());
        reader.barcodesToRead = c.barcodesToRead;
        log = MatrixLog{};
        ASSERT_TRUE(Recognize(image.handle));
        ASSERT_FALSE(log.wanted.empty());
        EXPECT_EQ(log.wanted.front(), c.wanted) << c.barcodesToRead << " to read, " << c.held << " held";
        EXPECT_EQ(reader.results.size(), static_cast<size_t>(c.held));  // results are appended, never cleared
    }
}

// The same with a real linear result found on the page itself.
TEST_F(RecognitionDriverTest, LinearResultsOfThePageCountAgainstTheMatrixWanted) {
    const std::string path = kivtest::Zint("-b CODE39 --quietzones -d LINEAR --scale 2", "wanted.png");
    ASSERT_FALSE(path.empty());
    ImageHolder image{ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG)};
    ASSERT_NE(image.handle, 0);
    const DecoderTableEntry table[] = {{kFlagQRCode, CreateTestMatrixDecoder, &kQrTraits},
                                       {kFlagCode39, CreateCode39Decoder, &kCode39Traits}};
    reader.symbologyFlags[kFlagCode39] = 1;
    reader.barcodesToRead = 2;
    ASSERT_TRUE(RecognizeImageWithDecoders(reader, image.handle, 1, table, std::size(table)));
    ASSERT_EQ(reader.results.size(), 1u);
    EXPECT_EQ(reader.results[0]->text, "LINEAR");
    ASSERT_FALSE(log.wanted.empty());
    EXPECT_EQ(log.wanted.front(), 1);
}

// A matrix decoder that takes part in the recovery and counts the searches it makes there.
int32_t gRecoverySearches = 0;
class TestRecoveryDecoder : public MatrixDecoder {
public:
    TestRecoveryDecoder() : MatrixDecoder(kQrTraits) {}
    bool HasRecoveryMethods() const override { return true; }
    void FindSymbols(const BarImage&, int32_t, ResultCollector&, GreyLevelStats&) override {
        if (recoveryMethods) ++gRecoverySearches;
    }
};

// The matrix recovery runs only while the page's results that no matrix symbol could remove are
// fewer than the barcodes to read, although the matrix passes search for one symbol whatever the
// linear passes found. A Codabar reading has no check character: it may be the bars a matrix
// symbol's modules imitate, and does not count until that is ruled out.
TEST(MatrixRecoveryRule, RunsOnlyWhileStandingResultsAreTooFew) {
    const std::string code39 = kivtest::Zint("-b CODE39 --quietzones -d LINEAR --scale 2", "rule39.png");
    const std::string codabar = kivtest::Zint("-b CODABAR --quietzones -d A123456B --scale 2", "rulecodabar.png");
    ASSERT_FALSE(code39.empty());
    ASSERT_FALSE(codabar.empty());
    const DecoderTableEntry table[] = {
        {kFlagQRCode, [](const DecoderSetup&) -> std::unique_ptr<SymbologyDecoder> {
             return std::make_unique<TestRecoveryDecoder>();
         }, &kQrTraits},
        {kFlagCode39, CreateCode39Decoder, &kCode39Traits},
        {kFlagCodabar, CreateCodabarDecoder, &kCodabarTraits}};
    struct Case {
        const std::string& path;
        int32_t barcodesToRead;
        size_t heldBefore;  // results of earlier pages
        bool recovers;
    } cases[] = {
        {code39, 1, 0, false}, {code39, 2, 0, true},  {code39, 2, 1, false},
        {codabar, 1, 0, true}, {codabar, 2, 1, true}, {code39, 0, 0, false},
    };
    for (const Case& c : cases) {
        RecognitionContext reader;
        reader.symbologyFlags[kFlagQRCode] = 1;
        reader.symbologyFlags[kFlagCode39] = 1;
        reader.symbologyFlags[kFlagCodabar] = 1;
        reader.barcodesToRead = c.barcodesToRead;
        for (size_t i = 0; i < c.heldBefore; ++i) reader.results.push_back(std::make_unique<BarcodeResult>());
        ImageHolder image{ImageCreateFromFile(c.path.c_str(), KIV_FORMAT_PNG)};
        ASSERT_NE(image.handle, 0);
        gRecoverySearches = 0;
        ASSERT_TRUE(RecognizeImageWithDecoders(reader, image.handle, 1, table, std::size(table)));
        const std::string label = c.path + " to read " + std::to_string(c.barcodesToRead);
        ASSERT_EQ(reader.results.size(), c.heldBefore + 1) << label;  // the linear symbol is read
        EXPECT_EQ(gRecoverySearches > 0, c.recovers) << label;
    }
}

// A QR Code decoder that meets finder patterns in its standard search (when told to) and reads
// its symbol only with its recovery methods, on the white page itself or only on a dark copy of
// it (the inverted block-mean copy), and a second matrix decoder that records what its readings beyond the
// standard search were told the QR Code symbols claim.
struct ClaimLog {
    bool finders = true;
    bool onPage = false;
    int32_t pageSearches = 0;  // with recovery methods, on the white page itself
    std::vector<std::vector<BoxI>> claimedAtDeferred;
} gClaims;

class FinderOnlyQrDecoder : public MatrixDecoder {
public:
    FinderOnlyQrDecoder() : MatrixDecoder(kQrTraits) {}
    bool HasRecoveryMethods() const override { return true; }
    void FindSymbols(const BarImage& image, int32_t, ResultCollector& collector, GreyLevelStats&) override {
        if (gClaims.finders) ++candidatesSeen;
        if (recoveryMethods && image.Pixel(0, 0) >= 128) ++gClaims.pageSearches;
        if (recoveryMethods && (image.Pixel(0, 0) < 128) != gClaims.onPage) {
            AddMatrixResult(QuadResult(10, 10, 20), collector);
        }
    }
};

class DeferringDecoder : public MatrixDecoder {
public:
    DeferringDecoder() : MatrixDecoder(kDataMatrixTraits) {}
    void FindSymbols(const BarImage&, int32_t, ResultCollector&, GreyLevelStats&) override {}
    void FinishDeferred(ResultCollector& collector) override {
        if (collector.WantsRecovery()) gClaims.claimedAtDeferred.push_back(collector.claimed);
    }
};

TEST(MatrixClaims, QrSymbolsReadByRecoveryClaimTheirOutlinesBeforeTheOtherReadings) {
    const DecoderTableEntry table[] = {
        {kFlagDataMatrix, [](const DecoderSetup&) -> std::unique_ptr<SymbologyDecoder> {
             return std::make_unique<DeferringDecoder>();
         }, &kDataMatrixTraits},
        {kFlagQRCode, [](const DecoderSetup&) -> std::unique_ptr<SymbologyDecoder> {
             return std::make_unique<FinderOnlyQrDecoder>();
         }, &kQrTraits}};
    std::vector<uint8_t> pixels(60 * 40, 255);
    ImageHolder image{GreyImage(pixels, 60, 40)};
    // The recovery does not search the page again after the search made ahead: one that read
    // nothing at its nine thresholds, or one that read the symbol at the first and stopped.
    const struct {
        bool finders, onPage, claims;
        int32_t pageSearches;
    } cases[] = {{true, false, true, 9}, {false, false, false, 9}, {false, true, true, 1}};
    for (const auto& c : cases) {
        gClaims = ClaimLog{};
        gClaims.finders = c.finders;
        gClaims.onPage = c.onPage;
        RecognitionContext reader;
        reader.symbologyFlags[kFlagDataMatrix] = 1;
        reader.symbologyFlags[kFlagQRCode] = 1;
        ASSERT_TRUE(RecognizeImageWithDecoders(reader, image.handle, 1, table, std::size(table)));
        // Every pass's other readings run (the QR Code symbol is read only by the recovery), each
        // told where the symbol lies when the page itself reads it or the standard search met
        // finder patterns; without them the symbol is not looked for on the page's copies ahead
        // of its turn.
        ASSERT_EQ(gClaims.claimedAtDeferred.size(), 9u) << c.finders << c.onPage;
        for (const std::vector<BoxI>& claimed : gClaims.claimedAtDeferred) {
            ASSERT_EQ(claimed.size(), c.claims ? 1u : 0u) << c.finders << c.onPage;
            if (!claimed.empty()) {
                EXPECT_EQ(claimed[0].x, 10);
            }
        }
        EXPECT_EQ(gClaims.pageSearches, c.pageSearches) << c.finders << c.onPage;
        // Either way the symbol is reported once, as the recovery reads it.
        ASSERT_EQ(reader.results.size(), 1u);
        EXPECT_EQ(reader.results[0]->text, "QR");
    }
}

// A candidate counts as part of a claimed symbol when it lies inside the outline or reaches at
// most a sixteenth of the outline's side (two pixels at least) into the quiet zone around it.
TEST(MatrixClaims, CandidatesInsideAClaimedOutline) {
    ResultCollector collector(1);
    collector.claimed = {BoxI{100, 100, 160, 160}};
    const struct {
        BoxI box;
        bool inside;
    } cases[] = {
        {{120, 120, 30, 30}, true},    // a finder pattern's blob
        {{90, 90, 180, 180}, true},    // the whole symbol with ten pixels of quiet zone
        {{89, 100, 30, 30}, false},    // eleven pixels out to the left
        {{100, 100, 171, 30}, false},  // one pixel too far out to the right
        {{0, 0, 400, 300}, false},     // a blob taking in the symbol and the page around it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collector.InsideClaimed(c.box), c.inside) << c.box.x << "," << c.box.y << " " << c.box.width;
    }
    EXPECT_FALSE(ResultCollector(1).InsideClaimed(BoxI{120, 120, 30, 30}));
}

TEST_F(RecognitionDriverTest, MatrixResultsAreCopiedOneRowDownAndSnappedToDark) {
    // Dark square (20..39, 10..29) on white; the quad's corners lie on its edges.
    const int32_t width = 60, height = 40;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 255);
    for (int32_t y = 10; y < 30; ++y)
        for (int32_t x = 20; x < 40; ++x) pixels[static_cast<size_t>(y) * width + x] = 0;
    ImageHolder image{GreyImage(pixels, width, height)};
    log.onPass = [](int32_t, ResultCollector& collector) {
        // Outline (19, 9) (40, 9) (40, 28) (19, 28); the copy moves every y down by one.
        const Quad quad = QuadFromOutline({19, 9}, {40, 9}, {40, 28}, {19, 28});
        AddMatrixResult(BuildMatrixResult("X", 15, 128, 0, 0, 0, quad), collector);
    };
    ASSERT_TRUE(Recognize(image.handle));
    ASSERT_EQ(reader.results.size(), 1u);
    // Report order is left edge, right edge: (19, 10) (19, 29) (40, 10) (40, 29) after the copy,
    // all light; each moves to the first dark neighbour in the order dx -1..1, dy -1..1.
    const std::array<PointI, 4> snapped{{
        {20, 10},  // (19, 10): first dark neighbour (20, 10)
        {20, 28},  // (19, 29): (20, 28)
        {39, 10},  // (40, 10): (39, 10)
        {39, 28},  // (40, 29): (39, 28)
    }};
    EXPECT_EQ(reader.results[0]->corners.corners, snapped);
    EXPECT_EQ(reader.results[0]->direction, 0);
}

TEST(SnapCornerToDarkTest, MovesToTheFirstDarkNeighbour) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> dark;
        int32_t x, y;
        int32_t expectedX, expectedY;
    };
    const std::vector<Case> cases = {
        {"dark corner stays", {{5, 5}}, 5, 5, 5, 5},
        {"dark at (x - 1, y + 1)", {{4, 6}}, 5, 5, 4, 6},
        {"dx is the outer loop", {{4, 6}, {5, 4}}, 5, 5, 4, 6},
        {"dy is the inner loop", {{6, 4}, {6, 6}}, 5, 5, 6, 4},
        {"no dark neighbour", {{8, 8}}, 5, 5, 5, 5},
        {"image corner: outside is light", {{1, 1}}, 0, 0, 1, 1},
        {"outside the image", {}, -40, 3, -40, 3},
        {"far outside", {}, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels(10 * 10, 200);
        for (const auto& [x, y] : c.dark) pixels[static_cast<size_t>(y) * 10 + x] = 127;
        ImageHolder image{GreyImage(pixels, 10, 10)};
        BarImage bars(image.handle);
        ASSERT_TRUE(bars.Init(ScanRect{}));
        PointI corner{c.x, c.y};
        SnapCornerToDark(corner, bars);
        EXPECT_EQ(corner.x, c.expectedX);
        EXPECT_EQ(corner.y, c.expectedY);
    }
}

TEST_F(RecognitionDriverTest, OneBitImagesReadTheSameInBothPalettePolarities) {
    // The same picture: bits as they are with white first, inverted with black first.
    const int32_t width = 24, height = 4, stride = 4;
    std::vector<uint8_t> bits(stride * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        bits[y * stride] = 0x3C;
        bits[y * stride + 1] = 0xF0;
        bits[y * stride + 2] = 0x81;
    }
    std::vector<uint8_t> inverted(bits);
    for (uint8_t& byte : inverted) byte = static_cast<uint8_t>(~byte);
    ImageHolder whiteFirst{ImageCreateFromPixels(bits.data(), width, height, 1, stride, 1, kWhiteThenBlack, 2)};
    ImageHolder blackFirst{ImageCreateFromPixels(inverted.data(), width, height, 1, stride, 1, kBlackThenWhite, 2)};
    ASSERT_TRUE(Recognize(whiteFirst.handle));
    const std::vector<int32_t> runs = log.rowRuns;
    EXPECT_EQ(log.className, "BarImage1bpp");
    log = MatrixLog{};
    ASSERT_TRUE(Recognize(blackFirst.handle));
    EXPECT_EQ(log.className, "BarImage1bpp");
    EXPECT_EQ(log.rowRuns, runs);
    // Backward over 0x3C 0xF0 0x81: the right edge pixel is dark, so element 0 is 0.
    EXPECT_EQ(runs, (std::vector<int32_t>{0, 1, 6, 1, 4, 4, 2, 4, 2}));
}

TEST_F(RecognitionDriverTest, DecodersGetTheClampedQuietZoneReducerAndTheClippedRectangle) {
    std::vector<uint8_t> pixels(60 * 40, 255);
    ImageHolder image{GreyImage(pixels, 60, 40)};
    struct Case {
        int32_t option;  // -1: unset
        int32_t expected;
    };
    for (const Case& c : {Case{-1, 1}, Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{9, 3}}) {
        reader.SetOptionValue("QZREDUCER", c.option);
        ASSERT_TRUE(Recognize(image.handle));
        EXPECT_EQ(log.quietZoneReducer, c.expected) << c.option;
    }
    reader.scanRect = ScanRect{5, 4, 100, 30};
    ASSERT_TRUE(Recognize(image.handle));
    EXPECT_EQ(log.rectWidth, 59 - 5);
    EXPECT_EQ(log.rectHeight, 30 - 4);

    // Flag off: nothing built, no matrix pass.
    reader.symbologyFlags[kFlagQRCode] = 0;
    log = MatrixLog{};
    ASSERT_TRUE(Recognize(image.handle));
    EXPECT_TRUE(reader.matrixDecoders.empty());
    EXPECT_TRUE(log.thresholds.empty());
}

int32_t DarkPixelCount(ImageHandle image) {
    const uint8_t* bits = ImageGetBits(image);
    const int32_t width = ImageGetWidth(image), height = ImageGetHeight(image);
    const int32_t stride = (width * 8 + 31) / 32 * 4;
    int32_t count = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) count += bits[static_cast<size_t>(y) * stride + x] < 128 ? 1 : 0;
    return count;
}

TEST_F(RecognitionDriverTest, ImageOperationsOnlyWhenTheOptionIsAboveZeroAndInOrder) {
    std::vector<uint8_t> pixels(20 * 20, 255);
    pixels[10 * 20 + 10] = 0;
    struct Case {
        int32_t value;
        int32_t darkPixels;
    };
    for (const Case& c : {Case{-1, 1}, Case{0, 1}, Case{1, 9}, Case{5, 9}}) {
        ImageHolder image{GreyImage(pixels, 20, 20)};
        reader.SetOptionValue("DILATE", c.value);
        ASSERT_TRUE(Recognize(image.handle));
        EXPECT_EQ(DarkPixelCount(image.handle), c.darkPixels) << "DILATE " << c.value;  // once, never more
    }
    // Dilation comes before erosion: the dot grows and shrinks back (the other order would lose it).
    ImageHolder image{GreyImage(pixels, 20, 20)};
    reader.SetOptionValue("DILATE", 1);
    reader.SetOptionValue("ERODE", 1);
    ASSERT_TRUE(Recognize(image.handle));
    EXPECT_EQ(DarkPixelCount(image.handle), 1);
}

TEST_F(RecognitionDriverTest, InvalidImageFailsWithTheImageLibrarysText) {
    const ImageHandle missing = ImageCreateFromFile("/nonexistent/kivbarcode-test.png", KIV_FORMAT_PNG);
    ASSERT_EQ(missing, 0);
    char expected[500] = {};
    ImageGetLastError(0, expected, sizeof expected);
    EXPECT_FALSE(Recognize(0));
    EXPECT_STREQ(reader.errorText, expected);
    EXPECT_TRUE(log.thresholds.empty());
    EXPECT_EQ(reader.accessor, nullptr);

    std::vector<uint8_t> pixels(4, 255);
    const ImageHandle destroyed = GreyImage(pixels, 2, 2);
    ImageDestroy(destroyed);
    EXPECT_FALSE(Recognize(destroyed));
}

// Through the real decoder table: a Code 39 symbol becomes one result on its page, its corners
// one row below the candidate's.
TEST(RecognizeImageTest, LinearCandidatesBecomeResults) {
    const std::string path = kivtest::Zint("-b CODE39 --quietzones -d KIV-42 --scale 2", "code39.png");
    ASSERT_FALSE(path.empty());
    ImageHolder image{ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG)};
    ASSERT_NE(image.handle, 0);
    RecognitionContext reader;
    reader.symbologyFlags[kFlagCode39] = 1;
    ASSERT_TRUE(RecognizeImage(reader, image.handle, 2));
    ASSERT_EQ(reader.results.size(), 1u);
    const BarcodeResult& result = *reader.results[0];
    EXPECT_EQ(result.type, 2);
    EXPECT_EQ(result.text, "KIV-42");
    EXPECT_EQ(result.page, 2);
    EXPECT_EQ(result.direction, 2);
    ASSERT_EQ(reader.linearDecoders.size(), 1u);
    ASSERT_EQ(reader.linearDecoders[0]->candidates.size(), 1u);
    const SymbolCandidate& candidate = *reader.linearDecoders[0]->candidates[0];
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(result.corners[i].x, candidate.corners[i].x) << i;
        EXPECT_EQ(result.corners[i].y, candidate.corners[i].y + 1) << i;
    }
}

}  // namespace

// An EAN-13 result is followed by its add-on when add-ons are read, and stands alone otherwise.
TEST(RecognizeImageTest, AddOnFollowsItsEanResult) {
    const std::string path = kivtest::Zint("-b EANX --quietzones -d 978020137962+12345 --scale 2", "ean.png");
    ASSERT_FALSE(path.empty());
    for (bool readAddOns : {true, false}) {
        SCOPED_TRACE(readAddOns);
        ImageHolder image{ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG)};
        ASSERT_NE(image.handle, 0);
        RecognitionContext reader;
        reader.symbologyFlags[kFlagEAN13] = 1;
        reader.symbologyFlags[kFlagAdd5] = readAddOns ? 1 : 0;
        ASSERT_TRUE(RecognizeImage(reader, image.handle, 1));
        ASSERT_EQ(reader.results.size(), readAddOns ? 2u : 1u);
        EXPECT_EQ(reader.results[0]->type, 9);
        EXPECT_EQ(reader.results[0]->text, "9780201379624");
        if (!readAddOns) continue;
        const BarcodeResult& addOn = *reader.results[1];
        EXPECT_EQ(addOn.type, 12);
        EXPECT_EQ(addOn.text, "12345");
        EXPECT_EQ(addOn.page, 1);
        // Its corners come from its own tracks: right of the EAN symbol's stop edge.
        EXPECT_GT(addOn.corners[0].x, reader.results[0]->corners[2].x);
        EXPECT_GT(addOn.corners[2].x, addOn.corners[0].x);
    }
}
