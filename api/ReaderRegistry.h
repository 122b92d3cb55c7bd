// Reader handles: int32 ids issued by a thread-safe registry, and the process-wide reader of the
// flat family.
#pragma once

#include <cstdint>
#include <memory>

#include "KivBARCODE.h"

class BarcodeReader;

// A new reader with its module directory filled; 0 when it cannot be made.
ReaderHandle RegisterNewReader();
// The live reader behind an id, or null for 0, a stale or a never-issued id. The reader stays
// alive while the caller holds it, even if another thread destroys the handle meanwhile.
std::shared_ptr<BarcodeReader> FindReader(ReaderHandle handle);
void DestroyReader(ReaderHandle handle);
// The reader of the flat family; null only when it could not be created.
std::shared_ptr<BarcodeReader> ProcessReader();
