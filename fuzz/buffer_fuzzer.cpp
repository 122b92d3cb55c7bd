// The whole read path on arbitrary bytes: fReadBarcodeBuffer with every symbology and all four
// scan directions, then every query on every result.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KivBARCODE.h"
#include "fuzz/PngChecksums.h"

namespace {

ReaderHandle MakeReader() {
    const ReaderHandle reader = fCreateReader();
    using Setter = void (*)(ReaderHandle, int32_t);
    const Setter setters[] = {
        fSetReadCode11,   fSetReadCode39,  fSetReadCode93,  fSetReadCode128,   fSetReadCodabar, fSetReadInter2of5,
        fSetReadEAN13,    fSetReadEAN8,    fSetReadUPCA,    fSetReadUPCE,      fSetReadAdd2,    fSetReadAdd5,
        fSetReadPostNet,  fSetReadRM4SCC,  fSetReadPDF417,  fSetReadDataMatrix, fSetReadQRCode, fSetReadPlanet,
        fSetReadIntelligentMail, fSetReadAustraliaPost, fSetScanRight, fSetScanLeft, fSetScanUp, fSetScanDown};
    for (Setter set : setters) set(reader, 1);
    fSetBarcodesToRead(reader, 100);
    return reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ReaderHandle reader = MakeReader();
    // The format code comes from the length so that the raw input stays a plain image file.
    const int32_t format = 1 + static_cast<int32_t>(size % 4);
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
