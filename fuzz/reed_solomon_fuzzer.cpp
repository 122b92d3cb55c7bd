// The Reed-Solomon corrector of the matrix and four-state decoders, over its three fields
// (Data Matrix and QR Code GF(256), Australia Post GF(64)). Besides crashes it checks what a
// caller relies on: a block it reports as corrected is a codeword, changed in exactly as many
// places as it says, and a codeword with at most t = ecCount / 2 errors comes back whole.
//   byte 0: field (modulo 3), bits 2-3 the mode (modulo 3):
//     0: arbitrary block. byte 1: ecCount (modulo block length + 1), bytes 2...: the block
//     1: round trip. byte 1: ecCount, byte 2: data count, then data bytes (as many as the data
//        count; missing ones are 0), then (position, value) pairs of errors, at most t of them
//     2: a Data Matrix symbol's interleaved blocks. byte 1: size index, bytes 2...: codewords
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "matrix/ReedSolomon.h"

namespace {

// Systematic encoding with the generator whose roots are a^b .. a^(b + ecCount - 1), a = 2, over
// the codec's own multiplication: check codewords are the remainder of data * x^ecCount.
std::vector<int32_t> Encode(const ReedSolomonCodec& codec, const std::vector<int32_t>& data, int32_t ecCount) {
    std::vector<int32_t> generator{1};  // highest degree first
    int32_t root = 1;
    for (int32_t i = 0; i < codec.FirstRoot(); ++i) root = codec.Multiply(root, 2);
    for (int32_t i = 0; i < ecCount; ++i, root = codec.Multiply(root, 2)) {
        generator.push_back(0);
        for (size_t k = generator.size() - 1; k > 0; --k) generator[k] ^= codec.Multiply(generator[k - 1], root);
    }
    std::vector<int32_t> block = data;
    block.resize(data.size() + static_cast<size_t>(ecCount), 0);
    std::vector<int32_t> work = block;
    for (size_t i = 0; i < data.size(); ++i) {
        const int32_t factor = work[i];
        if (factor == 0) continue;
        for (size_t k = 1; k < generator.size(); ++k) work[i + k] ^= codec.Multiply(factor, generator[k]);
    }
    std::copy(work.begin() + static_cast<std::ptrdiff_t>(data.size()), work.end(),
              block.begin() + static_cast<std::ptrdiff_t>(data.size()));
    return block;
}

void Require(bool condition) {
    if (!condition) std::abort();
}

int32_t Changed(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    int32_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const CorrectionField kFields[] = {CorrectionField::kDataMatrix, CorrectionField::kQrCode,
                                              CorrectionField::kAustraliaPost};
    static ReedSolomonCodec codecs[] = {ReedSolomonCodec(kFields[0]), ReedSolomonCodec(kFields[1]),
                                        ReedSolomonCodec(kFields[2])};
    ReedSolomonCodec& codec = codecs[data[0] % 3];
    const int32_t fieldSize = codec.FieldSize();
    // Bytes from 250 up stay outside GF(64), so that the small field sees foreign values.
    const auto value = [&](uint8_t byte) { return fieldSize == 256 || byte >= 250 ? byte : byte % fieldSize; };
    const int mode = (data[0] >> 2) % 3;

    if (mode == 0) {
        std::vector<int32_t> block;
        for (size_t i = 2; i < size; ++i) block.push_back(value(data[i]));
        const int32_t length = static_cast<int32_t>(block.size());
        const int32_t ecCount = data[1] % (length + 1);
        const std::vector<int32_t> before = block;
        const int32_t corrected = codec.DecodeBlock(ecCount, block.empty() ? nullptr : block.data(), length - ecCount);
        if (corrected < 0) return 0;
        Require(corrected <= ecCount / 2 && Changed(before, block) == corrected);
        Require(codec.DecodeBlock(ecCount, block.data(), length - ecCount) == 0);
        return 0;
    }
    if (mode == 1) {
        const int32_t order = fieldSize - 1;
        const int32_t ecCount = data[1] % (std::min(2 * ReedSolomonCodec::kMaxErrors, order) + 1);
        const int32_t dataCount = data[2] % (order - ecCount + 1);
        std::vector<int32_t> message(static_cast<size_t>(dataCount), 0);
        size_t at = 3;
        for (int32_t i = 0; i < dataCount && at < size; ++i) message[i] = data[at++] % fieldSize;
        const std::vector<int32_t> clean = Encode(codec, message, ecCount);
        std::vector<int32_t> block = clean;
        const int32_t n = static_cast<int32_t>(block.size());
        if (n == 0) return 0;
        std::set<int32_t> positions;
        for (; at + 1 < size && static_cast<int32_t>(positions.size()) < ecCount / 2; at += 2) {
            const int32_t position = data[at] % n;
            const int32_t error = data[at + 1] % fieldSize;
            if (error == 0 || positions.count(position) != 0) continue;
            block[position] ^= error;
            positions.insert(position);
        }
        Require(codec.DecodeBlock(ecCount, block.data(), dataCount) == static_cast<int32_t>(positions.size()));
        Require(block == clean);
        return 0;
    }
    std::vector<int32_t> codewords;
    for (size_t i = 2; i < size; ++i) codewords.push_back(value(data[i]));
    const int32_t sizeIndex = data[1] % 50;  // 48 and 49 are no size
    if (codec.DecodeInterleaved(sizeIndex, codewords) >= 0) Require(codec.DecodeInterleaved(sizeIndex, codewords) == 0);
    return 0;
}
