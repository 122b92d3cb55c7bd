// One page holding symbols of many kinds, read with Interleaved 2 of 5, Codabar and Code 11
// enabled together: each of their symbols is read once with its own type, and the symbols of
// other kinds give no result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KivBARCODE.h"
#include "tests/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

// The page of EverySymbolOnceWithItsOwnType below: the symbols stacked with white between them.
std::string MakePage(const std::vector<std::string>& zintArgs, const std::string& name) {
    std::string parts;
    for (size_t k = 0; k < zintArgs.size(); ++k) {
        const std::string path = kivtest::Zint(zintArgs[k] + " --quietzones --scale 1", name + std::to_string(k) + ".png");
        if (path.empty()) return std::string();
        parts += kivtest::Quote(path) + " ";
    }
    const std::string page = kivtest::ScratchPath(name + ".png");
    if (!kivtest::Convert("-background white " + parts + "-splice 0x40 -append -bordercolor white -border 40 " +
                          kivtest::Quote(page))) {
        return std::string();
    }
    return page;
}

TEST(ItfCodabarCode11Page, EverySymbolOnceWithItsOwnType) {
    struct Symbol {
        const char* zintArgs;
        int32_t type;  // 0: not one of ours, must give no result
        const char* text;
    };
    const Symbol symbols[] = {
        {"-b C25INTER -d 12345670", 6, "12345670"},
        {"-b CODABAR -d A40156B", 5, "A40156B"},
        {"-b CODE11 -d 123-45 --vers=1", 1, "123-455"},
        {"-b CODE39 -d CODE39", 0, ""},
        {"-b CODE128 -d Code128", 0, ""},
        {"-b EANX -d 590123412345", 0, ""},
        {"-b UPCA -d 01234567890", 0, ""},
        {"-b CODE93 -d TEST93", 0, ""},
    };
    std::vector<std::string> zintArgs;
    for (const Symbol& symbol : symbols) zintArgs.push_back(symbol.zintArgs);
    const std::string page = MakePage(zintArgs, "page");
    ASSERT_FALSE(page.empty());

    kivtest::SymbolReadSettings settings = kivtest::AllDirections();
    settings.barcodesToRead = 20;
    const auto found = kivtest::ReadSymbols(page, {kFlagInter2of5, kFlagCodabar, kFlagCode11}, settings);
    for (const Symbol& symbol : symbols) {
        if (symbol.type == 0) continue;
        const auto count = std::count_if(found.begin(), found.end(), [&](const kivtest::FoundSymbol& f) {
            return f.text == symbol.text && f.type == symbol.type && f.direction == kScanRight;
        });
        EXPECT_EQ(count, 1) << symbol.zintArgs;
    }
    EXPECT_EQ(found.size(), 3u);
}

// The same decoders reached through the exports, each turned on by its own setter.
TEST(ItfCodabarCode11Page, ReachableFromTheExports) {
    const std::string page = MakePage({"-b C25INTER -d 12345670", "-b CODABAR -d A40156B", "-b CODE11 -d 123-45"},
                                      "exports");
    ASSERT_FALSE(page.empty());
    struct Case {
        void (*enable)(ReaderHandle, int32_t);
        int32_t type;
        const char* text;
    };
    const Case cases[] = {
        {fSetReadInter2of5, KIV_INTER2OF5, "12345670"},
        {fSetReadCodabar, KIV_CODABAR, "A40156B"},
        {fSetReadCode11, KIV_CODE11, "123-4552"},
    };
    for (const Case& c : cases) {
        const ReaderHandle reader = fCreateReader();
        ASSERT_NE(reader, 0);
        fSetReadCode39(reader, 0);
        c.enable(reader, 1);
        fSetBarcodesToRead(reader, 5);
        ASSERT_EQ(fReadBarcode(reader, page.c_str()), 1) << c.text;
        char text[64] = {};
        EXPECT_EQ(fGetBarcodeString(reader, 0, text, sizeof text), 0);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(fGetBarcodeType(reader, 0), c.type);
        EXPECT_EQ(fGetBarcodeDirection(reader, 0), KIV_DIR_RIGHT);
        fDestroyReader(reader);
    }
}

}  // namespace
