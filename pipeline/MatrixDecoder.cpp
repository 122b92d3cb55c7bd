#include "pipeline/MatrixDecoder.h"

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

bool IsTwoLevel(const GreyLevelStats& stats) { return stats.analysed && stats.levelCount == 2; }

int32_t TwoLevelThreshold(const GreyLevelStats& stats, int32_t threshold) {
    if (IsTwoLevel(stats) && (threshold <= stats.lowestLevel || threshold >= stats.secondLevel)) {
        return (stats.lowestLevel + stats.secondLevel) / 2;
    }
    return threshold;
}
