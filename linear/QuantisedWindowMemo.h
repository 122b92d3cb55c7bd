// The EAN-13, EAN-8, UPC-A and UPC-E decoders all look for their guard patterns in the same seven-run
// windows of every scan line, and quantising a window (four variants, each a division per element)
// is the largest cost of a line. What the variants give depends on the window's run widths and
// module count alone, so the numbers are kept by content: a decoder meeting a window that another
// decoder has just quantised takes the numbers instead of quantising again. A slot is reused only
// when every width matches, so a stale or colliding slot can never answer for other runs.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

class QuantisedWindowMemo {
public:
    static constexpr int32_t kMaxRuns = 7;
    static constexpr int32_t kVariants = 4;
    using Numbers = std::array<int64_t, kVariants>;

    // The slot for these runs; Holds() tells whether it answers for them.
    struct Slot {
        int32_t n = 0;  // 0: empty
        int32_t m = 0;
        std::array<int32_t, kMaxRuns> runs{};
        Numbers numbers{};

        bool Holds(const int32_t* windowRuns, int32_t windowN, int32_t windowM) const {
            return n == windowN && m == windowM &&
                   std::memcmp(runs.data(), windowRuns, sizeof(int32_t) * static_cast<size_t>(windowN)) == 0;
        }
        void Fill(const int32_t* windowRuns, int32_t windowN, int32_t windowM, const Numbers& windowNumbers) {
            n = windowN;
            m = windowM;
            std::memcpy(runs.data(), windowRuns, sizeof(int32_t) * static_cast<size_t>(windowN));
            numbers = windowNumbers;
        }
    };

    // n must lie in 1 .. kMaxRuns.
    Slot& SlotFor(const int32_t* runs, int32_t n, int32_t m) {
        uint32_t hash = static_cast<uint32_t>(m) * 0x9E3779B1u;
        for (int32_t i = 0; i < n; ++i) hash = (hash ^ static_cast<uint32_t>(runs[i])) * 0x01000193u;
        return slots_[(hash ^ (hash >> 15)) & (kSlots - 1)];
    }

private:
    // Enough for the windows of one long line, which the next decoder meets right after.
    static constexpr uint32_t kSlots = 2048;
    std::array<Slot, kSlots> slots_{};
};
