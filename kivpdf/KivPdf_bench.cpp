// Time to read a 10-page PDF of pages scanned at 300 dpi, through the library exports, with the
// share of rendering and of listing the embedded scans. Pages are US letter scans (2550 x 3300)
// holding one Code 39 symbol each, slightly turned and noisy, stored once as CCITT Group 4
// (bi-level scans) and once as JPEG (grey scans).
//
//   build/bench/KivPdf_bench [rounds]
#include <stdlib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KivBARCODE.h"
#include "KivPDF.h"
#include "kivpdf/TestPdfWriter.h"

namespace {

constexpr int kPages = 10;
// US letter at 300 dpi: 8.5 x 300 = 2550 and 11 x 300 = 3300.
constexpr int kWidth = 2550, kHeight = 3300;

// The tools' output is discarded, so the exit status is the only sign of failure.
bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, which main treats as a failure.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The single Group 4 strip of a bi-level TIFF.
std::vector<uint8_t> GroupFourStrip(const std::string& tiff) {
    std::vector<uint8_t> strip;
    TIFFSetWarningHandler(nullptr);
    if (TIFF* file = TIFFOpen(tiff.c_str(), "r")) {
        // Strips are coded separately, while the PDF image takes one continuous stream, so a TIFF
        // of several strips gives an empty result.
        if (TIFFNumberOfStrips(file) == 1) {
            strip.resize(static_cast<size_t>(TIFFRawStripSize(file, 0)));
            // The raw read keeps the bytes compressed, ready to be embedded as they are.
            if (TIFFReadRawStrip(file, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0) strip.clear();
        }
        TIFFClose(file);
    }
    return strip;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Needs at least one value. With an even count it takes the upper of the two middle values: of 4
// sorted values, the third.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times are seconds for the whole document, not per page; found is the count from the last round.
struct Figures {
    double read, render, images;
    int found;
};

// Each round times three separate jobs on the same file: a full read, rendering all pages, and
// listing all embedded images. The last two run on a document of their own, so they are
// comparisons with the read and not parts cut out of it.
Figures Measure(const std::string& pdf, int rounds) {
    std::vector<double> reads, renders, images;
    int found = 0;
    for (int round = 0; round < rounds; ++round) {
        // A fresh reader each round keeps one round's state out of the next; its setup stays
        // outside the timed span.
        ReaderHandle reader = fCreateReader();
        fSetReadCode39(reader, 1);
        // Ten is enough for the one symbol on each of the 10 pages.
        fSetBarcodesToRead(reader, 10);
        auto start = std::chrono::steady_clock::now();
        found = fReadBarcode(reader, pdf.c_str());
        reads.push_back(Seconds(start));
        fDestroyReader(reader);

        // Opened before the clock starts, so the render figure leaves out the cost of opening,
        // which the read figure includes.
        PdfDocument document = PDFCreate(pdf.c_str());
        start = std::chrono::steady_clock::now();
        for (int page = 1; page <= kPages; ++page) ImageDestroy(PDFCreatePageImage2(document, page, 2, 1, 300, 300));
        renders.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        for (int page = 1; page <= kPages; ++page) {
            PdfPageImage* list = nullptr;
            int32_t count = PDFGetPageImages(document, page, 300, 300, &list);
            // The handles live in the list, so the images must be destroyed before the list is
            // released. Both releases count towards the time.
            for (int32_t i = 0; i < count; ++i) ImageDestroy(list[i].image);
            PDFDeletePageImages(document, list);
        }
        images.push_back(Seconds(start));
        PDFDestroy(document);
    }
    return {Median(reads), Median(renders), Median(images), found};
}

}  // namespace

int main(int argc, char** argv) {
    // At least one round, since Median needs a value; an argument that is not a number becomes 0
    // and then 1.
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // mkdtemp writes the final name into this array, so it must be writable and not a string
    // literal.
    char pattern[] = "/tmp/kivpdf-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string dir = pattern;

    kivtest::TestPdfWriter groupFour, jpeg;
    for (int page = 1; page <= kPages; ++page) {
        std::string name = dir + "/page" + std::to_string(page);
        // Texts run from SCAN1001 to SCAN1010, all of one length, so the symbols are of similar
        // size. Their offset grows with the page, from (350, 300) on page 1 to (1700, 3000) on
        // page 10.
        std::string text = "SCAN" + std::to_string(1000 + page);
        // A symbol of 3-pixel modules (10 mil at 300 dpi) on a letter page, turned by half a
        // degree with a little noise, as a scanner would give it.
        if (!Run("zint -b CODE39 --notext --scale 2 -d " + text + " -o " + name + "-symbol.png") ||
            !Run("convert -size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " xc:white " + name +
                 "-symbol.png -geometry +" + std::to_string(200 + 150 * page) + "+" + std::to_string(300 * page) +
                 " -composite -background white -rotate 0.5 -gravity center -extent " + std::to_string(kWidth) + "x" +
                 std::to_string(kHeight) + " -attenuate 0.3 +noise Gaussian -colorspace Gray " + name + ".png") ||
            !Run("convert " + name + ".png -threshold 50% -type bilevel -compress Group4 -define tiff:rows-per-strip=" +
                 std::to_string(kHeight) + " " + name + ".tif") ||
            !Run("convert " + name + ".png -quality 75 " + name + ".jpg")) {
            std::fprintf(stderr, "zint or convert failed\n");
            return 1;
        }
        std::vector<uint8_t> strip = GroupFourStrip(name + ".tif");
        std::vector<uint8_t> jpegBytes = ReadFileBytes(name + ".jpg");
        if (strip.empty() || jpegBytes.empty()) return 1;
        // 612 x 792 points is 8.5 x 11 inches, so the scan fills the page at exactly 300 dpi, the
        // resolution Measure renders at.
        groupFour.AddPage(612, 792);
        groupFour.PlaceCcitt(strip, kWidth, kHeight, 0, 0, 612, 792);
        jpeg.AddPage(612, 792);
        jpeg.PlaceJpeg(jpegBytes, kWidth, kHeight, 0, 0, 612, 792);
    }
    std::string groupFourPdf = dir + "/scans-g4.pdf", jpegPdf = dir + "/scans-jpeg.pdf";
    if (!groupFour.Write(groupFourPdf) || !jpeg.Write(jpegPdf)) return 1;

    std::printf("10-page PDF of 300 dpi letter scans (2550 x 3300), median of %d rounds\n", rounds);
    std::printf("%-22s %10s %8s %12s %14s %8s\n", "document", "read (s)", "per page", "render (s)", "images (s)",
                "found");
    for (const auto& [label, path] : {std::pair<const char*, std::string>{"CCITT G4 bi-level", groupFourPdf},
                                      std::pair<const char*, std::string>{"JPEG grey", jpegPdf}}) {
        Figures figures = Measure(path, rounds);
        // Only the read time is also given per page; render and images are totals for the 10
        // pages.
        std::printf("%-22s %10.2f %8.3f %12.2f %14.2f %8d\n", label, figures.read, figures.read / kPages,
                    figures.render, figures.images, figures.found);
    }
    // Setting the variable to any value keeps the generated pages and PDFs for inspection.
    if (std::getenv("KIV_KEEP_SCRATCH") == nullptr) std::filesystem::remove_all(dir);
    return 0;
}
