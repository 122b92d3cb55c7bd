// The queries a host makes on the results of the last read, by index from 0.
#pragma once

#include <cstdint>

class BarcodeReader;

int32_t GetNumBarcodes(const BarcodeReader& reader);
// 0 when copied with its terminator; length + 1 when the buffer is too small (or absent); -1 for a
// bad index.
int32_t GetBarcodeString(const BarcodeReader& reader, int32_t index, char* buffer, uint32_t size);
// The same in 16-bit units: each byte of the text becomes the unit of the same value.
int32_t GetBarcodeStringWide(const BarcodeReader& reader, int32_t index, uint16_t* buffer, uint32_t size);
int32_t GetBarcodeType(const BarcodeReader& reader, int32_t index);
int32_t GetBarcodeDirection(const BarcodeReader& reader, int32_t index);
int32_t GetBarcodePage(const BarcodeReader& reader, int32_t index);
// Outputs are set to 0 first, then to the low 16 bits of corners 1-2 (start) or 3-4 (end).
void GetBarcodeBoundStart(const BarcodeReader& reader, int32_t index, int16_t* x1, int16_t* y1, int16_t* x2,
                          int16_t* y2);
void GetBarcodeBoundEnd(const BarcodeReader& reader, int32_t index, int16_t* x3, int16_t* y3, int16_t* x4,
                        int16_t* y4);
// "DM_DIM1", "DM_DIM2", "DM_NUM_ERRORS_CORRECTED" of a Data Matrix result; -1 otherwise.
int32_t GetBarcodeParams(const BarcodeReader& reader, int32_t index, const char* name);
// Fixed-length copy: at most size bytes, zero-filled after a shorter text, no terminator when the
// text has size or more characters.
void CopyErrorTextFixed(const char* text, char* buffer, int32_t size);
// Terminated copy: a text of size or more characters is cut to size - 1 and terminated.
void CopyErrorTextTerminated(const char* text, char* buffer, int32_t size);
