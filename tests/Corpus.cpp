/*
 * Supplies test images together with the barcodes expected on them. ReadManifest turns a
 * tab-separated list into image paths and expected contents without opening any image. LoadGrey
 * then decodes one path into a tightly packed, top-down array of grey pixels, and Rotated makes
 * turned copies of such an array. Failures come back as an error text or as false, so callers must
 * check them before using the result.
 */
#include "tests/Corpus.h"

#include <fstream>
#include <map>
#include <sstream>

#include "KivIMAGE.h"

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    // getline yields nothing after a final tab, so the empty last field is added here. Without it
    // "a\tb\t" would give two fields instead of three and could fail the column count.
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte: "4a" gives 4 * 16 + 10 = 74. Empty input succeeds with no bytes, while
// a bad digit leaves the bytes decoded so far in the output.
bool FromHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return true;
}

}  // namespace

// An error discards the images already collected. A manifest with only a header also gives an
// empty list, so the error text is what tells the two apart.
std::vector<CorpusImage> ReadManifest(const std::string& manifestPath, std::string& error) {
    error.clear();
    std::ifstream in(manifestPath);
    if (!in) {
        error = "cannot open " + manifestPath;
        return {};
    }
    // Keeps the trailing slash. Without a slash, npos + 1 wraps to 0 and the folder is empty,
    // leaving image paths relative to the working directory.
    const std::string folder = manifestPath.substr(0, manifestPath.find_last_of('/') + 1);
    std::vector<CorpusImage> images;
    std::map<std::string, size_t> byId;
    std::string line;
    std::getline(in, line);  // header
    // Counting starts at 2 because the header is row 1, and blank lines count too, so reported
    // rows match a text editor.
    for (int row = 2; std::getline(in, line); ++row) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // written on Windows
        if (line.empty()) continue;
        const std::vector<std::string> fields = SplitTabs(line);
        if (fields.size() < 5) {
            error = "row " + std::to_string(row) + " has fewer than 5 fields";
            return {};
        }
        auto found = byId.find(fields[0]);
        if (found == byId.end()) {
            // Rows with the same id describe several barcodes on one image; the first row sets its
            // path and fifth field. The map stores an index because growth of the vector would
            // invalidate pointers.
            found = byId.emplace(fields[0], images.size()).first;
            images.push_back({fields[0], folder + fields[1], fields[4], {}});
        }
        ExpectedBarcode expected{fields[2], {}};
        // Tested after the image is registered, so an image without barcodes stays in the list
        // with nothing expected.
        if (expected.symbology == "none") continue;
        if (!FromHex(fields[3], expected.bytes)) {
            error = "bad hex in row " + std::to_string(row) + " (" + fields[0] + ")";
            return {};
        }
        images[found->second].expected.push_back(expected);
    }
    return images;
}

bool LoadGrey(const std::string& path, GreyImage& image) {
    ImageHandle handle = ImageCreateFromFile(path.c_str(), 2);
    if (handle == 0) {
        // The extension decides the format; try the others for files named otherwise.
        for (int32_t format : {1, 3, 4}) {
            if ((handle = ImageCreateFromFile(path.c_str(), format)) != 0) break;
        }
    }
    if (handle == 0) return false;
    bool ok = ImageConvertToGrayScale(handle) == 0 && ImageGetBpp(handle) == 8;
    if (ok) {
        image.width = ImageGetWidth(handle);
        image.height = ImageGetHeight(handle);
        // Rows are padded to a multiple of 4 bytes: a width of 5 gives (40 + 31) / 32 = 2 words,
        // or 8 bytes.
        int32_t stride = ((8 * image.width + 31) / 32) * 4;
        const uint8_t* bits = ImageGetBits(handle);
        const uint8_t* palette = ImageGetPalette(handle);
        image.pixels.resize(static_cast<size_t>(image.width) * image.height);
        for (int32_t y = 0; y < image.height; ++y) {
            // The source holds its bottom row first, so output row 0 is read from source row
            // height - 1.
            const uint8_t* row = bits + static_cast<size_t>(image.height - 1 - y) * stride;
            for (int32_t x = 0; x < image.width; ++x) {
                uint8_t index = row[x];
                // Grey images hold an identity palette; map through it in case one does not.
                image.pixels[static_cast<size_t>(y) * image.width + x] = palette ? palette[4 * index] : index;
            }
        }
    }
    // Runs whether or not the conversion succeeded. The bits and palette pointers belong to the
    // handle, so the pixels must be copied before this.
    ImageDestroy(handle);
    return ok;
}

// Turns clockwise by 90, 180 or 270 degrees; multiples of 360 return a plain copy. At 90, the top
// left pixel of a 3 x 2 image moves to x = 1, y = 0 of the 2 x 3 result, its top right corner.
GreyImage Rotated(const GreyImage& image, int degrees) {
    if (degrees % 360 == 0) return image;
    GreyImage out;
    bool quarter = degrees == 90 || degrees == 270;
    out.width = quarter ? image.height : image.width;
    out.height = quarter ? image.width : image.height;
    out.pixels.resize(image.pixels.size());
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            int32_t nx = x, ny = y;
            if (degrees == 90) nx = image.height - 1 - y, ny = x;
            else if (degrees == 180) nx = image.width - 1 - x, ny = image.height - 1 - y;
            else if (degrees == 270) nx = y, ny = image.width - 1 - x;
            out.pixels[static_cast<size_t>(ny) * out.width + nx] = image.pixels[static_cast<size_t>(y) * image.width + x];
        }
    }
    return out;
}
