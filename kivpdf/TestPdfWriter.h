// A tiny PDF writer for the tests: pages of a given size holding images placed where asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivtest {

// A grey raster, top row first, one byte per pixel.
struct GreyRaster {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Loads any image ImageMagick reads as grey; an empty raster on failure.
GreyRaster LoadGrey(const std::string& path);
// A raster of width x height grey pixels, all of one value.
GreyRaster PlainRaster(int32_t width, int32_t height, uint8_t grey);

// How an image is stored in the PDF.
enum class PdfImageKind {
    kGrey8,    // 8-bit DeviceGray samples
    kBilevel,  // 1-bit DeviceGray samples (grey < 128 is black)
    kStencil,  // 1-bit image mask painted in black
};

class TestPdfWriter {
public:
    // A new page of widthPoints x heightPoints, rotated by rotate degrees (a multiple of 90).
    void AddPage(double widthPoints, double heightPoints, int rotate = 0);
    // Draws the raster on the last page in the rectangle of w x h points whose top left corner
    // is x points from the left and y points from the top edge.
    void PlaceImage(const GreyRaster& raster, PdfImageKind kind, double x, double y, double w, double h);
    // Places CCITT Group 4 data of a width x height scan (black is 0 after decoding).
    void PlaceCcitt(const std::vector<uint8_t>& g4, int32_t width, int32_t height, double x, double y, double w,
                    double h);
    // Places a baseline JPEG file of a width x height grey scan as it is (DCT-encoded).
    void PlaceJpeg(const std::vector<uint8_t>& jpeg, int32_t width, int32_t height, double x, double y, double w,
                   double h);
    // Draws the bars of a linear symbol as filled rectangles of the given grey (0 black to 1 white)
    // into the rectangle as PlaceImage does: each dark run of the raster's middle row is one bar.
    void PlaceBars(const GreyRaster& raster, double grey, double x, double y, double w, double h);
    // Adds an /Encrypt dictionary whose user password is not empty.
    void SetEncrypted() { encrypted_ = true; }

    std::vector<uint8_t> Bytes() const;
    bool Write(const std::string& path) const;

private:
    struct Image {
        std::string dictionary;
        std::vector<uint8_t> data;
    };
    struct Page {
        double width, height;
        int rotate;
        std::string content;
        std::vector<int> images;  // indexes into images_
    };
    void Place(Image image, double x, double y, double w, double h, const char* paint);

    std::vector<Page> pages_;
    std::vector<Image> images_;
    bool encrypted_ = false;
};

}  // namespace kivtest
