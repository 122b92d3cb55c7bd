// Height-modulated postal bar codes: PostNet and PLANET (tall and short bars), RM4SCC, Australia
// Post and Intelligent Mail (four states: full, ascender, descender, tracker). Scan lines only
// find the two ends of a symbol, four bars of regular pitch each; between a pair of ends the
// decoder measures every bar's height straight from the image, in the upper and the lower half
// for the four-state codes, and decodes the heights.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/DecoderFramework.h"

class BarImage;
struct DecoderSetup;

// One bar found in a profile: its largest count and the first position holding it.
struct PostalBar {
    int32_t height = 0;
    int32_t position = 0;
};

// Every postal symbol has at most 72 bars and its end tracks are four bars wide: its ends lie
// within 18 track widths. Its tallest bars stand about one track width high (PostNet's 3.2 mm
// against 4.6 mm, the four-state codes' 5 mm against 5.2 mm), and its end tracks lie on part of
// them. Both bounds are taken twice over and more, for uneven prints and slanted views.
inline constexpr SymbologyTraits PostalSymbologyTraits(int32_t symbologyId) {
    SymbologyTraits traits = MakeTraits(symbologyId, SymbologyFamily::kPostal);
    traits.pairLimits = TrackPairLimits{36, 4};
    return traits;
}

// What the postal decoders declare: PostNet, PLANET and RM4SCC pair their end tracks by level
// midpoints; PostNet reads each pair once from the image; Australia Post corrects in GF(64).
inline constexpr SymbologyTraits kPostNetTraits = [] {
    SymbologyTraits traits = PostalSymbologyTraits(16);
    traits.pairing = TrackPairing::kLevelMidpoints;
    traits.pairReading = PairReading::kDecoderReadsPair;
    return traits;
}();
inline constexpr SymbologyTraits kPlanetTraits = [] {
    SymbologyTraits traits = PostalSymbologyTraits(17);
    traits.pairing = TrackPairing::kLevelMidpoints;
    return traits;
}();
inline constexpr SymbologyTraits kRm4sccTraits = [] {
    SymbologyTraits traits = PostalSymbologyTraits(18);
    traits.pairing = TrackPairing::kLevelMidpoints;
    return traits;
}();
inline constexpr SymbologyTraits kAustraliaPostTraits = [] {
    SymbologyTraits traits = PostalSymbologyTraits(19);
    traits.correctionField = CorrectionField::kAustraliaPost;
    return traits;
}();
inline constexpr SymbologyTraits kIntelligentMailTraits = PostalSymbologyTraits(20);

class PostalDecoder : public SymbologyDecoder {
public:
    static constexpr int32_t kPostNet = kPostNetTraits.symbologyId;
    static constexpr int32_t kPlanet = kPlanetTraits.symbologyId;
    static constexpr int32_t kRm4scc = kRm4sccTraits.symbologyId;
    static constexpr int32_t kAustraliaPost = kAustraliaPostTraits.symbologyId;
    static constexpr int32_t kIntelligentMail = kIntelligentMailTraits.symbologyId;
    // Runs of the four bars and four spaces that both ends of every postal symbol show.
    static constexpr int32_t kWindowRuns = 8;

    // symbologyType: one of the five ids above. image: the page being read (may be null: nothing
    // then decodes).
    PostalDecoder(int32_t symbologyType, int32_t quietZoneReducer, const BarImage* image);

    std::string FormatText(const int16_t* values, int32_t count, bool& failed) override;
    void ScanLine(int32_t x0, int32_t y0, const int32_t* runs, int32_t count, int32_t lineCoord,
                  int32_t direction, int32_t threshold) override;
    // Reads the whole symbol between the two tracks from the image; the runs are not used.
    bool DecodeRuns(int32_t count, const int32_t* runs, PatternTrack* startTrack, PatternTrack* stopTrack) override;
    int32_t CountFromRuns(int32_t runCount) override;
    double StartLengthFactor() override { return 0.0; }
    double StopLengthFactor() override { return 0.0; }
    bool AllowSequenceFallback() override { return true; }

    // Eight runs r0..r7 of total l: none above l/5, and every neighbouring pair strictly between
    // 7l/32 and 11l/32 (a bar and a space make a quarter of the window).
    static bool IsRegularWindow(const int32_t* runs);
    // The bars of a profile, at most maxBars; false when the profile is noise (its maximum above
    // 20 times its mean).
    static bool FindBars(const std::vector<int32_t>& profile, int32_t maxBars, std::vector<PostalBar>& bars);
    // Text of a PostNet (planet false) or PLANET symbol from its bar heights, frame bars included;
    // empty when a digit or the check fails.
    static std::string DecodeTwoState(const std::vector<int32_t>& heights, bool planet);
    // Text of an RM4SCC symbol from the upper and lower bar heights; empty on failure.
    static std::string DecodeRm4scc(const std::vector<int32_t>& heightsA, const std::vector<int32_t>& heightsB);

private:
    struct DecodedPair {
        const PatternTrack* startTrack;
        const PatternTrack* stopTrack;
        std::string text;  // empty: the pair does not decode
    };

    // The start of a scan line and the way it walks.
    struct LineWalk {
        int32_t x0, y0, direction;
    };
    // Four-state symbols: true when a line beside this one (up to two pitches off) is dark
    // between the distances from and to along it. Scan lines at the edge of the tracker band of a
    // turned symbol miss its end bar and see the next four bars as an end: the lines beside them
    // show the missed bar where a real end has its quiet zone.
    bool BarBeside(const LineWalk& walk, int32_t from, int32_t to, int32_t pitch, int32_t threshold) const;
    std::string ReadSymbol(const PatternTrack& startTrack, const PatternTrack& stopTrack);
    std::string TextFromProfiles(const std::vector<int32_t>& profileA, const std::vector<int32_t>& profileB);
    int32_t MostBars() const;

    int32_t quietZoneReducer_;
    const BarImage* image_;
    std::vector<int32_t> sampleBuffer_;
    // The symbol read for each track pair: the pair is read from the image, not from the line
    // the framework sampled, so every further line between the same tracks gives the same text.
    std::vector<DecodedPair> decodedPairs_;
};

std::unique_ptr<SymbologyDecoder> CreatePostNetDecoder(const DecoderSetup& setup);
std::unique_ptr<SymbologyDecoder> CreatePlanetDecoder(const DecoderSetup& setup);
std::unique_ptr<SymbologyDecoder> CreateRm4sccDecoder(const DecoderSetup& setup);
std::unique_ptr<SymbologyDecoder> CreateAustraliaPostDecoder(const DecoderSetup& setup);
std::unique_ptr<SymbologyDecoder> CreateIntelligentMailDecoder(const DecoderSetup& setup);
