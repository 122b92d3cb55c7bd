#include "linear/AddOn.h"

#include "pipeline/DecoderFramework.h"

// Add-ons are not read yet: no decoder is made, so no search runs.
std::unique_ptr<SymbologyDecoder> CreateAddOnDecoder(int32_t) { return nullptr; }

void SearchAddOn(SymbolCandidate&, SymbologyDecoder&, BarcodeReader&, int32_t*) {}
