// Data Matrix read through the recognition driver (only Data Matrix enabled, automatic
// thresholds): a 1000x1000 page holding a 24x24 symbol, and 4000x3000 pages holding none
// (faint texture, grey noise, black squares).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "KivIMAGE.h"
#include "matrix/DataMatrixDecoder.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/RecognitionDriver.h"
#include "tests/TestSupport.h"

namespace {

size_t ReadOnce(ImageHandle image) {
    RecognitionContext context;
    context.symbologyFlags[kFlagDataMatrix] = 1;
    const DecoderTableEntry table[] = {{kFlagDataMatrix, CreateDataMatrixDecoder, &kDataMatrixTraits}};
    RecognizeImageWithDecoders(context, image, 1, table, std::size(table));
    return context.results.size();
}

void BM_DataMatrix24x24On1000x1000(benchmark::State& state) {
    const std::string page = kivtest::ZintOnPage("-b DATAMATRIX --vers=8 --scale=6 -d 'KivBARCODE benchmark 0123456789'",
                                                 1000, 1000, "dm24-page.png");
    const ImageHandle image = page.empty() ? 0 : ImageCreateFromFile(page.c_str(), KIV_FORMAT_PNG);
    if (image == 0 || ReadOnce(image) != 1) {
        state.SkipWithError("the fixture does not read");
        if (image != 0) ImageDestroy(image);
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image));
    ImageDestroy(image);
}
BENCHMARK(BM_DataMatrix24x24On1000x1000)->Unit(benchmark::kMillisecond);

// Reads a made page of 4000 x 3000 grey pixels, which must give nothing.
void ReadEmptyPage(benchmark::State& state, const std::vector<uint8_t>& pixels) {
    const ImageHandle image = ImageCreateFromPixels(pixels.data(), 4000, 3000, 8, 4000, 1, nullptr, 0);
    if (image == 0 || ReadOnce(image) != 0) {
        state.SkipWithError("cannot make the page, or it reads");
        if (image != 0) ImageDestroy(image);
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image));
    ImageDestroy(image);
}

void BM_DataMatrixEmpty4000x3000(benchmark::State& state) {
    // A light page with a faint texture.
    const std::vector<uint8_t> pixels = kivtest::TexturedLightPage(4000, 3000);
    ReadEmptyPage(state, pixels);
}
BENCHMARK(BM_DataMatrixEmpty4000x3000)->Unit(benchmark::kMillisecond);

void BM_DataMatrixNoise4000x3000(benchmark::State& state) {
    // Random grey values in 2x2 blocks: dark specks everywhere, each one traced.
    std::vector<uint8_t> pixels(4000u * 3000u);
    uint32_t seed = 12345;
    for (size_t y = 0; y < 3000; y += 2) {
        for (size_t x = 0; x < 4000; x += 2) {
            seed = seed * 1664525u + 1013904223u;
            const uint8_t value = static_cast<uint8_t>(seed >> 24);
            for (size_t dy = 0; dy < 2; ++dy) {
                for (size_t dx = 0; dx < 2; ++dx) pixels[(y + dy) * 4000 + x + dx] = value;
            }
        }
    }
    ReadEmptyPage(state, pixels);
}
BENCHMARK(BM_DataMatrixNoise4000x3000)->Unit(benchmark::kMillisecond);

void BM_DataMatrixSquares4000x3000(benchmark::State& state) {
    // Black and white only, tiled with squares of 3-pixel modules (a dark ring, a light ring and
    // a dark core, two modules apart): thousands of candidates, and every threshold pass divides
    // the pixels alike.
    std::vector<uint8_t> pixels(4000u * 3000u);
    constexpr int32_t kModule = 3, kTileModules = 11;
    for (int32_t y = 0; y < 3000; ++y) {
        for (int32_t x = 0; x < 4000; ++x) {
            const int32_t mx = x / kModule % kTileModules, my = y / kModule % kTileModules;
            // Distance in modules from the tile's centre module, as rings.
            const int32_t ring = std::max(std::abs(mx - 5), std::abs(my - 5));
            const bool dark = ring <= 1 || ring == 3;
            pixels[static_cast<size_t>(y) * 4000u + static_cast<size_t>(x)] = dark ? 0 : 255;
        }
    }
    ReadEmptyPage(state, pixels);
}
BENCHMARK(BM_DataMatrixSquares4000x3000)->Unit(benchmark::kMillisecond);

}  // namespace
