// PNG through libpng: every colour type and depth becomes a 1-bit, 8-bit or 24-bit page; alpha
// and transparent colours are composited on white. Rows that need work after libpng (alpha, or
// colour loaded as grey) pass through one row of scratch, an interlaced image's passes too, so
// no whole decoded copy of the image is held beside the page.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "kivimage/ImageDecoders.h"
#include "kivimage/ImageOperations.h"

namespace kivimage {

namespace {

// Deflate expands at most about 1032 times; data that would have to expand further is cut short.
constexpr uint64_t kMaxDeflateRatio = 1040;

// Everything the libpng callbacks and the setjmp frame touch. It lives in the caller's frame, so a
// longjmp out of libpng skips no destructor.
struct PngJob {
    ByteSpan bytes;
    DecodeOptions options;
    size_t at = 0;
    bool ranOut = false;
    char message[200] = {0};
    Page page;
    std::vector<png_bytep> rows;
    // Channels of the rows libpng hands over when they go through scratch: 2 grey + alpha, 3 BGR,
    // 4 BGRA; 0 when libpng writes them straight into the page.
    int32_t scratchChannels = 0;
    std::vector<uint8_t> scratch;  // one row from libpng
    std::vector<uint8_t> placed;   // that row's pixels as the page holds them
    bool interlaced = false;
};

void ReadFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->bytes.size - job->at) {
        job->ranOut = true;
        png_error(png, "the data ends early");
    }
    std::memcpy(out, job->bytes.data + job->at, length);
    job->at += length;
}

void OnPngError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::strncpy(job->message, message != nullptr ? message : "unknown error", sizeof job->message - 1);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

uint8_t OnWhite(uint32_t value, uint32_t alpha) {
    return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Palette with any tRNS alphas composited on white.
void ReadPalette(png_structp png, png_infop info, Page& page) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
    const int capacity = page.bpp == 1 ? 2 : 256;
    if (count > capacity) count = capacity;
    for (int i = 0; i < count; ++i) {
        uint32_t alpha = (alphas != nullptr && i < alphaCount) ? alphas[i] : 255;
        page.SetColor(i, OnWhite(entries[i].red, alpha), OnWhite(entries[i].green, alpha), OnWhite(entries[i].blue, alpha));
    }
    page.colors = count;
}

// Chooses libpng's transforms and sizes the page from the header, before any pixel is read.
// A colour page: 24-bit, or 8-bit grey when loading grey (its rows then go through scratch).
void PlanColourPage(PngJob& job, int32_t width, int32_t height, int32_t channels) {
    if (job.options.grey) {
        job.scratchChannels = channels;
        job.page.Allocate(width, height, 8);
        job.page.SetGreyRamp();
        return;
    }
    if (channels == 4) job.scratchChannels = 4;
    job.page.Allocate(width, height, 24);
}

void PlanPage(png_structp png, png_infop info, PngJob& job) {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    CheckDimensions(width, height);
    const uint64_t rawBytes = (static_cast<uint64_t>(width) * bitDepth * png_get_channels(png, info) + 7) / 8 * height;
    if (rawBytes > job.bytes.size * kMaxDeflateRatio + 65536) {
        throw ImageError("Truncated PNG data: " + std::to_string(job.bytes.size) + " bytes cannot hold a " +
                         std::to_string(width) + " x " + std::to_string(height) + " image");
    }
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    if (bitDepth == 16) png_set_scale_16(png);
    switch (colorType) {
        case PNG_COLOR_TYPE_PALETTE:
            if (bitDepth < 8 && bitDepth != 1) png_set_packing(png);
            job.page.Allocate(w, h, bitDepth == 1 ? 1 : 8);
            ReadPalette(png, info, job.page);
            break;
        case PNG_COLOR_TYPE_GRAY:
            if (transparentColour) {
                png_set_tRNS_to_alpha(png);
                if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
                job.scratchChannels = 2;
                job.page.Allocate(w, h, 8);
                job.page.SetGreyRamp();
            } else if (bitDepth == 1) {
                job.page.Allocate(w, h, 1);
                job.page.SetBlackWhite();
            } else {
                if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
                job.page.Allocate(w, h, 8);
                job.page.SetGreyRamp();
            }
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            job.scratchChannels = 2;
            job.page.Allocate(w, h, 8);
            job.page.SetGreyRamp();
            break;
        case PNG_COLOR_TYPE_RGB:
            png_set_bgr(png);
            if (transparentColour) png_set_tRNS_to_alpha(png);
            PlanColourPage(job, w, h, transparentColour ? 4 : 3);
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            png_set_bgr(png);
            PlanColourPage(job, w, h, 4);
            break;
        default:
            throw ImageError("Corrupt PNG data: unknown colour type " + std::to_string(colorType));
    }
    job.interlaced = interlace != PNG_INTERLACE_NONE;
    // Rows through scratch take an interlaced image pass by pass, each pixel placed where it
    // belongs; libpng combines the passes only for rows it writes into the page itself.
    if (job.scratchChannels == 0) png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

void PointRows(png_structp png, png_infop info, PngJob& job) {
    const size_t rowBytes = png_get_rowbytes(png, info);
    Page& page = job.page;
    if (job.scratchChannels == 0) {
        if (rowBytes > static_cast<size_t>(page.stride)) throw ImageError("Corrupt PNG data: unexpected row size");
        job.rows.resize(static_cast<size_t>(page.height));
        for (int32_t y = 0; y < page.height; ++y) job.rows[static_cast<size_t>(y)] = page.Row(y);
        return;
    }
    if (rowBytes != static_cast<size_t>(page.width) * static_cast<size_t>(job.scratchChannels)) {
        throw ImageError("Corrupt PNG data: unexpected row size");
    }
    job.scratch.resize(rowBytes);
    job.placed.resize(static_cast<size_t>(page.width) * 3);
}

// Places count pixels of one row from libpng at x = first, first + step, ... of page row y:
// alpha composited on white, colour turned to grey on a grey page.
void PlaceRow(PngJob& job, int32_t y, int32_t first, int32_t step, int32_t count) {
    Page& page = job.page;
    const uint8_t* source = job.scratch.data();
    uint8_t* placed = job.placed.data();
    const size_t n = static_cast<size_t>(count);
    if (job.scratchChannels == 2) {
        for (size_t i = 0; i < n; ++i) placed[i] = OnWhite(source[2 * i], source[2 * i + 1]);
    } else {
        const uint8_t* bgr = source;
        if (job.scratchChannels == 4) {
            for (size_t i = 0; i < n; ++i) {
                for (size_t c = 0; c < 3; ++c) placed[3 * i + c] = OnWhite(source[4 * i + c], source[4 * i + 3]);
            }
            bgr = placed;
        }
        // Grey i is written after pixel i is read and before pixel i + 1, so placed may be both.
        if (page.bpp == 8) GreyRowFromColour(bgr, 3, count, placed);
        else if (bgr != placed) std::memcpy(placed, bgr, n * 3);
    }
    const size_t bytes = page.bpp == 8 ? 1 : 3;
    uint8_t* row = page.Row(y);
    if (step == 1) {
        std::memcpy(row + static_cast<size_t>(first) * bytes, placed, n * bytes);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(row + (static_cast<size_t>(first) + i * static_cast<size_t>(step)) * bytes, placed + i * bytes, bytes);
    }
}

void ReadScratchRows(png_structp png, PngJob& job) {
    const int32_t width = job.page.width, height = job.page.height;
    if (!job.interlaced) {
        for (int32_t y = 0; y < height; ++y) {
            png_read_row(png, job.scratch.data(), nullptr);
            PlaceRow(job, y, 0, 1, width);
        }
        return;
    }
    for (int pass = 0; pass < 7; ++pass) {
        const auto columns = static_cast<int32_t>(PNG_PASS_COLS(static_cast<png_uint_32>(width), pass));
        const auto rows = static_cast<int32_t>(PNG_PASS_ROWS(static_cast<png_uint_32>(height), pass));
        if (columns == 0 || rows == 0) continue;  // libpng skips empty passes
        for (int32_t r = 0; r < rows; ++r) {
            png_read_row(png, job.scratch.data(), nullptr);
            const auto y = static_cast<int32_t>(PNG_PASS_START_ROW(pass) + (static_cast<png_uint_32>(r) << PNG_PASS_ROW_SHIFT(pass)));
            PlaceRow(job, y, static_cast<int32_t>(PNG_PASS_START_COL(pass)), 1 << PNG_PASS_COL_SHIFT(pass), columns);
        }
    }
}

// The setjmp frame: holds no object with a destructor. False when libpng reported an error.
bool RunPngDecode(png_structp png, png_infop info, PngJob& job) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_read_fn(png, &job, ReadFromMemory);
    png_read_info(png, info);
    PlanPage(png, info, job);
    PointRows(png, info, job);
    if (job.scratchChannels != 0) ReadScratchRows(png, job);
    else png_read_image(png, job.rows.data());
    // The end chunks are not read: a file cut after its last image data still gives the image.
    return true;
}

struct PngReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadStructs() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

}  // namespace

std::unique_ptr<Image> DecodePng(ByteSpan bytes, const DecodeOptions& options) {
    PngJob job;
    job.bytes = bytes;
    job.options = options;
    PngReadStructs structs;
    structs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
    if (structs.png == nullptr) throw ImageError("Out of memory while starting the PNG decoder");
    structs.info = png_create_info_struct(structs.png);
    if (structs.info == nullptr) throw ImageError("Out of memory while starting the PNG decoder");
    if (!RunPngDecode(structs.png, structs.info, job)) {
        if (job.ranOut) throw ImageError("Truncated PNG data: the data ends before the image is complete");
        throw ImageError(std::string("Corrupt PNG data: ") + job.message);
    }
    return SinglePageImage(std::move(job.page));
}

}  // namespace kivimage
