// One page read through the recognition driver with every linear symbology enabled (add-ons
// included), all four scan directions and automatic thresholds, on pages holding no barcode:
// the pass at 128 and the eight further thresholds all run, and every decoder meets the hits
// that texture makes. The pages are ImageMagick plasma (seeded), grey, 640 x 480 like a phone
// snapshot and 4000 x 3000 like a camera photo.
#include <benchmark/benchmark.h>

#include <string>

#include "KivIMAGE.h"
#include "pipeline/RecognitionContext.h"
#include "symbologies/DecoderTable.h"
#include "tests/TestSupport.h"

namespace {

constexpr SymbologyFlag kLinearFlags[] = {kFlagCode39, kFlagCode128, kFlagCode93, kFlagCode11,
                                          kFlagCodabar, kFlagInter2of5, kFlagEAN8, kFlagEAN13,
                                          kFlagUPCA, kFlagUPCE, kFlagAdd2, kFlagAdd5};

size_t ReadOnce(ImageHandle image) {
    RecognitionContext reader;
    for (SymbologyFlag flag : kLinearFlags) reader.symbologyFlags[flag] = 1;
    reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    RecognizeImage(reader, image, 1);
    return reader.results.size();
}

ImageHandle PlasmaPage(int32_t width, int32_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string path = kivtest::ScratchPath("plasma-" + size + ".png");
    if (!kivtest::Convert("-seed 7 -size " + size + " plasma:fractal -colorspace Gray " + kivtest::Quote(path))) {
        return 0;
    }
    return ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG);
}

void ReadNoBarcodePage(benchmark::State& state, int32_t width, int32_t height) {
    const ImageHandle image = PlasmaPage(width, height);
    if (image == 0) {
        state.SkipWithError("convert failed");
        return;
    }
    if (ReadOnce(image) != 0) state.SkipWithError("a barcode was read on the plasma page");
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image));
    ImageDestroy(image);
}

void BM_AllLinearNoBarcode640x480(benchmark::State& state) { ReadNoBarcodePage(state, 640, 480); }
void BM_AllLinearNoBarcode4000x3000(benchmark::State& state) { ReadNoBarcodePage(state, 4000, 3000); }

BENCHMARK(BM_AllLinearNoBarcode640x480)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllLinearNoBarcode4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace
