// PDF417: start and stop patterns on scan lines, row indicators beside them, and the codeword
// matrix read cell by cell between the two row-indicator edges, corrected and decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/DecoderFramework.h"
#include "pipeline/SymbologyTraits.h"
#include "stacked/Pdf417Codeword.h"

class BarImage;
struct DecoderSetup;

// PDF417 reads the codeword matrix of a track pair itself, and a start track whose stop pattern
// was not found is read on its own.
inline constexpr SymbologyTraits kPdf417Traits = [] {
    SymbologyTraits traits = MakeTraits(13, SymbologyFamily::kStacked);
    traits.readsLoneStartTracks = true;
    traits.pairReading = PairReading::kDecoderReadsPair;
    return traits;
}();

// What the row indicators beside one track say: the symbol's size and level, and two lines over
// the perpendicular coordinate p (y on rows, x on columns): the row-indicator edge (along-scan
// coordinate = edgeSlope * p + edgeIntercept) and the row line (row = rowSlope * p + rowIntercept).
struct RowIndicatorFit {
    int32_t direction = 0;
    int32_t columns = 0;  // data columns 1..30, -1 while a pairing test estimates them
    int32_t rows = 0;     // 3..90
    double rowSlope = 0;
    double rowIntercept = 0;
    double edgeIntercept = 0;
    double edgeSlope = 0;
    int32_t level = 0;
    double quality = 0;       // squared correlation of row number against p
    int32_t signedWidth = 0;  // one codeword along the scan line, pointing into the symbol

    // The perpendicular coordinate of (fractional) row r.
    double RowPosition(double row) const { return (row - rowIntercept) / rowSlope; }
    double EdgeAt(double p) const { return edgeSlope * p + edgeIntercept; }
};

// The decoder's own data on each of its tracks: the ink sums of its hits and, once read, its
// row indicators.
struct Pdf417TrackData : public TrackExtension {
    int32_t inkSum = 0;
    int32_t inkCount = 0;
    bool merged = false;
    bool hasFit = false;
    // A stop edge placed from the start track's column count; the track's mean width is then the
    // start pattern's (17 modules), not a stop pattern's (18).
    bool assumedStop = false;
    RowIndicatorFit fit;
    // The page the track was read on, for measuring the symbol's edges when the edge is placed
    // (in the same pass); null when there is none to measure.
    const BarImage* page = nullptr;

    // Mean excess of the bars' widths over their nominal share: ink spread in pixels.
    int32_t InkExcess() const { return inkCount == 0 ? 0 : inkSum / inkCount; }
    bool AcceptPair(TrackExtension& startData) override;
    // Puts the segment on the pattern's outermost pixels: the row-indicator edge moved outward
    // across the start pattern, or across the right row indicator and the stop pattern.
    void PlaceSymbolEdge(EdgeSegment& segment, const PatternTrack& track) override;
    // The segment from the top of row 1 to the bottom of the last row on the row-indicator edge,
    // moved across the edge until it meets the line `distance` pixels away along the scan.
    void PlaceEdge(EdgeSegment& segment, double distance) const;
    // Moves a placed segment onto the symbol's measured edges: the pattern's outer edge between
    // pixels, and its ends where the pattern's widest bar (the start pattern's first, the stop
    // pattern's first) ends at the top of the first row and the bottom of the last. Ends that
    // cannot be measured stay.
    void MeasureEdge(EdgeSegment& segment, const PatternTrack& track) const;
};

class Pdf417Decoder : public SymbologyDecoder {
public:
    static constexpr int32_t kType = kPdf417Traits.symbologyId;

    explicit Pdf417Decoder(int32_t quietZoneReducer);
    ~Pdf417Decoder() override;

    // The RECOVERY option: off, a track pair is read through evenly spaced columns alone (no
    // perspective spacing, no lines between the rows' centres, no widths from grey edges).
    bool recovery = true;

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord, int32_t direction,
                  int32_t threshold) override;
    // Reads the symbol between a start and a stop track (or a lone start track, stop == start).
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return true; }
    bool NeedsFlush() override { return false; }
    void PrepareTracks(const PassContext& context) override;

    // The pass's page and run buffer, as PrepareTracks receives them (tests set them directly).
    void SetPage(const BarImage* image, int32_t* runBuffer);
    CodewordRecognizer& Recognizer() { return recognizer_; }

    // Reads the row indicators beside a fitted track; on success the track's data holds the fit.
    bool ReadRowIndicators(PatternTrack& track, bool isStop);
    // Samples the cell at (x, y) + (dx, dy) into 17 modules; the pattern index in range or -1.
    int32_t SampleModules(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t threshold, int32_t lowest,
                          int32_t highest) const;

    struct Cell {
        int32_t startX, startY, endX, endY;
    };
    // Moves a nominal cell's start onto the first pixel of its first bar and its end onto the
    // next codeword's leading edge; false when either is not found within one cell.
    bool SnapCodewordCell(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t startThreshold,
                          int32_t endThreshold, Cell& cell) const;

private:
    struct StopEdge {
        RowIndicatorFit fit;
        int32_t threshold;
    };
    bool ReadTrackPair(PatternTrack& start, PatternTrack& stop);
    bool ReadWithStopTrack(PatternTrack& start, PatternTrack& stop);
    bool ReadWithSyntheticStop(PatternTrack& start);
    // foreshortening 1 spaces the columns evenly between the two edges; another value spaces
    // them as a perspective view does whose codewords at the stop edge are foreshortening^2
    // times as wide as at the start edge.
    // rowShift moves every sampled row line by that fraction of a row.
    // edgeProfile reads each cell first from the edges of its grey profile (ReadCellEdges).
    bool ReadSymbolMatrix(PatternTrack& start, PatternTrack* stopTrack, const StopEdge& stop, int32_t inkCorrection,
                          double foreshortening = 1.0, double rowShift = 0.0, bool edgeProfile = false);
    int32_t ReadCell(const Cell* snapped, const Cell& nominal, int32_t direction, int32_t startThreshold,
                     int32_t endThreshold, int32_t lowest, int32_t highest, int32_t inkCorrection, bool edgeProfile);
    // The cell's pattern index in [lowest, highest] from sub-pixel edge positions of the grey
    // profile along it (three lines across the row averaged), or -1.
    int32_t ReadCellEdges(const Cell& cell, int32_t direction, int32_t lowest, int32_t highest);
    bool ReadRowIndicatorPass(PatternTrack& track, bool isStop, bool alongScan, bool alongFit,
                              const RowIndicatorFit& previous,
                              RowIndicatorFit& out);
    void MergeTracks(std::vector<std::unique_ptr<PatternTrack>>& tracks, bool isStop);
    void ReadNewTracks(std::vector<std::unique_ptr<PatternTrack>>& tracks, bool isStop);
    bool IsHeldByCandidate(const PatternTrack* track) const;

    struct MatrixVotes;
    MatrixVotes& VotesFor(const RowIndicatorFit& fit);
    // Corrects and records a read; stopTrack null: read from the start track alone.
    bool CorrectAndRecord(std::vector<int32_t>& codewords, const std::vector<int32_t>& erased, int32_t level,
                          int32_t otherLevel, PatternTrack& start, PatternTrack* stopTrack);
    // The stop track on the assumed edge of an earlier lone read of start, or null.
    PatternTrack* AssumedStopOf(const PatternTrack& start) const;
    static std::unique_ptr<PatternTrack> AssumedStopTrack(const PatternTrack& start, const StopEdge& stop);

    // Grey value, 255 outside the page, as BarImage::Pixel: read from the grey rows themselves
    // when the page has them, since the cell samplers read every pixel this way.
    int32_t PixelAt(int32_t x, int32_t y) const;

    int32_t quietZoneReducer_;
    StopEdge nominalStop_{};  // the edge a lone start track's columns put its stop pattern at
    std::vector<std::unique_ptr<MatrixVotes>> matrixVotes_;
    CodewordRecognizer recognizer_;
    const BarImage* image_ = nullptr;
    const uint8_t* const* greyRows_ = nullptr;  // image_'s rows, or nullptr for a 1-bit page
    // A page that makes its rows when first read: its rows are prepared before their pixels are
    // read from greyRows_ (the page skips those already made).
    bool rowsOnDemand_ = false;
    int32_t* runBuffer_ = nullptr;
};

Pdf417TrackData* Pdf417Data(PatternTrack& track);
const Pdf417TrackData* Pdf417Data(const PatternTrack& track);
bool CanMergeTracks(const RowIndicatorFit& f, const RowIndicatorFit& g, int32_t thresholdF, int32_t thresholdG);
// 0 when the stop fit lies as many codewords from the start fit as the start's columns say, an
// estimated column count while the start's columns are -1, or -1.
int32_t CheckColumnFit(const RowIndicatorFit& start, const RowIndicatorFit& stop);
bool AcceptRowPair(RowIndicatorFit& stop, RowIndicatorFit& start);
// As AcceptRowPair, or else the edge distance measured with the mean of the two tracks' codeword
// widths (a perspective view shrinks the codewords from one edge to the other).
bool AcceptForeshortenedPair(RowIndicatorFit& stop, RowIndicatorFit& start);

std::unique_ptr<SymbologyDecoder> CreatePdf417Decoder(const DecoderSetup& setup);
