// Read rate of QR Code on the real photos of the shared corpus, per set and rotation. The figures
// are printed; the test fails only when a set falls below the floor it has already reached.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "KivIMAGE.h"
#include "matrix/QrFinder.h"
#include "pipeline/RecognitionDriver.h"
#include "reader/BarcodeReader.h"
#include "reader/BarcodeResult.h"
#include "tests/TestSupport.h"

namespace {

struct CorpusEntry {
    std::string id;
    std::string path;
    std::string expected;  // bytes
};

// Takes the digits in pairs, so 4142 becomes the two bytes of AB; a lone last digit is dropped.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Groups the wanted manifest rows by set name. A set appears only when a row is added to it, so
// none is empty. A manifest that cannot be opened gives an empty map, which makes the test skip.
std::map<std::string, std::vector<CorpusEntry>> QrSets(const std::string& corpus) {
    std::map<std::string, std::vector<CorpusEntry>> sets;
    std::ifstream manifest(corpus + "/manifest.tsv");
    std::string line;
    std::getline(manifest, line);  // header
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string id, path, symbology, hex, set;
        std::getline(fields, id, '\t');
        std::getline(fields, path, '\t');
        std::getline(fields, symbology, '\t');
        std::getline(fields, hex, '\t');
        std::getline(fields, set, '\t');
        if (symbology == "qrcode" && (set == "real/qrcode-1" || set == "real/qrcode-2")) sets[set].push_back({id, corpus + "/" + path, FromHex(hex)});
    }
    return sets;
}

// An image that cannot be loaded gives an empty list, so the test counts it as a miss and goes on.
std::vector<std::string> ReadQrTexts(const std::string& path) {
    std::vector<std::string> texts;
    const ImageHandle image = ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG);
    if (image == 0) return texts;
    BarcodeReader reader;
    reader.symbologyFlags[kFlagQRCode] = 1;
    const DecoderTableEntry table[] = {{kFlagQRCode, CreateQrFinder, DecoderList::kMatrix}};
    // Texts are taken only from a successful run, while the image is destroyed either way.
    if (RecognizeImageWithDecoders(reader, image, 1, table, std::size(table))) {
        for (const auto& result : reader.results) texts.push_back(result->text);
    }
    ImageDestroy(image);
    return texts;
}

// Counts of photos read, not percentages; the same floor applies at each rotation.
const std::map<std::string, int> kFloors = {{"real/qrcode-1", 7}, {"real/qrcode-2", 37}};

TEST(QrCorpus, ReadRatePerSetAndRotation) {
    const std::string corpus = kivtest::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    const auto sets = QrSets(corpus);
    if (sets.empty()) GTEST_SKIP() << "no QR Code entries in the corpus";
    // Setting the variable is enough, whatever its value.
    const bool verbose = std::getenv("KIV_QR_CORPUS_VERBOSE") != nullptr;
    for (const auto& [set, entries] : sets) {
        for (int rotation : {0, 90, 180, 270}) {
            int read = 0;
            for (const CorpusEntry& entry : entries) {
                std::string path = entry.path;
                if (rotation != 0) {
                    path = kivtest::ScratchPath("rotated.png");
                    // A failed conversion ends the whole test, since a photo that was not rotated
                    // would distort the count.
                    ASSERT_TRUE(kivtest::Convert(kivtest::Quote(entry.path) + " -rotate " + std::to_string(rotation) +
                                                 " " + kivtest::Quote(path)));
                }
                const std::vector<std::string> texts = ReadQrTexts(path);
                // One result equal to the expected bytes is enough; further results from the same
                // photo do not count against it.
                const bool correct = std::find(texts.begin(), texts.end(), entry.expected) != texts.end();
                read += correct ? 1 : 0;
                if (verbose && !correct) std::printf("  missed %s at %d (%zu results)\n", entry.id.c_str(), rotation, texts.size());
            }
            // The division relies on QrSets returning no empty set; 39 of 53 prints as 73.6%.
            std::printf("%s rotation %3d: %d / %zu read (%.1f%%)\n", set.c_str(), rotation, read, entries.size(),
                        100.0 * read / entries.size());
            RecordProperty(set + "@" + std::to_string(rotation), read);
            // Floors a little below the rates reached (8 / 8 and 39 / 53 at every rotation).
            const auto floor = kFloors.find(set);
            // A set without a floor is only reported. EXPECT lets the remaining rotations and sets
            // run after a failure.
            if (floor != kFloors.end()) {
                EXPECT_GE(read, floor->second) << set << " at " << rotation;
            }
        }
    }
}

}  // namespace
