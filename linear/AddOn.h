// The 2- and 5-digit EAN/UPC add-ons, searched beside their parent candidates.
#pragma once

#include <cstdint>
#include <memory>

class BarcodeReader;
class SymbolCandidate;
class SymbologyDecoder;

// An add-on decoder of 2 or 5 digits (type 11 or 12).
std::unique_ptr<SymbologyDecoder> CreateAddOnDecoder(int32_t digitCount);
// Samples outward from the parent's stop edge and attaches the best add-on found to the parent.
void SearchAddOn(SymbolCandidate& parent, SymbologyDecoder& addOnDecoder, BarcodeReader& reader,
                 int32_t* runBuffer);
