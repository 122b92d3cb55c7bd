// Symbology names of the command line, with their ids, the exports that enable them and whether
// this build has their decoder.
#pragma once

#include <cstdint>
#include <cstring>

#include "KivBARCODE.h"
#include "cli/BuildInfo.h"

struct SymbologyName {
    const char* name;
    int32_t id;
    void (*enable)(ReaderHandle, int32_t);
    const char* readerFlag;  // the reader flag's name in the decoder table, without kFlag
};

inline constexpr SymbologyName kSymbologyNames[] = {
    {"code39", KIV_CODE39, fSetReadCode39, "Code39"},
    {"code128", KIV_CODE128, fSetReadCode128, "Code128"},
    {"code93", KIV_CODE93, fSetReadCode93, "Code93"},
    {"code11", KIV_CODE11, fSetReadCode11, "Code11"},
    {"codabar", KIV_CODABAR, fSetReadCodabar, "Codabar"},
    {"itf", KIV_INTER2OF5, fSetReadInter2of5, "Inter2of5"},
    {"ean13", KIV_EAN13, fSetReadEAN13, "EAN13"},
    {"ean8", KIV_EAN8, fSetReadEAN8, "EAN8"},
    {"upca", KIV_UPCA, fSetReadUPCA, "UPCA"},
    {"upce", KIV_UPCE, fSetReadUPCE, "UPCE"},
    {"addon2", KIV_ADDON2, fSetReadAdd2, "Add2"},
    {"addon5", KIV_ADDON5, fSetReadAdd5, "Add5"},
    {"pdf417", KIV_PDF417, fSetReadPDF417, "PDF417"},
    {"datamatrix", KIV_DATAMATRIX, fSetReadDataMatrix, "DataMatrix"},
    {"qrcode", KIV_QRCODE, fSetReadQRCode, "QRCode"},
    {"postnet", KIV_POSTNET, fSetReadPostNet, "PostNet"},
    {"planet", KIV_PLANET, fSetReadPlanet, "Planet"},
    {"rm4scc", KIV_RM4SCC, fSetReadRM4SCC, "RM4SCC"},
    {"australiapost", KIV_AUSTRALIAPOST, fSetReadAustraliaPost, "AustraliaPost"},
    {"intelligentmail", KIV_INTELLIGENTMAIL, fSetReadIntelligentMail, "IntelligentMail"},
};

inline bool DecoderBuilt(const char* readerFlag) {
    for (const char* built : kBuiltDecoders) {
        if (std::strcmp(built, readerFlag) == 0) return true;
    }
    return false;
}

// Add-ons have no decoder of their own: they are searched beside EAN/UPC symbols.
inline bool SymbologyAvailable(const SymbologyName& entry) {
    if (entry.id == KIV_ADDON2 || entry.id == KIV_ADDON5) return DecoderBuilt("EAN13") || DecoderBuilt("UPCA");
    return DecoderBuilt(entry.readerFlag);
}

inline const char* SymbologyNameOf(int32_t id) {
    for (const SymbologyName& entry : kSymbologyNames) {
        if (entry.id == id) return entry.name;
    }
    return "unknown";
}
