// The readers compared, each reading the same grey pixels.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/Corpus.h"

// One barcode a tool returned, in manifest terms. Interpretations beyond the first come from a
// tool's documented conventions (a UPC-A symbol reported as EAN-13 with a leading 0, say).
struct FoundBarcode {
    std::vector<ExpectedBarcode> readings;
};

struct ReadRequest {
    std::set<std::string> symbologies;  // manifest names; empty = every symbology the tool reads
    int count = 1;                      // barcodes wanted; above 99 a peer is asked for all it finds
    int timedReads = 3;                 // reads timed after the untimed first one
    std::vector<std::pair<std::string, int32_t>> options;  // named options of our reader only
    bool rightOnly = false;  // our reader scans left to right only (peers choose their own)
};

// What one tool made of one image: the barcodes of its first (untimed, warming) read and the
// recognition time of every timed read after it.
struct ToolRead {
    std::vector<FoundBarcode> found;
    std::vector<double> seconds;
    bool crashed = false;  // the tool died on this image; nothing was read and nothing timed
};

class BarcodeTool {
public:
    virtual ~BarcodeTool() = default;
    virtual const char* Name() const = 0;
    // Whether the tool reads this symbology (manifest name) at all.
    virtual bool Reads(const std::string& symbology) const = 0;
    // A tool that joins only on images holding one of its symbologies, whatever the mode.
    virtual bool OnlyOnItsSymbologies() const { return false; }
    // Reads the image once untimed, then request.timedReads times timed.
    virtual ToolRead Read(const GreyImage& image, const ReadRequest& request) = 0;
};

// Ours, zxing-cpp, ZBar and libdmtx (which reads Data Matrix only). zxing-cpp runs in a
// long-lived worker process, restarted when an image makes it abort; call this before loading
// images so that the worker starts small.
std::vector<std::unique_ptr<BarcodeTool>> MakeTools();
// The 12-digit UPC-A form of an 8-digit UPC-E text; the text itself when it is not one.
std::string ExpandUpcE(const std::string& text);
