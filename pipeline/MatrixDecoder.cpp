/*
 * Moves a threshold between the grey levels of a two-level image, and tests whether a candidate
 * box lies in a claimed outline. The histogram must be filled before the first AnalyseLevels call,
 * as later calls return at once.
 */
#include "pipeline/MatrixDecoder.h"

#include <algorithm>

void AnalyseLevels(GreyLevelStats& stats) {
    if (stats.analysed) return;
    for (int32_t level = 0; level < 256; ++level) {
        if (stats.histogram[level] == 0) continue;
        if (stats.levelCount == 0) stats.lowestLevel = level;
        else if (stats.levelCount == 1) stats.secondLevel = level;
        ++stats.levelCount;
    }
    stats.analysed = true;
}

// With `analysed` preset and no levels counted, as the matrix recovery does, this is false and
// thresholds stay unchanged.
bool IsTwoLevel(const GreyLevelStats& stats) { return stats.analysed && stats.levelCount == 2; }

int32_t TwoLevelThreshold(const GreyLevelStats& stats, int32_t threshold) {
    // Levels 0 and 100 with threshold 128 give 50; a threshold already between them is kept.
    if (IsTwoLevel(stats) && (threshold <= stats.lowestLevel || threshold >= stats.secondLevel)) {
        return (stats.lowestLevel + stats.secondLevel) / 2;
    }
    return threshold;
}

bool ResultCollector::InsideClaimed(const BoxI& box) const {
    for (const BoxI& area : claimed) {
        // The candidate may take in a few pixels of the quiet zone around the symbol's outline.
        const int32_t margin = std::max<int32_t>(2, std::max(area.width, area.height) / 16);
        // The whole box must fit, overlap is not enough: a 160-pixel area allows 10 pixels beyond
        // each side.
        if (box.x >= area.x - margin && box.y >= area.y - margin && box.x + box.width <= area.x + area.width + margin &&
            box.y + box.height <= area.y + area.height + margin) {
            return true;
        }
    }
    return false;
}
