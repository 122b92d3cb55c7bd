#include "reader/BarcodeReader.h"

#include <dlfcn.h>

#include <cstring>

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
