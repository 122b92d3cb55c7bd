// Every export runs its body through these: the body sees the reader (flat: the process reader;
// handle family: the live reader of the id) and any exception becomes the documented fallback.
#pragma once

#include <memory>

#include "api/ReaderRegistry.h"
#include "reader/BarcodeReader.h"

template <typename Result, typename Body>
Result WithReader(const std::shared_ptr<BarcodeReader>& reader, Result fallback, Body body) noexcept {
    if (!reader) return fallback;
    try {
        return body(*reader);
    } catch (...) {
        return fallback;
    }
}

template <typename Body>
void WithReader(const std::shared_ptr<BarcodeReader>& reader, Body body) noexcept {
    if (!reader) return;
    try {
        body(*reader);
    } catch (...) {
    }
}
