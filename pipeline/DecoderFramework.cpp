/*
 * Turns pattern hits from single scan lines into barcode candidates. AddPatternHit gathers hits
 * into start and stop tracks, PruneTracks fits a straight edge to each new track and drops those
 * without one, and PairTracks links starts to stops that could bound one symbol.
 * RecordCodeSequence then collects the readings of a pair, FinishCandidates votes them into text,
 * and RemoveOverlaps keeps one candidate where boxes overlap. The decoder owns tracks and
 * candidates, while pair lists and candidates hold plain pointers to tracks, so these must go
 * before the tracks do. Pairing needs the fitted segments, and overlap removal needs the
 * candidates' boxes.
 */
#include "pipeline/DecoderFramework.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "pipeline/TrackJoinIndex.h"

namespace {

// Position of a hit's outer end along the scan line: the end of the pattern that faces away
// from the symbol (a start's leading end, a stop's trailing end).
int32_t EdgeAlong(const PatternHit& hit, int32_t direction, bool isStart) {
    // A hit's box starts at its smallest x and y in any direction, so the outer end switches sides
    // with the direction. A start with x = 10 and width 5 has its edge at 10 for kScanRight and at
    // 14, its last pixel, for kScanLeft.
    switch (direction) {
        case kScanRight: return isStart ? hit.x : hit.x + hit.width - 1;
        case kScanLeft: return isStart ? hit.x + hit.width - 1 : hit.x;
        case kScanDown: return isStart ? hit.y : hit.y + hit.height - 1;
        case kScanUp: return isStart ? hit.y + hit.height - 1 : hit.y;
        default: return hit.x;
    }
}

int32_t HitLength(const PatternHit& hit, int32_t direction) {
    return IsHorizontal(direction) ? hit.width : hit.height;
}

// Edge point of a hit as image (x, y).
void HitEdgePoint(const PatternHit& hit, const PatternTrack& track, double& x, double& y) {
    const int32_t along = EdgeAlong(hit, track.direction, track.isStart);
    if (IsHorizontal(track.direction)) {
        x = along;
        y = hit.y;
    } else {
        x = hit.x;
        y = along;
    }
}

// Adds a hit to the running sums (sign 1) or takes it out again (sign -1), so a line fit need not
// walk the hits. The track's direction and isStart must not change in between, or another edge
// point would be subtracted than was added.
void AddToSums(PatternTrack& track, const PatternHit& hit, double sign) {
    double x = 0;
    double y = 0;
    HitEdgePoint(hit, track, x, y);
    track.sumX += sign * x;
    track.sumY += sign * y;
    track.sumXY += sign * x * y;
    track.sumXX += sign * x * x;
    track.sumYY += sign * y * y;
    track.sumLength += (sign > 0 ? 1 : -1) * HitLength(hit, track.direction);
}

// Hits and sums must change together: MeanWidth and LineFromSums divide sums by hits.size().
void AppendHit(PatternTrack& track, const PatternHit& hit) {
    track.hits.push_back(hit);
    AddToSums(track, hit, 1.0);
}

// Least-squares line through the track's edge points: along = slope * perpendicular + intercept.
// Returns false when every point lies on one scan line (zero denominator).
bool LineFromSums(const PatternTrack& track, double& slope, double& intercept) {
    // The line gives the along coordinate as a function of the perpendicular one, so an upright
    // edge under horizontal scanning has slope 0, not an infinite one. Edge points (10, 0) and
    // (12, 1) give denominator 2 * 1 - 1 * 1 = 1, slope 2 * 12 - 22 * 1 = 2 and intercept 1 * 22 -
    // 1 * 12 = 10.
    const double n = static_cast<double>(track.hits.size());
    const bool horizontal = IsHorizontal(track.direction);
    const double sumAlong = horizontal ? track.sumX : track.sumY;
    const double sumPerpendicular = horizontal ? track.sumY : track.sumX;
    const double sumPerpendicularSquared = horizontal ? track.sumYY : track.sumXX;
    const double denominator = n * sumPerpendicularSquared - sumPerpendicular * sumPerpendicular;
    // The outputs stay untouched here; CanJoinTrack relies on that for its preset values.
    if (denominator == 0) return false;
    slope = (n * track.sumXY - sumAlong * sumPerpendicular) / denominator;
    intercept = (sumPerpendicularSquared * sumAlong - sumPerpendicular * track.sumXY) / denominator;
    return true;
}

// Distance from the line measured along the scan line, not the shortest distance to it.
double Residual(const PatternTrack& track, const PatternHit& hit, double slope, double intercept) {
    const double along = EdgeAlong(hit, track.direction, track.isStart);
    const double perpendicular = HitPerpendicular(hit, track.direction);
    return std::fabs(along - (slope * perpendicular + intercept));
}

// Image point of the track's fitted line at perpendicular coordinate c.
Point LinePoint(const PatternTrack& track, double c) {
    const double along = track.LineAt(c);
    if (IsHorizontal(track.direction)) return Point{along, c};
    return Point{c, along};
}

double Perpendicular(const Point& point, int32_t direction) {
    return IsHorizontal(direction) ? point.y : point.x;
}

double Along(const Point& point, int32_t direction) {
    return IsHorizontal(direction) ? point.x : point.y;
}

Point Midpoint(const EdgeSegment& segment) {
    return Point{(segment.first.x + segment.second.x) / 2, (segment.first.y + segment.second.y) / 2};
}

// Breaks ties in RemoveOverlaps. A track that is both start and stop counts twice.
size_t HitCount(const SymbolCandidate& candidate) {
    size_t count = 0;
    if (candidate.startTrack != nullptr) count += candidate.startTrack->hits.size();
    if (candidate.stopTrack != nullptr) count += candidate.stopTrack->hits.size();
    return count;
}

// The length is compared first, so std::equal cannot read past the end of values. Unreadable
// positions (-1) must match as well.
bool SequenceEquals(const CodeSequence& sequence, const int16_t* values, int32_t count) {
    return static_cast<int32_t>(sequence.values.size()) == count &&
           std::equal(sequence.values.begin(), sequence.values.end(), values);
}

// Decides whether a reading belongs to a candidate: same length, and either equal to a known
// sequence or matching in enough positions. Matches add up over all sequences: with length 10, two
// sequences that share 3 positions each with the reading give 6, which meets the 5 required.
bool SequenceAgrees(const SymbolCandidate& candidate, const int16_t* values, int32_t count) {
    if (count != candidate.sequenceLength) return false;
    int32_t matches = 0;
    for (const CodeSequence& sequence : candidate.sequences) {
        if (SequenceEquals(sequence, values, count)) return true;
        const size_t length = std::min(sequence.values.size(), static_cast<size_t>(count));
        for (size_t i = 0; i < length; ++i) {
            if (sequence.values[i] != -1 && values[i] != -1 && sequence.values[i] == values[i]) ++matches;
        }
    }
    return matches >= candidate.sequenceLength / 2;
}

bool HasUnreadable(const CodeSequence& sequence) {
    return std::find(sequence.values.begin(), sequence.values.end(), int16_t{-1}) != sequence.values.end();
}

// FinishCandidates sets lines to 0 as its deletion mark; the others keep their order.
void DeleteCandidatesWithLinesZero(std::vector<std::unique_ptr<SymbolCandidate>>& candidates) {
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const std::unique_ptr<SymbolCandidate>& c) { return c->lines == 0; }),
                     candidates.end());
}

// The pixel box of runs[firstRun .. firstRun + runCount - 1] on a line starting at (x0, y0); the
// runs before the pattern count only when countRunsBefore (add-on decoders hand in coordinates
// that already point at the pattern). False for an empty pattern or an unknown direction.
bool HitFromRuns(int32_t y0, const int32_t* runs, int32_t x0, int32_t firstRun, int32_t runCount, int32_t direction,
                 bool countRunsBefore, PatternHit& hit) {
    // The caller must supply at least firstRun + runCount runs; that is not checked here. On false
    // the hit is left as it was.
    if (runs == nullptr || firstRun < 0 || runCount <= 0) return false;
    int32_t length = 0;
    for (int32_t i = firstRun; i < firstRun + runCount; ++i) length += runs[i];
    int32_t before = 0;
    if (countRunsBefore) {
        for (int32_t i = 0; i < firstRun; ++i) before += runs[i];
    }
    switch (direction) {
        case kScanRight: hit = {x0 + before, y0, length, 1}; return true;
        // Leftward runs extend to smaller x, and the box needs its smallest one. With x0 = 100, 10
        // pixels before and a length of 5, the pattern covers 90 down to 86, so x = 100 - 10 - 5 +
        // 1 = 86.
        case kScanLeft: hit = {x0 - before - length + 1, y0, length, 1}; return true;
        case kScanDown: hit = {x0, y0 + before, 1, length}; return true;
        case kScanUp: hit = {x0, y0 - before - length + 1, 1, length}; return true;
        default: return false;
    }
}

// Whether a track takes a new hit: the same direction, pattern id and threshold, a mean width
// below 3L / 2 (L the hit's length) and, unless the decoder's hits skip it, the line test.
struct JoinTest {
    int32_t direction;
    int32_t patternId;
    int32_t threshold;
    int64_t widthLimit;
    const PatternHit& hit;
    const SymbologyTraits& traits;

    bool operator()(const PatternTrack& track) const {
        if (track.direction != direction || track.patternId != patternId) return false;
        // Bounds the mean width from above only. A hit of length 20 sets the limit to 30, so a
        // mean of 29 passes and 30 does not; a much narrower track is left to the line test.
        if (track.MeanWidth() >= widthLimit) return false;
        if (track.threshold != threshold) return false;  // tested before the costlier joining test
        return traits.hitsJoinWithoutLineTest || CanJoinTrack(track, hit, traits.strictJoining);
    }
};

// A new track holding the hit, appended to the list.
PatternTrack* OpenTrack(std::vector<std::unique_ptr<PatternTrack>>& tracks, const JoinTest& joins, int32_t runCount,
                        bool isStart, double lengthFactor) {
    auto track = std::make_unique<PatternTrack>();
    track->direction = joins.direction;
    track->patternId = joins.patternId;
    track->threshold = joins.threshold;
    track->isStart = isStart;
    track->patternRunCount = runCount;
    track->lengthFactor = lengthFactor;
    // A negative value makes MeanWidth compute the mean from the hits.
    track->frozenMeanWidth = -1;
    // Must follow direction and isStart, which decide the edge point that enters the sums.
    AppendHit(*track, joins.hit);
    tracks.push_back(std::move(track));
    // The track lives on the heap, so this pointer stays valid when the vector grows, until the
    // track itself is removed.
    return tracks.back().get();
}

// The first track near the hit's line, in list order, that takes the hit (as if the whole list
// were asked); it gets the hit. Null when none does.
PatternTrack* JoinNearbyTrack(std::vector<std::unique_ptr<PatternTrack>>& tracks, TrackListIndex& index,
                              JoinGroup& group, int32_t line, const JoinTest& joins) {
    // A joinable track's mean width is at most widthLimit - 1 and its last hit at most half of
    // that many lines away (never less than 0 lines: a mean width below 2 allows no gap).
    const int64_t reach = std::max<int64_t>(0, (joins.widthLimit - 1) / 2);
    // For a hit of length 20 the limit is 30 and the reach 29 / 2 = 14, just the gap CanJoinTrack
    // allows at the largest possible mean of 29. Strict joining divides by 6 instead, so this
    // reach covers it too.
    for (uint32_t position : index.TracksNear(group, line, reach)) {
        PatternTrack& track = *tracks[position];
        // What the index relies on: it knows the line of every track's last hit.
        assert(!track.hits.empty() && index.LastLine(position) == HitPerpendicular(track.hits.back(), joins.direction));
        if (!joins(track)) continue;
        AppendHit(track, joins.hit);
        // The track's last hit is now on this line; without the update the next search would look
        // for it at its old one.
        index.Record(group, position, line);
        return &track;
    }
    return nullptr;
}

}  // namespace

// Adds a hit without a join test. The decoder's join index is not told of it.
void AppendTrackHit(PatternTrack& track, const PatternHit& hit) { AppendHit(track, hit); }

// Defined where TrackJoinIndex.h makes the index a complete type, as delete needs that to run its
// destructor.
void DecoderJoinIndexDeleter::operator()(DecoderJoinIndex* index) const { delete index; }

PatternTrack::~PatternTrack() = default;

// A frozen width wins over the hits. Otherwise the division drops the fraction: lengths 10, 11 and
// 11 give 32 / 3 = 10. An empty track gives 0 and avoids dividing by zero.
int32_t PatternTrack::MeanWidth() const {
    if (frozenMeanWidth >= 0) return frozenMeanWidth;
    if (hits.empty()) return 0;
    return sumLength / static_cast<int32_t>(hits.size());
}

SymbolCandidate::~SymbolCandidate() = default;

SymbologyDecoder::~SymbologyDecoder() {
    // Candidates point at tracks: they go first.
    candidates.clear();
    startTracks.clear();
    stopTracks.clear();
}

// Gives the hit to the first track in list order that passes JoinTest, or opens a new one. The
// returned track belongs to the decoder; null means the runs gave no hit.
PatternTrack* SymbologyDecoder::AddPatternHit(int32_t y0, const int32_t* runs, int32_t x0, int32_t firstRun,
                                              int32_t runCount, int32_t direction, int32_t patternId, bool isStart,
                                              int32_t threshold) {
    PatternHit hit;
    // The trait that skips the line test also says that x0 and y0 already point at the pattern, so
    // the runs before it are not added then.
    if (!HitFromRuns(y0, runs, x0, firstRun, runCount, direction, !traits.hitsJoinWithoutLineTest, hit)) return nullptr;

    auto& tracks = isStart ? startTracks : stopTracks;
    // Computed in 64 bits because three times a large length could overflow 32. A length of 7
    // gives 21 / 2 = 10.
    const JoinTest joins{direction, patternId, threshold, (3 * static_cast<int64_t>(HitLength(hit, direction))) / 2,
                         hit, traits};
    if (traits.hitsJoinWithoutLineTest) {
        // Add-on hits join without the line test; their decoders hold a handful of tracks.
        for (const std::unique_ptr<PatternTrack>& track : tracks) {
            if (!joins(*track)) continue;
            AppendHit(*track, hit);
            return track.get();
        }
        return OpenTrack(tracks, joins, runCount, isStart, isStart ? StartLengthFactor() : StopLengthFactor());
    }

    // Created on first use, so decoders whose hits skip the line test never build one.
    if (joinIndex_ == nullptr) joinIndex_.reset(new DecoderJoinIndex());
    TrackListIndex& index = isStart ? joinIndex_->start : joinIndex_->stop;
    // Has to come before the search: the index hands out positions in the track list, which would
    // point at wrong tracks after a removal.
    if (!index.Matches(tracks, trackGeneration_)) index.Rebuild(tracks, trackGeneration_);
    // The key holds the three values JoinTest wants equal, so tracks of other groups could not
    // take the hit anyway.
    JoinGroup& group = index.Group(JoinKey{direction, patternId, threshold});
    const int32_t line = HitPerpendicular(hit, direction);
    if (PatternTrack* joined = JoinNearbyTrack(tracks, index, group, line, joins)) return joined;

    PatternTrack* opened =
        OpenTrack(tracks, joins, runCount, isStart, isStart ? StartLengthFactor() : StopLengthFactor());
    index.Record(group, static_cast<uint32_t>(tracks.size() - 1), line);
    // Done after the new track is in the list, so the index knows the list as it now stands.
    index.Remember(tracks);
    return opened;
}

// Tests whether a hit continues a track: near enough to the last hit, and in line with the earlier
// ones. Only the most recent hit counts for the gap, so the order in which hits were added
// matters.
bool CanJoinTrack(const PatternTrack& track, const PatternHit& hit, bool strict) {
    if (track.hits.empty()) return false;
    const int32_t divisor = strict ? 6 : 2;
    const PatternHit& last = track.hits.back();
    const int32_t meanWidth = track.MeanWidth();
    // One limit serves for both the gap and the residual. A mean width of 24 allows 4 pixels when
    // strict and 12 otherwise.
    const int32_t limit = meanWidth / divisor;
    const bool horizontal = IsHorizontal(track.direction);

    const int32_t gap = horizontal ? std::abs(hit.y - last.y) : std::abs(hit.x - last.x);
    if (gap > limit) return false;

    // One hit defines no line, so the two hits are compared directly.
    if (track.hits.size() == 1) {
        const int32_t hitStart = horizontal ? hit.x : hit.y;
        const int32_t lastStart = horizontal ? last.x : last.y;
        const int32_t hitLength = HitLength(hit, track.direction);
        const int32_t lastLength = HitLength(last, track.direction);
        // Sharing one pixel is enough: 10..19 and 19..25 overlap at 19.
        if (!strict) return hitStart <= lastStart + lastLength - 1 && lastStart <= hitStart + hitLength - 1;
        // With a mean width of 24 start and length may each differ by at most 3. Below a mean of 6
        // the bound is 0 and no hit passes, as a difference cannot be less than 0.
        const int32_t sixth = meanWidth / 6;
        return std::abs(hitStart - lastStart) < sixth && std::abs(hitLength - lastLength) < sixth;
    }

    // These values remain when all hits lie on one scan line and no line can be fitted. The
    // residual then becomes huge and the hit is refused.
    double slope = 2147483647.0;
    double intercept = 2147483647.0;
    LineFromSums(track, slope, intercept);
    // The comparison is strict, so a limit of 0 refuses even a hit exactly on the line.
    return Residual(track, hit, slope, intercept) < limit;
}

// Fits a line, drops the hit farthest from it and fits again until the rest lie close enough.
// Returns false once fewer than three hits remain. It shortens the hit list even when it succeeds,
// which is why PruneTracks compares hit counts.
bool FitTrack(PatternTrack& track) {
    track.fitted = true;
    while (track.hits.size() >= 3) {
        double slope = 0;
        double intercept = 0;
        // All points share one scan line. With the zero line each residual is the hit's own along
        // coordinate, so hits are normally dropped until too few are left.
        if (!LineFromSums(track, slope, intercept)) {
            slope = 0;
            intercept = 0;
        }
        // Stored before the check because LinePoint reads the line from the track.
        track.slope = slope;
        track.intercept = intercept;

        size_t worst = 0;
        double worstResidual = -1;
        int32_t perpendicularMin = HitPerpendicular(track.hits[0], track.direction);
        int32_t perpendicularMax = perpendicularMin;
        for (size_t i = 0; i < track.hits.size(); ++i) {
            const double residual = Residual(track, track.hits[i], slope, intercept);
            // Of equal residuals the first hit is the one to go. Starting from -1 lets the first
            // hit count even with residual 0.
            if (residual > worstResidual) {
                worstResidual = residual;
                worst = i;
            }
            // Measured anew in each round, since the hit dropped last may have been the outermost
            // one.
            const int32_t perpendicular = HitPerpendicular(track.hits[i], track.direction);
            perpendicularMin = std::min(perpendicularMin, perpendicular);
            perpendicularMax = std::max(perpendicularMax, perpendicular);
        }

        // The quarter is a whole number: a mean width of 18 tolerates 4 pixels, and one below 4
        // demands that the hits lie exactly on the line.
        if (worstResidual <= track.MeanWidth() / 4) {
            auto segment = std::make_unique<EdgeSegment>();
            // The first end has the smaller perpendicular coordinate. SetCandidateCorners passes
            // this order on to the corners.
            segment->first = LinePoint(track, perpendicularMin);
            segment->second = LinePoint(track, perpendicularMax);
            track.segment = std::move(segment);
            return true;
        }
        // The sums go first, while the hit still exists. This changes the mean width too, and with
        // it the tolerance of the next round.
        AddToSums(track, track.hits[worst], -1.0);
        track.hits.erase(track.hits.begin() + static_cast<std::ptrdiff_t>(worst));
    }
    return false;
}

// Fits the tracks not yet fitted and removes those that fail. Tracks fitted by an earlier call are
// skipped, so their segments stay as they are.
void SymbologyDecoder::PruneTracks() {
    // Fitting one track does not depend on any other, so all are fitted first and the failures
    // removed together, keeping the order of what stays.
    std::vector<const PatternTrack*> failed;
    bool hitsDropped = false;
    for (auto* list : {&startTracks, &stopTracks}) {
        for (const std::unique_ptr<PatternTrack>& track : *list) {
            if (track->fitted) continue;
            // A track may pass and still have lost hits, its last one included, so the count has
            // to be compared for passing tracks as well.
            const size_t hitsBefore = track->hits.size();
            if (!FitTrack(*track)) failed.push_back(track.get());
            hitsDropped = hitsDropped || track->hits.size() != hitsBefore;
        }
    }
    // Dropped hits and tracks are changes the join index did not see.
    if (hitsDropped || !failed.empty()) TracksChanged();
    if (failed.empty()) return;
    // Sorted for the binary search in isFailed.
    std::sort(failed.begin(), failed.end());
    const auto isFailed = [&failed](const PatternTrack* track) {
        return std::binary_search(failed.begin(), failed.end(), track);
    };

    // A track is paired only after it was fitted, so nothing should point at a failed one; make
    // sure no pair list or candidate is left holding it.
    for (auto* list : {&startTracks, &stopTracks}) {
        for (const std::unique_ptr<PatternTrack>& track : *list) {
            if (track->pairs.empty()) continue;
            track->pairs.erase(std::remove_if(track->pairs.begin(), track->pairs.end(), isFailed), track->pairs.end());
        }
    }
    // Candidates go while the failed tracks still exist. A null track is not in the failed list,
    // so it does not remove a candidate.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&isFailed](const std::unique_ptr<SymbolCandidate>& c) {
                                        return isFailed(c->startTrack) || isFailed(c->stopTrack);
                                    }),
                     candidates.end());
    // Destroys the failed tracks, which has to come last, after the pair lists and candidates have
    // let go of them.
    for (auto* list : {&startTracks, &stopTracks}) {
        list->erase(std::remove_if(list->begin(), list->end(),
                                   [&isFailed](const std::unique_ptr<PatternTrack>& t) { return isFailed(t.get()); }),
                    list->end());
    }
}

// Decides whether two tracks can bound one symbol. The cheap comparisons of direction, threshold,
// order, width and slope come first, and the last step checks that the tracks lie opposite each
// other.
bool CanPairTracks(const PatternTrack& start, const PatternTrack& stop, TrackPairing pairing, int32_t pass,
                   bool pitchMayChange, const TrackPairLimits& limits) {
    if (start.direction != stop.direction) return false;
    // Tracks have a segment only after a successful FitTrack.
    if (start.segment == nullptr || stop.segment == nullptr) return false;
    // Pass 1 takes equal thresholds other than 128 and pass 2 takes differing ones; with any other
    // pass number the thresholds do not matter.
    if (pass == 1 && (start.threshold != stop.threshold || start.threshold == 128)) return false;
    if (pass == 2 && start.threshold == stop.threshold) return false;

    const int32_t direction = start.direction;
    const bool horizontal = IsHorizontal(direction);
    const Point startMid = Midpoint(*start.segment);
    const Point stopMid = Midpoint(*stop.segment);
    // The stop has to lie strictly beyond the start in scan direction; equal midpoints are
    // refused.
    switch (direction) {
        case kScanRight: if (!(stopMid.x > startMid.x)) return false; break;
        case kScanLeft: if (!(stopMid.x < startMid.x)) return false; break;
        case kScanDown: if (!(stopMid.y > startMid.y)) return false; break;
        case kScanUp: if (!(stopMid.y < startMid.y)) return false; break;
        default: return false;
    }

    const int32_t startWidth = start.MeanWidth();
    const int32_t stopWidth = stop.MeanWidth();
    // For a stop width of 30 the start may measure 20 to 60, or 10 to 120 when the pitch may
    // change.
    if (pitchMayChange) {
        if (startWidth < stopWidth / 3 || startWidth > 4 * stopWidth) return false;
    } else if (startWidth < (2 * stopWidth) / 3 || startWidth > 2 * stopWidth) {
        return false;
    }
    // Slopes are pixels along per scan line, so the two edges may drift apart by at most 3 pixels
    // over 10 lines. This bound also protects the division for the foot point below.
    if (std::fabs(start.slope - stop.slope) > 0.3) return false;
    // Both limits count in widths of the wider pattern, and 0 switches a limit off. With widths 20
    // and 24, a longestSpan of 10 allows 240 pixels between the midpoints.
    const double widest = std::max(startWidth, stopWidth);
    if (limits.longestSpan > 0 &&
        std::fabs(Along(stopMid, direction) - Along(startMid, direction)) > limits.longestSpan * widest) {
        return false;
    }
    if (limits.tallestTrack > 0) {
        for (const PatternTrack* track : {&start, &stop}) {
            const double across = std::fabs(Perpendicular(track->segment->second, direction) -
                                            Perpendicular(track->segment->first, direction));
            if (across > limits.tallestTrack * widest) return false;
        }
    }

    // Applies when both tracks have a length factor, the expected distance in pattern widths.
    // Factor 5 and width 20 expect 100 pixels and accept 20 to 180; the distance must suit both
    // widths.
    if (start.lengthFactor != 0 && stop.lengthFactor != 0) {
        const double c = Perpendicular(start.segment->first, direction);
        const double distance = std::fabs(start.LineAt(c) - stop.LineAt(c));
        if (std::fabs(distance - startWidth * start.lengthFactor) > 4.0 * startWidth) return false;
        if (std::fabs(distance - stopWidth * stop.lengthFactor) > 4.0 * stopWidth) return false;
    }

    // The extensions are asked only when both tracks carry one; otherwise the pair goes on without
    // this check.
    if (start.extension != nullptr && stop.extension != nullptr) {
        if (!stop.extension->AcceptPair(*start.extension)) return false;
    }

    // This pairing compares midpoints alone and skips the foot point. They must be 65 pixels or
    // more apart, which also rules out dividing by zero, and 200 pixels along allow 20 across.
    if (pairing == TrackPairing::kLevelMidpoints) {
        const double along = std::fabs(Along(stopMid, direction) - Along(startMid, direction));
        if (along < 65) return false;
        const double across = Perpendicular(stopMid, direction) - Perpendicular(startMid, direction);
        return std::fabs(across / along) <= 0.1;
    }

    // Foot of the normal of the start line through its midpoint on the stop line.
    const double slopeS = start.slope;
    const double slopeT = stop.slope;
    const double midAlong = Along(startMid, direction);
    const double midPerpendicular = Perpendicular(startMid, direction);
    // Solves the normal of the start line together with the stop line. With both slopes 0 the foot
    // lies at the start's midpoint height; slopes 0.1, midpoint 100 along and 50 across, and stop
    // intercept 300 give (10 + 50 - 30) / 1.01 = 29.7. As the slopes differ by at most 0.3, their
    // product is at least -0.0225 and the divisor stays well above zero.
    const double footPerpendicular =
        (slopeS * midAlong + midPerpendicular - slopeS * stop.intercept) / (slopeT * slopeS + 1);
    const Point foot = horizontal ? Point{stop.LineAt(footPerpendicular), footPerpendicular}
                                  : Point{footPerpendicular, stop.LineAt(footPerpendicular)};
    const double stopLength = Distance(stop.segment->first, stop.segment->second);
    const double d1 = Distance(foot, stop.segment->first);
    const double d2 = Distance(foot, stop.segment->second);
    // The foot is on the stop line, so being nearer to both ends than the segment is long puts it
    // between them.
    if (stopLength > d1 && stopLength > d2) return true;
    // Past an end, the difference is how far the foot overshoots, and less than one start width is
    // accepted. With a stop length of 100 and the foot 8 pixels beyond the second end, d1 = 108
    // and the overshoot is 8.
    return std::fabs(d1 - stopLength) < startWidth || std::fabs(d2 - stopLength) < startWidth;
}

// Passes 1 and 2 rebuild the pair lists from nothing; any other pass adds to the lists as they
// are. One track may get several partners.
void SymbologyDecoder::PairTracks(int32_t pass) {
    if (pass == 1 || pass == 2) {
        for (auto* list : {&startTracks, &stopTracks}) {
            for (const std::unique_ptr<PatternTrack>& track : *list) track->pairs.clear();
        }
    }
    for (const std::unique_ptr<PatternTrack>& start : startTracks) {
        for (const std::unique_ptr<PatternTrack>& stop : stopTracks) {
            if (!CanPairTracks(*start, *stop, traits.pairing, pass, pitchMayChange, traits.pairLimits)) continue;
            // Not cleared along with the lists, so the flag also remembers partners from earlier
            // passes.
            start->hasPairs = true;
            stop->hasPairs = true;
            start->pairs.push_back(stop.get());
            stop->pairs.push_back(start.get());
        }
    }
    if (traits.readsLoneStartTracks) {
        // A start track without a stop partner is read on its own.
        for (const std::unique_ptr<PatternTrack>& start : startTracks) {
            // The start becomes its own partner, so its pair list is not empty when walked.
            if (start->hasPairs && start->pairs.empty()) start->pairs.push_back(start.get());
        }
    }
}

// Files one reading under the first candidate of the same two tracks that agrees with it, or opens
// a new candidate. One pair can thus hold several candidates until FinishCandidates picks one. The
// result stays owned by the decoder.
SymbolCandidate* SymbologyDecoder::RecordCodeSequence(const int16_t* values, int32_t count,
                                                      PatternTrack* startTrack, PatternTrack* stopTrack) {
    if (count < 0 || count > CodeSequence::kCapacity || (count > 0 && values == nullptr)) return nullptr;
    for (const std::unique_ptr<SymbolCandidate>& candidate : candidates) {
        if (candidate->startTrack != startTrack || candidate->stopTrack != stopTrack) continue;
        if (!SequenceAgrees(*candidate, values, count)) continue;
        // Counts every reading, while votes count identical ones; as sequences are recorded, lines
        // equals the sum of their votes.
        candidate->lines += 1;
        for (CodeSequence& sequence : candidate->sequences) {
            if (SequenceEquals(sequence, values, count)) {
                sequence.votes += 1;
                return candidate.get();
            }
        }
        // A reading that agrees only in part is kept beside the others, so that it can vote
        // position by position.
        candidate->sequences.push_back(CodeSequence{std::vector<int16_t>(values, values + count), 1});
        return candidate.get();
    }

    auto candidate = std::make_unique<SymbolCandidate>();
    candidate->startTrack = startTrack;
    candidate->stopTrack = stopTrack;
    candidate->type = type;
    candidate->direction = startTrack != nullptr ? startTrack->direction : 0;
    candidate->lines = 1;
    // Fixed by the first reading. SequenceAgrees refuses other lengths, so all sequences of a
    // candidate are equally long.
    candidate->sequenceLength = count;
    candidate->sequences.push_back(CodeSequence{std::vector<int16_t>(values, values + count), 1});
    candidates.push_back(std::move(candidate));
    return candidates.back().get();
}

// First builds a sequence from the most voted value at each position; if that does not format, it
// may fall back on one whole sequence. Sequences 5 7 -1 with 3 votes, 5 8 2 with 2 and 5 8 -1 with
// 2 give 5 8 2: 8 beats 7 by 4 to 3, and -1 does not vote.
bool SymbologyDecoder::ResolveCandidateText(SymbolCandidate& candidate) {
    const int32_t length = candidate.sequenceLength;
    std::vector<int16_t> voted(static_cast<size_t>(std::max(length, 0)));
    bool everyPositionRead = true;
    // Tallies of one position in the order the values are first met.
    std::vector<std::pair<int16_t, int32_t>> tally;
    for (int32_t position = 0; position < length && everyPositionRead; ++position) {
        tally.clear();
        for (const CodeSequence& sequence : candidate.sequences) {
            if (position >= static_cast<int32_t>(sequence.values.size())) continue;
            const int16_t value = sequence.values[static_cast<size_t>(position)];
            if (value == -1) continue;
            auto found = std::find_if(tally.begin(), tally.end(), [value](const auto& t) { return t.first == value; });
            if (found == tally.end()) {
                tally.emplace_back(value, sequence.votes);
            } else {
                found->second += sequence.votes;
            }
        }
        // One position that no sequence could read ends the vote, and the fallback is all that is
        // left.
        if (tally.empty()) {
            everyPositionRead = false;
            break;
        }
        auto best = tally.begin();
        for (auto it = tally.begin(); it != tally.end(); ++it) {
            // Only a higher count replaces the best, so on a tie the value met first wins.
            if (it->second > best->second) best = it;
        }
        voted[static_cast<size_t>(position)] = best->first;
    }

    if (everyPositionRead && length > 0) {
        bool failed = false;
        std::string text = FormatText(voted.data(), length, failed);
        if (!failed) {
            candidate.text = std::move(text);
            return true;
        }
    }
    if (!AllowSequenceFallback()) return false;

    // Keep only whole sequences that format; the one read most often (more than 10 times) wins.
    auto& sequences = candidate.sequences;
    for (size_t i = 0; i < sequences.size();) {
        CodeSequence& sequence = sequences[i];
        // The filter erases from the candidate itself, so after a fallback its sequences no longer
        // account for all its lines.
        bool keep = !sequence.values.empty() && !HasUnreadable(sequence);
        if (keep) {
            bool failed = false;
            FormatText(sequence.values.data(), static_cast<int32_t>(sequence.values.size()), failed);
            keep = !failed;
        }
        if (keep) {
            ++i;
        } else {
            // The next sequence moves into this place, so i stays.
            sequences.erase(sequences.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    const CodeSequence* best = nullptr;
    for (const CodeSequence& sequence : sequences) {
        if (best == nullptr || sequence.votes > best->votes) best = &sequence;
    }
    // A sequence needs at least 11 votes; on a tie the earlier one was chosen above.
    if (best == nullptr || best->votes <= 10) return false;
    bool failed = false;
    std::string text = FormatText(best->values.data(), static_cast<int32_t>(best->values.size()), failed);
    if (failed) return false;
    candidate.text = std::move(text);
    return true;
}

// Gives each candidate its text and leaves one per pair of tracks, the one with the most lines.
// Losers are marked with zero lines and deleted at the end, so the indices hold during the loops.
void SymbologyDecoder::FinishCandidates() {
    for (const std::unique_ptr<SymbolCandidate>& candidate : candidates) {
        if (!ResolveCandidateText(*candidate)) candidate->lines = 0;
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        SymbolCandidate& first = *candidates[i];
        for (size_t j = i + 1; j < candidates.size() && first.lines != 0; ++j) {
            SymbolCandidate& second = *candidates[j];
            if (second.lines == 0) continue;
            if (first.startTrack != second.startTrack || first.stopTrack != second.stopTrack) continue;
            if (second.lines <= first.lines) {
                second.lines = 0;
            } else {
                first.lines = 0;
            }
        }
    }
    DeleteCandidatesWithLinesZero(candidates);
}

// Compares candidates of any tracks by their boxes, so the boxes must have been set before. A
// candidate already marked removes no others from then on.
void SymbologyDecoder::RemoveOverlaps() {
    for (size_t i = 0; i < candidates.size(); ++i) {
        SymbolCandidate& kept = *candidates[i];
        for (size_t j = i + 1; j < candidates.size() && !kept.removalMark; ++j) {
            SymbolCandidate& other = *candidates[j];
            if (other.removalMark || !BoxesOverlap(kept.box, other.box)) continue;
            // Fewer lines lose, then fewer hits. When both are equal the later candidate stays,
            // unlike in FinishCandidates.
            if (other.lines < kept.lines || (other.lines == kept.lines && HitCount(other) < HitCount(kept))) {
                other.removalMark = true;
            } else {
                kept.removalMark = true;
            }
        }
    }
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const std::unique_ptr<SymbolCandidate>& c) { return c->removalMark; }),
                     candidates.end());
}

BoxI SegmentBox(const EdgeSegment& segment) {
    // From the segment's smaller coordinates, whichever end holds them: a PDF417 edge runs from its
    // first row to its last, which may lie right of or below the first. A box of negative extent
    // overlaps nothing, and the same symbol read twice would be reported twice.
    const Point& a = segment.first;
    const Point& b = segment.second;
    BoxI box;
    box.x = TruncateToInt(std::min(a.x, b.x));
    box.y = TruncateToInt(std::min(a.y, b.y));
    // A difference of coordinates, not a pixel count, so an upright edge has width 0.
    box.width = TruncateToInt(std::fabs(b.x - a.x));
    box.height = TruncateToInt(std::fabs(b.y - a.y));
    return box;
}

// Takes the smallest box around both edges. Without two fitted tracks the box keeps its previous
// value.
void ComputeCandidateBox(SymbolCandidate& candidate) {
    if (candidate.startTrack == nullptr || candidate.stopTrack == nullptr ||
        candidate.startTrack->segment == nullptr || candidate.stopTrack->segment == nullptr) {
        return;
    }
    const BoxI a = SegmentBox(*candidate.startTrack->segment);
    const BoxI b = SegmentBox(*candidate.stopTrack->segment);
    const int64_t left = std::min(a.x, b.x);
    const int64_t top = std::min(a.y, b.y);
    // Added in 64 bits so that a far coordinate plus its extent cannot overflow.
    const int64_t right = std::max(static_cast<int64_t>(a.x) + a.width, static_cast<int64_t>(b.x) + b.width);
    const int64_t bottom = std::max(static_cast<int64_t>(a.y) + a.height, static_cast<int64_t>(b.y) + b.height);
    candidate.box.x = static_cast<int32_t>(left);
    candidate.box.y = static_cast<int32_t>(top);
    // The span between two 32-bit positions may exceed 32 bits, so it is clamped rather than
    // wrapped.
    candidate.box.width = static_cast<int32_t>(std::clamp<int64_t>(right - left, INT32_MIN, INT32_MAX));
    candidate.box.height = static_cast<int32_t>(std::clamp<int64_t>(bottom - top, INT32_MIN, INT32_MAX));
}

// Corners 0 and 1 are the ends of the start edge, 2 and 3 those of the stop edge. Both edges from
// FitTrack run the same way, so going from corner 1 to 2 crosses the symbol diagonally.
void SetCandidateCorners(SymbolCandidate& candidate) {
    const EdgeSegment* segments[2] = {
        candidate.startTrack != nullptr ? candidate.startTrack->segment.get() : nullptr,
        candidate.stopTrack != nullptr ? candidate.stopTrack->segment.get() : nullptr};
    for (int s = 0; s < 2; ++s) {
        // The corners of an edge without a segment keep their earlier values.
        if (segments[s] == nullptr) continue;
        candidate.corners[2 * s] = PointI{TruncateToInt(segments[s]->first.x), TruncateToInt(segments[s]->first.y)};
        candidate.corners[2 * s + 1] =
            PointI{TruncateToInt(segments[s]->second.x), TruncateToInt(segments[s]->second.y)};
    }
}
