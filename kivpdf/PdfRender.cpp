#include "kivpdf/PdfRender.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace kivpdf {

namespace {

// Cairo draws a band of at most this many bytes at a time, so a large page needs no surface of
// four bytes per pixel for all of its rows.
constexpr int64_t kBandBytes = 64LL * 1024 * 1024;

// Images fetched from a page times the images on it: 256 images are all fetched, a page of
// 1024 gets its 64 largest.
constexpr size_t kMaxImageVisits = 256 * 256;

// An image placed beyond this many page sizes (or at a non-finite place) is taken for a damaged
// page: cairo aborts the process on the pattern of an image drawn through so extreme a matrix.
constexpr double kMaxPlacementInPages = 1000;

int32_t BitsPerPixel(int32_t format) {
    if (format == kRenderBilevel) return 1;
    if (format == kRenderColour) return 24;
    return 8;
}

uint8_t GreyOf(uint32_t rgb) {
    uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    return static_cast<uint8_t>((red * 299 + green * 587 + blue * 114 + 500) / 1000);
}

// One row of cairo RGB24 pixels into one output row of the given depth. Bi-level pixels are
// white (palette index 1) from grey 128 up: a fixed threshold at half the grey range.
void ConvertRow(const uint32_t* source, int32_t width, int32_t bpp, uint8_t* target) {
    if (bpp == 24) {
        for (int32_t x = 0; x < width; ++x) {
            target[3 * x] = static_cast<uint8_t>(source[x] & 0xFF);
            target[3 * x + 1] = static_cast<uint8_t>((source[x] >> 8) & 0xFF);
            target[3 * x + 2] = static_cast<uint8_t>((source[x] >> 16) & 0xFF);
        }
    } else if (bpp == 8) {
        for (int32_t x = 0; x < width; ++x) target[x] = GreyOf(source[x]);
    } else {
        for (int32_t x = 0; x < width; ++x) {
            if (GreyOf(source[x]) >= 128) target[x / 8] = static_cast<uint8_t>(target[x / 8] | (0x80 >> (x % 8)));
        }
    }
}

// Zeroed rows for width x height pixels of the depth; false when they cannot be had.
bool AllocatePixels(int32_t width, int32_t height, int32_t bpp, PagePixels& pixels) {
    if (!WithinImageLimits(width, height)) return false;
    const int64_t stride = RowStride(width, bpp);
    try {
        pixels.bytes.assign(static_cast<size_t>(stride * height), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pixels.width = width;
    pixels.height = height;
    pixels.bitsPerPixel = bpp;
    pixels.stride = static_cast<int32_t>(stride);
    return true;
}

// The band surface of the last drawing, kept for the next one of the same size: the pages of a
// document mostly share it, and a fresh surface of a 300 dpi page costs a fifth of rendering
// it (its memory must be mapped and touched). Guarded by PopplerLock.
cairo_surface_t* cachedBand = nullptr;

cairo_surface_t* BandSurface(int32_t width, int32_t rows) {
    if (cachedBand != nullptr && cairo_image_surface_get_width(cachedBand) == width &&
        cairo_image_surface_get_height(cachedBand) == rows) {
        return cachedBand;
    }
    ReleaseRenderCache();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cachedBand = surface;
    return surface;
}

// Draws width x height pixels on white band by band (draw gets the context and the band's top
// row) into pixels of the given depth; false on failure.
bool DrawToPixels(int32_t width, int32_t height, int32_t bpp, const std::function<bool(cairo_t*, int32_t)>& draw,
                  PagePixels& pixels, WaitUntil until = kWaitForever) {
    if (!AllocatePixels(width, height, bpp, pixels)) return false;
    const int64_t stride = pixels.stride;
    int32_t bandRows = static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / (4LL * width), 1, height));
    cairo_surface_t* surface = BandSurface(width, bandRows);
    if (surface == nullptr) return false;
    bool drawn = true;
    for (int32_t top = 0; top < height && drawn; top += bandRows) {
        if (until != kWaitForever && std::chrono::steady_clock::now() >= until) return false;
        cairo_t* context = cairo_create(surface);
        cairo_set_source_rgb(context, 1, 1, 1);
        cairo_paint(context);
        drawn = draw(context, top) && cairo_status(context) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(context);
        cairo_surface_flush(surface);
        const uint8_t* band = cairo_image_surface_get_data(surface);
        int32_t bandStride = cairo_image_surface_get_stride(surface);
        int32_t rows = std::min(bandRows, height - top);
        for (int32_t row = 0; row < rows && drawn; ++row) {
            ConvertRow(reinterpret_cast<const uint32_t*>(band + static_cast<int64_t>(row) * bandStride), width, bpp,
                       pixels.bytes.data() + (static_cast<int64_t>(top) + row) * stride);
        }
    }
    return drawn;
}

// A page coordinate in points to pixels at the resolution, rounded and kept in int32 range.
int32_t PointsToPixels(double points, int32_t dpi) {
    double pixels = std::round(points * dpi / 72.0);
    if (!(pixels > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (!(pixels < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(pixels);
}

// Colour pixels as grey on white without drawing them again. Cairo's ARGB32 is premultiplied,
// so over white each channel gains 255 - alpha, and so does the grey of the three.
bool ArgbToGreyPixels(cairo_surface_t* image, int32_t width, int32_t height, bool hasAlpha, PagePixels& pixels) {
    cairo_surface_flush(image);
    const uint8_t* source = cairo_image_surface_get_data(image);
    if (source == nullptr || !AllocatePixels(width, height, 8, pixels)) return false;
    int64_t sourceStride = cairo_image_surface_get_stride(image);
    const int64_t stride = pixels.stride;
    for (int32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(source + y * sourceStride);
        uint8_t* target = pixels.bytes.data() + y * stride;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t uncovered = hasAlpha ? 255 - (row[x] >> 24) : 0;
            target[x] = static_cast<uint8_t>(std::min<uint32_t>(255, GreyOf(row[x]) + uncovered));
        }
    }
    return true;
}

// An image surface of poppler's (colour, alpha or stencil) as 8-bit grey on white.
bool SurfaceToGreyPixels(cairo_surface_t* image, PagePixels& pixels) {
    if (image == nullptr || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) {
        return false;
    }
    int32_t width = cairo_image_surface_get_width(image);
    int32_t height = cairo_image_surface_get_height(image);
    cairo_format_t format = cairo_image_surface_get_format(image);
    if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
        return ArgbToGreyPixels(image, width, height, format == CAIRO_FORMAT_ARGB32, pixels);
    }
    return DrawToPixels(
        width, height, 8,
        [image](cairo_t* context, int32_t top) {
            cairo_set_source_surface(context, image, 0, -top);
            cairo_paint(context);
            return true;
        },
        pixels);
}

// A one-page PDF of 200 x 200 points drawing a 1 x 2 pixel image into 10 x 40 points.
std::string TallImageProbe() {
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R"
        " /Resources << /XObject << /Im 5 0 R >> >> >>",
        "<< /Length 29 >>\nstream\nq 10 0 0 40 20 30 cm /Im Do Q\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 1 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"
        " /Length 2 >>\nstream\nAA\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 6\n0000000000 65535 f \n";
    for (int i = 0; i < 5; ++i) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t start = pdf.size();
    return pdf + xref + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

// Poppler 22.12 gives the placement of an image that is not wider than high with its width and
// height exchanged (it takes such an image for one drawn turned by a quarter). Whether this
// poppler does so is learnt once from a small PDF, so that one reporting them straight is taken
// as it is. The caller holds PopplerLock.
bool PopplerExchangesTallExtents() {
    static bool exchanges = false;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string probe = TallImageProbe();
        GBytes* bytes = g_bytes_new(probe.data(), probe.size());
        PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
        if (document != nullptr) {
            if (PopplerPage* page = poppler_document_get_page(document, 0)) {
                GList* mapping = poppler_page_get_image_mapping(page);
                if (mapping != nullptr) {
                    const auto* placed = static_cast<const PopplerImageMapping*>(mapping->data);
                    exchanges =
                        std::fabs(placed->area.x2 - placed->area.x1) > std::fabs(placed->area.y2 - placed->area.y1);
                }
                poppler_page_free_image_mapping(mapping);
                g_object_unref(page);
            }
            g_object_unref(document);
        }
        g_bytes_unref(bytes);
    });
    return exchanges;
}

// True when every image on the page is placed within reach of it. The image mapping walks the
// page's content without drawing anything, so a page that would take the renderer down is
// refused before it is drawn. The caller holds PopplerLock.
bool ImagePlacementsSane(PopplerPage* page, double widthPoints, double heightPoints) {
    const double reach = kMaxPlacementInPages * std::max(widthPoints, heightPoints);
    GList* mapping = poppler_page_get_image_mapping(page);
    bool sane = true;
    for (GList* item = mapping; item != nullptr && sane; item = item->next) {
        const PopplerRectangle& area = static_cast<const PopplerImageMapping*>(item->data)->area;
        for (double coordinate : {area.x1, area.y1, area.x2, area.y2}) {
            sane = sane && std::fabs(coordinate) <= reach;  // false for NaN too
        }
    }
    poppler_page_free_image_mapping(mapping);
    return sane;
}

}  // namespace

void ReleaseRenderCache() {
    if (cachedBand != nullptr) cairo_surface_destroy(cachedBand);
    cachedBand = nullptr;
}

bool PagePixelSize(double widthPoints, double heightPoints, int32_t dpiX, int32_t dpiY, int32_t& width,
                   int32_t& height) {
    if (dpiX <= 0 || dpiY <= 0) return false;
    if (!(widthPoints > 0) || !(heightPoints > 0)) return false;  // also NaN
    double w = std::max(1.0, std::round(widthPoints * dpiX / 72.0));
    double h = std::max(1.0, std::round(heightPoints * dpiY / 72.0));
    if (!(w <= kMaxSide) || !(h <= kMaxSide) || w * h > static_cast<double>(kMaxPixels)) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool RenderPagePixels(PopplerPage* page, int32_t format, int32_t dpiX, int32_t dpiY, PagePixels& pixels,
                      WaitUntil until) {
    double widthPoints = 0, heightPoints = 0;
    poppler_page_get_size(page, &widthPoints, &heightPoints);
    int32_t width = 0, height = 0;
    if (!PagePixelSize(widthPoints, heightPoints, dpiX, dpiY, width, height)) return false;
    if (!ImagePlacementsSane(page, widthPoints, heightPoints)) return false;
    double scaleX = dpiX / 72.0, scaleY = dpiY / 72.0;
    return DrawToPixels(
        width, height, BitsPerPixel(format),
        [&](cairo_t* context, int32_t top) {
            cairo_translate(context, 0, -top);
            cairo_scale(context, scaleX, scaleY);
            poppler_page_render(page, context);
            return true;
        },
        pixels, until);
}

void VisitPageImages(PopplerPage* page, int32_t dpiX, int32_t dpiY, const PlacedImageVisitor& visit,
                     WaitUntil until) {
    if (dpiX <= 0 || dpiY <= 0) return;
    // Poppler lists the last image drawn first; the records follow the drawing order.
    std::unique_ptr<GList, decltype(&poppler_page_free_image_mapping)> mapping(
        g_list_reverse(poppler_page_get_image_mapping(page)), poppler_page_free_image_mapping);
    std::vector<const PopplerImageMapping*> placements;
    for (GList* item = mapping.get(); item != nullptr; item = item->next) {
        placements.push_back(static_cast<const PopplerImageMapping*>(item->data));
    }

    // Poppler goes through the whole page for each image it hands out, so a page of many images
    // would take time growing with their square. Only the largest placements, as many as keep
    // that work bounded, get their image; the others are listed with none.
    size_t fetched =
        std::min(placements.size(), std::max<size_t>(1, kMaxImageVisits / std::max<size_t>(1, placements.size())));
    std::vector<size_t> order(placements.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto area = [&](size_t i) {
        return std::fabs((placements[i]->area.x2 - placements[i]->area.x1) *
                         (placements[i]->area.y2 - placements[i]->area.y1));
    };
    if (fetched < order.size()) {
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(fetched), order.end(),
                         [&](size_t a, size_t b) { return area(a) > area(b); });
    }
    std::vector<bool> wanted(placements.size(), false);
    for (size_t i = 0; i < fetched; ++i) wanted[order[i]] = true;

    PlacedImage record;
    for (size_t i = 0; i < placements.size(); ++i) {
        const PopplerImageMapping* placed = placements[i];
        const bool inTime = until == kWaitForever || std::chrono::steady_clock::now() < until;
        cairo_surface_t* image = wanted[i] && inTime ? poppler_page_get_image(page, placed->image_id) : nullptr;
        if (!SurfaceToGreyPixels(image, record.pixels)) record.pixels = PagePixels{};
        // The corner (x1, y1) is where the image starts; its extent is in whole points.
        double left = placed->area.x1, top = placed->area.y1;
        double width = placed->area.x2 - placed->area.x1, height = placed->area.y2 - placed->area.y1;
        if (image != nullptr && cairo_surface_get_type(image) == CAIRO_SURFACE_TYPE_IMAGE &&
            cairo_image_surface_get_width(image) <= cairo_image_surface_get_height(image) &&
            PopplerExchangesTallExtents()) {
            std::swap(width, height);
        }
        if (image != nullptr) cairo_surface_destroy(image);
        record.left = PointsToPixels(std::min(left, left + width), dpiX);
        record.right = PointsToPixels(std::max(left, left + width), dpiX);
        record.top = PointsToPixels(std::min(top, top + height), dpiY);
        record.bottom = PointsToPixels(std::max(top, top + height), dpiY);
        visit(record);
    }
}

}  // namespace kivpdf
