// QR Code finder detection: rows and columns are searched for the finder's 1:1:3:1:1 profile,
// hits are chained into row and column tracks, crossing tracks become finder candidates, and
// right-angled triples of candidates are handed to a QrAttempt.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "matrix/MatrixGeometry.h"
#include "matrix/QrDecode.h"
#include "matrix/QrTraits.h"
#include "matrix/QrGrid.h"

class BarImage;
struct DecoderSetup;

class QrFinder : public MatrixDecoder {
public:
    static constexpr int32_t kSymbologyId = kQrTraits.symbologyId;

    QrFinder(int32_t scanWidth, int32_t scanHeight);

    void FindSymbols(const BarImage& image, int32_t threshold, ResultCollector& collector,
                     GreyLevelStats& stats) override;
    // The finder search on one line (scan-line runs: light first, odd indices dark).
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord, int32_t direction,
                  int32_t threshold) override;
    // In recovery the finder needs no quiet zone beside it: a symbol printed with a narrow margin
    // on a dark ground, or whose margin a crop cut, has only its one-module separators there.
    bool HasRecoveryMethods() const override { return true; }
    int32_t CountFromRuns(int32_t) override { return 0; }
    bool AllowSequenceFallback() override { return true; }
    // Forgets which tracks were open on the last lines; called before each scan of rows or columns.
    void StartScan();
    // The most row tracks and the most column tracks one search opens (see TrackLimit); a hit
    // that would open one more is dropped.
    size_t trackLimit = SIZE_MAX;
    void ReleasePassMemory() override { reuse = ScanReuse{}; }
    // The RECOVERY option: off, a triple is read through the lattice of its right-angled triangle
    // as given, without the mirrored and slanted readings.
    bool recoveryOption = true;

    // The finder candidates that one pass's scan gave the triple search, kept for the next pass:
    // when the next threshold divides the page's pixels into dark and light as this one did, its
    // scan would find the very same candidates.
    struct ScanReuse {
        const BarImage* image = nullptr;  // the page they were found on, none when nothing is kept
        const uint8_t* const* rows = nullptr;
        int32_t left = 0, top = 0, right = 0, bottom = 0;  // its scan rectangle
        int32_t threshold = 0;
        bool recovery = false;
        std::vector<std::unique_ptr<PatternTrack>> tracks;  // the candidates' tracks
        std::vector<FinderCandidate> upright, foreshortened;
        // The right-angled triples (indices into `upright`) whose lattice reading failed, with
        // the threshold it failed at.
        struct LatticeFailure {
            size_t a, b, c;
            int32_t threshold;
        };
        std::vector<LatticeFailure> latticeFailures;
        // The triples (indices into the list of the search's stage, 0 right-angled, 1 slanted)
        // whose fallback failed comparing single pixels alone.
        struct SlantedFailure {
            int32_t stage;
            size_t a, b, c;
            int32_t threshold;
        };
        std::vector<SlantedFailure> slantedFailures;
        // The grey values present on the page `valuesOf`, and how many of them (outside pixels'
        // light included) lie below each value: the decoding compares pixels read anywhere.
        const BarImage* valuesOf = nullptr;
        std::array<bool, 256> present{};
        std::array<int32_t, 257> readBelow{};
        // Drops the candidates and what was learnt of them, not the page's values.
        void Forget() {
            image = nullptr;
            tracks.clear();
            upright.clear();
            foreshortened.clear();
            latticeFailures.clear();
            slantedFailures.clear();
        }
        // Whether pixels compared with either threshold come out alike.
        bool ReadAlike(int32_t first, int32_t second) const;
        bool LatticeFailed(size_t a, size_t b, size_t c, int32_t threshold) const;
        bool SlantedFailed(int32_t stage, size_t a, size_t b, size_t c, int32_t threshold) const;
    };
    ScanReuse reuse;
    // The version 1 streams whose stretch retries failed on this page, whatever the pass.
    QrStretchFailures stretchFailures;

    int32_t scanWidth;
    int32_t scanHeight;
    std::array<int32_t, 9> fiveRuns{};  // the window under test is copied into the first five

private:
    // A track still open to hits: one whose last hit lies within its joining gap of the current
    // line. Lines arrive in ascending order, so a track that falls behind stays closed.
    struct OpenTrack {
        PatternTrack* track;
        int32_t lastStart;  // start of the last hit along the line
        int32_t lastLine;
        int32_t meanWidth;
        uint64_t order;       // creation order: the first track that takes a hit wins
        int32_t lineStart;    // lastStart as the current line began (the sort key)
        int32_t touchedLine;  // the line of the last hit it took or opened with
    };
    // The open tracks of one scan direction, sorted by where their last hit started when the
    // current line began, so that a hit asks only the tracks that start near it. Tracks that took
    // or opened with a hit on the current line are listed apart as well, in the order of those
    // hits (each starts further along the line than the one before).
    struct OpenTracks {
        std::vector<OpenTrack> tracks;
        std::vector<std::pair<int32_t, size_t>> touched;  // {start of the hit, index in tracks}
        size_t sorted = 0;  // tracks open before the current line, at the front
        int32_t line = -1;
        void Clear() {
            tracks.clear();
            touched.clear();
            sorted = 0;
            line = -1;
        }
        // Closes the tracks the line lies beyond and sorts the rest for the line's hits.
        void StartLine(int32_t line);
    };
    void JoinOrOpenTrack(const PatternHit& hit, bool rows, int32_t threshold);

    OpenTracks openRows_;
    OpenTracks openColumns_;
    uint64_t tracksOpened_ = 0;
    std::vector<size_t> asked_;  // scratch: the open tracks a hit may join
};

// One detection pass at the threshold; results go to the collector.
void QrFindSymbols(QrFinder& finder, const BarImage& image, int32_t threshold, ResultCollector& collector,
                   GreyLevelStats& stats);

// r0..r4 (dark, light, dark, light, dark) have the finder's 1:1:3:1:1 profile.
bool FinderRunTest(const int32_t* runs);
// A corner, B along the symbol's x axis, C along its y axis.
bool TriangleTest(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c);
// The fallback's test for a symbol seen at a slant: legs within a ratio of 1.5, the angle at A
// between 60 and 120 degrees (for a steep view, tried in recovery, a ratio of 2 and between 30
// and 150 degrees), B and C in the same turn as for TriangleTest.
bool SlantedTriangleTest(const FinderCandidate& a, const FinderCandidate& b, const FinderCandidate& c,
                         bool steep = false);
// False when other candidates lie on both sides of AB within 2/3 of |AB|.
bool PairTest(const FinderCandidate& a, const FinderCandidate& b,
              const std::vector<std::unique_ptr<FinderCandidate>>& candidates);

std::unique_ptr<SymbologyDecoder> CreateQrFinder(const DecoderSetup& setup);
