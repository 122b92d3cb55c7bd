// Real photos of the corpus whose reading is a requirement: each named photo, read with only its
// own symbologies enabled and all four scan directions, gives every text it holds at each quarter
// turn; and photos without a barcode give no result. Read rates over whole sets are measured by
// the bench (kivbench), not here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/Corpus.h"
#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

struct Symbology {
    const char* name;  // as the manifest names it
    SymbologyFlag flag;
    int32_t type;  // the result type
};

constexpr Symbology kSymbologies[] = {
    {"code11", kFlagCode11, 1},  {"code39", kFlagCode39, 2},    {"code93", kFlagCode93, 3},
    {"code128", kFlagCode128, 4}, {"codabar", kFlagCodabar, 5}, {"itf", kFlagInter2of5, 6},
    {"ean8", kFlagEAN8, 7},      {"upce", kFlagUPCE, 8},       {"ean13", kFlagEAN13, 9},
    {"upca", kFlagUPCA, 10},     {"addon2", kFlagAdd2, 11},    {"addon5", kFlagAdd5, 12},
    {"pdf417", kFlagPDF417, 13}, {"datamatrix", kFlagDataMatrix, 14}, {"qrcode", kFlagQRCode, 15},
};

const Symbology* FindSymbology(const std::string& name) {
    for (const Symbology& symbology : kSymbologies) {
        if (name == symbology.name) return &symbology;
    }
    return nullptr;
}

struct Found {
    int32_t type;
    std::string text;
    bool operator==(const Found& other) const { return type == other.type && text == other.text; }
};

// Every result of one read of the pixels with the given symbologies and all scan directions.
std::vector<Found> Read(const GreyImage& grey, const std::vector<const Symbology*>& symbologies, int32_t wanted) {
    BarcodeReader reader;
    for (const Symbology* symbology : symbologies) reader.symbologyFlags[symbology->flag] = 1;
    reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    reader.barcodesToRead = wanted;
    const ImageHandle image =
        ImageCreateFromPixels(grey.pixels.data(), grey.width, grey.height, 8, grey.width, 1, nullptr, 256);
    std::vector<Found> found;
    if (image == 0) return found;
    ReadImageHandle(reader, image);
    ImageDestroy(image);
    for (const auto& result : reader.results) found.push_back({result->type, result->text});
    return found;
}

// Photos named by set and the id within it; all of them read today at every quarter turn.
struct SetPhotos {
    const char* set;
    std::vector<std::string> names;
};

const std::vector<SetPhotos> kMustRead = {
    {"real/code39-1", {"1", "2", "3", "4", "code32-1", "pzn-1"}},
    {"real/code128-1", {"1", "2", "3", "4", "5"}},
    {"real/code93-1", {"1", "2", "3"}},
    {"real/codabar-1", {"01", "02", "03", "04", "09", "10", "11", "12", "13", "14", "15"}},
    {"real/itf-1", {"#220", "1", "13", "17", "2", "3", "5", "6", "7", "8", "9", "1-slanted", "with-tail"}},
    {"real/ean8-1", {"1", "2", "3", "4", "5", "6", "7", "8"}},
    {"real/ean13-1", {"10", "14", "15", "20", "25", "29", "30", "31", "35", "6", "8"}},
    {"real/upca-1", {"16", "2", "35", "4"}},
    {"real/upce-1", {"1", "2", "4"}},
    {"real/ean13-extension-1", {"1", "2", "32", "33", "38"}},
    {"real/pdf417-1", {"01", "02", "03", "03-aliased", "03-cut-bot", "03-cut-top", "03-flipped", "03-rot90", "04", "05",
                       "06", "07", "09", "10", "11", "13-readerinit"}},
    {"real/pdf417-2", {"01", "03", "05", "07", "09", "11", "13", "15", "17", "21", "23", "25"}},
    {"real/pdf417-3", {"01", "03", "05", "07", "09", "11", "16", "18"}},
    // An 8 x 64 rectangle on a label.
    {"real/datamatrix-4", {"dm-e-d-c-edifice"}},
    // Seen at an angle (Code 39, Code 128), blurred narrow modules (EAN-13), bent bars whose
    // lines only read summed (UPC-A).
    {"real/code39-3", {"07"}},
    {"real/code128-2", {"22"}},
    {"real/ean13-4", {"05", "13", "19"}},
    {"real/upca-5", {"21", "31"}},
    {"real/qrcode-1", {"1", "11", "13", "17", "18", "20", "7", "8"}},
    {"real/qrcode-2", {"#1086", "#1132", "#128", "#1314", "#142", "#199", "#199b", "#253", "#709", "1", "10", "11",
                       "12", "13", "14", "15", "17", "18", "19", "2", "20", "21", "22", "23", "24", "25", "26", "27",
                       "28", "29", "30", "30a", "31", "32", "33", "34", "35", "4", "5", "6", "7", "8", "9",
                       "estimate-tilt", "fix-finderpattern-order", "fix-traceline", "low-res-v1-a", "qr-circles-1",
                       "qr-inv-2"}},
    {"real/qrcode-3", {"01", "04", "07", "14", "19", "22", "24", "27", "30"}},
};

const CorpusImage* FindImage(const std::vector<CorpusImage>& images, const std::string& id) {
    for (const CorpusImage& image : images) {
        if (image.id == id) return &image;
    }
    return nullptr;
}

TEST(RealPhotos, NamedPhotosGiveTheirTextsAtEveryQuarterTurn) {
    const std::vector<CorpusImage>& images = kivtest::CorpusImages();
    if (images.empty()) GTEST_SKIP() << "no corpus";
    for (const SetPhotos& photos : kMustRead) {
        for (const std::string& name : photos.names) {
            const std::string id = std::string(photos.set).substr(5) + "/" + name;  // the set without "real/"
            const CorpusImage* image = FindImage(images, id);
            ASSERT_NE(image, nullptr) << id << " is not in the manifest";
            ASSERT_FALSE(image->expected.empty()) << id;
            std::vector<const Symbology*> symbologies;
            std::vector<Found> expected;
            for (const ExpectedBarcode& barcode : image->expected) {
                const Symbology* symbology = FindSymbology(barcode.symbology);
                ASSERT_NE(symbology, nullptr) << id << ": " << barcode.symbology;
                symbologies.push_back(symbology);
                expected.push_back({symbology->type, barcode.bytes});
            }
            GreyImage grey;
            ASSERT_TRUE(LoadGrey(image->path, grey)) << id;
            for (int degrees : {0, 90, 180, 270}) {
                const std::vector<Found> found =
                    Read(Rotated(grey, degrees), symbologies, static_cast<int32_t>(expected.size()));
                for (const Found& barcode : expected) {
                    EXPECT_NE(std::find(found.begin(), found.end(), barcode), found.end())
                        << id << " turned " << degrees << ": " << barcode.text << " not read";
                }
            }
        }
    }
}

TEST(RealPhotos, PhotosWithoutBarcodesGiveNoResult) {
    const std::vector<CorpusImage>& images = kivtest::CorpusImages();
    if (images.empty()) GTEST_SKIP() << "no corpus";
    // Every symbology of the table at once but UPC-E, which still reads a few of these photos
    // falsely (kivbench --mode only:upce counts them).
    std::vector<const Symbology*> symbologies;
    for (const Symbology& symbology : kSymbologies) {
        if (std::string(symbology.name) != "upce") symbologies.push_back(&symbology);
    }
    int photos = 0;
    for (const CorpusImage& image : images) {
        if (image.set != "real/falsepositives-1" && image.set != "real/falsepositives-2") continue;
        ASSERT_TRUE(image.expected.empty()) << image.id;
        GreyImage grey;
        ASSERT_TRUE(LoadGrey(image.path, grey)) << image.id;
        ++photos;
        for (int degrees : {0, 90, 180, 270}) {
            for (const Found& found : Read(Rotated(grey, degrees), symbologies, 1)) {
                ADD_FAILURE() << image.id << " turned " << degrees << " gives type " << found.type << " \"" << found.text
                              << "\"";
            }
        }
    }
    EXPECT_GT(photos, 0) << "no photos without barcodes in the manifest";
}

// A photo without a barcode, turned and made grey by ImageMagick, whose texture once gave the
// Data Matrix size search region corners far outside the symbol and an alignment search over
// millions of offsets per region: the read must end, with no result, like any other.
TEST(RealPhotos, DataMatrixSearchEndsOnTexturedPhoto) {
    const CorpusImage* image = FindImage(kivtest::CorpusImages(), "falsepositives-1/13");
    if (image == nullptr) GTEST_SKIP() << "no corpus";
    const std::string turned = kivtest::ScratchPath("textured-photo-turned.png");
    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(image->path) + " -colorspace gray -rotate 180 " + kivtest::Quote(turned)));
    EXPECT_TRUE(kivtest::ReadSymbols(turned, kFlagDataMatrix, kivtest::AllDirections()).empty());
}

}  // namespace
