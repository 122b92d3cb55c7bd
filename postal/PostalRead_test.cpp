// Postal symbols made by zint, read through the read path: every length of each type, at
// several sizes, turned, blurred, noisy and JPEG-compressed.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

// One row of the table: the zint arguments that draw the symbol, the one symbology switched on to
// read it, and the type number and text the result must carry. For type 19 the text is only the
// required beginning, not the whole result.
struct Symbol {
    const char* zintArgs;
    SymbologyFlag flag;
    int32_t type;
    const char* text;
};

// The tests below pick rows by index (0, 1, 3, 4, 7, 8, 11 and 17), so a row added or moved before
// the end changes what they cover. Separators in the zint data do not come back:
// 01234567094987654321-01234 is expected as 25 digits without the hyphen.
const Symbol kSymbols[] = {
    {"-b POSTNET -d 12345", kFlagPostNet, 16, "12345"},
    {"-b POSTNET -d 123456789", kFlagPostNet, 16, "123456789"},
    {"-b POSTNET -d 01234567890", kFlagPostNet, 16, "01234567890"},
    {"-b PLANET -d 12345678901", kFlagPlanet, 17, "12345678901"},
    {"-b PLANET -d 4012345678901", kFlagPlanet, 17, "4012345678901"},
    {"-b RM4SCC -d W11AA1A", kFlagRM4SCC, 18, "W11AA1A"},
    {"-b RM4SCC -d SN34RD1A", kFlagRM4SCC, 18, "SN34RD1A"},
    {"-b RM4SCC -d LU178XE2B", kFlagRM4SCC, 18, "LU178XE2B"},
    {"-b AUSPOST -d 56439111", kFlagAustraliaPost, 19, "11 56439111 "},
    {"-b AUSREPLY -d 12345678", kFlagAustraliaPost, 19, "45 12345678 "},
    {"-b AUSREDIRECT -d 87654321", kFlagAustraliaPost, 19, "92 87654321 "},
    {"-b AUSPOST -d 3998887201234567", kFlagAustraliaPost, 19, "59 39988872 "},
    {"-b AUSPOST -d 39988872AbC9z", kFlagAustraliaPost, 19, "59 39988872 "},
    {"-b AUSPOST -d 39988872012345678901234", kFlagAustraliaPost, 19, "62 39988872 "},
    {"-b USPS_IMAIL -d 01234567094987654321", kFlagIntelligentMail, 20, "01234567094987654321"},
    {"-b USPS_IMAIL -d 01234567094987654321-01234", kFlagIntelligentMail, 20, "0123456709498765432101234"},
    {"-b USPS_IMAIL -d 01234567094987654321-012345678", kFlagIntelligentMail, 20,
     "01234567094987654321012345678"},
    {"-b USPS_IMAIL -d 01234567094987654321-01234567891", kFlagIntelligentMail, 20,
     "0123456709498765432101234567891"},
};

// The Australia Post texts end in check symbols and, for the longer formats, customer bars,
// which the field tests check; here the format control code and the DPID must lead the text.
bool TextMatches(const std::string& found, const std::string& expected, int32_t type) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The space that ends each expected text makes the eight digits end there too. Rows 11 and 12
    // differ only in their customer data, so they share the prefix "59 39988872 " and that
    // difference goes unchecked here.
    return type == 19 ? found.rfind(expected, 0) == 0 : found == expected;
}

// The symbol on a white margin, changed by an ImageMagick operation; empty when a tool failed.
std::string Fixture(const Symbol& symbol, int scale, const std::string& operation, const std::string& name) {
    // The untouched zint image gets its own name, such as s.png-zint.png beside the final s.png,
    // so input and output of the conversion stay apart.
    const std::string plain =
        kivtest::Zint(std::string(symbol.zintArgs) + " --scale=" + std::to_string(scale), name + "-zint.png");
    if (plain.empty()) return {};
    const std::string path = kivtest::ScratchPath(name);
    // The 30 pixel border is added before the operation, so a blur or a turn works on the symbol
    // together with its margin. The extension of the output path selects the format, which is how
    // the .jpg variant becomes a JPEG.
    if (!kivtest::Convert(kivtest::Quote(plain) + " -bordercolor white -border 30 " + operation + " " +
                          kivtest::Quote(path))) {
        return {};
    }
    return path;
}

struct Variant {
    const char* name;
    const char* operation;
    const char* extension;
    int32_t direction;  // the direction it is read in
};

// A failed ASSERT leaves only this helper, so the loops that call it go on with their next case;
// the label tells which one failed.
void ExpectRead(const Symbol& symbol, int scale, const Variant& variant) {
    const std::string label = std::string(symbol.zintArgs) + " scale " + std::to_string(scale) + " " + variant.name;
    const std::string path = Fixture(symbol, scale, variant.operation, std::string("s") + variant.extension);
    ASSERT_FALSE(path.empty()) << label;
    const std::vector<kivtest::FoundSymbol> found =
        kivtest::ReadSymbols(path, symbol.flag, kivtest::AllDirections());
    // Exactly one result is required: a symbol reported twice fails like one not found, and the
    // accesses to found[0] below need the stop.
    ASSERT_EQ(found.size(), 1u) << label;
    EXPECT_TRUE(TextMatches(found[0].text, symbol.text, symbol.type)) << label << ": " << found[0].text;
    EXPECT_EQ(found[0].type, symbol.type) << label;
    // All directions are scanned, so the reported one must follow from the turn: 2 upright, 4
    // after 90 degrees, 1 after 180 and 3 after 270.
    EXPECT_EQ(found[0].direction, variant.direction) << label;
}

TEST(PostalRead, EveryLengthUpright) {
    for (const Symbol& symbol : kSymbols) {
        for (int scale : {2, 4}) ExpectRead(symbol, scale, {"upright", "", ".png", 2});
    }
}

TEST(PostalRead, TurnedBlurredNoisyAndCompressed) {
    const Variant variants[] = {
        {"turned 90", "-rotate 90", ".png", 4},
        {"turned 180", "-rotate 180", ".png", 1},
        {"turned 270", "-rotate 270", ".png", 3},
        {"blurred", "-blur 0x1", ".png", 2},
        {"noisy", "-attenuate 0.5 +noise Gaussian", ".png", 2},
        {"JPEG", "-quality 30", ".jpg", 2},
    };
    // One symbol of each type.
    for (size_t i : {0, 4, 7, 11, 17}) {
        // Five symbols in six variants make 30 reads, all at scale 2.
        for (const Variant& variant : variants) ExpectRead(kSymbols[i], 2, variant);
    }
}

TEST(PostalRead, FourStateSymbolsSlightlyRotated) {
    // A turn of 3 degrees uncovers corners that are filled with the background colour, so white is
    // set before the turn to match the margin. Such a small angle leaves the expected direction at
    // 2.
    for (size_t i : {7, 8, 17}) ExpectRead(kSymbols[i], 3, {"rotated 3", "-background white -rotate 3", ".png", 2});
}

TEST(PostalRead, TwoStateSymbolsSlightlyRotatedAndSmall) {
    // Rows 1 and 3 are the nine-digit PostNet and the eleven-digit PLANET symbol.
    for (size_t i : {1, 3}) {
        ExpectRead(kSymbols[i], 1, {"smallest", "", ".png", 2});
        ExpectRead(kSymbols[i], 2, {"rotated 3", "-background white -rotate 3", ".png", 2});
        ExpectRead(kSymbols[i], 2, {"rotated -4", "-background white -rotate -4", ".png", 2});
    }
}

// A 300 dpi letter page: an address block with one symbol of each type printed under it. Every
// symbol reads with every symbology on, and the text lines give nothing.
TEST(PostalRead, LetterPageWithAddressBlock) {
    std::string composite;
    const size_t picks[] = {1, 4, 7, 8, 17};
    int32_t y = 600;
    for (size_t i : picks) {
        // The index in the name keeps the five images apart, since the single conversion below
        // needs them all at once.
        const std::string path =
            kivtest::Zint(std::string(kSymbols[i].zintArgs) + " --scale=3", "page" + std::to_string(i) + ".png");
        ASSERT_FALSE(path.empty());
        // Each piece lays one more image on the page built so far, at x 300 and y 600, 800, 1000,
        // 1200 and 1400, so the pieces must come after the page and its text in the command.
        composite += " " + kivtest::Quote(path) + " -geometry +300+" + std::to_string(y) + " -composite";
        y += 200;
    }
    const std::string page = kivtest::ScratchPath("letter.png");
    ASSERT_TRUE(kivtest::Convert("-size 2550x3300 xc:white -fill black -pointsize 42 -annotate +300+300 " +
                                 kivtest::Quote("MR JOHN Q SAMPLE\n1234 MAIN STREET APT 5\n"
                                                "SPRINGFIELD IL 62704-1234\nUNITED STATES") +
                                 composite + " -type Grayscale " + kivtest::Quote(page)));
    std::vector<SymbologyFlag> every;
    for (int flag = 0; flag < kFlagCount; ++flag) every.push_back(static_cast<SymbologyFlag>(flag));
    kivtest::SymbolReadSettings settings = kivtest::AllDirections();
    settings.barcodesToRead = 100;
    const std::vector<kivtest::FoundSymbol> found = kivtest::ReadSymbols(page, every, settings);
    // The picks have five different types, so one result can match only one of them. This count
    // and the matches below together rule out extra results. A wrong count does not end the test,
    // so the absent symbols are still named.
    EXPECT_EQ(found.size(), std::size(picks));
    for (size_t i : picks) {
        const Symbol& symbol = kSymbols[i];
        bool read = false;
        for (const kivtest::FoundSymbol& result : found) {
            // Results are compared with every pick by type and text, so their order does not
            // matter.
            read = read || (result.type == symbol.type && TextMatches(result.text, symbol.text, symbol.type));
        }
        EXPECT_TRUE(read) << symbol.zintArgs;
    }
}

TEST(PostalRead, OtherSymbologiesGiveNoPostalResult) {
    const std::string code128 = kivtest::Zint("-b CODE128 -d 1234567890 --scale=2", "code128.png");
    const std::string ean = kivtest::Zint("-b EANX -d 4006381333931 --scale=2", "ean.png");
    ASSERT_FALSE(code128.empty());
    ASSERT_FALSE(ean.empty());
    const std::vector<SymbologyFlag> postal{kFlagPostNet, kFlagPlanet, kFlagRM4SCC, kFlagAustraliaPost,
                                            kFlagIntelligentMail};
    // Both images exist by now; without the checks above, a failed tool could pass for an empty
    // result.
    for (const std::string& path : {code128, ean}) {
        EXPECT_TRUE(kivtest::ReadSymbols(path, postal, kivtest::AllDirections()).empty()) << path;
    }
}

}  // namespace
