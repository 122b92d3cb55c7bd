#include "linear/AddOn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/BarImage.h"
#include "linear/AddOnDecoder.h"
#include "pipeline/DecoderSetup.h"
#include "pipeline/ScanLines.h"

AddOnReading AddOnsRead(const DecoderSetup& setup) {
    return AddOnReading{setup.Reads(kFlagAdd2), setup.Reads(kFlagAdd5)};
}

std::unique_ptr<SymbologyDecoder> CreateAddOnDecoder(int32_t digitCount) {
    if (digitCount != 2 && digitCount != 5) return nullptr;
    return std::make_unique<AddOnDecoder>(digitCount);
}

// ---------------------------------------------------------------------------------------------
// The search beside a parent
// ---------------------------------------------------------------------------------------------

namespace {

// What one search needs of its parent: the stop edge, the widths and the sampling vector.
struct AddOnSearch {
    AddOnDecoder& decoder;
    const BarImage& image;
    int32_t* runs;
    int32_t direction;
    int32_t threshold;
    double slope;
    int32_t patternWidth;  // t: the parent's stop pattern measured across its edge
    int32_t dx, dy;        // from the stop edge outward, past the add-on
    int32_t elementRuns;   // K: runs of the add-on after the gap
};

// Splits a distance along the sampled line into its x and y parts. A sampled line is walked one
// pixel a step along its major axis, so its runs count steps along that axis: a distance moves
// the point that far along the major axis and in proportion across it, in the direction of the
// sampling vector. (Splitting it as if the two parts added up to the distance would shorten the
// move on a tilted symbol and leave the add-on's edges short of where they are.)
void SplitAlongScan(const AddOnSearch& search, int32_t distance, int32_t& offsetX, int32_t& offsetY) {
    const int32_t major = std::max(std::abs(search.dx), std::abs(search.dy));
    if (major == 0) {
        offsetX = offsetY = 0;
        return;
    }
    offsetX = static_cast<int32_t>(static_cast<int64_t>(distance) * search.dx / major);
    offsetY = static_cast<int32_t>(static_cast<int64_t>(distance) * search.dy / major);
}

// Reads the add-on on one sampled line starting at (x1, y1) and reports its guard as a start hit.
void ReadAddOnLine(AddOnSearch& search, int32_t count, int32_t x1, int32_t y1) {
    const int32_t* runs = search.runs;
    const int32_t t = search.patternWidth;
    const int32_t k = search.elementRuns;
    if (count < k + 1) return;

    // The run reaching half the parent's stop pattern must be light: the gap before the add-on.
    int32_t i = -1;
    int32_t offset = 0;
    for (int32_t j = 0; j < count; ++j) {
        offset += runs[j];
        if (offset >= t / 2) {
            i = j;
            break;
        }
    }
    if (i < 0 || i % 2 == 0) return;
    const int32_t gap = runs[i];
    if (gap < t / 3 || count < i + k + 2) return;
    int64_t addOnWidth = 0;
    for (int32_t j = i + 1; j <= i + k; ++j) {
        if (runs[j] > t) return;
        addOnWidth += runs[j];
    }
    // The space behind the last bar: a quarter of the parent's stop pattern. Behind five digits,
    // where the label or the picture may end close behind the add-on, one of its own modules will
    // do: its last bar is ended either way. Two digits keep the full space, since a five-digit
    // add-on's first 13 runs are followed by the one-module space of a delineator.
    const int32_t trailing = runs[i + k + 1];
    const bool shortTrailingSpace =
        search.decoder.DigitCount() == 5 && static_cast<int64_t>(trailing) * 47 >= addOnWidth;
    if (trailing < t / 4 && !shortTrailingSpace) return;

    AddOnDecoder& decoder = search.decoder;
    // The gap should be seven modules or more, but labels are printed with five or six; a digit
    // (seven modules) may exceed the gap by half of it.
    const int32_t limit = gap + gap / 2;
    if (decoder.ClassifyAddOnElement(0, limit, runs, i + 1) < 0) return;
    const int32_t digitCount = decoder.DigitCount();
    auto readValue = [&](bool byEdges) {
        int32_t digits[5] = {};
        char letters[6] = {};
        int32_t value = 0;
        for (int32_t d = 0; d < digitCount; ++d) {
            if (d > 0 && decoder.ClassifyAddOnElement(2 * d, limit, runs, i + 2 + 6 * d) < 0) return -1;
            const int32_t digit = decoder.ClassifyAddOnElement(2 * d + 1, limit, runs, i + 4 + 6 * d, byEdges);
            if (digit < 0) return -1;
            digits[d] = digit % 10;
            letters[d] = digit < 10 ? 'O' : 'E';
            value = value * 10 + digits[d];
        }
        return AddOnParityMatches(digitCount, digits, letters) ? value : -1;
    };
    // Add-ons are printed small, where ink spread turns one digit's widths into another's and the
    // misread can still pass the parity test. Five digits prefer the reading by like-edge
    // distances, which the spread leaves alone. Two digits, whose parity (the value modulo 4)
    // lets a quarter of misreads through, keep the quantised reading first and take the other
    // only when it fails: at one or two pixels per module the distances round wrongly too.
    // At a module and a half the pixels alternate one and two, and the two readings may each
    // give five digits that pass the parity test and still differ: such a line decides nothing.
    const bool edgesFirst = digitCount == 5;
    int32_t value = readValue(edgesFirst);
    const int32_t other = value < 0 || digitCount == 5 ? readValue(!edgesFirst) : -1;
    if (value < 0) value = other;
    if (value < 0 || (other >= 0 && other != value)) return;

    // The hit starts at the guard's first pixel, offset pixels along the line.
    int32_t offsetX = 0, offsetY = 0;
    SplitAlongScan(search, offset, offsetX, offsetY);
    decoder.AddPatternHit(y1 + offsetY, runs, x1 + offsetX, i + 1, 7, search.direction, value, true,
                          search.threshold);
}

// The kept start track's segment moved to the far edge of the add-on.
std::unique_ptr<PatternTrack> FarEdgeTrack(const AddOnSearch& search, const PatternTrack& kept, int32_t width) {
    const int32_t modules = search.decoder.DigitCount() == 2 ? 20 : 47;
    // The add-on's length over the 11 modules of guard plus first digit that the hits measured.
    const int32_t distance = static_cast<int32_t>(static_cast<int64_t>(width) * modules / 11);
    int32_t shiftX = 0, shiftY = 0;
    SplitAlongScan(search, distance, shiftX, shiftY);

    auto track = std::make_unique<PatternTrack>();
    track->direction = kept.direction;
    track->patternId = kept.patternId;
    track->threshold = kept.threshold;
    track->slope = kept.slope;
    track->intercept = IsHorizontal(kept.direction) ? kept.intercept + shiftX - kept.slope * shiftY
                                                    : kept.intercept + shiftY - kept.slope * shiftX;
    track->segment = std::make_unique<EdgeSegment>();
    track->segment->first = Point{kept.segment->first.x + shiftX, kept.segment->first.y + shiftY};
    track->segment->second = Point{kept.segment->second.x + shiftX, kept.segment->second.y + shiftY};
    track->isStart = false;
    track->frozenMeanWidth = width;
    track->patternRunCount = search.elementRuns;
    track->fitted = true;
    track->extended = true;  // nothing to probe: the far edge is placed, not found
    return track;
}

// The sampling vector from the stop edge outward along the scan direction, length pixels long
// along the line: its share along the scan axis and across it, from the stop track's slope.
// False for an unknown direction.
bool SamplingVector(const PatternTrack& stop, int32_t length, int32_t& dx, int32_t& dy) {
    const double slopeSquare = 1.0 + stop.slope * stop.slope;
    const int32_t alongScan = static_cast<int32_t>(length / slopeSquare);
    const int32_t acrossScan = static_cast<int32_t>(stop.slope * length / slopeSquare);
    switch (stop.direction) {
        case kScanRight: dx = alongScan; dy = -acrossScan; return true;
        case kScanDown: dx = -acrossScan; dy = alongScan; return true;
        case kScanLeft: dx = -alongScan; dy = acrossScan; return true;
        case kScanUp: dx = acrossScan; dy = -alongScan; return true;
        default: return false;
    }
}

// Samples one line outward from every perpendicular coordinate of the stop edge (clipped to the
// image) and reads each for the add-on. False when the edge's coordinates are not finite.
bool ReadLinesBesideStop(AddOnSearch& search, const PatternTrack& stop, int32_t imageExtent) {
    const BarImage& image = search.image;
    const bool horizontal = IsHorizontal(stop.direction);
    const EdgeSegment& segment = *stop.segment;
    const double firstCoordinate = horizontal ? segment.first.y : segment.first.x;
    const double secondCoordinate = horizontal ? segment.second.y : segment.second.x;
    const int32_t perpendicularExtent = horizontal ? image.Height() : image.Width();
    if (!std::isfinite(firstCoordinate) || !std::isfinite(secondCoordinate)) return false;
    const int32_t from = static_cast<int32_t>(std::clamp(firstCoordinate, 0.0, 1.0 * perpendicularExtent));
    const int32_t to = static_cast<int32_t>(std::clamp(secondCoordinate, -1.0, perpendicularExtent - 1.0));
    for (int32_t line = from; line <= to; ++line) {
        const double position = stop.LineAt(line);
        if (!(std::fabs(position) <= 2.0 * imageExtent)) continue;
        const int32_t along = static_cast<int32_t>(position);
        const int32_t x1 = horizontal ? along : line;
        const int32_t y1 = horizontal ? line : along;
        const int32_t count = SampleLine(image, x1, y1, x1 + search.dx, y1 + search.dy, search.runs, search.threshold,
                                         search.threshold, true);
        ReadAddOnLine(search, count, x1, y1);
    }
    return true;
}

// Fits the guard tracks and keeps only the one with the most hits: the best-supported add-on
// value wins. Null when no track is left or the kept one has no fitted edge.
PatternTrack* KeepBestStartTrack(AddOnDecoder& decoder) {
    decoder.PruneTracks();
    auto& starts = decoder.startTracks;
    auto best = std::max_element(starts.begin(), starts.end(), [](const auto& a, const auto& b) {
        return a->hits.size() < b->hits.size();
    });
    if (best == starts.end()) return nullptr;
    std::unique_ptr<PatternTrack> kept = std::move(*best);
    starts.clear();
    starts.push_back(std::move(kept));
    PatternTrack& track = *starts.front();
    return track.segment != nullptr ? &track : nullptr;
}

// The add-on's candidate between its guard track and its far edge: the value in decimal, padded
// to the digit count, with its characters as the one sequence.
std::unique_ptr<SymbolCandidate> AddOnCandidate(AddOnDecoder& decoder, PatternTrack& start, PatternTrack& farEdge) {
    auto candidate = std::make_unique<SymbolCandidate>();
    candidate->startTrack = &start;
    candidate->stopTrack = &farEdge;
    candidate->type = decoder.type;
    candidate->direction = start.direction;
    candidate->lines = static_cast<int32_t>(start.hits.size());
    const std::string digits = std::to_string(start.patternId);
    const std::vector<int16_t> characters(digits.begin(), digits.end());
    bool failed = false;
    candidate->text = decoder.FormatText(characters.data(), static_cast<int32_t>(characters.size()), failed);
    CodeSequence sequence;
    sequence.values.assign(candidate->text.begin(), candidate->text.end());
    candidate->sequenceLength = static_cast<int32_t>(sequence.values.size());
    candidate->sequences.push_back(std::move(sequence));
    ComputeCandidateBox(*candidate);
    SetCandidateCorners(*candidate);
    return candidate;
}

}  // namespace

void SearchAddOn(SymbolCandidate& parent, SymbologyDecoder& addOnDecoder, const PassContext& context) {
    auto* decoder = dynamic_cast<AddOnDecoder*>(&addOnDecoder);
    const PatternTrack* stop = parent.stopTrack;
    int32_t* runBuffer = context.runBuffer;
    if (decoder == nullptr || runBuffer == nullptr || stop == nullptr || stop->segment == nullptr ||
        !std::isfinite(stop->slope) || !std::isfinite(stop->intercept))
        return;
    const BarImage& image = context.image;
    const int32_t imageExtent = std::max(image.Width(), image.Height());
    if (imageExtent <= 0) return;

    // The parent's larger side, but at least five stop patterns (65 modules after a UPC-E stop):
    // a UPC-E symbol is only 51 modules wide, less than gap, five-digit add-on and quiet zone.
    // Lines are never longer than the image, which keeps them within the run buffer.
    const int64_t reach = std::max<int64_t>({parent.box.width, parent.box.height, 5LL * stop->MeanWidth()});
    const int32_t length = static_cast<int32_t>(std::min<int64_t>(reach, imageExtent));
    if (length <= 0) return;
    int32_t dx = 0, dy = 0;
    if (!SamplingVector(*stop, length, dx, dy)) return;
    const double slopeSquare = 1.0 + stop->slope * stop->slope;
    AddOnSearch search{*decoder,
                       image,
                       runBuffer,
                       stop->direction,
                       stop->threshold,
                       stop->slope,
                       static_cast<int32_t>(stop->MeanWidth() / std::sqrt(slopeSquare)),
                       dx,
                       dy,
                       decoder->DigitCount() == 2 ? 13 : 31};
    if (!ReadLinesBesideStop(search, *stop, imageExtent)) return;

    PatternTrack* track = KeepBestStartTrack(*decoder);
    if (track == nullptr) return;
    const int32_t width = track->MeanWidth();
    track->frozenMeanWidth = width;
    ExtendTrackEdge(*track, image, runBuffer);
    decoder->stopTracks.push_back(FarEdgeTrack(search, *track, width));

    std::unique_ptr<SymbolCandidate> candidate = AddOnCandidate(*decoder, *track, *decoder->stopTracks.back());
    if (parent.addOn == nullptr || candidate->lines >= parent.addOn->lines) parent.addOn = std::move(candidate);
}

void AddOnSearches::SearchBeside(const std::vector<std::unique_ptr<SymbolCandidate>>& candidates,
                                 const PassContext& context) {
    if (!reading_.twoDigits && !reading_.fiveDigits) return;
    for (const std::unique_ptr<SymbolCandidate>& candidate : candidates) {
        for (int32_t digits : {2, 5}) {
            if ((digits == 2 && !reading_.twoDigits) || (digits == 5 && !reading_.fiveDigits)) continue;
            std::unique_ptr<SymbologyDecoder> decoder = CreateAddOnDecoder(digits);
            SearchAddOn(*candidate, *decoder, context);
            decoders_.push_back(std::move(decoder));
        }
    }
}
