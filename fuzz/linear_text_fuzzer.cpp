// The text stage of every linear decoder (and the add-ons) on arbitrary resolved values: the
// checks and code-set switching that turn a line's symbol values into its text. Input layout:
//   byte 0: the decoder (modulo the list below), byte 1: bit 0 the check-character flag,
//           bits 1-2 QZREDUCER - 1
//   bytes 2...: one value each, the byte minus 16 (so that values below 0 occur too)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "linear/AddOn.h"
#include "linear/CodabarDecoder.h"
#include "linear/Code11Decoder.h"
#include "linear/Code128Decoder.h"
#include "linear/Code39Decoder.h"
#include "linear/Code93Decoder.h"
#include "linear/Ean13Decoder.h"
#include "linear/EanUpcDecoder.h"
#include "linear/Interleaved2of5Decoder.h"
#include "linear/UpcEDecoder.h"
#include "pipeline/DecoderSetup.h"

namespace {

using Factory = std::unique_ptr<SymbologyDecoder> (*)(const DecoderSetup&);

constexpr Factory kFactories[] = {CreateCode39Decoder,  CreateCode128Decoder, CreateInterleaved2of5Decoder,
                                  CreateCodabarDecoder, CreateCode11Decoder,  CreateCode93Decoder,
                                  CreateEan13Decoder,   CreateEan8Decoder,    CreateUpcADecoder,
                                  CreateUpcEDecoder};
constexpr size_t kChoices = sizeof kFactories / sizeof kFactories[0] + 2;  // and the two add-ons

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t choice = data[0] % kChoices;
    DecoderSetup setup{};
    setup.errorCheck = (data[1] & 1) != 0;
    setup.quietZoneReducer = 1 + (data[1] >> 1) % 3;
    setup.symbologyFlags[kFlagAdd2] = setup.symbologyFlags[kFlagAdd5] = 1;
    std::unique_ptr<SymbologyDecoder> decoder;
    if (choice < kChoices - 2) decoder = kFactories[choice](setup);
    else decoder = CreateAddOnDecoder(choice == kChoices - 2 ? 2 : 5);
    if (!decoder) std::abort();

    // A heap copy of exactly the values, so that any read past them is caught.
    std::vector<int16_t> values;
    for (size_t i = 2; i < size; ++i) values.push_back(static_cast<int16_t>(data[i] - 16));
    bool failed = false;
    decoder->FormatText(values.empty() ? nullptr : values.data(), static_cast<int32_t>(values.size()), failed);
    return 0;
}
