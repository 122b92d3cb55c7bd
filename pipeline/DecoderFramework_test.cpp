/*
 * Drives the shared decoder framework one stage at a time through a decoder whose scanning and
 * run-decoding hooks do nothing. Each stage gets its input by hand: hits go in through
 * AddPatternHit, finished tracks are built without fitting, and code sequences are filed directly
 * through RecordCodeSequence. The tests then follow the framework's order: joining and pruning
 * tracks, pairing them, voting text, removing overlaps and computing boxes. Candidates hold plain
 * pointers to their tracks, so tracks built locally in a test must stay alive until its last
 * framework call.
 */
#include "pipeline/DecoderFramework.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A decoder with just enough behaviour to drive the framework: texts are the digits of the
// values, and any value 9 stands for a failed check.
class FakeDecoder : public SymbologyDecoder {
public:
    // The type reaches the decoder through its traits, and the one factor answers for both the
    // start and the stop pattern. Fallback is on by default, so a test that must prove the vote
    // alone has to switch it off.
    explicit FakeDecoder(int32_t type = 2, double factor = 0.0, bool fallback = true)
        : SymbologyDecoder(MakeTraits(type, SymbologyFamily::kLinear)), factor_(factor), fallback_(fallback) {}
    // The flag is cleared first, so the caller's old value has no effect. A 9 anywhere discards
    // the whole text: 1 2 9 gives an empty string with failed set, while 1 2 3 gives "123".
    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override {
        std::string text;
        failed = false;
        for (int32_t i = 0; i < count; ++i) {
            if (values[i] == 9) failed = true;
            text += std::to_string(values[i]);
        }
        return failed ? std::string() : text;
    }
    void ScanLine(int32_t, int32_t, const int32_t*, int32_t, int32_t, int32_t, int32_t) override {}
    bool DecodeRuns(int32_t, const int32_t*, PatternTrack*, PatternTrack*) override { return false; }
    int32_t CountFromRuns(int32_t) override { return -1; }
    double StartLengthFactor() override { return factor_; }
    double StopLengthFactor() override { return factor_; }
    bool AllowSequenceFallback() override { return fallback_; }

    // A hit of the given length on row y whose pattern starts at x (direction 2).
    PatternTrack* Hit(int32_t x, int32_t y, int32_t length, bool isStart = true, int32_t threshold = 128) {
        // Run 0 is the light stretch before the pattern and run 1 the pattern itself. With the
        // line starting at pixel 0, a light run of x pixels puts the pattern's first pixel exactly
        // at x.
        const int32_t runs[2] = {x, length};
        return AddPatternHit(y, runs, 0, 1, 1, kScanRight, 1, isStart, threshold);
    }
    // Each repetition is a separate call, so it counts as another scan line that read the same
    // values.
    void Record(std::vector<int16_t> values, PatternTrack* start, PatternTrack* stop, int times = 1) {
        for (int i = 0; i < times; ++i) RecordCodeSequence(values.data(), static_cast<int32_t>(values.size()), start, stop);
    }

private:
    double factor_;
    bool fallback_;
};

// A fitted track along rows with a vertical edge at x from row yFrom to row yTo.
std::unique_ptr<PatternTrack> FittedTrack(bool isStart, double x, double yFrom, double yTo, int32_t width,
                                          int32_t threshold = 128, double factor = 0.0) {
    // The track has no hits and its sums stay zero, so the frozen width is what MeanWidth returns.
    // Slope 0 with intercept x makes LineAt agree with the vertical segment on every row; a test
    // that changes only one of the two sets them at odds.
    auto track = std::make_unique<PatternTrack>();
    track->direction = kScanRight;
    track->isStart = isStart;
    track->threshold = threshold;
    track->intercept = x;
    track->frozenMeanWidth = width;
    track->lengthFactor = factor;
    track->fitted = true;
    track->segment = std::make_unique<EdgeSegment>();
    track->segment->first = Point{x, yFrom};
    track->segment->second = Point{x, yTo};
    return track;
}

// Rows may be skipped only up to half the pattern width: width 20 bridges a gap of 10, but width
// 19 does not, since 10 exceeds 9.5.
TEST(TrackJoining, GapBetweenLinesIsAtMostHalfTheMeanWidth) {
    struct Case {
        int32_t width;
        int32_t gap;
        int32_t shift;  // along the line
        bool joined;
    };
    // With width 20 the first hit covers pixels 100 to 119. A shift of 19 still shares pixel 119,
    // while a shift of 20 starts at 120 and shares none.
    const Case cases[] = {
        {20, 10, 0, true}, {19, 10, 0, false}, {40, 20, 0, true}, {40, 21, 0, false},
        // A second hit must overlap the first along the line.
        {20, 3, 19, true}, {20, 3, 20, false},
    };
    for (const Case& c : cases) {
        FakeDecoder decoder;
        decoder.Hit(100, 50, c.width);
        decoder.Hit(100 + c.shift, 50 + c.gap, c.width);
        EXPECT_EQ(decoder.startTracks.size(), c.joined ? 1u : 2u) << c.width << " " << c.gap << " " << c.shift;
    }
    // Other thresholds, pattern kinds and much shorter patterns start tracks of their own.
    FakeDecoder decoder;
    // The order of these hits matters: the refused ones leave tracks of their own at the same
    // place, and the later hit of length 20 must still go to the oldest track that takes it.
    PatternTrack* first = decoder.Hit(100, 50, 20);
    EXPECT_NE(decoder.Hit(100, 52, 20, true, 100), first);
    // In integers 3 * 13 / 2 is 19, so a mean of 20 is refused; a length of 14 would give 21 and
    // pass this test.
    EXPECT_NE(decoder.Hit(100, 52, 13), first);  // mean width 20 is not below 3 * 13 / 2
    EXPECT_EQ(decoder.Hit(100, 52, 20), first);
    // Start and stop tracks live in separate lists, so the same place, width and threshold cannot
    // join a stop hit to a start track.
    decoder.Hit(100, 52, 20, false);
    EXPECT_EQ(decoder.stopTracks.size(), 1u);
}

// The track a hit joins is the first of the whole list, in creation order, that takes it;
// asked of the list one by one here and compared with AddPatternHit over random hits in all
// four directions, lines in and out of order, two thresholds and pattern ids, pruning between.
TEST(TrackJoining, FirstTrackOfTheWholeListThatTakesTheHit) {
    // The fixed seed gives the same hits on every run, so the round and hit number in a failure
    // message are enough to reproduce it.
    std::mt19937 random(3);
    for (int round = 0; round < 40; ++round) {
        FakeDecoder decoder(2);
        for (int i = 0; i < 3000; ++i) {
            const int32_t direction = 1 + static_cast<int32_t>(random() % 4);
            const int32_t line = static_cast<int32_t>(random() % 200);
            const int32_t before = static_cast<int32_t>(random() % 60);
            const int32_t length = 4 + static_cast<int32_t>(random() % 40);
            const int32_t patternId = static_cast<int32_t>(random() % 2);
            const int32_t threshold = random() % 3 == 0 ? 100 : 128;
            const bool isStart = random() % 2 == 0;
            const int32_t runs[2] = {before, length};
            const bool horizontal = IsHorizontal(direction);
            // Right-to-left and bottom-to-top lines begin at their far end, 300. The largest light
            // run of 59 and pattern of 43 still end at pixel 199, so no coordinate turns negative.
            const int32_t origin = direction == kScanLeft || direction == kScanUp ? 300 : 0;
            PatternHit hit;
            // A hit's box holds its lowest coordinate, whichever way the line was read. Reading
            // backward from 300 with 10 light pixels and a pattern of 5, the pattern covers 290
            // down to 286, and 300 - 10 - 5 + 1 gives 286.
            switch (direction) {
                case kScanRight: hit = {before, line, length, 1}; break;
                case kScanLeft: hit = {origin - before - length + 1, line, length, 1}; break;
                case kScanDown: hit = {line, before, 1, length}; break;
                default: hit = {line, origin - before - length + 1, 1, length}; break;
            }
            // The expected track must be found before the hit is added, because joining changes
            // the track's hits and mean width, and with them the answers to these same conditions.
            const PatternTrack* expected = nullptr;
            for (const auto& track : isStart ? decoder.startTracks : decoder.stopTracks) {
                if (track->direction == direction && track->patternId == patternId &&
                    track->MeanWidth() < (3 * length) / 2 && track->threshold == threshold &&
                    CanJoinTrack(*track, hit, false)) {
                    expected = track.get();
                    break;
                }
            }
            // The first and third arguments are the line's starting y and x. On a row the line
            // number is y and the origin x; on a column they swap.
            const PatternTrack* joined = decoder.AddPatternHit(horizontal ? line : origin, runs, horizontal ? origin : line,
                                                               1, 1, direction, patternId, isStart, threshold);
            if (expected != nullptr) {
                ASSERT_EQ(joined, expected) << "round " << round << " hit " << i;
            } else {
                // When no track takes the hit, a new one must be appended at the end of the list,
                // which keeps the list in creation order for the next search.
                const auto& tracks = isStart ? decoder.startTracks : decoder.stopTracks;
                ASSERT_EQ(joined, tracks.back().get()) << "round " << round << " hit " << i;
            }
            // Pruning happens four times a round, after hits 700, 1400, 2100 and 2800. It drops
            // tracks, so the hits that follow check that the join index does not lead to a track
            // that is gone.
            if (i % 700 == 699) decoder.PruneTracks();
        }
    }
}

// The hits lie at (100, 10), (101, 13) and (102, 16), close enough to chain into one track. Two
// hits are not enough for a fit, and the track is dropped.
TEST(TrackFitting, ThreeHitsAtLeast) {
    for (int hits : {2, 3}) {
        FakeDecoder decoder;
        for (int i = 0; i < hits; ++i) decoder.Hit(100 + i, 10 + 3 * i, 20);
        decoder.PruneTracks();
        ASSERT_EQ(decoder.startTracks.size(), hits == 3 ? 1u : 0u) << hits;
        if (hits == 3) {
            const PatternTrack& track = *decoder.startTracks[0];
            ASSERT_NE(track.segment, nullptr);
            // Slope is measured along the scan line per row, not the other way round: x moves 1
            // pixel over 3 rows. The segment ends on the first and last hit rows, 10 and 16.
            EXPECT_NEAR(track.slope, 1.0 / 3, 1e-9);
            EXPECT_DOUBLE_EQ(track.segment->first.y, 10);
            EXPECT_DOUBLE_EQ(track.segment->second.y, 16);
            EXPECT_NEAR(track.segment->second.x, 102, 1e-9);
        }
    }
}

TEST(TrackFitting, StrayHitIsRemovedBeforeTheSegmentIsBuilt) {
    FakeDecoder decoder;
    // The stray hit on row 16 is 25 pixels off, but at width 80 it still overlaps its neighbours,
    // so it joins the track and only the fit can throw it out.
    for (int y = 0; y <= 32; y += 4) decoder.Hit(y == 16 ? 125 : 100, y, 80);
    ASSERT_EQ(decoder.startTracks.size(), 1u);
    ASSERT_EQ(decoder.startTracks[0]->hits.size(), 9u);
    decoder.PruneTracks();
    ASSERT_EQ(decoder.startTracks.size(), 1u);
    const PatternTrack& track = *decoder.startTracks[0];
    EXPECT_EQ(track.hits.size(), 8u);
    EXPECT_NEAR(track.intercept, 100, 1e-9);
    EXPECT_NEAR(track.slope, 0, 1e-9);
    EXPECT_EQ(track.MeanWidth(), 80);
    // Fitted tracks are not fitted again.
    ASSERT_EQ(decoder.Hit(110, 36, 80), decoder.startTracks[0].get());
    // The new hit lies 10 pixels off the line. A second fit that took it in would tilt the line
    // and move the intercept away from 100.
    decoder.PruneTracks();
    EXPECT_NEAR(decoder.startTracks[0]->intercept, 100, 1e-9);
}

// Pass 0 takes both the mixed and the equal thresholds tried here. Pass 1 takes 112 with 112 but
// refuses 128 with 100 and 128 with 128; pass 2 reverses the first two answers.
TEST(TrackPairing, PassDecidesWhichThresholdsPair) {
    struct Case {
        int32_t startThreshold;
        int32_t stopThreshold;
        int32_t pass;
        bool paired;
    };
    const Case cases[] = {
        {128, 100, 0, true}, {128, 100, 1, false}, {128, 100, 2, true},   {112, 112, 0, true},
        {112, 112, 1, true}, {112, 112, 2, false}, {128, 128, 1, false},
    };
    for (const Case& c : cases) {
        auto start = FittedTrack(true, 100, 10, 50, 20, c.startThreshold);
        auto stop = FittedTrack(false, 300, 10, 50, 20, c.stopThreshold);
        EXPECT_EQ(CanPairTracks(*start, *stop, TrackPairing::kNormalFootOnStop, c.pass), c.paired)
            << c.startThreshold << "/" << c.stopThreshold << " pass " << c.pass;
    }
}

TEST(TrackPairing, GeometryOfTheTwoEdges) {
    // This start edge is the reference for the table: x 100, rows 10 to 50, pattern width 20.
    // Distances are counted from x 100, so a stop at 860 is 760 away.
    auto start = FittedTrack(true, 100, 10, 50, 20);
    struct Case {
        std::unique_ptr<PatternTrack> stop;
        bool paired;
        const char* what;
        TrackPairLimits limits = {};
    };
    // The postal limits on tracks 20 wide: at most 720 pixels apart and 80 pixels tall.
    const TrackPairLimits postal{36, 4};
    // Each stop changes one property of the accepted first one. A width of 41 just exceeds twice
    // 20; rows 200 to 240 share nothing with the start's 10 to 50, while rows 45 to 85 share only
    // five and still pair.
    Case cases[] = {
        {FittedTrack(false, 300, 10, 50, 20), true, "side by side"},
        {FittedTrack(false, 800, 10, 50, 20), true, "700 pixels apart", postal},
        {FittedTrack(false, 860, 10, 50, 20), false, "760 pixels apart", postal},
        {FittedTrack(false, 860, 10, 50, 20), true, "760 pixels apart without limits"},
        {FittedTrack(false, 300, 10, 85, 20), true, "stop 75 pixels tall", postal},
        {FittedTrack(false, 300, 10, 100, 20), false, "stop 90 pixels tall", postal},
        {FittedTrack(false, 50, 10, 50, 20), false, "stop before the start"},
        {FittedTrack(false, 300, 10, 50, 41), false, "stop pattern more than twice as wide"},
        {FittedTrack(false, 300, 10, 50, 30), true, "stop pattern 1.5 times as wide"},
        {FittedTrack(false, 300, 200, 240, 20), false, "stop far below"},
        {FittedTrack(false, 300, 45, 85, 20), true, "stop half overlapping"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(CanPairTracks(*start, *c.stop, TrackPairing::kNormalFootOnStop, 0, false, c.limits), c.paired)
            << c.what;
    }
    // The height limit binds the start edge too: it is 90 pixels tall against a limit of 80,
    // although the stop is only 40.
    auto tallStart = FittedTrack(true, 100, 10, 100, 20);
    EXPECT_FALSE(CanPairTracks(*tallStart, *FittedTrack(false, 300, 10, 50, 20), TrackPairing::kNormalFootOnStop, 0,
                               false, postal));
    auto slanted = FittedTrack(false, 300, 10, 50, 20);
    // Only the slope changes and the segment stays vertical, so the refusal must come from the
    // fitted slope and not from the edge's end points.
    slanted->slope = 0.31;
    EXPECT_FALSE(CanPairTracks(*start, *slanted, TrackPairing::kNormalFootOnStop, 0));
    auto upward = FittedTrack(false, 300, 10, 50, 20);
    // Both tracks lie along rows, but they were read in opposite directions, which is enough to
    // refuse the pair.
    upward->direction = kScanLeft;
    EXPECT_FALSE(CanPairTracks(*start, *upward, TrackPairing::kNormalFootOnStop, 0));
}

// At width 10 the expected distance is 95 and the tolerance 40, so distances from 55 to 135 pair:
// 56 and 134 fall just inside, 54 just outside.
TEST(TrackPairing, LengthFactorsBoundTheDistance) {
    // EAN-13: 9.5 pattern widths between the edges, give or take four widths.
    const std::pair<double, bool> cases[] = {{95, true}, {56, true}, {134, true}, {150, false}, {54, false}};
    for (auto [distance, paired] : cases) {
        FakeDecoder decoder(9, 9.5);
        // The tracks are pushed straight into the lists without TracksChanged. That call matters
        // only before another hit joins, and none follows here.
        decoder.startTracks.push_back(FittedTrack(true, 100, 10, 50, 10, 128, 9.5));
        decoder.stopTracks.push_back(FittedTrack(false, 100 + distance, 10, 50, 10, 128, 9.5));
        decoder.PairTracks(0);
        // A pair is entered on both tracks, so either list can be followed to the other end.
        EXPECT_EQ(decoder.startTracks[0]->pairs.size(), paired ? 1u : 0u) << distance;
        EXPECT_EQ(decoder.stopTracks[0]->pairs.size(), paired ? 1u : 0u) << distance;
    }
}

// Without clearing, the pair made in pass 0 would remain in pass 1, where two thresholds of 128
// must not pair. hasPairs stays true to tell an empty list from one never built.
TEST(TrackPairing, LaterPassesStartFromEmptyPairLists) {
    FakeDecoder decoder;
    decoder.startTracks.push_back(FittedTrack(true, 100, 10, 50, 20));
    decoder.stopTracks.push_back(FittedTrack(false, 300, 10, 50, 20));
    decoder.PairTracks(0);
    EXPECT_EQ(decoder.startTracks[0]->pairs.size(), 1u);
    decoder.PairTracks(1);
    EXPECT_TRUE(decoder.startTracks[0]->hasPairs);
    EXPECT_TRUE(decoder.startTracks[0]->pairs.empty());  // both at 128: no pair in pass 1
}

TEST(CandidateVoting, AgreeingLinesVoteAndAStrayLineLoses) {
    FakeDecoder decoder;
    auto start = FittedTrack(true, 100, 10, 50, 20);
    auto stop = FittedTrack(false, 300, 10, 50, 20);
    decoder.Record({1, 2, 3}, start.get(), stop.get(), 2);
    decoder.Record({1, 2, 9}, start.get(), stop.get());
    // This line differs from the others at every position, so it opens a second candidate for the
    // same track pair. It contains no 9, so it is not the text check that removes it later.
    decoder.Record({7, 8, 6}, start.get(), stop.get());
    ASSERT_EQ(decoder.candidates.size(), 2u);
    // Lines counts all three reads, while equal reads share one sequence and raise its votes. At
    // the last position 3 has two votes against one for 9, which gives "123".
    EXPECT_EQ(decoder.candidates[0]->lines, 3);
    EXPECT_EQ(decoder.candidates[0]->sequences.size(), 2u);
    EXPECT_EQ(decoder.candidates[0]->sequences[0].votes, 2);
    decoder.FinishCandidates();
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->text, "123");
    EXPECT_EQ(decoder.candidates[0]->type, 2);
    EXPECT_EQ(decoder.candidates[0]->direction, kScanRight);
}

TEST(CandidateVoting, EveryPositionReadOnSomeLine) {
    // Fallback is off and no single line is complete, so the text can only come from voting
    // position by position.
    FakeDecoder decoder(2, 0.0, false);
    auto start = FittedTrack(true, 100, 10, 50, 20);
    auto stop = FittedTrack(false, 300, 10, 50, 20);
    // An unread position does not count as a disagreement, so all three lines share one candidate.
    // The -1 entries cast no vote for a value: the positions get 2, 2, 2 and 3 reads.
    decoder.Record({1, -1, 3, 4}, start.get(), stop.get());
    decoder.Record({-1, 2, 3, 4}, start.get(), stop.get());
    decoder.Record({1, 2, -1, 4}, start.get(), stop.get());
    ASSERT_EQ(decoder.candidates.size(), 1u);
    decoder.FinishCandidates();
    ASSERT_EQ(decoder.candidates.size(), 1u);
    EXPECT_EQ(decoder.candidates[0]->text, "1234");

    // A position that no line read fails the vote.
    FakeDecoder unread(2, 0.0, true);
    // Twenty reads would be enough for the fallback, which is on here, but a sequence containing
    // -1 is not whole and cannot be used.
    unread.Record({1, -1, 3}, start.get(), stop.get(), 20);
    unread.FinishCandidates();
    EXPECT_TRUE(unread.candidates.empty());
}

TEST(CandidateVoting, FallbackNeedsMoreThanTenReadsOfOneWholeSequence) {
    auto start = FittedTrack(true, 100, 10, 50, 20);
    auto stop = FittedTrack(false, 300, 10, 50, 20);
    for (int reads : {10, 11}) {
        for (bool fallback : {false, true}) {
            FakeDecoder decoder(2, 0.0, fallback);
            // The vote gives 1 2 9, which fails the check; 1 2 3 alone passes it.
            decoder.Record({1, 2, 3}, start.get(), stop.get(), reads);
            // One extra read makes 9 win the last position, so the vote fails the check. With 11
            // reads against 12, the fallback must pass over the more frequent 1 2 9 and accept 1 2
            // 3; with 10 reads neither qualifies.
            decoder.Record({1, 2, 9}, start.get(), stop.get(), reads + 1);
            decoder.FinishCandidates();
            const bool resolved = fallback && reads > 10;
            ASSERT_EQ(decoder.candidates.size(), resolved ? 1u : 0u) << reads << " " << fallback;
            if (resolved) {
                EXPECT_EQ(decoder.candidates[0]->text, "123");
            }
        }
    }
}

// The limit is CodeSequence::kCapacity, and exactly 1999 values still fit. A refused line returns
// null and leaves no candidate behind, so only the second call adds one. Null tracks are accepted
// when filing.
TEST(CandidateVoting, SequencesOfMoreThan1999ValuesAreRefused) {
    FakeDecoder decoder;
    std::vector<int16_t> values(2000, 1);
    EXPECT_EQ(decoder.RecordCodeSequence(values.data(), 2000, nullptr, nullptr), nullptr);
    EXPECT_NE(decoder.RecordCodeSequence(values.data(), 1999, nullptr, nullptr), nullptr);
    EXPECT_EQ(decoder.candidates.size(), 1u);
}

TEST(CandidateOverlap, WeakerOfTwoOverlappingCandidatesGoes) {
    struct Case {
        int32_t secondX;  // box origin of the second candidate (both 100 wide)
        int32_t firstLines, secondLines;
        size_t firstHits, secondHits;
        std::vector<int32_t> survivors;  // lines of the candidates left
    };
    const Case cases[] = {
        {50, 5, 3, 3, 3, {5}},
        {50, 3, 5, 3, 3, {5}},
        {50, 4, 4, 3, 6, {4}},  // same lines: the one with more hits stays
        {100, 5, 3, 3, 3, {5, 3}},  // boxes touch only: both stay
    };
    for (const Case& c : cases) {
        FakeDecoder decoder;
        // Only the number of hits matters here, so they stay at their zero defaults. The tracks
        // have no segment either, which is why the boxes are set by hand below.
        auto makeTrack = [](size_t hits) {
            auto track = std::make_unique<PatternTrack>();
            track->hits.resize(hits);
            return track;
        };
        // Each read gets its own track pair; with a shared pair the equal values would be filed
        // under one candidate and there would be nothing to overlap.
        auto start1 = makeTrack(c.firstHits), stop1 = makeTrack(0), start2 = makeTrack(c.secondHits), stop2 = makeTrack(0);
        decoder.Record({1}, start1.get(), stop1.get());
        decoder.Record({1}, start2.get(), stop2.get());
        decoder.candidates[0]->box = BoxI{0, 0, 100, 20};
        decoder.candidates[0]->lines = c.firstLines;
        // The first box spans x 0 to 100 and rows 0 to 20, this one rows 10 to 30. At x 50 they
        // share an area; at x 100 they share only an edge, which does not count as overlap.
        decoder.candidates[1]->box = BoxI{c.secondX, 10, 100, 20};
        decoder.candidates[1]->lines = c.secondLines;
        decoder.RemoveOverlaps();
        std::vector<int32_t> lines;
        for (const auto& candidate : decoder.candidates) lines.push_back(candidate->lines);
        EXPECT_EQ(lines, c.survivors) << c.secondX << " " << c.firstLines << "/" << c.secondLines;
    }
}

TEST(CandidateBox, UnionOfTheSegmentBoxesAndCornersFromTheSegments) {
    SymbolCandidate candidate;
    // Read right to left: the start edge is on the right.
    auto start = FittedTrack(true, 300.7, 10.2, 50.9, 20);
    auto stop = FittedTrack(false, 100.4, 12, 48, 20);
    // The stop edge leans from x 100.4 to 103.9, so its box gets a width: the extent 3.5 is
    // truncated to 3.
    stop->segment->second.x = 103.9;
    candidate.startTrack = start.get();
    candidate.stopTrack = stop.get();
    ComputeCandidateBox(candidate);
    // The start box is at x 300, rows 10 to 50, and the stop box lies within rows 12 to 48. Their
    // union therefore runs from x 100 to 300 and takes its height from the start edge alone.
    EXPECT_EQ(candidate.box.x, 100);
    EXPECT_EQ(candidate.box.y, 10);
    EXPECT_EQ(candidate.box.width, 200);
    EXPECT_EQ(candidate.box.height, 40);
    SetCandidateCorners(candidate);
    // Corners follow reading order, not image position, so the start edge on the right comes
    // first. Each coordinate is truncated by itself: 300.7 becomes 300 and 103.9 becomes 103.
    const std::array<PointI, 4> corners{{{300, 10}, {300, 50}, {100, 12}, {103, 48}}};
    EXPECT_EQ(candidate.corners.corners, corners);
}

TEST(CandidateBox, EdgesRunningBackwardGiveTheSameBox) {
    // Edges whose first point lies below (or right of) their second, as a PDF417 row-indicator
    // edge does when its rows run upward: the box still spans them, so two reads of one symbol
    // overlap and only one is kept.
    auto start = FittedTrack(true, 100, 50, 10, 20);
    auto stop = FittedTrack(false, 300, 50, 10, 20);
    SymbolCandidate candidate;
    candidate.startTrack = start.get();
    candidate.stopTrack = stop.get();
    ComputeCandidateBox(candidate);
    EXPECT_EQ(candidate.box.x, 100);
    EXPECT_EQ(candidate.box.y, 10);
    EXPECT_EQ(candidate.box.width, 200);
    EXPECT_EQ(candidate.box.height, 40);

    // The same symbol read through a second pair of tracks.
    auto start2 = FittedTrack(true, 101, 49, 11, 20);
    auto stop2 = FittedTrack(false, 299, 49, 11, 20);
    FakeDecoder decoder;
    decoder.Record({1}, start.get(), stop.get());
    decoder.Record({1}, start2.get(), stop2.get());
    ASSERT_EQ(decoder.candidates.size(), 2u);
    // FinishCandidates is not called, so the boxes must be computed here before overlaps can be
    // judged. Both candidates have one line and tracks without hits, and even such a tie must
    // leave exactly one.
    for (const auto& read : decoder.candidates) ComputeCandidateBox(*read);
    decoder.RemoveOverlaps();
    EXPECT_EQ(decoder.candidates.size(), 1u);
}

}  // namespace
