// Keeps the file harnesses fast: an input whose headers declare a page larger than a small cap
// is skipped before it is decoded, so that executions stay in the thousands per second and the
// fuzzer spends them on the parsers rather than on filling large pages. The library's own
// limits are far larger; they are tested by the suite, not here.
//
// The scan is deliberately conservative: every place in the input that looks like a size field
// of any of the four formats counts (a PNG IHDR or JPEG frame header anywhere, also inside a BMP
// or TIFF; every TIFF directory entry for the width or length tag, classic or BigTIFF), so an
// input the decoder would read as large is never let through by a parse that differs from the
// decoder's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace fuzz {

constexpr uint64_t kMaxDecodedSide = 4096;
constexpr uint64_t kMaxDecodedPixels = uint64_t{1} << 18;  // 512 x 512

inline uint64_t Be16(const uint8_t* p) { return uint64_t{p[0]} << 8 | p[1]; }
inline uint64_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
inline uint64_t Le16(const uint8_t* p) { return uint64_t{p[1]} << 8 | p[0]; }
inline uint64_t Le32(const uint8_t* p) { return Le16(p + 2) << 16 | Le16(p); }

// Largest width and height claimed anywhere in the input.
struct ClaimedSize {
    uint64_t width = 0;
    uint64_t height = 0;
    void Add(uint64_t w, uint64_t h) {
        width = std::max(width, w);
        height = std::max(height, h);
    }
    bool Within(uint64_t maxPixels) const {
        return width <= kMaxDecodedSide && height <= kMaxDecodedSide && width * height <= maxPixels;
    }
};

inline void ScanBmp(const uint8_t* p, size_t n, ClaimedSize& claim) {
    if (n < 26 || p[0] != 'B' || p[1] != 'M') return;
    if (Le32(p + 14) == 12) {
        claim.Add(Le16(p + 18), Le16(p + 20));
    } else {
        // Negative heights mark top-down rows; either sign counts by its magnitude.
        const auto magnitude = [](uint64_t v) { return v >= 0x80000000u ? 0x100000000u - v : v; };
        claim.Add(magnitude(Le32(p + 18)), magnitude(Le32(p + 22)));
    }
}

inline void ScanPng(const uint8_t* p, size_t n, ClaimedSize& claim) {
    for (size_t i = 0; i + 12 <= n; ++i) {
        if (p[i] == 'I' && p[i + 1] == 'H' && p[i + 2] == 'D' && p[i + 3] == 'R') claim.Add(Be32(p + i + 4), Be32(p + i + 8));
    }
}

inline void ScanJpeg(const uint8_t* p, size_t n, ClaimedSize& claim) {
    // Every start-of-frame marker (C0..CF except DHT C4, JPG C8 and DAC CC): height, then width.
    for (size_t i = 0; i + 9 <= n; ++i) {
        const uint8_t m = p[i + 1];
        if (p[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
        uint64_t height = Be16(p + i + 5);
        // A frame of height 0 takes its height from a DNL marker after the first scan: count it
        // as the largest a DNL can give.
        if (height == 0) height = 0xFFFF;
        claim.Add(Be16(p + i + 7), height);
    }
}

inline void ScanTiff(const uint8_t* p, size_t n, ClaimedSize& claim) {
    if (n < 8) return;
    const bool little = p[0] == 'I' && p[1] == 'I';
    if (!little && !(p[0] == 'M' && p[1] == 'M')) return;
    const auto u16 = [&](size_t at) { return little ? Le16(p + at) : Be16(p + at); };
    const auto u32 = [&](size_t at) { return little ? Le32(p + at) : Be32(p + at); };
    const bool big = u16(2) == 43;
    const size_t entrySize = big ? 20 : 12;
    const size_t valueAt = big ? 12 : 8;
    // Any directory entry for ImageWidth (256) or ImageLength (257) at any offset, of any
    // integer type the TIFF reader accepts for them.
    for (size_t i = 2; i + entrySize <= n; ++i) {
        const uint64_t tag = u16(i);
        if (tag != 256 && tag != 257) continue;
        const size_t v = i + valueAt;
        uint64_t value = 0;
        switch (u16(i + 2)) {
            case 1: case 6: value = p[v]; break;
            case 3: case 8: value = u16(v); break;
            case 4: case 9: value = u32(v); break;
            case 16: case 17:
                if (!big) continue;
                value = little ? (u32(v + 4) != 0 ? ~uint64_t{0} : u32(v)) : (u32(v) != 0 ? ~uint64_t{0} : u32(v + 4));
                break;
            default: continue;
        }
        if (tag == 256) claim.Add(value, 0);
        else claim.Add(0, value);
    }
}

// True when no header in the input claims a page beyond the cap.
inline bool DeclaresSmallPages(const uint8_t* data, size_t size, uint64_t maxPixels = kMaxDecodedPixels) {
    ClaimedSize claim;
    ScanBmp(data, size, claim);
    ScanPng(data, size, claim);
    ScanJpeg(data, size, claim);
    ScanTiff(data, size, claim);
    return claim.Within(maxPixels);
}

}  // namespace fuzz
