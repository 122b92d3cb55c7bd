// kivbarcode: reads the barcodes in image and PDF files and prints one line (or JSON object) each.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KivBARCODE.h"
#include "cli/Symbologies.h"

namespace {

constexpr char kUsage[] = R"(Usage: kivbarcode [OPTIONS] FILE...
Reads the barcodes in each FILE (BMP, PNG, JPEG, TIFF or PDF) and prints one line per barcode:
FILE, page, symbology and text, separated by tabs. Bytes that do not print are escaped (\t, \n,
\r, \\, \xHH); text that is not valid UTF-8 is escaped byte by byte.

Options:
  -s, --symbologies LIST  symbologies to read, comma-separated (default: all):
                          code39 code128 code93 code11 codabar itf ean13 ean8 upca upce
                          addon2 addon5 pdf417 datamatrix qrcode postnet planet rm4scc
                          australiapost intelligentmail, or all
  -d, --directions LIST   scan directions, comma-separated: right, left, up, down or all
                          (default: all; a symbol is found in the direction it reads)
  -i, --interval N        pixels between scan lines (default 3)
  -t, --threshold N       grey threshold 1-255; 0 = automatic passes (default 0)
  -n, --count N           barcodes to look for; the passes stop once this many are found
                          (default 100)
  -p, --page N            read only page N of a multi-page TIFF or PDF (default 0: every page)
  -r, --rect L,T,R,B      scan only this pixel rectangle (inclusive)
  -e, --error-check       verify optional check characters (Code 39, Code 11, Interleaved 2 of 5)
  -o, --option NAME=VALUE set a named option, e.g. QZREDUCER=2, DILATE=1, THRESHOLD_FROM=60,
                          THRESHOLD_TO=200, THRESHOLD_STEP=20, PDF_RENDER_DPI=200 (repeatable)
      --json              print one JSON object per barcode instead of a line
  -q, --quiet             no progress line on a terminal
  -h, --help              print this help

Exit status: 0 when a barcode was found, 1 when none was, 2 on an error (message on stderr).
)";

struct Settings {
    std::vector<std::string> files;
    std::vector<std::string> symbologies;
    bool directions[4] = {true, true, true, true};  // right, left, up, down
    int32_t interval = 3;
    int32_t threshold = 0;
    int32_t count = 100;
    int32_t page = 0;
    bool hasRect = false;
    int32_t rect[4] = {0, 0, 0, 0};
    bool errorCheck = false;
    std::vector<std::pair<std::string, int32_t>> options;
    bool json = false;
    bool quiet = false;
};

std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

bool ParseInteger(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "kivbarcode: %s\nTry 'kivbarcode --help'.\n", message.c_str());
    std::exit(2);
}

bool KnownSymbology(const std::string& name) {
    if (name == "all") return true;
    for (const SymbologyName& entry : kSymbologyNames) {
        if (name == entry.name) return true;
    }
    return false;
}

void ParseDirections(const std::string& list, Settings& settings) {
    static const char* const kNames[] = {"right", "left", "up", "down"};
    for (bool& enabled : settings.directions) enabled = false;
    for (const std::string& item : SplitList(list)) {
        bool known = false;
        for (int i = 0; i < 4; ++i) {
            if (item == kNames[i] || item == "all") {
                settings.directions[i] = true;
                known = true;
            }
        }
        if (!known) UsageError("unknown direction '" + item + "'");
    }
}

void ParseRect(const std::string& text, Settings& settings) {
    std::vector<std::string> parts = SplitList(text);
    if (parts.size() != 4) UsageError("--rect needs L,T,R,B");
    for (int i = 0; i < 4; ++i) {
        if (!ParseInteger(parts[i], settings.rect[i])) UsageError("bad rectangle value '" + parts[i] + "'");
    }
    settings.hasRect = true;
}

Settings ParseArguments(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        // Options taking a value accept "--name=value", "--name value" and "-x value".
        auto takeValue = [&](const char* name) {
            size_t eq = arg.find('=');
            if (arg.rfind("--", 0) == 0 && eq != std::string::npos) return arg.substr(eq + 1);
            if (i + 1 >= argc) UsageError(std::string("option ") + name + " needs a value");
            return std::string(argv[++i]);
        };
        auto is = [&](const char* shortName, const char* longName) {
            return arg == shortName || arg == longName || arg.rfind(std::string(longName) + "=", 0) == 0;
        };
        auto integer = [&](const char* name) {
            int32_t parsed = 0;
            std::string text = takeValue(name);
            if (!ParseInteger(text, parsed)) UsageError(std::string("bad number '") + text + "' for " + name);
            return parsed;
        };
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (is("-s", "--symbologies")) {
            for (const std::string& name : SplitList(takeValue("--symbologies"))) {
                if (!KnownSymbology(name)) UsageError("unknown symbology '" + name + "'");
                settings.symbologies.push_back(name);
            }
        } else if (is("-d", "--directions")) {
            ParseDirections(takeValue("--directions"), settings);
        } else if (is("-i", "--interval")) {
            settings.interval = integer("--interval");
        } else if (is("-t", "--threshold")) {
            settings.threshold = integer("--threshold");
        } else if (is("-n", "--count")) {
            settings.count = integer("--count");
        } else if (is("-p", "--page")) {
            settings.page = integer("--page");
        } else if (is("-r", "--rect")) {
            ParseRect(takeValue("--rect"), settings);
        } else if (arg == "-e" || arg == "--error-check") {
            settings.errorCheck = true;
        } else if (is("-o", "--option")) {
            std::string option = takeValue("--option");
            size_t eq = option.find('=');
            int32_t parsed = 0;
            if (eq == std::string::npos || eq == 0 || !ParseInteger(option.substr(eq + 1), parsed)) {
                UsageError("--option needs NAME=INTEGER, got '" + option + "'");
            }
            settings.options.emplace_back(option.substr(0, eq), parsed);
        } else if (arg == "--json") {
            settings.json = true;
        } else if (arg == "-q" || arg == "--quiet") {
            settings.quiet = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) settings.files.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            UsageError("unknown option '" + arg + "'");
        } else {
            settings.files.push_back(arg);
        }
    }
    if (settings.files.empty()) UsageError("no file given");
    if (settings.symbologies.empty()) settings.symbologies.push_back("all");
    return settings;
}

void Configure(ReaderHandle reader, const Settings& settings) {
    for (const std::string& name : settings.symbologies) {
        for (const SymbologyName& entry : kSymbologyNames) {
            if (name == "all" || name == entry.name) entry.enable(reader, 1);
        }
    }
    fSetScanRight(reader, settings.directions[0]);
    fSetScanLeft(reader, settings.directions[1]);
    fSetScanUp(reader, settings.directions[2]);
    fSetScanDown(reader, settings.directions[3]);
    fSetScanInterval(reader, settings.interval);
    fSetThresholdLevel(reader, settings.threshold);
    fSetBarcodesToRead(reader, settings.count);
    fSetScanPage(reader, settings.page);
    fSetErrorCheck(reader, settings.errorCheck);
    if (settings.hasRect) fSetScanRect(reader, settings.rect[0], settings.rect[1], settings.rect[2], settings.rect[3]);
    for (const auto& option : settings.options) fSetOption(reader, option.first.c_str(), option.second);
}

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    if (length == 2 && lead < 0xC2) return 0;  // overlong
    return length;
}

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string EscapeForLine(const std::string& text) {
    bool utf8 = IsValidUtf8(text);
    std::string out;
    char hex[8];
    for (char c : text) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && !utf8)) {
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    char hex[8];
    for (char c : text) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\u%04x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string Hex(const std::string& text) {
    std::string out;
    char hex[4];
    for (char c : text) {
        std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(c));
        out += hex;
    }
    return out;
}

std::string ResultText(ReaderHandle reader, int32_t index) {
    int32_t needed = fGetBarcodeString(reader, index, nullptr, 0);
    if (needed <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(needed));
    if (fGetBarcodeString(reader, index, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) return {};
    return std::string(buffer.data(), buffer.size() - 1);
}

void PrintResult(ReaderHandle reader, int32_t index, const std::string& file, const Settings& settings) {
    std::string text = ResultText(reader, index);
    int32_t type = fGetBarcodeType(reader, index);
    int32_t page = fGetBarcodePage(reader, index);
    if (!settings.json) {
        std::printf("%s\t%d\t%s\t%s\n", EscapeForLine(file).c_str(), page, SymbologyNameOf(type),
                    EscapeForLine(text).c_str());
        return;
    }
    int16_t c[8];
    fGetBarcodeBoundStart(reader, index, &c[0], &c[1], &c[2], &c[3]);
    fGetBarcodeBoundEnd(reader, index, &c[4], &c[5], &c[6], &c[7]);
    std::string line = "{\"file\":" + JsonString(IsValidUtf8(file) ? file : EscapeForLine(file)) +
                       ",\"page\":" + std::to_string(page) + ",\"symbology_id\":" + std::to_string(type) +
                       ",\"symbology\":" + JsonString(SymbologyNameOf(type)) +
                       ",\"text\":" + (IsValidUtf8(text) ? JsonString(text) : std::string("null")) +
                       ",\"bytes_hex\":\"" + Hex(text) + "\"" +
                       ",\"direction\":" + std::to_string(fGetBarcodeDirection(reader, index)) + ",\"corners\":[";
    for (int k = 0; k < 4; ++k) {
        line += (k ? ",[" : "[") + std::to_string(c[2 * k]) + "," + std::to_string(c[2 * k + 1]) + "]";
    }
    line += "]";
    if (type == KIV_DATAMATRIX) {
        line += ",\"datamatrix\":{\"columns\":" + std::to_string(fGetBarcodeParams(reader, index, "DM_DIM1")) +
                ",\"rows\":" + std::to_string(fGetBarcodeParams(reader, index, "DM_DIM2")) +
                ",\"errors_corrected\":" +
                std::to_string(fGetBarcodeParams(reader, index, "DM_NUM_ERRORS_CORRECTED")) + "}";
    }
    std::printf("%s}\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings = ParseArguments(argc, argv);
    ReaderHandle reader = fCreateReader();
    if (reader == 0) {
        std::fputs("kivbarcode: cannot create a reader\n", stderr);
        return 2;
    }
    Configure(reader, settings);
    bool progress = !settings.quiet && settings.files.size() > 1 && isatty(STDERR_FILENO);
    bool found = false;
    bool failed = false;
    for (size_t f = 0; f < settings.files.size(); ++f) {
        const std::string& file = settings.files[f];
        if (progress) std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", f + 1, settings.files.size(), file.c_str());
        int32_t count = fReadBarcode(reader, file.c_str());
        if (count < 0) {
            char error[1000] = {};
            fGetErrorText(reader, error, sizeof error);
            if (progress) std::fputs("\r\033[K", stderr);
            std::fprintf(stderr, "kivbarcode: %s: %s\n", file.c_str(), error);
            failed = true;
            continue;
        }
        if (progress && count > 0) std::fputs("\r\033[K", stderr);
        for (int32_t i = 0; i < count; ++i) PrintResult(reader, i, file, settings);
        std::fflush(stdout);
        found = found || count > 0;
    }
    if (progress) std::fputs("\r\033[K", stderr);
    fDestroyReader(reader);
    return failed ? 2 : found ? 0 : 1;
}
