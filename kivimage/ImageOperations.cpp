#include "kivimage/ImageOperations.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kivimage {

namespace {

struct GreyWeights {
    std::array<double, 256> red, green, blue;
    GreyWeights() {
        for (int32_t v = 0; v < 256; ++v) {
            red[static_cast<size_t>(v)] = static_cast<double>(0.2992f) * v;
            green[static_cast<size_t>(v)] = static_cast<double>(0.5868f) * v;
            blue[static_cast<size_t>(v)] = static_cast<double>(0.114f) * v;
        }
    }
};

const GreyWeights& Weights() {
    static const GreyWeights weights;
    return weights;
}

// Grey of each palette entry; the identity for a grey-ramp page so grey values compare as they are.
std::array<uint8_t, 256> PaletteGreys(const Page& page) {
    std::array<uint8_t, 256> greys{};
    const bool ramp = page.HasGreyRamp();
    const size_t entries = std::min<size_t>(256, page.palette.size() / 4);
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* entry = page.palette.data() + i * 4;
        greys[i] = ramp ? static_cast<uint8_t>(i) : static_cast<uint8_t>(GreyOf(entry[0], entry[1], entry[2]));
    }
    return greys;
}

bool BitAt(const uint8_t* row, int32_t x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; }

// The grey value of every pixel, top row first, width x height bytes.
std::vector<uint8_t> GreyKeys(const Page& page) {
    std::vector<uint8_t> keys(static_cast<size_t>(page.width) * static_cast<size_t>(page.height));
    const std::array<uint8_t, 256> greys = PaletteGreys(page);
    const size_t bytesPerPixel = static_cast<size_t>(page.bpp / 8);
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* row = page.Row(y);
        uint8_t* out = keys.data() + static_cast<size_t>(y) * static_cast<size_t>(page.width);
        for (int32_t x = 0; x < page.width; ++x) {
            if (page.bpp == 1) {
                out[x] = greys[BitAt(row, x) ? 1 : 0];
            } else if (page.bpp == 8) {
                out[x] = greys[row[x]];
            } else {
                const uint8_t* pixel = row + static_cast<size_t>(x) * bytesPerPixel;
                out[x] = static_cast<uint8_t>(GreyOf(pixel[0], pixel[1], pixel[2]));
            }
        }
    }
    return keys;
}

// Copies pixel (fromX, fromY) of source into (x, y) of target; both pages have one layout.
void CopyPixel(const Page& source, int32_t fromX, int32_t fromY, Page& target, int32_t x, int32_t y) {
    const uint8_t* from = source.Row(fromY);
    uint8_t* to = target.Row(y);
    if (source.bpp == 1) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
        if (BitAt(from, fromX)) to[x / 8] |= mask;
        else to[x / 8] &= static_cast<uint8_t>(~mask);
        return;
    }
    const size_t bytes = static_cast<size_t>(source.bpp / 8);
    std::memcpy(to + static_cast<size_t>(x) * bytes, from + static_cast<size_t>(fromX) * bytes, bytes);
}

// Separable 3x3 minimum or maximum of an 8-bit grey page.
void GreyMinMax(Page& page, bool minimum) {
    const int32_t width = page.width, height = page.height;
    std::vector<uint8_t> across(static_cast<size_t>(width) * static_cast<size_t>(height));
    auto pick = [minimum](uint8_t a, uint8_t b) { return minimum ? std::min(a, b) : std::max(a, b); };
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = page.Row(y);
        uint8_t* out = across.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t value = row[x];
            if (x > 0) value = pick(value, row[x - 1]);
            if (x + 1 < width) value = pick(value, row[x + 1]);
            out[x] = value;
        }
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* middle = across.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        const uint8_t* above = y > 0 ? middle - width : nullptr;
        const uint8_t* below = y + 1 < height ? middle + width : nullptr;
        uint8_t* out = page.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t value = middle[x];
            if (above != nullptr) value = pick(value, above[x]);
            if (below != nullptr) value = pick(value, below[x]);
            out[x] = value;
        }
    }
}

struct Choice {
    int32_t x;
    int32_t y;
};

// Which pixel of the neighbourhood of (x, y) the operation takes. Ties go to the first pixel in
// reading order, the centre counting as first.
Choice ChooseSource(const std::vector<uint8_t>& keys, int32_t width, int32_t height, int32_t x, int32_t y,
                    Morphology operation) {
    const auto key = [&](int32_t px, int32_t py) { return keys[static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)]; };
    const uint8_t centre = key(x, y);
    Choice darkest{-1, -1}, lightest{-1, -1};
    int32_t darkValue = 256, lightValue = -1;
    for (int32_t ny = std::max(0, y - 1); ny <= std::min(height - 1, y + 1); ++ny) {
        for (int32_t nx = std::max(0, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
            if (nx == x && ny == y) continue;
            const int32_t value = key(nx, ny);
            if (value < darkValue) {
                darkValue = value;
                darkest = {nx, ny};
            }
            if (value > lightValue) {
                lightValue = value;
                lightest = {nx, ny};
            }
        }
    }
    if (darkest.x < 0) return {x, y};  // a 1 x 1 page has no neighbours
    switch (operation) {
        case Morphology::Dilate:
            return darkValue < centre ? darkest : Choice{x, y};
        case Morphology::Erode:
            return lightValue > centre ? lightest : Choice{x, y};
        case Morphology::Despeckle:
            if (centre < darkValue) return darkest;
            if (centre > lightValue) return lightest;
            return {x, y};
    }
    return {x, y};
}

}  // namespace

int32_t GreyOf(uint8_t blue, uint8_t green, uint8_t red) {
    const GreyWeights& weights = Weights();
    return static_cast<int32_t>(weights.red[red] + weights.green[green] + weights.blue[blue]);
}

void ConvertToGrey(Page& page) {
    if (page.HasGreyRamp()) return;
    const std::vector<uint8_t> keys = GreyKeys(page);
    Page grey;
    grey.Allocate(page.width, page.height, 8);
    grey.SetGreyRamp();
    for (int32_t y = 0; y < page.height; ++y) {
        std::memcpy(grey.Row(y), keys.data() + static_cast<size_t>(y) * static_cast<size_t>(page.width),
                    static_cast<size_t>(page.width));
    }
    page = std::move(grey);
}

void ApplyMorphology(Page& page, Morphology operation) {
    if (operation != Morphology::Despeckle && page.HasGreyRamp()) {
        GreyMinMax(page, operation == Morphology::Dilate);
        return;
    }
    const std::vector<uint8_t> keys = GreyKeys(page);
    const Page source = page;
    for (int32_t y = 0; y < page.height; ++y) {
        for (int32_t x = 0; x < page.width; ++x) {
            const Choice from = ChooseSource(keys, page.width, page.height, x, y, operation);
            if (from.x != x || from.y != y) CopyPixel(source, from.x, from.y, page, x, y);
        }
    }
}

}  // namespace kivimage
