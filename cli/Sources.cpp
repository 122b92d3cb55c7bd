#include "cli/Sources.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "KivPDF.h"
#include "cli/Output.h"

#ifdef KIV_CLI_GIF
#include <gif_lib.h>
#endif
#ifdef KIV_CLI_WEBP
#include <webp/decode.h>
#endif

namespace {

// The image library's limits, checked before the CLI's own decoders allocate pixels.
constexpr int64_t kMaxSide = 32767;
constexpr int64_t kMaxPixels = 256000000;
constexpr char kCannotLoadImage[] = "Cannot load image file";

bool StartsWith(const std::string& text, const char* prefix, size_t at = 0) {
    size_t length = std::strlen(prefix);
    return text.size() >= at + length && text.compare(at, length, prefix) == 0;
}

int32_t KivImageFormat(ContentFormat format) {
    switch (format) {
        case ContentFormat::kBmp: return KIV_FORMAT_BMP;
        case ContentFormat::kPng: return KIV_FORMAT_PNG;
        case ContentFormat::kJpeg: return KIV_FORMAT_JPEG;
        case ContentFormat::kTiff: return KIV_FORMAT_TIFF;
        default: return 0;
    }
}

// Reads the whole file, or at most limit bytes; errno is kept for the caller's message.
bool ReadBytes(const std::string& path, size_t limit, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(fd);
        errno = error;
        return false;
    }
    char chunk[65536];
    while (bytes.size() < limit) {
        ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

// The PDF extension's page count, loaded from the directory of libKivBARCODE.so as the library
// loads it. Returns -1 when the extension or the document cannot be opened.
struct PdfPageCounter {
    decltype(&PDFCreate) create = nullptr;
    decltype(&PDFCreateFromBuffer) createFromBuffer = nullptr;
    decltype(&PDFGetPageCount) getPageCount = nullptr;
    decltype(&PDFDestroy) destroy = nullptr;
};

const PdfPageCounter& ThePdfPageCounter() {
    static PdfPageCounter counter;
    static std::once_flag once;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&fCreateReader), &info) == 0 || info.dli_fname == nullptr) return;
        std::string directory = info.dli_fname;
        size_t slash = directory.rfind('/');
        directory = slash == std::string::npos ? "." : directory.substr(0, slash);
        void* module = dlopen((directory + "/libKivPDF.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) return;  // kept loaded for the life of the process
        counter.create = reinterpret_cast<decltype(&PDFCreate)>(dlsym(module, "PDFCreate"));
        counter.createFromBuffer = reinterpret_cast<decltype(&PDFCreateFromBuffer)>(dlsym(module, "PDFCreateFromBuffer"));
        counter.getPageCount = reinterpret_cast<decltype(&PDFGetPageCount)>(dlsym(module, "PDFGetPageCount"));
        counter.destroy = reinterpret_cast<decltype(&PDFDestroy)>(dlsym(module, "PDFDestroy"));
    });
    return counter;
}

int32_t PdfPageCount(const std::string* path, const std::string& bytes) {
    const PdfPageCounter& pdf = ThePdfPageCounter();
    if (!pdf.create || !pdf.createFromBuffer || !pdf.getPageCount || !pdf.destroy) return -1;
    PdfDocument document = path != nullptr ? pdf.create(path->c_str())
                                           : pdf.createFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (document == 0) return -1;
    int32_t pages = pdf.getPageCount(document);
    pdf.destroy(document);
    return pages;
}

// True when a page of w x h pixels is within the image library's limits.
bool WithinImageLimits(int64_t w, int64_t h) {
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

#ifdef KIV_CLI_GIF
struct GifMemory {
    const std::string* bytes;
    size_t offset;
};

int ReadGifMemory(GifFileType* gif, GifByteType* buffer, int size) {
    auto* memory = static_cast<GifMemory*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(size), memory->bytes->size() - memory->offset);
    std::memcpy(buffer, memory->bytes->data() + memory->offset, n);
    memory->offset += n;
    return static_cast<int>(n);
}

// The palette index that shows white where the first frame leaves the screen bare: the
// transparent index (its pixels are left bare too), else an index past the colour map, else a
// white colour of the map; a full map without white gives its brightest colour there.
int BareIndex(const ColorMapObject& map, int colours, int transparent) {
    if (transparent >= 0 && transparent < 256) return transparent;
    if (colours < 256) return colours;
    int brightest = 0, brightness = -1;
    for (int i = 0; i < colours; ++i) {
        const GifColorType& c = map.Colors[i];
        const int sum = c.Red + c.Green + c.Blue;
        if (sum > brightness) {
            brightest = i;
            brightness = sum;
        }
    }
    return brightest;
}

// The first frame of a GIF, placed on its logical screen, as an 8-bit page of the GIF's own
// colours: one byte a pixel, which the read turns into grey through the palette, instead of a
// full-colour copy of the screen. Transparent pixels and the screen outside the frame are white.
ImageHandle DecodeGif(const std::string& bytes) {
    GifMemory memory{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, ReadGifMemory, &error);
    if (gif == nullptr) return 0;
    ImageHandle image = 0;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && WithinImageLimits(gif->SWidth, gif->SHeight)) {
        const SavedImage& frame = gif->SavedImages[0];
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &control);
        if (map != nullptr) {
            const int colours = std::min(map->ColorCount, 256);
            std::vector<uint8_t> palette(256 * 4, 0);
            for (int i = 0; i < colours; ++i) {
                palette[4 * i] = map->Colors[i].Blue;
                palette[4 * i + 1] = map->Colors[i].Green;
                palette[4 * i + 2] = map->Colors[i].Red;
            }
            const int bare = BareIndex(*map, colours, control.TransparentColor);
            palette[4 * bare] = palette[4 * bare + 1] = palette[4 * bare + 2] = 255;
            const int32_t width = gif->SWidth, height = gif->SHeight;
            const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
            std::vector<uint8_t> screen(stride * static_cast<size_t>(height), static_cast<uint8_t>(bare));
            const GifImageDesc& desc = frame.ImageDesc;
            for (int y = 0; y < desc.Height; ++y) {
                for (int x = 0; x < desc.Width; ++x) {
                    int index = frame.RasterBits[static_cast<size_t>(y) * desc.Width + x];
                    int cx = desc.Left + x;
                    int cy = desc.Top + y;
                    if (index == control.TransparentColor || index >= colours) continue;
                    if (cx < 0 || cy < 0 || cx >= width || cy >= height) continue;
                    screen[static_cast<size_t>(cy) * stride + static_cast<size_t>(cx)] = static_cast<uint8_t>(index);
                }
            }
            image = ImageCreateFromPixels(screen.data(), width, height, 8, static_cast<int32_t>(stride), 1,
                                          palette.data(), 256);
        }
    }
    DGifCloseFile(gif, &error);
    return image;
}
#endif

#ifdef KIV_CLI_WEBP
// A still WebP image, its alpha composited on white. The decoder's BGRA rows become 24-bit BGR
// rows in place (each pixel moves to an earlier or the same place), so that no second full-colour
// copy is made beside them.
ImageHandle DecodeWebp(const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(data, bytes.size(), &width, &height) || !WithinImageLimits(width, height)) return 0;
    uint8_t* bgra = WebPDecodeBGRA(data, bytes.size(), &width, &height);
    if (bgra == nullptr) return 0;
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* source = bgra + (static_cast<size_t>(y) * width + x) * 4;
            const uint8_t b = source[0], g = source[1], r = source[2], alpha = source[3];
            uint8_t* pixel = bgra + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
            const uint8_t channels[3] = {b, g, r};
            for (int k = 0; k < 3; ++k) {
                pixel[k] = static_cast<uint8_t>((channels[k] * alpha + 255 * (255 - alpha)) / 255);
            }
        }
    }
    ImageHandle image = ImageCreateFromPixels(bgra, width, height, 24, static_cast<int32_t>(stride), 1, nullptr, 0);
    WebPFree(bgra);
    return image;
}
#endif

ImageHandle DecodeOwnFormat(ContentFormat format, const std::string& bytes) {
#ifdef KIV_CLI_GIF
    if (format == ContentFormat::kGif) return DecodeGif(bytes);
#endif
#ifdef KIV_CLI_WEBP
    if (format == ContentFormat::kWebp) return DecodeWebp(bytes);
#endif
    (void)format;
    (void)bytes;
    return 0;
}

std::string ReaderError(ReaderHandle reader) {
    char error[1000] = {};
    fGetErrorText(reader, error, sizeof error);
    return error;
}

// The texts of a read that succeeded but stopped before its end (time or page limit).
bool IsStopNote(const std::string& text) {
    return text.rfind("The read stopped", 0) == 0 || text.rfind("Only the first", 0) == 0;
}

std::string PastLastPage(int32_t page, int32_t pages) {
    return "page " + std::to_string(page) + " is past the last page (" + std::to_string(pages) + ")";
}

// Reads one page of an image made here or by the image library, which the caller destroys.
// Returns the count, or -1 with the error in report.
int32_t ReadImagePage(ReaderHandle reader, ImageHandle image, const Settings& settings, FileReport& report) {
    if (image == 0) {
        report.error = kCannotLoadImage;
        return -1;
    }
    int32_t pages = ImageGetPageCount(image);
    if (settings.page > pages) {
        // Past the last readable page of a document whose later pages were dropped as damaged:
        // the image library's account of the loss, as a read of every page gives it.
        char damage[500] = {};
        ImageGetLastError(image, damage, sizeof damage);
        report.error = damage[0] != '\0' ? std::string(kCannotLoadImage) + ": " + damage
                                           : PastLastPage(settings.page, pages);
        return -1;
    }
    if (settings.page > 0) ImageSetCurrentPage(image, settings.page);
    int32_t count = fReadBarcodeImage(reader, image);
    std::string error = ReaderError(reader);
    if (count <= 0 && !error.empty() && !IsStopNote(error)) {
        report.error = error;
        return -1;
    }
    return count;
}

}  // namespace

ContentFormat FormatOfContent(const std::string& head) {
    if (StartsWith(head, "BM")) return ContentFormat::kBmp;
    if (StartsWith(head, "\x89PNG\r\n\x1a\n")) return ContentFormat::kPng;
    if (StartsWith(head, "\xff\xd8\xff")) return ContentFormat::kJpeg;
    const std::string first4 = head.substr(0, 4);
    if (first4 == std::string("II*\0", 4) || first4 == std::string("MM\0*", 4)) return ContentFormat::kTiff;
    if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return ContentFormat::kGif;
    if (StartsWith(head, "RIFF") && StartsWith(head, "WEBP", 8)) return ContentFormat::kWebp;
    // A PDF may carry a few bytes of its own before its header; readers look in the first 1024.
    if (head.substr(0, 1024).find("%PDF-") != std::string::npos) return ContentFormat::kPdf;
    return ContentFormat::kUnknown;
}

FileReport ReadSource(ReaderHandle reader, const std::string& name, const std::string& stdinBytes,
                      const Settings& settings) {
    FileReport report;
    const bool fromStdin = name == "-";
    std::string fileBytes;
    if (!fromStdin && !ReadBytes(name, 1024, fileBytes)) {
        report.error = std::strerror(errno);
        return report;
    }
    const std::string& bytes = fromStdin ? stdinBytes : fileBytes;
    if (fromStdin && bytes.size() > static_cast<size_t>(INT32_MAX)) {
        report.error = "standard input is larger than 2 GiB";
        return report;
    }
    const ContentFormat format = FormatOfContent(bytes);
    const auto size = static_cast<int32_t>(bytes.size());
    int32_t count = -1;
    bool wholeRead = false;  // the library read the file itself, so its results are this file's
    if (format == ContentFormat::kGif || format == ContentFormat::kWebp) {
        fileBytes.clear();
        if (!fromStdin && !ReadBytes(name, SIZE_MAX, fileBytes)) {
            report.error = std::strerror(errno);
            return report;
        }
        ImageHandle image = DecodeOwnFormat(format, bytes);
        count = ReadImagePage(reader, image, settings, report);
        ImageDestroy(image);
    } else if (format == ContentFormat::kPdf) {
        int32_t pages = settings.page > 0 ? PdfPageCount(fromStdin ? nullptr : &name, bytes) : -1;
        if (pages >= 0 && settings.page > pages) {
            report.error = PastLastPage(settings.page, pages);
            return report;
        }
        count = fromStdin ? fReadBarcodeBuffer(reader, bytes.data(), size, 5) : fReadBarcodeEx(reader, name.c_str(), 5);
        wholeRead = true;
    } else if (settings.page > 0) {
        // Pages are counted before reading, so a page past the last is an error, not the last page.
        int32_t code = format == ContentFormat::kUnknown ? KIV_FORMAT_BMP : KivImageFormat(format);
        ImageHandle image = fromStdin ? ImageCreateFromBuffer(bytes.data(), size, code | KIV_LOAD_GREY)
                                      : ImageCreateFromFile(name.c_str(), code | KIV_LOAD_GREY);
        count = ReadImagePage(reader, image, settings, report);
        ImageDestroy(image);
    } else {
        // Unknown content goes to the image library too, which then says it cannot load it.
        int32_t code = format == ContentFormat::kUnknown ? KIV_FORMAT_BMP : KivImageFormat(format);
        count = fromStdin ? fReadBarcodeBuffer(reader, bytes.data(), size, code) : fReadBarcodeEx(reader, name.c_str(), code);
        wholeRead = true;
    }
    if (count < 0) {
        if (report.error.empty()) report.error = ReaderError(reader);
        // A document with a damaged page, or a PDF page the renderer could not draw in time,
        // keeps the results of its other pages: they are printed beside the error naming it.
        if (wholeRead && fGetNumBarcodes(reader) > 0) report.out = FormatResults(reader, name, settings, report.found);
        return report;
    }
    report.note = ReaderError(reader);
    report.out = FormatResults(reader, name, settings, report.found);
    return report;
}
