/*
 * Looks up one result by index and hands back its text, numbers or corner points through plain
 * return values and caller-owned buffers. Apart from the count and the two error-text copies, the
 * queries go through one bounds-checked lookup, so a bad index ends in a fixed fallback value and
 * never reaches the result list. Nothing here changes the reader.
 */
#include "reader/ResultQueries.h"

#include <cstring>

#include "reader/BarcodeReader.h"

namespace {

// The pointer is borrowed from the reader's list and must not be kept once that list changes.
const BarcodeResult* ResultAt(const BarcodeReader& reader, int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= reader.results.size()) return nullptr;
    return reader.results[static_cast<size_t>(index)].get();
}

template <typename Unit>
int32_t CopyText(const BarcodeReader& reader, int32_t index, Unit* buffer, uint32_t size) {
    const BarcodeResult* result = ResultAt(reader, index);
    if (result == nullptr) return -1;
    const std::string& text = result->text;
    // Nothing is written on this path. A text of 5 characters needs size 6: with size 5 the return
    // is 6, the size to allocate for a second call.
    if (buffer == nullptr || text.size() >= size) return static_cast<int32_t>(text.size() + 1);
    // Going through uint8_t stops a signed char from being sign-extended: byte 0xE9 becomes unit
    // 0x00E9, not 0xFFE9.
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<Unit>(static_cast<uint8_t>(text[i]));
    buffer[text.size()] = 0;
    return 0;
}

void SetLow16(int16_t* out, int32_t value) {
    // Larger values wrap instead of saturating: 70000 is stored as 4464, and 40000 reads back as
    // -25536. A null output is skipped, so callers may ask for just some of the coordinates.
    if (out != nullptr) *out = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

// Copies corners first and first + 1 of the result.
void CopyCorners(const BarcodeReader& reader, int32_t index, int first, int16_t* xa, int16_t* ya, int16_t* xb,
                 int16_t* yb) {
    // Zeroing comes before the lookup so that a bad index still leaves defined outputs.
    for (int16_t* out : {xa, ya, xb, yb}) SetLow16(out, 0);
    const BarcodeResult* result = ResultAt(reader, index);
    if (result == nullptr) return;
    SetLow16(xa, result->corners[first].x);
    SetLow16(ya, result->corners[first].y);
    SetLow16(xb, result->corners[first + 1].x);
    SetLow16(yb, result->corners[first + 1].y);
}

}  // namespace

int32_t GetNumBarcodes(const BarcodeReader& reader) { return static_cast<int32_t>(reader.results.size()); }

int32_t GetBarcodeString(const BarcodeReader& reader, int32_t index, char* buffer, uint32_t size) {
    return CopyText(reader, index, buffer, size);
}

int32_t GetBarcodeStringWide(const BarcodeReader& reader, int32_t index, uint16_t* buffer, uint32_t size) {
    return CopyText(reader, index, buffer, size);
}

// A bad index gives 0, as it does for the direction and the page, so check the index against
// GetNumBarcodes where 0 must be told apart.
int32_t GetBarcodeType(const BarcodeReader& reader, int32_t index) {
    const BarcodeResult* result = ResultAt(reader, index);
    return result != nullptr ? result->type : 0;
}

int32_t GetBarcodeDirection(const BarcodeReader& reader, int32_t index) {
    const BarcodeResult* result = ResultAt(reader, index);
    return result != nullptr ? result->direction : 0;
}

int32_t GetBarcodePage(const BarcodeReader& reader, int32_t index) {
    const BarcodeResult* result = ResultAt(reader, index);
    return result != nullptr ? result->page : 0;
}

void GetBarcodeBoundStart(const BarcodeReader& reader, int32_t index, int16_t* x1, int16_t* y1, int16_t* x2,
                          int16_t* y2) {
    CopyCorners(reader, index, 0, x1, y1, x2, y2);
}

void GetBarcodeBoundEnd(const BarcodeReader& reader, int32_t index, int16_t* x3, int16_t* y3, int16_t* x4,
                        int16_t* y4) {
    CopyCorners(reader, index, 2, x3, y3, x4, y4);
}

int32_t GetBarcodeParams(const BarcodeReader& reader, int32_t index, const char* name) {
    constexpr int32_t kDataMatrix = 14;
    const BarcodeResult* result = ResultAt(reader, index);
    if (result == nullptr || name == nullptr || result->type != kDataMatrix) return -1;
    // Names must match exactly, including case. The first dimension is the column count, the
    // second the row count.
    if (std::strcmp(name, "DM_DIM1") == 0) return result->matrixColumns;
    if (std::strcmp(name, "DM_DIM2") == 0) return result->matrixRows;
    if (std::strcmp(name, "DM_NUM_ERRORS_CORRECTED") == 0) return result->errorsCorrected;
    return -1;
}

void CopyErrorTextFixed(const char* text, char* buffer, int32_t size) {
    // The sign is tested before the cast, since a negative size would turn into a huge size_t.
    if (buffer == nullptr || size <= 0) return;
    std::strncpy(buffer, text, static_cast<size_t>(size));
}

void CopyErrorTextTerminated(const char* text, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return;
    size_t length = std::strlen(text);
    // One byte is kept for the terminator: with size 4, "abcdef" is stored as "abc", and size 1
    // gives an empty text. Bytes after the terminator stay as they were.
    size_t copied = length < static_cast<size_t>(size) ? length : static_cast<size_t>(size) - 1;
    std::memcpy(buffer, text, copied);
    buffer[copied] = '\0';
}
