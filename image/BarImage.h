// Bar image accessors: every decoder reads pixels through one of these, never through KivIMAGE.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KivIMAGE.h"

struct ScanRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Grey images (a colour image is converted to 8-bit grey in place by Init). A pixel is dark at
// threshold t when its grey value is at most t. Run lists start with a light run (0 when the
// line starts dark); the buffer must hold one element more than the pixels on the line.
// Ranges over the clipped scan rectangle: rows forward left..right and backward right..left
// (1-bit forward rows stop at right - 1); columns forward top..bottom - 1, backward bottom..top.
class BarImage {
public:
    explicit BarImage(ImageHandle image) : image_(image) {}
    virtual ~BarImage() = default;
    BarImage(const BarImage&) = delete;
    BarImage& operator=(const BarImage&) = delete;

    virtual bool Init(const ScanRect& readerRect);
    // Initialises on grey pixels of the caller's own instead of the image: width x height bytes,
    // rows top down, which must outlive the accessor (made with image 0; Image() stays 0).
    bool InitOnPixels(const uint8_t* topRow, int32_t width, int32_t height, const ScanRect& readerRect);
    virtual int32_t RowRunsForward(int32_t* runs, int32_t y, int32_t threshold) const;
    virtual int32_t RowRunsBackward(int32_t* runs, int32_t y, int32_t threshold) const;
    virtual int32_t ColumnRunsForward(int32_t* runs, int32_t x, int32_t threshold) const;
    virtual int32_t ColumnRunsBackward(int32_t* runs, int32_t x, int32_t threshold) const;
    virtual const char* ClassName() const { return "BarImage"; }
    // Grey value; (x, y) must lie inside the image.
    virtual int32_t PixelFast(int32_t x, int32_t y) const;
    virtual bool IsLight(int32_t x, int32_t y, int32_t threshold) const;
    virtual bool IsIsolated(int32_t x, int32_t y, int32_t threshold) const;
    // Grey value; 255 outside the image.
    virtual int32_t Pixel(int32_t x, int32_t y) const;
    // Makes rows first..last (clipped to the image) readable through GreyRows() before a caller
    // reads them there; only an image whose rows are made when first read has anything to do.
    virtual void PrepareRows(int32_t /*first*/, int32_t /*last*/) const {}
    // Rows whose pixel (x, y) is the lightest of (x, y - 1), (x, y) and (x, y + 1), made for rows
    // first..last (clipped to 1 .. height - 2), or nullptr when the image keeps none for them. A
    // walk along rows that takes a pixel as dark only when the pixels above and below it are
    // dark too reads one row of these instead of three.
    virtual const uint8_t* const* LightestOfThreeRows(int32_t /*first*/, int32_t /*last*/) const { return nullptr; }

    ImageHandle Image() const { return image_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    const ScanRect& Rect() const { return rect_; }
    bool Contains(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    // The grey class's row table (entry y is image row y), or nullptr for the 1-bit class. The
    // samplers read pixels straight from it on segments that lie inside the image.
    const uint8_t* const* GreyRows() const { return rows_.empty() ? nullptr : rows_.data(); }
    // The copy of every column (entry x * height + y is the grey at (x, y)) once the column scan
    // lines have made it for the whole page, else nullptr; the samplers read column walks from it.
    const uint8_t* ColumnCopy() const {
        return columnsTried_ && bandFirst_ == 0 && bandWidth_ == width_ ? columns_.data() : nullptr;
    }

protected:
    bool InitGeometry(const ScanRect& readerRect);  // steps shared by both classes
    void ClipRect(const ScanRect& readerRect);
    const uint8_t* RowAddress(int32_t y) const { return bits_ + static_cast<int64_t>(height_ - 1 - y) * stride_; }

    ImageHandle image_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    ScanRect rect_;
    const uint8_t* bits_ = nullptr;
    int32_t stride_ = 0;
    std::vector<const uint8_t*> rows_;  // rows_[y] = image row y (grey class only)

private:
    // Column x from top to bottom as one contiguous line. Walking a column through the rows
    // touches a new memory page per pixel; the copy, made on the first column asked for, lets
    // columns run as fast as rows. Large pages keep a band of columns around x instead.
    const uint8_t* ColumnPixels(int32_t x) const;
    void BuildColumnCopy(int32_t firstColumn) const;
    mutable std::vector<uint8_t> columns_;  // columns_[(x - bandFirst_) * height + y] = grey at (x, y)
    mutable int32_t bandFirst_ = 0;
    mutable int32_t bandWidth_ = 0;
    mutable bool columnsTried_ = false;
};

// A grey image whose rows are made when first read, for views of which the scan lines read only
// some rows and each row costs much to make. Every read of a pixel, a row or a column makes what
// it needs first; GreyRows() holds the rows PrepareRows has made, and whatever else has been read.
class BarImageRowsOnDemand : public BarImage {
public:
    // Writes image row y, width pixels.
    using RowMaker = std::function<void(int32_t y, uint8_t* row)>;

    BarImageRowsOnDemand() : BarImage(0) {}

    // Initialises on width x height pixels made by makeRow, which must stay callable as long as
    // the accessor reads.
    bool InitOnRowMaker(RowMaker makeRow, int32_t width, int32_t height, const ScanRect& readerRect);
    void PrepareRows(int32_t first, int32_t last) const override;
    const uint8_t* const* LightestOfThreeRows(int32_t first, int32_t last) const override;

    int32_t RowRunsForward(int32_t* runs, int32_t y, int32_t threshold) const override;
    int32_t RowRunsBackward(int32_t* runs, int32_t y, int32_t threshold) const override;
    // Columns cross every row: the first column read makes them all.
    int32_t ColumnRunsForward(int32_t* runs, int32_t x, int32_t threshold) const override;
    int32_t ColumnRunsBackward(int32_t* runs, int32_t x, int32_t threshold) const override;
    int32_t PixelFast(int32_t x, int32_t y) const override;
    bool IsLight(int32_t x, int32_t y, int32_t threshold) const override;
    int32_t Pixel(int32_t x, int32_t y) const override;
    // Reads as a grey image in every respect.
    const char* ClassName() const override { return "BarImage"; }

    // Rows made so far.
    int32_t RowsMade() const { return rowsMade_; }

private:
    void PrepareRow(int32_t y) const {
        if (made_[static_cast<size_t>(y)] == 0) MakeRow(y);
    }
    void MakeRow(int32_t y) const;

    RowMaker makeRow_;
    // Rows are written only when made, and read only after: the storage is left uninitialised,
    // so a view costs memory only for the pages of the rows its lines read. Of the
    // lightest-of-three rows a bounded number is kept, each in a slot of their own block.
    std::unique_ptr<uint8_t[]> storage_;
    mutable std::vector<uint8_t> made_;
    mutable int32_t rowsMade_ = 0;
    mutable std::unique_ptr<uint8_t[]> lightestStorage_;
    mutable std::vector<const uint8_t*> lightestRows_;
    mutable std::vector<int32_t> lightestSlot_;  // slot of row y in lightestStorage_, or -1
    mutable std::vector<int32_t> freeLightestSlots_;
};

// Two-colour 1-bit images read straight from the packed rows. setBitIsDark: a set bit is dark
// (palette entry 0 light); otherwise a set bit is light.
class BarImage1bpp : public BarImage {
public:
    BarImage1bpp(ImageHandle image, bool setBitIsDark)
        : BarImage(image), setBitIsDark_(setBitIsDark), darkMask_(setBitIsDark ? 0x00 : 0xFF) {}

    bool Init(const ScanRect& readerRect) override;
    int32_t RowRunsForward(int32_t* runs, int32_t y, int32_t threshold) const override;
    int32_t RowRunsBackward(int32_t* runs, int32_t y, int32_t threshold) const override;
    int32_t ColumnRunsForward(int32_t* runs, int32_t x, int32_t threshold) const override;
    int32_t ColumnRunsBackward(int32_t* runs, int32_t x, int32_t threshold) const override;
    const char* ClassName() const override { return "BarImage1bpp"; }
    // Whether pixel (x, y), which must lie inside the image, is dark; for the samplers, which
    // read whole segments inside the image without a virtual call per pixel.
    bool DarkInside(int32_t x, int32_t y) const {
        return (((RowAddress(y)[x >> 3] ^ darkMask_) >> (7 - (x & 7))) & 1) != 0;
    }
    // Dark masks along row y, for the samplers: bit i set when pixel x + i (forward) or x - i
    // (backward) is dark, over 64 or 16 pixels that must all lie inside the row.
    uint64_t DarkMask64(int32_t x, int32_t y, bool forward) const;
    uint32_t DarkMask16(int32_t x, int32_t y, bool forward) const;
    int32_t PixelFast(int32_t x, int32_t y) const override;
    bool IsLight(int32_t x, int32_t y, int32_t threshold) const override;
    int32_t Pixel(int32_t x, int32_t y) const override;

private:
    bool setBitIsDark_;
    uint8_t darkMask_;  // a byte XOR this has its dark pixels set
};

// 0.2992 R + 0.5868 G + 0.114 B in double precision from single-precision constants, truncated.
int32_t GreyFromPalette(uint8_t blue, uint8_t green, uint8_t red);

// The pixels of the window (x0, y0) .. (x0 + width - 1, y0 + height - 1), rows top down, `width`
// bytes each; the window must lie inside the image.
std::vector<uint8_t> CopyGreyPixels(const BarImage& image, int32_t x0, int32_t y0, int32_t width, int32_t height);
