// The 2- and 5-digit EAN/UPC add-ons, searched beside their parent candidates.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/DecoderFramework.h"

// Which add-ons a retail decoder searches beside its candidates (the reader's add-on flags).
struct AddOnReading {
    bool twoDigits = false;
    bool fiveDigits = false;
};

struct DecoderSetup;
// The add-ons the reader's flags ask for.
AddOnReading AddOnsRead(const DecoderSetup& setup);

// An add-on decoder of 2 or 5 digits (type 11 or 12).
std::unique_ptr<SymbologyDecoder> CreateAddOnDecoder(int32_t digitCount);
// Samples outward from the parent's stop edge and attaches the best add-on found to the parent.
void SearchAddOn(SymbolCandidate& parent, SymbologyDecoder& addOnDecoder, const PassContext& context);

// The add-on step of one retail decoder's passes. Every search gets an add-on decoder of its own,
// kept here for as long as the retail decoder lives: the companion candidates point at its tracks.
class AddOnSearches {
public:
    explicit AddOnSearches(AddOnReading reading) : reading_(reading) {}

    // For each candidate in order, the 2-digit then the 5-digit search, as far as they are read.
    void SearchBeside(const std::vector<std::unique_ptr<SymbolCandidate>>& candidates, const PassContext& context);

private:
    AddOnReading reading_;
    std::vector<std::unique_ptr<SymbologyDecoder>> decoders_;
};
