// QR Code symbols as modules: the function pattern map, the placement walk, masks, format
// information, codeword extraction, and block de-interleaving with error correction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "matrix/QrSymbol.h"
#include "matrix/QrTraits.h"
#include "matrix/ReedSolomon.h"

constexpr int32_t kQrSymbologyId = kQrTraits.symbologyId;

struct FormatCandidate {
    int32_t level = 0;  // 0 = L, 1 = M, 2 = Q, 3 = H
    int32_t mask = 0;
    int32_t errors = 0;
};

// One byte per module: 0 data, 1 finder/separator/format/version areas, 2 timing, 3 alignment.
struct ModulePosition {
    int32_t column = 0;
    int32_t row = 0;
    bool operator==(const ModulePosition& other) const { return column == other.column && row == other.row; }
};

struct FunctionPatternMap {
    int32_t size = 0;
    std::vector<uint8_t> cells;
    // The data modules in placement order, walked once when the map is built: a symbol's
    // codewords are read through many trial grids.
    std::vector<ModulePosition> dataModules;
    uint8_t At(int32_t column, int32_t row) const { return cells[static_cast<size_t>(row) * size + column]; }
};

// Whether the module (column, row) is dark.
using ModuleSampler = std::function<bool(int32_t column, int32_t row)>;

constexpr int32_t kNoMask = 8;  // a mask number above 7 means no masking

FunctionPatternMap BuildFunctionPatternMap(int32_t version);
// The data module after `position` in placement order; (0, 0) starts the walk and ends it.
ModulePosition NextDataModule(ModulePosition position, const FunctionPatternMap& map);
// True when mask pattern `mask` inverts the module at (row, column).
bool MaskCondition(int32_t mask, int32_t row, int32_t column);

// Decodes one sampled 15-bit format value (still carrying the 0x5412 mask) within 3 bit errors.
bool DecodeFormatValue(uint32_t value, FormatCandidate& candidate);
// Zero, one or two candidates from the two format copies, copy 1's first.
std::vector<FormatCandidate> DecodeFormatCopies(uint32_t copy1, uint32_t copy2);
// Reads both format copies of a version-sized symbol through a module sampler.
void ReadFormatCopies(const ModuleSampler& sampler, int32_t version, uint32_t& copy1, uint32_t& copy2);
// Modules of the two timing patterns (row 6 and column 6 between the separators) that do not
// alternate as they must, and how many were read.
int32_t TimingMismatches(const ModuleSampler& sampler, int32_t version, int32_t& read);
// The version's codewords read in placement order, one stream per mask (secondMask -1 for none).
std::vector<std::vector<int32_t>> ExtractCodewords(const ModuleSampler& sampler, int32_t version,
                                                   const FunctionPatternMap& map, int32_t firstMask,
                                                   int32_t secondMask);
// The error-correction blocks of a version and level, or nullptr when the table has none.
const QrBlockLayout* BlockLayout(int32_t version, int32_t level);
// De-interleaves a stream into its blocks, corrects each and gathers the data codewords.
// False when a block cannot be corrected or the version and level are not in the table.
bool DeinterleaveAndCorrect(const std::vector<int32_t>& stream, int32_t version, int32_t level,
                            ReedSolomonCodec& codec, std::vector<int32_t>& data);

// Module matrix decoding without an image: the format, codewords, correction and bit stream of a
// symbol whose modules the sampler gives directly. Used to check the decoding stages.
bool DecodeModuleMatrix(const ModuleSampler& sampler, int32_t version, std::string& text);
