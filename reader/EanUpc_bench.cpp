// One read of a 2000 x 1500 page holding one EAN-13 symbol with a five-digit add-on (a zint
// symbol on a white page): EAN-13 with the add-on, and every retail symbology in all directions.
#include <benchmark/benchmark.h>

#include <string>

#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/TestSupport.h"

namespace {

const std::string& PagePath() {
    static const std::string path = kivtest::ZintOnPage("-b EANX -d 400638133393+52495 --scale 1.5", 2000, 1500, "page.png");
    return path;
}

void ReadPage(benchmark::State& state, bool allRetail) {
    const std::string& path = PagePath();
    if (path.empty()) {
        state.SkipWithError("zint or convert failed");
        return;
    }
    BarcodeReader reader;
    reader.symbologyFlags[kFlagEAN13] = 1;
    reader.symbologyFlags[kFlagAdd5] = 1;
    if (allRetail) {
        for (SymbologyFlag flag : {kFlagEAN8, kFlagUPCA, kFlagUPCE, kFlagAdd2}) reader.symbologyFlags[flag] = 1;
        reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    }
    for (auto _ : state) {
        int32_t found = ReadFile(reader, path.c_str(), nullptr, 0, 255);
        // The EAN-13 symbol and its add-on; with UPC-A enabled nothing else may appear.
        if (found != 2) state.SkipWithError("symbol and add-on not read");
        benchmark::DoNotOptimize(found);
    }
}

void BM_Ean13AddOnPageScanRight(benchmark::State& state) { ReadPage(state, false); }
void BM_RetailPageAllDirections(benchmark::State& state) { ReadPage(state, true); }

BENCHMARK(BM_Ean13AddOnPageScanRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RetailPageAllDirections)->Unit(benchmark::kMillisecond);

}  // namespace
