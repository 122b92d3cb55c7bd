// The shared life of every linear, stacked and postal decoder: pattern hits on scan lines are
// chained into tracks, tracks are fitted and paired, lines read between pairs are filed as code
// sequences under candidates, and candidates are voted into text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "pipeline/SymbologyTraits.h"

class BarImage;

// The fitted outer edge of a track; first has the smaller perpendicular coordinate.
struct EdgeSegment {
    Point first;
    Point second;
};

// Pixel box of one pattern on one scan line (height 1 on rows, width 1 on columns).
struct PatternHit {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Scan directions: rows right to left, rows left to right, columns bottom to top, top to bottom.
enum ScanDirection : int32_t { kScanLeft = 1, kScanRight = 2, kScanUp = 3, kScanDown = 4 };

inline bool IsHorizontal(int32_t direction) { return direction == kScanLeft || direction == kScanRight; }

// The perpendicular coordinate of a hit: its scan line.
inline int32_t HitPerpendicular(const PatternHit& hit, int32_t direction) {
    return IsHorizontal(direction) ? hit.y : hit.x;
}

struct PatternTrack;

// A decoder's own data on one of its tracks (PDF417 keeps its row indicators and ink sums here).
// The framework owns it with the track and calls the two hooks on tracks that carry one.
struct TrackExtension {
    virtual ~TrackExtension() = default;
    // Pairing test, called on the stop track's extension with the start track's; may adjust both.
    virtual bool AcceptPair(TrackExtension& /*startExtension*/) { return true; }
    // Edge extension: places the track's segment along the symbol's outer edge, from what the
    // decoder knows of how far that edge lies from the lines it fitted.
    virtual void PlaceSymbolEdge(EdgeSegment& /*segment*/, const PatternTrack& /*track*/) {}
};

class PatternTrack {
public:
    virtual ~PatternTrack();

    int32_t direction = 0;
    int32_t patternId = 0;
    int32_t threshold = 0;
    double slope = 0;
    double intercept = 0;
    double lengthFactor = 0;
    std::unique_ptr<EdgeSegment> segment;  // absent until fitted
    std::unique_ptr<TrackExtension> extension;  // the decoder's own data, when it keeps any
    bool hasPairs = false;  // the pair list exists (it may still be empty)
    std::vector<PatternTrack*> pairs;
    bool extended = false;
    std::vector<PatternHit> hits;
    bool isStart = false;
    int32_t frozenMeanWidth = -1;
    int32_t patternRunCount = 0;
    double sumX = 0, sumXY = 0, sumXX = 0, sumY = 0, sumYY = 0;
    int32_t sumLength = 0;
    bool fitted = false;

    // Frozen mean width if set, else the integer mean of the hits' lengths along the line.
    int32_t MeanWidth() const;
    // Position along the scan line of the fitted line at perpendicular coordinate c.
    double LineAt(double c) const { return slope * c + intercept; }
};

// One line's decoded symbol values; -1 marks a character unreadable on that line.
struct CodeSequence {
    static constexpr int kCapacity = 1999;
    std::vector<int16_t> values;
    int32_t votes = 1;
};

class SymbolCandidate {
public:
    virtual ~SymbolCandidate();

    std::unique_ptr<SymbolCandidate> addOn;
    PatternTrack* startTrack = nullptr;
    PatternTrack* stopTrack = nullptr;
    int32_t type = 0;
    int32_t direction = 0;
    BoxI box;
    int32_t lines = 1;  // 0 marks the candidate for deletion
    std::string text;
    // Matrix symbols only: Data Matrix columns, rows and codewords corrected.
    int32_t matrixColumns = 0;
    int32_t matrixRows = 0;
    int32_t errorsCorrected = 0;
    bool removalMark = false;
    Quad corners;
    std::vector<CodeSequence> sequences;
    int32_t sequenceLength = 0;
    bool ownsTracks = false;
    std::unique_ptr<PatternTrack> ownedStartTrack;  // set with ownsTracks (matrix results)
    std::unique_ptr<PatternTrack> ownedStopTrack;
};

struct DecoderJoinIndex;  // where new hits may join; kept by the decoder framework

struct DecoderJoinIndexDeleter {
    void operator()(DecoderJoinIndex* index) const;
};

// What the per-pass hooks of a decoder may use: the page being read and the run buffer every
// sampler of the pass shares (4 * max(width, height) + 8 entries).
struct PassContext {
    const BarImage& image;
    int32_t* runBuffer;
};

class SymbologyDecoder {
public:
    explicit SymbologyDecoder(const SymbologyTraits& symbologyTraits)
        : traits(symbologyTraits), type(symbologyTraits.symbologyId) {}
    virtual ~SymbologyDecoder();
    SymbologyDecoder(const SymbologyDecoder&) = delete;
    SymbologyDecoder& operator=(const SymbologyDecoder&) = delete;

    // Turns resolved symbol values into the result text; sets failed when a check fails.
    virtual std::string FormatText(const int16_t* values, int32_t count, bool& failed) = 0;
    // Searches one scan line (runs start with a light run) for start and stop patterns.
    virtual void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                          int32_t direction, int32_t threshold) = 0;
    // Decodes a line sampled between two tracks (runs start with a dark run); count -1 flushes
    // (runs is then null).
    virtual bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack,
                            PatternTrack* stopTrack) = 0;
    // -1 when no symbol of this kind has runCount runs, else a symbology-specific count.
    virtual int32_t CountFromRuns(int32_t runCount) = 0;
    virtual double StartLengthFactor() = 0;
    virtual double StopLengthFactor() = 0;
    virtual bool AllowSequenceFallback() = 0;
    virtual bool NeedsFlush() { return false; }
    // Called once per pass after pruning, before pairing (PDF417 merges and prepares its tracks).
    virtual void PrepareTracks(const PassContext& /*context*/) {}
    // Called once per pass after the candidates were finished, boxed and freed of overlaps
    // (the retail decoders search their candidates' add-ons here).
    virtual void FinishPass(const PassContext& /*context*/) {}

    // Called from ScanLine when runs[firstRun .. firstRun + runCount - 1] form a pattern.
    PatternTrack* AddPatternHit(int32_t y0, const int32_t* runs, int32_t x0, int32_t firstRun, int32_t runCount,
                                int32_t direction, int32_t patternId, bool isStart, int32_t threshold);
    // Fits every unfitted track and drops those that cannot be fitted.
    void PruneTracks();
    // To be called by code other than AddPatternHit that adds or drops tracks or hits (PDF417's
    // merging, for one): the join index is rebuilt before the next hit joins.
    void TracksChanged() { ++trackGeneration_; }
    void PairTracks(int32_t pass);
    // Files one decoded line under a candidate of the track pair; returns that candidate.
    SymbolCandidate* RecordCodeSequence(const int16_t* values, int32_t count, PatternTrack* startTrack,
                                        PatternTrack* stopTrack);
    bool ResolveCandidateText(SymbolCandidate& candidate);
    void FinishCandidates();
    void RemoveOverlaps();

    std::vector<std::unique_ptr<SymbolCandidate>> candidates;
    const SymbologyTraits traits;
    int32_t type;  // traits.symbologyId: the type its candidates carry
    std::vector<std::unique_ptr<PatternTrack>> startTracks;
    std::vector<std::unique_ptr<PatternTrack>> stopTracks;
    // Set by the recovery: a symbol seen at an angle shrinks steadily from its near end to its
    // far end, so decoders that compare every character's width with one pitch compare it with
    // a pitch that changes linearly along the symbol instead.
    bool pitchMayChange = false;

private:
    std::unique_ptr<DecoderJoinIndex, DecoderJoinIndexDeleter> joinIndex_;  // built by the first hit
    uint64_t trackGeneration_ = 0;  // moved by every track change AddPatternHit does not make
};

bool CanJoinTrack(const PatternTrack& track, const PatternHit& hit, bool strict);
bool FitTrack(PatternTrack& track);
// Appends a hit to a track and adds its edge point to the running sums.
void AppendTrackHit(PatternTrack& track, const PatternHit& hit);
// With pitchMayChange the start and stop patterns' widths may differ twice as much as the pair
// rule allows: seen at an angle, the far end of a symbol is imaged at up to half the near end's scale.
bool CanPairTracks(const PatternTrack& start, const PatternTrack& stop, TrackPairing pairing, int32_t pass,
                   bool pitchMayChange = false, const TrackPairLimits& limits = {});
// Box of a segment: first point as origin, (second - first) as extent, truncated.
BoxI SegmentBox(const EdgeSegment& segment);
// The smallest box holding the start and stop segment boxes.
void ComputeCandidateBox(SymbolCandidate& candidate);
// Corners 0, 1 = start segment first, second; 2, 3 = stop segment first, second (truncated).
void SetCandidateCorners(SymbolCandidate& candidate);
