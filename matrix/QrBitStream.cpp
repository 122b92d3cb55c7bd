/*
 * Turns corrected codewords into text, one segment at a time. DecodeQrBitStream reads a 4-bit mode
 * and hands its single BitReader to the function for that mode, which reads a character count,
 * then the characters, and appends them to the text. The reader's position is the only link
 * between segments, so each function must consume exactly the bits of its own segment, or the next
 * mode is read from the wrong place. Segment functions may leave partial text behind on failure;
 * the caller clears it.
 */
#include "matrix/QrBitStream.h"

#include "matrix/QrSymbol.h"

namespace {

// A character's position here is its value in the stream, 0 to 44, so the order must not change.
constexpr char kAlphanumericTable[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Reads bits most significant first; never past the last codeword.
class BitReader {
public:
    BitReader(const int32_t* codewords, int32_t count) : codewords_(codewords), count_(count) {}
    int64_t Remaining() const { return 8 * static_cast<int64_t>(count_) - position_; }
    // A refused read moves nothing and leaves value as it was. The limit of 31 bits keeps the
    // result non-negative in an int32_t.
    bool Read(int32_t bits, int32_t& value) {
        if (bits < 0 || bits > 31 || Remaining() < bits) return false;
        value = 0;
        for (int32_t i = 0; i < bits; ++i) {
            // Only the low 8 bits of a codeword count. Position 10, for example, is codeword 1,
            // shifted right by 5.
            const int32_t byte = codewords_[position_ >> 3] & 0xFF;
            value = (value << 1) | ((byte >> (7 - (position_ & 7))) & 1);
            ++position_;
        }
        return true;
    }

private:
    const int32_t* codewords_;
    int32_t count_;
    int64_t position_ = 0;
};

// Bits of a segment's character count for the version: versions 1-9, 10-26, 27-40.
int32_t CountBits(int32_t version, int32_t small, int32_t medium, int32_t large) {
    if (version <= 9) return small;
    if (version <= 26) return medium;
    return large;
}

// Pads but never cuts: 12 in 3 digits gives "012", while 1000 stays "1000".
void AppendPadded(std::string& text, int32_t value, int32_t digits) {
    std::string number = std::to_string(value);
    if (static_cast<int32_t>(number.size()) < digits) number.insert(0, digits - number.size(), '0');
    text += number;
}

bool DecodeNumeric(BitReader& reader, int32_t version, std::string& text) {
    int32_t count = 0;
    if (!reader.Read(CountBits(version, 10, 12, 14), count)) return false;
    int32_t value = 0;
    // A count of 8 is read as groups of 3, 3 and 2 digits; the loop leaves 0, 1 or 2 for the
    // shorter reads below.
    for (; count >= 3; count -= 3) {
        if (!reader.Read(10, value)) return false;
        AppendPadded(text, value, 3);
    }
    if (count == 2) {
        if (!reader.Read(7, value)) return false;
        AppendPadded(text, value, 2);
    } else if (count == 1) {
        if (!reader.Read(4, value)) return false;
        AppendPadded(text, value, 1);
    }
    return true;
}

bool DecodeAlphanumeric(BitReader& reader, int32_t version, std::string& text) {
    int32_t count = 0;
    if (!reader.Read(CountBits(version, 9, 11, 13), count)) return false;
    int32_t value = 0;
    for (; count >= 2; count -= 2) {
        if (!reader.Read(11, value)) return false;
        // 45 * 45 = 2025: a first character beyond the table is written as NUL.
        text += value / 45 < 45 ? kAlphanumericTable[value / 45] : '\0';
        text += kAlphanumericTable[value % 45];
    }
    if (count == 1) {
        if (!reader.Read(6, value)) return false;
        // Six bits reach 63, so the remainder keeps the index inside the table.
        text += kAlphanumericTable[value % 45];
    }
    return true;
}

bool DecodeByte(BitReader& reader, int32_t version, std::string& text) {
    int32_t count = 0;
    if (!reader.Read(version <= 9 ? 8 : 16, count)) return false;
    // Checking the whole segment up front is what lets the loop ignore the result of Read.
    if (reader.Remaining() < 8 * static_cast<int64_t>(count)) return false;
    int32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        reader.Read(8, value);
        text += static_cast<char>(static_cast<uint8_t>(value));
    }
    return true;
}

bool DecodeKanji(BitReader& reader, int32_t version, std::string& text) {
    int32_t count = 0;
    if (!reader.Read(CountBits(version, 8, 10, 12), count)) return false;
    if (reader.Remaining() < 13 * static_cast<int64_t>(count)) return false;
    int32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        // 13 bits hold row * 192 + column. 0x0D9F is 3487, row 18 and column 31, so 0x121F +
        // 0x8140 gives 0x935F.
        reader.Read(13, value);
        // Shift JIS: 0x8140..0x9FFC below row 31, 0xE040..0xEBBF from it on.
        int32_t code = value / 192 * 256 + value % 192;
        code += value / 192 > 30 ? 0xC140 : 0x8140;
        text += static_cast<char>(static_cast<uint8_t>(code >> 8));
        text += static_cast<char>(static_cast<uint8_t>(code & 0xFF));
    }
    return true;
}

// GB 2312 characters (the Hanzi mode of the Chinese QR Code standard): a 4-bit subset, 1 for
// GB 2312, then the count and 13 bits per character; the two GB 2312 bytes are appended.
bool DecodeHanzi(BitReader& reader, int32_t version, std::string& text) {
    int32_t subset = 0, count = 0;
    if (!reader.Read(4, subset) || subset != 1) return false;
    if (!reader.Read(CountBits(version, 8, 10, 12), count)) return false;
    if (reader.Remaining() < 13 * static_cast<int64_t>(count)) return false;
    int32_t value = 0;
    for (int32_t i = 0; i < count; ++i) {
        reader.Read(13, value);
        // Here a row has 96 columns: 961 is row 10, column 1, so 0x0A01 + 0xA6A1 gives 0xB0A2.
        // Rows below 10 take the lower offset, so 0 gives 0xA1A1.
        int32_t code = value / 0x60 * 256 + value % 0x60;
        code += code < 0x0A00 ? 0xA1A1 : 0xA6A1;
        text += static_cast<char>(static_cast<uint8_t>(code >> 8));
        text += static_cast<char>(static_cast<uint8_t>(code & 0xFF));
    }
    return true;
}

// The leading bits tell the length: 0 means 8 bits in all, 10 means 16 and 11 means 24. The value
// is dropped, so later bytes are appended unconverted.
bool SkipEciDesignator(BitReader& reader) {
    int32_t bit = 0;
    int32_t skipped = 0;
    if (!reader.Read(1, bit)) return false;
    if (bit == 0) return reader.Read(7, skipped);
    if (!reader.Read(1, bit)) return false;
    return reader.Read(bit == 0 ? 14 : 22, skipped);
}

}  // namespace

bool DecodeQrBitStream(const int32_t* codewords, int32_t count, int32_t version, std::string& text) {
    text.clear();
    if ((codewords == nullptr && count != 0) || count < 0 || !IsValidQrVersion(version)) return false;
    BitReader reader(codewords, count);
    try {
        int32_t skipped = 0;
        // Fewer than 4 bits cannot hold a mode, so the stream then ends successfully without a
        // terminator.
        while (reader.Remaining() >= 4) {
            int32_t mode = 0;
            reader.Read(4, mode);
            bool ok = true;
            switch (mode) {
                case 0: return true;  // terminator
                case 1: ok = DecodeNumeric(reader, version, text); break;
                case 2: ok = DecodeAlphanumeric(reader, version, text); break;
                case 3: ok = reader.Read(16, skipped); break;  // structured append: index, total, parity
                case 4: ok = DecodeByte(reader, version, text); break;
                case 5: break;  // FNC1 in first position
                case 7:
                case 14:
                case 15: ok = SkipEciDesignator(reader); break;
                case 8: ok = DecodeKanji(reader, version, text); break;
                case 9: ok = reader.Read(8, skipped); break;  // FNC1 in second position: application indicator
                case 13: ok = DecodeHanzi(reader, version, text); break;
                default: ok = false; break;
            }
            if (!ok) {
                text.clear();
                return false;
            }
        }
        return true;
    } catch (...) {
        // Growing the string can throw; that too is reported as false with empty text.
        text.clear();
        return false;
    }
}
