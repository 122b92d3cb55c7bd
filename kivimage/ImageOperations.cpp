#include "kivimage/ImageOperations.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kivimage {

namespace {

// Each channel value times its weight. Adding the three in the formula's order (red, green,
// blue) gives exactly the double the formula computes, so the look-ups truncate the same way.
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

// The grey values of row y, through the palette greys at 1 and 8 bits.
void GreyRowOf(const Page& page, const std::array<uint8_t, 256>& greys, int32_t y, uint8_t* out) {
    const uint8_t* row = page.Row(y);
    const int32_t width = page.width;
    switch (page.bpp) {
        case 1:
            for (int32_t x = 0; x < width; ++x) out[x] = greys[BitAt(row, x) ? 1 : 0];
            break;
        case 8:
            for (int32_t x = 0; x < width; ++x) out[x] = greys[row[x]];
            break;
        default:
            GreyRowFromColour(row, page.bpp / 8, width, out);
    }
}

// The grey value of every pixel, top row first, width x height bytes.
std::vector<uint8_t> GreyKeys(const Page& page) {
    std::vector<uint8_t> keys(static_cast<size_t>(page.width) * static_cast<size_t>(page.height));
    const std::array<uint8_t, 256> greys = PaletteGreys(page);
    for (int32_t y = 0; y < page.height; ++y) {
        GreyRowOf(page, greys, y, keys.data() + static_cast<size_t>(y) * static_cast<size_t>(page.width));
    }
    return keys;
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

// The eight neighbours in reading order, and the darkest and lightest of them. The centre wins
// every tie; among the neighbours the first in reading order does.
constexpr int32_t kNeighbourX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int32_t kNeighbourY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int32_t kCentre = -1;

struct Neighbourhood {
    int32_t darkest = 256, lightest = -1;
    int32_t darkAt = kCentre, lightAt = kCentre;  // neighbour numbers 0..7

    void Consider(int32_t value, int32_t neighbour) {
        const bool darker = value < darkest, lighter = value > lightest;
        darkest = darker ? value : darkest;
        darkAt = darker ? neighbour : darkAt;
        lightest = lighter ? value : lightest;
        lightAt = lighter ? neighbour : lightAt;
    }
};

// The neighbour whose value the centre takes, or kCentre.
inline int32_t ChooseNeighbour(int32_t centre, const Neighbourhood& around, Morphology operation) {
    if (around.darkAt == kCentre) return kCentre;  // no neighbours: a 1 x 1 page
    switch (operation) {
        case Morphology::Dilate:
            return around.darkest < centre ? around.darkAt : kCentre;
        case Morphology::Erode:
            return around.lightest > centre ? around.lightAt : kCentre;
        case Morphology::Despeckle:
            if (centre < around.darkest) return around.darkAt;
            if (centre > around.lightest) return around.lightAt;
            return kCentre;
    }
    return kCentre;
}

// Pixel size and operation are template arguments, so the inner loop has neither a call nor a
// switch.
template <size_t BytesPerPixel, Morphology Operation>
void MorphologyByKeysOf(Page& page) {
    const int32_t width = page.width, height = page.height;
    const std::vector<uint8_t> keys = GreyKeys(page);
    const Page source = page;
    ptrdiff_t keyOffsets[8];
    for (int32_t k = 0; k < 8; ++k) keyOffsets[k] = static_cast<ptrdiff_t>(kNeighbourY[k]) * width + kNeighbourX[k];
    for (int32_t y = 0; y < height; ++y) {
        const bool borderRow = y == 0 || y == height - 1;
        uint8_t* to = page.Row(y);
        const uint8_t* sourceRows[3] = {y > 0 ? source.Row(y - 1) : nullptr, source.Row(y),
                                        y + 1 < height ? source.Row(y + 1) : nullptr};
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* key = keys.data() + static_cast<ptrdiff_t>(y) * width + x;
            Neighbourhood around;
            if (borderRow || x == 0 || x == width - 1) {
                for (int32_t k = 0; k < 8; ++k) {
                    const int32_t nx = x + kNeighbourX[k], ny = y + kNeighbourY[k];
                    if (nx >= 0 && nx < width && ny >= 0 && ny < height) around.Consider(key[keyOffsets[k]], k);
                }
            } else {
                for (int32_t k = 0; k < 8; ++k) around.Consider(key[keyOffsets[k]], k);
            }
            const int32_t chosen = ChooseNeighbour(*key, around, Operation);
            if (chosen == kCentre) continue;
            const uint8_t* pixel = sourceRows[1 + kNeighbourY[chosen]] + static_cast<ptrdiff_t>(x + kNeighbourX[chosen]) * BytesPerPixel;
            std::memcpy(to + static_cast<size_t>(x) * BytesPerPixel, pixel, BytesPerPixel);
        }
    }
}

template <size_t BytesPerPixel>
void MorphologyByKeysWith(Page& page, Morphology operation) {
    switch (operation) {
        case Morphology::Dilate:
            return MorphologyByKeysOf<BytesPerPixel, Morphology::Dilate>(page);
        case Morphology::Erode:
            return MorphologyByKeysOf<BytesPerPixel, Morphology::Erode>(page);
        case Morphology::Despeckle:
            return MorphologyByKeysOf<BytesPerPixel, Morphology::Despeckle>(page);
    }
}

// The operation on any page of 8 bits or more: grey keys decide, whole pixels are copied.
void MorphologyByKeys(Page& page, Morphology operation) {
    switch (page.bpp) {
        case 8:
            return MorphologyByKeysWith<1>(page, operation);
        case 24:
            return MorphologyByKeysWith<3>(page, operation);
        default:
            return MorphologyByKeysWith<4>(page, operation);
    }
}

// Speck removal on an 8-bit grey page: each pixel clamped to the range of its neighbours.
void GreyDespeckle(Page& page) {
    const int32_t width = page.width, height = page.height;
    if (width < 3 || height < 3) {
        MorphologyByKeys(page, Morphology::Despeckle);
        return;
    }
    const Page source = page;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* to = page.Row(y);
        if (y == 0 || y == height - 1) continue;  // done below with the border columns
        const uint8_t* above = source.Row(y - 1);
        const uint8_t* row = source.Row(y);
        const uint8_t* below = source.Row(y + 1);
        for (int32_t x = 1; x < width - 1; ++x) {
            uint8_t low = std::min(std::min(above[x - 1], above[x]), std::min(above[x + 1], row[x - 1]));
            low = std::min(low, std::min(std::min(row[x + 1], below[x - 1]), std::min(below[x], below[x + 1])));
            uint8_t high = std::max(std::max(above[x - 1], above[x]), std::max(above[x + 1], row[x - 1]));
            high = std::max(high, std::max(std::max(row[x + 1], below[x - 1]), std::max(below[x], below[x + 1])));
            to[x] = std::min(std::max(row[x], low), high);
        }
    }
    // The border pixels, against the neighbours that exist.
    auto clampBorder = [&](int32_t x, int32_t y) {
        uint8_t low = 255, high = 0;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t nx = x + kNeighbourX[k], ny = y + kNeighbourY[k];
            if (nx < 0 || nx >= width || ny < 0 || ny >= height) continue;
            low = std::min(low, source.Row(ny)[nx]);
            high = std::max(high, source.Row(ny)[nx]);
        }
        page.Row(y)[x] = std::min(std::max(source.Row(y)[x], low), high);
    };
    for (int32_t x = 0; x < width; ++x) {
        clampBorder(x, 0);
        clampBorder(x, height - 1);
    }
    for (int32_t y = 1; y < height - 1; ++y) {
        clampBorder(0, y);
        clampBorder(width - 1, y);
    }
}

// 1-bit pages work on packed bits. Rows are turned into ink bits (1 = the darker palette entry)
// with a neutral byte at each end and neutral padding bits, so pixels outside count as absent.
class InkRows {
public:
    InkRows(const Page& page, bool inkIsSet, uint8_t neutral)
        : bytes_((static_cast<size_t>(page.width) + 7) / 8) {
        rows_.assign(static_cast<size_t>(page.height + 2) * (bytes_ + 2), neutral);
        const uint8_t flip = inkIsSet ? 0x00 : 0xFF;
        const uint8_t padding = static_cast<uint8_t>(page.width % 8 == 0 ? 0 : 0xFF >> (page.width % 8));
        for (int32_t y = 0; y < page.height; ++y) {
            uint8_t* ink = Row(y);
            const uint8_t* stored = page.Row(y);
            for (size_t i = 0; i < bytes_; ++i) ink[i] = static_cast<uint8_t>(stored[i] ^ flip);
            ink[bytes_ - 1] = static_cast<uint8_t>((ink[bytes_ - 1] & ~padding) | (neutral & padding));
        }
    }
    // Row y (-1 and height allowed: all neutral), indexable from -1 to bytes.
    uint8_t* Row(int32_t y) { return rows_.data() + static_cast<size_t>(y + 1) * (bytes_ + 2) + 1; }
    size_t Bytes() const { return bytes_; }

private:
    size_t bytes_;
    std::vector<uint8_t> rows_;
};

// Each bit of the result holds the ink of the pixel to the left (or right) of it.
inline uint8_t LeftNeighbours(const uint8_t* row, size_t i) {
    return static_cast<uint8_t>((row[i] >> 1) | (row[static_cast<ptrdiff_t>(i) - 1] << 7));
}
inline uint8_t RightNeighbours(const uint8_t* row, size_t i) {
    return static_cast<uint8_t>((row[i] << 1) | (row[i + 1] >> 7));
}

void MorphologyOnBits(Page& page, Morphology operation) {
    const std::array<uint8_t, 256> greys = PaletteGreys(page);
    if (greys[0] == greys[1]) return;  // one grey: no pixel is darker than another
    const bool inkIsSet = greys[1] < greys[0];
    if (page.width == 1 && page.height == 1) return;
    InkRows orRows(page, inkIsSet, 0x00);    // outside adds no ink
    InkRows andRows(page, inkIsSet, 0xFF);   // outside takes no ink away
    const size_t bytes = orRows.Bytes();
    const uint8_t flip = inkIsSet ? 0x00 : 0xFF;
    for (int32_t y = 0; y < page.height; ++y) {
        uint8_t* stored = page.Row(y);
        for (size_t i = 0; i < bytes; ++i) {
            uint8_t ink = 0;
            const uint8_t centre = orRows.Row(y)[i];
            switch (operation) {
                case Morphology::Dilate: {
                    ink = centre;
                    for (int32_t dy = -1; dy <= 1; ++dy) {
                        const uint8_t* row = orRows.Row(y + dy);
                        ink |= static_cast<uint8_t>(LeftNeighbours(row, i) | row[i] | RightNeighbours(row, i));
                    }
                    break;
                }
                case Morphology::Erode: {
                    ink = andRows.Row(y)[i];
                    for (int32_t dy = -1; dy <= 1; ++dy) {
                        const uint8_t* row = andRows.Row(y + dy);
                        ink &= static_cast<uint8_t>(LeftNeighbours(row, i) & row[i] & RightNeighbours(row, i));
                    }
                    break;
                }
                case Morphology::Despeckle: {
                    // Ink stays where a neighbour has ink; paper turns to ink where all neighbours have it.
                    uint8_t anyInk = static_cast<uint8_t>(LeftNeighbours(orRows.Row(y), i) | RightNeighbours(orRows.Row(y), i));
                    uint8_t allInk = static_cast<uint8_t>(LeftNeighbours(andRows.Row(y), i) & RightNeighbours(andRows.Row(y), i));
                    for (int32_t dy : {-1, 1}) {
                        const uint8_t* anyRow = orRows.Row(y + dy);
                        const uint8_t* allRow = andRows.Row(y + dy);
                        anyInk |= static_cast<uint8_t>(LeftNeighbours(anyRow, i) | anyRow[i] | RightNeighbours(anyRow, i));
                        allInk &= static_cast<uint8_t>(LeftNeighbours(allRow, i) & allRow[i] & RightNeighbours(allRow, i));
                    }
                    ink = static_cast<uint8_t>((centre & anyInk) | (~centre & allInk));
                    break;
                }
            }
            stored[i] = static_cast<uint8_t>(ink ^ flip);
        }
        if (page.width % 8 != 0) stored[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - page.width % 8));
    }
}

}  // namespace

int32_t GreyOf(uint8_t blue, uint8_t green, uint8_t red) {
    const GreyWeights& weights = Weights();
    return static_cast<int32_t>(weights.red[red] + weights.green[green] + weights.blue[blue]);
}

void GreyRowFromColour(const uint8_t* colour, int32_t bytesPerPixel, int32_t width, uint8_t* grey) {
    const GreyWeights& weights = Weights();
    const size_t step = static_cast<size_t>(bytesPerPixel);
    for (int32_t x = 0; x < width; ++x, colour += step) {
        grey[x] = static_cast<uint8_t>(weights.red[colour[2]] + weights.green[colour[1]] + weights.blue[colour[0]]);
    }
}

// Pages of 8 bits are turned to grey through their palette in place; other depths get a new
// grey page made row by row, so a page is never held in more than its old and its new form.
void ConvertToGrey(Page& page) {
    if (page.HasGreyRamp()) return;
    const std::array<uint8_t, 256> greys = PaletteGreys(page);
    if (page.bpp == 8) {
        for (int32_t y = 0; y < page.height; ++y) GreyRowOf(page, greys, y, page.Row(y));
        page.SetGreyRamp();
        return;
    }
    Page grey;
    grey.Allocate(page.width, page.height, 8);
    grey.SetGreyRamp();
    for (int32_t y = 0; y < page.height; ++y) GreyRowOf(page, greys, y, grey.Row(y));
    page = std::move(grey);
}

void ApplyMorphology(Page& page, Morphology operation) {
    if (page.bpp == 1) {
        MorphologyOnBits(page, operation);
    } else if (page.HasGreyRamp()) {
        if (operation == Morphology::Despeckle) {
            GreyDespeckle(page);
        } else {
            GreyMinMax(page, operation == Morphology::Dilate);
        }
    } else {
        MorphologyByKeys(page, operation);
    }
}

}  // namespace kivimage
