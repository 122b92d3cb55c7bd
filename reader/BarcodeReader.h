// One recognition context: settings, named options, the results of the last read and the
// objects of the read in progress.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Deadline.h"
#include "image/BarImage.h"
#include "pipeline/DecoderFramework.h"
#include "pipeline/MatrixDecoder.h"
#include "reader/BarcodeResult.h"

// Index of each symbology in the reader's flag array.
enum SymbologyFlag : int {
    kFlagCode39, kFlagCode128, kFlagCode93, kFlagCode11, kFlagCodabar, kFlagInter2of5, kFlagEAN8, kFlagEAN13,
    kFlagUPCA, kFlagUPCE, kFlagAdd2, kFlagAdd5, kFlagPDF417, kFlagDataMatrix, kFlagQRCode, kFlagPostNet,
    kFlagPlanet, kFlagIntelligentMail, kFlagRM4SCC, kFlagAustraliaPost, kFlagCount
};

struct OptionEntry {
    char name[100] = {};
    int32_t value = 0;
};

class BarcodeReader {
public:
    static constexpr size_t kErrorTextSize = 1000;
    static constexpr size_t kModuleDirectorySize = 260;

    BarcodeReader();
    virtual ~BarcodeReader();
    BarcodeReader(const BarcodeReader&) = delete;
    BarcodeReader& operator=(const BarcodeReader&) = delete;

    void SetOptionValue(const char* name, int32_t value);
    int32_t GetOptionValue(const char* name) const;  // -1 when absent
    void ClearResults() { results.clear(); }
    void ClearDecoders();
    void SetErrorText(const char* text);
    void ClearErrorText() { errorText[0] = '\0'; }
    bool Reads(SymbologyFlag flag) const { return symbologyFlags[flag] != 0; }
    // The option RECOVERY: on unless set to 0. Off, a read is exactly the standard passes: no
    // recovery pass after they found too few and no extra checks against false linear results.
    bool RecoveryEnabled() const { return GetOptionValue("RECOVERY") != 0; }
    // True once the read in progress has spent the milliseconds of the option TIMEOUT.
    bool OutOfTime() const { return deadline.Passed(); }
    // Fills the module directory from the library's own file name.
    void FillModuleDirectory();

    ScanRect scanRect;
    std::vector<std::unique_ptr<BarcodeResult>> results;
    int32_t barcodesToRead = 1;
    int32_t scanInterval = 3;
    int32_t thresholdLevel = 0;
    int32_t scanPage = 0;
    uint8_t scanRight = 1;
    uint8_t scanLeft = 0;
    uint8_t scanUp = 0;
    uint8_t scanDown = 0;
    std::array<uint8_t, kFlagCount> symbologyFlags{};
    uint8_t errorCheck = 0;
    char errorText[kErrorTextSize] = {};
    std::unique_ptr<BarImage> accessor;
    std::vector<std::unique_ptr<SymbologyDecoder>> linearDecoders;
    std::vector<std::unique_ptr<SymbologyDecoder>> matrixDecoders;
    std::vector<OptionEntry> options;
    char moduleDirectory[kModuleDirectorySize] = {};
    GreyLevelStats greyStats;
    std::vector<int32_t> thresholds{112, 144, 96, 160, 80, 176, 64, 192};
    bool customThresholds = false;
    // The time budget of the read in progress, set when the read starts.
    Deadline deadline;
};
