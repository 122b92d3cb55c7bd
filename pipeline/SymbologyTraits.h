// What a decoder declares about its symbology. The framework, the scan lines and the driver ask
// this record whenever a step differs between symbologies; they never compare type numbers.
#pragma once

#include <cstdint>

// The families the folders are organised by.
enum class SymbologyFamily : int32_t { kLinear, kRetail, kRetailAddOn, kStacked, kPostal, kMatrix };

// How a start track and a stop track are tested for belonging to one symbol once direction,
// thresholds, widths, slopes and lengths agree.
enum class TrackPairing : int32_t {
    // The foot of the start line's normal through its midpoint lies within the stop segment.
    kNormalFootOnStop,
    // The midpoints lie at least 65 pixels apart along the scan line and on nearly one line
    // across it (|across / along| <= 0.1): short postal tracks of a few bars.
    kLevelMidpoints,
};

// How the framework reads a start/stop pair of tracks.
enum class PairReading : int32_t {
    // The framework samples one line per perpendicular coordinate and hands each to DecodeRuns.
    kSampledLines,
    // DecodeRuns(0, runBuffer, start, stop) is called once per pair; the decoder samples itself.
    kDecoderReadsPair,
};

// The Reed-Solomon field a symbology corrects its codewords in.
enum class CorrectionField : int32_t {
    kNone,
    kDataMatrix,     // GF(256), x^8 + x^5 + x^3 + x^2 + 1 (301)
    kQrCode,         // GF(256), x^8 + x^4 + x^3 + x^2 + 1 (285)
    kAustraliaPost,  // GF(64), x^6 + x + 1
};

// What the shape of a symbology's symbols bounds, in widths of the wider of a start and a stop
// track (0: no bound). A symbology of a bounded number of bars whose end patterns are a fixed
// number of bars wide, and whose bars are short beside that, sets them: a page full of
// look-alike end patterns then neither pairs every start with every stop across the page nor
// reads line after line along tracks that run down a whole column of them.
struct TrackPairLimits {
    double longestSpan = 0;   // between the tracks' midpoints along the scan line
    double tallestTrack = 0;  // each track's extent across the scan line
};

struct SymbologyTraits {
    // The type number results of this decoder carry (GetBarcodeType).
    int32_t symbologyId = 0;
    SymbologyFamily family = SymbologyFamily::kLinear;
    // False for decoders fed by a search beside another symbol (the add-ons): the scan lines
    // and the passes leave them alone.
    bool scansLines = true;
    // Hits come with coordinates that already point at the pattern and join a track without the
    // geometric line test (the add-on search feeds its decoders that way).
    bool hitsJoinWithoutLineTest = false;
    // The stricter joining test: one-sixth of the mean width instead of half.
    bool strictJoining = false;
    TrackPairing pairing = TrackPairing::kNormalFootOnStop;
    TrackPairLimits pairLimits;
    // A start track whose pair list exists but stayed empty is paired with itself.
    bool readsLoneStartTracks = false;
    PairReading pairReading = PairReading::kSampledLines;
    // Results may be followed by a 2- or 5-digit add-on found by the decoder's pass step.
    bool hasAddOns = false;
    CorrectionField correctionField = CorrectionField::kNone;
    // Lines that must decode a candidate's text before it is reported. Short symbols with a weak
    // check are imitated by texture and by the bars of other symbols on a stray line, while a
    // real symbol's bars are tall enough to cross several scan lines.
    int32_t minimumLines = 1;
    // Every character must be read alike on more than half of the lines that read it: a text
    // the lines disagree on is a toss-up between their readings, which a weak check (or none)
    // cannot settle.
    bool charactersNeedMajority = false;
    // No check character confirms the text (Codabar; Interleaved 2 of 5 unless asked for): such
    // a reading over a symbol whose reading was confirmed by a check is taken for a misreading
    // of that symbol's bars or modules.
    bool uncheckedText = false;
    // The symbology (its symbologyId) whose symbols this one also reads, as that symbology's text
    // behind a leading "0" (EAN-13 reads every UPC-A symbol so); 0 for none.
    int32_t readsWithLeadingZero = 0;
    // Modules from the first bar to the last of a retail symbol (95 for EAN-13 and UPC-A, 67 for
    // EAN-8, 51 for UPC-E); 0 for other symbologies.
    int32_t symbolModules = 0;
};

// A record whose steps are all the framework's defaults; a decoder changes what differs.
constexpr SymbologyTraits MakeTraits(int32_t symbologyId, SymbologyFamily family) {
    SymbologyTraits traits;
    traits.symbologyId = symbologyId;
    traits.family = family;
    return traits;
}

// A symbology read line by line whose check lets chance patterns through: read on `lines` lines
// at least. `majority`: every character by a majority of its lines (a check that one changed
// character can still pass); `unchecked`: no check character at all.
constexpr SymbologyTraits WeaklyCheckedTraits(SymbologyTraits traits, int32_t lines, bool majority, bool unchecked) {
    traits.minimumLines = lines;
    traits.charactersNeedMajority = majority;
    traits.uncheckedText = unchecked;
    return traits;
}