// Read rate on the photographed Interleaved 2 of 5 and Codabar sets of the corpus, with the
// symbology hinted and all four scan directions: prints the share read correctly per set, and
// the results each decoder gives on the images that hold none of its symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "linear/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

struct CorpusEntry {
    std::string id;
    std::string path;
    std::string symbology;
    std::string expected;
};

std::string FromHex(const std::string& hex) {
    std::string text;
    for (size_t k = 0; k + 1 < hex.size(); k += 2) text.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    return text;
}

// The entries of one set, or with symbologyToSkip given, of every set but those entries.
std::vector<CorpusEntry> Entries(const std::string& corpus, const std::string& set,
                                 const std::string& symbologyToSkip = "") {
    std::vector<CorpusEntry> entries;
    std::ifstream manifest(corpus + "/manifest.tsv");
    std::string line;
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t')) fields.push_back(field);
        if (fields.size() < 5 || fields[0] == "id") continue;
        if (symbologyToSkip.empty() ? fields[4] != set : fields[2] == symbologyToSkip) continue;
        entries.push_back({fields[0], corpus + "/" + fields[1], fields[2], FromHex(fields[3])});
    }
    return entries;
}

void MeasureSet(const std::string& set, SymbologyFlag flag) {
    const std::string corpus = kivtest::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    const std::vector<CorpusEntry> entries = Entries(corpus, set);
    if (entries.empty()) GTEST_SKIP() << "no entries for " << set;

    int correct = 0;
    for (const CorpusEntry& entry : entries) {
        const auto found = kivtest::ReadSymbols(entry.path, flag, kivtest::AllDirections());
        bool read = false;
        for (const auto& symbol : found) read = read || symbol.text == entry.expected;
        if (read) ++correct;
        std::printf("  %-24s %-6s expected %-20s got %s\n", entry.id.c_str(), read ? "ok" : "missed",
                    entry.expected.c_str(), found.empty() ? "-" : found[0].text.c_str());
    }
    std::printf("%s: %d of %zu read correctly (%.1f%%)\n", set.c_str(), correct, entries.size(),
                100.0 * correct / static_cast<double>(entries.size()));
}

// Results of one decoder alone on every image of the corpus that holds none of its symbols.
void CountFalsePositives(SymbologyFlag flag, const char* name) {
    const std::string corpus = kivtest::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "no corpus";
    const std::vector<CorpusEntry> entries = Entries(corpus, "", name);
    if (entries.empty()) GTEST_SKIP() << "no entries";
    int results = 0;
    for (const CorpusEntry& entry : entries) {
        const auto found = kivtest::ReadSymbols(entry.path, flag, kivtest::AllDirections());
        for (const auto& symbol : found) std::printf("  %-24s %s %s\n", entry.id.c_str(), name, symbol.text.c_str());
        results += static_cast<int>(found.size());
    }
    std::printf("%s: %d false results in %zu images of other kinds\n", name, results, entries.size());
}

TEST(ItfCodabarCorpus, Interleaved2of5) { MeasureSet("real/itf-1", kFlagInter2of5); }
TEST(ItfCodabarCorpus, Codabar) { MeasureSet("real/codabar-1", kFlagCodabar); }

TEST(ItfCodabarCorpus, FalsePositives) {
    CountFalsePositives(kFlagInter2of5, "itf");
    CountFalsePositives(kFlagCodabar, "codabar");
    CountFalsePositives(kFlagCode11, "code11");
}

}  // namespace
