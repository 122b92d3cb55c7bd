/*
 * Maps the bits of a symbol's codewords to its modules and turns corrected data codewords into
 * text. The placement half walks a mapping matrix in diagonal sweeps, and the finished tables are
 * cached for the life of the process. The decoding half is a state machine: a loop picks a handler
 * by the current mode, and the handlers advance one shared read position, append to one text and
 * set the mode for the next round. The halves share only the size index, which selects both the
 * layout and the number of data codewords.
 */
#include "matrix/DmDecode.h"

#include <algorithm>
#include <array>

#include "matrix/DataMatrixSizeTable.h"

namespace {

// ----- module placement ------------------------------------------------------------------------

// Fills a mapping matrix with the standard's codeword shapes. Codeword numbers start at 2 so that
// 0 (unused) and 1 (filler) stay free.
class PlacementBuilder {
public:
    PlacementBuilder(int32_t rows, int32_t columns) {
        table_.rows = rows;
        table_.columns = columns;
        table_.entries.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0);
    }

    // Visits anchor cells two rows and two columns apart and numbers the shapes in the order it
    // meets them. In an 8 x 8 matrix the sweeps place (4,0), (2,2), (0,4), then (1,7), (3,5),
    // (5,3), (7,1), then (6,6): eight codewords for 64 modules. Works once per builder, since the
    // table is moved out at the end.
    PlacementTable Build() {
        const int32_t nrow = table_.rows;
        const int32_t ncol = table_.columns;
        int32_t codeword = 1;
        int32_t row = 4;
        int32_t column = 0;
        do {
            // Corner shapes go in before the sweep, which then finds their cells taken. In a 14 x
            // 14 matrix a sweep starts at (12,0): that is row nrow - 2 and 14 % 4 is 2, so corner
            // two covers (12,0) and no regular shape is anchored there.
            if (row == nrow && column == 0) CornerOne(++codeword);
            if (row == nrow - 2 && column == 0 && ncol % 4 != 0) CornerTwo(++codeword);
            if (row == nrow - 2 && column == 0 && ncol % 8 == 4) CornerThree(++codeword);
            if (row == nrow + 4 && column == 2 && ncol % 8 == 0) CornerFour(++codeword);
            // Up and to the right.
            do {
                // A sweep may start or run outside the matrix, so the range tests must come before
                // Entry, which has none.
                if (row < nrow && column >= 0 && Entry(row, column) == 0) Shape(row, column, ++codeword);
                row -= 2;
                column += 2;
            } while (row >= 0 && column < ncol);
            row += 1;
            column += 3;
            // Down and to the left.
            do {
                if (row >= 0 && column < ncol && Entry(row, column) == 0) Shape(row, column, ++codeword);
                row += 2;
                column -= 2;
            } while (row < nrow && column >= 0);
            row += 3;
            column += 1;
        } while (row < nrow || column < ncol);
        // When the codewords leave a 2 x 2 rest, its diagonal is set to filler and the other two
        // cells stay 0. A 10 x 10 matrix has 100 modules, and 12 codewords fill 96 of them.
        if (Entry(nrow - 1, ncol - 1) == 0) {
            Entry(nrow - 1, ncol - 1) = 1;
            Entry(nrow - 2, ncol - 2) = 1;
        }
        return std::move(table_);
    }

private:
    uint16_t& Entry(int32_t row, int32_t column) {
        return table_.entries[static_cast<size_t>(row) * static_cast<size_t>(table_.columns) +
                              static_cast<size_t>(column)];
    }

    // One bit of a codeword; positions off the matrix wrap round as the standard lays down.
    void Module(int32_t row, int32_t column, int32_t codeword, int32_t bit) {
        const int32_t nrow = table_.rows;
        const int32_t ncol = table_.columns;
        // Rows wrap first because this can lower the column, which the next test then has to see.
        // With 10 rows, (-1, 2) becomes row 9 and column 2 + 4 - 14 % 8 = 0.
        if (row < 0) {
            row += nrow;
            column += 4 - ((nrow + 4) % 8);
        }
        if (column < 0) {
            column += ncol;
            row += 4 - ((ncol + 4) % 8);
        }
        // The column wrap can push a module below the last row (the 24-row matrices 36 and 44
        // wide); it belongs in the top rows, in the cells no other codeword takes.
        if (row >= nrow) row -= nrow;
        if (row < 0 || row >= nrow || column < 0 || column >= ncol) return;
        Entry(row, column) = static_cast<uint16_t>(10 * codeword + bit);
    }

    // The regular eight-module shape whose last bit lies at (row, column).
    void Shape(int32_t row, int32_t column, int32_t codeword) {
        // The bits run from the top row down, most significant first. The cell at (row - 2,
        // column) is left out: bit 6 of the next shape up the diagonal, anchored at (row - 2,
        // column + 2), lands there.
        Module(row - 2, column - 2, codeword, 1);
        Module(row - 2, column - 1, codeword, 2);
        Module(row - 1, column - 2, codeword, 3);
        Module(row - 1, column - 1, codeword, 4);
        Module(row - 1, column, codeword, 5);
        Module(row, column - 2, codeword, 6);
        Module(row, column - 1, codeword, 7);
        Module(row, column, codeword, 8);
    }

    // Three modules at the left of the bottom row, five around the top right corner.
    void CornerOne(int32_t codeword) {
        const int32_t nrow = table_.rows;
        const int32_t ncol = table_.columns;
        Module(nrow - 1, 0, codeword, 1);
        Module(nrow - 1, 1, codeword, 2);
        Module(nrow - 1, 2, codeword, 3);
        Module(0, ncol - 2, codeword, 4);
        Module(0, ncol - 1, codeword, 5);
        Module(1, ncol - 1, codeword, 6);
        Module(2, ncol - 1, codeword, 7);
        Module(3, ncol - 1, codeword, 8);
    }

    void CornerTwo(int32_t codeword) {
        const int32_t nrow = table_.rows;
        const int32_t ncol = table_.columns;
        Module(nrow - 3, 0, codeword, 1);
        Module(nrow - 2, 0, codeword, 2);
        Module(nrow - 1, 0, codeword, 3);
        Module(0, ncol - 4, codeword, 4);
        Module(0, ncol - 3, codeword, 5);
        Module(0, ncol - 2, codeword, 6);
        Module(0, ncol - 1, codeword, 7);
        Module(1, ncol - 1, codeword, 8);
    }

    void CornerThree(int32_t codeword) {
        const int32_t nrow = table_.rows;
        const int32_t ncol = table_.columns;
        Module(nrow - 3, 0, codeword, 1);
        Module(nrow - 2, 0, codeword, 2);
        Module(nrow - 1, 0, codeword, 3);
        Module(0, ncol - 2, codeword, 4);
        Module(0, ncol - 1, codeword, 5);
        Module(1, ncol - 1, codeword, 6);
        Module(2, ncol - 1, codeword, 7);
        Module(3, ncol - 1, codeword, 8);
    }

    // Joins both bottom corners to a 2 x 3 block at the top right. A 6 x 16 matrix needs it: the
    // first pair of sweeps ends at (10, 2), which is row nrow + 4.
    void CornerFour(int32_t codeword) {
        const int32_t nrow = table_.rows;
        const int32_t ncol = table_.columns;
        Module(nrow - 1, 0, codeword, 1);
        Module(nrow - 1, ncol - 1, codeword, 2);
        Module(0, ncol - 3, codeword, 3);
        Module(0, ncol - 2, codeword, 4);
        Module(0, ncol - 1, codeword, 5);
        Module(1, ncol - 3, codeword, 6);
        Module(1, ncol - 2, codeword, 7);
        Module(1, ncol - 1, codeword, 8);
    }

    PlacementTable table_;
};

// ----- data decoding -----------------------------------------------------------------------------

enum class Mode { kAscii, kC40, kText, kX12, kEdifact, kBase256 };

constexpr int32_t kPad = 129;
// Ends C40, Text and X12 when it stands first in a pair. In ASCII it has no effect, so a lone last
// one adds nothing.
constexpr int32_t kUnlatch = 254;
constexpr char kRecordSeparator = '\x1E';
constexpr char kGroupSeparator = '\x1D';
constexpr char kEndOfTransmission = '\x04';

// Holds a reference to the codewords, so the vector must outlive the decoder. The count must not
// exceed the vector's size, because reads are checked against the count alone.
class DataDecoder {
public:
    DataDecoder(const std::vector<int32_t>& codewords, int32_t count) : codewords_(codewords), count_(count) {}

    std::string Run() {
        // Every handler consumes at least one codeword, so the loop ends for any input.
        while (index_ < count_ && !stopped_) {
            switch (mode_) {
                case Mode::kAscii: Ascii(); break;
                case Mode::kC40:
                case Mode::kText:
                case Mode::kX12:
                    if (index_ == count_ - 1) Ascii();  // a lone last codeword is read as ASCII
                    else Triples();
                    break;
                case Mode::kEdifact:
                    if (index_ >= count_ - 2) Ascii();  // two or fewer left: ASCII
                    else Edifact();
                    break;
                case Mode::kBase256: Base256(); break;
            }
        }
        if (!trailer_.empty()) text_ += trailer_;
        return std::move(text_);
    }

private:
    // Past the end this yields 0 and does not advance, so handlers can ask for more codewords than
    // remain.
    int32_t Next() { return index_ < count_ ? codewords_[static_cast<size_t>(index_++)] & 0xFF : 0; }
    void Put(int32_t byte) { text_.push_back(static_cast<char>(byte & 0xFF)); }

    void Ascii() {
        // Taken before Next moves the position: a macro codeword counts only at the very start.
        const bool first = index_ == 0;
        const int32_t v = Next();
        // Examples: 66 gives 'A', 137 gives the digits "07", and 235 followed by 66 gives 66 + 127
        // = 193. Values that match no branch are consumed without output.
        if (v >= 1 && v <= 128) Put(v - 1);
        else if (v == kPad) stopped_ = true;
        else if (v >= 130 && v <= 229) {
            Put('0' + (v - 130) / 10);
            Put('0' + (v - 130) % 10);
        } else if (v == 230) Latch(Mode::kC40);
        else if (v == 231) mode_ = Mode::kBase256;
        else if (v == 232 || v == 234) Put(v);  // FNC1 and Reader Programming as markers
        else if (v == 233) index_ += 3;         // Structured Append: the symbol's place is not used
        else if (v == 235) Put((Next() + 127) % 256);
        else if ((v == 236 || v == 237) && first) Macro(v == 236 ? "05" : "06");
        else if (v == 238) mode_ = Mode::kX12;
        else if (v == 239) Latch(Mode::kText);
        else if (v == 240) mode_ = Mode::kEdifact;
        else if (v == 241) Eci();
    }

    // Drops a shift left pending by an earlier C40 or Text run, which would otherwise change the
    // meaning of the first new value. X12 does not use the shift, so its latch sets the mode
    // directly.
    void Latch(Mode mode) {
        mode_ = mode;
        shift_ = 0;
    }

    void Macro(const char* number) {
        text_ += "[)>";
        text_ += kRecordSeparator;
        text_ += number;
        text_ += kGroupSeparator;
        // Kept aside until Run has read all the data, since it closes the message. The braces make
        // a two-character string; parentheses would select the count-and-character constructor.
        trailer_ = std::string{kRecordSeparator, kEndOfTransmission};
    }

    // The marker, then the designator's one to three codewords as bytes.
    void Eci() {
        Put(241);
        const int32_t first = Next();
        // The first byte tells the length: below 128 it stands alone, 128 to 191 takes one more,
        // 192 and up takes two more.
        Put(first);
        if (first < 128) return;
        Put(Next());
        if (first >= 192) Put(Next());
    }

    // C40, Text and X12: a codeword pair carries three values.
    void Triples() {
        const int32_t c1 = Next();
        if (c1 == kUnlatch) {
            mode_ = Mode::kAscii;
            return;
        }
        const int32_t c2 = Next();
        // Codewords 89 and 233 give 256 * 89 + 233 - 1 = 23016, which splits into 14, 15 and 16:
        // "ABC" in C40.
        const int32_t v = 256 * c1 + c2 - 1;
        const int32_t values[3] = {v / 1600, (v / 40) % 40, v % 40};
        for (int32_t value : values) {
            if (mode_ == Mode::kX12) X12Value(value);
            else C40TextValue(value);
        }
    }

    void X12Value(int32_t value) {
        if (value == 0) Put(13);
        else if (value == 1) Put('*');
        else if (value == 2) Put('>');
        else if (value == 3) Put(' ');
        else if (value <= 13) Put('0' + value - 4);
        else if (value <= 39) Put('A' + value - 14);
    }

    // A character of C40 or Text; a pending upper shift adds 128 once.
    void PutShifted(int32_t character) {
        // Shift values never come here, so the flag outlasts them. In C40 the values 1, 30, 2, 1
        // select set 2, upper shift, set 3 and 'a', giving 97 + 128 = 225.
        if (upperShift_) character += 128;
        upperShift_ = false;
        Put(character);
    }

    void C40TextValue(int32_t value) {
        const bool text = mode_ == Mode::kText;
        const int32_t shift = shift_;
        // A shift covers one value, so it is cleared before the switch; only the basic set sets it
        // again. It may be the last value of a pair and apply to the first of the next.
        shift_ = 0;
        switch (shift) {
            case 0:
                if (value <= 2) shift_ = value + 1;
                else if (value == 3) PutShifted(' ');
                else if (value <= 13) PutShifted('0' + value - 4);
                else if (value <= 39) PutShifted((text ? 'a' : 'A') + value - 14);
                break;
            case 1: PutShifted(value); break;
            case 2:
                // Set 2 holds the punctuation in three ASCII runs: 33 to 47, 58 to 64 and 91 to
                // 95. FNC1 bypasses PutShifted so that its marker byte stays 232.
                if (value <= 14) PutShifted(33 + value);
                else if (value <= 21) PutShifted(58 + value - 15);
                else if (value <= 26) PutShifted(91 + value - 22);
                else if (value == 27) Put(232);
                else if (value == 30) upperShift_ = true;
                break;
            case 3:
                if (value == 0) PutShifted(96);
                else if (value <= 26) PutShifted((text ? 'A' : 'a') + value - 1);
                else if (value <= 31) PutShifted(123 + value - 27);
                break;
            default: break;
        }
    }

    // Four 6-bit values from three codewords; 31 returns to ASCII after the codewords it touched.
    void Edifact() {
        const int32_t start = index_;
        const int32_t b1 = Next();
        const int32_t b2 = Next();
        const int32_t b3 = Next();
        // Bytes 0x04, 0x20, 0xC4 split into 1, 2, 3 and 4, which become "ABCD". Run enters here
        // only with at least three codewords left.
        const int32_t values[4] = {b1 >> 2, (b1 % 4) * 16 + (b2 >> 4), (b2 % 16) * 4 + (b3 >> 6), b3 % 64};
        for (int32_t k = 0; k < 4; ++k) {
            if (values[k] == 31) {
                mode_ = Mode::kAscii;
                // All three codewords were read already, so the position goes back to just after
                // the one holding the last bit of the 31. With 31 as the first value, the second
                // codeword is read as ASCII.
                index_ = start + (k == 0 ? 1 : k == 1 ? 2 : 3);
                return;
            }
            Put(values[k] < 32 ? values[k] + 64 : values[k]);
        }
    }

    // Un-randomises the next codeword by its 1-based position.
    int32_t Unrandomised() {
        const int32_t position = index_ + 1;
        const int32_t value = Next();
        // The remainder keeps the sign in C++. At position 3 the offset is 447 % 255 = 192, so
        // codeword 192 gives -1, which becomes 255.
        const int32_t result = (value - ((149 * position) % 255) - 1) % 256;
        return result < 0 ? result + 256 : result;
    }

    void Base256() {
        const int32_t lengthPosition = index_ + 1;
        const int32_t d1 = Unrandomised();
        int32_t length = d1;
        // Length 0 means all the rest: with 5 codewords and the length at position 2, three bytes
        // follow. From 250 up a second codeword joins in: 250 and 50 give 300.
        if (d1 == 0) length = count_ - lengthPosition;
        else if (d1 >= 250) length = (d1 - 249) * 250 + Unrandomised();
        // The second test stops a length that points past the data. No unlatch codeword follows
        // the field; ASCII resumes by itself.
        for (int32_t k = 0; k < length && index_ < count_; ++k) Put(Unrandomised());
        mode_ = Mode::kAscii;
    }

    const std::vector<int32_t>& codewords_;
    const int32_t count_;
    // Structured Append can push this beyond count_, so it is compared with < and not for
    // equality.
    int32_t index_ = 0;
    Mode mode_ = Mode::kAscii;
    int32_t shift_ = 0;  // C40/Text shift set 1..3 pending for the next value, 0 for none
    bool upperShift_ = false;
    bool stopped_ = false;
    std::string trailer_;
    std::string text_;
};

}  // namespace

PlacementTable BuildPlacement(int32_t sizeIndex) {
    if (sizeIndex < 0 || sizeIndex >= kDmSizeCount) return {};
    const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(sizeIndex)];
    return PlacementBuilder(size.mappingRows, size.mappingColumns).Build();
}

// The pointer refers to the shared static array, so callers neither free it nor need to copy the
// table.
const PlacementTable* PlacementFor(int32_t sizeIndex) {
    if (sizeIndex < 0 || sizeIndex >= kDmSizeCount) return nullptr;
    // Built once, on first use, for every size (a static's initialisation is thread-safe).
    static const std::array<PlacementTable, kDmSizeCount> tables = [] {
        std::array<PlacementTable, kDmSizeCount> all;
        for (int32_t s = 0; s < kDmSizeCount; ++s) all[static_cast<size_t>(s)] = BuildPlacement(s);
        return all;
    }();
    return &tables[static_cast<size_t>(sizeIndex)];
}

int32_t DmDataCodewordCount(int32_t sizeIndex) {
    if (sizeIndex < 0 || sizeIndex >= kDmSizeCount) return 0;
    const DataMatrixSize& size = kDataMatrixSizes[static_cast<size_t>(sizeIndex)];
    // 144x144: its last two blocks carry one data codeword less than the others.
    const int32_t shortBlocks = sizeIndex == 23 ? 2 : 0;
    // For 144x144 this is 1560 - 2 = 1558.
    return size.blocks * size.dataPerBlock - shortBlocks;
}

std::string DecodeDmData(int32_t sizeIndex, const std::vector<int32_t>& codewords) {
    // Cuts off check codewords after the data and also accepts a shorter vector. An unknown size
    // counts 0 codewords and gives empty text.
    const int32_t count = std::min<int32_t>(DmDataCodewordCount(sizeIndex), static_cast<int32_t>(codewords.size()));
    return DataDecoder(codewords, count).Run();
}
