// Scoring of one read against the truth, and the summary tables.
#pragma once

#include <string>
#include <vector>

#include "bench/Corpus.h"
#include "bench/Peers.h"

struct ReadRecord {
    std::string mode;  // hinted or all
    std::string set;
    std::string tool;
    int rotation = 0;
    std::vector<std::string> expectedSymbologies;  // one per expected barcode
    std::vector<bool> expectedFound;
    std::vector<std::string> falseSymbologies;  // one per result that matches no expected barcode
    double seconds = 0;
    bool AllFound() const;
};

ReadRecord Score(const CorpusImage& image, const std::vector<FoundBarcode>& found);
// Markdown tables per set and per symbology; writes the per-set summary as CSV when csvPath is set.
std::string Summarise(const std::vector<ReadRecord>& records, const std::vector<std::string>& tools,
                      const std::string& csvPath);
