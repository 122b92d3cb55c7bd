/*
 * Builds a PDF in memory from pages and images. The placing methods append drawing operators to
 * the last page's content and, for images, store the data in one list shared by all pages. Bytes
 * then lays everything out as numbered objects, noting the offset of each for the cross-reference
 * table, and Write saves the result. An image's index in that list ties together its name in the
 * content, its entry in the page's resources and its object number, so images_ must keep its
 * order.
 */
#include "kivpdf/TestPdfWriter.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kivtest {

namespace {

// Fixed notation, because PDF numbers cannot have an exponent: 1.0 / 3 gives "0.3333".
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// 1-bit rows padded to whole bytes; a set bit where the pixel is light (grey 128 and up).
std::vector<uint8_t> PackBits(const GreyRaster& raster) {
    // Rounds up to whole bytes: a width of 10 gives (10 + 7) / 8 = 2, and the last 6 bits of each
    // row stay 0.
    int32_t rowBytes = (raster.width + 7) / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * raster.height, 0);
    for (int32_t y = 0; y < raster.height; ++y) {
        for (int32_t x = 0; x < raster.width; ++x) {
            if (raster.pixels[static_cast<size_t>(y) * raster.width + x] >= 128) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1 of
                // its row.
                bits[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return bits;
}

}  // namespace

GreyRaster LoadGrey(const std::string& path) {
    GreyRaster raster;
    char scratch[] = "/tmp/kivpdf-grey-XXXXXX";
    // Creates an empty file for its unique name; the converter writes to that name plus ".pgm".
    // Both files are removed at the end, whether or not the conversion worked.
    int fd = mkstemp(scratch);
    if (fd < 0) return raster;
    close(fd);
    std::string pgm = std::string(scratch) + ".pgm";
    std::string command = "convert '" + path + "' -colorspace Gray -depth 8 '" + pgm + "' >/dev/null 2>&1";
    bool converted = std::system(command.c_str()) == 0;
    std::ifstream in(pgm, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    // P5 with a maximum of 255 means binary samples of one byte each, which the single read below
    // relies on. Width and height may already be filled in when a later test fails, hence the
    // reset in the else branch.
    if (converted && in >> magic >> raster.width >> raster.height >> maxValue && magic == "P5" && maxValue == 255) {
        in.get();  // the single white space after the header
        raster.pixels.resize(static_cast<size_t>(raster.width) * raster.height);
        in.read(reinterpret_cast<char*>(raster.pixels.data()), static_cast<std::streamsize>(raster.pixels.size()));
        // Fewer samples than the header promised also give an empty raster.
        if (!in) raster = GreyRaster{};
    } else {
        raster = GreyRaster{};
    }
    std::remove(scratch);
    std::remove(pgm.c_str());
    return raster;
}

GreyRaster PlainRaster(int32_t width, int32_t height, uint8_t grey) {
    GreyRaster raster;
    raster.width = width;
    raster.height = height;
    raster.pixels.assign(static_cast<size_t>(width) * height, grey);
    return raster;
}

void TestPdfWriter::AddPage(double widthPoints, double heightPoints, int rotate) {
    pages_.push_back(Page{widthPoints, heightPoints, rotate, {}, {}});
}

// An image fills the unit square of PDF space, so the matrix "w 0 0 h x y" scales and moves it
// into place. On a page 792 high, y = 72 and h = 100 put the bottom edge at 792 - 72 - 100 = 620.
// The paint operators stand between q and Q, so neither they nor the matrix affect what is drawn
// later.
void TestPdfWriter::Place(Image image, double x, double y, double w, double h, const char* paint) {
    if (pages_.empty()) AddPage(612, 792);
    Page& page = pages_.back();
    // Taken before the push, so it is the new image's own index.
    int index = static_cast<int>(images_.size());
    images_.push_back(std::move(image));
    page.images.push_back(index);
    // PDF user space has y growing upward from the bottom edge.
    page.content += "q " + std::string(paint) + Number(w) + " 0 0 " + Number(h) + " " + Number(x) + " " +
                    Number(page.height - y - h) + " cm /Im" + std::to_string(index) + " Do Q\n";
}

void TestPdfWriter::PlaceImage(const GreyRaster& raster, PdfImageKind kind, double x, double y, double w, double h) {
    Image image;
    std::string size = "/Width " + std::to_string(raster.width) + " /Height " + std::to_string(raster.height);
    switch (kind) {
    case PdfImageKind::kGrey8:
        image.dictionary = size + " /ColorSpace /DeviceGray /BitsPerComponent 8";
        image.data = raster.pixels;
        break;
    case PdfImageKind::kBilevel:
        image.dictionary = size + " /ColorSpace /DeviceGray /BitsPerComponent 1";
        // In 1-bit DeviceGray a sample of 1 is white, which matches the bit PackBits sets for
        // light pixels.
        image.data = PackBits(raster);
        break;
    case PdfImageKind::kStencil:
        // A mask paints where its sample is 0, so dark pixels (bit 0) take the fill colour.
        image.dictionary = size + " /ImageMask true /BitsPerComponent 1";
        image.data = PackBits(raster);
        break;
    }
    // The space after "0 g" is needed, as the first matrix number follows directly.
    Place(std::move(image), x, y, w, h, kind == PdfImageKind::kStencil ? "0 g " : "");
}

void TestPdfWriter::PlaceCcitt(const std::vector<uint8_t>& g4, int32_t width, int32_t height, double x, double y,
                               double w, double h) {
    Image image;
    // The data is stored as given, so the decoder depends on these entries: /K -1 selects Group 4,
    // and /Columns must be the width the data was coded with.
    image.dictionary = "/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                       " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1"
                       " /Columns " +
                       std::to_string(width) + " /Rows " + std::to_string(height) + " >>";
    image.data = g4;
    Place(std::move(image), x, y, w, h, "");
}

void TestPdfWriter::PlaceJpeg(const std::vector<uint8_t>& jpeg, int32_t width, int32_t height, double x, double y,
                              double w, double h) {
    Image image;
    // Declares one 8-bit component, so the JPEG must be greyscale itself.
    image.dictionary = "/Width " + std::to_string(width) + " /Height " + std::to_string(height) +
                       " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode";
    image.data = jpeg;
    Place(std::move(image), x, y, w, h, "");
}

void TestPdfWriter::PlaceBars(const GreyRaster& raster, double grey, double x, double y, double w, double h) {
    if (pages_.empty()) AddPage(612, 792);
    Page& page = pages_.back();
    // With a height of 5 this is row 2, counted from 0.
    const uint8_t* row = raster.pixels.data() + static_cast<size_t>(raster.height / 2) * raster.width;
    // Points per raster pixel: 100 pixels drawn 200 points wide give 2.
    double module = w / raster.width;
    std::string bars = "q " + Number(grey) + " g\n";
    // Each round takes one run of equal darkness. For dark, dark, light, dark the runs are 0-2,
    // 2-3 and 3-4, giving bars two modules and one module wide. The inner loop passes at least the
    // pixel at start, so every round advances.
    for (int32_t start = 0; start < raster.width;) {
        int32_t end = start;
        bool dark = row[start] < 128;
        while (end < raster.width && (row[end] < 128) == dark) ++end;
        if (dark) {
            bars += Number(x + start * module) + " " + Number(page.height - y - h) + " " +
                    Number((end - start) * module) + " " + Number(h) + " re f\n";
        }
        start = end;
    }
    page.content += bars + "Q\n";
}

std::vector<uint8_t> TestPdfWriter::Bytes() const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;  // of objects 1, 2, ...
    // Must be called just before an object's first byte is appended, as the current length of out
    // becomes its offset. The slot is number - 1 because objects count from 1.
    auto begin = [&](size_t number) {
        if (offsets.size() < number) offsets.resize(number);
        offsets[number - 1] = out.size();
        out += std::to_string(number) + " 0 obj\n";
    };
    // /Length counts the data alone, without the line break put before endstream.
    auto stream = [&](const std::string& dictionary, const std::string& data) {
        out += "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream\nendobj\n";
    };
    // Objects: 1 catalog, 2 page tree, 3 encryption dictionary, then per page its page object and
    // content stream, then the images.
    const size_t firstPage = 4;
    // Two pages take objects 4 to 7, so the images start at 8.
    const size_t firstImage = firstPage + 2 * pages_.size();
    begin(1);
    out += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin(2);
    out += "<< /Type /Pages /Kids [";
    for (size_t i = 0; i < pages_.size(); ++i) out += " " + std::to_string(firstPage + 2 * i) + " 0 R";
    out += " ] /Count " + std::to_string(pages_.size()) + " >>\nendobj\n";
    // Written even when encrypted_ is false, so that the later object numbers stay the same; only
    // the trailer's /Encrypt entry refers to it.
    begin(3);
    out += "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <" + std::string(64, 'A') + "> /U <" +
           std::string(64, 'B') + "> >>\nendobj\n";
    for (size_t i = 0; i < pages_.size(); ++i) {
        const Page& page = pages_[i];
        begin(firstPage + 2 * i);
        out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(page.width) + " " + Number(page.height) +
               "] /Rotate " + std::to_string(page.rotate) + " /Contents " + std::to_string(firstPage + 2 * i + 1) +
               " 0 R /Resources << /XObject <<";
        for (int index : page.images) {
            // The name repeats the one Place wrote into the content; with two pages, image 1 is
            // /Im1 and object 9.
            out += " /Im" + std::to_string(index) + " " + std::to_string(firstImage + index) + " 0 R";
        }
        out += " >> >> >>\nendobj\n";
        begin(firstPage + 2 * i + 1);
        stream("", page.content);
    }
    for (size_t i = 0; i < images_.size(); ++i) {
        begin(firstImage + i);
        stream("/Type /XObject /Subtype /Image " + images_[i].dictionary,
               std::string(images_[i].data.begin(), images_[i].data.end()));
    }
    // The table's own position, which startxref gives at the end so that a reader can find it.
    size_t xref = out.size();
    // One more than the objects written, for entry 0, the head of the free list.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[32];
        // Each entry must be exactly 20 bytes, as readers find them by position; the space before
        // the line break makes up the count.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R";
    // The standard security handler uses the first /ID string when deriving its key, so it goes in
    // together with /Encrypt.
    if (encrypted_) {
        out += " /Encrypt 3 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
    }
    out += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::vector<uint8_t>(out.begin(), out.end());
}

bool TestPdfWriter::Write(const std::string& path) const {
    std::vector<uint8_t> bytes = Bytes();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened also ends up here as false, since the write then fails too.
    return static_cast<bool>(file);
}

}  // namespace kivtest
