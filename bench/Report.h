// Scoring of one read against the truth, and the summary tables.
#pragma once

#include <string>
#include <vector>

#include "bench/Peers.h"
#include "tests/Corpus.h"

struct ReadRecord {
    std::string mode;  // hinted, all or only:NAME
    std::string id;
    std::string set;
    std::string tool;
    int rotation = 0;
    double megapixels = 0;
    std::vector<std::string> expectedSymbologies;  // one per expected barcode
    std::vector<bool> expectedFound;
    std::vector<std::string> falseSymbologies;  // one per result that matches no expected barcode
    bool skipped = false;  // the tool reads none of the image's symbologies
    bool crashed = false;
    double seconds = 0;  // the best or median timed read
    bool AllFound() const;
    bool Timed() const { return !skipped && !crashed; }
};

ReadRecord Score(const CorpusImage& image, const std::vector<FoundBarcode>& found);
// Markdown tables per set and per symbology: read rates of every tool, then our time against
// each peer's. Writes the per-set summary as CSV when csvPath is set.
std::string Summarise(const std::vector<ReadRecord>& records, const std::vector<std::string>& tools,
                      const std::string& csvPath);
// One line per record: mode, id, set, rotation, tool, megapixels, barcodes, found, false,
// crashed, milliseconds, Mpx/s.
void WriteRecords(const std::vector<ReadRecord>& records, const std::string& path);
