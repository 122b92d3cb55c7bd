// How the driver builds decoders: the setup a decoder is built with, the rows of a decoder
// table, and which rows a context's flags turn on.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "pipeline/SymbologyFlags.h"
#include "pipeline/SymbologyTraits.h"

class BarImage;
class RecognitionContext;
class SymbologyDecoder;

// The EAN-13, EAN-8, UPC-A and UPC-E decoders all look for their guard patterns in seven-run
// windows of every scan line, and quantising a window (four variants, each a division per element)
// is the largest cost of a line. What the variants give depends on the window's run widths and
// module count alone, and neighbouring scan lines (and the same line at another threshold) meet
// the same windows, so the numbers are kept by content: a window met again takes its numbers
// instead of being quantised again. A slot is reused only when every width matches, so a stale or
// colliding slot can never answer for other runs. The recognition context keeps one for all its
// reads and hands it to the decoders it builds.
class QuantisedWindowMemo {
public:
    static constexpr int32_t kMaxRuns = 7;
    static constexpr int32_t kVariants = 4;
    // Seven module digits make at most 9999999; -1 marks a variant that gave no pattern and
    // kUnwalked one not quantised yet (a variant is walked only when the ones before it found
    // nothing in a table).
    using Numbers = std::array<int32_t, kVariants>;
    static constexpr int32_t kUnwalked = -2;

    // The slot for these runs; Holds() tells whether it answers for them.
    struct Slot {
        int32_t n = 0;  // 0: empty
        int32_t m = 0;
        std::array<int32_t, kMaxRuns> runs{};
        Numbers numbers{};
        // The last lookup answered from the numbers: table entries from .. to, and its index.
        const int64_t* table = nullptr;
        int32_t from = 0;
        int32_t to = -1;
        int32_t index = -1;

        bool Holds(const int32_t* windowRuns, int32_t windowN, int32_t windowM) const {
            return n == windowN && m == windowM &&
                   std::memcmp(runs.data(), windowRuns, sizeof(int32_t) * static_cast<size_t>(windowN)) == 0;
        }
        void Fill(const int32_t* windowRuns, int32_t windowN, int32_t windowM, const Numbers& windowNumbers) {
            n = windowN;
            m = windowM;
            std::memcpy(runs.data(), windowRuns, sizeof(int32_t) * static_cast<size_t>(windowN));
            numbers = windowNumbers;
            table = nullptr;
        }
        bool Answers(const int64_t* lookupTable, int32_t lookupFrom, int32_t lookupTo) const {
            return table == lookupTable && from == lookupFrom && to == lookupTo;
        }
        void Remember(const int64_t* lookupTable, int32_t lookupFrom, int32_t lookupTo, int32_t lookupIndex) {
            table = lookupTable;
            from = lookupFrom;
            to = lookupTo;
            index = lookupIndex;
        }
    };

    // n must lie in 1 .. kMaxRuns.
    Slot& SlotFor(const int32_t* runs, int32_t n, int32_t m) {
        uint32_t hash = static_cast<uint32_t>(m) * 0x9E3779B1u;
        for (int32_t i = 0; i < n; ++i) hash = (hash ^ static_cast<uint32_t>(runs[i])) * 0x01000193u;
        return slots_[(hash ^ (hash >> 15)) & (kSlots - 1)];
    }

private:
    // Enough for the windows of a few long lines.
    static constexpr uint32_t kSlots = 2048;
    std::array<Slot, kSlots> slots_{};
};

// The settings a decoder is built with; decoders see nothing else of the recognition context.
struct DecoderSetup {
    int32_t quietZoneReducer;                        // QZREDUCER clamped to 1..3
    bool errorCheck;                                 // the reader's check-character flag
    int32_t rectWidth;                               // scan rectangle right - left (clipped)
    int32_t rectHeight;                              // scan rectangle bottom - top
    std::array<uint8_t, kFlagCount> symbologyFlags;  // the symbologies the read looks for
    const BarImage* page;  // the accessor of the page being read; it outlives the decoders' use
    QuantisedWindowMemo* windowMemo;  // the context's, for the decoders that quantise windows
    bool recovery = false;  // the RECOVERY option: methods beyond the standard search may run

    bool Reads(SymbologyFlag flag) const { return symbologyFlags[flag] != 0; }
};

using DecoderFactory = std::unique_ptr<SymbologyDecoder> (*)(const DecoderSetup& setup);

// One row of the decoder table: the reader flag (SymbologyFlag) that turns the decoder on, how
// to build it, and the traits of what it builds (matrix decoders join the matrix list, all
// others the linear list). A row without a factory builds nothing.
struct DecoderTableEntry {
    int flag;
    DecoderFactory factory;
    const SymbologyTraits* traits;
};

// The QZREDUCER option clamped to 1..3.
int32_t QuietZoneReducer(const RecognitionContext& context);
// The setup of the decoders the context builds over `page`.
DecoderSetup MakeDecoderSetup(const RecognitionContext& context, int32_t quietZoneReducer, const BarImage& page);
// Whether a row builds a decoder for the context: it has a factory and traits and its flag is set.
bool BuildsForContext(const DecoderTableEntry& entry, const RecognitionContext& context);
