// The cost of the recovery's edge views: rows made black and white by their edges from a
// blurred photo of bars (a 640 x 480 page upscaled four times, as the views read such a page),
// and the columns of a page too large to be turned whole, read band by band.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pipeline/EdgeProfile.h"

namespace {

// Bars of 1 to 4 pixels with blurred sides and noise, on a light page with a lighting gradient.
GreyPlane BlurredBarPage(int32_t width, int32_t height) {
    std::mt19937 random(777);
    std::uniform_int_distribution<int> bar(1, 4);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    std::vector<float> line(static_cast<size_t>(width));
    bool dark = false;
    for (int32_t x = 0, left = bar(random); x < width; ++x) {
        if (--left == 0) {
            dark = !dark;
            left = bar(random);
        }
        line[static_cast<size_t>(x)] = dark ? 60.0f : 190.0f;
    }
    GreyPlane page;
    page.width = width;
    page.height = height;
    page.pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(x);
            const float blurred = 0.25f * line[i > 0 ? i - 1 : i] + 0.5f * line[i] + 0.25f * line[i + 1 < line.size() ? i + 1 : i];
            const float value = blurred * (0.7f + 0.3f * static_cast<float>(y) / height) + noise(random);
            page.pixels[static_cast<size_t>(y) * width + i] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    return page;
}

void BM_EdgeBinarisedRows(benchmark::State& state) {
    const GreyPlane page = BlurredBarPage(640, 480);
    constexpr int32_t kScale = 4;
    std::vector<uint8_t> row(static_cast<size_t>(page.width) * kScale);
    for (auto _ : state) {
        EdgeBinarisedRows rows(page, kScale);
        for (int32_t y = 0; y < rows.Height(); ++y) rows.MakeRow(y, row.data());
        benchmark::DoNotOptimize(row.data());
    }
    // Output pixels made a second.
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * page.width * page.height *
                                                     kScale * kScale / 1e6,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EdgeBinarisedRows)->Unit(benchmark::kMillisecond);

void BM_PageColumnBands(benchmark::State& state) {
    const GreyPlane page = BlurredBarPage(6000, 4000);
    std::vector<const uint8_t*> rows(static_cast<size_t>(page.height));
    for (int32_t y = 0; y < page.height; ++y) rows[static_cast<size_t>(y)] = page.Row(y);
    for (auto _ : state) {
        const PageColumnBands bands(rows.data(), page.width, page.height);
        uint32_t sum = 0;
        for (int32_t x = 0; x < page.width; ++x) sum += bands.Column(x)[x % page.height];
        benchmark::DoNotOptimize(sum);
    }
    state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * page.width * page.height / 1e6,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageColumnBands)->Unit(benchmark::kMillisecond);

}  // namespace
