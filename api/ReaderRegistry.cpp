/*
 * Owns the barcode readers and hands them out as shared pointers. Readers of the handle family sit
 * in a mutex-guarded map under int32 ids; the flat family's one reader sits in a slot filled at
 * library load. Both kinds come from MakeReader, whose deleter also releases the PDF extension.
 * The lock covers the map, not the work done on a reader. Destroying a handle drops the registry's
 * reference, and the reader goes with its last holder.
 */
#include "api/ReaderRegistry.h"

#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>

#include "reader/BarcodeReader.h"
#include "reader/ReadPaths.h"

namespace {

class ReaderRegistry {
public:
    ReaderHandle Add(std::shared_ptr<BarcodeReader> reader) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Ids are not reused until the counter wraps, so a stale id finds nothing.
        do {
            // Wraps from the maximum to 1, so 0 is never issued and can mean failure.
            next_ = next_ == std::numeric_limits<int32_t>::max() ? 1 : next_ + 1;
        } while (readers_.count(next_) != 0);
        readers_.emplace(next_, std::move(reader));
        return next_;
    }

    std::shared_ptr<BarcodeReader> Find(ReaderHandle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = readers_.find(handle);
        return found == readers_.end() ? nullptr : found->second;
    }

    // Hands the reference to the caller, so a reader's destruction runs after the mutex is
    // released.
    std::shared_ptr<BarcodeReader> Remove(ReaderHandle handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = readers_.find(handle);
        if (found == readers_.end()) return nullptr;
        std::shared_ptr<BarcodeReader> reader = std::move(found->second);
        readers_.erase(found);
        return reader;
    }

private:
    std::mutex mutex_;
    std::unordered_map<ReaderHandle, std::shared_ptr<BarcodeReader>> readers_;
    ReaderHandle next_ = 0;
};

ReaderRegistry& Registry() {
    static ReaderRegistry* registry = new ReaderRegistry;  // outlives every static destructor
    return *registry;
}

// A reader of the host's; the PDF extension is released with it (the next PDF read loads it again).
std::shared_ptr<BarcodeReader> MakeReader() {
    BarcodeReader* created = new (std::nothrow) BarcodeReader;
    if (created == nullptr) return nullptr;
    std::shared_ptr<BarcodeReader> reader(created, [](BarcodeReader* released) {
        delete released;
        ReleasePdfExtension();
    });
    reader->FillModuleDirectory();
    return reader;
}

std::shared_ptr<BarcodeReader>& ProcessReaderSlot() {
    // Made on first use, so the load-time constructor cannot reach it before it exists.
    static std::shared_ptr<BarcodeReader>* slot = new std::shared_ptr<BarcodeReader>;
    return *slot;
}

// The flat family's reader lives from the library's load to its unload.
__attribute__((constructor)) void CreateProcessReader() {
    try {
        if (!ProcessReaderSlot()) ProcessReaderSlot() = MakeReader();
    } catch (...) {
    }
}

__attribute__((destructor)) void DestroyProcessReader() {
    try {
        ProcessReaderSlot().reset();
    } catch (...) {
    }
}

}  // namespace

ReaderHandle RegisterNewReader() {
    std::shared_ptr<BarcodeReader> reader = MakeReader();
    return reader ? Registry().Add(std::move(reader)) : 0;
}

std::shared_ptr<BarcodeReader> FindReader(ReaderHandle handle) {
    return handle == 0 ? nullptr : Registry().Find(handle);
}

void DestroyReader(ReaderHandle handle) {
    if (handle != 0) Registry().Remove(handle);
}

std::shared_ptr<BarcodeReader> ProcessReader() { return ProcessReaderSlot(); }
