// The host's switches for the symbologies a read looks for: one flag per symbology, set through
// the exported calls and read when the decoders are built.
#pragma once

// Index of each symbology in the flag array.
enum SymbologyFlag : int {
    kFlagCode39, kFlagCode128, kFlagCode93, kFlagCode11, kFlagCodabar, kFlagInter2of5, kFlagEAN8, kFlagEAN13,
    kFlagUPCA, kFlagUPCE, kFlagAdd2, kFlagAdd5, kFlagPDF417, kFlagDataMatrix, kFlagQRCode, kFlagPostNet,
    kFlagPlanet, kFlagIntelligentMail, kFlagRM4SCC, kFlagAustraliaPost, kFlagCount
};
