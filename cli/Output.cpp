/*
 * Turns the results held by a reader into text, one tab-separated line or one JSON object per
 * barcode. FormatResults walks the results, fetches the raw bytes of each and passes them on to
 * the chosen form. Both forms convert the bytes to UTF-8 first and escape them afterwards, and
 * JSON also carries the untouched bytes in hex. Nothing is kept between calls.
 */
#include "cli/Output.h"

#include <cstdio>
#include <map>
#include <vector>

#include "cli/Symbologies.h"

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    // The high bits of the first byte give the length: C3 shifted right by 5 is 6, so two bytes. A
    // continuation byte such as A9 fits no pattern and gives 0.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    // At the last byte of the text there is no second one, so the first stands in to keep the
    // index in range. The tests below use it only for lengths 3 and 4, where a second byte exists.
    uint32_t second = byte(i + 1 < text.size() ? i + 1 : i);
    // C1 BF, for example, would encode 7F, which a single byte can hold.
    if (length == 2 && lead < 0xC2) return 0;                         // overlong
    if (length == 3 && lead == 0xE0 && second < 0xA0) return 0;       // overlong
    if (length == 3 && lead == 0xED && second >= 0xA0) return 0;      // surrogate
    if (length == 4 && lead == 0xF0 && second < 0x90) return 0;       // overlong
    if (length == 4 && (lead > 0xF4 || (lead == 0xF4 && second >= 0x90))) return 0;  // past U+10FFFF
    return length;
}

// Bytes from 80 up are copied as they are, so the caller must pass valid UTF-8 for the result to
// be valid JSON.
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
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        // Without the cast a byte such as E9 could be a negative char and index before the table.
        out += kDigits[static_cast<uint8_t>(c) >> 4];
        out += kDigits[static_cast<uint8_t>(c) & 15];
    }
    return out;
}

std::string ResultText(ReaderHandle reader, int32_t index) {
    // The first call, with no buffer, asks for the size including the terminating null; the second
    // fills a buffer of that size. A failure of either gives an empty text.
    int32_t needed = fGetBarcodeString(reader, index, nullptr, 0);
    if (needed <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(needed));
    if (fGetBarcodeString(reader, index, buffer.data(), static_cast<uint32_t>(buffer.size())) != 0) return {};
    // Built by length, so null bytes within the data survive and only the terminator is dropped.
    return std::string(buffer.data(), buffer.size() - 1);
}

std::string JsonLine(ReaderHandle reader, int32_t index, const std::string& file, const std::string& text,
                     int32_t type, int32_t page) {
    int16_t c[8];
    fGetBarcodeBoundStart(reader, index, &c[0], &c[1], &c[2], &c[3]);
    fGetBarcodeBoundEnd(reader, index, &c[4], &c[5], &c[6], &c[7]);
    // A file name that is not UTF-8 is escaped twice: its byte E9 becomes \xe9, and JsonString
    // then doubles the backslash.
    std::string line = "{\"file\":" + JsonString(IsValidUtf8(file) ? file : EscapeForLine(file)) + ",\"page\":" + std::to_string(page) +
                       ",\"symbology_id\":" + std::to_string(type) + ",\"symbology\":" +
                       JsonString(SymbologyNameOf(type)) + ",\"text\":" + JsonString(TextAsUtf8(text)) +
                       ",\"bytes_hex\":\"" + Hex(text) + "\"" +
                       ",\"direction\":" + std::to_string(fGetBarcodeDirection(reader, index)) + ",\"corners\":[";
    // Polygon order: the start edge (points 1, 2) then the stop edge walked back (points 4, 3).
    static constexpr int kPolygonOrder[] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k) {
        int point = kPolygonOrder[k];
        // Each point takes two places in c, so the third corner, point 3, is c[6] and c[7].
        line += (k ? ",[" : "[") + std::to_string(c[2 * point]) + "," + std::to_string(c[2 * point + 1]) + "]";
    }
    line += "]";
    if (type == KIV_DATAMATRIX) {
        line += ",\"datamatrix\":{\"columns\":" + std::to_string(fGetBarcodeParams(reader, index, "DM_DIM1")) +
                ",\"rows\":" + std::to_string(fGetBarcodeParams(reader, index, "DM_DIM2")) +
                ",\"errors_corrected\":" +
                std::to_string(fGetBarcodeParams(reader, index, "DM_NUM_ERRORS_CORRECTED")) + "}";
    }
    return line + "}\n";
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// ISO-8859-1 codes equal the first 256 Unicode code points, so each high byte becomes two: E9
// gives C0 | 3 = C3 and 80 | 29 = A9.
std::string TextAsUtf8(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return bytes;
    std::string out;
    for (char c : bytes) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// The result holds no raw tab or line break, which keeps one barcode to one line of fixed fields.
// The backslash is doubled so that escapes stay distinct from data. A single invalid sequence
// makes every high byte in the text appear as \xNN.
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

std::string FormatResults(ReaderHandle reader, const std::string& file, const Settings& settings, bool& found) {
    std::string out;
    std::map<int32_t, int32_t> printedOnPage;
    int32_t count = fGetNumBarcodes(reader);
    for (int32_t i = 0; i < count; ++i) {
        int32_t page = fGetBarcodePage(reader, i);
        // The count is compared before it is raised: with a limit of 1, the first result on a page
        // sees 0 and is printed, the second sees 1 and is skipped.
        if (printedOnPage[page]++ >= settings.count) continue;
        // Only ever set, never cleared, so the caller must start it at false.
        found = true;
        std::string text = ResultText(reader, i);
        int32_t type = fGetBarcodeType(reader, i);
        if (settings.json) {
            out += JsonLine(reader, i, file, text, type, page);
        } else {
            out += EscapeForLine(file) + "\t" + std::to_string(page) + "\t" + SymbologyNameOf(type) + "\t" +
                   EscapeForLine(TextAsUtf8(text)) + "\n";
        }
    }
    return out;
}
