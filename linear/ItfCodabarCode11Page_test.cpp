// One page holding symbols of many kinds, read with Interleaved 2 of 5, Codabar and Code 11
// enabled together: each of their symbols is read once with its own type, and the symbols of
// other kinds give no result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linear/SymbolFileRead.h"
#include "tests/TestSupport.h"

namespace {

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
    std::string parts;
    int index = 0;
    for (const Symbol& symbol : symbols) {
        const std::string path = kivtest::Zint(std::string(symbol.zintArgs) + " --quietzones --scale 1",
                                               "part" + std::to_string(index++) + ".png");
        ASSERT_FALSE(path.empty()) << symbol.zintArgs;
        parts += kivtest::Quote(path) + " ";
    }
    const std::string page = kivtest::ScratchPath("page.png");
    ASSERT_TRUE(kivtest::Convert("-background white " + parts + "-splice 0x40 -append -bordercolor white -border 40 " +
                                 kivtest::Quote(page)));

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
    for (const auto& f : found) std::printf("  found type %d direction %d %s\n", f.type, f.direction, f.text.c_str());
}

}  // namespace
