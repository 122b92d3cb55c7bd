#include "reader/BarcodeReader.h"

#include <dlfcn.h>

#include <cstring>

BarcodeReader::BarcodeReader() = default;

BarcodeReader::~BarcodeReader() {
    // Decoders hold the tracks that candidates point at: drop results and candidates first.
    ClearResults();
    ClearDecoders();
}

namespace {

// Names longer than the 99 characters of an entry are cut, on setting and on looking up alike.
bool SameOptionName(const OptionEntry& entry, const char* name) {
    return std::strncmp(entry.name, name, sizeof entry.name - 1) == 0;
}

}  // namespace

void BarcodeReader::SetOptionValue(const char* name, int32_t value) {
    if (name == nullptr) return;
    for (OptionEntry& entry : options) {
        if (SameOptionName(entry, name)) {
            entry.value = value;
            return;
        }
    }
    OptionEntry entry;
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    entry.value = value;
    options.push_back(entry);
}

int32_t BarcodeReader::GetOptionValue(const char* name) const {
    if (name == nullptr) return -1;
    for (const OptionEntry& entry : options) {
        if (SameOptionName(entry, name)) return entry.value;
    }
    return -1;
}

void BarcodeReader::ClearDecoders() {
    linearDecoders.clear();
    matrixDecoders.clear();
}

void BarcodeReader::SetErrorText(const char* text) {
    std::strncpy(errorText, text != nullptr ? text : "", kErrorTextSize - 1);
    errorText[kErrorTextSize - 1] = '\0';
}

void BarcodeReader::FillModuleDirectory() {
    Dl_info info{};
    static const int anchor = 0;
    if (dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) {
        std::strcpy(moduleDirectory, "C:");
        return;
    }
    // At most 250 characters of the file name; the directory ends at the last separator found
    // at index 1 or later.
    std::strncpy(moduleDirectory, info.dli_fname, 250);
    moduleDirectory[250] = '\0';
    for (size_t i = std::strlen(moduleDirectory); i-- > 1;) {
        if (moduleDirectory[i] == '/' || moduleDirectory[i] == '\\') {
            moduleDirectory[i] = '\0';
            break;
        }
    }
}
