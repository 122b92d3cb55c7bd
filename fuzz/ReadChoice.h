// What one execution of a recognition harness reads, from one byte of its input. A read of every
// symbology in four directions with recovery costs a small page a tenth of a second in the
// instrumented build; one symbology in one direction costs a few milliseconds, so most
// executions read one and the whole read remains one choice in twenty-one:
//   bits 0-4: modulo 21, one symbology flag (0-19, SymbologyFlag order; an add-on brings EAN-13
//             and UPC-A, which it is read beside) or 20 for every symbology in four directions
//   bits 5-6: the direction of a one-symbology read: right, left, up, down
//   bits 5-7 all set: the RECOVERY option on as well (off otherwise): recovery passes cost
//             several times the standard ones, so one execution in eight runs them
#pragma once

#include <cstdint>

#include "KivBARCODE.h"
#include "reader/BarcodeReader.h"

namespace fuzz {

constexpr int kEverySymbology = kFlagCount;

inline int ChosenSymbology(uint8_t choice) { return (choice & 31) % (kFlagCount + 1); }
inline bool RecoveryChosen(uint8_t choice) { return (choice & 0xE0) == 0xE0; }

inline void ApplyReadChoice(BarcodeReader& reader, uint8_t choice) {
    const int symbology = ChosenSymbology(choice);
    const int direction = (choice >> 5) & 3;
    reader.symbologyFlags.fill(symbology == kEverySymbology ? 1 : 0);
    if (symbology != kEverySymbology) reader.symbologyFlags[symbology] = 1;
    if (symbology == kFlagAdd2 || symbology == kFlagAdd5) reader.symbologyFlags[kFlagEAN13] = reader.symbologyFlags[kFlagUPCA] = 1;
    const bool all = symbology == kEverySymbology;
    reader.scanRight = all || direction == 0;
    reader.scanLeft = all || direction == 1;
    reader.scanUp = all || direction == 2;
    reader.scanDown = all || direction == 3;
    reader.SetOptionValue("RECOVERY", RecoveryChosen(choice) ? 1 : 0);
}

// The same through the exported setters, for harnesses that drive a reader handle.
inline void ApplyReadChoice(ReaderHandle reader, uint8_t choice) {
    using Setter = void (*)(ReaderHandle, int32_t);
    // SymbologyFlag order.
    static const Setter kSetters[kFlagCount] = {
        fSetReadCode39, fSetReadCode128, fSetReadCode93,  fSetReadCode11,  fSetReadCodabar,    fSetReadInter2of5,
        fSetReadEAN8,   fSetReadEAN13,   fSetReadUPCA,    fSetReadUPCE,    fSetReadAdd2,       fSetReadAdd5,
        fSetReadPDF417, fSetReadDataMatrix, fSetReadQRCode, fSetReadPostNet, fSetReadPlanet, fSetReadIntelligentMail,
        fSetReadRM4SCC, fSetReadAustraliaPost};
    const int symbology = ChosenSymbology(choice);
    const int direction = (choice >> 5) & 3;
    const bool all = symbology == kEverySymbology;
    for (int flag = 0; flag < kFlagCount; ++flag) {
        const bool addOnBase = (flag == kFlagEAN13 || flag == kFlagUPCA) && (symbology == kFlagAdd2 || symbology == kFlagAdd5);
        kSetters[flag](reader, all || flag == symbology || addOnBase);
    }
    fSetScanRight(reader, all || direction == 0);
    fSetScanLeft(reader, all || direction == 1);
    fSetScanUp(reader, all || direction == 2);
    fSetScanDown(reader, all || direction == 3);
    fSetOption(reader, "RECOVERY", RecoveryChosen(choice) ? 1 : 0);
}

}  // namespace fuzz
