#include "symbologies/DecoderTable.h"

#include <iterator>

#include "linear/CodabarDecoder.h"
#include "linear/Code11Decoder.h"
#include "linear/Code128Decoder.h"
#include "linear/Code39Decoder.h"
#include "linear/Code93Decoder.h"
#include "linear/Ean13Decoder.h"
#include "linear/EanUpcDecoder.h"
#include "linear/Interleaved2of5Decoder.h"
#include "linear/UpcEDecoder.h"
#include "matrix/DataMatrixDecoder.h"
#include "matrix/QrFinder.h"
#include "pipeline/RecognitionContext.h"
#include "postal/PostalDecoder.h"
#include "stacked/Pdf417Decoder.h"

namespace {

// One row per symbology flag, in the order the decoders are built: results come out in this
// order, so a new decoder takes the row its flag already holds. A row without a factory has no
// decoder yet. The add-on flags have no row: the retail decoders search add-ons themselves.
constexpr DecoderTableEntry kDecoderTable[] = {
    {kFlagDataMatrix, CreateDataMatrixDecoder, &kDataMatrixTraits},
    {kFlagQRCode, CreateQrFinder, &kQrTraits},
    {kFlagCode39, CreateCode39Decoder, &kCode39Traits},
    {kFlagCode128, CreateCode128Decoder, &kCode128Traits},
    {kFlagInter2of5, CreateInterleaved2of5Decoder, &kInterleaved2of5Traits},
    {kFlagCodabar, CreateCodabarDecoder, &kCodabarTraits},
    {kFlagCode11, CreateCode11Decoder, &kCode11Traits},
    {kFlagCode93, CreateCode93Decoder, &kCode93Traits},
    {kFlagPDF417, CreatePdf417Decoder, &kPdf417Traits},
    {kFlagEAN13, CreateEan13Decoder, &kEan13Traits},
    {kFlagEAN8, CreateEan8Decoder, &kEan8Traits},
    {kFlagUPCA, CreateUpcADecoder, &kUpcATraits},
    {kFlagUPCE, CreateUpcEDecoder, &kUpcETraits},
    {kFlagPostNet, CreatePostNetDecoder, &kPostNetTraits},
    {kFlagPlanet, CreatePlanetDecoder, &kPlanetTraits},
    {kFlagIntelligentMail, CreateIntelligentMailDecoder, &kIntelligentMailTraits},
    {kFlagRM4SCC, CreateRm4sccDecoder, &kRm4sccTraits},
    {kFlagAustraliaPost, CreateAustraliaPostDecoder, &kAustraliaPostTraits},
};

}  // namespace

bool RecognizeImage(RecognitionContext& context, ImageHandle image, int32_t page) {
    return RecognizeImageWithDecoders(context, image, page, kDecoderTable, std::size(kDecoderTable));
}
