#include "bench/Peers.h"

#include <sys/wait.h>
#include <unistd.h>
#include <zbar.h>

#include <chrono>
#include <map>

#include "KivBARCODE.h"
#include "ZXing/ReadBarcode.h"

using namespace zbar;  // the C interface of ZBar lives in this namespace when included from C++

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// EAN/UPC texts may carry an add-on after the main digits; split it off as its own barcode.
void AddRetail(std::vector<FoundBarcode>& found, const std::string& symbology, std::string text) {
    static const std::map<std::string, size_t> kMainLength = {{"ean13", 13}, {"ean8", 8}, {"upca", 12}, {"upce", 8}};
    std::string addOn;
    size_t space = text.find(' ');
    if (space != std::string::npos) {
        addOn = text.substr(space + 1);
        text = text.substr(0, space);
    } else if (kMainLength.count(symbology) && (text.size() == kMainLength.at(symbology) + 2 ||
                                                text.size() == kMainLength.at(symbology) + 5)) {
        addOn = text.substr(kMainLength.at(symbology));
        text = text.substr(0, kMainLength.at(symbology));
    }
    FoundBarcode main;
    if (symbology == "upce") {
        main.readings.push_back({"upce", ExpandUpcE(text)});
    } else {
        main.readings.push_back({symbology, text});
        // A UPC-A symbol is an EAN-13 with a leading 0.
        if (symbology == "ean13" && text.size() == 13 && text[0] == '0') main.readings.push_back({"upca", text.substr(1)});
    }
    found.push_back(main);
    if (addOn.size() == 2) found.push_back({{{"addon2", addOn}}});
    if (addOn.size() == 5) found.push_back({{{"addon5", addOn}}});
}

bool IsRetail(const std::string& symbology) {
    return symbology == "ean13" || symbology == "ean8" || symbology == "upca" || symbology == "upce";
}


std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        hex += kDigits[static_cast<uint8_t>(c) >> 4];
        hex += kDigits[static_cast<uint8_t>(c) & 15];
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

void WriteAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string ReadAll(int fd) {
    std::string data;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(n));
    return data;
}

// One zxing-cpp result as "name TAB text-hex TAB bytes-hex NEWLINE", bytes in our reader's form.
std::string Serialise(const ZXing::Result& result, const std::map<std::string, ZXing::BarcodeFormat>& formats) {
    std::string name;
    for (const auto& entry : formats) {
        if (entry.second == result.format()) name = entry.first;
    }
    const ZXing::ByteArray& raw = result.bytes();
    std::string bytes(raw.begin(), raw.end());
    std::string identifier = result.symbologyIdentifier();
    // GS1 symbols: the leading FNC1 and each group separator in our reader's form.
    char fnc1 = name == "code128" ? '?' : static_cast<char>(0xE8);
    if (identifier == "]C1" || identifier == "]d2") {
        for (char& c : bytes) {
            if (c == 0x1D) c = fnc1;
        }
        bytes.insert(bytes.begin(), fnc1);
    }
    return name + "\t" + Hex(result.text()) + "\t" + Hex(bytes) + "\n";
}

class OurReader : public BarcodeTool {
public:
    OurReader() : reader_(fCreateReader()) {}
    ~OurReader() override { fDestroyReader(reader_); }
    const char* Name() const override { return "KivBARCODE"; }

    std::vector<FoundBarcode> Read(const GreyImage& image, const ReadRequest& request, double& seconds) override {
        static const std::map<std::string, void (*)(ReaderHandle, int32_t)> kEnable = {
            {"code11", fSetReadCode11}, {"code39", fSetReadCode39}, {"code93", fSetReadCode93},
            {"code128", fSetReadCode128}, {"codabar", fSetReadCodabar}, {"itf", fSetReadInter2of5},
            {"ean8", fSetReadEAN8}, {"upce", fSetReadUPCE}, {"ean13", fSetReadEAN13}, {"upca", fSetReadUPCA},
            {"addon2", fSetReadAdd2}, {"addon5", fSetReadAdd5}, {"pdf417", fSetReadPDF417},
            {"datamatrix", fSetReadDataMatrix}, {"qrcode", fSetReadQRCode}, {"postnet", fSetReadPostNet},
            {"rm4scc", fSetReadRM4SCC}};
        for (const auto& entry : kEnable) {
            entry.second(reader_, request.symbologies.empty() || request.symbologies.count(entry.first) ? 1 : 0);
        }
        fSetScanRight(reader_, 1);
        fSetScanLeft(reader_, 1);
        fSetScanUp(reader_, 1);
        fSetScanDown(reader_, 1);
        fSetBarcodesToRead(reader_, request.count);
        ImageHandle handle =
            ImageCreateFromPixels(image.pixels.data(), image.width, image.height, 8, image.width, 1, nullptr, 256);
        auto start = Clock::now();
        int32_t count = fReadBarcodeImage(reader_, handle);
        seconds = SecondsSince(start);
        ImageDestroy(handle);
        static const std::map<int32_t, std::string> kNames = {
            {1, "code11"}, {2, "code39"}, {3, "code93"}, {4, "code128"}, {5, "codabar"}, {6, "itf"},
            {7, "ean8"}, {8, "upce"}, {9, "ean13"}, {10, "upca"}, {11, "addon2"}, {12, "addon5"},
            {13, "pdf417"}, {14, "datamatrix"}, {15, "qrcode"}, {16, "postnet"}, {17, "planet"},
            {18, "rm4scc"}, {19, "australiapost"}, {20, "intelligentmail"}};
        std::vector<FoundBarcode> found;
        for (int32_t i = 0; i < count; ++i) {
            int32_t needed = fGetBarcodeString(reader_, i, nullptr, 0);
            std::string text(static_cast<size_t>(needed > 0 ? needed : 1), '\0');
            fGetBarcodeString(reader_, i, text.data(), static_cast<uint32_t>(text.size()));
            text.resize(text.size() - 1);
            auto name = kNames.find(fGetBarcodeType(reader_, i));
            FoundBarcode barcode{{{name != kNames.end() ? name->second : "unknown", text}}};
            if (barcode.readings[0].symbology == "ean13" && text.size() == 13 && text[0] == '0') {
                barcode.readings.push_back({"upca", text.substr(1)});
            }
            found.push_back(barcode);
        }
        return found;
    }

private:
    ReaderHandle reader_;
};

class ZxingReader : public BarcodeTool {
public:
    const char* Name() const override { return "zxing-cpp"; }

    std::vector<FoundBarcode> Read(const GreyImage& image, const ReadRequest& request, double& seconds) override {
        static const std::map<std::string, ZXing::BarcodeFormat> kFormats = {
            {"codabar", ZXing::BarcodeFormat::Codabar}, {"code39", ZXing::BarcodeFormat::Code39},
            {"code93", ZXing::BarcodeFormat::Code93}, {"code128", ZXing::BarcodeFormat::Code128},
            {"datamatrix", ZXing::BarcodeFormat::DataMatrix}, {"ean8", ZXing::BarcodeFormat::EAN8},
            {"ean13", ZXing::BarcodeFormat::EAN13}, {"itf", ZXing::BarcodeFormat::ITF},
            {"pdf417", ZXing::BarcodeFormat::PDF417}, {"qrcode", ZXing::BarcodeFormat::QRCode},
            {"upca", ZXing::BarcodeFormat::UPCA}, {"upce", ZXing::BarcodeFormat::UPCE}};
        ZXing::BarcodeFormats formats;
        for (const std::string& name : request.symbologies) {
            if (kFormats.count(name)) formats |= kFormats.at(name);
        }
        ZXing::DecodeHints hints;
        hints.setTryHarder(true).setTryRotate(true).setReturnCodabarStartEnd(true);
        hints.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Read);
        if (!formats.empty()) hints.setFormats(formats);
        ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
        // Debian's zxing-cpp aborts on an internal assertion for some images: read in a child
        // process so that such an image counts as unread instead of ending the benchmark.
        int channel[2];
        if (pipe(channel) != 0) return {};
        pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            auto start = Clock::now();
            ZXing::Results results = ZXing::ReadBarcodes(view, hints);
            double elapsed = SecondsSince(start);
            std::string message = std::to_string(elapsed) + "\n";
            for (const ZXing::Result& result : results) message += Serialise(result, kFormats);
            WriteAll(channel[1], message);
            _exit(0);
        }
        close(channel[1]);
        std::string message = ReadAll(channel[0]);
        close(channel[0]);
        int status = 0;
        waitpid(child, &status, 0);
        seconds = 0;
        std::vector<FoundBarcode> found;
        size_t line = message.find('\n');
        if (line == std::string::npos) return found;
        seconds = std::stod(message.substr(0, line));
        for (size_t at = line + 1; at < message.size();) {
            size_t nameEnd = message.find('\t', at);
            size_t textEnd = message.find('\t', nameEnd + 1);
            size_t bytesEnd = message.find('\n', textEnd + 1);
            if (nameEnd == std::string::npos || textEnd == std::string::npos || bytesEnd == std::string::npos) break;
            std::string name = message.substr(at, nameEnd - at);
            std::string text = FromHex(message.substr(nameEnd + 1, textEnd - nameEnd - 1));
            std::string bytes = FromHex(message.substr(textEnd + 1, bytesEnd - textEnd - 1));
            if (IsRetail(name)) AddRetail(found, name, text);
            else found.push_back({{{name, bytes}}});
            at = bytesEnd + 1;
        }
        return found;
    }
};

class ZbarReader : public BarcodeTool {
public:
    ZbarReader() : scanner_(zbar_image_scanner_create()) {}
    ~ZbarReader() override { zbar_image_scanner_destroy(scanner_); }
    const char* Name() const override { return "ZBar"; }

    std::vector<FoundBarcode> Read(const GreyImage& image, const ReadRequest& request, double& seconds) override {
        static const std::map<std::string, std::vector<zbar_symbol_type_t>> kTypes = {
            {"codabar", {ZBAR_CODABAR}}, {"code39", {ZBAR_CODE39}}, {"code93", {ZBAR_CODE93}},
            {"code128", {ZBAR_CODE128}}, {"ean8", {ZBAR_EAN8}}, {"ean13", {ZBAR_EAN13}}, {"itf", {ZBAR_I25}},
            {"pdf417", {ZBAR_PDF417}}, {"qrcode", {ZBAR_QRCODE}}, {"upca", {ZBAR_UPCA, ZBAR_EAN13}},
            {"upce", {ZBAR_UPCE}}, {"addon2", {ZBAR_EAN2}}, {"addon5", {ZBAR_EAN5}}};
        zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_ENABLE, request.symbologies.empty() ? 1 : 0);
        for (const auto& entry : kTypes) {
            bool on = request.symbologies.empty() || request.symbologies.count(entry.first);
            for (zbar_symbol_type_t type : entry.second) {
                if (on) zbar_image_scanner_set_config(scanner_, type, ZBAR_CFG_ENABLE, 1);
            }
        }
        zbar_image_scanner_set_config(scanner_, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
        zbar_image_t* zimage = zbar_image_create();
        zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(zimage, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
        zbar_image_set_data(zimage, image.pixels.data(), image.pixels.size(), nullptr);
        auto start = Clock::now();
        zbar_scan_image(scanner_, zimage);
        seconds = SecondsSince(start);
        std::vector<FoundBarcode> found;
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage); symbol; symbol = zbar_symbol_next(symbol)) {
            Collect(symbol, found);
        }
        zbar_image_destroy(zimage);
        return found;
    }

private:
    static void Collect(const zbar_symbol_t* symbol, std::vector<FoundBarcode>& found) {
        if (const zbar_symbol_set_t* parts = zbar_symbol_get_components(symbol)) {
            for (const zbar_symbol_t* part = zbar_symbol_set_first_symbol(parts); part; part = zbar_symbol_next(part)) {
                Collect(part, found);
            }
            return;
        }
        static const std::map<zbar_symbol_type_t, std::string> kNames = {
            {ZBAR_CODABAR, "codabar"}, {ZBAR_CODE39, "code39"}, {ZBAR_CODE93, "code93"}, {ZBAR_CODE128, "code128"},
            {ZBAR_EAN8, "ean8"}, {ZBAR_EAN13, "ean13"}, {ZBAR_I25, "itf"}, {ZBAR_PDF417, "pdf417"},
            {ZBAR_QRCODE, "qrcode"}, {ZBAR_UPCA, "upca"}, {ZBAR_UPCE, "upce"}, {ZBAR_EAN2, "addon2"},
            {ZBAR_EAN5, "addon5"}, {ZBAR_ISBN13, "ean13"}};
        auto name = kNames.find(zbar_symbol_get_type(symbol));
        if (name == kNames.end()) return;
        std::string text(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        if (IsRetail(name->second)) AddRetail(found, name->second, text);
        else found.push_back({{{name->second, text}}});
    }

    zbar_image_scanner_t* scanner_;
};

}  // namespace

std::string ExpandUpcE(const std::string& text) {
    if (text.size() != 8) return text;
    std::string d = text.substr(1, 6);
    char system = text[0], check = text[7];
    switch (d[5]) {
    case '0': case '1': case '2': return std::string(1, system) + d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3) + check;
    case '3': return std::string(1, system) + d.substr(0, 3) + "00000" + d.substr(3, 2) + check;
    case '4': return std::string(1, system) + d.substr(0, 4) + "00000" + d[4] + check;
    default: return std::string(1, system) + d.substr(0, 5) + "0000" + d[5] + check;
    }
}

std::vector<std::unique_ptr<BarcodeTool>> MakeTools() {
    std::vector<std::unique_ptr<BarcodeTool>> tools;
    tools.push_back(std::make_unique<OurReader>());
    tools.push_back(std::make_unique<ZxingReader>());
    tools.push_back(std::make_unique<ZbarReader>());
    return tools;
}
