// Where a new pattern hit may join one of a decoder's tracks: an index of the tracks by the line
// of their last hit, so that AddPatternHit asks only the tracks on nearby lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pipeline/DecoderFramework.h"

// Where a new hit may join. A hit joins only a track of its own direction, pattern id and
// threshold whose last hit lies at most m / 2 lines away, where m, the track's mean width, is
// below 3L / 2 (L the hit's length). So only tracks whose last hit lies on a nearby line are
// worth asking. Each group of tracks sharing direction, pattern id and threshold keeps entries
// {line, track position} sorted by line; the entry of a track's last hit is live, older ones
// are skipped and now and then swept out.
struct JoinKey {
    int32_t direction;
    int32_t patternId;
    int32_t threshold;
    bool operator==(const JoinKey& other) const {
        return direction == other.direction && patternId == other.patternId && threshold == other.threshold;
    }
};

struct JoinKeyHash {
    size_t operator()(const JoinKey& key) const {
        const uint64_t mixed = (static_cast<uint64_t>(static_cast<uint32_t>(key.patternId)) << 32) ^
                               (static_cast<uint64_t>(static_cast<uint32_t>(key.threshold)) << 3) ^
                               static_cast<uint32_t>(key.direction);
        return static_cast<size_t>(mixed * 0x9E3779B97F4A7C15ull >> 16);
    }
};

struct HitLine {
    int32_t line;       // perpendicular coordinate of the hit
    uint32_t position;  // of its track in the list
};

struct JoinGroup {
    std::vector<HitLine> entries;  // sorted by line
    size_t staleEntries = 0;
};

// The join groups of one track list. The index holds, for every track, the line of its last hit.
// That stays true while AddPatternHit is the only code that adds tracks or hits, since it tells
// the index of each (Record, Remember). Everything else that changes a decoder's tracks (fits
// dropping hits, pruning dropping tracks, a decoder's own track steps) moves the decoder's track
// generation, and an index built at another generation is rebuilt before it is asked again.
class TrackListIndex {
public:
    // Whether the index still describes the list: the same generation, and (as a second guard)
    // the same storage, size and last track as when it last saw it.
    bool Matches(const std::vector<std::unique_ptr<PatternTrack>>& tracks, uint64_t generation) const {
        return valid_ && generation_ == generation && tracks.size() == size_ && tracks.data() == data_ &&
               (tracks.empty() || tracks.back().get() == back_);
    }

    void Rebuild(const std::vector<std::unique_ptr<PatternTrack>>& tracks, uint64_t generation) {
        groups_.clear();
        lastLines_.assign(tracks.size(), 0);
        stamps_.assign(tracks.size(), 0);
        for (size_t position = 0; position < tracks.size(); ++position) {
            const PatternTrack& track = *tracks[position];
            if (track.hits.empty()) continue;  // can take no hit
            const int32_t line = HitPerpendicular(track.hits.back(), track.direction);
            lastLines_[position] = line;
            groups_[KeyOf(track)].entries.push_back({line, static_cast<uint32_t>(position)});
        }
        for (auto& entry : groups_) {
            std::stable_sort(entry.second.entries.begin(), entry.second.entries.end(),
                             [](const HitLine& a, const HitLine& b) { return a.line < b.line; });
        }
        Remember(tracks);
        generation_ = generation;
    }

    // The line of the last hit the index knows for the track at position.
    int32_t LastLine(uint32_t position) const { return lastLines_[position]; }

    JoinGroup& Group(const JoinKey& key) { return groups_[key]; }

    // Positions, in list order, of the group's tracks whose last hit lies within reach of line.
    const std::vector<uint32_t>& TracksNear(const JoinGroup& group, int32_t line, int64_t reach) {
        nearby_.clear();
        if (++stamp_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), 0);
            stamp_ = 1;
        }
        const int64_t low = static_cast<int64_t>(line) - reach;
        const int64_t high = static_cast<int64_t>(line) + reach;
        auto it = std::lower_bound(group.entries.begin(), group.entries.end(), low,
                                   [](const HitLine& e, int64_t value) { return e.line < value; });
        for (; it != group.entries.end() && it->line <= high; ++it) {
            if (lastLines_[it->position] != it->line || stamps_[it->position] == stamp_) continue;
            stamps_[it->position] = stamp_;
            nearby_.push_back(it->position);
        }
        std::sort(nearby_.begin(), nearby_.end());
        return nearby_;
    }

    // The track at position took a hit on line (a new track: position is the list's size).
    void Record(JoinGroup& group, uint32_t position, int32_t line) {
        if (position == lastLines_.size()) {
            lastLines_.push_back(line);
            stamps_.push_back(0);
        } else {
            ++group.staleEntries;
        }
        lastLines_[position] = line;
        std::vector<HitLine>& entries = group.entries;
        // Lines arrive in order along one scan: the entry nearly always goes to the end.
        if (entries.empty() || entries.back().line <= line) {
            entries.push_back({line, position});
        } else {
            entries.insert(std::upper_bound(entries.begin(), entries.end(), line,
                                            [](int32_t value, const HitLine& e) { return value < e.line; }),
                           {line, position});
        }
        if (group.staleEntries > 64 && group.staleEntries > entries.size() / 2) SweepStale(group);
    }

    void Remember(const std::vector<std::unique_ptr<PatternTrack>>& tracks) {
        data_ = tracks.data();
        size_ = tracks.size();
        back_ = tracks.empty() ? nullptr : tracks.back().get();
        valid_ = true;
    }

private:
    static JoinKey KeyOf(const PatternTrack& track) { return {track.direction, track.patternId, track.threshold}; }

    // Keeps one live entry per track (a track with two hits on one line has two).
    void SweepStale(JoinGroup& group) {
        if (++stamp_ == 0) {
            std::fill(stamps_.begin(), stamps_.end(), 0);
            stamp_ = 1;
        }
        auto& entries = group.entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [this](const HitLine& e) {
                                         if (lastLines_[e.position] != e.line || stamps_[e.position] == stamp_) {
                                             return true;
                                         }
                                         stamps_[e.position] = stamp_;
                                         return false;
                                     }),
                      entries.end());
        group.staleEntries = 0;
    }

    std::unordered_map<JoinKey, JoinGroup, JoinKeyHash> groups_;
    std::vector<int32_t> lastLines_;  // per track position: the line of its last hit
    std::vector<uint32_t> stamps_;    // per track position: the last query that met it
    uint32_t stamp_ = 0;
    std::vector<uint32_t> nearby_;
    const std::unique_ptr<PatternTrack>* data_ = nullptr;
    size_t size_ = 0;
    const PatternTrack* back_ = nullptr;
    uint64_t generation_ = 0;
    bool valid_ = false;
};

// The join index of a decoder's start and stop track lists.
struct DecoderJoinIndex {
    TrackListIndex start;
    TrackListIndex stop;
};

