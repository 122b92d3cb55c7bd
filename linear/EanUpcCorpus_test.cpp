// Read rates of the retail symbologies on the real photos of the corpus: once with the expected
// symbologies hinted, once with every retail symbology enabled, counting what else is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "image/ReadPaths.h"
#include "reader/BarcodeReader.h"
#include "tests/TestSupport.h"

namespace {

struct Expected {
    int32_t type;
    std::string text;
};

// One photo with all the symbols it holds; set is the key its tallies are kept under.
struct Image {
    std::string path;
    std::string set;
    std::vector<Expected> expected;
};

// Manifest symbology name to the type number a result carries and the flag that enables its
// decoder. The test also walks it backwards, from type to flag, so the types must stay distinct.
const std::map<std::string, std::pair<int32_t, SymbologyFlag>> kSymbologies{
    {"ean13", {9, kFlagEAN13}}, {"ean8", {7, kFlagEAN8}},    {"upca", {10, kFlagUPCA}},
    {"upce", {8, kFlagUPCE}},   {"addon2", {11, kFlagAdd2}}, {"addon5", {12, kFlagAdd5}}};

const char* const kSets[] = {"real/ean13-1", "real/ean8-1", "real/upca-1", "real/upce-1", "real/ean13-extension-1"};

std::string FromHex(const std::string& hex) {
    std::string text;
    // Two hex characters make one byte, so "3430" gives "40". An odd last character is dropped,
    // and a pair that does not start with a hex digit makes std::stoi throw.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return text;
}

// The corpus images of the retail sets, each with every symbol it holds.
std::vector<Image> RetailImages(const std::string& corpus) {
    std::vector<Image> images;
    // A manifest that cannot be opened yields no lines and so an empty list, which the test's
    // ASSERT_FALSE turns into a failure.
    std::ifstream manifest(corpus + "/manifest.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string id, path, symbology, hex, set;
        // The id is read only to step past its column. The strings are new for each line, so
        // columns absent from a short line stay empty and the line is passed over below.
        std::getline(fields, id, '\t');
        std::getline(fields, path, '\t');
        std::getline(fields, symbology, '\t');
        std::getline(fields, hex, '\t');
        std::getline(fields, set, '\t');
        bool retail = false;
        for (const char* s : kSets) retail = retail || set == s;
        auto symbol = kSymbologies.find(symbology);
        if (!retail || symbol == kSymbologies.end()) continue;
        // Only the last image is compared, so the rows of one photo must follow each other once
        // other sets are filtered out; separated rows would make two entries, each counting the
        // other's symbols as extra.
        if (images.empty() || images.back().path != corpus + "/" + path) images.push_back({corpus + "/" + path, set, {}});
        images.back().expected.push_back({symbol->second.first, FromHex(hex)});
    }
    return images;
}

// Counts summed over the images of one set. Symbols is the denominator for read; extra counts
// results matching no expected symbol, and pairs is raised only while looking at such an extra.
struct Tally {
    int symbols = 0, read = 0, extra = 0, pairs = 0;
};

// Reads one image; counts the expected symbols found and the results that are none of them.
void ReadImage(const Image& image, const std::vector<SymbologyFlag>& flags, bool allDirections, Tally& tally,
               std::string& report, int32_t quietZoneReducer = 1) {
    // A new reader for each call keeps flags, options and results of one configuration out of the
    // next.
    BarcodeReader reader;
    reader.SetOptionValue("QZREDUCER", quietZoneReducer);
    for (SymbologyFlag flag : flags) reader.symbologyFlags[flag] = 1;
    // These three directions are switched together; rightward scanning is left as the reader has
    // it, which gives the "rows right only" figures.
    reader.scanLeft = reader.scanUp = reader.scanDown = allDirections ? 1 : 0;
    ReadFile(reader, image.path.c_str(), nullptr, 0, 255);
    // Marks results already claimed, so a photo holding the same symbol twice needs two results to
    // count both as read.
    std::vector<bool> used(reader.results.size(), false);
    for (const Expected& expected : image.expected) {
        ++tally.symbols;
        bool found = false;
        for (size_t r = 0; r < reader.results.size() && !found; ++r) {
            if (!used[r] && reader.results[r]->type == expected.type && reader.results[r]->text == expected.text) {
                used[r] = found = true;
            }
        }
        if (found) ++tally.read;
    }
    // Runs after all expected symbols have claimed their results, since only then is an unclaimed
    // one known to be extra.
    for (size_t r = 0; r < reader.results.size(); ++r) {
        report += " " + reader.results[r]->text + "/" + std::to_string(reader.results[r]->type);
        if (used[r]) continue;
        ++tally.extra;
        report += "(extra)";
        // A UPC-A symbol read by the EAN-13 decoder as well: the same digits behind a leading 0.
        if (reader.results[r]->type != 9) continue;
        // Searches claimed results too, because the UPC-A reading is usually the expected one:
        // 036000291452 pairs with an extra EAN-13 text 0036000291452.
        for (const auto& other : reader.results) {
            if (other->type == 10 && "0" + other->text == reader.results[r]->text) ++tally.pairs;
        }
    }
}

TEST(EanUpcCorpus, RealPhotos) {
    const std::string corpus = kivtest::CorpusDir();
    // An absent corpus skips the test, whereas a corpus without usable retail rows fails it.
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    const std::vector<Image> images = RetailImages(corpus);
    ASSERT_FALSE(images.empty());
    const std::vector<SymbologyFlag> retail{kFlagEAN13, kFlagEAN8, kFlagUPCA, kFlagUPCE, kFlagAdd2, kFlagAdd5};

    std::map<std::string, Tally> hinted, hintedRight, hintedReduced, everything;
    for (const Image& image : images) {
        // Two symbols of one type add the same flag twice, which is harmless as ReadImage merely
        // sets it to 1 again.
        std::vector<SymbologyFlag> hints;
        for (const Expected& expected : image.expected) {
            for (const auto& [name, symbol] : kSymbologies) {
                if (symbol.first == expected.type) hints.push_back(symbol.second);
            }
        }
        std::string hintedReport, rightReport, reducedReport, allReport;
        ReadImage(image, hints, true, hinted[image.set], hintedReport);
        ReadImage(image, hints, false, hintedRight[image.set], rightReport);
        // Three is the top of ClampQuietZoneReducer's range. In ScanLine a 30-pixel start window
        // then needs more than 7 pixels of light in front instead of more than 21, so extras are
        // printed for this run as well.
        ReadImage(image, hints, true, hintedReduced[image.set], reducedReport, 3);
        ReadImage(image, retail, true, everything[image.set], allReport);
        std::printf("%s\n  hinted:%s\n  hinted, rows right only:%s\n  hinted, QZREDUCER 3:%s\n  all retail:%s\n",
                    image.path.c_str(), hintedReport.c_str(), rightReport.c_str(), reducedReport.c_str(),
                    allReport.c_str());
    }
    int32_t totalRead = 0;
    for (const char* set : kSets) {
        // Indexing creates a zero tally for a set without images, so its line still prints.
        const Tally& h = hinted[set];
        const Tally& r = hintedRight[set];
        const Tally& q = hintedReduced[set];
        const Tally& a = everything[set];
        std::printf("%s: hinted %d of %d (rows right only %d, QZREDUCER 3 %d with %d extra); all retail %d of %d, "
                    "%d extra, %d EAN-13/UPC-A pairs\n",
                    set, h.read, h.symbols, r.read, q.read, q.extra, a.read, a.symbols, a.extra, a.pairs);
        // Stores the hinted count in the test's result record, one property per set.
        RecordProperty(std::string(set) + " hinted", h.read);
        totalRead += h.read;
    }
    // Only a total of zero hinted reads fails here; a drop in any rate shows up in the printed
    // figures alone.
    EXPECT_GT(totalRead, 0);
}

}  // namespace
