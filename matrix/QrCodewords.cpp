/*
 * Turns the sampled modules of a QR symbol into text. The two format copies give up to two
 * candidates of level and mask, and the function pattern map lists the modules that carry data in
 * placement order. One pass over that list builds an unmasked codeword stream per candidate. Each
 * stream is split into its blocks, corrected and handed to the bit stream decoder, and the first
 * candidate that gets through ends the search. The map must be built for the version being read.
 */
#include "matrix/QrCodewords.h"

#include <algorithm>

#include "matrix/QrBitStream.h"

namespace {

constexpr uint32_t kFormatMask = 0x5412;
constexpr int32_t kMaxFormatErrors = 3;
// Level index from the two format bits: 01 -> L, 00 -> M, 11 -> Q, 10 -> H.
constexpr int32_t kLevelFromFormatBits[4] = {1, 0, 3, 2};

int32_t TotalCodewords(int32_t version) { return kQrVersions[static_cast<size_t>(version) - 1].totalCodewords; }

std::vector<ModulePosition> WalkDataModules(const FunctionPatternMap& map) {
    std::vector<ModulePosition> modules;
    for (ModulePosition p = NextDataModule({0, 0}, map); !(p == ModulePosition{0, 0}); p = NextDataModule(p, map)) {
        modules.push_back(p);
    }
    return modules;
}

}  // namespace

const QrBlockLayout* BlockLayout(int32_t version, int32_t level) {
    if (!IsValidQrVersion(version) || level < 0 || level > 3) return nullptr;
    // The index assumes four rows per version in level order: version 5, level 2 is row 4 * 4 + 2
    // = 18. The row's own version and level are then compared, so a misplaced row gives nullptr.
    const QrBlockLayout& layout = kQrBlocks[static_cast<size_t>(version - 1) * 4 + level];
    if (layout.version != version || layout.level != level) return nullptr;
    return &layout;
}

// Later fills overwrite earlier ones, so alignment patterns replace the timing modules they cover.
// The walk only tells zero from nonzero and must run last, on the finished cells.
FunctionPatternMap BuildFunctionPatternMap(int32_t version) {
    FunctionPatternMap map;
    if (!IsValidQrVersion(version)) return map;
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
            // Every centre column is paired with every centre row, but finders hold three corners.
            // With centres 6, 22 and 38 in version 7, nine pairs less three leave six patterns.
            const bool onFinder = (j == 0 && k == 0) || (j == 0 && k == count - 1) || (j == count - 1 && k == 0);
            if (onFinder) continue;
            const int32_t column = info.alignmentCentres[j], row = info.alignmentCentres[k];
            fill(row - 2, row + 2, column - 2, column + 2, 3);
        }
    }
    map.dataModules = WalkDataModules(map);
    return map;
}

namespace {

// Right column of the two-column strip holding `column`; column 6 belongs to no strip.
int32_t StripRightColumn(int32_t column) {
    // Leaving out column 6 shifts the pairing: right of it a strip's right column is even, left of
    // it odd. Column 7 gives 8, and column 4 gives 5.
    if (column > 6) return column % 2 == 0 ? column : column + 1;
    return column % 2 == 1 ? column : column + 1;
}

// Strips are counted from the right; even strips run upward.
int32_t StripIndex(int32_t rightColumn, int32_t n) {
    // For n = 21, the strips at 20 down to 8 get 0 to 6, and those at 5, 3 and 1 get 7 to 9, so
    // the direction keeps alternating across column 6.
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
    // At the top or bottom edge the row stays and the next strip runs the other way. From 8 the
    // walk goes to 5, since 8 - 2 would land on the timing column.
    p = {right == 8 ? 5 : right - 2, p.row};
    return true;
}

}  // namespace

ModulePosition NextDataModule(ModulePosition position, const FunctionPatternMap& map) {
    const int32_t n = map.size;
    if (n < 21) return {0, 0};
    ModulePosition p = position;
    // At the start the bottom right corner is itself tested; any other position is stepped away
    // from first, so it is not returned again.
    if (p == ModulePosition{0, 0}) {
        p = {n - 1, n - 1};
        if (map.At(p.column, p.row) == 0) return p;
    } else if (p.column < 0 || p.row < 0 || p.column >= n || p.row >= n || p.column == 6) {
        // StripRightColumn would give 7 for column 6, which is in no strip, so such a position
        // ends the walk.
        return {0, 0};
    }
    while (StepPlacement(p, n)) {
        if (map.At(p.column, p.row) == 0) return p;
    }
    return {0, 0};
}

// i is the row and j the column; swapping them would break masks 1, 2 and 4. Numbers outside 0 to
// 7, kNoMask included, invert nothing.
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

namespace {

// The format codewords lie at least 7 bits apart, so the values within 3 bit errors of one of
// them are of that one alone: a table of every 15-bit value gives its codeword and distance at
// once (the search over the 32 codewords runs for every format read of every trial map).
constexpr uint8_t kNoFormat = 0xFF;

// The low five bits of a byte hold the entry and the bits above them the distance. The largest,
// entry 31 at distance 3, is 31 + 96 = 127, so none equals kNoFormat. Each codeword fills 1 + 15 +
// 105 + 455 = 576 slots.
std::vector<uint8_t> BuildFormatTable() {
    std::vector<uint8_t> table(1u << 15, kNoFormat);
    for (uint32_t entry = 0; entry < kQrFormatCodewords.size(); ++entry) {
        const uint32_t word = kQrFormatCodewords[entry];
        auto set = [&](uint32_t value, uint32_t distance) {
            table[value] = static_cast<uint8_t>(entry | distance << 5);
        };
        set(word, 0);
        for (uint32_t i = 0; i < 15; ++i) {
            set(word ^ 1u << i, 1);
            for (uint32_t j = i + 1; j < 15; ++j) {
                set(word ^ 1u << i ^ 1u << j, 2);
                for (uint32_t k = j + 1; k < 15; ++k) set(word ^ 1u << i ^ 1u << j ^ 1u << k, 3);
            }
        }
    }
    return table;
}

}  // namespace

bool DecodeFormatValue(uint32_t value, FormatCandidate& candidate) {
    static_assert(kMaxFormatErrors == 3, "the format table holds the values within 3 bit errors");
    static const std::vector<uint8_t> table = BuildFormatTable();
    const uint8_t found = table[(value ^ kFormatMask) & 0x7FFF];
    if (found == kNoFormat) return false;
    // An entry is two level bits followed by three mask bits: entry 13 is 01 101, so level 0 (L)
    // and mask 5.
    const int32_t entry = found & 31;
    candidate.level = kLevelFromFormatBits[(entry >> 3) & 3];
    candidate.mask = entry & 7;
    candidate.errors = found >> 5;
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

// An invalid version also returns 0, so the result means something only when read is above 0.
// Version 1 checks indices 8 to 12 on both lines, so read is 10.
int32_t TimingMismatches(const ModuleSampler& sampler, int32_t version, int32_t& read) {
    read = 0;
    if (!IsValidQrVersion(version)) return 0;
    const int32_t n = QrSymbolSize(version);
    int32_t mismatches = 0;
    // Timing modules at even indices are dark.
    for (int32_t i = 8; i <= n - 9; ++i) {
        const bool dark = i % 2 == 0;
        mismatches += (sampler(i, 6) != dark) + (sampler(6, i) != dark);
        read += 2;
    }
    return mismatches;
}

// Bit 0 is the lowest bit. Copy 1 goes down column 8, then left along row 8, jumping over the
// timing row and column. Copy 2 goes left from the right edge in row 8, then down column 8 from
// row n - 7, leaving out the dark module at row n - 8. The version is not checked here.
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
    if (!IsValidQrVersion(version) || map.size != QrSymbolSize(version)) return streams;
    const int32_t total = TotalCodewords(version);
    std::vector<int32_t> masks{firstMask};
    if (secondMask >= 0) masks.push_back(secondMask);
    streams.assign(masks.size(), std::vector<int32_t>(total, 0));

    // A map filled by hand has no module list yet: walk it here.
    const std::vector<ModulePosition> walked = map.dataModules.empty() ? WalkDataModules(map) : std::vector<ModulePosition>{};
    const std::vector<ModulePosition>& modules = map.dataModules.empty() ? walked : map.dataModules;
    // Modules past the last codeword are ignored: version 2 has 359 data modules, which make 44
    // codewords and leave 7 over.
    int32_t byteIndex = 0;
    int32_t weight = 128;
    // Both masks in the same walk: every module is sampled once.
    for (size_t i = 0; i < modules.size() && byteIndex < total; ++i) {
        const ModulePosition p = modules[i];
        const bool dark = sampler(p.column, p.row);
        for (size_t s = 0; s < masks.size(); ++s) {
            // A bit is 1 when the module and the mask condition differ, which undoes the
            // inversion; a codeword's highest bit comes first.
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

// Version 5, level 2 has two blocks of 15 data codewords and two of 16: 62 data codewords, then 4
// * 18 check codewords, 134 in all.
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
    // Only group 2 takes part in the last data round: for version 5, level 2, stream[60] goes to
    // block 2 and stream[61] to block 3.
    for (int32_t b = b1; b < blockCount; ++b) blocks[b][k2 - 1] = stream[static_cast<size_t>(k1) * blockCount + (b - b1)];
    for (int32_t b = 0; b < blockCount; ++b) {
        const int32_t dataCount = b < b1 ? k1 : k1 + 1;
        for (int32_t j = 0; j < ecPerBlock; ++j) {
            // Check codewords follow all the data, dealt to every block in turn: there, block 3
            // gets stream[65], then stream[69].
            blocks[b][dataCount + j] = stream[static_cast<size_t>(dataTotal) + static_cast<size_t>(j) * blockCount + b];
        }
    }
    for (int32_t b = 0; b < blockCount; ++b) {
        const int32_t dataCount = b < b1 ? k1 : k1 + 1;
        const int32_t length = static_cast<int32_t>(blocks[b].size());
        // One failed block rejects the whole stream, and data is cleared because earlier blocks
        // may already have been added to it.
        if (codec.DecodeBlock(length - dataCount, blocks[b].data(), dataCount) < 0) {
            data.clear();
            return false;
        }
        data.insert(data.end(), blocks[b].begin(), blocks[b].begin() + dataCount);
    }
    return true;
}

bool DecodeModuleMatrix(const ModuleSampler& sampler, int32_t version, std::string& text) {
    if (!IsValidQrVersion(version)) return false;
    uint32_t copy1 = 0, copy2 = 0;
    ReadFormatCopies(sampler, version, copy1, copy2);
    const std::vector<FormatCandidate> formats = DecodeFormatCopies(copy1, copy2);
    if (formats.empty()) return false;
    const FunctionPatternMap map = BuildFunctionPatternMap(version);
    const auto streams =
        ExtractCodewords(sampler, version, map, formats[0].mask, formats.size() > 1 ? formats[1].mask : -1);
    ReedSolomonCodec codec(kQrTraits.correctionField);
    // streams[s] and formats[s] share their order. Copies that agree on the mask but not the level
    // give equal streams, yet the level changes how these are split into blocks.
    for (size_t s = 0; s < streams.size(); ++s) {
        std::vector<int32_t> data;
        if (!DeinterleaveAndCorrect(streams[s], version, formats[s].level, codec, data)) continue;
        if (DecodeQrBitStream(data.data(), static_cast<int32_t>(data.size()), version, text)) return true;
    }
    return false;
}
