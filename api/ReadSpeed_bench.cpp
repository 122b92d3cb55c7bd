// Whole reads through the exported interface, in megapixels per second (the Mpx/s counter):
// - a 1000 x 1000 page holding one zint symbol, per symbology, with only that symbology enabled
//   and again with every symbology enabled (the matrix passes then search a page whose symbol
//   the linear passes already read);
// - a 4000 x 3000 camera-sized page holding no barcode (seeded ImageMagick plasma) with every
//   symbology enabled, so every threshold pass and every decoder runs;
// - an A4 page scanned at 300 dpi (2480 x 3508) holding a Code 128, an EAN-13 and a QR Code symbol,
//   every symbology enabled and three barcodes to read.
// Every read scans all four directions with the reader's other defaults.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "KivBARCODE.h"
#include "KivIMAGE.h"
#include "tests/TestSupport.h"

namespace {

using Setter = void (*)(ReaderHandle, int32_t);

constexpr Setter kEverySymbology[] = {
    fSetReadCode11, fSetReadCode39,   fSetReadCode93, fSetReadCode128,     fSetReadCodabar,
    fSetReadInter2of5, fSetReadEAN13, fSetReadEAN8,   fSetReadUPCA,        fSetReadUPCE,
    fSetReadAdd2,   fSetReadAdd5,     fSetReadPostNet, fSetReadRM4SCC,     fSetReadPDF417,
    fSetReadDataMatrix, fSetReadQRCode, fSetReadPlanet, fSetReadIntelligentMail, fSetReadAustraliaPost};

// A reader scanning all four directions with the given symbologies enabled.
ReaderHandle MakeReader(const std::vector<Setter>& enabled, int32_t barcodesToRead) {
    ReaderHandle reader = fCreateReader();
    for (Setter set : kEverySymbology) set(reader, 0);
    for (Setter set : enabled) set(reader, 1);
    fSetScanRight(reader, 1);
    fSetScanLeft(reader, 1);
    fSetScanUp(reader, 1);
    fSetScanDown(reader, 1);
    fSetBarcodesToRead(reader, barcodesToRead);
    return reader;
}

// Rewrites a PNG as 8-bit grey: ImageMagick stores a two-colour page as 1 bit per pixel, which
// takes the one-pass 1-bit path instead of the grey passes that photos and scans take.
std::string AsGrey8(const std::string& path) {
    if (path.empty()) return path;
    const std::string grey = path.substr(0, path.size() - 4) + "-grey.png";
    return kivtest::Convert(kivtest::Quote(path) + " -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 " +
                            kivtest::Quote(grey))
               ? grey
               : std::string();
}

// Reads the image over and over; skips with an error unless every read finds `expected` barcodes.
void TimeReads(benchmark::State& state, const std::string& path, const std::vector<Setter>& enabled,
               int32_t barcodesToRead, int32_t expected) {
    const ImageHandle image = path.empty() ? 0 : ImageCreateFromFile(path.c_str(), KIV_FORMAT_PNG);
    if (image == 0) {
        state.SkipWithError("fixture not made (zint or convert failed)");
        return;
    }
    ReaderHandle reader = MakeReader(enabled, barcodesToRead);
    const double megapixels = ImageGetWidth(image) * static_cast<double>(ImageGetHeight(image)) / 1e6;
    for (auto _ : state) {
        const int32_t found = fReadBarcodeImage(reader, image);
        if (found != expected) {
            state.SkipWithError(("read " + std::to_string(found) + " barcodes").c_str());
            break;
        }
    }
    state.counters["Mpx/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
    fDestroyReader(reader);
    ImageDestroy(image);
}

struct OneSymbol {
    const char* name;
    const char* zintArgs;
    Setter enable;
};

constexpr OneSymbol kOneSymbolPages[] = {
    {"code39", "-b CODE39 -d KIV-39 --scale 2", fSetReadCode39},
    {"code128", "-b CODE128 -d Kiv128Bench --scale 2", fSetReadCode128},
    {"code93", "-b CODE93 -d KIV93 --scale 2", fSetReadCode93},
    {"code11", "-b CODE11 -d 123-45 --scale 2", fSetReadCode11},
    {"codabar", "-b CODABAR -d A40156B --scale 2", fSetReadCodabar},
    {"itf", "-b C25INTER -d 12345678 --scale 2", fSetReadInter2of5},
    {"ean13", "-b EANX -d 400638133393 --scale 2", fSetReadEAN13},
    {"ean8", "-b EANX -d 9638507 --scale 2", fSetReadEAN8},
    {"upca", "-b UPCA -d 03600029145 --scale 2", fSetReadUPCA},
    {"upce", "-b UPCE -d 0123456 --scale 2", fSetReadUPCE},
    {"qrcode", "-b QRCODE -d KivBARCODE --scale 4", fSetReadQRCode},
};

void BM_OneSymbol1000x1000(benchmark::State& state, const OneSymbol& symbol) {
    const std::string path = kivtest::ZintOnPage(symbol.zintArgs, 1000, 1000, std::string(symbol.name) + ".png");
    TimeReads(state, AsGrey8(path), {symbol.enable}, 1, 1);
}

void BM_OneSymbol1000x1000EverySymbology(benchmark::State& state, const OneSymbol& symbol) {
    const std::string path = kivtest::ZintOnPage(symbol.zintArgs, 1000, 1000, std::string(symbol.name) + ".png");
    TimeReads(state, AsGrey8(path), std::vector<Setter>(std::begin(kEverySymbology), std::end(kEverySymbology)), 1, 1);
}

// The plasma page stands in for a photo without a barcode: texture everywhere, no symbol.
void BM_NoBarcode4000x3000EverySymbology(benchmark::State& state) {
    const std::string path = kivtest::ScratchPath("plasma-4000x3000.png");
    if (!kivtest::Convert("-seed 7 -size 4000x3000 plasma:fractal -colorspace Gray " + kivtest::Quote(path))) {
        state.SkipWithError("convert failed");
        return;
    }
    const std::vector<Setter> every(std::begin(kEverySymbology), std::end(kEverySymbology));
    TimeReads(state, path, every, 1, 0);
}

// Three symbols on a white A4 page at 300 dpi: a shipping label's Code 128 at the top, a
// product's EAN-13 in the middle and a QR Code at the bottom right.
void BM_DocumentPage2480x3508ThreeSymbols(benchmark::State& state) {
    const std::string code128 = kivtest::Zint("-b CODE128 -d KIV-SHIP-0042-7731 --scale 2", "doc-code128.png");
    const std::string ean13 = kivtest::Zint("-b EANX -d 400638133393 --scale 3", "doc-ean13.png");
    const std::string qr = kivtest::Zint("-b QRCODE -d https://example.com/kiv/doc/42 --scale 6", "doc-qr.png");
    const std::string path = kivtest::ScratchPath("document-a4.png");
    if (code128.empty() || ean13.empty() || qr.empty() ||
        !kivtest::Convert("-size 2480x3508 xc:white " + kivtest::Quote(code128) + " -geometry +300+250 -composite " +
                          kivtest::Quote(ean13) + " -geometry +1000+1600 -composite " + kivtest::Quote(qr) +
                          " -geometry +1800+2900 -composite -colorspace Gray " + kivtest::Quote(path))) {
        state.SkipWithError("zint or convert failed");
        return;
    }
    const std::vector<Setter> every(std::begin(kEverySymbology), std::end(kEverySymbology));
    TimeReads(state, AsGrey8(path), every, 3, 3);
}

// Registered at start-up: one case per symbology page.
const bool kRegistered = [] {
    for (const OneSymbol& symbol : kOneSymbolPages) {
        benchmark::RegisterBenchmark((std::string("BM_OneSymbol1000x1000/") + symbol.name).c_str(),
                                     BM_OneSymbol1000x1000, symbol)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_OneSymbol1000x1000EverySymbology/") + symbol.name).c_str(),
                                     BM_OneSymbol1000x1000EverySymbology, symbol)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

BENCHMARK(BM_NoBarcode4000x3000EverySymbology)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentPage2480x3508ThreeSymbols)->Unit(benchmark::kMillisecond);

}  // namespace
