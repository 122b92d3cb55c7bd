// Run extraction speed on a 4000 x 3000 grey page of bar-like rows (runs of 1 to 12 pixels with
// noisy dark and light levels), in all four directions, and on the same page at 1 bit; and the
// one-time cost of a grey accessor's column copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "KivIMAGE.h"
#include "image/BarImage.h"

namespace {

// 4000 is a multiple of 32, so a packed row fills whole 32-bit words and has no padding bits.
constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// The seed is fixed, so repeated runs with the same library time the same page. Dark pixels lie in
// 20..80 and light ones in 170..230, so the noise never crosses threshold 128 and cannot split a
// run.
std::vector<uint8_t> BarLikePixels() {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> runLength(1, 12);
    std::uniform_int_distribution<int> noise(-30, 30);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y) {
        bool dark = (y & 1) != 0;
        int32_t left = runLength(random);
        for (int32_t x = 0; x < kWidth; ++x) {
            // left counts the pixels the current run still has to get. The pixel that finds 0
            // already belongs to the next run, hence the minus 1 below: a first length of 3 covers
            // x = 0..2, and x = 3 flips the colour.
            if (left-- == 0) {
                dark = !dark;
                left = runLength(random) - 1;
            }
            pixels[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>((dark ? 50 : 200) + noise(random));
        }
    }
    return pixels;
}

// Uses the accessors' own rule, dark at 128 or less, so both pages hold the same runs. The
// leftmost pixel is the top bit: x = 10 sets 0x20 in byte 1.
std::vector<uint8_t> PackedBits(const std::vector<uint8_t>& grey, int32_t stride) {
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * kHeight, 0);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            if (grey[static_cast<size_t>(y) * kWidth + x] <= 128) {
                bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return bits;
}

// Owns both images and their accessors. The unique_ptr members make it uncopyable, so no handle is
// destroyed twice.
struct Page {
    ImageHandle grey = 0;
    ImageHandle oneBit = 0;
    std::unique_ptr<BarImage> greyImage;
    std::unique_ptr<BarImage> oneBitImage;

    Page() {
        std::vector<uint8_t> pixels = BarLikePixels();
        grey = ImageCreateFromPixels(pixels.data(), kWidth, kHeight, 8, kWidth, 1, nullptr, 0);
        // Rounds a row up to whole 32-bit words: (4000 + 31) / 32 * 4 = 500 bytes.
        const int32_t stride = (kWidth + 31) / 32 * 4;
        std::vector<uint8_t> bits = PackedBits(pixels, stride);
        const uint8_t whiteThenBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
        oneBit = ImageCreateFromPixels(bits.data(), kWidth, kHeight, 1, stride, 1, whiteThenBlack, 2);
        greyImage = std::make_unique<BarImage>(grey);
        oneBitImage = std::make_unique<BarImage1bpp>(oneBit, true);
        // An all-zero rectangle selects the whole image. A failed Init ends the program, since
        // timings of an unready accessor would mean nothing.
        if (!greyImage->Init(ScanRect{}) || !oneBitImage->Init(ScanRect{})) std::abort();
    }
    ~Page() {
        ImageDestroy(grey);
        ImageDestroy(oneBit);
    }
};

// Built on the first call. The benchmarks call it before their timed loops, so making the page is
// not measured.
Page& SharedPage() {
    static Page page;
    return page;
}

enum class Line { kRowsForward, kRowsBackward, kColumnsForward, kColumnsBackward };

void RunExtraction(benchmark::State& state, bool oneBit, Line line) {
    const BarImage& image = oneBit ? *SharedPage().oneBitImage : *SharedPage().greyImage;
    std::vector<int32_t> runs(4 * kWidth + 8);
    int64_t pixels = 0;
    for (auto _ : state) {
        int64_t total = 0;
        switch (line) {
            case Line::kRowsForward:
                for (int32_t y = 0; y < kHeight; ++y) total += image.RowRunsForward(runs.data(), y, 128);
                break;
            case Line::kRowsBackward:
                for (int32_t y = 0; y < kHeight; ++y) total += image.RowRunsBackward(runs.data(), y, 128);
                break;
            case Line::kColumnsForward:
                // The shared accessor keeps its column copy, so only the first column ever read
                // from it pays for making one.
                for (int32_t x = 0; x < kWidth; ++x) total += image.ColumnRunsForward(runs.data(), x, 128);
                break;
            case Line::kColumnsBackward:
                for (int32_t x = 0; x < kWidth; ++x) total += image.ColumnRunsBackward(runs.data(), x, 128);
                break;
        }
        // Keeps the totals in use, so the optimiser cannot drop the extraction calls.
        benchmark::DoNotOptimize(total);
        // Counts the full page for every direction, although forward columns leave out the bottom
        // row and forward 1-bit rows the last pixel.
        pixels += static_cast<int64_t>(kWidth) * kHeight;
    }
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}

// A fresh accessor and its first column: the row table and the one-time column copy.
void InitAndFirstColumn(benchmark::State& state) {
    const ImageHandle grey = SharedPage().grey;
    std::vector<int32_t> runs(4 * kWidth + 8);
    for (auto _ : state) {
        // The accessor must be new in each iteration: a reused one would already hold its column
        // copy. Its destruction falls inside the timing too.
        BarImage image(grey);
        if (!image.Init(ScanRect{})) std::abort();
        benchmark::DoNotOptimize(image.ColumnRunsForward(runs.data(), 0, 128));
    }
}

}  // namespace

BENCHMARK(InitAndFirstColumn)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunExtraction, GreyRowsForward, false, Line::kRowsForward)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunExtraction, GreyRowsBackward, false, Line::kRowsBackward)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunExtraction, GreyColumnsForward, false, Line::kColumnsForward)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunExtraction, GreyColumnsBackward, false, Line::kColumnsBackward)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunExtraction, OneBitRowsForward, true, Line::kRowsForward)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunExtraction, OneBitRowsBackward, true, Line::kRowsBackward)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunExtraction, OneBitColumnsForward, true, Line::kColumnsForward)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunExtraction, OneBitColumnsBackward, true, Line::kColumnsBackward)->Unit(benchmark::kMillisecond);
