/*
 * Makes test fixtures by running zint and ImageMagick through the shell, and builds synthetic grey
 * pages and damaged TIFF data in memory. Files made by name land in one scratch directory, created
 * on first use and shared by the whole process. Failures come back as an empty string or false
 * rather than an exception, so callers test the result before using it.
 */
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kivtest {

namespace {

// Lives as a function-local static in ScratchDir(), so its destructor runs at normal program exit.
// Setting KIV_KEEP_SCRATCH to any value keeps the files for inspection.
struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kivtest-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) path = buffer.data();
    }
    ~Scratch() {
        std::error_code ignored;
        if (!path.empty() && std::getenv("KIV_KEEP_SCRATCH") == nullptr) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& ScratchDir() {
    static Scratch scratch;
    return scratch.path;
}

std::string ScratchPath(const std::string& name) { return ScratchDir() + "/" + name; }

bool Run(const std::string& commandLine) { return std::system(commandLine.c_str()) == 0; }

std::string Quote(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string Zint(const std::string& zintArgs, const std::string& name) {
    std::string path = ScratchPath(name);
    if (!Run("zint " + zintArgs + " -o " + Quote(path) + " >/dev/null 2>&1")) return {};
    return path;
}

std::string ZintOnPage(const std::string& zintArgs, int width, int height, const std::string& name) {
    // The prefix keeps the bare symbol from being overwritten by the page of the same name.
    std::string symbol = Zint(zintArgs, "symbol-" + name + ".png");
    std::string page = ScratchPath(name);
    std::string extent = std::to_string(width) + "x" + std::to_string(height);
    if (symbol.empty() ||
        !Convert(Quote(symbol) + " -background white -gravity center -extent " + extent + " -colorspace Gray " + Quote(page))) {
        return {};
    }
    return page;
}

bool SpoilTiffPage(std::vector<uint8_t>& tiff, int page) {
    // Both readers give 0 past the end of the data, so a truncated file ends the directory walk
    // instead of reading out of bounds.
    auto read16 = [&](size_t at) { return at + 2 <= tiff.size() ? uint32_t(tiff[at] | tiff[at + 1] << 8) : 0u; };
    auto read32 = [&](size_t at) { return at + 4 <= tiff.size() ? read16(at) | read16(at + 2) << 16 : 0u; };
    if (tiff.size() < 8 || tiff[0] != 'I') return false;
    size_t directory = read32(4);
    // A directory is a 2-byte count, 12-byte entries, then the offset of the next directory. With
    // 10 entries at offset 8, that link is at 8 + 2 + 120 = 130.
    for (int p = 0; p < page && directory != 0; ++p) directory = read32(directory + 2 + 12 * read16(directory));
    if (directory == 0) return false;
    for (uint32_t entry = 0; entry < read16(directory); ++entry) {
        const size_t at = directory + 2 + 12 * entry;
        if (read16(at) != 259 || at + 10 > tiff.size()) continue;  // Compression, a SHORT
        tiff[at + 8] = 0x98;  // 34712, JPEG 2000
        tiff[at + 9] = 0x87;
        return true;
    }
    return false;
}

bool Convert(const std::string& arguments) { return Run("convert " + arguments + " >/dev/null 2>&1"); }

// A file that cannot be opened gives an empty vector, which WarpSymbol catches with its size
// check.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string BuildDir() {
    if (const char* dir = std::getenv("KIV_BUILD_DIR")) return dir;
    // Two levels up from the executable: /b/tests/prog gives /b.
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

std::string CorpusDir() {
    std::filesystem::path corpus = std::filesystem::path(KIV_SOURCE_DIR) / ".." / "shared" / "corpus";
    return std::filesystem::exists(corpus / "manifest.tsv") ? corpus.string() : std::string();
}

const std::vector<CorpusImage>& CorpusImages() {
    // Declared before images because the initialiser writes to it. It outlives the single read, so
    // each test that asks for the images fails, not just the first.
    static std::string error;
    static const std::vector<CorpusImage> images = [] {
        const std::string corpus = CorpusDir();
        return corpus.empty() ? std::vector<CorpusImage>{} : ReadManifest(corpus + "/manifest.tsv", error);
    }();
    if (!error.empty()) ADD_FAILURE() << "corpus manifest: " << error;
    return images;
}

std::vector<uint8_t> TexturedLightPage(int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    // 7919 % 40 is 39, so values run 200, 239, 238 and so on down, repeating every 40 pixels.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(200 + (i * 7919u) % 40);
    return pixels;
}

std::vector<uint8_t> PageTiledWithFinderPatterns(int32_t side) {
    constexpr int32_t kModule = 3, kTile = 9 * kModule;
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side, 255);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            // Modules 7 and 8 of each tile stay white as the gap between patterns. For example, x
            // = 20 gives mx = 6, the right edge of the frame.
            const int32_t mx = (x % kTile) / kModule, my = (y % kTile) / kModule;
            if (mx >= 7 || my >= 7) continue;
            // Rings 0 and 1 form the 3 x 3 centre, ring 3 the outer frame.
            const int32_t ring = std::max(std::abs(mx - 3), std::abs(my - 3));
            if (ring == 0 || ring == 1 || ring == 3) pixels[static_cast<size_t>(y) * side + x] = 0;
        }
    }
    return pixels;
}

}  // namespace kivtest
