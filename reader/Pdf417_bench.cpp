// One PDF417 read (only PDF417 enabled, automatic thresholds): a 2000 x 1500 page holding a
// 20-row, 8-column zint symbol, scanning right and all four directions, and a 4000 x 3000 page
// holding none.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/TestSupport.h"

namespace {

int32_t ReadOnce(ImageHandle image, bool allDirections, bool recovery = true) {
    BarcodeReader reader;
    reader.symbologyFlags[kFlagPDF417] = 1;
    if (!recovery) reader.SetOptionValue("RECOVERY", 0);
    if (allDirections) reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    return ReadImageHandle(reader, image);
}

ImageHandle SymbolPage() {
    static const std::string path = kivtest::ZintOnPage(
        "-b PDF417 --rows=20 --cols=8 --secure=4 --scale=1.5 -d 'Benchmark page: twenty rows of eight data columns, "
        "level 4, 0123456789'",
        2000, 1500, "pdf417-page.png");
    return path.empty() ? 0 : ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG);
}

void ReadSymbolPage(benchmark::State& state, bool allDirections) {
    const ImageHandle image = SymbolPage();
    if (image == 0 || ReadOnce(image, allDirections) != 1) {
        state.SkipWithError("the fixture does not read");
        ImageDestroy(image);
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image, allDirections));
    ImageDestroy(image);
}

void BM_Pdf417On2000x1500ScanRight(benchmark::State& state) { ReadSymbolPage(state, false); }
void BM_Pdf417On2000x1500AllDirections(benchmark::State& state) { ReadSymbolPage(state, true); }

void ReadEmptyPage(benchmark::State& state, bool recovery) {
    // A light page with a faint texture: runs everywhere, no start or stop pattern.
    const std::vector<uint8_t> pixels = kivtest::TexturedLightPage(4000, 3000);
    const ImageHandle image = ImageCreateFromPixels(pixels.data(), 4000, 3000, 8, 4000, 1, nullptr, 0);
    if (image == 0) {
        state.SkipWithError("cannot make the page");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image, true, recovery));
    ImageDestroy(image);
}

void BM_Pdf417Empty4000x3000(benchmark::State& state) { ReadEmptyPage(state, true); }
// Without the driver's linear recovery, which reads an empty page again from black-and-white rows.
void BM_Pdf417Empty4000x3000NoRecovery(benchmark::State& state) { ReadEmptyPage(state, false); }

BENCHMARK(BM_Pdf417On2000x1500ScanRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf417On2000x1500AllDirections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf417Empty4000x3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf417Empty4000x3000NoRecovery)->Unit(benchmark::kMillisecond);

}  // namespace
