// What recognition reads and fills: the settings the passes read, the named options, the objects
// of the read in progress (accessor, decoder lists, grey-level statistics, threshold list, time
// budget) and the results with the error text. The reader is one, with the host's settings on top.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Deadline.h"
#include "image/BarImage.h"
#include "pipeline/BarcodeResult.h"
#include "pipeline/DecoderFramework.h"
#include "pipeline/MatrixDecoder.h"
#include "pipeline/SymbologyFlags.h"

struct OptionEntry {
    char name[100] = {};
    int32_t value = 0;
};

class QuantisedWindowMemo;

class RecognitionContext {
public:
    static constexpr size_t kErrorTextSize = 1000;

    RecognitionContext();
    virtual ~RecognitionContext();
    RecognitionContext(const RecognitionContext&) = delete;
    RecognitionContext& operator=(const RecognitionContext&) = delete;

    void SetOptionValue(const char* name, int32_t value);
    int32_t GetOptionValue(const char* name) const;  // -1 when absent
    void ClearResults() { results.clear(); }
    void ClearDecoders();
    void SetErrorText(const char* text);
    void ClearErrorText() { errorText[0] = '\0'; }
    bool Reads(SymbologyFlag flag) const { return symbologyFlags[flag] != 0; }
    // Whether the flag of a decoder table row is a symbology flag that is set.
    bool ReadsFlag(int flag) const { return flag >= 0 && flag < kFlagCount && symbologyFlags[flag] != 0; }
    // The option RECOVERY: on unless set to 0. Off, a read is exactly the standard passes: no
    // recovery pass after they found too few and no extra checks against false linear results.
    bool RecoveryEnabled() const { return GetOptionValue("RECOVERY") != 0; }
    // True once the read in progress has spent the milliseconds of the option TIMEOUT.
    bool OutOfTime() const { return deadline.Passed(); }

    // Settings.
    ScanRect scanRect;
    int32_t barcodesToRead = 1;
    int32_t scanInterval = 3;
    int32_t thresholdLevel = 0;
    uint8_t scanRight = 1;
    uint8_t scanLeft = 0;
    uint8_t scanUp = 0;
    uint8_t scanDown = 0;
    std::array<uint8_t, kFlagCount> symbologyFlags{};
    uint8_t errorCheck = 0;
    std::vector<OptionEntry> options;

    // The read in progress.
    std::unique_ptr<BarImage> accessor;
    std::vector<std::unique_ptr<SymbologyDecoder>> linearDecoders;
    std::vector<std::unique_ptr<SymbologyDecoder>> matrixDecoders;
    GreyLevelStats greyStats;
    std::vector<int32_t> thresholds{112, 144, 96, 160, 80, 176, 64, 192};
    bool customThresholds = false;
    // The time budget of the read in progress, set when the read starts.
    Deadline deadline;
    // Quantised scan-line windows, kept from read to read (see QuantisedWindowMemo).
    std::unique_ptr<QuantisedWindowMemo> windowMemo;

    // What the reads found, and why the last one failed.
    std::vector<std::unique_ptr<BarcodeResult>> results;
    char errorText[kErrorTextSize] = {};
};
