// Symbology names of the command line, with their ids and the exports that enable them.
#pragma once

#include <cstdint>
#include <string>

#include "KivBARCODE.h"

struct SymbologyName {
    const char* name;
    int32_t id;
    void (*enable)(ReaderHandle, int32_t);
};

inline constexpr SymbologyName kSymbologyNames[] = {
    {"code11", KIV_CODE11, fSetReadCode11},
    {"code39", KIV_CODE39, fSetReadCode39},
    {"code93", KIV_CODE93, fSetReadCode93},
    {"code128", KIV_CODE128, fSetReadCode128},
    {"codabar", KIV_CODABAR, fSetReadCodabar},
    {"itf", KIV_INTER2OF5, fSetReadInter2of5},
    {"ean8", KIV_EAN8, fSetReadEAN8},
    {"upce", KIV_UPCE, fSetReadUPCE},
    {"ean13", KIV_EAN13, fSetReadEAN13},
    {"upca", KIV_UPCA, fSetReadUPCA},
    {"addon2", KIV_ADDON2, fSetReadAdd2},
    {"addon5", KIV_ADDON5, fSetReadAdd5},
    {"pdf417", KIV_PDF417, fSetReadPDF417},
    {"datamatrix", KIV_DATAMATRIX, fSetReadDataMatrix},
    {"qrcode", KIV_QRCODE, fSetReadQRCode},
    {"postnet", KIV_POSTNET, fSetReadPostNet},
    {"planet", KIV_PLANET, fSetReadPlanet},
    {"rm4scc", KIV_RM4SCC, fSetReadRM4SCC},
    {"australiapost", KIV_AUSTRALIAPOST, fSetReadAustraliaPost},
    {"intelligentmail", KIV_INTELLIGENTMAIL, fSetReadIntelligentMail},
};

inline const char* SymbologyNameOf(int32_t id) {
    for (const SymbologyName& entry : kSymbologyNames) {
        if (entry.id == id) return entry.name;
    }
    return "unknown";
}
