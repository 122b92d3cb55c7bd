// One read of a 2000 x 1500 page holding one Code 39 symbol (a zint symbol on a white page),
// Code 39 only, scanning right and scanning all four directions.
#include <benchmark/benchmark.h>

#include <string>

#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/TestSupport.h"

namespace {

const std::string& PagePath() {
    static const std::string path = kivtest::ZintOnPage("-b CODE39 --quietzones -d KIVBARCODE-39 --scale 1.5", 2000, 1500, "page.png");
    return path;
}

void ReadPage(benchmark::State& state, bool allDirections) {
    const std::string& path = PagePath();
    if (path.empty()) {
        state.SkipWithError("zint or convert failed");
        return;
    }
    BarcodeReader reader;
    reader.symbologyFlags[kFlagCode39] = 1;
    if (allDirections) reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    for (auto _ : state) {
        int32_t found = ReadFile(reader, path.c_str(), nullptr, 0, 255);
        if (found != 1) state.SkipWithError("symbol not read");
        benchmark::DoNotOptimize(found);
    }
}

void BM_Code39PageScanRight(benchmark::State& state) { ReadPage(state, false); }
void BM_Code39PageAllDirections(benchmark::State& state) { ReadPage(state, true); }

BENCHMARK(BM_Code39PageScanRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Code39PageAllDirections)->Unit(benchmark::kMillisecond);

}  // namespace
