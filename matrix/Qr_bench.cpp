// QR Code read through the recognition driver (only QR Code enabled, automatic thresholds): a
// 1000x1000 page holding a version-10 symbol, 4000x3000 pages holding none, and a page tiled
// with finder patterns.
#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

#include "KivIMAGE.h"
#include "matrix/QrFinder.h"
#include "pipeline/RecognitionContext.h"
#include "pipeline/RecognitionDriver.h"
#include "tests/TestSupport.h"

namespace {

// Each call starts from a new context, so no results carry over between iterations, and its
// construction is part of the time measured. The result count is returned to give the caller
// something to check or to keep alive.
size_t ReadOnce(ImageHandle image) {
    RecognitionContext context;
    context.symbologyFlags[kFlagQRCode] = 1;
    const DecoderTableEntry table[] = {{kFlagQRCode, CreateQrFinder, &kQrTraits}};
    RecognizeImageWithDecoders(context, image, 1, table, std::size(table));
    return context.results.size();
}

// An empty path gives 0 without trying to open a file, so callers have one value to test for
// either failure.
ImageHandle LoadPng(const std::string& path) { return path.empty() ? 0 : ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG); }

void BM_QrVersion10On1000x1000(benchmark::State& state) {
    const std::string symbol = kivtest::Zint(
        "-b QRCODE --vers=10 --scale=3 --quietzones -d 'https://example.com/benchmark/version/10/0123456789'", "v10.png");
    const std::string page = kivtest::ScratchPath("v10-page.png");
    // The test for an empty path comes first, so the conversion doesn't run without a symbol to
    // place.
    if (symbol.empty() ||
        !kivtest::Convert("-size 1000x1000 xc:white " + kivtest::Quote(symbol) + " -gravity center -composite -colorspace Gray " +
                          kivtest::Quote(page))) {
        // SkipWithError only marks the run and does not leave the function, hence the return.
        state.SkipWithError("cannot make the fixture");
        return;
    }
    const ImageHandle image = LoadPng(page);
    // One untimed read proves that the page yields exactly one result; otherwise the loop could be
    // timing reads that fail early.
    if (image == 0 || ReadOnce(image) != 1) {
        state.SkipWithError("the fixture does not read");
        ImageDestroy(image);
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image));
    ImageDestroy(image);
}
BENCHMARK(BM_QrVersion10On1000x1000)->Unit(benchmark::kMillisecond);

void BM_QrEmpty4000x3000(benchmark::State& state) {
    // A mid-grey page with a light texture: no run profile there resembles a finder.
    const std::vector<uint8_t> pixels = kivtest::TexturedLightPage(4000, 3000);
    const ImageHandle image = ImageCreateFromPixels(pixels.data(), 4000, 3000, 8, 4000, 1, nullptr, 0);
    if (image == 0) {
        state.SkipWithError("cannot make the page");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image));
    ImageDestroy(image);
}
BENCHMARK(BM_QrEmpty4000x3000)->Unit(benchmark::kMillisecond);

void BM_QrNoise4000x3000(benchmark::State& state) {
    // Random grey values in 2x2 blocks: runs everywhere and many chance finder-like windows.
    std::vector<uint8_t> pixels(4000u * 3000u);
    // The fixed seed yields the same page on every run, which keeps timings comparable.
    uint32_t seed = 12345;
    // Both sides are even, so the 2x2 writes stay inside the buffer: the last block ends at 2999 *
    // 4000 + 3999 = 11999999, the final index.
    for (size_t y = 0; y < 3000; y += 2) {
        for (size_t x = 0; x < 4000; x += 2) {
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on.
            seed = seed * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat after short
            // periods.
            const uint8_t value = static_cast<uint8_t>(seed >> 24);
            for (size_t dy = 0; dy < 2; ++dy) {
                for (size_t dx = 0; dx < 2; ++dx) pixels[(y + dy) * 4000 + x + dx] = value;
            }
        }
    }
    const ImageHandle image = ImageCreateFromPixels(pixels.data(), 4000, 3000, 8, 4000, 1, nullptr, 0);
    if (image == 0) {
        state.SkipWithError("cannot make the page");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image));
    ImageDestroy(image);
}
BENCHMARK(BM_QrNoise4000x3000)->Unit(benchmark::kMillisecond);

void BM_QrPageTiledWithFinders(benchmark::State& state) {
    // Width, height and row stride all come from this one value, so changing it keeps the page and
    // the image call in step.
    const int32_t side = 1200;
    const std::vector<uint8_t> pixels = kivtest::PageTiledWithFinderPatterns(side);
    const ImageHandle image = ImageCreateFromPixels(pixels.data(), side, side, 8, side, 1, nullptr, 0);
    if (image == 0) {
        state.SkipWithError("cannot make the page");
        return;
    }
    // The number of results is not checked here, so the time stands for whatever the read makes of
    // the page.
    for (auto _ : state) benchmark::DoNotOptimize(ReadOnce(image));
    ImageDestroy(image);
}
BENCHMARK(BM_QrPageTiledWithFinders)->Unit(benchmark::kMillisecond);

}  // namespace
