// Reading and result queries, in the flat and the handle family.
#include <new>

#include "api/ExportGuard.h"
#include "reader/ReadPaths.h"
#include "reader/ResultQueries.h"

namespace {

// Any exception caught by GuardedRead leaves this text, whatever was thrown.
constexpr char kOutOfMemory[] = "Not enough memory to read the image";

// A read that throws (memory exhausted) fails like any other read: -1 with a text.
template <typename Body>
int32_t GuardedRead(const std::shared_ptr<BarcodeReader>& reader, int32_t noReader, Body body) {
    // Without a reader there is nowhere to store a text, so the caller picks the number to return.
    // Flat reads use -1; handle reads use 0 for files and buffers and -1 for bitmaps, DIBs and
    // images.
    if (!reader) return noReader;
    try {
        return body(*reader);
    } catch (...) {
        // Drops what the interrupted read left behind, so that later queries do not see part of
        // it. The cleanup has its own try because an exception raised inside a handler would
        // otherwise leave through the C interface.
        try {
            reader->ClearResults();
            reader->ClearDecoders();
            reader->accessor.reset();
        } catch (...) {
        }
        // Comes after the cleanup and outside its try, so the text is set even when the cleanup
        // stops part way.
        reader->SetErrorText(kOutOfMemory);
        return -1;
    }
}

}  // namespace

extern "C" {

KIVBARCODE_API int32_t ReadBarcodeEx(const char* path, int32_t format) {
    // ReadFile serves both sources: a file read passes the path with a null buffer and size 0, a
    // buffer read passes a null path. The body runs before GuardedRead returns, so capturing the
    // arguments by reference is sound.
    return GuardedRead(ProcessReader(), -1, [&](BarcodeReader& r) { return ReadFile(r, path, nullptr, 0, format); });
}

// Only the format differs from ReadBarcodeEx, so the guard and the fallback are the same.
KIVBARCODE_API int32_t ReadBarcode(const char* path) { return ReadBarcodeEx(path, kFormatFromName); }

KIVBARCODE_API int32_t ReadBarcodeBuffer(const void* buffer, int32_t size, int32_t format) {
    return GuardedRead(ProcessReader(), -1,
                       [&](BarcodeReader& r) { return ReadFile(r, nullptr, buffer, size, format); });
}

KIVBARCODE_API int32_t ReadBarcodeBitmap(const KivBitmap* bitmap, const KivPalette* palette) {
    return GuardedRead(ProcessReader(), -1, [&](BarcodeReader& r) { return ReadBitmap(r, bitmap, palette); });
}

KIVBARCODE_API int32_t ReadBarcodeDIB(const void* dib) {
    return GuardedRead(ProcessReader(), -1, [&](BarcodeReader& r) { return ReadDib(r, dib); });
}

KIVBARCODE_API int32_t ReadBarcodeImage(ImageHandle image) {
    return GuardedRead(ProcessReader(), -1, [&](BarcodeReader& r) { return ReadImageHandle(r, image); });
}

KIVBARCODE_API int32_t fReadBarcodeEx(ReaderHandle handle, const char* path, int32_t format) {
    // A dead handle gives 0 here, which a host cannot tell from a page without barcodes by the
    // number alone; fGetErrorText then answers "Invalid handle".
    return GuardedRead(FindReader(handle), 0, [&](BarcodeReader& r) { return ReadFile(r, path, nullptr, 0, format); });
}

KIVBARCODE_API int32_t fReadBarcode(ReaderHandle handle, const char* path) {
    return fReadBarcodeEx(handle, path, kFormatFromName);
}

KIVBARCODE_API int32_t fReadBarcodeBuffer(ReaderHandle handle, const void* buffer, int32_t size,
                                          int32_t format) {
    return GuardedRead(FindReader(handle), 0,
                       [&](BarcodeReader& r) { return ReadFile(r, nullptr, buffer, size, format); });
}

KIVBARCODE_API int32_t fReadBarcodeBitmap(ReaderHandle handle, const KivBitmap* bitmap,
                                          const KivPalette* palette) {
    // From here on a dead handle gives -1, the same number as a read that threw.
    return GuardedRead(FindReader(handle), -1, [&](BarcodeReader& r) { return ReadBitmap(r, bitmap, palette); });
}

KIVBARCODE_API int32_t fReadBarcodeDIB(ReaderHandle handle, const void* dib) {
    return GuardedRead(FindReader(handle), -1, [&](BarcodeReader& r) { return ReadDib(r, dib); });
}

KIVBARCODE_API int32_t fReadBarcodeImage(ReaderHandle handle, ImageHandle image) {
    return GuardedRead(FindReader(handle), -1, [&](BarcodeReader& r) { return ReadImageHandle(r, image); });
}

KIVBARCODE_API int32_t GetNumBarcodes(void) {
    // The exported function has the same name as the query it calls. Passing the reader selects
    // the overload that takes one, so this does not call itself. The int32_t{0} also fixes the
    // guard's result type.
    return WithReader(ProcessReader(), int32_t{0}, [](BarcodeReader& r) { return GetNumBarcodes(r); });
}

KIVBARCODE_API int32_t fGetNumBarcodes(ReaderHandle handle) {
    return WithReader(FindReader(handle), int32_t{0}, [](BarcodeReader& r) { return GetNumBarcodes(r); });
}

// Returns 0 once the text is copied, the needed size with terminator when the buffer is too small
// or null, and -1 for a bad index or no reader. "CODE39" with size 6 gives 7.
KIVBARCODE_API int32_t GetBarcodeString(int32_t index, char* buffer, uint32_t size) {
    return WithReader(ProcessReader(), int32_t{-1},
                      [&](BarcodeReader& r) { return GetBarcodeString(r, index, buffer, size); });
}

KIVBARCODE_API int32_t fGetBarcodeString(ReaderHandle handle, int32_t index, char* buffer, uint32_t size) {
    return WithReader(FindReader(handle), int32_t{-1},
                      [&](BarcodeReader& r) { return GetBarcodeString(r, index, buffer, size); });
}

// The size counts 16-bit units, not bytes, and includes the terminator.
KIVBARCODE_API int32_t fGetBarcodeStringW(ReaderHandle handle, int32_t index, uint16_t* buffer,
                                          uint32_t size) {
    return WithReader(FindReader(handle), int32_t{-1},
                      [&](BarcodeReader& r) { return GetBarcodeStringWide(r, index, buffer, size); });
}

// One per-index integer query in both families; 0 for a bad index or handle.
#define KIV_INDEX_QUERY(Name)                                                                          \
    KIVBARCODE_API int32_t Name(int32_t index) {                                             \
        return WithReader(ProcessReader(), int32_t{0}, [&](BarcodeReader& r) { return Name(r, index); }); \
    }                                                                                                  \
    KIVBARCODE_API int32_t f##Name(ReaderHandle handle, int32_t index) {                     \
        return WithReader(FindReader(handle), int32_t{0}, [&](BarcodeReader& r) { return Name(r, index); }); \
    }

// Each use defines the flat export and its f-prefixed twin. A 0 is not proof of a bad index, since
// a result may hold direction 0; compare the index with the number of barcodes first.
KIV_INDEX_QUERY(GetBarcodeType)
KIV_INDEX_QUERY(GetBarcodeDirection)
KIV_INDEX_QUERY(GetBarcodePage)

#undef KIV_INDEX_QUERY

// Corner queries: the outputs are zeroed even when there is no reader.
#define KIV_BOUND_QUERY(Name)                                                                             \
    KIVBARCODE_API void Name(int32_t index, int16_t* xa, int16_t* ya, int16_t* xb, int16_t* yb) { \
        for (int16_t* out : {xa, ya, xb, yb})                                                             \
            if (out != nullptr) *out = 0;                                                                 \
        WithReader(ProcessReader(), [&](BarcodeReader& r) { Name(r, index, xa, ya, xb, yb); });           \
    }                                                                                                     \
    KIVBARCODE_API void f##Name(ReaderHandle handle, int32_t index, int16_t* xa, int16_t* ya, int16_t* xb, \
                                int16_t* yb) {                                                    \
        for (int16_t* out : {xa, ya, xb, yb})                                                             \
            if (out != nullptr) *out = 0;                                                                 \
        WithReader(FindReader(handle), [&](BarcodeReader& r) { Name(r, index, xa, ya, xb, yb); });        \
    }

KIV_BOUND_QUERY(GetBarcodeBoundStart)
KIV_BOUND_QUERY(GetBarcodeBoundEnd)

#undef KIV_BOUND_QUERY

KIVBARCODE_API int32_t GetBarcodeParams(int32_t index, const char* name) {
    // -1 stands for no reader, a bad index, an unknown name and a name that does not fit the
    // result's type.
    return WithReader(ProcessReader(), int32_t{-1},
                      [&](BarcodeReader& r) { return GetBarcodeParams(r, index, name); });
}

KIVBARCODE_API int32_t fGetBarcodeParams(ReaderHandle handle, int32_t index, const char* name) {
    return WithReader(FindReader(handle), int32_t{-1},
                      [&](BarcodeReader& r) { return GetBarcodeParams(r, index, name); });
}

KIVBARCODE_API void GetErrorText(char* buffer, int32_t size) {
    // Copies in the fixed-length manner: a short text is zero-filled up to the size, a long one is
    // cut without a terminator. "Cannot load image file" with size 6 gives the six letters
    // "Cannot" and no zero. Without a reader the buffer is left as it was.
    WithReader(ProcessReader(), [&](BarcodeReader& r) { CopyErrorTextFixed(r.errorText, buffer, size); });
}

KIVBARCODE_API void fGetErrorText(ReaderHandle handle, char* buffer, int32_t size) {
    // Looks the handle up once and keeps the reference, so the check and the copy concern the same
    // reader even if another thread destroys the handle in between.
    std::shared_ptr<BarcodeReader> reader = FindReader(handle);
    if (!reader) {
        // The text is cut to the buffer like any other: size 5 gives "Inva".
        CopyErrorTextTerminated("Invalid handle", buffer, size);
        return;
    }
    WithReader(reader, [&](BarcodeReader& r) { CopyErrorTextTerminated(r.errorText, buffer, size); });
}

}  // extern "C"
