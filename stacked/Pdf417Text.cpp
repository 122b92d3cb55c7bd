#include "stacked/Pdf417Text.h"

#include <vector>

namespace {

constexpr int32_t kLatchText = 900;
constexpr int32_t kLatchByte = 901;
constexpr int32_t kLatchNumeric = 902;
constexpr int32_t kShiftByte = 913;
constexpr int32_t kLatchByteSix = 924;

enum class SubMode { kAlpha, kLower, kMixed, kPunctuation };
enum class Mode { kText, kByte, kByteSix, kNumeric, kByteShift };

// Entries of the four text sub-mode tables: a character, or a latch or shift.
enum Control : int16_t {
    kLatchLower = -1,
    kLatchMixed = -2,
    kLatchAlpha = -3,
    kLatchPunctuation = -4,
    kShiftPunctuation = -5,
    kShiftAlpha = -6,
};

constexpr int16_t kAlphaTable[30] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O',
                                     'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', ' ', kLatchLower,
                                     kLatchMixed, kShiftPunctuation};
constexpr int16_t kLowerTable[30] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
                                     'p', 'q', 'r', 's', 't', 'u', 'v', 'w', 'x', 'y', 'z', ' ', kShiftAlpha,
                                     kLatchMixed, kShiftPunctuation};
constexpr int16_t kMixedTable[30] = {'0', '1', '2', '3',  '4', '5', '6', '7', '8', '9',
                                     '&', 13,  9,   ',',  ':', '#', '-', '.', '$', '/',
                                     '+', '%', '*', '=',  '^', kLatchPunctuation, ' ', kLatchLower,
                                     kLatchAlpha, kShiftPunctuation};
constexpr int16_t kPunctuationTable[30] = {';', '<', '>', '@', '[', '\\', ']', '_', '`', '~',
                                           '!', 13,  9,   ',', ':', 10,   '-', '.', '$', '/',
                                           '"', '|', '*', '(', ')', '?',  '{', '}', '\'', kLatchAlpha};

int16_t Lookup(SubMode subMode, int32_t value) {
    switch (subMode) {
        case SubMode::kAlpha: return kAlphaTable[value];
        case SubMode::kLower: return kLowerTable[value];
        case SubMode::kMixed: return kMixedTable[value];
        case SubMode::kPunctuation: return kPunctuationTable[value];
    }
    return kAlphaTable[value];
}

// Latches give the sub-mode they select; anything else leaves it.
bool LatchTarget(int16_t entry, SubMode& target) {
    switch (entry) {
        case kLatchLower: target = SubMode::kLower; return true;
        case kLatchMixed: target = SubMode::kMixed; return true;
        case kLatchAlpha: target = SubMode::kAlpha; return true;
        case kLatchPunctuation: target = SubMode::kPunctuation; return true;
        default: return false;
    }
}

bool ShiftTarget(int16_t entry, SubMode& target) {
    if (entry == kShiftPunctuation) {
        target = SubMode::kPunctuation;
        return true;
    }
    if (entry == kShiftAlpha) {
        target = SubMode::kAlpha;
        return true;
    }
    return false;
}

class TextDecoder {
public:
    explicit TextDecoder(std::string& out) : out_(out) {}

    void Reset() {
        subMode_ = SubMode::kAlpha;
        hasShift_ = false;
    }

    // One value below 900: two characters of 30 values each.
    void Decode(int32_t value) {
        const int16_t first = Lookup(hasShift_ ? shift_ : subMode_, value / 30);
        hasShift_ = false;
        SubMode secondMode = subMode_;
        SubMode target;
        if (LatchTarget(first, target)) {
            subMode_ = target;
            secondMode = target;
        } else if (ShiftTarget(first, target)) {
            secondMode = target;
        } else {
            out_.push_back(static_cast<char>(first));
        }
        const int16_t second = Lookup(secondMode, value % 30);
        if (LatchTarget(second, target)) {
            subMode_ = target;
        } else if (ShiftTarget(second, target)) {
            shift_ = target;
            hasShift_ = true;
        } else {
            out_.push_back(static_cast<char>(second));
        }
    }

private:
    std::string& out_;
    SubMode subMode_ = SubMode::kAlpha;
    SubMode shift_ = SubMode::kAlpha;
    bool hasShift_ = false;
};

// Byte compaction: groups of five values carry six bytes (base 900 to base 256); the values
// left over are one byte each. sixByteGroups (latch 924) also groups a final run of exactly five.
void DecodeByteSegment(const int16_t* values, int32_t count, bool sixByteGroups, std::string& out) {
    int32_t i = 0;
    while (sixByteGroups ? count - i >= 5 : count - i > 5) {
        uint64_t n = 0;
        for (int32_t j = 0; j < 5; ++j) n = n * 900 + static_cast<uint64_t>(values[i + j]);
        for (int32_t shift = 40; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
        i += 5;
    }
    for (; i < count; ++i) out.push_back(static_cast<char>(values[i] & 0xFF));
}

// Numeric compaction: groups of up to 15 base-900 values, each a decimal number behind a
// leading 1 that the encoder put in front to keep leading zeros.
void DecodeNumericSegment(const int16_t* values, int32_t count, std::string& out) {
    for (int32_t group = 0; group < count; group += 15) {
        const int32_t end = group + 15 < count ? group + 15 : count;
        std::vector<int32_t> digits;  // least significant first
        for (int32_t i = group; i < end; ++i) {
            int32_t carry = values[i];
            for (int32_t& digit : digits) {
                const int32_t v = digit * 900 + carry;
                digit = v % 10;
                carry = v / 10;
            }
            while (carry > 0) {
                digits.push_back(carry % 10);
                carry /= 10;
            }
        }
        // digits holds no leading zeros; the most significant digit is the encoder's 1.
        for (int32_t d = static_cast<int32_t>(digits.size()) - 2; d >= 0; --d) {
            out.push_back(static_cast<char>('0' + digits[d]));
        }
    }
}

}  // namespace

std::string FormatPdf417Text(const int16_t* values, int32_t count) {
    std::string out;
    TextDecoder text(out);
    Mode mode = Mode::kText;
    int32_t segmentStart = 0;  // first value after the latch of the open byte or numeric segment

    auto closeSegment = [&](int32_t end) {
        const int32_t length = end - segmentStart;
        if (mode == Mode::kNumeric) {
            DecodeNumericSegment(values + segmentStart, length, out);
        } else if (mode == Mode::kByte || mode == Mode::kByteSix) {
            DecodeByteSegment(values + segmentStart, length, mode == Mode::kByteSix, out);
        }
    };
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = values[i];
        if (v < 900 && v >= 0) {
            if (mode == Mode::kText) {
                text.Decode(v);
            } else if (mode == Mode::kByteShift) {
                out.push_back(static_cast<char>(v & 0xFF));
                mode = Mode::kText;
            }
            continue;
        }
        switch (v) {
            case kLatchText:
            case kLatchByte:
            case kLatchNumeric:
            case kLatchByteSix:
                closeSegment(i);
                mode = v == kLatchText ? Mode::kText
                       : v == kLatchByte ? Mode::kByte
                       : v == kLatchNumeric ? Mode::kNumeric
                                            : Mode::kByteSix;
                segmentStart = i + 1;
                if (v == kLatchText) text.Reset();
                break;
            case kShiftByte:
                // Only text compaction allows the shift; an open segment ends before it.
                closeSegment(i);
                mode = Mode::kByteShift;
                break;
            default:
                // Not interpreted: skipped in text mode, kept inside an open segment.
                break;
        }
    }
    closeSegment(count);
    return out;
}
