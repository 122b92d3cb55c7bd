#include "stacked/Pdf417Decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/LineWalker.h"
#include "image/BarImage.h"
#include "image/EdgeFit.h"
#include "pipeline/DecoderSetup.h"
#include "pipeline/EdgeProfile.h"
#include "pipeline/ScanLines.h"
#include "stacked/Pdf417ErrorCorrection.h"
#include "stacked/Pdf417Text.h"

namespace {

constexpr int32_t kStart = CodewordPatternTable::kStart;
constexpr int32_t kStop = CodewordPatternTable::kStop;
constexpr int32_t kAnyCodeword = CodewordPatternTable::kStart - 1;  // highest index of the three clusters
constexpr int32_t kMaxRows = 90;
constexpr int32_t kMaxColumns = 30;
constexpr int32_t kMaxLevel = 8;

// Directions whose along-scan coordinate grows into the symbol (rows left to right, columns
// top to bottom); the other two read it the opposite way.
bool ReadsTowardLarger(int32_t direction) { return direction == kScanRight || direction == kScanDown; }

// A double turned into a pixel coordinate, truncated, and kept far from overflow.
int32_t ToPixel(double value) {
    if (!(value == value)) return 0;
    const double limit = 1 << 28;
    return static_cast<int32_t>(std::max(-limit, std::min(limit, value)));
}

// Floor of numerator / 34 rounded up from 18/34: the module centres of a 17-module cell.
int32_t RoundThirtyFourths(int32_t numerator) {
    int32_t quotient = numerator / 34;
    if (numerator % 34 < 0) --quotient;
    return numerator - 34 * quotient >= 18 ? quotient + 1 : quotient;
}

// Tallies of (value, count) in first-seen order; the best is the highest count, first of equals.
class VoteList {
public:
    void Add(int32_t value) {
        for (auto& entry : entries_) {
            if (entry.first == value) {
                ++entry.second;
                return;
            }
        }
        entries_.emplace_back(value, 1);
    }
    bool Empty() const { return entries_.empty(); }
    // The values sharing the highest count, first seen first (at most a few).
    std::vector<int32_t> Tied() const {
        int32_t most = 0;
        for (const auto& entry : entries_) most = std::max(most, entry.second);
        std::vector<int32_t> values;
        for (const auto& entry : entries_) {
            if (entry.second == most && values.size() < 4) values.push_back(entry.first);
        }
        return values;
    }
    int32_t Best() const {
        size_t best = 0;
        for (size_t i = 1; i < entries_.size(); ++i) {
            if (entries_[i].second > entries_[best].second) best = i;
        }
        return entries_[best].first;
    }

private:
    std::vector<std::pair<int32_t, int32_t>> entries_;
};

// Which quantity a row indicator of a cluster carries: 0 = (rows - 1) / 3, 1 = 3 * level +
// (rows - 1) % 3, 2 = columns - 1. The left and right indicators rotate them.
int32_t QuantityOf(int32_t cluster, bool rightIndicator) {
    static constexpr int32_t kLeft[3] = {0, 1, 2};
    static constexpr int32_t kRight[3] = {2, 0, 1};
    return rightIndicator ? kRight[cluster] : kLeft[cluster];
}

// The share of a row's length that a perspective view puts at the share t of the symbol, the
// codewords at the far end lambda^2 times as wide as at the near end (lambda 1: even spacing).
double Foreshorten(double t, double lambda) { return lambda == 1.0 ? t : t / (t + lambda * (1.0 - t)); }

struct RowIndicatorSample {
    int32_t x, y;
    int32_t index;
};

// Least-squares sums of q against p.
struct LineSums {
    double n = 0, p = 0, q = 0, pp = 0, pq = 0, qq = 0;
    void Add(double pValue, double qValue) {
        n += 1;
        p += pValue;
        q += qValue;
        pp += pValue * pValue;
        pq += pValue * qValue;
        qq += qValue * qValue;
    }
    double Denominator() const { return n * pp - p * p; }
    double Slope() const { return (n * pq - p * q) / Denominator(); }
    double Intercept() const { return (q * pp - p * pq) / Denominator(); }
};

}  // namespace

Pdf417TrackData* Pdf417Data(PatternTrack& track) { return dynamic_cast<Pdf417TrackData*>(track.extension.get()); }

const Pdf417TrackData* Pdf417Data(const PatternTrack& track) {
    return dynamic_cast<const Pdf417TrackData*>(track.extension.get());
}

Pdf417Decoder::Pdf417Decoder(int32_t quietZoneReducer)
    : SymbologyDecoder(kPdf417Traits), quietZoneReducer_(std::max(1, std::min(3, quietZoneReducer))) {
    CodewordPatternTable::Instance();
    Gf929::Instance();
}

// Codeword tallies of one symbol over every read of it (tracks of several thresholds, pairs,
// spacings): a matrix that no single read gives whole may still come out of the majority.
struct Pdf417Decoder::MatrixVotes {
    int32_t direction = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    double position = 0;  // perpendicular coordinate of the middle row at the left edge
    double edge = 0;      // the left row-indicator edge there
    int32_t reads = 0;
    std::vector<std::vector<std::pair<int16_t, int16_t>>> cells;  // (codeword, count) per cell
};

Pdf417Decoder::~Pdf417Decoder() = default;

Pdf417Decoder::MatrixVotes& Pdf417Decoder::VotesFor(const RowIndicatorFit& fit) {
    const double position = fit.RowPosition(fit.rows / 2);
    const double edge = fit.EdgeAt(position);
    const double reach = std::abs(fit.signedWidth) / 2.0;
    for (const std::unique_ptr<MatrixVotes>& votes : matrixVotes_) {
        if (votes->direction == fit.direction && votes->rows == fit.rows && votes->columns == fit.columns &&
            std::fabs(votes->position - position) < reach && std::fabs(votes->edge - edge) < reach) {
            return *votes;
        }
    }
    auto votes = std::make_unique<MatrixVotes>();
    votes->direction = fit.direction;
    votes->rows = fit.rows;
    votes->columns = fit.columns;
    votes->position = position;
    votes->edge = edge;
    votes->cells.resize(static_cast<size_t>(fit.rows * fit.columns));
    matrixVotes_.push_back(std::move(votes));
    return *matrixVotes_.back();
}

bool Pdf417Decoder::CorrectAndRecord(std::vector<int32_t>& codewords, const std::vector<int32_t>& erased,
                                     int32_t level, int32_t otherLevel, PatternTrack& start,
                                     PatternTrack* stopTrack) {
    const int32_t erasures = static_cast<int32_t>(erased.size());
    std::vector<int32_t> attempt = codewords;
    CorrectionResult result = CorrectCodewords(level, attempt, erasures, &erased);
    if (!result.ok && otherLevel != level) {
        attempt = codewords;
        result = CorrectCodewords(otherLevel, attempt, erasures, &erased);
    }
    if (!result.ok) return false;
    std::vector<int16_t> values(result.data.begin(), result.data.end());
    if (stopTrack != nullptr) {
        RecordCodeSequence(values.data(), static_cast<int32_t>(values.size()), &start, stopTrack);
        return true;
    }
    // A symbol read from its start track alone: the candidate keeps a stop track on the edge
    // where its columns put the stop pattern, so that its corners lie on both sides of it (the
    // edge a read succeeded on may lie up to a third of a codeword off).
    PatternTrack* assumed = AssumedStopOf(start);
    SymbolCandidate* candidate = RecordCodeSequence(values.data(), static_cast<int32_t>(values.size()), &start,
                                                    assumed != nullptr ? assumed : &start);
    if (candidate != nullptr && assumed == nullptr) {
        candidate->ownedStopTrack = AssumedStopTrack(start, nominalStop_);
        candidate->stopTrack = candidate->ownedStopTrack.get();
    }
    return true;
}

PatternTrack* Pdf417Decoder::AssumedStopOf(const PatternTrack& start) const {
    for (const std::unique_ptr<SymbolCandidate>& candidate : candidates) {
        if (candidate->startTrack == &start && candidate->ownedStopTrack != nullptr &&
            candidate->stopTrack == candidate->ownedStopTrack.get()) {
            return candidate->stopTrack;
        }
    }
    return nullptr;
}

std::unique_ptr<PatternTrack> Pdf417Decoder::AssumedStopTrack(const PatternTrack& start, const StopEdge& stop) {
    auto track = std::make_unique<PatternTrack>();
    track->direction = start.direction;
    track->patternId = kStop;
    track->threshold = stop.threshold;
    track->isStart = false;
    track->slope = stop.fit.edgeSlope;
    track->intercept = stop.fit.edgeIntercept;
    track->frozenMeanWidth = start.MeanWidth();
    track->patternRunCount = 9;
    track->fitted = true;
    auto data = std::make_unique<Pdf417TrackData>();
    data->hasFit = true;
    data->fit = stop.fit;
    data->assumedStop = true;
    if (const Pdf417TrackData* startData = Pdf417Data(start)) data->page = startData->page;
    track->segment = std::make_unique<EdgeSegment>();
    data->PlaceEdge(*track->segment, 0.0);
    track->extension = std::move(data);
    return track;
}

std::string Pdf417Decoder::FormatText(const int16_t* values, int32_t count, bool& failed) {
    failed = false;
    return FormatPdf417Text(values, count);
}

int32_t Pdf417Decoder::CountFromRuns(int32_t runCount) {
    return runCount > 24 && runCount % 6 == 1 ? runCount / 6 : -1;
}

void Pdf417Decoder::ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t /*lineCoord*/,
                             int32_t direction, int32_t threshold) {
    if (runs == nullptr || count < 9) return;
    const int32_t q = quietZoneReducer_;
    // Width of the eight runs from index i, moved on by two runs per window.
    int64_t e = 0;
    for (int32_t j = 1; j <= 8; ++j) e += runs[j];
    for (int32_t i = 1; i + 8 < count; i += 2) {
        if (i > 1) e += runs[i + 6] + runs[i + 7] - runs[i - 2] - runs[i - 1];
        const int64_t next = runs[i + 8];

        // The start and stop patterns open with their wide bar (8 of 17 modules, 7 of 18): the
        // recogniser refuses a window whose first run is too narrow to round to it (its own first
        // test, asked here before the call).
        const int64_t first = runs[i];
        if ((i == 1 || runs[i - 1] > e / (8 * q)) && next < e / 2 && (first >= e / 2 || 17 * first > 6 * e) &&
            recognizer_.DecodeCodeword(runs, i, 8, 17, kStart, kStart, 0) == kStart) {
            PatternTrack* track = AddPatternHit(y0, runs, x0, i, 8, direction, kStart, true, threshold);
            const int64_t bars = int64_t{runs[i]} + runs[i + 2] + runs[i + 4] + runs[i + 6];
            if (track != nullptr) {
                if (track->extension == nullptr) track->extension = std::make_unique<Pdf417TrackData>();
                Pdf417TrackData* data = Pdf417Data(*track);
                if (data != nullptr) {
                    data->inkSum += static_cast<int32_t>(bars - (11 * e) / 17);
                    ++data->inkCount;
                }
            }
        }

        const int64_t nine = e + next;
        // A stop ending at the line's end (its last bar or the light run after it) needs no
        // quiet zone behind it.
        const bool quietAfter = i + 9 >= count - 1 || runs[i + 9] > nine / (8 * q);
        if (runs[i - 1] < e / 2 && quietAfter && (first >= nine / 3 || 18 * first > 5 * nine) &&
            recognizer_.DecodeCodeword(runs, i, 9, 18, kStop, kStop, 0) == kStop) {
            PatternTrack* track = AddPatternHit(y0, runs, x0, i, 9, direction, kStop, false, threshold);
            const int64_t bars = int64_t{runs[i]} + runs[i + 2] + runs[i + 4] + runs[i + 6] + runs[i + 8];
            if (track != nullptr) {
                if (track->extension == nullptr) track->extension = std::make_unique<Pdf417TrackData>();
                Pdf417TrackData* data = Pdf417Data(*track);
                if (data != nullptr) {
                    data->inkSum += static_cast<int32_t>(bars - (11 * nine) / 18);
                    ++data->inkCount;
                }
            }
        }
    }
}

void Pdf417Decoder::SetPage(const BarImage* image, int32_t* runBuffer) {
    image_ = image;
    greyRows_ = image == nullptr ? nullptr : image->GreyRows();
    // An image that makes its rows when first read holds in its row table only the rows made
    // so far: it makes each row (once) before the cells read it.
    rowsOnDemand_ = greyRows_ != nullptr && dynamic_cast<const BarImageRowsOnDemand*>(image) != nullptr;
    runBuffer_ = runBuffer;
}

inline int32_t Pdf417Decoder::PixelAt(int32_t x, int32_t y) const {
    if (greyRows_ == nullptr) return image_->Pixel(x, y);
    if (!image_->Contains(x, y)) return 255;
    if (rowsOnDemand_) image_->PrepareRows(y, y);
    return greyRows_[y][x];
}

int32_t Pdf417Decoder::SampleModules(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t threshold,
                                     int32_t lowest, int32_t highest) const {
    if (image_ == nullptr) return -1;
    const int32_t reach = std::abs(dx) > 136 || std::abs(dy) > 136 ? 2 : 1;
    // Module i is dark when the mean of its diamond of pixels is below the threshold. Modules
    // are sampled as the run key needs them: a cell that starts light or holds a run too long
    // or too many runs is refused without sampling the rest.
    const auto moduleDark = [&](int32_t i) {
        const int32_t cx = x + RoundThirtyFourths((2 * i + 1) * dx);
        const int32_t cy = y + RoundThirtyFourths((2 * i + 1) * dy);
        if (greyRows_ != nullptr && image_->Contains(cx - reach, cy - reach) && image_->Contains(cx + reach, cy + reach)) {
            if (rowsOnDemand_) image_->PrepareRows(cy - reach, cy + reach);
            const uint8_t* const* rows = greyRows_ + cy;
            const uint8_t* middle = rows[0] + cx;
            int32_t sum = rows[-1][cx] + middle[-1] + middle[0] + middle[1] + rows[1][cx];
            if (reach == 1) return sum / 5 < threshold;
            const uint8_t* above = rows[-1] + cx;
            const uint8_t* below = rows[1] + cx;
            sum += rows[-2][cx] + above[-1] + above[1] + middle[-2] + middle[2] + below[-1] + below[1] + rows[2][cx];
            return sum / 13 < threshold;
        }
        int32_t sum = 0;
        int32_t pixels = 0;
        for (int32_t oy = -reach; oy <= reach; ++oy) {
            const int32_t span = reach - std::abs(oy);
            for (int32_t ox = -span; ox <= span; ++ox) sum += PixelAt(cx + ox, cy + oy);
            pixels += 2 * span + 1;
        }
        return sum / pixels < threshold;
    };
    bool runDark = moduleDark(0);
    if (!runDark) return -1;
    uint32_t key = 0;
    int32_t runs = 1;
    int32_t length = 1;
    for (int32_t i = 1; i < 17; ++i) {
        const bool dark = moduleDark(i);
        if (dark == runDark) {
            if (++length > 9) return -1;
            continue;
        }
        if (++runs > 8) return -1;
        key = key * 10 + static_cast<uint32_t>(length);
        runDark = dark;
        length = 1;
    }
    if (runs != 8) return -1;
    key = key * 10 + static_cast<uint32_t>(length);
    const int32_t index = CodewordPatternTable::Instance().Find(key);
    return index >= lowest && index <= highest ? index : -1;
}

bool Pdf417Decoder::SnapCodewordCell(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t startThreshold,
                                     int32_t endThreshold, Cell& cell) const {
    if (image_ == nullptr || runBuffer_ == nullptr) return false;
    const int32_t count = std::max(std::abs(dx), std::abs(dy));
    if (count == 0) return false;
    const auto dark = [this](const LineWalker& at, int32_t threshold) { return PixelAt(at.x, at.y) < threshold; };
    // Steps until the pixel reached satisfies stop; false after more than one cell's steps.
    const auto stepUntil = [count](LineWalker& walker, const auto& stop) {
        for (int32_t steps = 1; steps <= count; ++steps) {
            walker.Step();
            if (stop(walker)) return true;
        }
        return false;
    };

    // Start: back to the first pixel of the bar it lies in, or forward onto the next bar.
    LineWalker start(x, y, dx, dy);
    if (dark(start, startThreshold)) {
        LineWalker back(x, y, -dx, -dy);
        LineWalker lastDark = back;
        if (!stepUntil(back, [&](const LineWalker& at) {
                if (!dark(at, startThreshold)) return true;
                lastDark = at;
                return false;
            })) {
            return false;
        }
        start = lastDark;
    } else if (!stepUntil(start, [&](const LineWalker& at) { return dark(at, startThreshold); })) {
        return false;
    }
    cell.startX = start.x;
    cell.startY = start.y;

    // End: onto the next codeword's leading edge (or the light pixel before it).
    LineWalker end(x + dx, y + dy, dx, dy);
    bool found = false;
    if (!dark(end, endThreshold)) {
        found = stepUntil(end, [&](const LineWalker& at) { return dark(at, endThreshold); });
    } else if (SampleLine(*image_, cell.startX, cell.startY, end.x, end.y, runBuffer_, startThreshold, endThreshold,
                          false) == 7) {
        // The end lies in this codeword's last bar: on past its space to the next bar.
        bool passedLight = false;
        found = stepUntil(end, [&](const LineWalker& at) {
            const bool isDark = dark(at, endThreshold);
            passedLight = passedLight || !isDark;
            return isDark && passedLight;
        });
    } else {
        end = LineWalker(x + dx, y + dy, -dx, -dy);
        found = stepUntil(end, [&](const LineWalker& at) { return !dark(at, endThreshold); });
    }
    cell.endX = end.x;
    cell.endY = end.y;
    return found;
}

int32_t Pdf417Decoder::ReadCellEdges(const Cell& cell, int32_t direction, int32_t lowest, int32_t highest) {
    if (image_ == nullptr) return -1;
    const double dx = cell.endX - cell.startX, dy = cell.endY - cell.startY;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length < 17 || length > 4 * 17 * 32) return -1;
    const double ux = dx / length, uy = dy / length;
    // Across the row: the perpendicular of the scan direction, whichever way the cell leans.
    const double across = IsHorizontal(direction) ? 1.0 : 0.0;
    const double nx = 1.0 - across, ny = across;
    const double module = length / 17;
    // The profile runs from a module and a half before the cell to as far past it, one sample a
    // pixel, each the mean of three lines a pixel apart across the row (bilinear grey values).
    const int32_t margin = static_cast<int32_t>(std::ceil(1.5 * module));
    const int32_t samples = static_cast<int32_t>(length) + 2 * margin + 1;
    std::vector<float> profile(static_cast<size_t>(samples));
    const auto grey = [this](double x, double y) {
        const int32_t ix = static_cast<int32_t>(std::floor(x)), iy = static_cast<int32_t>(std::floor(y));
        const double fx = x - ix, fy = y - iy;
        const double top = (1 - fx) * image_->Pixel(ix, iy) + fx * image_->Pixel(ix + 1, iy);
        const double bottom = (1 - fx) * image_->Pixel(ix, iy + 1) + fx * image_->Pixel(ix + 1, iy + 1);
        return (1 - fy) * top + fy * bottom;
    };
    for (int32_t i = 0; i < samples; ++i) {
        const double t = i - margin;
        const double x = cell.startX + t * ux, y = cell.startY + t * uy;
        double sum = 0;
        for (int32_t k = -1; k <= 1; ++k) sum += grey(x + k * nx, y + k * ny);
        profile[static_cast<size_t>(i)] = static_cast<float>(sum / 3);
    }
    const std::vector<ProfileEdge> edges = FindProfileEdges(profile.data(), samples);
    // The codeword's leading edge: the light-to-dark edge nearest the cell's start.
    size_t first = edges.size();
    double nearest = module;
    for (size_t e = 0; e < edges.size(); ++e) {
        const double offset = std::fabs(edges[e].position - margin);
        if (edges[e].toDark && offset < nearest) {
            nearest = offset;
            first = e;
        }
    }
    if (first + 8 >= edges.size()) return -1;
    // Eight elements end on the next codeword's leading edge, about one cell further on.
    const double span = edges[first + 8].position - edges[first].position;
    if (std::fabs(span - length) > 2 * module) return -1;
    constexpr double kScale = 32;
    int32_t widths[8];
    for (size_t k = 0; k < 8; ++k) {
        const double width = edges[first + k + 1].position - edges[first + k].position;
        widths[k] = std::max(1, static_cast<int32_t>(std::lround(width * kScale)));
    }
    return recognizer_.DecodeCodeword(widths, 0, 8, 17, lowest, highest, 0);
}

bool Pdf417Decoder::ReadRowIndicatorPass(PatternTrack& track, bool isStop, bool alongScan, bool alongFit,
                                         const RowIndicatorFit& previous, RowIndicatorFit& out) {
    const Pdf417TrackData* data = Pdf417Data(track);
    if (image_ == nullptr || runBuffer_ == nullptr || data == nullptr || track.segment == nullptr) return false;
    const int32_t direction = track.direction;
    const bool horizontal = IsHorizontal(direction);
    const double slope = track.slope;
    const double intercept = track.intercept;
    int32_t width = track.MeanWidth();
    if (isStop) width = (17 * width) / 18;
    const double c2 = 1.0 / (slope * slope + 1.0);
    const int32_t e = ToPixel(width * c2);
    const int32_t f = ToPixel(width * c2 * slope);
    int32_t dx = 0, dy = 0;
    switch (direction) {
        case kScanRight: dx = e; dy = -f; break;
        case kScanDown: dx = -f; dy = e; break;
        case kScanLeft: dx = -e; dy = f; break;
        case kScanUp: dx = f; dy = -e; break;
        default: return false;
    }
    if (alongScan) {
        // Cells along the scan line instead of across the edge: the rows of a sheared or
        // keystoned symbol run along the scan while its edges lean.
        dx = horizontal ? (ReadsTowardLarger(direction) ? width : -width) : 0;
        dy = horizontal ? 0 : (ReadsTowardLarger(direction) ? width : -width);
    }
    int32_t signedWidth = ReadsTowardLarger(direction) ? width : -width;
    if (isStop) signedWidth = -signedWidth;

    int32_t p0 = 0, p1 = 0;
    if (!alongFit) {
        const EdgeSegment& segment = *track.segment;
        p0 = ToPixel(horizontal ? segment.first.y : segment.first.x);
        p1 = ToPixel(horizontal ? segment.second.y : segment.second.x);
        const int32_t sigma = horizontal ? dy : dx;
        const bool leansForward = (ReadsTowardLarger(direction) && slope > 0) || (!ReadsTowardLarger(direction) && slope <= 0);
        if (leansForward) {
            if (isStop) p1 -= sigma; else p0 += sigma;
        } else {
            if (isStop) p0 -= sigma; else p1 += sigma;
        }
    } else {
        p0 = ToPixel(previous.RowPosition(0.5));
        p1 = ToPixel(previous.RowPosition(previous.rows + 0.5));
    }
    // Only lines on the page can hold a cell.
    const int32_t perpendicularSize = horizontal ? image_->Height() : image_->Width();
    p0 = std::max(-1, std::min(perpendicularSize, p0));
    p1 = std::max(-1, std::min(perpendicularSize, p1));
    const int32_t step = p1 >= p0 ? 1 : -1;

    std::vector<RowIndicatorSample> samples;
    for (int32_t p = p0; p != p1; p += step) {
        const int32_t along = alongFit ? ToPixel(previous.EdgeAt(p)) : ToPixel(slope * p + intercept) + signedWidth;
        int32_t x = horizontal ? along : p;
        int32_t y = horizontal ? p : along;
        if (!alongFit && isStop) {
            x -= dx;
            y -= dy;
        }
        Cell cell;
        if (!SnapCodewordCell(x, y, dx, dy, track.threshold, track.threshold, cell)) continue;
        const int32_t runs = SampleLine(*image_, cell.startX, cell.startY, cell.endX, cell.endY, runBuffer_,
                                        track.threshold, track.threshold, false);
        int32_t index = -1;
        if (runs >= 8 && runs <= 10 && runBuffer_[0] > 0) {
            index = recognizer_.DecodeCodeword(runBuffer_, 0, 8, 17, 0, kAnyCodeword, 0);
            if (index < 0 && data->InkExcess() >= 1) {
                index = recognizer_.DecodeCodeword(runBuffer_, 0, 8, 17, 0, kAnyCodeword, data->InkExcess());
            }
        }
        if (index < 0) {
            index = SampleModules(cell.startX, cell.startY, cell.endX - cell.startX, cell.endY - cell.startY,
                                  track.threshold, 0, kAnyCodeword);
        }
        samples.push_back({cell.startX, cell.startY, index});
    }

    VoteList quantities[3];
    for (const RowIndicatorSample& sample : samples) {
        if (sample.index < 0) continue;
        const int32_t cluster = sample.index / 929;
        quantities[QuantityOf(cluster, isStop)].Add((sample.index % 929) % 30);
    }
    if (quantities[0].Empty() || quantities[1].Empty() || quantities[2].Empty()) return false;

    // Keep the samples whose row numbers run the way the symbol's rows do and whose value
    // agrees with the voted quantity.
    bool increasing = ((direction == kScanRight || direction == kScanUp) && step > 0) ||
                            ((direction == kScanLeft || direction == kScanDown) && step < 0);
    LineSums edge;
    LineSums row;
    const auto keepSamples = [&](const int32_t* best, int32_t rows, bool fill) {
        int32_t kept = 0;
        int32_t lastRow = increasing ? -1 : 1000;
        for (const RowIndicatorSample& sample : samples) {
            if (sample.index < 0) continue;
            const int32_t cluster = sample.index / 929;
            const int32_t value = sample.index % 929;
            const int32_t r = 3 * (value / 30) + cluster + 1;
            if (increasing ? r < lastRow : r > lastRow) continue;
            if (r > rows || value % 30 != best[QuantityOf(cluster, isStop)]) continue;
            lastRow = r;
            ++kept;
            if (!fill) continue;
            const double p = horizontal ? sample.y : sample.x;
            edge.Add(p, horizontal ? sample.x : sample.y);
            row.Add(p, r);
        }
        return kept;
    };
    const auto rowsOf = [](const int32_t* best) { return 3 * best[0] + best[1] % 3 + 1; };

    // Equal votes (a cell read across two rows of a leaning symbol can tie with the true value)
    // go to the values that keep the most samples in order; the first of equals otherwise.
    const std::vector<int32_t> tied[3] = {quantities[0].Tied(), quantities[1].Tied(), quantities[2].Tied()};
    int32_t best[3] = {tied[0][0], tied[1][0], tied[2][0]};
    if (tied[0].size() > 1 || tied[1].size() > 1 || tied[2].size() > 1) {
        int32_t mostKept = -1;
        for (int32_t v0 : tied[0]) {
            for (int32_t v1 : tied[1]) {
                for (int32_t v2 : tied[2]) {
                    const int32_t combination[3] = {v0, v1, v2};
                    const int32_t kept = keepSamples(combination, rowsOf(combination), false);
                    if (kept > mostKept) {
                        mostKept = kept;
                        std::copy(combination, combination + 3, best);
                    }
                }
            }
        }
    }
    const int32_t rows = rowsOf(best);
    const int32_t level = best[1] / 3;
    const int32_t columns = best[2] + 1;
    if (rows < 3 || rows > kMaxRows || columns > kMaxColumns || level > kMaxLevel) return false;
    // A mirror image turned upside down reads in the scan direction with its rows in the
    // opposite order; its cells read the same way once the row line runs the other way. The
    // order keeping more samples wins, the expected one on a tie.
    const int32_t keptInOrder = keepSamples(best, rows, false);
    increasing = !increasing;
    if (keepSamples(best, rows, false) <= keptInOrder) increasing = !increasing;
    keepSamples(best, rows, true);
    if (row.n < 4) return false;
    const double rowDenominator = row.n * row.qq - row.q * row.q;
    if (row.Denominator() == 0 || rowDenominator == 0) return false;
    const double a = row.Slope();
    if (std::fabs(a) < 0.00001) return false;

    out.direction = direction;
    out.columns = columns;
    out.rows = rows;
    out.rowSlope = a;
    out.rowIntercept = row.Intercept();
    out.edgeSlope = edge.Slope();
    out.edgeIntercept = edge.Intercept();
    out.level = level;
    const double covariance = row.n * row.pq - row.p * row.q;
    out.quality = covariance * covariance / (row.Denominator() * rowDenominator);
    out.signedWidth = signedWidth;
    return true;
}

bool Pdf417Decoder::ReadRowIndicators(PatternTrack& track, bool isStop) {
    Pdf417TrackData* data = Pdf417Data(track);
    if (data == nullptr) return false;
    // Cells across the edge first; for an edge leaning off the scan's normal, also cells along
    // the scan line.
    for (bool alongScan : {false, true}) {
        if (alongScan && std::fabs(track.slope) < 0.05) return false;
        RowIndicatorFit first;
        RowIndicatorFit second;
        if (!ReadRowIndicatorPass(track, isStop, alongScan, false, first, first)) continue;
        if (!ReadRowIndicatorPass(track, isStop, alongScan, true, first, second)) continue;
        data->fit = second.quality >= first.quality ? second : first;
        data->hasFit = true;
        data->page = image_;
        return true;
    }
    return false;
}

bool CanMergeTracks(const RowIndicatorFit& f, const RowIndicatorFit& g, int32_t thresholdF, int32_t thresholdG) {
    if (f.direction != g.direction || f.rows != g.rows || f.columns != g.columns || f.level != g.level) return false;
    if (thresholdF != thresholdG) return false;
    const int32_t widthG = std::abs(g.signedWidth);
    if (std::abs((3 * f.signedWidth) / 4) > widthG || widthG > std::abs((4 * f.signedWidth) / 3)) return false;
    const double middle = f.rows / 2;
    const double pF = f.RowPosition(middle);
    const double pG = g.RowPosition(middle);
    const double limit = std::abs(f.signedWidth / 2);
    return std::fabs(pF - pG) < limit && std::fabs(f.EdgeAt(pF) - g.EdgeAt(pG)) < limit;
}

int32_t CheckColumnFit(const RowIndicatorFit& start, const RowIndicatorFit& stop) {
    const double middle = start.rows / 2;
    const int32_t pS = ToPixel(start.RowPosition(middle));
    const int32_t pT = ToPixel(stop.RowPosition(middle));
    const int32_t alongS = ToPixel(start.EdgeAt(pS));
    const int32_t alongT = ToPixel(stop.EdgeAt(pT));
    if (ReadsTowardLarger(start.direction) ? alongS > alongT : alongS < alongT) return -1;
    const double dAlong = alongT - alongS;
    const double dPerpendicular = pT - pS;
    const double distance = std::sqrt(dAlong * dAlong + dPerpendicular * dPerpendicular);
    const double codeword = std::abs(start.signedWidth) / std::sqrt(start.edgeSlope * start.edgeSlope + 1.0);
    if (start.columns == -1) {
        const int32_t estimate = ToPixel(distance / codeword - 0.5);
        return estimate >= 1 && estimate <= kMaxColumns ? estimate : -1;
    }
    const double spanned = codeword * (start.columns + 1);
    if (0.75 * spanned > distance || (4.0 / 3.0) * spanned < distance) return -1;
    return 0;
}

bool AcceptRowPair(RowIndicatorFit& stop, RowIndicatorFit& start) {
    if (stop.direction != start.direction || stop.rows != start.rows) return false;
    if (stop.columns == start.columns) return CheckColumnFit(start, stop) == 0;
    const int32_t stopColumns = stop.columns;
    const int32_t startColumns = start.columns;
    stop.columns = startColumns;
    if (CheckColumnFit(start, stop) == 0) return true;
    stop.columns = stopColumns;
    start.columns = stopColumns;
    if (CheckColumnFit(start, stop) == 0) return true;
    start.columns = -1;
    stop.columns = -1;
    const int32_t estimate = CheckColumnFit(start, stop);
    if (estimate > 0) {
        start.columns = estimate;
        stop.columns = estimate;
        return true;
    }
    start.columns = startColumns;
    stop.columns = stopColumns;
    return false;
}

bool AcceptForeshortenedPair(RowIndicatorFit& stop, RowIndicatorFit& start) {
    if (AcceptRowPair(stop, start)) return true;
    if (stop.direction != start.direction || stop.rows != start.rows) return false;
    // The codewords between the edges shrink from the start's width to the stop's.
    RowIndicatorFit averaged = start;
    averaged.signedWidth = (std::abs(start.signedWidth) + std::abs(stop.signedWidth)) / 2;
    for (int32_t columns : {start.columns, stop.columns}) {
        averaged.columns = columns;
        if (CheckColumnFit(averaged, stop) != 0) continue;
        start.columns = columns;
        stop.columns = columns;
        return true;
    }
    return false;
}

bool Pdf417TrackData::AcceptPair(TrackExtension& startData) {
    Pdf417TrackData* start = dynamic_cast<Pdf417TrackData*>(&startData);
    if (start == nullptr || !start->hasFit || !hasFit) return false;
    return AcceptRowPair(fit, start->fit);
}

void Pdf417TrackData::PlaceSymbolEdge(EdgeSegment& segment, const PatternTrack& track) {
    if (!hasFit) return;
    const double slope = fit.edgeSlope;
    if (!assumedStop && track.fitted && std::isfinite(track.slope) && std::isfinite(track.intercept) &&
        std::fabs(1.0 + track.slope * slope) > 0.5) {
        // The track's own line runs through the pattern's outermost pixels (its hits' edge
        // points): each end goes across the row-indicator edge onto that line.
        const auto place = [&](double row, Point& point) {
            const double p = fit.RowPosition(row);
            const double a = fit.EdgeAt(p);
            const double t = (track.slope * p + track.intercept - a) / (1.0 + track.slope * slope);
            point = IsHorizontal(fit.direction) ? Point{a + t, p - t * slope} : Point{p - t * slope, a + t};
        };
        place(0.5, segment.first);
        place(fit.rows + 0.5, segment.second);
        MeasureEdge(segment, track);
        return;
    }
    // A stop edge assumed from the start track's columns: the row-indicator edge runs through
    // the right row indicator's first pixel in scan order; beyond it lie that codeword (17
    // modules) and the stop pattern (18), whose last pixel is one short of their 35 modules.
    // The mean width is then the start pattern's, one codeword.
    const double width = track.MeanWidth();
    double distance = width;
    if (!track.isStart) distance = 35.0 * width / (assumedStop ? 17.0 : 18.0) - 1.0;
    // Outward: against the scan on the start side, along it on the stop side.
    const bool outwardTowardLarger = ReadsTowardLarger(fit.direction) != track.isStart;
    PlaceEdge(segment, outwardTowardLarger ? distance : -distance);
    MeasureEdge(segment, track);
}

void Pdf417TrackData::MeasureEdge(EdgeSegment& segment, const PatternTrack& track) const {
    if (page == nullptr) return;
    const double ux = segment.second.x - segment.first.x, uy = segment.second.y - segment.first.y;
    const double length = std::sqrt(ux * ux + uy * uy);
    // Modules along the scan: the start pattern and a codeword are 17, the stop pattern 18.
    const double module = track.MeanWidth() / (track.isStart || assumedStop ? 17.0 : 18.0);
    // An edge longer than the page is wide and high together lies off it: nothing to measure.
    if (!(length >= 4 * module && module >= 1.0 && length <= 2.0 * (page->Width() + page->Height()))) return;
    const Point u{ux / length, uy / length};  // from the top of the first row to the bottom of the last
    // Outward across the edge: against the scan on the start side, along it on the stop side.
    const bool outwardTowardLarger = ReadsTowardLarger(fit.direction) != track.isStart;
    const double sign = outwardTowardLarger ? 1.0 : -1.0;
    const Point scan = IsHorizontal(fit.direction) ? Point{sign, 0.0} : Point{0.0, sign};
    const double along = scan.x * u.x + scan.y * u.y;
    Point n{scan.x - along * u.x, scan.y - along * u.y};
    const double nLength = std::sqrt(n.x * n.x + n.y * n.y);
    if (!(nLength > 0.5)) return;
    n = Point{n.x / nLength, n.y / nLength};
    const double across = module * nLength;  // one module across the edge
    const auto at = [](const Point& p, const Point& d, double t) { return Point{p.x + t * d.x, p.y + t * d.y}; };
    // The segment runs through the outermost dark pixels (their centres lie half a pixel inside
    // the plane's coordinates), though a placed edge can lie a few modules off the pattern: the
    // edge is found walking inward from three modules outside it over ten modules, at the first
    // crossing of the level midway between the lightest and darkest grey of the walk.
    const Point top{segment.first.x + 0.5, segment.first.y + 0.5};
    const Point bottom{segment.second.x + 0.5, segment.second.y + 0.5};
    const double step = 0.25;
    const int32_t walkSteps = static_cast<int32_t>(10 * across / step);
    std::vector<double> profile(static_cast<size_t>(walkSteps) + 1);
    std::vector<Point> edges;
    constexpr int32_t kSideSamples = 16;
    for (int32_t k = 0; k < kSideSamples; ++k) {
        const double t = 0.1 + 0.8 * k / (kSideSamples - 1);
        const Point outside = at(at(top, Point{bottom.x - top.x, bottom.y - top.y}, t), n, 3 * across);
        double lightest = 0, darkest = 255;
        for (size_t i = 0; i < profile.size(); ++i) {
            profile[i] = GreyBetweenPixels(*page, at(outside, n, -step * static_cast<double>(i)));
            lightest = std::max(lightest, profile[i]);
            darkest = std::min(darkest, profile[i]);
        }
        if (lightest - darkest < 24) continue;
        const double level = (lightest + darkest) / 2;
        if (profile[0] < level) continue;  // the walk starts on ink: no margin to come from
        for (size_t i = 1; i < profile.size(); ++i) {
            if (profile[i] >= level) continue;
            const double crossing = static_cast<double>(i) - 1 + (profile[i - 1] - level) / (profile[i - 1] - profile[i]);
            edges.push_back(at(outside, n, -step * crossing));
            break;
        }
    }
    EdgeLine side;
    if (!FitEdgeLine(edges, std::max(1.0, across / 3), length / 3, side)) return;
    // The widest bar's ends: across the start pattern's first bar (8 modules from the outer edge)
    // or the stop pattern's first (7 modules, 11 to 18 from the outer edge). The rows placed
    // from the row indicators may end a few modules short of the symbol's or beyond it under
    // perspective, so each end is followed along the bar: from two modules inside the placed
    // end (or, when that is light, from the first dark pixel further in) outward until the page
    // stays light for a module, then measured between pixels there.
    const std::array<double, 3> depths = track.isStart || assumedStop ? std::array<double, 3>{2.0, 4.0, 6.0}
                                                                       : std::array<double, 3>{12.5, 14.5, 16.5};
    // Ink and paper are told apart by the level midway between the bar and the margin beside the
    // end (not the pass's threshold: under uneven light the paper there may be darker than it).
    double level = 0;
    const auto dark = [&](const Point& p) { return GreyBetweenPixels(*page, p) < level; };
    const auto barEnd = [&](const Point& start, const Point& paper, const Point& direction, Point& edge) {
        // Ink lies well below the paper's level (a page's paper beside the white outside the
        // image is no bar): the bar is the first such place inward from the start, its ink the
        // darkest within a module further in.
        const double margin = GreyBetweenPixels(*page, paper);
        const double inkBelow = margin - std::max(24.0, margin / 4);
        Point p = at(start, direction, -2 * module);
        for (double walked = 0; GreyBetweenPixels(*page, p) >= inkBelow; walked += step) {
            if (walked > length / 2) return false;
            p = at(p, direction, -step);
        }
        double ink = 255;
        for (double t = 0; t <= module; t += step) ink = std::min(ink, GreyBetweenPixels(*page, at(p, direction, -t)));
        level = (ink + margin) / 2;
        double walked = 0;
        double lightRun = 0;
        Point firstLight = p;
        for (walked = 0; walked <= length + 4 * module; walked += step) {
            const Point q = at(p, direction, walked);
            if (dark(q)) {
                lightRun = 0;
                continue;
            }
            if (lightRun == 0) firstLight = q;
            lightRun += step;
            if (lightRun < module) continue;
            Point measured;
            edge = FindOuterEdge(*page, at(firstLight, direction, -module), Point{2 * module * direction.x, 2 * module * direction.y},
                                 measured)
                       ? measured
                       : firstLight;
            return true;
        }
        return false;
    };
    const auto end = [&](const Point& estimate, double outwardAlongEdge, Point& corner) {
        const Point direction{u.x * outwardAlongEdge, u.y * outwardAlongEdge};
        // The estimated end moved across onto the measured edge, the bar's depths counted from it.
        const double off = (estimate.x - side.origin.x) * side.direction.x + (estimate.y - side.origin.y) * side.direction.y;
        const Point placed = at(side.origin, side.direction, off);
        std::vector<Point> ends;
        for (const double depth : depths) {
            Point edge;
            if (barEnd(at(placed, n, -depth * across), at(placed, n, 1.5 * across), direction, edge)) ends.push_back(edge);
        }
        if (ends.size() < 2) return false;
        // The row's edge runs through the ends found; with two, through both.
        EdgeLine line;
        if (ends.size() < 3 || !FitEdgeLine(ends, std::max(1.0, module / 2), 0, line)) {
            const double dx = ends.back().x - ends.front().x, dy = ends.back().y - ends.front().y;
            const double d = std::sqrt(dx * dx + dy * dy);
            if (!(d > 0)) return false;
            line = EdgeLine{ends.front(), Point{dx / d, dy / d}};
        }
        // The top and bottom of the rows cross the pattern's edge steeply even in perspective;
        // ends that line up nearly along it are not the bar's end: across the edge through their
        // middle instead.
        if (std::fabs(line.direction.x * side.direction.x + line.direction.y * side.direction.y) > 0.7) {
            Point middle{0, 0};
            for (const Point& e : ends) middle = Point{middle.x + e.x / ends.size(), middle.y + e.y / ends.size()};
            line = EdgeLine{middle, n};
        }
        corner = LineIntersection(side.origin, at(side.origin, side.direction, 1.0), line.origin,
                                  at(line.origin, line.direction, 1.0));
        const double reach = length / 2 + 4 * module;
        if (!(std::fabs(corner.x - placed.x) <= reach && std::fabs(corner.y - placed.y) <= reach)) return false;
        // The rows end where the bar does: beyond its end the row indicator and the codeword
        // next to it (20 to 34 modules in from the outer edge on either side) are paper. A bar
        // cut short by damage or a mark ends where the rows go on.
        Point inward = line.direction;
        if (inward.x * n.x + inward.y * n.y > 0) inward = Point{-inward.x, -inward.y};
        const Point beyond = at(corner, direction, 1.5 * module);
        int32_t inked = 0;
        for (double depth = 20; depth <= 34; depth += 2) inked += dark(at(beyond, inward, depth * across));
        return inked <= 2;
    };
    Point first, second;
    if (end(top, -1.0, first) && end(bottom, 1.0, second)) {
        segment.first = first;
        segment.second = second;
    }
}

void Pdf417TrackData::PlaceEdge(EdgeSegment& segment, double distance) const {
    if (!hasFit) return;
    // Moving across the edge (along its normal) rather than along the scan keeps the ends on
    // the top of row 1 and the bottom of the last row when the symbol is turned.
    const double slope = fit.edgeSlope;
    const double norm = slope * slope + 1.0;
    const double along = distance / norm;
    const double across = -distance * slope / norm;
    const auto place = [&](double row, Point& point) {
        const double p = fit.RowPosition(row);
        const double a = fit.EdgeAt(p) + along;
        point = IsHorizontal(fit.direction) ? Point{a, p + across} : Point{p + across, a};
    };
    place(0.5, segment.first);
    place(fit.rows + 0.5, segment.second);
}

bool Pdf417Decoder::IsHeldByCandidate(const PatternTrack* track) const {
    for (const std::unique_ptr<SymbolCandidate>& candidate : candidates) {
        if (candidate->startTrack == track || candidate->stopTrack == track) return true;
    }
    return false;
}

void Pdf417Decoder::ReadNewTracks(std::vector<std::unique_ptr<PatternTrack>>& tracks, bool isStop) {
    for (size_t i = 0; i < tracks.size();) {
        PatternTrack& track = *tracks[i];
        if (track.extension == nullptr) track.extension = std::make_unique<Pdf417TrackData>();
        const Pdf417TrackData* data = Pdf417Data(track);
        // Tracks read in an earlier pass keep their fit; a new one is read once.
        if (data != nullptr && (data->hasFit || ReadRowIndicators(track, isStop))) {
            ++i;
            continue;
        }
        tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Pdf417Decoder::MergeTracks(std::vector<std::unique_ptr<PatternTrack>>& tracks, bool isStop) {
    for (size_t g = 0; g < tracks.size(); ++g) {
        PatternTrack* kept = tracks[g].get();
        if (Pdf417Data(*kept)->merged || kept->extended || IsHeldByCandidate(kept)) continue;
        for (size_t m = g + 1; m < tracks.size(); ++m) {
            PatternTrack& other = *tracks[m];
            Pdf417TrackData* otherData = Pdf417Data(other);
            Pdf417TrackData* keptData = Pdf417Data(*kept);
            if (otherData->merged || other.extended || IsHeldByCandidate(&other)) continue;
            if (!CanMergeTracks(keptData->fit, otherData->fit, kept->threshold, other.threshold)) continue;

            auto merged = std::make_unique<PatternTrack>();
            merged->direction = kept->direction;
            merged->patternId = kept->patternId;
            merged->threshold = kept->threshold;
            merged->isStart = kept->isStart;
            merged->patternRunCount = kept->patternRunCount;
            merged->lengthFactor = 0;
            for (const PatternHit& hit : kept->hits) AppendTrackHit(*merged, hit);
            for (const PatternHit& hit : other.hits) AppendTrackHit(*merged, hit);
            auto data = std::make_unique<Pdf417TrackData>();
            data->inkSum = keptData->inkSum + otherData->inkSum;
            data->inkCount = keptData->inkCount + otherData->inkCount;
            merged->extension = std::move(data);
            if (!FitTrack(*merged) || !ReadRowIndicators(*merged, isStop)) continue;

            keptData->merged = true;
            otherData->merged = true;
            kept = merged.get();
            tracks.insert(tracks.begin() + static_cast<std::ptrdiff_t>(m), std::move(merged));
            ++m;  // past the absorbed track
        }
    }
    for (size_t i = 0; i < tracks.size();) {
        if (!Pdf417Data(*tracks[i])->merged) {
            ++i;
            continue;
        }
        // Partners of an earlier pass must not keep pointing at a deleted track.
        for (PatternTrack* partner : tracks[i]->pairs) {
            auto& list = partner->pairs;
            list.erase(std::remove(list.begin(), list.end(), tracks[i].get()), list.end());
        }
        tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Pdf417Decoder::PrepareTracks(const PassContext& context) {
    SetPage(&context.image, context.runBuffer);
    ReadNewTracks(startTracks, false);
    ReadNewTracks(stopTracks, true);
    MergeTracks(startTracks, false);
    MergeTracks(stopTracks, true);
    TracksChanged();  // tracks were dropped and merged outside AddPatternHit
    // Every start track gets a pair list, so that one no stop track pairs with (its stop
    // pattern damaged, or a page without stop patterns) is still read on its own.
    for (const std::unique_ptr<PatternTrack>& track : startTracks) track->hasPairs = true;
}

int32_t Pdf417Decoder::ReadCell(const Cell* snapped, const Cell& nominal, int32_t direction, int32_t startThreshold,
                                int32_t endThreshold, int32_t lowest, int32_t highest, int32_t inkCorrection,
                                bool edgeProfile) {
    if (edgeProfile) {
        const int32_t index = ReadCellEdges(snapped != nullptr ? *snapped : nominal, direction, lowest, highest);
        if (index >= 0) return index;
    }
    const int32_t middleThreshold = (startThreshold + endThreshold) / 2;
    if (snapped != nullptr) {
        const auto decodeShifted = [&](int32_t shift, bool& eightRuns) {
            const int32_t ox = IsHorizontal(direction) ? shift : 0;
            const int32_t oy = IsHorizontal(direction) ? 0 : shift;
            const int32_t runs = SampleLine(*image_, snapped->startX + ox, snapped->startY + oy, snapped->endX + ox,
                                            snapped->endY + oy, runBuffer_, startThreshold, endThreshold, false);
            eightRuns = runs >= 8 && runs <= 10 && runBuffer_[0] > 0;
            return eightRuns ? recognizer_.DecodeCodeword(runBuffer_, 0, 8, 17, lowest, highest, inkCorrection) : -1;
        };
        bool eightRuns = false;
        int32_t index = decodeShifted(0, eightRuns);
        if (index >= 0) return index;
        index = decodeShifted(-1, eightRuns);
        if (index >= 0) return index;
        if (eightRuns) {
            index = decodeShifted(1, eightRuns);
            if (index >= 0) return index;
        }
        index = SampleModules(snapped->startX, snapped->startY, snapped->endX - snapped->startX,
                              snapped->endY - snapped->startY, middleThreshold, lowest, highest);
        if (index >= 0) return index;
    }
    return SampleModules(nominal.startX, nominal.startY, nominal.endX - nominal.startX, nominal.endY - nominal.startY,
                         middleThreshold, lowest, highest);
}

bool Pdf417Decoder::ReadSymbolMatrix(PatternTrack& start, PatternTrack* stopTrack, const StopEdge& stop,
                                     int32_t inkCorrection, double foreshortening, double rowShift,
                                     bool edgeProfile) {
    const Pdf417TrackData* startData = Pdf417Data(start);
    if (startData == nullptr || !startData->hasFit || image_ == nullptr || runBuffer_ == nullptr) return false;
    const RowIndicatorFit& f = startData->fit;
    const RowIndicatorFit& g = stop.fit;
    const int32_t rows = f.rows;
    const int32_t columns = f.columns;
    if (columns < 1 || columns > kMaxColumns || rows < 1 || rows > kMaxRows) return false;
    const bool horizontal = IsHorizontal(start.direction);
    const int32_t startThreshold = start.threshold;
    const int32_t stopThreshold = stop.threshold;
    // Reading stops once more cells are erased than either level could bear as erasures and
    // than are worth a vote (a third of the matrix).
    const int32_t maxLevel = std::max(f.level, g.level);
    const int32_t erasureLimit = std::max((1 << (maxLevel + 1)) - 2, rows * columns / 3);
    const int32_t cellLimit = 2 * std::max(image_->Width(), image_->Height());

    std::vector<int32_t> codewords;
    codewords.reserve(static_cast<size_t>(rows * columns));
    int32_t erasures = 0;
    std::vector<int32_t> erased;
    MatrixVotes& votes = VotesFor(f);
    for (int32_t r = 1; r <= rows; ++r) {
        const double pS = f.RowPosition(r + rowShift);
        const double pT = g.RowPosition(r + rowShift);
        const double aS = f.EdgeAt(pS);
        const double aT = g.EdgeAt(pT);
        const double sx = horizontal ? aS : pS, sy = horizontal ? pS : aS;
        const double tx = horizontal ? aT : pT, ty = horizontal ? pT : aT;
        const int32_t lowest = 929 * ((r - 1) % 3);
        for (int32_t j = 1; j <= columns; ++j) {
            const double from = Foreshorten(static_cast<double>(j) / (columns + 1), foreshortening);
            const double to = Foreshorten(static_cast<double>(j + 1) / (columns + 1), foreshortening);
            Cell nominal{ToPixel(sx + (tx - sx) * from + 0.5), ToPixel(sy + (ty - sy) * from + 0.5),
                         ToPixel(sx + (tx - sx) * to + 0.5), ToPixel(sy + (ty - sy) * to + 0.5)};
            const int32_t cellStartThreshold = startThreshold + ((stopThreshold - startThreshold) * j) / (columns + 1);
            const int32_t cellEndThreshold =
                startThreshold + ((stopThreshold - startThreshold) * (j + 1)) / (columns + 1);
            int32_t index = -1;
            const int32_t dx = nominal.endX - nominal.startX;
            const int32_t dy = nominal.endY - nominal.startY;
            if (std::abs(dx) < cellLimit && std::abs(dy) < cellLimit) {
                Cell snapped;
                const bool haveSnapped = SnapCodewordCell(nominal.startX, nominal.startY, dx, dy, cellStartThreshold,
                                                          cellEndThreshold, snapped);
                index = ReadCell(haveSnapped ? &snapped : nullptr, nominal, start.direction, cellStartThreshold,
                                 cellEndThreshold, lowest, lowest + 928, inkCorrection, edgeProfile);
            }
            auto& tally = votes.cells[codewords.size()];
            if (index < 0) {
                erased.push_back(static_cast<int32_t>(codewords.size()));
                codewords.push_back(0);
                if (++erasures > erasureLimit) return false;
                continue;
            }
            codewords.push_back(index % 929);
            bool counted = false;
            for (auto& entry : tally) {
                if (entry.first == index % 929) {
                    ++entry.second;
                    counted = true;
                }
            }
            if (!counted) tally.emplace_back(static_cast<int16_t>(index % 929), 1);
        }
    }
    ++votes.reads;
    if (CorrectAndRecord(codewords, erased, f.level, g.level, start, stopTrack)) return true;
    if (votes.reads < 2) return false;

    // The majority of every read so far; cells never read are erasures.
    std::vector<int32_t> voted(votes.cells.size(), 0);
    std::vector<int32_t> votedErased;
    for (size_t c = 0; c < votes.cells.size(); ++c) {
        const auto& tally = votes.cells[c];
        if (tally.empty()) {
            votedErased.push_back(static_cast<int32_t>(c));
            continue;
        }
        size_t best = 0;
        for (size_t e = 1; e < tally.size(); ++e) {
            if (tally[e].second > tally[best].second) best = e;
        }
        voted[c] = tally[best].first;
    }
    if (voted == codewords) return false;
    return CorrectAndRecord(voted, votedErased, f.level, g.level, start, stopTrack);
}

bool Pdf417Decoder::ReadWithStopTrack(PatternTrack& start, PatternTrack& stop) {
    const Pdf417TrackData* startData = Pdf417Data(start);
    const Pdf417TrackData* stopData = Pdf417Data(stop);
    if (startData == nullptr || !startData->hasFit || stopData == nullptr || !stopData->hasFit) return false;
    const StopEdge edge{stopData->fit, stop.threshold};
    const int32_t ink = (startData->InkExcess() + stopData->InkExcess()) / 2;
    if (ReadSymbolMatrix(start, &stop, edge, ink)) return true;
    if (ink != 0 && ReadSymbolMatrix(start, &stop, edge, 0)) return true;
    // The readings below are for photos: without recovery the evenly spaced columns are all.
    if (!recovery) return false;
    // Perspective: codewords narrow toward the farther edge, so even spacing misplaces the
    // middle columns. Under a perspective view 1 / sqrt(local scale) is linear along the row;
    // the start and stop patterns give it half a codeword outside either row-indicator edge.
    const double startWidth = std::abs(startData->fit.signedWidth);
    const double stopWidth = std::abs(stopData->fit.signedWidth);
    if (startWidth <= 0 || stopWidth <= 0) return false;
    const double span = startData->fit.columns + 2.0;  // pattern centre to pattern centre, in codewords
    const double atStart = 1.0 / std::sqrt(startWidth);
    const double perCodeword = (1.0 / std::sqrt(stopWidth) - atStart) / span;
    const double lambda = std::max(0.5, std::min(2.0, (atStart + 0.5 * perCodeword) /
                                                         (atStart + (span - 0.5) * perCodeword)));
    if (std::fabs(lambda - 1.0) >= 0.02 && ReadSymbolMatrix(start, &stop, edge, ink, lambda)) return true;
    // Lines a quarter row above and below the rows' centres add their votes to every cell.
    for (double shift : {-0.25, 0.25}) {
        if (ReadSymbolMatrix(start, &stop, edge, ink, lambda, shift)) return true;
    }
    // Modules of about two pixels under blur: widths from the grey profile's edges.
    return ReadSymbolMatrix(start, &stop, edge, 0, lambda, 0.0, true);
}

bool Pdf417Decoder::ReadTrackPair(PatternTrack& start, PatternTrack& stop) {
    const Pdf417TrackData* startData = Pdf417Data(start);
    if (startData == nullptr || !startData->hasFit) return false;
    if (&start != &stop) return ReadWithStopTrack(start, stop);
    if (ReadWithSyntheticStop(start)) return true;

    // Strong perspective leans the two edges apart beyond what pairing allows; a stop track
    // whose row indicators and distance agree with the start track's is tried as well.
    for (const std::unique_ptr<PatternTrack>& candidate : stopTracks) {
        Pdf417TrackData* stopData = Pdf417Data(*candidate);
        if (candidate->direction != start.direction || stopData == nullptr || !stopData->hasFit) continue;
        if (!AcceptForeshortenedPair(stopData->fit, Pdf417Data(start)->fit)) continue;
        if (ReadWithStopTrack(start, *candidate)) return true;
    }
    return false;
}

bool Pdf417Decoder::ReadWithSyntheticStop(PatternTrack& start) {
    const Pdf417TrackData* startData = Pdf417Data(start);
    // A lone start track: the stop edge is put (columns + 1) codewords away along the scan.
    const RowIndicatorFit& f = startData->fit;
    const double meanWidth = start.MeanWidth();
    const double sign = ReadsTowardLarger(start.direction) ? 1.0 : -1.0;
    const double e = f.edgeSlope;
    const double v = f.rowSlope * e / (e * e + 1.0);
    const auto syntheticEdge = [&](double offset) {
        StopEdge edge{f, start.threshold};
        edge.fit.edgeIntercept = f.edgeIntercept + sign * offset;
        edge.fit.rowIntercept = f.rowIntercept + sign * offset * v;
        return edge;
    };
    const int32_t ink = startData->InkExcess();
    nominalStop_ = syntheticEdge(meanWidth * (f.columns + 1));
    if (ReadSymbolMatrix(start, nullptr, nominalStop_, ink)) return true;

    // Search offsets around the nominal one where the edge line runs through ink.
    const bool horizontal = IsHorizontal(start.direction);
    for (double r = 0.32; r > -0.2; r -= 0.02) {
        const StopEdge edge = syntheticEdge((r + f.columns + 1) * meanWidth);
        const double pFirst = edge.fit.RowPosition(0.5);
        const double pLast = edge.fit.RowPosition(f.rows + 0.5);
        const int32_t from = ToPixel(std::ceil(std::min(pFirst, pLast)));
        const int32_t to = ToPixel(std::floor(std::max(pFirst, pLast)));
        if (to < from) continue;
        int64_t sum = 0;
        for (int32_t p = from; p <= to; ++p) {
            const int32_t along = ToPixel(edge.fit.EdgeAt(p));
            sum += horizontal ? image_->Pixel(along, p) : image_->Pixel(p, along);
        }
        if (sum / (to - from + 1) >= start.threshold) continue;
        if (ReadSymbolMatrix(start, nullptr, edge, ink)) return true;
    }
    return false;
}

bool Pdf417Decoder::DecodeRuns(int32_t /*count*/, const int32_t* /*runs*/, PatternTrack* startTrack,
                               PatternTrack* stopTrack) {
    if (startTrack == nullptr || stopTrack == nullptr) return false;
    return ReadTrackPair(*startTrack, *stopTrack);
}

std::unique_ptr<SymbologyDecoder> CreatePdf417Decoder(const DecoderSetup& setup) {
    auto decoder = std::make_unique<Pdf417Decoder>(setup.quietZoneReducer);
    decoder->recovery = setup.recovery;
    return decoder;
}
