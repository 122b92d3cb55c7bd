// QR Code version of a finder triple: estimated from the finder spacing and, from version 7 on,
// read from the version information blocks beside the finders.
#pragma once

#include <cstdint>

#include "matrix/QrGrid.h"

class BarImage;

// errors * 256 + version from the finder spacing and, from version 7 on, the version information
// beside `other`; 0 when there is no version.
int32_t EstimateVersion(const FinderCandidate& corner, const FinderCandidate& other, const BarImage& image,
                        int32_t threshold, bool otherIsXAxis);
// Version information codeword matching: errors * 256 + version within 3 bit errors, else 0.
int32_t MatchVersionInformation(uint32_t bits);
// errors * 256 + version of the better of the two version information blocks read through the
// grid, 0 when neither matches within 3 bit errors.
int32_t ReadVersionInformation(const SamplingGrid& grid);
