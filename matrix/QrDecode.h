// QR Code decoding of one finder triple: version candidates, format information read through
// the sampling grid, codeword sampling under one or two masks, and the projective fallback for
// slanted symbols.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "matrix/QrCodewords.h"
#include "matrix/QrGrid.h"

class BarImage;
class SymbolCandidate;

// The version 1 codeword streams that the stretch retries of one page's triples corrected and
// decoded in vain, each with its error correction level. Correcting and decoding depend on these
// alone, so a stream met again (at another threshold, in the mirrored reading, through another
// triple) fails again and is not corrected a second time: the retries of a page whose finders
// stand in every pass no longer correct the same streams pass after pass.
class QrStretchFailures {
public:
    bool Failed(const std::vector<int32_t>& codewords, int32_t level) const;
    // Lists a failure while the list is below its bound (unlisted streams are only corrected again).
    void Add(const std::vector<int32_t>& codewords, int32_t level);
    // Streams corrected so far, failed or not.
    int64_t Corrected() const { return corrected_; }
    void NoteCorrection() { ++corrected_; }

private:
    static constexpr size_t kMostStreams = 65536;
    static std::string Key(const std::vector<int32_t>& codewords, int32_t level);
    std::unordered_set<std::string> failed_;
    int64_t corrected_ = 0;
};

// One triple of finder candidates read as a QR Code symbol.
class QrAttempt {
public:
    QrAttempt(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c, const BarImage& image,
              int32_t threshold, QrStretchFailures* stretchFailures = nullptr);
    virtual ~QrAttempt();

    // The result record of the symbol decoded through the lattice grid, or nullptr.
    std::unique_ptr<SymbolCandidate> RunLattice();
    // The result record of the symbol decoded through the projective fallback with the far
    // alignment pattern at one of the candidates, or nullptr.
    std::unique_ptr<SymbolCandidate> RunSlanted(const std::vector<int32_t>& estimates,
                                                const std::vector<Point>& alignments);
    std::vector<Point> FarAlignmentCandidates(const std::vector<int32_t>& estimates) const;

    std::vector<int32_t> VersionCandidates() const;
    std::vector<FormatCandidate> ReadFormatInfo(int32_t version) const;
    // Whether a read interpolated grey values between pixels (and so compared with the threshold
    // more than the pixels' own values).
    bool ReadBetweenPixels() const { return readBetweenPixels_; }
    // In recovery: when a slanted map through the far alignment pattern reads the timing
    // patterns but not the data, the pattern's position is moved around it (TryShiftedAlignment).
    void ShiftAlignment(bool on) { shiftAlignment_ = on; }

private:
    bool TryVersion(int32_t version, std::string& text, std::unique_ptr<SamplingGrid>& grid);
    bool TrySlantedVersions(const std::vector<int32_t>& estimates, const std::vector<Point>& alignments,
                            std::string& text, std::unique_ptr<SamplingGrid>& grid);
    bool TrySlanted(int32_t version, const Point* alignment, std::string& text,
                    std::unique_ptr<SamplingGrid>& grid);
    bool TrySlantedVersionOne(std::string& text, std::unique_ptr<SamplingGrid>& grid);
    // The far alignment pattern's position moved in fractions of a module around `alignment`.
    bool TryShiftedAlignment(int32_t version, const Point& alignment, std::string& text,
                             std::unique_ptr<SamplingGrid>& grid);
    // Reads the format through the grid (both copies naming the same one when asked) and decodes;
    // on success the grid becomes `grid`.
    bool DecodeThroughGrid(std::unique_ptr<SamplingGrid> slanted, bool formatCopiesAgree, std::string& text,
                           std::unique_ptr<SamplingGrid>& grid);
    // Samples the codewords under the formats' masks, corrects and decodes them.
    bool DecodeStreams(int32_t version, const ModuleSampler& sampler, const FunctionPatternMap& map,
                       const std::vector<FormatCandidate>& formats, std::string& text);
    bool StretchRetry(const SamplingGrid& grid, const FunctionPatternMap& map,
                      const std::vector<FormatCandidate>& formats, std::string& text);
    ReedSolomonCodec& Codec();

    int32_t threshold_;
    bool readBetweenPixels_ = false;
    // Whether the last grid DecodeThroughGrid read found its timing patterns nearly all right.
    bool timingNearlyRight_ = false;
    bool shiftAlignment_ = false;
    std::unique_ptr<ReedSolomonCodec> codec_;
    QrStretchFailures* stretchFailures_;
    const FinderCandidate& a_;
    const FinderCandidate& b_;
    const FinderCandidate& c_;
    const BarImage& image_;
};

// A triple of finder candidates read as a QR Code symbol, or nullptr: the lattice grid with B and
// C as given and exchanged (when the triple is a right-angled triangle), then the projective
// fallback both ways round.
std::unique_ptr<SymbolCandidate> ReadFinderTriple(const FinderCandidate& a, const FinderCandidate& b,
                                                  const FinderCandidate& c, const BarImage& image, int32_t threshold,
                                                  bool rightAngled);
// The two halves of ReadFinderTriple: the lattice grids both ways round (only as given without
// `mirrors`), and the fallback. The lattice half tells dark from light by comparing single pixels
// with the threshold and nothing else, so it reads a triple alike at every threshold that divides
// the pixels alike; the fallback does so too unless it interpolates between pixels, which
// `pixelsOnly` tells when given.
std::unique_ptr<SymbolCandidate> ReadFinderTripleLattice(const FinderCandidate& a, const FinderCandidate& b,
                                                         const FinderCandidate& c, const BarImage& image,
                                                         int32_t threshold, bool mirrors = true,
                                                         QrStretchFailures* stretchFailures = nullptr);
std::unique_ptr<SymbolCandidate> ReadFinderTripleSlanted(const FinderCandidate& a, const FinderCandidate& b,
                                                         const FinderCandidate& c, const BarImage& image,
                                                         int32_t threshold, bool* pixelsOnly = nullptr,
                                                         bool shiftAlignment = false);
