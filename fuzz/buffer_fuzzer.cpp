// The whole read path on arbitrary bytes: fReadBarcodeBuffer, then every query on every result.
// The input is a plain image file: its length chooses the format code (1 + size % 4), what is
// read (fuzz/ReadChoice.h, from size / 4) and the threshold (automatic for sizes whose bits 10-12
// are all set, one in eight from 7 KB up, else 128: the threshold list's passes cost four reads),
// and inputs whose pages are larger than 4096 pixels (64 x 64, 128 x 32) are skipped
// (fuzz/DecodedSize.h), so that an execution stays near a millisecond.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KivBARCODE.h"
#include "fuzz/DecodedSize.h"
#include "fuzz/PngChecksums.h"
#include "fuzz/ReadChoice.h"

namespace {

ReaderHandle MakeReader() {
    const ReaderHandle reader = fCreateReader();
    fSetBarcodesToRead(reader, 100);
    return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ReaderHandle reader = MakeReader();
    if (!fuzz::DeclaresSmallPages(data, size, 4096)) return 0;
    const int32_t format = 1 + static_cast<int32_t>(size % 4);
    fuzz::ApplyReadChoice(reader, fuzz::LightChoice(static_cast<uint8_t>(size / 4)));
    fSetThresholdLevel(reader, ((size >> 10) & 7) == 7 ? 0 : 128);
    const std::vector<uint8_t> bytes = fuzz::FixedPngChecksums(data, size);
    const int32_t count = fReadBarcodeBuffer(reader, bytes.data(), static_cast<int32_t>(size), format);
    char text[1000];
    fGetErrorText(reader, text, sizeof text);
    for (int32_t i = 0; i < count; ++i) {
        char buffer[4096];
        uint16_t wide[4096];
        fGetBarcodeString(reader, i, buffer, sizeof buffer);
        fGetBarcodeStringW(reader, i, wide, 4096);
        fGetBarcodeType(reader, i);
        fGetBarcodeDirection(reader, i);
        fGetBarcodePage(reader, i);
        int16_t x1, y1, x2, y2;
        fGetBarcodeBoundStart(reader, i, &x1, &y1, &x2, &y2);
        fGetBarcodeBoundEnd(reader, i, &x1, &y1, &x2, &y2);
        fGetBarcodeParams(reader, i, "DM_DIM1");
    }
    return 0;
}
