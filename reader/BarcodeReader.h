// One reader of the host: the recognition context (settings, options, results, the read in
// progress) and what only the read paths use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pipeline/RecognitionContext.h"

class BarcodeReader : public RecognitionContext {
public:
    static constexpr size_t kModuleDirectorySize = 260;

    // Fills the module directory from the library's own file name.
    void FillModuleDirectory();

    // The page of a document to read; 0 reads every page.
    int32_t scanPage = 0;
    // Where the PDF extension is looked for.
    char moduleDirectory[kModuleDirectorySize] = {};
};
