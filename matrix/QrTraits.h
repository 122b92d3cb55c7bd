// What the QR Code decoder declares to the framework.
#pragma once

#include "pipeline/SymbologyTraits.h"

inline constexpr SymbologyTraits kQrTraits = [] {
    SymbologyTraits traits = MakeTraits(15, SymbologyFamily::kMatrix);
    // Finder hits on neighbouring lines must nearly coincide to join one track.
    traits.strictJoining = true;
    traits.correctionField = CorrectionField::kQrCode;
    return traits;
}();
