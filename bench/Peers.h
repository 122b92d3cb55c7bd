// The three readers compared, each reading the same grey pixels.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/Corpus.h"

// One barcode a tool returned, in manifest terms. Interpretations beyond the first come from a
// tool's documented conventions (a UPC-A symbol reported as EAN-13 with a leading 0, say).
struct FoundBarcode {
    std::vector<ExpectedBarcode> readings;
};

struct ReadRequest {
    std::set<std::string> symbologies;  // manifest names; empty = every symbology the tool reads
    int count = 1;                      // barcodes wanted (only our reader stops early)
};

class BarcodeTool {
public:
    virtual ~BarcodeTool() = default;
    virtual const char* Name() const = 0;
    // Reads the image; returns the barcodes found and sets seconds to the recognition time only.
    virtual std::vector<FoundBarcode> Read(const GreyImage& image, const ReadRequest& request, double& seconds) = 0;
};

std::vector<std::unique_ptr<BarcodeTool>> MakeTools();
// The 12-digit UPC-A form of an 8-digit UPC-E text; the text itself when it is not one.
std::string ExpandUpcE(const std::string& text);
