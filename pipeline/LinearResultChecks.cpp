/*
 * Decides which linear readings may stand, by comparing a candidate with its own scan lines and
 * with what other decoders hold. A candidate is weighed in two ways: on its own evidence (votes
 * for its text, height of its edges) and against confirmed retail candidates whose boxes it
 * overlaps. Finished results get two further steps: one renames a zero-led text to the shorter
 * symbology, the other erases unchecked reads lying over matrix symbols. What differs between
 * symbologies comes from SymbologyTraits, so the rules here are switched on and off by trait
 * values. The functions keep no state between calls; two of them change the results passed in.
 */
#include "pipeline/LinearResultChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "pipeline/DecoderSetup.h"


namespace {

// Whether every position's most frequent value holds more than half of the votes of the lines
// that read that position (unreadable values, -1, take no part).
bool EveryCharacterHasMajority(const SymbolCandidate& candidate) {
    // A flat list searched linearly, since few distinct values are expected at one position; it is
    // declared outside the loop so its storage is reused.
    std::vector<std::pair<int16_t, int32_t>> tally;
    for (int32_t position = 0; position < candidate.sequenceLength; ++position) {
        tally.clear();
        int32_t total = 0;
        for (const CodeSequence& sequence : candidate.sequences) {
            // A sequence too short to reach this position adds nothing to the total, just like an
            // unreadable value.
            if (position >= static_cast<int32_t>(sequence.values.size())) continue;
            const int16_t value = sequence.values[static_cast<size_t>(position)];
            if (value == -1) continue;
            total += sequence.votes;
            auto found = std::find_if(tally.begin(), tally.end(), [value](const auto& t) { return t.first == value; });
            if (found == tally.end()) {
                tally.emplace_back(value, sequence.votes);
            } else {
                found->second += sequence.votes;
            }
        }
        int32_t best = 0;
        for (const auto& entry : tally) best = std::max(best, entry.second);
        // The majority is strict: 7 of 19 votes fails (14 <= 19) and so does a 1 to 1 tie (2 <=
        // 2). A position nobody could read has a total of 0 and does not fail the candidate.
        if (total > 0 && 2 * best <= total) return false;
    }
    return true;
}

// The first matching entry wins. The pointer belongs to the table, and null means that no entry
// has this type.
const SymbologyTraits* TraitsOf(int32_t type, const DecoderTableEntry* table, size_t tableSize) {
    for (size_t i = 0; i < tableSize; ++i) {
        if (table[i].traits != nullptr && table[i].traits->symbologyId == type) return table[i].traits;
    }
    return nullptr;
}

bool IsSameTextBehindZero(const SymbolCandidate& withZero, const SymbolCandidate& without) {
    // The size test must come first: it guarantees that withZero has a character to index.
    return withZero.text.size() == without.text.size() + 1 && withZero.text[0] == '0' &&
           withZero.text.compare(1, std::string::npos, without.text) == 0;
}

// Whether the boxes share at least half of the smaller one's area: two readings of one stretch
// of bars, not two symbols side by side whose boxes touch.
bool BoxesMostlyShared(const BoxI& a, const BoxI& b) {
    // Edges and areas are computed in 64 bits, so that neither the sums nor the products overflow
    // 32-bit coordinates.
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(a.x) + a.width, static_cast<int64_t>(b.x) + b.width);
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(a.y) + a.height, static_cast<int64_t>(b.y) + b.height);
    // Needed before the product: two negative extents would multiply to a positive area. Boxes
    // that merely touch end here too.
    if (right <= left || bottom <= top) return false;
    const int64_t shared = (right - left) * (bottom - top);
    const int64_t smaller = std::min(static_cast<int64_t>(a.width) * a.height, static_cast<int64_t>(b.width) * b.height);
    // For example, boxes 173 and 120 wide, both 73 high and overlapping by 7 columns, share 511 of
    // the smaller one's 8760, so they count as two symbols.
    return 2 * shared >= smaller;
}

// A retail symbol's bars stand far taller than this share of its length (its nominal height is
// about three quarters of it; a strip cut from a label keeps a twelfth or more). Rows of printed
// text read across them imitate its modules: dashes one line of text high, whose start or stop
// edge spans a few scan lines over a "symbol" as long as the whole paragraph, and the weak check
// digit lets one such reading in ten through.
constexpr double kMinRetailEdgeShare = 0.05;

double SegmentLength(const EdgeSegment& segment) {
    return std::hypot(segment.second.x - segment.first.x, segment.second.y - segment.first.y);
}

}  // namespace

bool RetailEdgesStandTall(const SymbolCandidate& candidate, const SymbologyTraits& traits) {
    if (traits.family != SymbologyFamily::kRetail) return true;
    if (candidate.startTrack == nullptr || candidate.stopTrack == nullptr) return true;
    const EdgeSegment* start = candidate.startTrack->segment.get();
    const EdgeSegment* stop = candidate.stopTrack->segment.get();
    if (start == nullptr || stop == nullptr) return true;
    // Distance between the midpoints of the two edges, which holds for a symbol turned to any
    // angle.
    const double length = std::hypot(0.5 * (stop->first.x + stop->second.x - start->first.x - start->second.x),
                                     0.5 * (stop->first.y + stop->second.y - start->first.y - start->second.y));
    // The shorter edge decides. Edges 21 tall and 267 apart pass, as 21 >= 13.35; a 13 pixel edge
    // about 815 from the other fails against roughly 40.8.
    return std::min(SegmentLength(*start), SegmentLength(*stop)) >= kMinRetailEdgeShare * length;
}

bool LinesConfirmText(const SymbolCandidate& candidate, const SymbologyTraits& traits) {
    if (candidate.lines < traits.minimumLines) return false;
    return !traits.charactersNeedMajority || EveryCharacterHasMajority(candidate);
}

bool ReadBetterByOtherDecoder(const SymbolCandidate& candidate, const SymbologyDecoder& decoder,
                              const std::vector<std::unique_ptr<SymbologyDecoder>>& decoders,
                              bool oneResultPerSymbol) {
    // Zero switches a rule off, so without oneResultPerSymbol just the unchecked-text rule
    // remains.
    const int32_t covered = oneResultPerSymbol ? decoder.traits.readsWithLeadingZero : 0;
    const bool unchecked = decoder.traits.uncheckedText;
    const int32_t modules = oneResultPerSymbol ? decoder.traits.symbolModules : 0;
    // This exit also precedes the readsThisWithZero rule, so a symbology reaches that rule only if
    // one of these three values is set for it.
    if (covered == 0 && !unchecked && modules == 0) return false;
    for (const std::unique_ptr<SymbologyDecoder>& other : decoders) {
        if (other == nullptr || other.get() == &decoder || other->traits.family != SymbologyFamily::kRetail) continue;
        const bool readAgain = covered != 0 && other->traits.symbologyId == covered;
        const bool longer = modules != 0 && other->traits.symbolModules > modules;
        // The reverse of readAgain: here the other decoder is the one that reads this symbology
        // with a leading zero.
        const bool readsThisWithZero =
            oneResultPerSymbol && other->traits.readsWithLeadingZero == decoder.traits.symbologyId;
        if (!unchecked && !readAgain && !longer && !readsThisWithZero) continue;
        for (const std::unique_ptr<SymbolCandidate>& held : other->candidates) {
            if (held == nullptr || held->removalMark || !BoxesOverlap(candidate.box, held->box)) continue;
            // The held candidate must itself be confirmed by its lines, or a stray retail reading
            // could displace a good one. Its edge height is not asked for.
            if (!LinesConfirmText(*held, other->traits)) continue;
            // For unchecked text overlap of the boxes is enough, whatever the two texts say.
            if (unchecked || (readAgain && IsSameTextBehindZero(candidate, *held))) return true;
            if (longer && BoxesMostlyShared(candidate.box, held->box)) return true;
            // A held text starting with 0 may be this same symbol, as 0036000291452 is
            // 036000291452. Skipping it keeps the pair from removing each other, since readAgain
            // already drops the longer text.
            if (readsThisWithZero && !held->text.empty() && held->text[0] != '0' &&
                BoxesMostlyShared(candidate.box, held->box)) {
                return true;
            }
        }
    }
    return false;
}

void ReportAsSymbologyReadWithZero(BarcodeResult& result, const SymbologyDecoder& decoder,
                                   const std::vector<std::unique_ptr<SymbologyDecoder>>& decoders) {
    const int32_t covered = decoder.traits.readsWithLeadingZero;
    if (covered == 0 || result.text.size() < 2 || result.text[0] != '0') return;
    // It is enough that the covered decoder takes part; it need not have found this symbol.
    const bool read = std::any_of(decoders.begin(), decoders.end(), [covered](const auto& other) {
        return other != nullptr && other->traits.symbologyId == covered;
    });
    if (!read) return;
    result.type = covered;
    result.text.erase(0, 1);
}

// A type absent from the table does not yield, so such a result is kept.
bool YieldsToMatrixSymbol(const BarcodeResult& result, const DecoderTableEntry* table, size_t tableSize) {
    const SymbologyTraits* traits = TraitsOf(result.type, table, tableSize);
    return traits != nullptr && traits->uncheckedText;
}

void DropLinearReadsOfMatrixSymbols(std::vector<std::unique_ptr<BarcodeResult>>& results, size_t first,
                                    const DecoderTableEntry* table, size_t tableSize) {
    if (first >= results.size()) return;
    // Boxes are gathered before anything is erased, because remove_if moves the owning pointers
    // around while misread runs.
    std::vector<BoxI> matrixBoxes;
    for (size_t i = first; i < results.size(); ++i) {
        const SymbologyTraits* traits = TraitsOf(results[i]->type, table, tableSize);
        if (traits != nullptr && traits->family == SymbologyFamily::kMatrix) {
            matrixBoxes.push_back(BoundingBox(results[i]->corners));
        }
    }
    if (matrixBoxes.empty()) return;
    auto misread = [&](const std::unique_ptr<BarcodeResult>& result) {
        if (!YieldsToMatrixSymbol(*result, table, tableSize)) return false;
        const BoxI box = BoundingBox(result->corners);
        return std::any_of(matrixBoxes.begin(), matrixBoxes.end(), [&](const BoxI& m) { return BoxesOverlap(box, m); });
    };
    // The remaining results keep their order, and those before first are neither examined nor
    // moved.
    results.erase(std::remove_if(results.begin() + static_cast<std::ptrdiff_t>(first), results.end(), misread),
                  results.end());
}

int32_t CandidatesEndingPasses(const std::vector<std::unique_ptr<SymbologyDecoder>>& decoders) {
    // The presence of a retail decoder matters here, not whether it has found anything yet.
    const bool retail = std::any_of(decoders.begin(), decoders.end(), [](const auto& decoder) {
        return decoder != nullptr && decoder->traits.family == SymbologyFamily::kRetail;
    });
    int32_t count = 0;
    for (const std::unique_ptr<SymbologyDecoder>& decoder : decoders) {
        // With one Interleaved 2 of 5 and one Code 128 candidate the count is 2; adding a UPC-A
        // decoder that holds nothing lowers it to 1.
        if (decoder == nullptr || (retail && decoder->traits.uncheckedText)) continue;
        count += static_cast<int32_t>(decoder->candidates.size());
    }
    return count;
}
