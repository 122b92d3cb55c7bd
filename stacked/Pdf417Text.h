// Turns PDF417 data codewords into text: text, byte and numeric compaction.
#pragma once

#include <cstdint>
#include <string>

// Decodes the data codewords (after the length descriptor). Never fails: values it cannot
// interpret are skipped (text mode) or kept inside the open byte or numeric segment.
std::string FormatPdf417Text(const int16_t* values, int32_t count);
