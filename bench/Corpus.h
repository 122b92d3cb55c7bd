// The corpus manifest and the pixels every tool reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExpectedBarcode {
    std::string symbology;  // manifest name: code39, ean13, qrcode, ..., or none
    std::string bytes;      // the exact text bytes
};

struct CorpusImage {
    std::string id;
    std::string path;  // absolute
    std::string set;
    std::vector<ExpectedBarcode> expected;  // empty for an image where nothing should be found
};

// 8-bit grey pixels, rows top-down without padding.
struct GreyImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Reads manifest.tsv (id, path, symbology, expected_hex, set); paths are relative to its folder.
std::vector<CorpusImage> ReadManifest(const std::string& manifestPath, std::string& error);
// Decodes an image file to grey with KivIMAGE; false when it cannot be read.
bool LoadGrey(const std::string& path, GreyImage& image);
// The image turned clockwise by 0, 90, 180 or 270 degrees.
GreyImage Rotated(const GreyImage& image, int degrees);
