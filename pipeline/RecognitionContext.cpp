#include "pipeline/RecognitionContext.h"

#include <cstring>

#include "pipeline/DecoderSetup.h"

// The window memo is made with the context, not by a read: its slots answer by content, so every
// read of the context shares it.
RecognitionContext::RecognitionContext() : windowMemo(std::make_unique<QuantisedWindowMemo>()) {}

RecognitionContext::~RecognitionContext() {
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

void RecognitionContext::SetOptionValue(const char* name, int32_t value) {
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

int32_t RecognitionContext::GetOptionValue(const char* name) const {
    if (name == nullptr) return -1;
    for (const OptionEntry& entry : options) {
        if (SameOptionName(entry, name)) return entry.value;
    }
    return -1;
}

void RecognitionContext::ClearDecoders() {
    linearDecoders.clear();
    matrixDecoders.clear();
}

void RecognitionContext::SetErrorText(const char* text) {
    std::strncpy(errorText, text != nullptr ? text : "", kErrorTextSize - 1);
    errorText[kErrorTextSize - 1] = '\0';
}
