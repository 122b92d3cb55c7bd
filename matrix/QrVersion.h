// QR Code version of a finder triple: estimated from the finder spacing and, from version 7 on,
// read from the version information blocks beside the finders.
#pragma once

#include <cassert>
#include <cstdint>

#include "matrix/QrGrid.h"

class BarImage;

// A version reading packs two numbers into one value, errors * 256 + version: the version (0 for
// none, else 1..40) in the low byte and the bit errors the version information was read with
// (0..3, 0 for an estimate from the finder spacing) above it. The version always fits the low
// byte, so the two come apart again by division and remainder.
constexpr int32_t kVersionReadingBase = 256;
static_assert(40 < kVersionReadingBase, "a version must fit below the error count");

inline int32_t PackVersionReading(int32_t errors, int32_t version) {
    assert(version >= 0 && version < kVersionReadingBase && errors >= 0);
    return errors * kVersionReadingBase + version;
}
inline int32_t VersionOfReading(int32_t reading) { return reading % kVersionReadingBase; }
inline int32_t ErrorsOfReading(int32_t reading) { return reading / kVersionReadingBase; }

// errors * 256 + version from the finder spacing and, from version 7 on, the version information
// beside `other`; 0 when there is no version.
int32_t EstimateVersion(const FinderCandidate& corner, const FinderCandidate& other, const BarImage& image,
                        int32_t threshold, bool otherIsXAxis);
// Version information codeword matching: errors * 256 + version within 3 bit errors, else 0.
int32_t MatchVersionInformation(uint32_t bits);
// errors * 256 + version of the better of the two version information blocks read through the
// grid, 0 when neither matches within 3 bit errors.
int32_t ReadVersionInformation(const SamplingGrid& grid);
