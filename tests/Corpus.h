// The corpus of real photos: its manifest, and the grey pixels every reader of it works on. One
// reading of the manifest serves the tests and the bench.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExpectedBarcode {
    std::string symbology;  // manifest name: code39, ean13, qrcode, ...
    std::string bytes;      // the exact text bytes
};

struct CorpusImage {
    std::string id;
    std::string path;  // the manifest's folder joined with the row's path
    std::string set;
    std::vector<ExpectedBarcode> expected;  // empty for an image where nothing should be found
};

// 8-bit grey pixels, rows top-down without padding.
struct GreyImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Reads manifest.tsv: a header row, then one row per expected barcode (id, path, symbology,
// expected_hex, set; symbology "none" for an image without one). Rows of one id make one image,
// in the order of their first row. On a file that cannot be opened, a row of fewer than five
// fields or a malformed hex text, returns nothing and sets error.
std::vector<CorpusImage> ReadManifest(const std::string& manifestPath, std::string& error);
// Decodes an image file to grey with KivIMAGE; false when it cannot be read.
bool LoadGrey(const std::string& path, GreyImage& image);
// The image turned clockwise by 0, 90, 180 or 270 degrees.
GreyImage Rotated(const GreyImage& image, int degrees);
