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

// 24-bit BGR rows, top-down, on white: what the GIF and WebP decoders hand to the image library.
struct BgrCanvas {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;

    bool Allocate(int64_t w, int64_t h) {
        if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) return false;
        width = static_cast<int32_t>(w);
        height = static_cast<int32_t>(h);
        pixels.assign(static_cast<size_t>(Stride()) * static_cast<size_t>(height), 255);
        return true;
    }
    int32_t Stride() const { return (width * 3 + 3) / 4 * 4; }
    uint8_t* Pixel(int32_t x, int32_t y) { return &pixels[static_cast<size_t>(y) * Stride() + 3 * x]; }
    ImageHandle ToImage() const {
        return ImageCreateFromPixels(pixels.data(), width, height, 24, Stride(), 1, nullptr, 0);
    }
};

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

// The first frame of a GIF, placed on its logical screen; transparent pixels stay white.
ImageHandle DecodeGif(const std::string& bytes) {
    GifMemory memory{&bytes, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&memory, ReadGifMemory, &error);
    if (gif == nullptr) return 0;
    ImageHandle image = 0;
    BgrCanvas canvas;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && canvas.Allocate(gif->SWidth, gif->SHeight)) {
        const SavedImage& frame = gif->SavedImages[0];
        const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control{};
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &control);
        const GifImageDesc& desc = frame.ImageDesc;
        for (int y = 0; map != nullptr && y < desc.Height; ++y) {
            for (int x = 0; x < desc.Width; ++x) {
                int index = frame.RasterBits[static_cast<size_t>(y) * desc.Width + x];
                int cx = desc.Left + x;
                int cy = desc.Top + y;
                if (index == control.TransparentColor || index >= map->ColorCount) continue;
                if (cx < 0 || cy < 0 || cx >= canvas.width || cy >= canvas.height) continue;
                uint8_t* pixel = canvas.Pixel(cx, cy);
                pixel[0] = map->Colors[index].Blue;
                pixel[1] = map->Colors[index].Green;
                pixel[2] = map->Colors[index].Red;
            }
        }
        if (map != nullptr) image = canvas.ToImage();
    }
    DGifCloseFile(gif, &error);
    return image;
}
#endif

#ifdef KIV_CLI_WEBP
// A still WebP image, its alpha composited on white.
ImageHandle DecodeWebp(const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int width = 0;
    int height = 0;
    BgrCanvas canvas;
    if (!WebPGetInfo(data, bytes.size(), &width, &height) || !canvas.Allocate(width, height)) return 0;
    uint8_t* bgra = WebPDecodeBGRA(data, bytes.size(), &width, &height);
    if (bgra == nullptr) return 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* source = bgra + (static_cast<size_t>(y) * width + x) * 4;
            uint8_t* pixel = canvas.Pixel(x, y);
            for (int k = 0; k < 3; ++k) pixel[k] = static_cast<uint8_t>((source[k] * source[3] + 255 * (255 - source[3])) / 255);
        }
    }
    WebPFree(bgra);
    return canvas.ToImage();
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
        report.error = PastLastPage(settings.page, pages);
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
    }
    if (count < 0) {
        if (report.error.empty()) report.error = ReaderError(reader);
        return report;
    }
    report.note = ReaderError(reader);
    report.out = FormatResults(reader, name, settings, report.found);
    return report;
}
