#include "matrix/QrDecode.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "image/BarImage.h"
#include "matrix/MatrixGeometry.h"
#include "matrix/QrAlignment.h"
#include "matrix/QrBitStream.h"
#include "matrix/QrFinderGeometry.h"
#include "matrix/QrTables.h"
#include "matrix/QrVersion.h"

QrAttempt::QrAttempt(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                     const BarImage& image, int32_t threshold, QrStretchFailures* stretchFailures)
    : threshold_(threshold), stretchFailures_(stretchFailures), a_(a), b_(b), c_(c), image_(image) {}

QrAttempt::~QrAttempt() = default;

namespace {

// The grey value at a point between pixel centres (pixel x covers [x, x + 1)), interpolated
// bilinearly; outside the image the pixels read as light.
double InterpolatedGrey(const BarImage& image, Point p) {
    const double fx = p.x - 0.5, fy = p.y - 0.5;
    if (!(std::abs(fx) < 1e9 && std::abs(fy) < 1e9)) return 255;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double dx = fx - x0, dy = fy - y0;
    const auto x = static_cast<int32_t>(x0), y = static_cast<int32_t>(y0);
    const double top = image.Pixel(x, y) * (1 - dx) + image.Pixel(x + 1, y) * dx;
    const double bottom = image.Pixel(x, y + 1) * (1 - dx) + image.Pixel(x + 1, y + 1) * dx;
    return top * (1 - dy) + bottom * dy;
}

// Whether at most a third of the timing modules read wrong, the modules read in TimingMismatches'
// order; stops at the first wrong one that puts the third out of reach. For grids whose sampling
// has no side effect (version 1 reads whole pixels alone).
bool TimingWithinThird(const ModuleSampler& sampler, int32_t version) {
    if (!IsValidQrVersion(version)) return true;
    const int32_t n = QrSymbolSize(version);
    const int32_t read = 2 * (n - 16);
    int32_t wrong = 0;
    for (int32_t i = 8; i <= n - 9; ++i) {
        const bool dark = i % 2 == 0;
        wrong += sampler(i, 6) != dark;
        if (3 * wrong > read) return false;
        wrong += sampler(6, i) != dark;
        if (3 * wrong > read) return false;
    }
    return true;
}

}  // namespace

std::string QrStretchFailures::Key(const std::vector<int32_t>& codewords, int32_t level) {
    std::string key(codewords.size() + 1, '\0');
    key[0] = static_cast<char>(level);
    for (size_t i = 0; i < codewords.size(); ++i) key[i + 1] = static_cast<char>(codewords[i]);
    return key;
}

bool QrStretchFailures::Failed(const std::vector<int32_t>& codewords, int32_t level) const {
    return !failed_.empty() && failed_.count(Key(codewords, level)) > 0;
}

void QrStretchFailures::Add(const std::vector<int32_t>& codewords, int32_t level) {
    if (failed_.size() < kMostStreams) failed_.insert(Key(codewords, level));
}

ReedSolomonCodec& QrAttempt::Codec() {
    if (codec_ == nullptr) codec_ = std::make_unique<ReedSolomonCodec>(kQrTraits.correctionField);
    return *codec_;
}

std::vector<int32_t> QrAttempt::VersionCandidates() const {
    const int32_t eB = EstimateVersion(a_, b_, image_, threshold_, true);
    const int32_t eC = EstimateVersion(a_, c_, image_, threshold_, false);
    const int32_t vB = VersionOfReading(eB), vC = VersionOfReading(eC);
    const int32_t errorsB = ErrorsOfReading(eB), errorsC = ErrorsOfReading(eC);
    if (vB != 0 && vC != 0 && vB != vC) {
        if (errorsB < errorsC) return {vB, vC};
        return {vC, vB};
    }
    if (vB != 0) return {vB};
    if (vC != 0) return {vC};
    return {};
}

std::vector<FormatCandidate> QrAttempt::ReadFormatInfo(int32_t version) const {
    if (!IsValidQrVersion(version)) return {};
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

// Version 1 read with its modules stretched by up to 4 steps of 1/(2n) of the symbol each way,
// for a symbol printed or seen a little larger or smaller along one axis than its finders say.
// The modules' unstretched positions are computed once for every stretch, and a stretch that
// samples the same codewords as one tried before is not corrected again.
bool QrAttempt::StretchRetry(const SamplingGrid& grid, const FunctionPatternMap& map,
                             const std::vector<FormatCandidate>& formats, std::string& text) {
    const int32_t n = QrSymbolSize(1);
    if (map.size != n) return false;
    std::vector<Point> positions(static_cast<size_t>(n) * n);
    bool mapped = true;  // a grid without its finders maps every module outside the image
    for (int32_t row = 0; row < n; ++row) {
        for (int32_t column = 0; column < n; ++column) {
            mapped = mapped && AffineModulePoint(grid, column, row, positions[static_cast<size_t>(row) * n + column]);
        }
    }
    // The codewords' modules in placement order, each with its unstretched position and the bit
    // of each format's mask there: the codewords of a stretch are its samples under the masks, as
    // ExtractCodewords reads them.
    std::vector<ModulePosition> walked;
    if (map.dataModules.empty()) {
        for (ModulePosition p = NextDataModule({0, 0}, map); !(p == ModulePosition{0, 0}); p = NextDataModule(p, map)) {
            walked.push_back(p);
        }
    }
    const std::vector<ModulePosition>& modules = map.dataModules.empty() ? walked : map.dataModules;
    const int32_t total = kQrVersions[0].totalCodewords;
    const size_t used = std::min(modules.size(), static_cast<size_t>(total) * 8);
    const size_t streamCount = formats.size() > 1 ? 2 : 1;
    std::vector<uint8_t> maskBits(used * streamCount);
    for (size_t m = 0; m < used; ++m) {
        for (size_t s = 0; s < streamCount; ++s) {
            maskBits[m * streamCount + s] = MaskCondition(formats[s].mask, modules[m].row, modules[m].column) ? 1 : 0;
        }
    }
    const bool outsideDark = image_.Pixel(-1, -1) < threshold_;
    // A stretch moves a module along x by its column and along y by its row.
    std::vector<double> shiftX(static_cast<size_t>(n)), shiftY(static_cast<size_t>(n));
    std::vector<std::vector<int32_t>> streams(streamCount, std::vector<int32_t>(static_cast<size_t>(total), 0));
    // Streams tried, each with its format's index behind it: the same codewords under another
    // level correct differently.
    std::set<std::vector<int32_t>> tried;
    for (int32_t r = 1; r <= 4; ++r) {
        for (int32_t dx = -r; dx <= r; ++dx) {
            for (int32_t dy = -r; dy <= r; ++dy) {
                if (std::abs(dx) != r && std::abs(dy) != r) continue;
                for (int32_t i = 0; i < n; ++i) {
                    const Point shift = AffineStretch(grid, i, i, {dx, dy});
                    shiftX[static_cast<size_t>(i)] = shift.x;
                    shiftY[static_cast<size_t>(i)] = shift.y;
                }
                for (auto& stream : streams) std::fill(stream.begin(), stream.end(), 0);
                for (size_t m = 0; m < used; ++m) {
                    const ModulePosition p = modules[m];
                    bool dark = outsideDark;
                    if (mapped) {
                        const Point& position = positions[static_cast<size_t>(p.row) * n + p.column];
                        const double x = position.x + shiftX[static_cast<size_t>(p.column)];
                        const double y = position.y + shiftY[static_cast<size_t>(p.row)];
                        dark = image_.Pixel(TruncateCoordinate(x), TruncateCoordinate(y)) < threshold_;
                    }
                    const int32_t weight = 128 >> (m % 8);
                    for (size_t s = 0; s < streamCount; ++s) {
                        if (dark != (maskBits[m * streamCount + s] != 0)) streams[s][m / 8] |= weight;
                    }
                }
                for (size_t s = 0; s < streamCount; ++s) {
                    const QrBlockLayout* layout = BlockLayout(1, formats[s].level);
                    if (layout == nullptr) continue;
                    std::vector<int32_t> key = streams[s];
                    key.push_back(static_cast<int32_t>(s));
                    if (!tried.insert(std::move(key)).second) continue;
                    const int32_t level = formats[s].level;
                    if (stretchFailures_ != nullptr && stretchFailures_->Failed(streams[s], level)) continue;
                    std::vector<int32_t> codewords = streams[s];
                    const int32_t k = layout->data1;
                    if (stretchFailures_ != nullptr) stretchFailures_->NoteCorrection();
                    if (Codec().DecodeBlock(layout->total1 - k, codewords.data(), k) >= 0 &&
                        DecodeQrBitStream(codewords.data(), k, 1, text)) {
                        return true;
                    }
                    if (stretchFailures_ != nullptr) stretchFailures_->Add(streams[s], level);
                }
            }
        }
    }
    return false;
}

bool QrAttempt::DecodeStreams(int32_t version, const ModuleSampler& sampler, const FunctionPatternMap& map,
                              const std::vector<FormatCandidate>& formats, std::string& text) {
    const int32_t secondMask = formats.size() > 1 ? formats[1].mask : -1;
    const auto streams = ::ExtractCodewords(sampler, version, map, formats[0].mask, secondMask);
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
    const SamplingGrid& lattice = *grid;
    const ModuleSampler sampler = [&](int32_t column, int32_t row) {
        const PointI p = ModuleToImage(lattice, column, row);
        return image_.Pixel(p.x, p.y) < threshold_;
    };
    if (DecodeStreams(version, sampler, map, formats, text)) return true;
    return version == 1 && StretchRetry(*grid, map, formats, text);
}

bool QrAttempt::DecodeThroughGrid(std::unique_ptr<SamplingGrid> slanted, bool formatCopiesAgree,
                                  std::string& text, std::unique_ptr<SamplingGrid>& grid) {
    const SamplingGrid& g = *slanted;
    // Modules of one or two pixels fall between pixel centres: from version 2 on, where the map
    // gives the exact position, the grey value there is interpolated between the four pixels
    // around it.
    const ModuleSampler sampler = [&](int32_t column, int32_t row) {
        Point p;
        if (g.version >= 2 && ModuleToImagePoint(g, column, row, p)) {
            readBetweenPixels_ = true;
            return InterpolatedGrey(image_, p) < threshold_;
        }
        const PointI q = ModuleToImage(g, column, row);
        return image_.Pixel(q.x, q.y) < threshold_;
    };
    // A map that misses the modules reads its timing patterns about half wrong: such a map is
    // not worth reading the format and correcting the codewords through (a third of the timing
    // wrong leaves no data to correct either).
    if (g.version >= 2) {
        int32_t timingRead = 0;
        const int32_t timingWrong = TimingMismatches(sampler, g.version, timingRead);
        timingNearlyRight_ = 8 * timingWrong <= timingRead;
        if (3 * timingWrong > timingRead) return false;
    } else if (!TimingWithinThird(sampler, g.version)) {
        return false;
    }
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
    if (!DecodeStreams(g.version, sampler, BuildFunctionPatternMap(g.version), formats, text)) return false;
    grid = std::move(slanted);
    return true;
}

// The fallback for a symbol seen at a slant, where the lattice through the finder centres drifts
// off the modules: the format and the codewords are read through one projective map, fixed by
// the finders and a candidate position of the far alignment pattern. From version 7 on, the
// version information read through the map must name the version, and a lattice on every
// alignment pattern located through the map is read first.
bool QrAttempt::TrySlanted(int32_t version, const Point* alignment, std::string& text,
                           std::unique_ptr<SamplingGrid>& grid) {
    if (version == 1) return TrySlantedVersionOne(text, grid);
    if (alignment == nullptr) return false;
    const int32_t n = QrSymbolSize(version);
    auto slanted = std::make_unique<SamplingGrid>(PerspectiveGridThrough(
        image_, version, threshold_, a_, b_, c_, GridNode{n - 7, n - 7, alignment->x, alignment->y}));
    if (!slanted->perspective.valid) return false;
    if (version >= 7 && VersionOfReading(ReadVersionInformation(*slanted)) != version) return false;
    if (version >= 7) {
        auto lattice = std::make_unique<SamplingGrid>(AlignmentLatticeThrough(*slanted));
        if (lattice->nodesPerSide > 0 && DecodeThroughGrid(std::move(lattice), false, text, grid)) return true;
    }
    timingNearlyRight_ = false;
    if (DecodeThroughGrid(std::move(slanted), false, text, grid)) return true;
    // A map that reads the timing patterns all but right and still not the data has its far
    // corner off: at a steep view the far alignment pattern's modules shrink to a pixel or two,
    // and its located centre strays by up to a module.
    return shiftAlignment_ && timingNearlyRight_ && TryShiftedAlignment(version, *alignment, text, grid);
}

// The far alignment pattern moved in steps of a third of a module, as the map puts the modules
// there, ring by ring up to a module and a third away; both format copies must name the same
// format, as every shift is one more trial.
bool QrAttempt::TryShiftedAlignment(int32_t version, const Point& alignment, std::string& text,
                                    std::unique_ptr<SamplingGrid>& grid) {
    constexpr int32_t kRings = 4;
    const int32_t n = QrSymbolSize(version);
    const double far = n - 7;
    const SamplingGrid through = PerspectiveGridThrough(image_, version, threshold_, a_, b_, c_,
                                                        GridNode{n - 7, n - 7, alignment.x, alignment.y});
    double x = 0, y = 0, xc = 0, yc = 0, xr = 0, yr = 0;
    if (!through.perspective.Map(far, far, x, y) || !through.perspective.Map(far + 1, far, xc, yc) ||
        !through.perspective.Map(far, far + 1, xr, yr)) {
        return false;
    }
    const Point column{(xc - x) / 3, (yc - y) / 3}, row{(xr - x) / 3, (yr - y) / 3};
    for (int32_t r = 1; r <= kRings; ++r) {
        for (int32_t i = -r; i <= r; ++i) {
            for (int32_t j = -r; j <= r; ++j) {
                if (std::abs(i) != r && std::abs(j) != r) continue;
                const GridNode fourth{n - 7, n - 7, alignment.x + i * column.x + j * row.x,
                                      alignment.y + i * column.y + j * row.y};
                auto shifted = std::make_unique<SamplingGrid>(
                    PerspectiveGridThrough(image_, version, threshold_, a_, b_, c_, fourth));
                if (!shifted->perspective.valid) continue;
                if (DecodeThroughGrid(std::move(shifted), true, text, grid)) return true;
            }
        }
    }
    return false;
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

// Where the far alignment pattern may lie: searched for where each version estimate puts it (a
// wrong estimate can still lead the search to the right pattern, which lies within a few modules
// of where its neighbours put it), then where the finders' sizes put it, for a pattern hidden by
// damage, a logo or a glare spot, or one in whose place the search found something else.
std::vector<Point> QrAttempt::FarAlignmentCandidates(const std::vector<int32_t>& estimates) const {
    std::vector<Point> alignments;
    // About a module: the finder centres of versions 2 to 6 lie 18 to 34 modules apart.
    const double module = Distance(a_.centre, b_.centre) / 28;
    auto add = [&alignments, module](const Point& alignment) {
        const bool known = std::any_of(alignments.begin(), alignments.end(),
                                       [&](const Point& p) { return Distance(p, alignment) < module; });
        if (!known) alignments.push_back(alignment);
    };
    for (int32_t estimate : estimates) {
        Point alignment;
        if (LocateFarAlignment(image_, estimate, threshold_, a_, b_, c_, alignment)) add(alignment);
    }
    for (int32_t estimate : estimates) {
        const int32_t n = QrSymbolSize(estimate);
        Point predicted;
        if (estimate >= 2 && PredictForeshortened(a_, b_, c_, estimate, n - 7, n - 7, predicted)) add(predicted);
    }
    return alignments;
}

// The estimates and their neighbours, since the finder spacing of a slanted symbol misleads the
// estimate, each version with every far alignment pattern candidate.
bool QrAttempt::TrySlantedVersions(const std::vector<int32_t>& estimates, const std::vector<Point>& alignments,
                                   std::string& text, std::unique_ptr<SamplingGrid>& grid) {
    std::vector<int32_t> tried;
    for (int32_t estimate : estimates) {
        for (int32_t offset : {0, -1, 1, -2, 2}) {
            const int32_t version = estimate + offset;
            if (!IsValidQrVersion(version) || std::find(tried.begin(), tried.end(), version) != tried.end()) continue;
            tried.push_back(version);
            if (version == 1) {
                if (TrySlantedVersionOne(text, grid)) return true;
                continue;
            }
            for (const Point& alignment : alignments) {
                if (TrySlanted(version, &alignment, text, grid)) return true;
            }
        }
    }
    return false;
}

std::unique_ptr<SymbolCandidate> QrAttempt::RunLattice() {
    std::string text;
    std::unique_ptr<SamplingGrid> grid;
    for (int32_t version : VersionCandidates()) {
        if (IsValidQrVersion(version) && TryVersion(version, text, grid)) {
            return BuildMatrixResult(text, kQrSymbologyId, threshold_, 0, 0, 0, CornerQuad(version, *grid));
        }
    }
    return nullptr;
}

std::unique_ptr<SymbolCandidate> QrAttempt::RunSlanted(const std::vector<int32_t>& estimates,
                                                       const std::vector<Point>& alignments) {
    std::string text;
    std::unique_ptr<SamplingGrid> grid;
    if (!TrySlantedVersions(estimates, alignments, text, grid)) return nullptr;
    return BuildMatrixResult(text, kQrSymbologyId, threshold_, 0, 0, 0, CornerQuad(grid->version, *grid));
}

std::unique_ptr<SymbolCandidate> ReadFinderTriple(const FinderCandidate& a, const FinderCandidate& b,
                                                  const FinderCandidate& c, const BarImage& image, int32_t threshold,
                                                  bool rightAngled) {
    if (rightAngled) {
        if (auto result = ReadFinderTripleLattice(a, b, c, image, threshold)) return result;
    }
    return ReadFinderTripleSlanted(a, b, c, image, threshold);
}

std::unique_ptr<SymbolCandidate> ReadFinderTripleLattice(const FinderCandidate& a, const FinderCandidate& b,
                                                         const FinderCandidate& c, const BarImage& image,
                                                         int32_t threshold, bool mirrors,
                                                         QrStretchFailures* stretchFailures) {
    // A mirror image (a symbol seen through its back, or photographed by a front camera) puts
    // the finders the other way round: B and C exchanged read it.
    QrAttempt direct(a, b, c, image, threshold, stretchFailures), mirrored(a, c, b, image, threshold, stretchFailures);
    if (auto result = direct.RunLattice()) return result;
    return mirrors ? mirrored.RunLattice() : nullptr;
}

std::unique_ptr<SymbolCandidate> ReadFinderTripleSlanted(const FinderCandidate& a, const FinderCandidate& b,
                                                         const FinderCandidate& c, const BarImage& image,
                                                         int32_t threshold, bool* pixelsOnly,
                                                         bool shiftAlignment) {
    // The fallback for a slanted symbol reads from the centres of the finders' dark cores, which
    // a slant moves less than the crossings of their row and column tracks. The far alignment
    // pattern (module (n - 7, n - 7)) lies where it does whichever way round B and C are, so
    // both readings share its candidates.
    const FinderCandidate coreA = WithCoreCentre(image, threshold, a);
    const FinderCandidate coreB = WithCoreCentre(image, threshold, b);
    const FinderCandidate coreC = WithCoreCentre(image, threshold, c);
    QrAttempt direct(a, b, c, image, threshold), mirrored(a, c, b, image, threshold);
    QrAttempt cores(coreA, coreB, coreC, image, threshold), coresMirrored(coreA, coreC, coreB, image, threshold);
    cores.ShiftAlignment(shiftAlignment);
    coresMirrored.ShiftAlignment(shiftAlignment);
    const std::vector<int32_t> estimates = direct.VersionCandidates();
    const std::vector<Point> alignments = cores.FarAlignmentCandidates(estimates);
    std::unique_ptr<SymbolCandidate> result = cores.RunSlanted(estimates, alignments);
    if (result == nullptr) result = coresMirrored.RunSlanted(mirrored.VersionCandidates(), alignments);
    if (pixelsOnly != nullptr) *pixelsOnly = !cores.ReadBetweenPixels() && !coresMirrored.ReadBetweenPixels();
    return result;
}
