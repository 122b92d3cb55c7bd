// Reader lifetime, settings and named options, in the flat and the handle family.
#include <cstring>
#include <string>

#include "api/ExportGuard.h"

namespace {

// Used for the scan interval: 0 and -4 are both stored as 1, so neither family can store a step
// below 1.
int32_t AtLeastOne(int32_t value) { return value <= 0 ? 1 : value; }
int32_t NotNegative(int32_t value) { return value < 0 ? 0 : value; }
int32_t Unchanged(int32_t value) { return value; }
// Compares instead of casting, so -1 gives 1 and 256 does not shrink to 0.
uint8_t AsFlag(int32_t value) { return value != 0 ? 1 : 0; }

// UTF-16 to UTF-8 into a 30-byte buffer; a name that does not fit is cut at a character boundary.
std::string NarrowOptionName(const uint16_t* name) {
    // The 30th byte is left for the terminator.
    constexpr size_t kMaxBytes = 29;
    std::string narrow;
    for (size_t i = 0; name[i] != 0; ++i) {
        uint32_t code = name[i];
        // Looking one unit ahead stays inside the string: name[i] is not zero, so the next unit is
        // at worst the terminator, which fails the range test.
        if (code >= 0xD800 && code <= 0xDBFF && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits above 0x10000. For D83D DE00 that is 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600. The extra step of i then skips the low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // U+FFFD, the replacement character, takes three bytes below.
            code = 0xFFFD;  // an unpaired surrogate
        }
        std::string encoded;
        if (code < 0x80) {
            encoded = static_cast<char>(code);
        } else if (code < 0x800) {
            // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
            encoded = {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
        } else if (code < 0x10000) {
            // U+20AC gives E2 82 AC: the top 4 bits, then two groups of 6.
            encoded = {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (code & 0x3F))};
        } else {
            // U+1F600 gives F0 9F 98 80: the top 3 bits, then three groups of 6.
            encoded = {static_cast<char>(0xF0 | (code >> 18)), static_cast<char>(0x80 | ((code >> 12) & 0x3F)),
                       static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F))};
        }
        // Tests the whole character before adding any of it, so no sequence is split: 28 bytes
        // plus a 2-byte character would be 30, and 28 are kept. Stopping, rather than skipping,
        // keeps a later short character from following a gap.
        if (narrow.size() + encoded.size() > kMaxBytes) break;
        narrow += encoded;
    }
    return narrow;
}

}  // namespace

extern "C" {

KIVBARCODE_API ReaderHandle fCreateReader(void) {
    try {
        // An exception must not cross the C interface. It becomes 0, the same answer as a reader
        // that could not be made, and 0 is never a valid id.
        return RegisterNewReader();
    } catch (...) {
        return 0;
    }
}

KIVBARCODE_API void fDestroyReader(ReaderHandle reader) {
    try {
        // Another thread still inside a call holds its own reference, so the reader is deleted
        // only when that call ends. A second destroy of the same id finds nothing and does
        // nothing.
        DestroyReader(reader);
    } catch (...) {
    }
}

// One integer setting: the flat setter normalises with flatStore, the handle setter with handleStore.
#define KIV_INT_SETTING(Name, member, flatStore, handleStore)                                           \
    KIVBARCODE_API void Set##Name(int32_t value) {                                            \
        WithReader(ProcessReader(), [&](BarcodeReader& r) { r.member = flatStore(value); });            \
    }                                                                                                   \
    KIVBARCODE_API int32_t Get##Name(void) {                                                  \
        return WithReader(ProcessReader(), int32_t{0}, [](BarcodeReader& r) { return int32_t(r.member); }); \
    }                                                                                                   \
    KIVBARCODE_API void fSet##Name(ReaderHandle handle, int32_t value) {                      \
        WithReader(FindReader(handle), [&](BarcodeReader& r) { r.member = handleStore(value); });       \
    }                                                                                                   \
    KIVBARCODE_API int32_t fGet##Name(ReaderHandle handle) {                                  \
        return WithReader(FindReader(handle), int32_t{0}, [](BarcodeReader& r) { return int32_t(r.member); }); \
    }

// Each line defines four exports: a setter and a getter for each family. The member argument is
// pasted after "r.", so an array element such as symbologyFlags[kFlagQRCode] works too. The two
// store functions are where the families may differ: a threshold of -3 becomes 0 through
// SetThresholdLevel but stays -3 through fSetThresholdLevel. Without a reader, setters do nothing
// and getters return 0.
KIV_INT_SETTING(ScanInterval, scanInterval, AtLeastOne, AtLeastOne)
KIV_INT_SETTING(ThresholdLevel, thresholdLevel, NotNegative, Unchanged)
KIV_INT_SETTING(BarcodesToRead, barcodesToRead, Unchanged, Unchanged)
KIV_INT_SETTING(ScanPage, scanPage, NotNegative, Unchanged)
KIV_INT_SETTING(ScanRight, scanRight, AsFlag, AsFlag)
KIV_INT_SETTING(ScanLeft, scanLeft, AsFlag, AsFlag)
KIV_INT_SETTING(ScanUp, scanUp, AsFlag, AsFlag)
KIV_INT_SETTING(ScanDown, scanDown, AsFlag, AsFlag)
KIV_INT_SETTING(ErrorCheck, errorCheck, AsFlag, AsFlag)
KIV_INT_SETTING(ReadCode39, symbologyFlags[kFlagCode39], AsFlag, AsFlag)
KIV_INT_SETTING(ReadCode128, symbologyFlags[kFlagCode128], AsFlag, AsFlag)
KIV_INT_SETTING(ReadCode93, symbologyFlags[kFlagCode93], AsFlag, AsFlag)
KIV_INT_SETTING(ReadCode11, symbologyFlags[kFlagCode11], AsFlag, AsFlag)
KIV_INT_SETTING(ReadCodabar, symbologyFlags[kFlagCodabar], AsFlag, AsFlag)
KIV_INT_SETTING(ReadInter2of5, symbologyFlags[kFlagInter2of5], AsFlag, AsFlag)
KIV_INT_SETTING(ReadEAN8, symbologyFlags[kFlagEAN8], AsFlag, AsFlag)
KIV_INT_SETTING(ReadEAN13, symbologyFlags[kFlagEAN13], AsFlag, AsFlag)
KIV_INT_SETTING(ReadUPCA, symbologyFlags[kFlagUPCA], AsFlag, AsFlag)
KIV_INT_SETTING(ReadUPCE, symbologyFlags[kFlagUPCE], AsFlag, AsFlag)
KIV_INT_SETTING(ReadAdd2, symbologyFlags[kFlagAdd2], AsFlag, AsFlag)
KIV_INT_SETTING(ReadAdd5, symbologyFlags[kFlagAdd5], AsFlag, AsFlag)
KIV_INT_SETTING(ReadPDF417, symbologyFlags[kFlagPDF417], AsFlag, AsFlag)
KIV_INT_SETTING(ReadDataMatrix, symbologyFlags[kFlagDataMatrix], AsFlag, AsFlag)
KIV_INT_SETTING(ReadQRCode, symbologyFlags[kFlagQRCode], AsFlag, AsFlag)
KIV_INT_SETTING(ReadPostNet, symbologyFlags[kFlagPostNet], AsFlag, AsFlag)
KIV_INT_SETTING(ReadPlanet, symbologyFlags[kFlagPlanet], AsFlag, AsFlag)
KIV_INT_SETTING(ReadIntelligentMail, symbologyFlags[kFlagIntelligentMail], AsFlag, AsFlag)
KIV_INT_SETTING(ReadRM4SCC, symbologyFlags[kFlagRM4SCC], AsFlag, AsFlag)
KIV_INT_SETTING(ReadAustraliaPost, symbologyFlags[kFlagAustraliaPost], AsFlag, AsFlag)

#undef KIV_INT_SETTING

KIVBARCODE_API void SetScanRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The four numbers are stored as given, with no ordering or clamping, so a top of -2 reads
    // back as -2.
    WithReader(ProcessReader(), [&](BarcodeReader& r) { r.scanRect = {left, top, right, bottom}; });
}

KIVBARCODE_API void fSetScanRect(ReaderHandle handle, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom) {
    WithReader(FindReader(handle), [&](BarcodeReader& r) { r.scanRect = {left, top, right, bottom}; });
}

// Each output is optional, so a host may ask for one edge and pass null for the others.
static void CopyScanRect(const BarcodeReader& r, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    if (left != nullptr) *left = r.scanRect.left;
    if (top != nullptr) *top = r.scanRect.top;
    if (right != nullptr) *right = r.scanRect.right;
    if (bottom != nullptr) *bottom = r.scanRect.bottom;
}

KIVBARCODE_API void GetScanRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    WithReader(ProcessReader(), [&](BarcodeReader& r) { CopyScanRect(r, left, top, right, bottom); });
}

KIVBARCODE_API void fGetScanRect(ReaderHandle handle, int32_t* left, int32_t* top, int32_t* right,
                                 int32_t* bottom) {
    // A dead handle leaves the outputs untouched instead of zeroing them, so the host should set
    // them beforehand.
    WithReader(FindReader(handle), [&](BarcodeReader& r) { CopyScanRect(r, left, top, right, bottom); });
}

KIVBARCODE_API void SetOption(const char* name, int32_t value) {
    WithReader(ProcessReader(), [&](BarcodeReader& r) { r.SetOptionValue(name, value); });
}

KIVBARCODE_API void fSetOption(ReaderHandle handle, const char* name, int32_t value) {
    // The name goes on as it is, null included; the 30-byte limit applies to the wide variant
    // only.
    WithReader(FindReader(handle), [&](BarcodeReader& r) { r.SetOptionValue(name, value); });
}

KIVBARCODE_API void fSetOptionW(ReaderHandle handle, const uint16_t* name, int32_t value) {
    // NarrowOptionName reads the first unit straight away, so null has to stop here.
    if (name == nullptr) return;
    // The converted string lives until the end of the full expression, so the pointer is good for
    // the whole SetOptionValue call. Converting inside the body puts a failed allocation under the
    // guard, which then drops the option, and skips the work for a dead handle.
    WithReader(FindReader(handle), [&](BarcodeReader& r) { r.SetOptionValue(NarrowOptionName(name).c_str(), value); });
}

}  // extern "C"
