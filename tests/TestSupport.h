// Helpers shared by the tests: scratch files and fixtures made by real encoders (zint, ImageMagick).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/Corpus.h"

namespace kivtest {

// A fresh scratch directory for the running test program (removed at exit).
const std::string& ScratchDir();
// ScratchDir()/name.
std::string ScratchPath(const std::string& name);
// Runs a shell command line; true when it exits with status 0.
bool Run(const std::string& commandLine);
// Quotes a value for the shell.
std::string Quote(const std::string& value);
// Writes a symbol with zint: zintArgs without the output option, e.g. "-b CODE39 -d ABC".
// Returns the output path (ScratchDir()/name) or an empty string when zint failed.
std::string Zint(const std::string& zintArgs, const std::string& name);
// A zint symbol centred on a white grey page of width x height pixels, written as PNG; returns its
// path (ScratchDir()/name) or an empty string when zint or convert failed.
std::string ZintOnPage(const std::string& zintArgs, int width, int height, const std::string& name);
// A white side x side grey page (rows top-down) tiled with QR finder patterns of 3 px per module,
// one every 9 modules: thousands of finder candidates whose every neighbourhood forms valid
// triangles, and no symbol.
std::vector<uint8_t> PageTiledWithFinderPatterns(int32_t side);
// A light grey page (200-239) of width x height pixels with a faint texture: runs everywhere but
// no pattern of any symbology.
std::vector<uint8_t> TexturedLightPage(int32_t width, int32_t height);
// Sets the compression of the page'th page (from 0) of a little-endian TIFF file to a code no
// decoder knows, so that the image library drops that page and every page after it; false when
// the file has no such page.
bool SpoilTiffPage(std::vector<uint8_t>& tiff, int page);
// Runs ImageMagick's convert with the given arguments.
bool Convert(const std::string& arguments);
std::vector<uint8_t> ReadBytes(const std::string& path);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The directory holding the built libraries (KIV_BUILD_DIR, else next to the tests folder).
std::string BuildDir();
// ../shared/corpus beside the source tree, or an empty string when it is not there.
std::string CorpusDir();
// The images of the corpus manifest, read once; empty when there is no corpus. A manifest that
// is there but cannot be read fails the running test.
const std::vector<CorpusImage>& CorpusImages();

}  // namespace kivtest
