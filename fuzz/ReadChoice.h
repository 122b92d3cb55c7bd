// What one execution of a recognition harness reads, from one byte of its input. One symbology in
// one direction costs a small page about a millisecond in the instrumented build; a Data Matrix
// or QR Code read of the same page tens of milliseconds (a page below 200 pixels a side is also
// searched enlarged, and every failed candidate gets the other outlines), and so does every
// symbology in four directions. The fuzzer keeps whatever adds coverage, and the matrix reads add
// much: in one harness they took most of its time whatever their share of the choices. So the
// file and page harnesses read the other symbologies, and matrix_fuzzer the matrix ones:
//   LightChoice:   0-215: one of the 18 other symbologies (value % 18, kLightFlags; an add-on
//                         brings EAN-13 and UPC-A, which it is read beside), in direction
//                         value / 18 % 4: right, left, up, down
//                216-255: the same with the RECOVERY option on (off otherwise): recovery passes
//                         cost several times the standard ones
//   MatrixChoice: value % 4: Data Matrix, QR Code, both, every symbology, in direction
//                 value / 4 % 4 (only the linear decoders read by direction, and pixels_fuzzer
//                 covers theirs: in four directions those reads took four fifths of the matrix
//                 harness's time);
//                 RECOVERY off for matrix_fuzzer, on for matrix_recovery_fuzzer: a matrix read
//                 with recovery costs a small page ten to a hundred times one without (every
//                 failed candidate gets the other outlines, the far corner, an enlarged patch),
//                 and the fuzzer keeps those inputs for what they reach, so in one harness they
//                 took nine tenths of its time
// make_seeds.sh writes its seeds' choices by the same table.
#pragma once

#include <array>
#include <cstdint>

#include "KivBARCODE.h"
#include "reader/BarcodeReader.h"

namespace fuzz {

// Every symbology flag but the matrix ones, in SymbologyFlag order.
constexpr std::array<int, 18> kLightFlags = {
    kFlagCode39, kFlagCode128, kFlagCode93, kFlagCode11,  kFlagCodabar, kFlagInter2of5,
    kFlagEAN8,   kFlagEAN13,   kFlagUPCA,   kFlagUPCE,    kFlagAdd2,    kFlagAdd5,
    kFlagPDF417, kFlagPostNet, kFlagPlanet, kFlagIntelligentMail, kFlagRM4SCC, kFlagAustraliaPost};
static_assert(kFlagCount == 20, "every flag but Data Matrix and QR Code is a light one");

constexpr int kEverySymbology = kFlagCount;

struct ReadChoice {
    int symbology;  // a flag, or kEverySymbology
    int direction;  // 0 right, 1 left, 2 up, 3 down
    bool recovery;
};

inline ReadChoice LightChoice(uint8_t choice) {
    return ReadChoice{kLightFlags[choice % kLightFlags.size()], (choice / 18) % 4, choice >= 216};
}

// Both matrix symbologies are read as the Data Matrix flag with QR Code beside it (see ReadsFlag).
constexpr int kBothMatrix = -1;

inline ReadChoice MatrixChoice(uint8_t choice, bool recovery) {
    static const int kMatrixReads[4] = {kFlagDataMatrix, kFlagQRCode, kBothMatrix, kEverySymbology};
    return ReadChoice{kMatrixReads[choice % 4], (choice / 4) % 4, recovery};
}

// Whether the read looks for a flag: the chosen one, and EAN-13 and UPC-A beside an add-on.
inline bool ReadsFlag(const ReadChoice& read, int flag) {
    if (read.symbology == kEverySymbology || flag == read.symbology) return true;
    if (read.symbology == kBothMatrix) return flag == kFlagDataMatrix || flag == kFlagQRCode;
    const bool addOn = read.symbology == kFlagAdd2 || read.symbology == kFlagAdd5;
    return addOn && (flag == kFlagEAN13 || flag == kFlagUPCA);
}

inline bool ScansDirection(const ReadChoice& read, int direction) {
    return read.direction == direction;
}

inline void ApplyReadChoice(BarcodeReader& reader, const ReadChoice& read) {
    for (int flag = 0; flag < kFlagCount; ++flag) reader.symbologyFlags[flag] = ReadsFlag(read, flag) ? 1 : 0;
    reader.scanRight = ScansDirection(read, 0);
    reader.scanLeft = ScansDirection(read, 1);
    reader.scanUp = ScansDirection(read, 2);
    reader.scanDown = ScansDirection(read, 3);
    reader.SetOptionValue("RECOVERY", read.recovery ? 1 : 0);
}

// The same through the exported setters, for harnesses that drive a reader handle.
inline void ApplyReadChoice(ReaderHandle reader, const ReadChoice& read) {
    using Setter = void (*)(ReaderHandle, int32_t);
    // SymbologyFlag order.
    static const Setter kSetters[kFlagCount] = {
        fSetReadCode39, fSetReadCode128, fSetReadCode93,  fSetReadCode11,  fSetReadCodabar,    fSetReadInter2of5,
        fSetReadEAN8,   fSetReadEAN13,   fSetReadUPCA,    fSetReadUPCE,    fSetReadAdd2,       fSetReadAdd5,
        fSetReadPDF417, fSetReadDataMatrix, fSetReadQRCode, fSetReadPostNet, fSetReadPlanet, fSetReadIntelligentMail,
        fSetReadRM4SCC, fSetReadAustraliaPost};
    for (int flag = 0; flag < kFlagCount; ++flag) kSetters[flag](reader, ReadsFlag(read, flag));
    fSetScanRight(reader, ScansDirection(read, 0));
    fSetScanLeft(reader, ScansDirection(read, 1));
    fSetScanUp(reader, ScansDirection(read, 2));
    fSetScanDown(reader, ScansDirection(read, 3));
    fSetOption(reader, "RECOVERY", read.recovery ? 1 : 0);
}

}  // namespace fuzz
