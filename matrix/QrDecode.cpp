#include "matrix/QrDecode.h"

#include <algorithm>
#include <bitset>
#include <cstdlib>

#include "image/BarImage.h"
#include "matrix/MatrixGeometry.h"
#include "matrix/QrTables.h"

namespace {

constexpr int32_t kQrSymbologyId = 15;
constexpr uint32_t kFormatMask = 0x5412;
constexpr int32_t kMaxFormatErrors = 3;
constexpr char kAlphanumericTable[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
// Level index from the two format bits: 01 -> L, 00 -> M, 11 -> Q, 10 -> H.
constexpr int32_t kLevelFromFormatBits[4] = {1, 0, 3, 2};

bool IsValidVersion(int32_t version) { return version >= 1 && version <= 40; }

int32_t TotalCodewords(int32_t version) { return kQrVersions[static_cast<size_t>(version) - 1].totalCodewords; }

const QrBlockLayout* BlockLayout(int32_t version, int32_t level) {
    if (!IsValidVersion(version) || level < 0 || level > 3) return nullptr;
    const QrBlockLayout& layout = kQrBlocks[static_cast<size_t>(version - 1) * 4 + level];
    if (layout.version != version || layout.level != level) return nullptr;
    return &layout;
}

// Reads bits most significant first; never past the last codeword.
class BitReader {
public:
    BitReader(const int32_t* codewords, int32_t count) : codewords_(codewords), count_(count) {}
    int64_t Remaining() const { return 8 * static_cast<int64_t>(count_) - position_; }
    bool Read(int32_t bits, int32_t& value) {
        if (bits < 0 || bits > 31 || Remaining() < bits) return false;
        value = 0;
        for (int32_t i = 0; i < bits; ++i) {
            const int32_t byte = codewords_[position_ >> 3] & 0xFF;
            value = (value << 1) | ((byte >> (7 - (position_ & 7))) & 1);
            ++position_;
        }
        return true;
    }

private:
    const int32_t* codewords_;
    int32_t count_;
    int64_t position_ = 0;
};

// Bits of a segment's character count for the version: versions 1-9, 10-26, 27-40.
int32_t CountBits(int32_t version, int32_t small, int32_t medium, int32_t large) {
    if (version <= 9) return small;
    if (version <= 26) return medium;
    return large;
}

void AppendPadded(std::string& text, int32_t value, int32_t digits) {
    std::string number = std::to_string(value);
    if (static_cast<int32_t>(number.size()) < digits) number.insert(0, digits - number.size(), '0');
    text += number;
}

bool DecodeNumeric(BitReader& reader, int32_t version, std::string& text) {
    int32_t count = 0;
    if (!reader.Read(CountBits(version, 10, 12, 14), count)) return false;
    int32_t value = 0;
    for (; count >= 3; count -= 3) {
        if (!reader.Read(10, value)) return false;
        AppendPadded(text, value, 3);
    }
    if (count == 2) {
        if (!reader.Read(7, value)) return false;
        AppendPadded(text, value, 2);
    } else if (count == 1) {
        if (!reader.Read(4, value)) return false;
        AppendPadded(text, value, 1);
    }
    return true;
}

bool DecodeAlphanumeric(BitReader& reader, int32_t version, std::string& text) {
    int32_t count = 0;
    if (!reader.Read(CountBits(version, 9, 11, 13), count)) return false;
    int32_t value = 0;
    for (; count >= 2; count -= 2) {
        if (!reader.Read(11, value)) return false;
        // 45 * 45 = 2025: a first character beyond the table is written as NUL.
        text += value / 45 < 45 ? kAlphanumericTable[value / 45] : '\0';
        text += kAlphanumericTable[value % 45];
    }
    if (count == 1) {
        if (!reader.Read(6, value)) return false;
        text += kAlphanumericTable[value % 45];
    }
    return true;
}

bool DecodeByte(BitReader& reader, int32_t version, std::string& text) {
    int32_t count = 0;
    if (!reader.Read(version <= 9 ? 8 : 16, count)) return false;
    if (reader.Remaining() < 8 * static_cast<int64_t>(count)) return false;
    int32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        reader.Read(8, value);
        text += static_cast<char>(static_cast<uint8_t>(value));
    }
    return true;
}

bool DecodeKanji(BitReader& reader, int32_t version, std::string& text) {
    int32_t count = 0;
    if (!reader.Read(CountBits(version, 8, 10, 12), count)) return false;
    if (reader.Remaining() < 13 * static_cast<int64_t>(count)) return false;
    int32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        reader.Read(13, value);
        // Shift JIS: 0x8140..0x9FFC below row 31, 0xE040..0xEBBF from it on.
        int32_t code = value / 192 * 256 + value % 192;
        code += value / 192 > 30 ? 0xC140 : 0x8140;
        text += static_cast<char>(static_cast<uint8_t>(code >> 8));
        text += static_cast<char>(static_cast<uint8_t>(code & 0xFF));
    }
    return true;
}

// GB 2312 characters (the Hanzi mode of the Chinese QR Code standard): a 4-bit subset, 1 for
// GB 2312, then the count and 13 bits per character; the two GB 2312 bytes are appended.
bool DecodeHanzi(BitReader& reader, int32_t version, std::string& text) {
    int32_t subset = 0, count = 0;
    if (!reader.Read(4, subset) || subset != 1) return false;
    if (!reader.Read(CountBits(version, 8, 10, 12), count)) return false;
    if (reader.Remaining() < 13 * static_cast<int64_t>(count)) return false;
    int32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        reader.Read(13, value);
        int32_t code = value / 0x60 * 256 + value % 0x60;
        code += code < 0x0A00 ? 0xA1A1 : 0xA6A1;
        text += static_cast<char>(static_cast<uint8_t>(code >> 8));
        text += static_cast<char>(static_cast<uint8_t>(code & 0xFF));
    }
    return true;
}

bool SkipEciDesignator(BitReader& reader) {
    int32_t bit = 0;
    int32_t skipped = 0;
    if (!reader.Read(1, bit)) return false;
    if (bit == 0) return reader.Read(7, skipped);
    if (!reader.Read(1, bit)) return false;
    return reader.Read(bit == 0 ? 14 : 22, skipped);
}

int32_t HammingDistance(uint32_t a, uint32_t b) { return static_cast<int32_t>(std::bitset<32>(a ^ b).count()); }

}  // namespace

bool DecodeQrBitStream(const int32_t* codewords, int32_t count, int32_t version, std::string& text) {
    text.clear();
    if ((codewords == nullptr && count != 0) || count < 0 || !IsValidVersion(version)) return false;
    BitReader reader(codewords, count);
    try {
        int32_t skipped = 0;
        while (reader.Remaining() >= 4) {
            int32_t mode = 0;
            reader.Read(4, mode);
            bool ok = true;
            switch (mode) {
                case 0: return true;  // terminator
                case 1: ok = DecodeNumeric(reader, version, text); break;
                case 2: ok = DecodeAlphanumeric(reader, version, text); break;
                case 3: ok = reader.Read(16, skipped); break;  // structured append: index, total, parity
                case 4: ok = DecodeByte(reader, version, text); break;
                case 5: break;  // FNC1 in first position
                case 7:
                case 14:
                case 15: ok = SkipEciDesignator(reader); break;
                case 8: ok = DecodeKanji(reader, version, text); break;
                case 9: ok = reader.Read(8, skipped); break;  // FNC1 in second position: application indicator
                case 13: ok = DecodeHanzi(reader, version, text); break;
                default: ok = false; break;
            }
            if (!ok) {
                text.clear();
                return false;
            }
        }
        return true;
    } catch (...) {
        text.clear();
        return false;
    }
}

FunctionPatternMap BuildFunctionPatternMap(int32_t version) {
    FunctionPatternMap map;
    if (!IsValidVersion(version)) return map;
    const int32_t n = QrSymbolSize(version);
    map.size = n;
    map.cells.assign(static_cast<size_t>(n) * n, 0);
    auto fill = [&map](int32_t row0, int32_t row1, int32_t column0, int32_t column1, uint8_t value) {
        for (int32_t row = row0; row <= row1; ++row) {
            for (int32_t column = column0; column <= column1; ++column) {
                map.cells[static_cast<size_t>(row) * map.size + column] = value;
            }
        }
    };
    fill(6, 6, 9, n - 9, 2);
    fill(9, n - 9, 6, 6, 2);
    fill(0, 8, 0, 8, 1);
    fill(0, 8, n - 8, n - 1, 1);
    fill(n - 8, n - 1, 0, 8, 1);
    if (version >= 7) {
        fill(0, 6, n - 11, n - 9, 1);
        fill(n - 11, n - 9, 0, 6, 1);
        map.cells[static_cast<size_t>(6) * n + (n - 11)] = 2;
    }
    const QrVersionInfo& info = kQrVersions[static_cast<size_t>(version) - 1];
    const int32_t count = info.alignmentCount;
    for (int32_t j = 0; j < count; ++j) {
        for (int32_t k = 0; k < count; ++k) {
            const bool onFinder = (j == 0 && k == 0) || (j == 0 && k == count - 1) || (j == count - 1 && k == 0);
            if (onFinder) continue;
            const int32_t column = info.alignmentCentres[j], row = info.alignmentCentres[k];
            fill(row - 2, row + 2, column - 2, column + 2, 3);
        }
    }
    return map;
}

namespace {

// Right column of the two-column strip holding `column`; column 6 belongs to no strip.
int32_t StripRightColumn(int32_t column) {
    if (column > 6) return column % 2 == 0 ? column : column + 1;
    return column % 2 == 1 ? column : column + 1;
}

// Strips are counted from the right; even strips run upward.
int32_t StripIndex(int32_t rightColumn, int32_t n) {
    if (rightColumn > 6) return (n - 1 - rightColumn) / 2;
    return (n - 7) / 2 + (5 - rightColumn) / 2;
}

// Moves to the next module of the walk, function modules included; false past the last one.
// (Module (0, 0) itself is passed on the way, so the end cannot be told by position.)
bool StepPlacement(ModulePosition& p, int32_t n) {
    const int32_t right = StripRightColumn(p.column);
    if (p.column == right) {
        p = {right - 1, p.row};
        return true;
    }
    const bool upward = StripIndex(right, n) % 2 == 0;
    const int32_t nextRow = upward ? p.row - 1 : p.row + 1;
    if (nextRow >= 0 && nextRow < n) {
        p = {right, nextRow};
        return true;
    }
    if (right == 1) return false;
    p = {right == 8 ? 5 : right - 2, p.row};
    return true;
}

}  // namespace

ModulePosition NextDataModule(ModulePosition position, const FunctionPatternMap& map) {
    const int32_t n = map.size;
    if (n < 21) return {0, 0};
    ModulePosition p = position;
    if (p == ModulePosition{0, 0}) {
        p = {n - 1, n - 1};
        if (map.At(p.column, p.row) == 0) return p;
    } else if (p.column < 0 || p.row < 0 || p.column >= n || p.row >= n || p.column == 6) {
        return {0, 0};
    }
    while (StepPlacement(p, n)) {
        if (map.At(p.column, p.row) == 0) return p;
    }
    return {0, 0};
}

bool MaskCondition(int32_t mask, int32_t i, int32_t j) {
    switch (mask) {
        case 0: return (i + j) % 2 == 0;
        case 1: return i % 2 == 0;
        case 2: return j % 3 == 0;
        case 3: return (i + j) % 3 == 0;
        case 4: return (i / 2 + j / 3) % 2 == 0;
        case 5: return (i * j) % 2 + (i * j) % 3 == 0;
        case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
        case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
        default: return false;
    }
}

bool DecodeFormatValue(uint32_t value, FormatCandidate& candidate) {
    const uint32_t x = (value ^ kFormatMask) & 0x7FFF;
    int32_t bestDistance = 16;
    int32_t bestEntry = -1;
    for (int32_t entry = 0; entry < static_cast<int32_t>(kQrFormatCodewords.size()); ++entry) {
        const int32_t distance = HammingDistance(x, kQrFormatCodewords[entry]);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestEntry = entry;
        }
    }
    if (bestEntry < 0 || bestDistance > kMaxFormatErrors) return false;
    candidate.level = kLevelFromFormatBits[(bestEntry >> 3) & 3];
    candidate.mask = bestEntry & 7;
    candidate.errors = bestDistance;
    return true;
}

std::vector<FormatCandidate> DecodeFormatCopies(uint32_t copy1, uint32_t copy2) {
    std::vector<FormatCandidate> candidates;
    FormatCandidate first, second;
    const bool firstDecodes = DecodeFormatValue(copy1, first);
    if (copy1 == copy2) {
        if (firstDecodes) candidates.push_back(first);
        return candidates;
    }
    const bool secondDecodes = DecodeFormatValue(copy2, second);
    if (firstDecodes) candidates.push_back(first);
    if (secondDecodes) candidates.push_back(second);
    return candidates;
}

void ReadFormatCopies(const ModuleSampler& sampler, int32_t version, uint32_t& copy1, uint32_t& copy2) {
    const int32_t n = QrSymbolSize(version);
    copy1 = 0;
    copy2 = 0;
    auto bit = [&sampler](int32_t column, int32_t row) -> uint32_t { return sampler(column, row) ? 1u : 0u; };
    for (int32_t i = 0; i <= 5; ++i) copy1 |= bit(8, i) << i;
    copy1 |= bit(8, 7) << 6;
    copy1 |= bit(8, 8) << 7;
    copy1 |= bit(7, 8) << 8;
    for (int32_t i = 9; i <= 14; ++i) copy1 |= bit(14 - i, 8) << i;
    for (int32_t i = 0; i <= 7; ++i) copy2 |= bit(n - 1 - i, 8) << i;
    for (int32_t i = 8; i <= 14; ++i) copy2 |= bit(8, n - 15 + i) << i;
}

std::vector<std::vector<int32_t>> ExtractCodewords(const ModuleSampler& sampler, int32_t version,
                                                   const FunctionPatternMap& map, int32_t firstMask,
                                                   int32_t secondMask) {
    std::vector<std::vector<int32_t>> streams;
    if (!IsValidVersion(version) || map.size != QrSymbolSize(version)) return streams;
    const int32_t total = TotalCodewords(version);
    std::vector<int32_t> masks{firstMask};
    if (secondMask >= 0) masks.push_back(secondMask);
    streams.assign(masks.size(), std::vector<int32_t>(total, 0));

    int32_t byteIndex = 0;
    int32_t weight = 128;
    // Both masks in the same walk: every module is sampled once.
    for (ModulePosition p = NextDataModule({0, 0}, map); !(p == ModulePosition{0, 0}) && byteIndex < total;
         p = NextDataModule(p, map)) {
        const bool dark = sampler(p.column, p.row);
        for (size_t s = 0; s < masks.size(); ++s) {
            if (dark != MaskCondition(masks[s], p.row, p.column)) streams[s][byteIndex] |= weight;
        }
        weight >>= 1;
        if (weight == 0) {
            weight = 128;
            ++byteIndex;
        }
    }
    return streams;
}

bool DeinterleaveAndCorrect(const std::vector<int32_t>& stream, int32_t version, int32_t level,
                            ReedSolomonCodec& codec, std::vector<int32_t>& data) {
    data.clear();
    const QrBlockLayout* layout = BlockLayout(version, level);
    if (layout == nullptr) return false;
    const int32_t b1 = layout->blocks1, c1 = layout->total1, k1 = layout->data1;
    const int32_t b2 = layout->blocks2 < 0 ? 0 : layout->blocks2;
    const int32_t c2 = layout->total2, k2 = layout->data2;
    const int32_t blockCount = b1 + b2;
    const int32_t dataTotal = b1 * k1 + b2 * (b2 > 0 ? k2 : 0);
    const int32_t ecPerBlock = c1 - k1;
    // The table's group 2 holds one data codeword more than group 1 and the same check count.
    if (b2 > 0 && (k2 != k1 + 1 || c2 - k2 != ecPerBlock)) return false;
    if (static_cast<int32_t>(stream.size()) < dataTotal + blockCount * ecPerBlock) return false;

    std::vector<std::vector<int32_t>> blocks(blockCount);
    for (int32_t b = 0; b < blockCount; ++b) blocks[b].assign(b < b1 ? c1 : c2, 0);
    for (int32_t i = 0; i < k1; ++i) {
        for (int32_t b = 0; b < blockCount; ++b) blocks[b][i] = stream[static_cast<size_t>(i) * blockCount + b];
    }
    for (int32_t b = b1; b < blockCount; ++b) blocks[b][k2 - 1] = stream[static_cast<size_t>(k1) * blockCount + (b - b1)];
    for (int32_t b = 0; b < blockCount; ++b) {
        const int32_t dataCount = b < b1 ? k1 : k1 + 1;
        for (int32_t j = 0; j < ecPerBlock; ++j) {
            blocks[b][dataCount + j] = stream[static_cast<size_t>(dataTotal) + static_cast<size_t>(j) * blockCount + b];
        }
    }
    for (int32_t b = 0; b < blockCount; ++b) {
        const int32_t dataCount = b < b1 ? k1 : k1 + 1;
        const int32_t length = static_cast<int32_t>(blocks[b].size());
        if (codec.DecodeBlock(length - dataCount, blocks[b].data(), dataCount) < 0) {
            data.clear();
            return false;
        }
        data.insert(data.end(), blocks[b].begin(), blocks[b].begin() + dataCount);
    }
    return true;
}

bool DecodeModuleMatrix(const ModuleSampler& sampler, int32_t version, std::string& text) {
    if (!IsValidVersion(version)) return false;
    uint32_t copy1 = 0, copy2 = 0;
    ReadFormatCopies(sampler, version, copy1, copy2);
    const std::vector<FormatCandidate> formats = DecodeFormatCopies(copy1, copy2);
    if (formats.empty()) return false;
    const FunctionPatternMap map = BuildFunctionPatternMap(version);
    const auto streams =
        ExtractCodewords(sampler, version, map, formats[0].mask, formats.size() > 1 ? formats[1].mask : -1);
    ReedSolomonCodec codec(kQrSymbologyId);
    for (size_t s = 0; s < streams.size(); ++s) {
        std::vector<int32_t> data;
        if (!DeinterleaveAndCorrect(streams[s], version, formats[s].level, codec, data)) continue;
        if (DecodeQrBitStream(data.data(), static_cast<int32_t>(data.size()), version, text)) return true;
    }
    return false;
}

// ----- QrAttempt ------------------------------------------------------------------------------

QrAttempt::QrAttempt(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                     const BarImage& image, int32_t threshold)
    : threshold_(threshold), a_(a), b_(b), c_(c), image_(image) {}

QrAttempt::~QrAttempt() = default;

ReedSolomonCodec& QrAttempt::Codec() {
    if (codec_ == nullptr) codec_ = std::make_unique<ReedSolomonCodec>(kQrSymbologyId);
    return *codec_;
}

std::vector<int32_t> QrAttempt::VersionCandidates() const {
    const int32_t eB = EstimateVersion(a_, b_, image_, threshold_, true);
    const int32_t eC = EstimateVersion(a_, c_, image_, threshold_, false);
    const int32_t vB = eB % 256, vC = eC % 256;
    const int32_t errorsB = eB / 256, errorsC = eC / 256;
    if (vB != 0 && vC != 0 && vB != vC) {
        if (errorsB < errorsC) return {vB, vC};
        return {vC, vB};
    }
    if (vB != 0) return {vB};
    if (vC != 0) return {vC};
    return {};
}

std::vector<FormatCandidate> QrAttempt::ReadFormatInfo(int32_t version) const {
    if (!IsValidVersion(version)) return {};
    // The format modules lie beside the finders: an affine map through the three centres.
    const double l = 4.0 * version + 10;
    const Point& a = a_.centre;
    const Point& b = b_.centre;
    const Point& c = c_.centre;
    const ModuleSampler sampler = [&](int32_t column, int32_t row) {
        const double x = a.x + (column - 3) * (b.x - a.x) / l + (row - 3) * (c.x - a.x) / l;
        const double y = a.y + (column - 3) * (b.y - a.y) / l + (row - 3) * (c.y - a.y) / l;
        return image_.Pixel(TruncateCoordinate(x), TruncateCoordinate(y)) < threshold_;
    };
    uint32_t copy1 = 0, copy2 = 0;
    ReadFormatCopies(sampler, version, copy1, copy2);
    return DecodeFormatCopies(copy1, copy2);
}

std::vector<std::vector<int32_t>> QrAttempt::ExtractCodewords(int32_t version, const SamplingGrid& grid,
                                                              const FunctionPatternMap& map, int32_t firstMask,
                                                              int32_t secondMask, ModuleStretch stretch) const {
    const ModuleSampler sampler = [&](int32_t column, int32_t row) {
        const PointI p = ModuleToImage(grid, column, row, stretch);
        return image_.Pixel(p.x, p.y) < threshold_;
    };
    return ::ExtractCodewords(sampler, version, map, firstMask, secondMask);
}

bool QrAttempt::StretchRetry(const SamplingGrid& grid, const FunctionPatternMap& map,
                             const std::vector<FormatCandidate>& formats, std::string& text) {
    const int32_t secondMask = formats.size() > 1 ? formats[1].mask : -1;
    for (int32_t r = 1; r <= 4; ++r) {
        for (int32_t dx = -r; dx <= r; ++dx) {
            for (int32_t dy = -r; dy <= r; ++dy) {
                if (std::abs(dx) != r && std::abs(dy) != r) continue;
                auto streams = ExtractCodewords(1, grid, map, formats[0].mask, secondMask, {dx, dy});
                for (size_t s = 0; s < streams.size(); ++s) {
                    const QrBlockLayout* layout = BlockLayout(1, formats[s].level);
                    if (layout == nullptr) continue;
                    const int32_t k = layout->data1;
                    if (Codec().DecodeBlock(layout->total1 - k, streams[s].data(), k) < 0) continue;
                    if (DecodeQrBitStream(streams[s].data(), k, 1, text)) return true;
                }
            }
        }
    }
    return false;
}

bool QrAttempt::DecodeStreams(int32_t version, const SamplingGrid& grid, const FunctionPatternMap& map,
                              const std::vector<FormatCandidate>& formats, std::string& text) {
    const int32_t secondMask = formats.size() > 1 ? formats[1].mask : -1;
    const auto streams = ExtractCodewords(version, grid, map, formats[0].mask, secondMask, {});
    for (size_t s = 0; s < streams.size(); ++s) {
        std::vector<int32_t> data;
        if (!DeinterleaveAndCorrect(streams[s], version, formats[s].level, Codec(), data)) continue;
        if (DecodeQrBitStream(data.data(), static_cast<int32_t>(data.size()), version, text)) return true;
    }
    return false;
}

bool QrAttempt::TryVersion(int32_t version, std::string& text, std::unique_ptr<SamplingGrid>& grid) {
    const std::vector<FormatCandidate> formats = ReadFormatInfo(version);
    if (formats.empty()) return false;
    grid = std::make_unique<SamplingGrid>(BuildSamplingGrid(image_, version, threshold_, a_, b_, c_));
    const FunctionPatternMap map = BuildFunctionPatternMap(version);
    if (DecodeStreams(version, *grid, map, formats, text)) return true;
    return version == 1 && StretchRetry(*grid, map, formats, text);
}

bool QrAttempt::DecodeThroughGrid(std::unique_ptr<SamplingGrid> slanted, bool formatCopiesAgree,
                                  std::string& text, std::unique_ptr<SamplingGrid>& grid) {
    const SamplingGrid& g = *slanted;
    const ModuleSampler sampler = [&](int32_t column, int32_t row) {
        const PointI p = ModuleToImage(g, column, row);
        return image_.Pixel(p.x, p.y) < threshold_;
    };
    uint32_t copy1 = 0, copy2 = 0;
    ReadFormatCopies(sampler, g.version, copy1, copy2);
    std::vector<FormatCandidate> formats = DecodeFormatCopies(copy1, copy2);
    if (formatCopiesAgree) {
        FormatCandidate first, second;
        if (!DecodeFormatValue(copy1, first) || !DecodeFormatValue(copy2, second)) return false;
        if (first.level != second.level || first.mask != second.mask) return false;
        formats = {first};
    }
    if (formats.empty()) return false;
    if (!DecodeStreams(g.version, g, BuildFunctionPatternMap(g.version), formats, text)) return false;
    grid = std::move(slanted);
    return true;
}

// The fallback for a symbol seen at a slant, where the lattice through the finder centres drifts
// off the modules: the format and the codewords are read through one projective map, fixed by
// the finders and the far alignment pattern found for the estimate. (The estimate's neighbours
// put that pattern within a module of where the estimate does, so one search serves them all.)
// From version 7 on, the version information read through the map must name the version.
bool QrAttempt::TrySlanted(int32_t version, const Point* alignment, std::string& text,
                           std::unique_ptr<SamplingGrid>& grid) {
    if (version == 1) return TrySlantedVersionOne(text, grid);
    if (alignment == nullptr) return false;
    const int32_t n = QrSymbolSize(version);
    auto slanted = std::make_unique<SamplingGrid>(PerspectiveGridThrough(
        image_, version, threshold_, a_, b_, c_, GridNode{n - 7, n - 7, alignment->x, alignment->y}));
    if (!slanted->perspective.valid) return false;
    if (version >= 7 && ReadVersionInformation(*slanted) % 256 != version) return false;
    return DecodeThroughGrid(std::move(slanted), false, text, grid);
}

// Version 1 has no alignment pattern to fix the map's fourth point: module (17, 17), predicted
// from the finders' centres and sizes, is moved in half-module steps, ring by ring up to 3
// modules, until the symbol decodes. Of so many trials a random one reads a format copy within
// 3 bit errors about every other time, so both copies must name the same format.
bool QrAttempt::TrySlantedVersionOne(std::string& text, std::unique_ptr<SamplingGrid>& grid) {
    constexpr int32_t kRings = 6;
    const Point& a = a_.centre;
    const Point& b = b_.centre;
    const Point& c = c_.centre;
    // Image displacement of half a module along the symbol's columns and rows (14 modules apart).
    const double cx = (b.x - a.x) / 28, cy = (b.y - a.y) / 28;
    const double rx = (c.x - a.x) / 28, ry = (c.y - a.y) / 28;
    Point start{b.x + c.x - a.x, b.y + c.y - a.y};
    PredictForeshortened(a_, b_, c_, 1, 17, 17, start);
    const double x0 = start.x, y0 = start.y;
    for (int32_t r = 0; r <= kRings; ++r) {
        for (int32_t i = -r; i <= r; ++i) {
            for (int32_t j = -r; j <= r; ++j) {
                if (std::abs(i) != r && std::abs(j) != r) continue;
                const GridNode fourth{17, 17, x0 + i * cx + j * rx, y0 + i * cy + j * ry};
                auto slanted = std::make_unique<SamplingGrid>(
                    PerspectiveGridThrough(image_, 1, threshold_, a_, b_, c_, fourth));
                if (!slanted->perspective.valid) continue;
                if (DecodeThroughGrid(std::move(slanted), true, text, grid)) return true;
            }
        }
    }
    return false;
}

// The estimates and their neighbours, since the finder spacing of a slanted symbol misleads the
// estimate: each is tried with the far alignment pattern found for its estimate.
bool QrAttempt::TrySlantedVersions(const std::vector<int32_t>& estimates, std::string& text,
                                   std::unique_ptr<SamplingGrid>& grid) {
    std::vector<int32_t> tried;
    for (int32_t estimate : estimates) {
        Point alignment;
        const bool found = LocateFarAlignment(image_, estimate, threshold_, a_, b_, c_, alignment);
        for (int32_t offset : {0, -1, 1, -2, 2}) {
            const int32_t version = estimate + offset;
            if (!IsValidVersion(version) || std::find(tried.begin(), tried.end(), version) != tried.end()) continue;
            if (version != 1 && !found) continue;
            tried.push_back(version);
            if (TrySlanted(version, found ? &alignment : nullptr, text, grid)) return true;
        }
    }
    return false;
}

std::unique_ptr<SymbolCandidate> QrAttempt::Run(bool rightAngled) {
    const std::vector<int32_t> estimates = VersionCandidates();
    std::string text;
    std::unique_ptr<SamplingGrid> grid;
    bool decoded = false;
    for (int32_t version : estimates) {
        if (rightAngled && IsValidVersion(version) && TryVersion(version, text, grid)) {
            decoded = true;
            break;
        }
    }
    if (!decoded && !TrySlantedVersions(estimates, text, grid)) return nullptr;
    const Quad quad = CornerQuad(grid->version, *grid);
    return BuildMatrixResult(text, kQrSymbologyId, threshold_, 0, 0, 0, quad);
}
