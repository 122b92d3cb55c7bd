// Eight readers on eight threads read one shared list of images at once, each in its own order,
// and every read gives what the same read gives on one thread. Built with ThreadSanitizer
// (-DKIV_TSAN=ON) this is the data-race check of the read path.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "KivBARCODE.h"
#include "tests/TestSupport.h"

namespace {

// Every symbology on, rows and columns, so that all decoders and passes run.
ReaderHandle ReaderForEverything() {
    const ReaderHandle h = fCreateReader();
    for (auto set : {fSetReadCode39, fSetReadCode128, fSetReadCode93, fSetReadCode11, fSetReadCodabar,
                     fSetReadInter2of5, fSetReadEAN13, fSetReadEAN8, fSetReadUPCA, fSetReadUPCE, fSetReadAdd2,
                     fSetReadAdd5, fSetReadPDF417, fSetReadDataMatrix, fSetReadQRCode, fSetReadPostNet,
                     fSetReadRM4SCC, fSetScanDown}) {
        set(h, 1);
    }
    return h;
}

// One line per result: type, text and corners, in result order.
std::string ReadAll(ReaderHandle h, const std::vector<uint8_t>& bytes) {
    const int32_t count = fReadBarcodeBuffer(h, bytes.data(), static_cast<int32_t>(bytes.size()), 2);
    std::string out = std::to_string(count) + "\n";
    for (int32_t i = 0; i < count; ++i) {
        char text[512] = {};
        fGetBarcodeString(h, i, text, sizeof text);
        int16_t c[8] = {};
        fGetBarcodeBoundStart(h, i, &c[0], &c[1], &c[2], &c[3]);
        fGetBarcodeBoundEnd(h, i, &c[4], &c[5], &c[6], &c[7]);
        out += std::to_string(fGetBarcodeType(h, i)) + " " + text;
        for (int16_t v : c) out += " " + std::to_string(v);
        out += "\n";
    }
    return out;
}

TEST(ConcurrentReads, EightReadersGiveTheSequentialResults) {
    const char* symbols[][2] = {
        {"-b CODE128 -d CONCURRENT", "c-128.png"},  {"-b CODE39 -d THREADS", "c-39.png"},
        {"-b EANX -d 590123412345", "c-ean.png"},   {"-b QRCODE -d SHARED", "c-qr.png"},
        {"-b DATAMATRIX --scale=4 -d MATRIX", "c-dm.png"}, {"-b PDF417 -d STACKED", "c-pdf.png"},
        {"-b POSTNET -d 12345", "c-post.png"},       {"-b CODE93 -d NINETY", "c-93.png"},
    };
    std::vector<std::vector<uint8_t>> images;
    for (const auto& symbol : symbols) {
        images.push_back(kivtest::ReadBytes(kivtest::Zint(symbol[0], symbol[1])));
        ASSERT_FALSE(images.back().empty()) << symbol[0];
    }
    std::vector<std::string> expected;
    const ReaderHandle sequential = ReaderForEverything();
    for (const std::vector<uint8_t>& image : images) expected.push_back(ReadAll(sequential, image));
    fDestroyReader(sequential);

    constexpr int kThreads = 8, kRounds = 2;
    std::vector<std::vector<std::string>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const ReaderHandle h = ReaderForEverything();
            for (size_t k = 0; k < kRounds * images.size(); ++k) {
                const size_t index = (k + static_cast<size_t>(t)) % images.size();
                got[static_cast<size_t>(t)].push_back(std::to_string(index) + ":" + ReadAll(h, images[index]));
            }
            fDestroyReader(h);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (const std::string& read : got[static_cast<size_t>(t)]) {
            const size_t index = std::stoul(read.substr(0, read.find(':')));
            EXPECT_EQ(read.substr(read.find(':') + 1), expected[index]) << "thread " << t << ", image " << index;
        }
    }
}

}  // namespace
