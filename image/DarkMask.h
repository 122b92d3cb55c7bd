// Dark masks of 64 contiguous grey pixels: bit i set when pixel i is dark (at most the
// threshold). The run extractors compare a mask with itself shifted by one pixel, so their cost
// follows the number of runs, not of pixels.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#define KIV_DARK_MASKS 1
#else
#define KIV_DARK_MASKS 0
#endif

#if KIV_DARK_MASKS
namespace dark_mask {

// The threshold in every byte; t must lie in 0..255. max(p, t) == t exactly when p <= t.
inline __m128i ThresholdVector(int32_t t) { return _mm_set1_epi8(static_cast<char>(t)); }

// Pixels p[0] .. p[15]: bit i for p[i].
inline uint32_t Forward16(const uint8_t* p, __m128i threshold) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(pixels, threshold), threshold)));
}

// Pixels p[0] .. p[63]: bit i for p[i].
inline uint64_t Forward(const uint8_t* p, __m128i threshold) {
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
        const __m128i dark = _mm_cmpeq_epi8(_mm_max_epu8(pixels, threshold), threshold);
        mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(dark))) << (16 * part);
    }
    return mask;
}

// Each 16 bytes reversed in the register (dwords, then words, then the bytes of each word).
inline __m128i ReverseBytes(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Pixels p[0] down to p[-63]: bit i for p[-i].
inline uint64_t Backward(const uint8_t* p, __m128i threshold) {
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 16 * part - 15));
        const __m128i pixels = ReverseBytes(stored);
        const __m128i dark = _mm_cmpeq_epi8(_mm_max_epu8(pixels, threshold), threshold);
        mask |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(dark))) << (16 * part);
    }
    return mask;
}

// Pixels p[0] down to p[-15]: bit i for p[-i].
inline uint32_t Backward16(const uint8_t* p, __m128i threshold) {
    const __m128i pixels = ReverseBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 15)));
    return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(pixels, threshold), threshold)));
}

}  // namespace dark_mask
#endif
