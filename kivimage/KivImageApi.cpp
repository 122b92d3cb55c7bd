// The exported functions of KivIMAGE. Each catches everything and returns its failure value.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "KivIMAGE.h"
#include "kivimage/ImageDecoders.h"
#include "kivimage/ImageOperations.h"
#include "kivimage/PixelImport.h"

using kivimage::Image;
using kivimage::ImageError;
using kivimage::Page;

namespace {

// The last creation failure of this thread; emptied when a creation call starts.
thread_local std::string t_creationError;

// Copying the text can itself run out of memory. The callers are noexcept, so an exception leaving
// here would end the process; an empty text is the fallback.
void SetText(std::string& target, const char* text) noexcept {
    try {
        target = text;
    } catch (...) {
        target.clear();
    }
}

// Runs a creation and registers what it made; 0 with the reason in t_creationError on failure.
template <typename Make>
ImageHandle CreateImage(Make&& make) noexcept {
    t_creationError.clear();
    try {
        // The image is registered only once make has returned it complete, so a creation that
        // fails halfway never has a handle that another thread could find.
        std::unique_ptr<Image> image = make();
        return kivimage::RegisterImage(std::move(image));
    } catch (const ImageError& error) {
        SetText(t_creationError, error.what());
    } catch (const std::bad_alloc&) {
        SetText(t_creationError, "Out of memory while creating the image");
    } catch (...) {
        SetText(t_creationError, "Unexpected failure while creating the image");
    }
    return 0;
}

// Runs work on a live image under its lock; failure when the handle is not live or work throws
// (the text then becomes the image's last error).
template <typename Result, typename Work>
Result WithImage(ImageHandle handle, Result failure, Work&& work) noexcept {
    try {
        // This shared_ptr keeps the image alive if another thread destroys the handle while work
        // runs. The guard is declared after it and so unlocks first, before the mutex inside the
        // image can be freed with it.
        std::shared_ptr<Image> image = kivimage::FindImage(handle);
        if (!image) return failure;
        std::lock_guard<std::mutex> guard(image->lock);
        // The inner try keeps the image locked while its lastError is written. Exceptions of other
        // types go to the outer catch, which returns failure and leaves lastError alone. Success
        // does not clear lastError either, so the text stays until a later failure replaces it.
        try {
            return work(*image);
        } catch (const ImageError& error) {
            SetText(image->lastError, error.what());
        } catch (const std::bad_alloc&) {
            SetText(image->lastError, "Out of memory");
        }
    } catch (...) {
    }
    return failure;
}

// Closes a file descriptor at the end of the scope.
struct FileCloser {
    int descriptor;
    ~FileCloser() { close(descriptor); }
};

std::vector<uint8_t> ReadWholeFile(const char* path) {
    if (path == nullptr || *path == '\0') throw ImageError("No file name was given");
    const std::string name(path);
    // Non-blocking, so that a named pipe given as the path fails instead of waiting for a writer.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        // errno is copied at once, because building the message strings may change it.
        const int error = errno;
        if (error == ENOENT) throw ImageError("The file \"" + name + "\" does not exist");
        throw ImageError("Cannot open the file \"" + name + "\": " + std::strerror(error));
    }
    // Created only after open has succeeded, so close never gets a negative descriptor. From here
    // on the return and every throw close the file.
    const FileCloser closer{descriptor};
    struct stat status {};
    // The open descriptor is examined rather than the path, so the answer is about the very file
    // that is read below. Directories, pipes and devices stop here.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw ImageError("\"" + name + "\" is not a regular file");
    }
    if (status.st_size == 0) throw ImageError("The file \"" + name + "\" is empty");
    // Checked before the buffer is allocated, since the buffer takes the whole size that the file
    // reports.
    if (static_cast<uint64_t>(status.st_size) > (uint64_t{4} << 30)) {
        throw ImageError("The file \"" + name + "\" is too large to be an image (more than 4 GiB)");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
    size_t done = 0;
    // read may deliver fewer bytes than asked, so the loop goes on from done. A call interrupted
    // by a signal is repeated; any other error, or an end of file because the file shrank
    // meanwhile, leaves done short and is reported after the loop.
    while (done < bytes.size()) {
        const ssize_t count = read(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        done += static_cast<size_t>(count);
    }
    if (done != bytes.size()) throw ImageError("Cannot read the file \"" + name + "\"");
    return bytes;
}

// Returns null for an image without pages, where CurrentPage() would index an empty vector. The
// caller must hold the image's lock, which the getters get by running inside WithImage.
const Page* CurrentPage(Image& image) {
    if (image.pages.empty()) return nullptr;
    return &image.CurrentPage();
}

}  // namespace

extern "C" {

KIVIMAGE_API ImageHandle ImageCreateFromFile(const char* path, int32_t format) {
    return CreateImage([&] {
        // The decoder gets only a pointer and a length into this vector, so the vector has to stay
        // in scope until DecodeImage returns.
        const std::vector<uint8_t> bytes = ReadWholeFile(path);
        return kivimage::DecodeImage({bytes.data(), bytes.size()}, format);
    });
}

KIVIMAGE_API ImageHandle ImageCreateFromBuffer(const void* data, int32_t size, int32_t format) {
    return CreateImage([&] {
        if (data == nullptr) throw ImageError("No image data was given");
        // A negative size must stop here: cast to size_t, -7 would become an enormous length.
        if (size <= 0) throw ImageError("The image data is empty");
        return kivimage::DecodeImage({static_cast<const uint8_t*>(data), static_cast<size_t>(size)}, format);
    });
}

KIVIMAGE_API ImageHandle ImageCreateFromDIB(const void* dib) {
    return CreateImage([&] { return kivimage::DecodePackedDib(static_cast<const uint8_t*>(dib)); });
}

KIVIMAGE_API ImageHandle ImageCreateFromBitmap(const KivBitmap* bitmap, const KivPalette* palette) {
    return CreateImage([&] {
        if (bitmap == nullptr) throw ImageError("No bitmap was given");
        if (bitmap->planes > 1) throw ImageError("Bitmaps of more than one plane are not supported");
        // LOGPALETTE entries are red, green, blue; the import takes blue, green, red.
        std::vector<uint8_t> paletteBGRA;
        if (palette != nullptr && bitmap->bitsPixel <= 8) {
            // Entries that no pixel value can reach are left out: a 4-bit bitmap with a 256-entry
            // palette takes the first 16. A shorter palette gives only the entries it has, and the
            // fourth byte of each stays 0 from resize.
            const int32_t count = std::min<int32_t>(palette->numEntries, 1 << bitmap->bitsPixel);
            paletteBGRA.resize(static_cast<size_t>(count) * 4);
            const KivPaletteEntry* entries = palette->entries;  // numEntries entries follow the header
            for (int32_t i = 0; i < count; ++i) {
                const KivPaletteEntry& entry = entries[i];
                paletteBGRA[static_cast<size_t>(i) * 4 + 0] = entry.blue;
                paletteBGRA[static_cast<size_t>(i) * 4 + 1] = entry.green;
                paletteBGRA[static_cast<size_t>(i) * 4 + 2] = entry.red;
            }
        }
        kivimage::PixelRows rows;
        rows.pixels = static_cast<const uint8_t*>(bitmap->bits);
        rows.width = bitmap->width;
        rows.height = bitmap->height;
        rows.bpp = bitmap->bitsPixel;
        rows.stride = bitmap->widthBytes;
        rows.topDown = true;
        // An empty list is passed as null with 0 colours, the same as when no palette was given.
        // The rows only point into paletteBGRA, which lives until the lambda returns.
        rows.paletteBGRA = paletteBGRA.empty() ? nullptr : paletteBGRA.data();
        rows.colors = static_cast<int32_t>(paletteBGRA.size() / 4);
        return kivimage::SinglePageImage(kivimage::PageFromRows(rows));
    });
}

KIVIMAGE_API ImageHandle ImageCreateFromPixels(const void* pixels, int32_t width, int32_t height, int32_t bpp,
                                               int32_t stride, int32_t rowsTopDown, const uint8_t* paletteBGRA,
                                               int32_t colors) {
    return CreateImage([&] {
        // This test applies to raw pixels only; ImageCreateFromBitmap passes its bitsPixel on
        // without it.
        if (bpp == 16) throw ImageError("Unsupported bit depth: 16 bits per pixel");
        kivimage::PixelRows rows;
        rows.pixels = static_cast<const uint8_t*>(pixels);
        rows.width = width;
        rows.height = height;
        rows.bpp = bpp;
        rows.stride = stride;
        rows.topDown = rowsTopDown != 0;
        rows.paletteBGRA = paletteBGRA;
        rows.colors = colors;
        return kivimage::SinglePageImage(kivimage::PageFromRows(rows));
    });
}

KIVIMAGE_API void ImageDestroy(ImageHandle image) {
    try {
        // Only the registry's reference is dropped. A call still working on the image in another
        // thread holds its own and finishes normally; a handle that is not live is ignored.
        kivimage::UnregisterImage(image);
    } catch (...) {
    }
}

KIVIMAGE_API int32_t ImageGetPageCount(ImageHandle image) {
    return WithImage(image, int32_t{0}, [](Image& live) { return static_cast<int32_t>(live.pages.size()); });
}

KIVIMAGE_API int32_t ImageSetCurrentPage(ImageHandle image, int32_t page) {
    return WithImage(image, int32_t{-1}, [page](Image& live) -> int32_t {
        // Callers count pages from 1, while current is an index from 0. A page outside 1 to the
        // page count throws before current is changed, so the old page stays selected.
        if (page < 1 || static_cast<size_t>(page) > live.pages.size()) {
            throw ImageError("Page " + std::to_string(page) + " does not exist: the image has " +
                             std::to_string(live.pages.size()) + (live.pages.size() == 1 ? " page" : " pages"));
        }
        live.current = page - 1;
        return 0;
    });
}

KIVIMAGE_API int32_t ImageGetCurrentPage(ImageHandle image) {
    return WithImage(image, int32_t{0}, [](Image& live) { return live.pages.empty() ? 0 : live.current + 1; });
}

KIVIMAGE_API int32_t ImageGetWidth(ImageHandle image) {
    return WithImage(image, int32_t{0}, [](Image& live) { const Page* p = CurrentPage(live); return p ? p->width : 0; });
}

KIVIMAGE_API int32_t ImageGetHeight(ImageHandle image) {
    return WithImage(image, int32_t{0}, [](Image& live) { const Page* p = CurrentPage(live); return p ? p->height : 0; });
}

KIVIMAGE_API int32_t ImageGetBpp(ImageHandle image) {
    return WithImage(image, int32_t{0}, [](Image& live) { const Page* p = CurrentPage(live); return p ? p->bpp : 0; });
}

KIVIMAGE_API int32_t ImageGetNumColors(ImageHandle image) {
    return WithImage(image, int32_t{0}, [](Image& live) { const Page* p = CurrentPage(live); return p ? p->colors : 0; });
}

KIVIMAGE_API int32_t ImageIsGrayScale(ImageHandle image) {
    return WithImage(image, int32_t{0}, [](Image& live) -> int32_t {
        const Page* p = CurrentPage(live);
        // Only an 8-bit page whose 256 entries are exactly (i, i, i) counts as grey, so a 1-bit
        // black and white page gives 0.
        return p != nullptr && p->HasGreyRamp() ? 1 : 0;
    });
}

KIVIMAGE_API uint8_t ImageIsValid(ImageHandle image) {
    return WithImage(image, uint8_t{0}, [](Image& live) -> uint8_t {
        const Page* p = CurrentPage(live);
        return p != nullptr && p->width > 0 && !p->bits.empty() ? 1 : 0;
    });
}

// The pointer leads into the page's own vector and outlives the lock taken here. It is valid only
// until the image is freed or an operation replaces the pixels. The bottom row comes first, and
// each row is padded to 4 bytes.
KIVIMAGE_API uint8_t* ImageGetBits(ImageHandle image) {
    return WithImage(image, static_cast<uint8_t*>(nullptr), [](Image& live) -> uint8_t* {
        if (live.pages.empty()) return nullptr;
        Page& page = live.CurrentPage();
        return page.bits.empty() ? nullptr : page.bits.data();
    });
}

KIVIMAGE_API const uint8_t* ImageGetPalette(ImageHandle image) {
    return WithImage(image, static_cast<const uint8_t*>(nullptr), [](Image& live) -> const uint8_t* {
        const Page* p = CurrentPage(live);
        return p != nullptr && !p->palette.empty() ? p->palette.data() : nullptr;
    });
}

KIVIMAGE_API int32_t ImageConvertToGrayScale(ImageHandle image) {
    return WithImage(image, int32_t{-1}, [](Image& live) -> int32_t {
        // An image without pages fails without a text: nothing is thrown, so lastError keeps what
        // it held.
        if (live.pages.empty()) return -1;
        kivimage::ConvertToGrey(live.CurrentPage());
        return 0;
    });
}

namespace {

int32_t RunMorphology(ImageHandle image, kivimage::Morphology operation) noexcept {
    return WithImage(image, int32_t{-1}, [operation](Image& live) -> int32_t {
        if (live.pages.empty()) return -1;
        kivimage::ApplyMorphology(live.CurrentPage(), operation);
        return 0;
    });
}

}  // namespace

KIVIMAGE_API int32_t ImageDilate(ImageHandle image) { return RunMorphology(image, kivimage::Morphology::Dilate); }
KIVIMAGE_API int32_t ImageErode(ImageHandle image) { return RunMorphology(image, kivimage::Morphology::Erode); }
KIVIMAGE_API int32_t ImageDespeck(ImageHandle image) { return RunMorphology(image, kivimage::Morphology::Despeckle); }

KIVIMAGE_API void ImageGetLastError(ImageHandle image, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return;
    // Terminated before anything can fail, so that the caller gets a valid string on every path
    // from here.
    buffer[0] = '\0';
    try {
        std::string text;
        // A live handle selects that image's own text. Any other value, such as the 0 of a failed
        // creation, selects this thread's creation text, so the reason must be fetched on the
        // thread that made the failing call.
        std::shared_ptr<Image> live = kivimage::FindImage(image);
        if (live) {
            std::lock_guard<std::mutex> guard(live->lock);
            text = live->lastError;
        } else {
            text = t_creationError;
        }
        // One byte is kept for the terminator: a size of 10 gives at most 9 characters, and a size
        // of 1 gives an empty string. Longer texts are cut.
        const size_t count = std::min(text.size(), static_cast<size_t>(size) - 1);
        std::memcpy(buffer, text.data(), count);
        buffer[count] = '\0';
    } catch (...) {
        buffer[0] = '\0';
    }
}

}  // extern "C"
