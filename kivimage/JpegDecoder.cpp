// JPEG through libjpeg: grey becomes an 8-bit grey page, colour a 24-bit page; CMYK and YCCK are
// turned into RGB (Adobe's inverted CMYK included).
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "kivimage/ImageDecoders.h"

namespace kivimage {

namespace {

// libjpeg's error manager, extended with the jump back into the decode frame.
struct JpegErrors {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    int code;  // libjpeg's message code of the error
    bool endedEarly;
};

// Real progressive files have about ten scans; thousands make a small file decode for minutes.
constexpr int kMaxScans = 1000;

// Everything the setjmp frame touches, owned by the caller's frame so a longjmp skips no destructor.
struct JpegJob {
    jpeg_decompress_struct decoder;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    bool created = false;
    ByteSpan bytes;
    Page page;
    ColourRows colour;
    std::vector<uint8_t> cmykRow;

    explicit JpegJob(const DecodeOptions& options) : colour(page, options) {
        std::memset(&decoder, 0, sizeof decoder);
        std::memset(&errors, 0, sizeof errors);
        std::memset(&progress, 0, sizeof progress);
    }
    ~JpegJob() {
        if (created) jpeg_destroy_decompress(&decoder);
    }
    JpegJob(const JpegJob&) = delete;
    JpegJob& operator=(const JpegJob&) = delete;
};

void OnJpegError(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    errors->base.format_message(decoder, errors->message);
    errors->code = errors->base.msg_code;
    longjmp(errors->jump, 1);
}

// Warnings are silent, except that running out of data marks the image as truncated: libjpeg then
// fills the rest of the picture with grey.
void OnJpegMessage(j_common_ptr decoder, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    if (level < 0 && errors->base.msg_code == JWRN_JPEG_EOF) errors->endedEarly = true;
}

void OnJpegOutput(j_common_ptr) {}

void OnJpegProgress(j_common_ptr decoder) {
    auto* decompressor = reinterpret_cast<j_decompress_ptr>(decoder);
    if (decompressor->input_scan_number <= kMaxScans) return;
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
    errors->code = 0;
    longjmp(errors->jump, 1);
}

// Huffman coding spends at least one bit on every 8 x 8 block of a component, so data shorter
// than that is cut short, whatever its header claims (arithmetic coding can do better).
void CheckDataCanHoldImage(const JpegJob& job) {
    const jpeg_decompress_struct& decoder = job.decoder;
    if (decoder.arith_code) return;
    uint64_t mostBlocks = 0;
    for (int c = 0; c < decoder.num_components; ++c) {
        const jpeg_component_info& component = decoder.comp_info[c];
        mostBlocks = std::max<uint64_t>(mostBlocks, static_cast<uint64_t>(component.width_in_blocks) * component.height_in_blocks);
    }
    if (static_cast<uint64_t>(job.bytes.size) * 8 < mostBlocks) {
        throw ImageError("Truncated JPEG data: " + std::to_string(job.bytes.size) + " bytes cannot hold a " +
                         std::to_string(decoder.image_width) + " x " + std::to_string(decoder.image_height) + " image");
    }
}

void PlanJpeg(JpegJob& job) {
    jpeg_decompress_struct& decoder = job.decoder;
    CheckDimensions(decoder.image_width, decoder.image_height);
    CheckDataCanHoldImage(job);
    const int32_t width = static_cast<int32_t>(decoder.image_width);
    const int32_t height = static_cast<int32_t>(decoder.image_height);
    switch (decoder.jpeg_color_space) {
        case JCS_GRAYSCALE:
            decoder.out_color_space = JCS_GRAYSCALE;
            job.page.Allocate(width, height, 8);
            job.page.SetGreyRamp();
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            decoder.out_color_space = JCS_CMYK;
            job.colour.Allocate(width, height, 24);
            job.cmykRow.resize(static_cast<size_t>(width) * 4);
            break;
        default:
            decoder.out_color_space = JCS_EXT_BGR;
            job.colour.Allocate(width, height, 24);
            break;
    }
}

// CMYK to BGR. Adobe writers store the inks inverted (255 = no ink), which the Adobe marker tells.
void ConvertCmykRow(const uint8_t* cmyk, uint8_t* bgr, int32_t width, bool inverted) {
    for (int32_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Here each value is the light left by the ink: 255 means none.
        bgr[0] = static_cast<uint8_t>(y * k / 255);
        bgr[1] = static_cast<uint8_t>(m * k / 255);
        bgr[2] = static_cast<uint8_t>(c * k / 255);
    }
}

// The setjmp frame: no object with a destructor lives here. False when libjpeg reported an error.
bool RunJpegDecode(JpegJob& job) {
    jpeg_decompress_struct& decoder = job.decoder;
    decoder.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = OnJpegError;
    job.errors.base.emit_message = OnJpegMessage;
    job.errors.base.output_message = OnJpegOutput;
    if (setjmp(job.errors.jump) != 0) return false;
    jpeg_create_decompress(&decoder);
    job.created = true;
    job.progress.progress_monitor = OnJpegProgress;
    decoder.progress = &job.progress;
    jpeg_mem_src(&decoder, job.bytes.data, static_cast<unsigned long>(job.bytes.size));
    jpeg_read_header(&decoder, TRUE);
    PlanJpeg(job);
    jpeg_start_decompress(&decoder);
    Page& page = job.page;
    const bool cmyk = decoder.out_color_space == JCS_CMYK;
    const bool grey = decoder.out_color_space == JCS_GRAYSCALE;
    while (decoder.output_scanline < decoder.output_height) {
        const int32_t y = static_cast<int32_t>(decoder.output_scanline);
        JSAMPROW row = cmyk ? job.cmykRow.data() : grey ? page.Row(y) : job.colour.Row(y);
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1) break;
        if (grey) continue;
        if (cmyk) ConvertCmykRow(job.cmykRow.data(), job.colour.Row(y), page.width, decoder.saw_Adobe_marker != 0);
        job.colour.Done(y);
    }
    // jpeg_finish_decompress is not needed: the destructor releases the decoder either way, and
    // data after the last row must not fail an image that is complete.
    return true;
}

}  // namespace

std::unique_ptr<Image> DecodeJpeg(ByteSpan bytes, const DecodeOptions& options) {
    JpegJob job(options);
    job.bytes = bytes;
    if (!RunJpegDecode(job)) {
        if (job.errors.endedEarly) throw ImageError("Truncated JPEG data: the data ends before the image is complete");
        // Valid data this build cannot decode is unsupported, not corrupt.
        const int code = job.errors.code;
        const bool unsupported = code == JERR_BAD_PRECISION || code == JERR_NOT_COMPILED ||
                                 code == JERR_CONVERSION_NOTIMPL || code == JERR_ARITH_NOTIMPL;
        throw ImageError(std::string(unsupported ? "Unsupported JPEG image: " : "Corrupt JPEG data: ") + job.errors.message);
    }
    if (job.errors.endedEarly || job.decoder.output_scanline < job.decoder.output_height) {
        throw ImageError("Truncated JPEG data: the data ends before the image is complete");
    }
    return SinglePageImage(std::move(job.page));
}

}  // namespace kivimage
