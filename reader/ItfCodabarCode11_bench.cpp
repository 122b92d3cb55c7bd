// One read of a 2000 x 1500 page holding one Interleaved 2 of 5, Codabar or Code 11 symbol (a
// zint symbol on a white page) with that symbology only, scanning right and all four directions.
#include <benchmark/benchmark.h>

#include <string>

#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"
#include "tests/TestSupport.h"

namespace {

// Quiet zones and scale are the same for the three symbologies, so their pages differ only in the
// symbol itself.
std::string MakePage(const std::string& zintArgs, const std::string& name) {
    return kivtest::ZintOnPage(zintArgs + " --quietzones --scale 1.5", 2000, 1500, name + ".png");
}

// Shared body of the six benchmarks. Without a page it reports an error and returns before the
// timed loop.
void ReadPage(benchmark::State& state, const std::string& path, SymbologyFlag flag, bool allDirections) {
    if (path.empty()) {
        state.SkipWithError("zint or convert failed");
        return;
    }
    // The reader is set up once, outside the timing, and reused by every iteration.
    BarcodeReader reader;
    reader.symbologyFlags[flag] = 1;
    if (allDirections) reader.scanLeft = reader.scanUp = reader.scanDown = 1;
    // The Code 11 symbol carries both check characters, which the check flag verifies.
    reader.errorCheck = flag == kFlagCode11 ? 1 : 0;
    for (auto _ : state) {
        // The file is passed by path, so the time covers the whole ReadFile call and not decoding
        // alone.
        int32_t found = ReadFile(reader, path.c_str(), nullptr, 0, 255);
        // Any count but one is an error, so a false second result cannot pass as a valid timing.
        if (found != 1) state.SkipWithError("symbol not read");
        benchmark::DoNotOptimize(found);
    }
}

const std::string& ItfPage() {
    // Made on the first call and then kept, so both benchmarks of this symbology share one page,
    // and a filtered run makes only the pages it uses. The 16 digits are an even count, as the
    // symbology encodes digits in pairs.
    static const std::string path = MakePage("-b C25INTER -d 0123456789012345", "itf");
    return path;
}
const std::string& CodabarPage() {
    // The letters A and B are the start and stop characters around the digits.
    static const std::string path = MakePage("-b CODABAR -d A31117013206375B", "codabar");
    return path;
}
const std::string& Code11Page() {
    static const std::string path = MakePage("-b CODE11 -d 0123456789-0123", "code11");
    return path;
}

void BM_Interleaved2of5ScanRight(benchmark::State& state) { ReadPage(state, ItfPage(), kFlagInter2of5, false); }
void BM_Interleaved2of5AllDirections(benchmark::State& state) { ReadPage(state, ItfPage(), kFlagInter2of5, true); }
void BM_CodabarScanRight(benchmark::State& state) { ReadPage(state, CodabarPage(), kFlagCodabar, false); }
void BM_CodabarAllDirections(benchmark::State& state) { ReadPage(state, CodabarPage(), kFlagCodabar, true); }
void BM_Code11ScanRight(benchmark::State& state) { ReadPage(state, Code11Page(), kFlagCode11, false); }
void BM_Code11AllDirections(benchmark::State& state) { ReadPage(state, Code11Page(), kFlagCode11, true); }

// Times are shown in milliseconds, which suits reads of a whole page.
BENCHMARK(BM_Interleaved2of5ScanRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interleaved2of5AllDirections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodabarScanRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodabarAllDirections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Code11ScanRight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Code11AllDirections)->Unit(benchmark::kMillisecond);

}  // namespace
