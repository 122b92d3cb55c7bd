// A zint symbol mapped onto a page by a known projective transform, with the true corners that
// transform gives: the fixture of the corner tests. zint draws the symbol at 8 pixels per module
// without quiet zone; ImageMagick's perspective distortion (continuous coordinates, pixel edges
// on whole numbers, as the corners are compared) resamples it to the module size asked for.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "tests/TestSupport.h"

namespace kivtest {

struct Warp {
    const char* name;
    double module;          // page pixels per module
    double degrees = 0;     // turned counter-clockwise on the page
    double keystone = 1.0;  // the symbol's right edge over its left edge
};

struct WarpedSymbol {
    std::string path;  // empty when the fixture could not be made
    // The symbol's top-left, top-right, bottom-right and bottom-left corners as zint draws it,
    // in page coordinates.
    std::array<Point, 4> corners;
};

inline WarpedSymbol WarpSymbol(const std::string& zintArgs, const Warp& warp, const std::string& name) {
    constexpr double kSourceModule = 8;
    WarpedSymbol out;
    const std::string source = Zint(zintArgs + " --noquietzones --scale=4", name + "-source.png");
    const std::vector<uint8_t> png = ReadBytes(source);
    if (png.size() < 24) return out;
    const auto be32 = [&](size_t at) {
        return static_cast<int32_t>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    };
    const double width = be32(16), height = be32(20);
    const double s = warp.module / kSourceModule, w = width * s, h = height * s;
    const double k = warp.keystone;
    const std::array<Point, 4> shape = {Point{0, 0}, Point{w, h * (1 - k) / 2}, Point{w, h * (1 + k) / 2}, Point{0, h}};
    const double a = warp.degrees * 3.14159265358979 / 180, ca = std::cos(a), sa = std::sin(a);
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (size_t i = 0; i < 4; ++i) {
        const double x = shape[i].x - w / 2, y = shape[i].y - h / 2;
        out.corners[i] = Point{x * ca + y * sa, -x * sa + y * ca};
        minX = std::min(minX, out.corners[i].x);
        minY = std::min(minY, out.corners[i].y);
        maxX = std::max(maxX, out.corners[i].x);
        maxY = std::max(maxY, out.corners[i].y);
    }
    // Six modules of quiet zone all round.
    const double margin = 6 * warp.module;
    for (Point& p : out.corners) p = Point{p.x - minX + margin, p.y - minY + margin};
    const int32_t pageWidth = static_cast<int32_t>(std::ceil(maxX - minX + 2 * margin));
    const int32_t pageHeight = static_cast<int32_t>(std::ceil(maxY - minY + 2 * margin));
    const int32_t canvasWidth = std::max(pageWidth, static_cast<int32_t>(width));
    const int32_t canvasHeight = std::max(pageHeight, static_cast<int32_t>(height));
    const std::array<Point, 4> from = {Point{0, 0}, Point{width, 0}, Point{width, height}, Point{0, height}};
    std::string points;
    char pair[96];
    for (size_t i = 0; i < 4; ++i) {
        std::snprintf(pair, sizeof pair, "%s%.3f,%.3f %.3f,%.3f", i == 0 ? "" : "  ", from[i].x, from[i].y,
                      out.corners[i].x, out.corners[i].y);
        points += pair;
    }
    const std::string path = ScratchPath(name + ".png");
    const std::string canvas = std::to_string(canvasWidth) + "x" + std::to_string(canvasHeight);
    const std::string page = std::to_string(pageWidth) + "x" + std::to_string(pageHeight);
    if (!Convert(Quote(source) + " -colorspace Gray -background white -gravity NorthWest -extent " + canvas +
                 " -virtual-pixel white -distort Perspective '" + points + "' -crop " + page + "+0+0 +repage " +
                 Quote(path))) {
        return out;
    }
    out.path = path;
    return out;
}

// The cases every corner test runs: quarter turns, tilts and a perspective view at 2 to 4 pixel
// modules.
inline const std::vector<Warp>& CornerWarps() {
    static const std::vector<Warp> warps = {
        {"upright m2", 2.0},
        {"upright m3", 3.0},
        {"turned 90 m3", 3.0, 90},
        {"turned 180 m2.5", 2.5, 180},
        {"turned 270 m4", 4.0, 270},
        {"tilted 17 m3", 3.0, 17},
        {"tilted 38 m2.5", 2.5, 38},
        {"tilted -61 m4", 4.0, -61},
        {"keystone 0.75 turned 12 m4", 4.0, 12, 0.75},
    };
    return warps;
}

}  // namespace kivtest
