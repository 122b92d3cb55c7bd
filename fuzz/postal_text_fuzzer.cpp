// The field decoding of the postal symbologies on arbitrary bar heights: POSTNET and PLANET
// digits and check digit, RM4SCC characters and checksum, the Australia Post format control
// code, Reed-Solomon check and N/C fields, and the Intelligent Mail characters, frame check
// and tracking and routing fields. Input layout:
//   byte 0: the symbology (modulo 5), then one byte per bar: the upper half's height in the low
//   nibble and the lower half's in the high nibble (one height a byte for the two-state codes)
// The four-state codes need their exact bar counts (37, 52 or 67; 65; any for RM4SCC); the
// harness takes the first that fits the input, so that most inputs reach the fields.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "postal/FourStateFields.h"
#include "postal/PostalDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<int32_t> upper, lower;
    for (size_t i = 1; i < size; ++i) {
        upper.push_back(data[i] & 15);
        lower.push_back(data[i] >> 4);
    }
    const auto cut = [&](size_t bars) {
        if (upper.size() < bars) return false;
        upper.resize(bars);
        lower.resize(bars);
        return true;
    };
    switch (data[0] % 5) {
        case 0:
        case 1: {
            std::vector<int32_t> heights(data + 1, data + size);
            PostalDecoder::DecodeTwoState(heights, data[0] % 5 == 1);
            break;
        }
        case 2: PostalDecoder::DecodeRm4scc(upper, lower); break;
        case 3:
            if (cut(67) || cut(52) || cut(37)) DecodeAustraliaPost(upper, lower);
            break;
        default:
            if (cut(65)) DecodeIntelligentMail(upper, lower);
            break;
    }
    return 0;
}
