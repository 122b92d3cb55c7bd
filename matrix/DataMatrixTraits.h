// What the Data Matrix (ECC 200) decoder declares about its symbology.
#pragma once

#include "pipeline/SymbologyTraits.h"

inline constexpr SymbologyTraits kDataMatrixTraits = [] {
    SymbologyTraits traits = MakeTraits(14, SymbologyFamily::kMatrix);
    traits.correctionField = CorrectionField::kDataMatrix;
    return traits;
}();
