// PNG chunks carry CRCs that almost every mutation breaks, and the decoder then stops at the
// first chunk. The file harnesses hand over a copy whose chunk CRCs are made right again, so
// that mutated headers, palettes and transparency reach the decoder. A reproducer that needs
// this is saved with the corrected CRCs (see FixedPngChecksums).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

inline uint32_t Crc32(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// The bytes with every complete chunk's CRC recomputed; other data is left alone.
inline std::vector<uint8_t> FixedPngChecksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || !std::equal(kSignature, kSignature + 8, data)) return bytes;
    size_t at = 8;
    while (at + 12 <= size) {
        const uint64_t length = uint64_t{data[at]} << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        if (length > size - at - 12) break;
        const uint32_t crc = Crc32(&data[at + 4], static_cast<size_t>(length) + 4);
        const size_t crcAt = at + 8 + static_cast<size_t>(length);
        for (int k = 0; k < 4; ++k) bytes[crcAt + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
        at = crcAt + 4;
    }
    return bytes;
}

}  // namespace fuzz
