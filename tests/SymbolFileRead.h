// Reads one image file through the read path with the given symbologies enabled and returns what
// was found: the end-to-end step of the decoder tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"

namespace kivtest {

struct FoundSymbol {
    std::string text;
    int32_t type = 0;
    int32_t direction = 0;
    Quad corners;  // points 1 to 4 as the queries report them
};

struct SymbolReadSettings {
    bool errorCheck = false;
    bool scanRight = true;
    bool scanLeft = false;
    bool scanUp = false;
    bool scanDown = false;
    int32_t quietZoneReducer = 0;  // 0 leaves the option unset
    int32_t barcodesToRead = 1;
    int32_t scanInterval = 3;
    int32_t recovery = -1;  // the RECOVERY option; -1 leaves it unset
};

inline SymbolReadSettings AllDirections(bool errorCheck = false) {
    SymbolReadSettings settings;
    settings.errorCheck = errorCheck;
    settings.scanLeft = settings.scanUp = settings.scanDown = true;
    return settings;
}

// Every result of the read with the given symbologies enabled, or nothing when the read failed.
inline std::vector<FoundSymbol> ReadSymbols(const std::string& path, const std::vector<SymbologyFlag>& flags,
                                            const SymbolReadSettings& settings) {
    BarcodeReader reader;
    for (SymbologyFlag flag : flags) reader.symbologyFlags[flag] = 1;
    reader.errorCheck = settings.errorCheck ? 1 : 0;
    reader.scanRight = settings.scanRight;
    reader.scanLeft = settings.scanLeft;
    reader.scanUp = settings.scanUp;
    reader.scanDown = settings.scanDown;
    reader.barcodesToRead = settings.barcodesToRead;
    reader.scanInterval = settings.scanInterval;
    if (settings.quietZoneReducer > 0) reader.SetOptionValue("QZREDUCER", settings.quietZoneReducer);
    if (settings.recovery >= 0) reader.SetOptionValue("RECOVERY", settings.recovery);

    std::vector<FoundSymbol> found;
    if (ReadFile(reader, path.c_str(), nullptr, 0, kFormatFromName) < 0) return found;
    for (const auto& result : reader.results) found.push_back({result->text, result->type, result->direction, result->corners});
    return found;
}

inline std::vector<FoundSymbol> ReadSymbols(const std::string& path, SymbologyFlag flag,
                                            const SymbolReadSettings& settings) {
    return ReadSymbols(path, std::vector<SymbologyFlag>{flag}, settings);
}

}  // namespace kivtest
