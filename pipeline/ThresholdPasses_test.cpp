/*
 * Checks how the three threshold options turn into a list of grey levels, and which of those
 * levels a linear read then tries. The list cases set options on a fresh context and look at the
 * stored list and its flag. The pass cases go through one helper that puts a recording decoder
 * into the context, builds the list and runs the passes over a small blank image or a generated
 * Code 39 symbol. The recorder writes into a vector owned by the helper, so the expected lists
 * check the order of the thresholds as well as their values.
 */
#include "pipeline/ThresholdPasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "linear/Code39Decoder.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/RecognitionDriver.h"
#include "tests/TestSupport.h"

namespace {

// A fresh context has to hold these values already, because BuildThresholdList returns without
// touching the list when an option is absent. They step outwards from 128 in pairs, 16, 32, 48 and
// 64 away, and the comparisons depend on this order.
const std::vector<int32_t> kDefaultList{112, 144, 96, 160, 80, 176, 64, 192};

void SetThresholdOptions(RecognitionContext& reader, int32_t from, int32_t to, int32_t step) {
    reader.SetOptionValue("THRESHOLD_FROM", from);
    reader.SetOptionValue("THRESHOLD_TO", to);
    reader.SetOptionValue("THRESHOLD_STEP", step);
}

TEST(ThresholdPassesTest, BuildThresholdListFromTheOptions) {
    struct Case {
        const char* name;
        int32_t from, to, step;  // -1: option left unset
        std::vector<int32_t> list;
        bool custom;
    };
    // In the row from -50 to 400 by 100, index 0 (-50) is below the grey range and index 4 (350)
    // above it, so indexes 1 to 3 leave 50, 150 and 250. A range that yields no value still counts
    // as custom, unlike a missing option or a step of 0 or less.
    const std::vector<Case> cases = {
        {"no options", -1, -1, -1, kDefaultList, false},
        {"step missing", 100, 160, -1, kDefaultList, false},
        {"from missing", -1, 160, 20, kDefaultList, false},
        {"100 to 160 by 20", 100, 160, 20, {100, 120, 140, 160}, true},
        {"end not on a step", 100, 170, 20, {100, 120, 140, 160}, true},
        {"from above to", 200, 100, 20, {}, true},
        {"one value", 90, 90, 5, {90}, true},
        {"step 0 is no custom list", 100, 160, 0, kDefaultList, false},
        {"negative step is no custom list", 100, 160, -5, kDefaultList, false},
        {"only grey levels are kept", -50, 400, 100, {50, 150, 250}, true},
        {"huge range stays 256 passes at most", 0, INT_MAX, 1, {}, true},
        {"wholly above the grey range", 300, 400, 10, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecognitionContext reader;
        if (c.from != -1) reader.SetOptionValue("THRESHOLD_FROM", c.from);
        if (c.to != -1) reader.SetOptionValue("THRESHOLD_TO", c.to);
        if (c.step != -1) reader.SetOptionValue("THRESHOLD_STEP", c.step);
        BuildThresholdList(reader);
        EXPECT_EQ(reader.customThresholds, c.custom);
        // The list in this row is only a placeholder. The range is cut at 255, so the size and
        // both ends are checked instead of 256 written-out values.
        if (c.to == INT_MAX) {
            ASSERT_EQ(reader.thresholds.size(), 256u);
            EXPECT_EQ(reader.thresholds.front(), 0);
            EXPECT_EQ(reader.thresholds.back(), 255);
        } else {
            EXPECT_EQ(reader.thresholds, c.list);
        }
    }
}

TEST(ThresholdPassesTest, CustomListStaysForLaterReadsWithoutTheFlag) {
    RecognitionContext reader;
    SetThresholdOptions(reader, 100, 160, 20);
    BuildThresholdList(reader);
    ASSERT_TRUE(reader.customThresholds);
    // The second build clears the flag and returns before it replaces the list. RunLinearPasses
    // walks the list whatever the flag says, so a later read still tries 100 to 160 and only pass
    // 2 is dropped.
    reader.SetOptionValue("THRESHOLD_STEP", -1);  // -1 reads as absent
    BuildThresholdList(reader);
    EXPECT_FALSE(reader.customThresholds);
    EXPECT_EQ(reader.thresholds, (std::vector<int32_t>{100, 120, 140, 160}));
}

// Records the threshold of every scan line it is shown, and nothing else.
class ThresholdRecorder : public SymbologyDecoder {
public:
    // The vector is held by reference, so it must outlive every scan line shown to the decoder.
    explicit ThresholdRecorder(std::vector<int32_t>& seen)
        : SymbologyDecoder(MakeTraits(90, SymbologyFamily::kLinear)), seen_(seen) {}
    std::string FormatText(const int16_t*, int32_t, bool&) override { return {}; }
    void ScanLine(int32_t, int32_t, const int32_t*, int32_t, int32_t, int32_t, int32_t threshold) override {
        // Many scan lines are laid at one threshold, so a run of equal values is stored once. A
        // threshold that comes back after a different one is stored again.
        if (seen_.empty() || seen_.back() != threshold) seen_.push_back(threshold);
    }
    bool DecodeRuns(int32_t, const int32_t*, PatternTrack*, PatternTrack*) override { return false; }
    int32_t CountFromRuns(int32_t) override { return -1; }
    double StartLengthFactor() override { return 0; }
    double StopLengthFactor() override { return 0; }
    bool AllowSequenceFallback() override { return false; }

private:
    std::vector<int32_t>& seen_;
};

struct ImageHolder {
    ImageHandle handle;
    ~ImageHolder() { ImageDestroy(handle); }
};

ImageHandle BlankImage(bool oneBit) {
    std::vector<uint8_t> pixels(40 * 30, oneBit ? 0 : 255);
    if (oneBit) {
        // Every pixel of the one-bit image is index 0, which picks the white first entry, so both
        // kinds of image are blank.
        const uint8_t whiteThenBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
        return ImageCreateFromPixels(pixels.data(), 40, 30, 1, 40, 1, whiteThenBlack, 2);
    }
    return ImageCreateFromPixels(pixels.data(), 40, 30, 8, 40, 1, nullptr, 0);
}

// The thresholds the linear decoders are shown on an image, with the reader's settings.
std::vector<int32_t> LinearThresholds(RecognitionContext& reader, ImageHandle image, bool oneBit, bool withCode39) {
    std::vector<int32_t> seen;
    if (oneBit) reader.accessor = std::make_unique<BarImage1bpp>(image, true);
    else reader.accessor = std::make_unique<BarImage>(image);
    // No expected list contains a negative threshold, so a failed Init shows up as a mismatch in
    // the caller.
    if (!reader.accessor->Init(reader.scanRect)) return {-999};
    reader.ClearDecoders();
    reader.linearDecoders.push_back(std::make_unique<ThresholdRecorder>(seen));
    if (withCode39) {
        DecoderSetup setup{1, false, 0, 0, {}, nullptr, nullptr};
        reader.linearDecoders.push_back(CreateCode39Decoder(setup));
    }
    // The list must be ready before the passes run, since RunLinearPasses only reads it.
    BuildThresholdList(reader);
    const int32_t side = std::max(reader.accessor->Width(), reader.accessor->Height());
    std::vector<int32_t> runs(4 * static_cast<size_t>(side) + 8);
    RunLinearPasses(reader, runs.data(), image);
    // The callers declare the image after the reader, so the image is destroyed first. Dropping
    // the accessor here keeps it from outliving the handle it was built on.
    reader.accessor.reset();
    return seen;
}

TEST(ThresholdPassesTest, LinearPassThresholds) {
    struct Case {
        const char* name;
        bool oneBit;
        int32_t level;
        int32_t from, to, step;
        std::vector<int32_t> thresholds;
    };
    // The first laying is at 128, and the whole list follows when too few candidates were found.
    std::vector<int32_t> automatic{128};
    automatic.insert(automatic.end(), kDefaultList.begin(), kDefaultList.end());
    // A level above 0 gives a single laying and ignores the list, and a one-bit image replaces
    // that level with 128. Pass 2 lays no scan lines, so a custom list adds no thresholds beyond
    // its own values.
    const std::vector<Case> cases = {
        {"fixed level", false, 100, -1, -1, -1, {100}},
        {"fixed level on 1 bit", true, 100, -1, -1, -1, {128}},
        {"automatic on 1 bit", true, 0, -1, -1, -1, {128}},
        {"automatic, nothing found", false, 0, -1, -1, -1, automatic},
        {"automatic with a custom list", false, 0, 100, 160, 20, {128, 100, 120, 140, 160}},
        {"custom list is ignored at a fixed level", false, 70, 100, 160, 20, {70}},
        {"empty custom list", false, 0, 200, 100, 20, {128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecognitionContext reader;
        reader.thresholdLevel = c.level;
        if (c.from != -1) SetThresholdOptions(reader, c.from, c.to, c.step);
        ImageHolder image{BlankImage(c.oneBit)};
        ASSERT_NE(image.handle, 0);
        EXPECT_EQ(LinearThresholds(reader, image.handle, c.oneBit, false), c.thresholds);
    }
}

// A symbol read at 128 ends the passes once enough candidates are held.
TEST(ThresholdPassesTest, ExtraThresholdsOnlyWhileTooFewCandidates) {
    const std::string path = kivtest::Zint("-b CODE39 --quietzones -d ABC123 --scale 2", "code39.png");
    ASSERT_FALSE(path.empty());
    for (int32_t wanted : {1, 2}) {
        SCOPED_TRACE(wanted);
        RecognitionContext reader;
        reader.barcodesToRead = wanted;
        ImageHolder image{ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG)};
        ASSERT_NE(image.handle, 0);
        const std::vector<int32_t> seen = LinearThresholds(reader, image.handle, false, true);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 128);
        // With one barcode wanted, the reading at 128 is enough and the recorder sees one
        // threshold. With two wanted, 1 is less than 2, so the eight default levels follow and it
        // sees nine. That also needs the loaded image to have at least 8 bits per pixel.
        EXPECT_EQ(seen.size(), wanted == 1 ? 1u : 1u + kDefaultList.size());
    }
}

}  // namespace
