/*
 * Puts four barcode readers behind one Read call and brings their answers to common symbology
 * names and byte forms, so that they can be timed and scored alike. A request's symbology names
 * are mapped to each library's own switches, and an empty set turns on everything that the tool
 * handles. Three tools run in this process: the shared Read calls their ReadOnce once for the
 * barcodes and then again for the times. The fourth sends the request and pixels through a pipe to
 * a forked child and parses its text answer. Retail codes from zxing-cpp and ZBar pass through
 * AddRetail, which separates add-ons and expands UPC-E. Library handles and the child live as long
 * as their tool, so settings are applied anew for each read.
 */
#include "bench/Peers.h"

#include <dmtx.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zbar.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>

#include "KivBARCODE.h"
#include "ZXing/ReadBarcode.h"

using namespace zbar;  // the C interface of ZBar lives in this namespace when included from C++

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time during a read cannot distort the result.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// EAN/UPC texts may carry an add-on after the main digits; split it off as its own barcode.
void AddRetail(std::vector<FoundBarcode>& found, const std::string& symbology, std::string text) {
    // Lengths include the check digit; for upce that is the number system digit, six digits and
    // the check digit. They matter only when the add-on follows without a space: an ean13 text of
    // 18 digits splits into 13 and 5, one of 15 into 13 and 2.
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
    // UPC-E is reported in its expanded 12-digit form but keeps the name upce.
    if (symbology == "upce") {
        main.readings.push_back({"upce", ExpandUpcE(text)});
    } else {
        main.readings.push_back({symbology, text});
        // A UPC-A symbol is an EAN-13 with a leading 0.
        if (symbology == "ean13" && text.size() == 13 && text[0] == '0') main.readings.push_back({"upca", text.substr(1)});
    }
    found.push_back(main);
    // An add-on of another length is dropped, while the main barcode is still reported.
    if (addOn.size() == 2) found.push_back({{{"addon2", addOn}}});
    if (addOn.size() == 5) found.push_back({{{"addon5", addOn}}});
}

// The names that AddRetail handles. addon2 and addon5 are not among them, so add-ons that a tool
// reports on their own pass through unchanged.
bool IsRetail(const std::string& symbology) {
    return symbology == "ean13" || symbology == "ean8" || symbology == "upca" || symbology == "upce";
}


// Barcode contents may hold tabs, newlines or zero bytes, which would break the worker's line
// format; as hex digits they cannot. The cast to uint8_t keeps bytes from 0x80 up from becoming
// negative indexes where char is signed: 0xE8 gives e8.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (char c : bytes) {
        hex += kDigits[static_cast<uint8_t>(c) >> 4];
        hex += kDigits[static_cast<uint8_t>(c) & 15];
    }
    return hex;
}

// The reverse of Hex. An odd digit at the end is ignored, and stoi throws on a pair that does not
// start with a hex digit, so feed it only what Hex wrote.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// A pipe may accept only part of the data, hence the loop. An error is not reported: the bench
// notices it when no answer comes. The worker takes in a whole request before it writes, so the
// two sides do not block each other with full pipes.
void WriteAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// One zxing-cpp result as "name TAB text-hex TAB bytes-hex NEWLINE", bytes in our reader's form.
std::string Serialise(const ZXing::Result& result, const std::map<std::string, ZXing::BarcodeFormat>& formats) {
    std::string name;
    // Looks the format up backwards. One that is not in the map leaves the name empty, and the
    // barcode still goes out as a line.
    for (const auto& entry : formats) {
        if (entry.second == result.format()) name = entry.first;
    }
    const ZXing::ByteArray& raw = result.bytes();
    std::string bytes(raw.begin(), raw.end());
    std::string identifier = result.symbologyIdentifier();
    // GS1 symbols: the leading FNC1 and each group separator in our reader's form.
    char fnc1 = name == "code128" ? '?' : static_cast<char>(0xE8);
    // These identifiers mark GS1 data in Code 128 and Data Matrix. A Data Matrix with the bytes 31
    // 30 41 1D 32 31 becomes E8 31 30 41 E8 32 31: separators are replaced first, then the leading
    // FNC1 is put in front.
    if (identifier == "]C1" || identifier == "]d2") {
        for (char& c : bytes) {
            if (c == 0x1D) c = fnc1;
        }
        bytes.insert(bytes.begin(), fnc1);
    }
    return name + "\t" + Hex(result.text()) + "\t" + Hex(bytes) + "\n";
}

// Tools read in this process: the first read warms caches and first-use tables, the timed
// reads follow on the same pixels.
class InProcessTool : public BarcodeTool {
public:
    ToolRead Read(const GreyImage& image, const ReadRequest& request) override {
        ToolRead read;
        double seconds = 0;
        // The barcodes come from this untimed read; what the timed reads find is thrown away, so a
        // tool is scored on its first answer.
        read.found = ReadOnce(image, request, seconds);
        for (int i = 0; i < request.timedReads; ++i) {
            ReadOnce(image, request, seconds);
            read.seconds.push_back(seconds);
        }
        return read;
    }

protected:
    // One read; sets seconds to the recognition time only.
    virtual std::vector<FoundBarcode> ReadOnce(const GreyImage& image, const ReadRequest& request,
                                               double& seconds) = 0;
};

using SymbologySetter = void (*)(ReaderHandle, int32_t);

// Serves two purposes: the keys are the symbologies that the reader claims in Reads, and the
// values are the switches that ReadOnce sets. A new entry changes both.
const std::map<std::string, SymbologySetter>& OurSetters() {
    static const std::map<std::string, SymbologySetter> kEnable = {
        {"code11", fSetReadCode11}, {"code39", fSetReadCode39}, {"code93", fSetReadCode93},
        {"code128", fSetReadCode128}, {"codabar", fSetReadCodabar}, {"itf", fSetReadInter2of5},
        {"ean8", fSetReadEAN8}, {"upce", fSetReadUPCE}, {"ean13", fSetReadEAN13}, {"upca", fSetReadUPCA},
        {"addon2", fSetReadAdd2}, {"addon5", fSetReadAdd5}, {"pdf417", fSetReadPDF417},
        {"datamatrix", fSetReadDataMatrix}, {"qrcode", fSetReadQRCode}, {"postnet", fSetReadPostNet},
        {"rm4scc", fSetReadRM4SCC}};
    return kEnable;
}

// Keeps one reader handle for its whole life and sets it up again before each read.
class OurReader : public InProcessTool {
public:
    OurReader() : reader_(fCreateReader()) {}
    ~OurReader() override { fDestroyReader(reader_); }
    const char* Name() const override { return "KivBARCODE"; }
    bool Reads(const std::string& symbology) const override { return OurSetters().count(symbology) > 0; }

protected:
    std::vector<FoundBarcode> ReadOnce(const GreyImage& image, const ReadRequest& request, double& seconds) override {
        // Each switch is set on or off, not just on, because the handle was last used with what
        // may have been another set of symbologies.
        for (const auto& entry : OurSetters()) {
            entry.second(reader_, request.symbologies.empty() || request.symbologies.count(entry.first) ? 1 : 0);
        }
        fSetScanRight(reader_, 1);
        fSetScanLeft(reader_, request.rightOnly ? 0 : 1);
        fSetScanUp(reader_, request.rightOnly ? 0 : 1);
        fSetScanDown(reader_, request.rightOnly ? 0 : 1);
        fSetBarcodesToRead(reader_, request.count);
        for (const auto& [name, value] : request.options) fSetOption(reader_, name.c_str(), value);
        ImageHandle handle =
            ImageCreateFromPixels(image.pixels.data(), image.width, image.height, 8, image.width, 1, nullptr, 256);
        // Only the recognition call is timed; wrapping the pixels before it and fetching the texts
        // after it stay outside, as with ZBar.
        auto start = Clock::now();
        int32_t count = fReadBarcodeImage(reader_, handle);
        seconds = SecondsSince(start);
        ImageDestroy(handle);
        // Names for the type numbers that the reader returns. It is wider than OurSetters: planet,
        // australiapost and intelligentmail have a name here but no switch there. A number missing
        // from the table is reported as unknown.
        static const std::map<int32_t, std::string> kNames = {
            {1, "code11"}, {2, "code39"}, {3, "code93"}, {4, "code128"}, {5, "codabar"}, {6, "itf"},
            {7, "ean8"}, {8, "upce"}, {9, "ean13"}, {10, "upca"}, {11, "addon2"}, {12, "addon5"},
            {13, "pdf417"}, {14, "datamatrix"}, {15, "qrcode"}, {16, "postnet"}, {17, "planet"},
            {18, "rm4scc"}, {19, "australiapost"}, {20, "intelligentmail"}};
        std::vector<FoundBarcode> found;
        for (int32_t i = 0; i < count; ++i) {
            // The first call, without a buffer, asks for the size, which includes the terminator.
            // A text of 5 characters needs 6, and the resize cuts it back to 5. If the size is 0
            // or negative, one byte is reserved and cut again, which leaves an empty text.
            int32_t needed = fGetBarcodeString(reader_, i, nullptr, 0);
            std::string text(static_cast<size_t>(needed > 0 ? needed : 1), '\0');
            fGetBarcodeString(reader_, i, text.data(), static_cast<uint32_t>(text.size()));
            text.resize(text.size() - 1);
            auto name = kNames.find(fGetBarcodeType(reader_, i));
            FoundBarcode barcode{{{name != kNames.end() ? name->second : "unknown", text}}};
            // The same second reading that AddRetail gives. Add-ons need no splitting here, as
            // they arrive as types 11 and 12 of their own.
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

// Used on both sides of the pipe: the bench asks it what zxing-cpp reads, and the worker uses it
// to turn names into formats and results back into names.
const std::map<std::string, ZXing::BarcodeFormat>& ZxingFormats() {
    static const std::map<std::string, ZXing::BarcodeFormat> kFormats = {
        {"codabar", ZXing::BarcodeFormat::Codabar}, {"code39", ZXing::BarcodeFormat::Code39},
        {"code93", ZXing::BarcodeFormat::Code93}, {"code128", ZXing::BarcodeFormat::Code128},
        {"datamatrix", ZXing::BarcodeFormat::DataMatrix}, {"ean8", ZXing::BarcodeFormat::EAN8},
        {"ean13", ZXing::BarcodeFormat::EAN13}, {"itf", ZXing::BarcodeFormat::ITF},
        {"pdf417", ZXing::BarcodeFormat::PDF417}, {"qrcode", ZXing::BarcodeFormat::QRCode},
        {"upca", ZXing::BarcodeFormat::UPCA}, {"upce", ZXing::BarcodeFormat::UPCE}};
    return kFormats;
}

// A pipe hands over large data in pieces, so this reads on until size bytes are there. End of
// input or an error gives false even after part of the data. A size of 0 succeeds at once, as when
// a request names no symbologies.
bool ReadFull(int fd, void* data, size_t size) {
    for (size_t done = 0; done < size;) {
        ssize_t n = read(fd, static_cast<char*>(data) + done, size - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// What the bench sends the zxing-cpp worker per image; the symbology names (comma-separated)
// and the pixels follow.
struct WorkerRequest {
    // Sent as raw memory, which works because the worker is a fork of this same program and so
    // shares its layout and byte order.
    int32_t width;
    int32_t height;
    int32_t count;
    int32_t timedReads;
    int32_t namesLength;
};

// Cannot be mistaken for data: a barcode line has a tab or a lowercase hex digit before its
// newline, and the line of times has a digit or nothing, so neither ends like this marker.
constexpr char kWorkerEnd[] = "END\n";

// The worker's side: reads requests until its input closes. Each answer is the timed reads'
// seconds on one line, one line per barcode of the first read, then kWorkerEnd.
[[noreturn]] void ZxingWorkerLoop(int in, int out) {
    WorkerRequest request;
    // A closed input ends the loop, which is how the bench tells an idle worker to quit.
    while (ReadFull(in, &request, sizeof request)) {
        std::string names(static_cast<size_t>(std::max(request.namesLength, 0)), '\0');
        std::vector<uint8_t> pixels(static_cast<size_t>(request.width) * static_cast<size_t>(request.height));
        if (!ReadFull(in, names.data(), names.size()) || !ReadFull(in, pixels.data(), pixels.size())) break;
        ZXing::BarcodeFormats formats;
        std::stringstream list(names);
        for (std::string name; std::getline(list, name, ',');) {
            // Names without a format of their own, such as addon2, are passed over. If no format
            // is left, setFormats is not called below and zxing-cpp looks for all its formats.
            if (ZxingFormats().count(name)) formats |= ZxingFormats().at(name);
        }
        ZXing::DecodeHints hints;
        hints.setTryHarder(true).setTryRotate(true).setReturnCodabarStartEnd(true);
        // Has add-on digits returned as part of the main barcode's text, where AddRetail later
        // finds them.
        hints.setEanAddOnSymbol(ZXing::EanAddOnSymbol::Read);
        // The hint is a single byte, so counts over 99 become 255, its largest value. 99 stays 99,
        // and 0 is raised to 1.
        hints.setMaxNumberOfSymbols(static_cast<uint8_t>(request.count > 99 ? 255 : std::max(request.count, 1)));
        if (!formats.empty()) hints.setFormats(formats);
        ZXing::ImageView view(pixels.data(), request.width, request.height, ZXing::ImageFormat::Lum);
        ZXing::Results results = ZXing::ReadBarcodes(view, hints);
        std::string message;
        for (int32_t i = 0; i < request.timedReads; ++i) {
            auto start = Clock::now();
            ZXing::Results again = ZXing::ReadBarcodes(view, hints);
            // to_string writes six decimals, so times travel with microsecond resolution, for
            // example 0.004213.
            message += std::to_string(SecondsSince(start)) + (i + 1 < request.timedReads ? " " : "");
        }
        message += "\n";
        for (const ZXing::Result& result : results) message += Serialise(result, ZxingFormats());
        message += kWorkerEnd;
        // Sent in one go after the last timed read. If zxing-cpp aborts in any of the reads, the
        // bench gets no partial answer, just a closed pipe.
        WriteAll(out, message);
    }
    // _exit rather than exit, so that the child neither runs the exit handlers nor flushes the
    // output buffers that it inherited from the bench.
    _exit(0);
}

// zxing-cpp in a long-lived worker process: Debian's build aborts on an internal assertion for
// some images, which must count as unread instead of ending the benchmark. The worker reads
// many images; after a crash (or a read silent for kSilenceSeconds) it is started again.
class ZxingReader : public BarcodeTool {
public:
    ZxingReader() {
        std::signal(SIGPIPE, SIG_IGN);  // a dead worker shows as a failed write, not a signal
        // Forks at construction, so tools built before any images give the worker a small memory
        // image.
        Start();
    }
    ~ZxingReader() override { Stop(false); }
    const char* Name() const override { return "zxing-cpp"; }
    bool Reads(const std::string& symbology) const override {
        // Add-ons have no entry in ZxingFormats, but they come along with the EAN/UPC text and are
        // split off in Read.
        return ZxingFormats().count(symbology) > 0 || symbology == "addon2" || symbology == "addon5";
    }

    // One request out, one answer back. If the answer fails, the worker is killed and the result
    // has no barcodes and no times, with crashed set; the next call starts a new worker.
    ToolRead Read(const GreyImage& image, const ReadRequest& request) override {
        ToolRead read;
        // No worker is running after a crash or a failed start.
        if (worker_ <= 0) Start();
        std::string names;
        for (const std::string& name : request.symbologies) names += (names.empty() ? "" : ",") + name;
        WorkerRequest header{image.width, image.height, request.count, request.timedReads,
                             static_cast<int32_t>(names.size())};
        std::string message(reinterpret_cast<const char*>(&header), sizeof header);
        message += names;
        message.append(image.pixels.begin(), image.pixels.end());
        WriteAll(toWorker_, message);
        std::string answer;
        if (!ReadAnswer(answer)) {
            Stop(true);
            read.crashed = true;
            return read;
        }
        size_t line = answer.find('\n');
        std::stringstream times(answer.substr(0, line));
        for (double seconds; times >> seconds;) read.seconds.push_back(seconds);
        // Each line holds a name, the text and the bytes. In qrcode, 4142, 4142 both hex fields
        // decode to AB. A line that lacks a separator ends the parsing, and what was read before
        // it is kept.
        for (size_t at = line + 1; at < answer.size();) {
            size_t nameEnd = answer.find('\t', at);
            size_t textEnd = answer.find('\t', nameEnd + 1);
            size_t bytesEnd = answer.find('\n', textEnd + 1);
            if (nameEnd == std::string::npos || textEnd == std::string::npos || bytesEnd == std::string::npos) break;
            std::string name = answer.substr(at, nameEnd - at);
            std::string text = FromHex(answer.substr(nameEnd + 1, textEnd - nameEnd - 1));
            std::string bytes = FromHex(answer.substr(textEnd + 1, bytesEnd - textEnd - 1));
            // Retail codes use the text, which carries the add-on digits; the others use the raw
            // bytes, so no character conversion gets into the comparison.
            if (IsRetail(name)) AddRetail(read.found, name, text);
            else read.found.push_back({{{name, bytes}}});
            at = bytesEnd + 1;
        }
        return read;
    }

private:
    // The worker sends nothing until the untimed read and all timed reads are done, so this time
    // must cover them together. Raising --repeat uses up more of it.
    static constexpr int kSilenceSeconds = 120;

    // Sets up one pipe for each direction and forks. On failure worker_ stays at or returns to -1,
    // and the next Read tries again.
    void Start() {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0) return;
        if (pipe(fromChild) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        worker_ = fork();
        if (worker_ == 0) {
            // The child must drop its copy of the bench's writing end, or its own input would
            // never reach an end when the bench closes the pipe.
            close(toChild[1]);
            close(fromChild[0]);
            ZxingWorkerLoop(toChild[0], fromChild[1]);
        }
        // Likewise the bench gives up the worker's ends. With fromChild[1] still open here, a dead
        // worker would not show as end of input in ReadAnswer.
        close(toChild[0]);
        close(fromChild[1]);
        toWorker_ = toChild[1];
        fromWorker_ = fromChild[0];
        // The fork failed, so Stop has no process to wait for and just closes the two remaining
        // pipe ends.
        if (worker_ < 0) Stop(false);
    }

    // Closing the pipes comes first: an idle worker sees its input end and leaves by itself, so
    // the wait returns. A worker that may be stuck in a read does not look at its input, hence the
    // kill. The parameter hides the system function of the same name, which is why that is called
    // with ::.
    void Stop(bool kill) {
        if (toWorker_ >= 0) close(toWorker_);
        if (fromWorker_ >= 0) close(fromWorker_);
        toWorker_ = fromWorker_ = -1;
        if (worker_ > 0) {
            if (kill) ::kill(worker_, SIGKILL);
            // Collects the exit status; without it each crashed worker would remain as a zombie
            // process until the bench ends.
            waitpid(worker_, nullptr, 0);
        }
        worker_ = -1;
    }

    // Reads up to the end marker; false when the worker died or stayed silent too long.
    bool ReadAnswer(std::string& answer) {
        // Leaves out the terminating zero of the array, which is not sent: 4 characters.
        const size_t endLength = sizeof kWorkerEnd - 1;
        char buffer[4096];
        // The marker may arrive split over two reads, so the end of the whole answer is compared,
        // not the latest piece.
        while (answer.size() < endLength || answer.compare(answer.size() - endLength, endLength, kWorkerEnd) != 0) {
            pollfd wait{fromWorker_, POLLIN, 0};
            // 0 means that the time ran out, a negative value that poll failed; both count as a
            // lost worker.
            if (poll(&wait, 1, kSilenceSeconds * 1000) <= 0) return false;
            ssize_t n = read(fromWorker_, buffer, sizeof buffer);
            // 0 is the end of input, meaning that the worker has gone.
            if (n <= 0) return false;
            answer.append(buffer, static_cast<size_t>(n));
        }
        answer.resize(answer.size() - endLength);
        return true;
    }

    pid_t worker_ = -1;
    int toWorker_ = -1;
    int fromWorker_ = -1;
};

// Keeps one scanner for all reads; its settings last from one read to the next, so ReadOnce starts
// by resetting them.
class ZbarReader : public InProcessTool {
public:
    ZbarReader() : scanner_(zbar_image_scanner_create()) {}
    ~ZbarReader() override { zbar_image_scanner_destroy(scanner_); }
    const char* Name() const override { return "ZBar"; }
    bool Reads(const std::string& symbology) const override { return Types().count(symbology) > 0; }

protected:
    std::vector<FoundBarcode> ReadOnce(const GreyImage& image, const ReadRequest& request, double& seconds) override {
        // ZBAR_NONE addresses all symbologies at once. For a request with names everything goes
        // off first, and the loop then only turns types on. Turning types off inside the loop
        // would go wrong, because ean13 and upca share ZBAR_EAN13: with just ean13 asked for, the
        // upca entry would switch it off again.
        zbar_image_scanner_set_config(scanner_, ZBAR_NONE, ZBAR_CFG_ENABLE, request.symbologies.empty() ? 1 : 0);
        for (const auto& entry : Types()) {
            bool on = request.symbologies.empty() || request.symbologies.count(entry.first);
            for (zbar_symbol_type_t type : entry.second) {
                if (on) zbar_image_scanner_set_config(scanner_, type, ZBAR_CFG_ENABLE, 1);
            }
        }
        // Asks for the QR code's bytes as stored, without conversion to another character set.
        zbar_image_scanner_set_config(scanner_, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
        zbar_image_t* zimage = zbar_image_create();
        zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
        zbar_image_set_size(zimage, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
        // The null cleanup handler leaves the pixels with the GreyImage, which must outlive
        // zimage.
        zbar_image_set_data(zimage, image.pixels.data(), image.pixels.size(), nullptr);
        auto start = Clock::now();
        zbar_scan_image(scanner_, zimage);
        seconds = SecondsSince(start);
        std::vector<FoundBarcode> found;
        // The symbols belong to zimage, so their data is copied into found before the image is
        // destroyed.
        for (const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage); symbol; symbol = zbar_symbol_next(symbol)) {
            Collect(symbol, found);
        }
        zbar_image_destroy(zimage);
        return found;
    }

private:
    static const std::map<std::string, std::vector<zbar_symbol_type_t>>& Types() {
        // upca lists two types because a UPC-A symbol may be reported as an EAN-13 with a leading
        // 0; AddRetail then adds the upca reading.
        static const std::map<std::string, std::vector<zbar_symbol_type_t>> kTypes = {
            {"codabar", {ZBAR_CODABAR}}, {"code39", {ZBAR_CODE39}}, {"code93", {ZBAR_CODE93}},
            {"code128", {ZBAR_CODE128}}, {"ean8", {ZBAR_EAN8}}, {"ean13", {ZBAR_EAN13}}, {"itf", {ZBAR_I25}},
            {"pdf417", {ZBAR_PDF417}}, {"qrcode", {ZBAR_QRCODE}}, {"upca", {ZBAR_UPCA, ZBAR_EAN13}},
            {"upce", {ZBAR_UPCE}}, {"addon2", {ZBAR_EAN2}}, {"addon5", {ZBAR_EAN5}}};
        return kTypes;
    }

    // ZBar reports a code with an add-on as one composite symbol. This goes down into its parts
    // and adds those, not the composite: an EAN-13 with two extra digits gives an ean13 and an
    // addon2.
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
        // A type without a name here is dropped and so does not count as a false result.
        if (name == kNames.end()) return;
        // Copied by length, so zero bytes in the contents survive.
        std::string text(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
        if (IsRetail(name->second)) AddRetail(found, name->second, text);
        else found.push_back({{{name->second, text}}});
    }

    zbar_image_scanner_t* scanner_;
};

// libdmtx reads Data Matrix only, within a search budget per read (DMTX_TIMEOUT_MS, default
// 3000 ms): without one it may search a large page for minutes.
class DmtxReader : public InProcessTool {
public:
    DmtxReader() {
        const char* budget = std::getenv("DMTX_TIMEOUT_MS");
        // An unset, non-numeric, zero or negative value falls back to 3000.
        timeoutMs_ = budget != nullptr && std::atol(budget) > 0 ? std::atol(budget) : 3000;
    }
    const char* Name() const override { return "libdmtx"; }
    bool Reads(const std::string& symbology) const override { return symbology == "datamatrix"; }
    // Makes the bench leave this tool out of images without a Data Matrix symbol, except in
    // only:NAME mode.
    bool OnlyOnItsSymbologies() const override { return true; }

protected:
    std::vector<FoundBarcode> ReadOnce(const GreyImage& image, const ReadRequest& request, double& seconds) override {
        std::vector<FoundBarcode> found;
        seconds = 0;
        if (image.width < 2 || image.height < 2) return found;  // libdmtx aborts on a 1-pixel image
        // The library takes a writable pointer but does not write through it.
        DmtxImage* pixels = dmtxImageCreate(const_cast<uint8_t*>(image.pixels.data()), image.width, image.height,
                                            DmtxPack8bppK);
        if (pixels == nullptr) return found;
        dmtxImageSetProp(pixels, DmtxPropImageFlip, DmtxFlipNone);
        // Here the time also covers creating and destroying the decoder, not just the search.
        auto start = Clock::now();
        DmtxDecode* decode = dmtxDecodeCreate(pixels, 1);
        if (decode != nullptr) {
            dmtxDecodeSetProp(decode, DmtxPropFnc1, 232);  // FNC1 as the byte our reader reports
            // Set once per read, so all regions share one budget; it does not start again after a
            // symbol is found.
            DmtxTime deadline = dmtxTimeAdd(dmtxTimeNow(), timeoutMs_);
            // With a count over 99 the number found no longer ends the loop; it runs until no
            // region is left or the deadline passes.
            const size_t wanted = request.count > 99 ? SIZE_MAX : static_cast<size_t>(std::max(request.count, 1));
            while (found.size() < wanted) {
                DmtxRegion* region = dmtxRegionFindNext(decode, &deadline);
                if (region == nullptr) break;
                // A region that cannot be decoded adds nothing and does not count towards wanted;
                // the search moves on to the next one.
                if (DmtxMessage* message = dmtxDecodeMatrixRegion(decode, region, DmtxUndefined)) {
                    std::string text(reinterpret_cast<const char*>(message->output), message->outputIdx);
                    found.push_back({{{"datamatrix", text}}});
                    dmtxMessageDestroy(&message);
                }
                // The region is released whether or not it gave a message.
                dmtxRegionDestroy(&region);
            }
            dmtxDecodeDestroy(&decode);
        }
        seconds = SecondsSince(start);
        dmtxImageDestroy(&pixels);
        return found;
    }

private:
    long timeoutMs_;
};

}  // namespace

// Restores the zeros that UPC-E leaves out, turning 8 digits into the 12 of UPC-A. The first and
// last digits stay in place, and the sixth of the middle digits tells where the zeros go. A text
// of another length is returned unchanged.
std::string ExpandUpcE(const std::string& text) {
    if (text.size() != 8) return text;
    std::string d = text.substr(1, 6);
    char system = text[0], check = text[7];
    // Each form adds up to 12 digits. 01234531 has the middle digits 123453, and the final 3 gives
    // 0, 123, 00000, 45, 1, so 012300000451. 01234565 ends its middle part in 6 and takes the
    // default: 0, 12345, 0000, 6, 5, so 012345000065.
    switch (d[5]) {
    case '0': case '1': case '2': return std::string(1, system) + d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3) + check;
    case '3': return std::string(1, system) + d.substr(0, 3) + "00000" + d.substr(3, 2) + check;
    case '4': return std::string(1, system) + d.substr(0, 4) + "00000" + d[4] + check;
    default: return std::string(1, system) + d.substr(0, 5) + "0000" + d[5] + check;
    }
}

// The order here is the order in which the bench runs the tools on an image and passes their names
// to the report.
std::vector<std::unique_ptr<BarcodeTool>> MakeTools() {
    std::vector<std::unique_ptr<BarcodeTool>> tools;
    tools.push_back(std::make_unique<OurReader>());
    tools.push_back(std::make_unique<ZxingReader>());
    tools.push_back(std::make_unique<ZbarReader>());
    tools.push_back(std::make_unique<DmtxReader>());
    return tools;
}
