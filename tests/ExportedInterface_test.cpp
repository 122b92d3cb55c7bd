// The exported interface as a host sees it: the built libraries are loaded with dlopen and every
// function is looked up by its name, nothing of the library's inside is linked or included. Each
// test walks one group of exports through its contract: names exported, defaults, setter
// normalisation, dead handles, error texts, buffer rules, image forms, pages, result order,
// corners and directions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "KivBARCODE.h"
#include "KivIMAGE.h"
#ifdef KIV_TEST_PDF_WRITER
#include "kivpdf/TestPdfWriter.h"
#endif
#include "tests/TestSupport.h"

namespace {

using kivtest::Quote;
using kivtest::ScratchPath;

// One loaded copy of libKivBARCODE.so; functions are found by name as a host finds them.
class KivLibrary {
public:
    // RTLD_NOW resolves the library's undefined functions during the load, so one that is missing
    // fails here and not in the middle of a test. RTLD_LOCAL keeps its names out of the global
    // scope, which matters once a second copy of the library is loaded beside this one. dlerror is
    // read at once, since a later dl call may replace its text.
    explicit KivLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) error_ = dlerror();
    }
    ~KivLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    KivLibrary(const KivLibrary&) = delete;
    KivLibrary& operator=(const KivLibrary&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    // Gives null both for a library that did not load and for a name it does not export; Get turns
    // either into an exception, which the test framework reports as a failure of the running test.
    void* Find(const char* name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }

    // The export of that name; a missing one fails the test and is never called.
    template <typename Function>
    Function Get(const char* name) const {
        void* found = Find(name);
        if (found == nullptr) throw std::runtime_error(std::string("missing export ") + name);
        // Nothing at run time checks the type: the caller's Function must match the export's real
        // signature. K takes it from the header; code that builds names at run time writes it out
        // by hand.
        return reinterpret_cast<Function>(found);
    }

private:
    void* handle_;
    std::string error_;
};

const KivLibrary& Kiv() {
    // Made on first use, once even when several threads ask together, and never deleted, so the
    // pointers that K hands out stay good until the process ends.
    static const KivLibrary* library = new KivLibrary(kivtest::BuildDir() + "/libKivBARCODE.so");
    return *library;
}

// K(name) is the export of that name, typed by its declaration in the public header.
#define K(name) (Kiv().Get<decltype(&::name)>(#name))

// Integer settings: the Set / Get pair of each and how its setters store a value.
enum class Store { kAtLeastOne, kFlatNotNegative, kUnchanged, kFlag };
// One row of the table below. The name is the part behind the prefix: ScanPage stands for
// SetScanPage, GetScanPage, fSetScanPage and fGetScanPage. The fresh value is what both getters
// must give before anything was set.
struct Setting {
    const char* name;
    Store store;
    int32_t fresh;
};
// The expected exports, the defaults, the setter rules and the dead-handle checks are driven from
// this table, so a row added here is tested in all four places, and a setting left out makes its
// exports show up as leaked. Among the flags ScanRight alone starts at 1, which is why tests of
// turned symbols switch on the other directions themselves.
const Setting kSettings[] = {
    {"ScanInterval", Store::kAtLeastOne, 3},  {"ThresholdLevel", Store::kFlatNotNegative, 0},
    {"BarcodesToRead", Store::kUnchanged, 1}, {"ScanPage", Store::kFlatNotNegative, 0},
    {"ScanRight", Store::kFlag, 1},           {"ScanLeft", Store::kFlag, 0},
    {"ScanUp", Store::kFlag, 0},              {"ScanDown", Store::kFlag, 0},
    {"ErrorCheck", Store::kFlag, 0},          {"ReadCode11", Store::kFlag, 0},
    {"ReadCode39", Store::kFlag, 0},          {"ReadCode93", Store::kFlag, 0},
    {"ReadCode128", Store::kFlag, 0},         {"ReadCodabar", Store::kFlag, 0},
    {"ReadInter2of5", Store::kFlag, 0},       {"ReadEAN13", Store::kFlag, 0},
    {"ReadEAN8", Store::kFlag, 0},            {"ReadUPCA", Store::kFlag, 0},
    {"ReadUPCE", Store::kFlag, 0},            {"ReadAdd2", Store::kFlag, 0},
    {"ReadAdd5", Store::kFlag, 0},            {"ReadPostNet", Store::kFlag, 0},
    {"ReadRM4SCC", Store::kFlag, 0},          {"ReadPDF417", Store::kFlag, 0},
    {"ReadDataMatrix", Store::kFlag, 0},      {"ReadQRCode", Store::kFlag, 0},
    {"ReadPlanet", Store::kFlag, 0},          {"ReadIntelligentMail", Store::kFlag, 0},
    {"ReadAustraliaPost", Store::kFlag, 0},
};

// The value a getter must give after a setter was handed value; flat picks the family without
// handles. For -5, kAtLeastOne gives 1, kUnchanged -5 and kFlag 1 in both families, while
// kFlatNotNegative gives 0 through SetScanPage but -5 through fSetScanPage.
int32_t Stored(Store store, bool flat, int32_t value) {
    switch (store) {
        case Store::kAtLeastOne: return value <= 0 ? 1 : value;
        case Store::kFlatNotNegative: return flat && value < 0 ? 0 : value;
        case Store::kUnchanged: return value;
        case Store::kFlag: return value != 0 ? 1 : 0;
    }
    return value;
}

struct SettingFunctions {
    void (*flatSet)(int32_t);
    int32_t (*flatGet)();
    void (*handleSet)(ReaderHandle, int32_t);
    int32_t (*handleGet)(ReaderHandle);
};

SettingFunctions Functions(const Setting& setting) {
    const std::string name = setting.name;
    return {Kiv().Get<void (*)(int32_t)>(("Set" + name).c_str()), Kiv().Get<int32_t (*)()>(("Get" + name).c_str()),
            Kiv().Get<void (*)(ReaderHandle, int32_t)>(("fSet" + name).c_str()),
            Kiv().Get<int32_t (*)(ReaderHandle)>(("fGet" + name).c_str())};
}

// Every export the library must have: both families of every setting, and the rest.
std::set<std::string> ExpectedExports() {
    std::set<std::string> names = {
        "fCreateReader", "fDestroyReader", "fSetOptionW", "fGetBarcodeStringW", "SetOption", "fSetOption",
    };
    for (const Setting& setting : kSettings) {
        for (const char* prefix : {"Set", "Get", "fSet", "fGet"}) names.insert(prefix + std::string(setting.name));
    }
    for (const char* name : {"SetScanRect", "GetScanRect", "ReadBarcode", "ReadBarcodeEx", "ReadBarcodeBuffer",
                             "ReadBarcodeBitmap", "ReadBarcodeDIB", "ReadBarcodeImage", "GetNumBarcodes",
                             "GetBarcodeString", "GetBarcodeType", "GetBarcodeDirection", "GetBarcodePage",
                             "GetBarcodeBoundStart", "GetBarcodeBoundEnd", "GetBarcodeParams", "GetErrorText"}) {
        names.insert(name);
        names.insert("f" + std::string(name));
    }
    return names;
}

// The names of the functions a shared library exports.
std::set<std::string> DefinedExports(const std::string& library) {
    // Lets nm list the dynamic symbols into a scratch file and parses it line by line. When nm or
    // the file fails the set comes back empty, so a caller has to treat an empty set as a failure
    // and not as a library without exports.
    std::set<std::string> names;
    const std::string list = ScratchPath("exports.txt");
    if (!kivtest::Run("nm -D --defined-only " + Quote(library) + " > " + Quote(list))) return names;
    FILE* file = std::fopen(list.c_str(), "r");
    char line[512];
    while (file != nullptr && std::fgets(line, sizeof line, file) != nullptr) {
        char kind[8], name[400];
        // A line such as 0000000000001139 T ReadBarcode loses its address to %*s and puts T in
        // kind and the rest in name; the two stored fields make the 2. The widths 7 and 399 leave
        // room for the terminating zero in each array. The kind is not tested, so an exported
        // variable counts like a function.
        if (std::sscanf(line, "%*s %7s %399s", kind, name) == 2) names.insert(name);
    }
    if (file != nullptr) std::fclose(file);
    return names;
}

// A reader handle of the loaded library, destroyed at the end of the test.
struct Reader {
    // Made with the struct and given back by the destructor, also when a failed ASSERT leaves the
    // test early. Two Readers must never share a handle, so pass the handle on and do not copy the
    // struct.
    ReaderHandle handle = K(fCreateReader)();
    ~Reader() { K(fDestroyReader)(handle); }
    std::string Error() const {
        char text[1000];
        // The handle form ends its text with a zero even when it has to cut it, so the array can
        // be turned into a string without filling it first.
        K(fGetErrorText)(handle, text, sizeof text);
        return text;
    }
    std::string Text(int32_t index) const {
        // Asks twice: size 0 returns the length with its terminating zero, then a buffer of just
        // that size takes the text. For a text of 4 bytes needed is 5, the string is made 5 long
        // and pop_back drops the zero again. A bad index gives -1 and so an empty string. Zero
        // bytes inside a text survive, as the length and not a terminator sets the size.
        const int32_t needed = K(fGetBarcodeString)(handle, index, nullptr, 0);
        if (needed <= 0) return {};
        std::string text(static_cast<size_t>(needed), '\0');
        if (K(fGetBarcodeString)(handle, index, text.data(), static_cast<uint32_t>(needed)) != 0) return {};
        text.pop_back();
        return text;
    }
    std::vector<int32_t> Types() const {
        std::vector<int32_t> types;
        for (int32_t i = 0; i < K(fGetNumBarcodes)(handle); ++i) types.push_back(K(fGetBarcodeType)(handle, i));
        return types;
    }
};

std::string FlatError() {
    char text[1000];
    // The flat form pads with zeros but leaves out the terminator once the text fills the buffer,
    // so the array has to be longer than any text expected from it.
    K(GetErrorText)(text, sizeof text);
    return text;
}

// A zint symbol centred on a white grey page.
std::string Symbol(const std::string& zintArgs, const std::string& name, int width = 400, int height = 300) {
    std::string path = kivtest::ZintOnPage(zintArgs, width, height, name);
    EXPECT_FALSE(path.empty()) << "zint or convert failed for " << zintArgs;
    return path;
}

std::string Converted(const std::string& source, const std::string& arguments, const std::string& name) {
    // The arguments go between the two paths as they stand, so a caller can pass several options
    // in one string but must quote an argument that holds a space, as the rectangle drawn in the
    // Data Matrix test does. ImageMagick takes the output format from the ending of the name.
    const std::string path = ScratchPath(name);
    EXPECT_TRUE(kivtest::Convert(Quote(source) + " " + arguments + " " + Quote(path))) << arguments;
    return path;
}

struct Corners {
    int16_t x[4] = {};
    int16_t y[4] = {};
};

Corners CornersOf(ReaderHandle handle, int32_t index) {
    Corners c;
    K(fGetBarcodeBoundStart)(handle, index, &c.x[0], &c.y[0], &c.x[1], &c.y[1]);
    K(fGetBarcodeBoundEnd)(handle, index, &c.x[2], &c.y[2], &c.x[3], &c.y[3]);
    return c;
}

class ExportedInterface : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Kiv().Loaded()) << Kiv().Error();
    }
};

// First in the file: the process-wide reader is still as the library's load made it.
TEST_F(ExportedInterface, FreshReadersOfBothFamiliesHaveTheDefaults) {
    // Has to stay ahead of the others because the flat reader cannot be made anew: later tests put
    // its settings back, but the error texts of their reads remain, and FlatError must be empty
    // here.
    Reader reader;
    ASSERT_NE(reader.handle, 0);
    for (const Setting& setting : kSettings) {
        const SettingFunctions f = Functions(setting);
        EXPECT_EQ(f.flatGet(), setting.fresh) << "Get" << setting.name;
        EXPECT_EQ(f.handleGet(reader.handle), setting.fresh) << "fGet" << setting.name;
    }
    int32_t rect[4] = {7, 7, 7, 7};
    K(fGetScanRect)(reader.handle, &rect[0], &rect[1], &rect[2], &rect[3]);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(4, 0));
    EXPECT_EQ(reader.Error(), "");
    EXPECT_EQ(FlatError(), "");
    EXPECT_EQ(K(fGetNumBarcodes)(reader.handle), 0);
    EXPECT_EQ(K(GetNumBarcodes)(), 0);
    // Before any read every index is bad.
    char text[8] = "x";
    EXPECT_EQ(K(fGetBarcodeString)(reader.handle, 0, text, sizeof text), -1);
    EXPECT_EQ(K(GetBarcodeString)(0, text, sizeof text), -1);
    EXPECT_STREQ(text, "x");
    EXPECT_EQ(K(fGetBarcodeType)(reader.handle, 0), 0);
    EXPECT_EQ(K(GetBarcodePage)(0), 0);
    EXPECT_EQ(K(GetBarcodeParams)(0, "DM_DIM1"), -1);
}

TEST_F(ExportedInterface, EveryDocumentedFunctionAndNothingElseIsExported) {
    const std::set<std::string> expected = ExpectedExports();
    // Two directions are checked: the lookup finds a documented name that is missing, the list
    // from nm finds a name that should not be visible. Neither check can do the other's part.
    for (const std::string& name : expected) EXPECT_NE(Kiv().Find(name.c_str()), nullptr) << name;
    const std::set<std::string> exported = DefinedExports(kivtest::BuildDir() + "/libKivBARCODE.so");
    // Without this an nm that failed would leave the loop below with no names, and the leak check
    // would pass with nothing checked.
    ASSERT_FALSE(exported.empty()) << "nm gave no names";
    for (const std::string& name : exported) EXPECT_TRUE(expected.count(name) != 0) << "leaked: " << name;

    const std::set<std::string> image = {
        "ImageCreateFromFile", "ImageCreateFromBuffer", "ImageCreateFromDIB", "ImageCreateFromBitmap",
        "ImageCreateFromPixels", "ImageDestroy", "ImageGetPageCount", "ImageSetCurrentPage", "ImageGetCurrentPage",
        "ImageGetWidth", "ImageGetHeight", "ImageGetBpp", "ImageGetNumColors", "ImageIsGrayScale",
        "ImageConvertToGrayScale", "ImageDilate", "ImageErode", "ImageDespeck", "ImageGetLastError", "ImageIsValid",
        "ImageGetBits", "ImageGetPalette"};
    EXPECT_EQ(DefinedExports(kivtest::BuildDir() + "/libKivIMAGE.so"), image);
    const std::string pdf = kivtest::BuildDir() + "/libKivPDF.so";
    if (std::filesystem::exists(pdf)) {
        const std::set<std::string> entries = {"PDFCreate",          "PDFCreateFromBuffer", "PDFDestroy",
                                               "PDFGetPageCount",    "PDFCreatePageImage",  "PDFCreatePageImage2",
                                               "PDFGetPageImages",   "PDFDeletePageImages", "PDFSetTimeLimits"};
        EXPECT_EQ(DefinedExports(pdf), entries);
    }
}

TEST_F(ExportedInterface, SettersNormaliseAndFamiliesStaySeparate) {
    Reader first, second;
    for (const Setting& setting : kSettings) {
        const SettingFunctions f = Functions(setting);
        // The range ends show an overflow or a narrowing store; 256 does it for flags, since its
        // low byte is 0 and a setter that kept one byte would store 0 where Stored expects 1.
        for (int32_t value : {INT_MIN, -5, -1, 0, 1, 2, 7, 255, 256, INT_MAX}) {
            f.flatSet(value);
            f.handleSet(first.handle, value);
            // The second reader is set after the first and both are read afterwards, so shared
            // storage would show as the fresh value coming back from the first.
            f.handleSet(second.handle, setting.fresh);
            EXPECT_EQ(f.flatGet(), Stored(setting.store, true, value)) << "Set" << setting.name << " " << value;
            EXPECT_EQ(f.handleGet(first.handle), Stored(setting.store, false, value))
                << "fSet" << setting.name << " " << value;
            EXPECT_EQ(f.handleGet(second.handle), setting.fresh) << setting.name << " leaked between readers";
        }
        // The flat reader lives as long as the process, so its default goes back in before other
        // tests read with it.
        f.flatSet(setting.fresh);
    }
    // The rectangle is stored as given, negative and extreme numbers included; fitting it to the
    // image is left to the read.
    K(SetScanRect)(-1, 2, INT_MAX, INT_MIN);
    K(fSetScanRect)(first.handle, 10, 20, 30, 40);
    int32_t rect[4] = {};
    K(GetScanRect)(&rect[0], &rect[1], &rect[2], &rect[3]);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{-1, 2, INT_MAX, INT_MIN}));
    K(fGetScanRect)(first.handle, &rect[0], &rect[1], &rect[2], &rect[3]);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{10, 20, 30, 40}));
    K(fGetScanRect)(second.handle, &rect[0], &rect[1], &rect[2], &rect[3]);
    EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(4, 0));
    K(SetScanRect)(0, 0, 0, 0);
}

// 0, a never issued id and a destroyed reader: setters do nothing, getters give 0, reads give 0
// or -1 as each export says, queries report a bad handle, fGetErrorText says so.
TEST_F(ExportedInterface, DeadHandlesAnswerAsZero) {
    const ReaderHandle destroyed = K(fCreateReader)();
    ASSERT_NE(destroyed, 0);
    K(fDestroyReader)(destroyed);
    K(fDestroyReader)(destroyed);
    K(fDestroyReader)(0);
    // The page, its bytes and the image are all good input, so a read that gives nothing below
    // does so because of the handle.
    const std::string png = Symbol("-b CODE128 -d DEAD", "dead.png");
    const std::vector<uint8_t> bytes = kivtest::ReadBytes(png);
    const ImageHandle image = K(ImageCreateFromFile)(png.c_str(), KIV_FORMAT_PNG);
    // Made after the destruction, so if the old reader's place were given out again, a setter
    // called on the old handle would change this reader, and the check inside the loop would see
    // it.
    Reader live;
    for (ReaderHandle dead : {ReaderHandle{0}, destroyed, ReaderHandle{-3}, ReaderHandle{INT_MAX}}) {
        SCOPED_TRACE(dead);
        for (const Setting& setting : kSettings) {
            const SettingFunctions f = Functions(setting);
            f.handleSet(dead, 5);
            EXPECT_EQ(f.handleGet(dead), 0) << setting.name;
            EXPECT_EQ(f.handleGet(live.handle), setting.fresh) << setting.name;
        }
        int32_t rect[4] = {9, 9, 9, 9};
        K(fSetScanRect)(dead, 1, 2, 3, 4);
        K(fGetScanRect)(dead, &rect[0], &rect[1], &rect[2], &rect[3]);
        // A dead handle leaves the rectangle's four outputs untouched, while the two corner calls
        // further down overwrite theirs with 0. A host therefore has to set the rectangle's
        // variables itself beforehand.
        EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(4, 9));
        K(fSetOption)(dead, "DILATE", 1);
        const uint16_t wide[] = {'A', 0};
        K(fSetOptionW)(dead, wide, 1);

        // Reads of a path or a buffer answer 0, the same number as a page without symbols, while
        // bitmap, DIB and image reads answer -1. The text Invalid handle is what tells the two
        // meanings of 0 apart.
        EXPECT_EQ(K(fReadBarcode)(dead, png.c_str()), 0);
        EXPECT_EQ(K(fReadBarcodeEx)(dead, png.c_str(), 2), 0);
        EXPECT_EQ(K(fReadBarcodeBuffer)(dead, bytes.data(), static_cast<int32_t>(bytes.size()), 2), 0);
        EXPECT_EQ(K(fReadBarcodeBitmap)(dead, nullptr, nullptr), -1);
        EXPECT_EQ(K(fReadBarcodeDIB)(dead, nullptr), -1);
        EXPECT_EQ(K(fReadBarcodeImage)(dead, image), -1);

        char text[32] = "unchanged";
        EXPECT_EQ(K(fGetNumBarcodes)(dead), 0);
        EXPECT_EQ(K(fGetBarcodeString)(dead, 0, text, sizeof text), -1);
        uint16_t wideText[8] = {};
        EXPECT_EQ(K(fGetBarcodeStringW)(dead, 0, wideText, 8), -1);
        EXPECT_EQ(K(fGetBarcodeType)(dead, 0), 0);
        EXPECT_EQ(K(fGetBarcodeDirection)(dead, 0), 0);
        EXPECT_EQ(K(fGetBarcodePage)(dead, 0), 0);
        EXPECT_EQ(K(fGetBarcodeParams)(dead, 0, "DM_DIM1"), -1);
        int16_t corner[4] = {5, 5, 5, 5};
        K(fGetBarcodeBoundStart)(dead, 0, &corner[0], &corner[1], &corner[2], &corner[3]);
        EXPECT_EQ(std::vector<int16_t>(corner, corner + 4), std::vector<int16_t>(4, 0));
        std::fill(corner, corner + 4, int16_t{5});
        K(fGetBarcodeBoundEnd)(dead, 0, &corner[0], &corner[1], &corner[2], &corner[3]);
        EXPECT_EQ(std::vector<int16_t>(corner, corner + 4), std::vector<int16_t>(4, 0));
        K(fGetErrorText)(dead, text, sizeof text);
        EXPECT_STREQ(text, "Invalid handle");
        std::memset(text, 'x', sizeof text);
        K(fGetErrorText)(dead, text, 5);
        // Size 5 holds four letters and the terminator; the x behind them shows that byte 5 was
        // not touched. The expected string needs its explicit length because the literal has a
        // zero inside.
        EXPECT_EQ(std::string(text, 6), std::string("Inva\0x", 6));
    }
    // The image handed to the dead reads is still the host's.
    EXPECT_NE(K(ImageIsValid)(image), 0);
    K(ImageDestroy)(image);
}

// Each failing read: its result, its exact error text, and no results left from before.
TEST_F(ExportedInterface, ReadFailuresGiveTheirTexts) {
    const std::string png = Symbol("-b CODE128 -d FAILURES", "failures.png");
    const std::string missing = ScratchPath("missing.png");
    const std::string gif = Converted(png, "", "scan.gif");
    const std::string jpeg2 = ScratchPath("scan.jpeg2");
    // The copies hold a good PNG under names with a wrong or missing ending, so the name is the
    // one thing that can make the read fail.
    std::filesystem::copy_file(png, jpeg2);
    const std::string noDot = ScratchPath("scan_png");
    std::filesystem::copy_file(png, noDot);
    const std::vector<uint8_t> bytes = kivtest::ReadBytes(png);
    const int32_t size = static_cast<int32_t>(bytes.size());
    const uint8_t junk[64] = {1, 2, 3};

    // One failing call as data: read picks the file or the buffer form, and the fields the other
    // form needs stay null or 0. Format 255 leaves the format to the file name, which a buffer
    // does not have.
    struct Case {
        const char* name;
        int32_t (*read)(ReaderHandle, const Case&);
        const char* path;
        const void* buffer;
        int32_t size;
        int32_t format;
        int32_t result;
        const char* text;  // null: any text
    };
    auto file = [](ReaderHandle h, const Case& c) { return K(fReadBarcodeEx)(h, c.path, c.format); };
    auto buffer = [](ReaderHandle h, const Case& c) { return K(fReadBarcodeBuffer)(h, c.buffer, c.size, c.format); };
    // A format of 0x100 has 0 in its low byte and fails like format 0, while the 0x102 used after
    // the loop comes down to 2 and reads the PNG.
    const Case cases[] = {
        {"5 characters after the dot", file, jpeg2.c_str(), nullptr, 0, 255, -1, "Cannot determine the file extension"},
        {"no dot", file, noDot.c_str(), nullptr, 0, 255, -1, "Cannot determine the file extension"},
        {"gif", file, gif.c_str(), nullptr, 0, 255, -1, "Cannot identify the supported file format by extension"},
        {"format 0", file, png.c_str(), nullptr, 0, 0, -1, "Cannot identify the supported file format by extension"},
        {"format 0x100", file, png.c_str(), nullptr, 0, 0x100, -1,
         "Cannot identify the supported file format by extension"},
        {"missing file", file, missing.c_str(), nullptr, 0, 255, -1, "Cannot load image file"},
        {"null path", file, nullptr, nullptr, 0, 2, -1, "Cannot load image file"},
        {"junk buffer", buffer, nullptr, junk, sizeof junk, 2, -1, "Cannot load image file"},
        {"null buffer", buffer, nullptr, nullptr, 100, 2, -1, "Cannot load image file"},
        {"buffer format 0", buffer, nullptr, bytes.data(), size, 0, -1,
         "Cannot identify the supported file format by extension"},
        {"buffer without a name", buffer, nullptr, bytes.data(), size, 255, -1, nullptr},
    };
    Reader reader;
    K(fSetReadCode128)(reader.handle, 1);
    for (const Case& c : cases) {
        // A good read comes first in each round, so there is a result and a type that the failing
        // read has to clear; without it the zero checks below would prove nothing.
        ASSERT_EQ(K(fReadBarcode)(reader.handle, png.c_str()), 1) << reader.Error();
        EXPECT_EQ(c.read(reader.handle, c), c.result) << c.name;
        if (c.text != nullptr) EXPECT_EQ(reader.Error(), c.text) << c.name;
        else EXPECT_NE(reader.Error(), "") << c.name;
        EXPECT_EQ(K(fGetNumBarcodes)(reader.handle), 0) << c.name;
        EXPECT_EQ(K(fGetBarcodeType)(reader.handle, 0), 0) << c.name;
    }
    // The next read empties the error text; the flat family fails alike.
    EXPECT_EQ(K(fReadBarcodeEx)(reader.handle, png.c_str(), 0x102), 1) << "only the low 8 bits select";
    EXPECT_EQ(reader.Error(), "");
    EXPECT_EQ(K(ReadBarcode)(gif.c_str()), -1);
    EXPECT_EQ(FlatError(), "Cannot identify the supported file format by extension");
    EXPECT_EQ(K(ReadBarcodeDIB)(nullptr), -1);
    EXPECT_EQ(FlatError(), "Cannot load bitmap.");
    EXPECT_EQ(K(fReadBarcodeBitmap)(reader.handle, nullptr, nullptr), -1);
    EXPECT_EQ(reader.Error(), "Cannot load bitmap.");
    // A handle that holds no image: 0 results and a reason.
    EXPECT_EQ(K(fReadBarcodeImage)(reader.handle, 0), 0);
    EXPECT_NE(reader.Error(), "");
}

TEST_F(ExportedInterface, TextBuffersAndErrorTextCopies) {
    Reader reader;
    K(fSetReadQRCode)(reader.handle, 1);
    // "Café" in ISO-8859-1: the é is the byte 0xE9.
    const std::string qr = Symbol("-b QRCODE --scale=4 -d " + Quote("Caf\xC3\xA9"), "latin1.png");
    ASSERT_EQ(K(fReadBarcode)(reader.handle, qr.c_str()), 1) << reader.Error();
    // zint is given the text as UTF-8, where the accented letter is the two bytes C3 A9; the
    // reader gives the one byte E9, so the length is 4 and a buffer needs 5.
    const std::string text = "Caf\xE9";
    EXPECT_EQ(reader.Text(0), text);

    char narrow[8];
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(K(fGetBarcodeString)(reader.handle, 0, narrow, 4), 5) << "exactly the length: nothing written";
    EXPECT_EQ(narrow[0], 'x');
    EXPECT_EQ(K(fGetBarcodeString)(reader.handle, 0, narrow, 5), 0);
    EXPECT_EQ(std::string(narrow, 6), text + std::string("\0x", 2));
    EXPECT_EQ(K(fGetBarcodeString)(reader.handle, 0, nullptr, 0), 5) << "size 0 asks for the length";

    uint16_t wide[8];
    std::fill(wide, wide + 8, uint16_t{0x7777});
    // The wide form counts its size in 16-bit units, not in bytes: 4 units are too few and 5 are
    // enough. Each byte is widened without a sign, so E9 becomes 0x00E9 and not 0xFFE9.
    EXPECT_EQ(K(fGetBarcodeStringW)(reader.handle, 0, wide, 4), 5);
    EXPECT_EQ(wide[0], 0x7777);
    EXPECT_EQ(K(fGetBarcodeStringW)(reader.handle, 0, wide, 5), 0);
    EXPECT_EQ(std::vector<uint16_t>(wide, wide + 6), (std::vector<uint16_t>{'C', 'a', 'f', 0xE9, 0, 0x7777}));
    // A text holding a 0 byte is copied whole; the length counts every byte.
    const std::string nul = kivtest::Zint("-b CODE128 --esc --scale=2 --quietzones -d 'A\\0B'", "nul.png");
    Reader code128;
    K(fSetReadCode128)(code128.handle, 1);
    ASSERT_EQ(K(fReadBarcode)(code128.handle, nul.c_str()), 1) << code128.Error();
    std::memset(narrow, 'x', sizeof narrow);
    // Three bytes of text, A, 0 and B, plus the terminator need 4. Code that looked for the first
    // zero would have said 2.
    EXPECT_EQ(K(fGetBarcodeString)(code128.handle, 0, narrow, 3), 4);
    EXPECT_EQ(K(fGetBarcodeString)(code128.handle, 0, narrow, 4), 0);
    EXPECT_EQ(std::string(narrow, 5), std::string("A\0B\0x", 5));
    std::fill(wide, wide + 8, uint16_t{0x7777});
    EXPECT_EQ(K(fGetBarcodeStringW)(code128.handle, 0, wide, 4), 0);
    EXPECT_EQ(std::vector<uint16_t>(wide, wide + 5), (std::vector<uint16_t>{'A', 0, 'B', 0, 0x7777}));

    // One result is held, so index 1 is the first one past the end.
    for (int32_t bad : {-1, 1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(K(fGetBarcodeString)(reader.handle, bad, narrow, sizeof narrow), -1) << bad;
        EXPECT_EQ(K(fGetBarcodeStringW)(reader.handle, bad, wide, 8), -1) << bad;
    }

    // Error texts: the flat copy fills fixed length (zero padded, unterminated when too long),
    // the handle copy always terminates; neither writes past size.
    ASSERT_EQ(K(ReadBarcode)("x.gif"), -1);
    const std::string error = "Cannot identify the supported file format by extension";
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    K(GetErrorText)(buffer, 70);
    // The text has 54 characters, so 16 zeros fill it up to 70 and byte 70 keeps its x.
    EXPECT_EQ(std::string(buffer, 71), error + std::string(70 - error.size(), '\0') + "x");
    std::memset(buffer, 'x', sizeof buffer);
    K(GetErrorText)(buffer, 6);
    // At size 6 the families part: the flat copy gives Cannot with no terminator, the handle copy
    // below gives Canno and a zero.
    EXPECT_EQ(std::string(buffer, 7), "Cannotx");
    ASSERT_EQ(K(fReadBarcode)(reader.handle, "x.gif"), -1);
    std::memset(buffer, 'x', sizeof buffer);
    K(fGetErrorText)(reader.handle, buffer, 6);
    EXPECT_EQ(std::string(buffer, 7), std::string("Canno\0x", 7));
    std::memset(buffer, 'x', sizeof buffer);
    // Sizes of 0 or less and null buffers must be taken as nothing to write, for live and dead
    // handles alike; a negative size read as unsigned would run far past the array. The last check
    // sees the x still in place.
    for (int32_t size : {0, -1, INT_MIN}) {
        K(fGetErrorText)(reader.handle, buffer, size);
        K(GetErrorText)(buffer, size);
        K(fGetErrorText)(0, buffer, size);
    }
    K(fGetErrorText)(reader.handle, nullptr, 10);
    K(GetErrorText)(nullptr, 10);
    EXPECT_EQ(buffer[0], 'x');
}

// Formats from file names (case-insensitive, the last dot) and the scan rectangle: left, top and
// bottom all 0 search the whole image, other rectangles are clamped into it.
TEST_F(ExportedInterface, FileNamesAndScanRectangles) {
    const std::string png = Symbol("-b CODE128 -d NAMES", "names.png");
    struct Name {
        const char* file;
        const char* conversion;  // ImageMagick's output prefix
    } names[] = {{"scan.TIF", "TIFF:"}, {"scan.Tiff", "TIFF:"}, {"a.b.png", "PNG:"}, {"x.JPG", "JPEG:"},
                 {"x.jpeg", "JPEG:"},   {"x.Bmp", "BMP3:"}};
    Reader reader;
    K(fSetReadCode128)(reader.handle, 1);
    for (const Name& name : names) {
        const std::string path = ScratchPath(name.file);
        // The prefix sets the real format whatever the name says, so scan.TIF truly holds TIFF
        // data and the reader is tested on deriving the format from the name. a.b.png needs the
        // part behind the last dot.
        ASSERT_TRUE(kivtest::Convert(Quote(png) + " " + Quote(name.conversion + path)));
        EXPECT_EQ(K(fReadBarcode)(reader.handle, path.c_str()), 1) << name.file << ": " << reader.Error();
    }

    // The symbol lies in the middle of a 400 x 300 page.
    struct Rect {
        // The first row searches the whole page although right is 50, because right takes no part
        // in that rule. The second is a real rectangle over the empty top left. Top 1 in the
        // fourth row is enough to make it a rectangle too, and it still holds the symbol. In the
        // sixth, right and bottom lie before left and top, which gives 0 results and not a
        // failure.
        int32_t left, top, right, bottom;
        int32_t found;
    } rects[] = {
        {0, 0, 50, 0, 1},        {0, 0, 100, 80, 0},        {-100, -100, 10000, 10000, 1},
        {0, 1, 399, 299, 1},     {300, 0, 399, 299, 0},     {200, 150, 100, 50, 0},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 1},
    };
    for (const Rect& r : rects) {
        K(fSetScanRect)(reader.handle, r.left, r.top, r.right, r.bottom);
        EXPECT_EQ(K(fReadBarcode)(reader.handle, png.c_str()), r.found)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom << ": " << reader.Error();
    }
}

// Types in the order found (linear decoders in their table's order, then matrix symbols), the
// add-on right after its symbol, Data Matrix parameters, and bad indexes.
TEST_F(ExportedInterface, ResultOrderTypesAndParameters) {
    const std::string c39 = kivtest::Zint("-b CODE39 --scale=2 -d ORDER39", "order39.png");
    const std::string c128 = kivtest::Zint("-b CODE128 --scale=2 -d ORDER128", "order128.png");
    const std::string qr = kivtest::Zint("-b QRCODE --scale=4 -d ORDERQR", "orderqr.png");
    const std::string page = ScratchPath("order.png");
    // Placed top to bottom in the opposite order of the expected results.
    ASSERT_TRUE(kivtest::Convert(Quote(qr) + " " + Quote(c128) + " " + Quote(c39) +
                                 " -bordercolor white -border 30 -background white -gravity center -append"
                                 " -colorspace Gray " + Quote(page)));
    Reader reader;
    K(fSetReadCode39)(reader.handle, 1);
    K(fSetReadCode128)(reader.handle, 1);
    K(fSetReadQRCode)(reader.handle, 1);
    K(fSetBarcodesToRead)(reader.handle, 3);
    ASSERT_EQ(K(fReadBarcode)(reader.handle, page.c_str()), 3) << reader.Error();
    // The page shows QR Code, Code 128 and Code 39 from top to bottom; the results come the other
    // way round, so the place on the page cannot be what orders them.
    EXPECT_EQ(reader.Types(), (std::vector<int32_t>{KIV_CODE39, KIV_CODE128, KIV_QRCODE}));
    EXPECT_EQ(reader.Text(0), "ORDER39");
    EXPECT_EQ(reader.Text(2), "ORDERQR");
    EXPECT_EQ(K(fGetBarcodeDirection)(reader.handle, 0), KIV_DIR_RIGHT);
    EXPECT_EQ(K(fGetBarcodeDirection)(reader.handle, 2), 0) << "matrix symbols have no direction";
    EXPECT_EQ(K(fGetBarcodeParams)(reader.handle, 1, "DM_DIM1"), -1) << "Code 128 has no matrix size";
    // Three results are held, so 3 is the first index past the end. The corner outputs are written
    // as 0 even then, which is why they start at 5.
    for (int32_t bad : {-1, 3}) {
        EXPECT_EQ(K(fGetBarcodeType)(reader.handle, bad), 0);
        EXPECT_EQ(K(fGetBarcodeDirection)(reader.handle, bad), 0);
        EXPECT_EQ(K(fGetBarcodePage)(reader.handle, bad), 0);
        EXPECT_EQ(K(fGetBarcodeParams)(reader.handle, bad, "DM_DIM1"), -1);
        int16_t corner[4] = {5, 5, 5, 5};
        K(fGetBarcodeBoundStart)(reader.handle, bad, &corner[0], &corner[1], &corner[2], &corner[3]);
        K(fGetBarcodeBoundEnd)(reader.handle, bad, &corner[0], &corner[1], &corner[2], &corner[3]);
        EXPECT_EQ(std::vector<int16_t>(corner, corner + 4), std::vector<int16_t>(4, 0));
    }

    const std::string ean = kivtest::Zint("-b EANX --quietzones --scale=2 -d 978020137962+12345", "ean.png");
    K(fSetReadEAN13)(reader.handle, 1);
    K(fSetReadAdd5)(reader.handle, 1);
    K(fSetBarcodesToRead)(reader.handle, 1);
    // BarcodesToRead is back at 1 and still two results come: the add-on does not count against
    // the limit. The 12 digits given to zint gain the check digit 4, which the reader keeps in its
    // text.
    ASSERT_EQ(K(fReadBarcode)(reader.handle, ean.c_str()), 2) << reader.Error();
    EXPECT_EQ(reader.Types(), (std::vector<int32_t>{KIV_EAN13, KIV_ADDON5}));
    EXPECT_EQ(reader.Text(0), "9780201379624");
    EXPECT_EQ(reader.Text(1), "12345");

    // Data Matrix: DM_DIM1 is the columns, DM_DIM2 the rows; names are exact.
    struct Matrix {
        // The second symbol is not square, 18 columns by 8 rows, so swapped dimensions would be
        // noticed; with the 10 x 10 one alone they would not.
        const char* version;
        int32_t columns, rows;
    } matrices[] = {{"1", 10, 10}, {"25", 18, 8}};
    K(fSetReadDataMatrix)(reader.handle, 1);
    for (const Matrix& m : matrices) {
        const std::string dm = Symbol(std::string("-b DATAMATRIX --scale=6 --vers=") + m.version + " -d 12",
                                      std::string("dm") + m.version + ".png");
        ASSERT_EQ(K(fReadBarcode)(reader.handle, dm.c_str()), 1) << m.version << reader.Error();
        EXPECT_EQ(K(fGetBarcodeType)(reader.handle, 0), KIV_DATAMATRIX);
        EXPECT_EQ(K(fGetBarcodeParams)(reader.handle, 0, "DM_DIM1"), m.columns);
        EXPECT_EQ(K(fGetBarcodeParams)(reader.handle, 0, "DM_DIM2"), m.rows);
        EXPECT_EQ(K(fGetBarcodeParams)(reader.handle, 0, "DM_NUM_ERRORS_CORRECTED"), 0);
        // Wrong case, a trailing space and a cut name must miss. The cast gives null the type
        // const char*, without which the list has no common element type.
        for (const char* name : {"dm_dim1", "DM_DIM1 ", "DM_DIM", "", static_cast<const char*>(nullptr)}) {
            EXPECT_EQ(K(fGetBarcodeParams)(reader.handle, 0, name), -1) << (name ? name : "null");
        }
    }
    // A 24 x 24 symbol (14 check codewords) with a patch of modules painted over: a few codewords
    // are corrected.
    const std::string clean =
        kivtest::Zint("-b DATAMATRIX --vers=8 --scale=4 --quietzones -d 'DAMAGED MATRIX 0123456789'", "dm8.png");
    const std::string damaged = Converted(clean, "-fill white -draw 'rectangle 50,50,69,69' -colorspace Gray",
                                          "dm8-damaged.png");
    ASSERT_EQ(K(fReadBarcode)(reader.handle, damaged.c_str()), 1) << reader.Error();
    EXPECT_EQ(reader.Text(0), "DAMAGED MATRIX 0123456789");
    EXPECT_EQ(K(fGetBarcodeParams)(reader.handle, 0, "DM_DIM1"), 24);
    const int32_t corrected = K(fGetBarcodeParams)(reader.handle, 0, "DM_NUM_ERRORS_CORRECTED");
    // At least 1 shows that the patch reached the codewords; 7 is the limit because Reed-Solomon
    // needs two check codewords for each error of unknown position, and 14 / 2 is 7.
    EXPECT_GE(corrected, 1);
    EXPECT_LE(corrected, 7);
}

// Direction values and corner order of a Code 128 symbol turned by each quarter, and the corners
// of a QR Code: all on the symbol, the outline being the polygon 1, 2, 4, 3.
TEST_F(ExportedInterface, DirectionsAndCorners) {
    const std::string symbol = kivtest::Zint("-b CODE128 --scale=2 --height=30 -d TURNED", "turned-symbol.png");
    // Loaded only for its size: the tolerances below are derived from the symbol's real width and
    // height, not from what zint is assumed to draw.
    const ImageHandle measured = K(ImageCreateFromFile)(symbol.c_str(), KIV_FORMAT_PNG);
    const int32_t w = K(ImageGetWidth)(measured), h = K(ImageGetHeight)(measured);
    K(ImageDestroy)(measured);
    ASSERT_GT(w, 0);
    constexpr int32_t kPage = 500;
    struct Turn {
        int degrees;
        int32_t direction;
    } turns[] = {{0, KIV_DIR_RIGHT}, {90, KIV_DIR_DOWN}, {180, KIV_DIR_LEFT}, {270, KIV_DIR_UP}};
    Reader reader;
    K(fSetReadCode128)(reader.handle, 1);
    for (auto setDirection : {K(fSetScanLeft), K(fSetScanRight), K(fSetScanUp), K(fSetScanDown)}) {
        setDirection(reader.handle, 1);
    }
    for (const Turn& turn : turns) {
        SCOPED_TRACE(turn.degrees);
        const std::string path =
            Converted(symbol, "-rotate " + std::to_string(turn.degrees) + " -background white -gravity center -extent " +
                                  std::to_string(kPage) + "x" + std::to_string(kPage) + " -colorspace Gray",
                      "turned" + std::to_string(turn.degrees) + ".png");
        ASSERT_GE(K(fReadBarcode)(reader.handle, path.c_str()), 1) << reader.Error();
        EXPECT_EQ(reader.Text(0), "TURNED");
        EXPECT_EQ(K(fGetBarcodeDirection)(reader.handle, 0), turn.direction);
        const Corners c = CornersOf(reader.handle, 0);
        const bool upright = turn.degrees % 180 == 0;
        // Half the symbol around the page centre at 250, with 3 pixels to spare; a quarter turn
        // swaps width and height. A symbol of 200 x 60 may reach 103 to the side and 33 up or down
        // when upright, and 33 and 103 when turned by 90.
        const int32_t halfW = (upright ? w : h) / 2 + 3, halfH = (upright ? h : w) / 2 + 3;
        for (int k = 0; k < 4; ++k) {
            EXPECT_LE(std::abs(c.x[k] - kPage / 2), halfW) << "corner " << k + 1;
            EXPECT_LE(std::abs(c.y[k] - kPage / 2), halfH) << "corner " << k + 1;
        }
        // Points 1 and 2 on the start edge, 3 and 4 on the stop edge, each pair ordered along
        // the edge (rows: by y; columns: by x).
        const int16_t* along = upright ? c.y : c.x;
        const int16_t* across = upright ? c.x : c.y;
        EXPECT_LT(along[0], along[1]);
        EXPECT_LT(along[2], along[3]);
        // The start edge has the smaller coordinate when the symbol reads right or down. Turned by
        // 180 or 270 it lies at the right or at the bottom, and the comparison must come out
        // false.
        const bool startFirst = turn.direction == KIV_DIR_RIGHT || turn.direction == KIV_DIR_DOWN;
        EXPECT_EQ(std::max(across[0], across[1]) < std::min(across[2], across[3]), startFirst);
    }

    const std::string qrSymbol = kivtest::Zint("-b QRCODE --scale=2 --vers=2 -d CORNERS", "qrcorners-symbol.png");
    const ImageHandle qrMeasured = K(ImageCreateFromFile)(qrSymbol.c_str(), KIV_FORMAT_PNG);
    const int32_t side = K(ImageGetWidth)(qrMeasured);
    K(ImageDestroy)(qrMeasured);
    const std::string qr = Converted(qrSymbol, "-background white -gravity center -extent 300x300 -colorspace Gray",
                                     "qrcorners.png");
    const ImageHandle qrImage = K(ImageCreateFromFile)(qr.c_str(), KIV_FORMAT_PNG);
    K(fSetReadQRCode)(reader.handle, 1);
    ASSERT_EQ(K(fReadBarcodeImage)(reader.handle, qrImage), 1) << reader.Error();
    ASSERT_EQ(K(fGetBarcodeType)(reader.handle, 0), KIV_QRCODE);
    // The symbol centred on the page spans low ... high.
    const int low = (300 - side) / 2, high = low + side - 1;
    const Corners c = CornersOf(reader.handle, 0);
    std::set<std::pair<int, int>> seen;
    for (int k = 0; k < 4; ++k) {
        // Each point is held against the corner in its own quarter of the page, split at the
        // centre 150. That alone would accept four points on one corner, so seen collects the
        // corners met and must end with four.
        const int cx = c.x[k] < 150 ? low : high, cy = c.y[k] < 150 ? low : high;
        EXPECT_LE(std::abs(c.x[k] - cx), 3) << "corner " << k + 1;
        EXPECT_LE(std::abs(c.y[k] - cy), 3) << "corner " << k + 1;
        seen.insert({cx, cy});
    }
    EXPECT_EQ(seen.size(), 4u);
    // 1 and 4 are opposite corners, so are 2 and 3.
    EXPECT_TRUE((c.x[0] < 150) != (c.x[3] < 150) && (c.y[0] < 150) != (c.y[3] < 150));
    EXPECT_TRUE((c.x[1] < 150) != (c.x[2] < 150) && (c.y[1] < 150) != (c.y[2] < 150));
    K(ImageDestroy)(qrImage);
}

// The box of a page's dark pixels (grey below 128), inclusive.
struct Box {
    // Starts inside out, so the first dark pixel sets all four sides through min and max. A page
    // that did not load keeps this form, with right below left.
    int32_t left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
};

Box DarkBox(const std::string& path) {
    Box box;
    const ImageHandle image = K(ImageCreateFromFile)(path.c_str(), KIV_FORMAT_PNG);
    if (image == 0 || K(ImageConvertToGrayScale)(image) != 0) return box;
    const int32_t width = K(ImageGetWidth)(image), height = K(ImageGetHeight)(image);
    // KivIMAGE rows are padded to a multiple of 4 bytes, so 401 pixels take 404, and they are
    // stored bottom-up: row y of the picture is row height - 1 - y of the buffer.
    const int32_t stride = (width + 3) / 4 * 4;
    const uint8_t* bits = K(ImageGetBits)(image);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (bits[static_cast<size_t>(height - 1 - y) * stride + x] >= 128) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
        }
    }
    K(ImageDestroy)(image);
    return box;
}

// Every symbology read upright and turned by each quarter: its text, its direction (the way the
// symbol reads in the image; 0 for matrix symbols) and its corners. Corners lie on the symbol's
// dark box; points 1, 2 are the start edge and 3, 4 the stop edge. Linear and postal symbols
// order each pair by the image coordinate along the edge; PDF417 and matrix symbols take the
// symbol's own top-left, bottom-left, top-right and bottom-right, wherever the turn puts them.
TEST_F(ExportedInterface, EverySymbologyTurnedGivesItsTextDirectionAndCorners) {
    // kSymbolFrame compares both coordinates of a point with the turned corner; kLinear compares
    // just the one along the reading direction and checks the order of each pair, as that order
    // follows the image and not the symbol.
    enum class Corner { kLinear, kSymbolFrame };
    struct Case {
        // One symbol type per row. The text is what the reader gives, which can be longer than
        // zint's input: Code 11 gains the two check digits 52, EAN-13 and EAN-8 gain one, and
        // UPC-E 0123456 comes back expanded to the 12 digits 012345000065.
        const char* zint;
        const char* setter;
        int32_t type;
        const char* text;
        Corner corners;
        int slack = 4;  // pixels a corner may lie off the dark box: two modules
    } cases[] = {
        {"-b CODE39 -d ABC123", "fSetReadCode39", KIV_CODE39, "ABC123", Corner::kLinear},
        {"-b CODE128 -d Kiv128", "fSetReadCode128", KIV_CODE128, "Kiv128", Corner::kLinear},
        {"-b CODE93 -d CODE93", "fSetReadCode93", KIV_CODE93, "CODE93", Corner::kLinear},
        {"-b CODE11 -d 123-45", "fSetReadCode11", KIV_CODE11, "123-4552", Corner::kLinear},
        {"-b CODABAR -d A1234B", "fSetReadCodabar", KIV_CODABAR, "A1234B", Corner::kLinear},
        {"-b C25INTER -d 123456", "fSetReadInter2of5", KIV_INTER2OF5, "123456", Corner::kLinear},
        {"-b EANX -d 590123412345", "fSetReadEAN13", KIV_EAN13, "5901234123457", Corner::kLinear},
        {"-b EANX -d 9638507", "fSetReadEAN8", KIV_EAN8, "96385074", Corner::kLinear},
        {"-b UPCA -d 72527273070", "fSetReadUPCA", KIV_UPCA, "725272730706", Corner::kLinear},
        {"-b UPCE -d 0123456", "fSetReadUPCE", KIV_UPCE, "012345000065", Corner::kLinear},
        {"-b POSTNET -d 12345", "fSetReadPostNet", KIV_POSTNET, "12345", Corner::kLinear},
        {"-b RM4SCC -d SN34RD1A", "fSetReadRM4SCC", KIV_RM4SCC, "SN34RD1A", Corner::kLinear},
        {"-b PDF417 -d PDF417-probe", "fSetReadPDF417", KIV_PDF417, "PDF417-probe", Corner::kSymbolFrame},
        {"-b DATAMATRIX -d DM-probe", "fSetReadDataMatrix", KIV_DATAMATRIX, "DM-probe", Corner::kSymbolFrame},
        {"-b QRCODE -d QR-probe", "fSetReadQRCode", KIV_QRCODE, "QR-probe", Corner::kSymbolFrame},
    };
    const int32_t directions[] = {KIV_DIR_RIGHT, KIV_DIR_DOWN, KIV_DIR_LEFT, KIV_DIR_UP};
    for (const Case& c : cases) {
        // The --notext option leaves out the printed digits: they are dark as well and would
        // stretch the box that the corners are measured against.
        const std::string symbol = kivtest::Zint(std::string(c.zint) + " --scale=2 --quietzones --notext",
                                                 std::string("every-") + c.setter + ".png");
        ASSERT_FALSE(symbol.empty()) << c.zint;
        Reader reader;
        // A new reader for each row has just this one decoder on, so no other symbology can claim
        // the symbol. ScanRight is on from the start, and the next line adds the other three
        // directions.
        Kiv().Get<void (*)(ReaderHandle, int32_t)>(c.setter)(reader.handle, 1);
        for (auto setDirection : {K(fSetScanLeft), K(fSetScanUp), K(fSetScanDown)}) setDirection(reader.handle, 1);
        for (int quarter = 0; quarter < 4; ++quarter) {
            SCOPED_TRACE(std::string(c.zint) + " turned " + std::to_string(90 * quarter));
            const int slack = c.slack;
            const std::string path = Converted(symbol, "-rotate " + std::to_string(90 * quarter) +
                                                           " -bordercolor white -border 20 -colorspace Gray",
                                               std::string("every-") + c.setter + std::to_string(quarter) + ".png");
            // Exactly one result, although four directions are searched: a symbol must not be
            // reported again from another side.
            ASSERT_EQ(K(fReadBarcode)(reader.handle, path.c_str()), 1) << reader.Error();
            EXPECT_EQ(K(fGetBarcodeType)(reader.handle, 0), c.type);
            EXPECT_EQ(reader.Text(0), c.text);
            const bool matrix = c.type == KIV_DATAMATRIX || c.type == KIV_QRCODE;
            EXPECT_EQ(K(fGetBarcodeDirection)(reader.handle, 0), matrix ? 0 : directions[quarter]);

            const Box box = DarkBox(path);
            const Corners got = CornersOf(reader.handle, 0);
            const bool rows = quarter % 2 == 0;  // the symbol's rows run along the image rows
            // The corner of the dark box that a point of the symbol's own frame (0 or 1 from
            // left to right, from top to bottom) is turned onto.
            auto turned = [&](int u, int v) {
                // One pass is one clockwise quarter turn of the unit square. The top left (0, 0)
                // becomes (1, 0), the top right, and after a second pass (1, 1), the bottom right.
                // previousU is needed because u is overwritten before v is taken from it.
                for (int q = 0; q < quarter; ++q) {
                    const int previousU = u;
                    u = 1 - v;
                    v = previousU;
                }
                return std::make_pair(u == 0 ? box.left : box.right, v == 0 ? box.top : box.bottom);
            };
            const int frame[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};  // points 1 to 4
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE("point " + std::to_string(k + 1));
                // Right and bottom allow a pixel more than left and top, room for an edge given as
                // the position just behind the last dark pixel. A box from 22 to 121 with slack 4
                // admits 18 to 126.
                EXPECT_GE(got.x[k], box.left - slack);
                EXPECT_LE(got.x[k], box.right + slack + 1);
                EXPECT_GE(got.y[k], box.top - slack);
                EXPECT_LE(got.y[k], box.bottom + slack + 1);
                const auto expected = turned(frame[k][0], frame[k][1]);
                if (c.corners == Corner::kSymbolFrame) {
                    EXPECT_LE(std::abs(got.x[k] - expected.first), slack + 1);
                    EXPECT_LE(std::abs(got.y[k] - expected.second), slack + 1);
                } else {
                    // The start and stop edges lie at the two ends of the symbol.
                    EXPECT_LE(std::abs((rows ? got.x[k] : got.y[k]) - (rows ? expected.first : expected.second)),
                              slack + 1);
                }
            }
            if (c.corners == Corner::kLinear) {
                // At 180 degrees the symbol's own top left lies at the bottom right, so taking
                // points 1 and 2 from the symbol would make y fall. Linear symbols must still give
                // the smaller y first.
                const int16_t* along = rows ? got.y : got.x;
                EXPECT_LT(along[0], along[1]);
                EXPECT_LT(along[2], along[3]);
            }
        }
    }
}

// The same symbol read from a file, a buffer, a DIB, a bitmap and a KivIMAGE image.
TEST_F(ExportedInterface, EveryImageFormReadsTheSameSymbol) {
    const std::string png = Symbol("-b CODE128 -d FORMS", "forms.png");
    const std::string bmp = Converted(png, "-type TrueColor", "forms24.bmp");
    const std::vector<uint8_t> bmpBytes = kivtest::ReadBytes(bmp);
    // A BMP file begins with a 14-byte file header and a 40-byte information header, 54 bytes
    // before any pixel. The DIB form starts at the information header, which is why its two calls
    // step 14 bytes into this vector.
    ASSERT_GT(bmpBytes.size(), 54u);

    const ImageHandle image = K(ImageCreateFromFile)(png.c_str(), KIV_FORMAT_PNG);
    ASSERT_NE(image, 0);
    ASSERT_EQ(K(ImageConvertToGrayScale)(image), 0);
    const int32_t width = K(ImageGetWidth)(image), height = K(ImageGetHeight)(image);
    const int32_t stride = (width + 3) / 4 * 4;
    // The bitmap is filled with the top row first, while KivIMAGE keeps the bottom row first, so
    // the loop turns the rows over. Only width bytes are copied and the padding stays 0.
    std::vector<uint8_t> topDown(static_cast<size_t>(stride) * height);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(&topDown[static_cast<size_t>(y) * stride], K(ImageGetBits)(image) + (height - 1 - y) * stride,
                    static_cast<size_t>(width));
    }
    KivBitmap bitmap{0, width, height, stride, 1, 8, topDown.data()};

    Reader reader;
    K(fSetReadCode128)(reader.handle, 1);
    K(SetReadCode128)(1);
    // The pointer in input loses its type, so the two functions of a row must cast it back to what
    // that row put in: text, a vector, bytes, a KivBitmap or an ImageHandle. The addresses point
    // at locals that outlive the loop.
    struct Form {
        const char* name;
        int32_t (*read)(ReaderHandle, const void*);
        int32_t (*flat)(const void*);
        const void* input;
    } forms[] = {
        {"file", [](ReaderHandle h, const void* p) { return K(fReadBarcode)(h, static_cast<const char*>(p)); },
         [](const void* p) { return K(ReadBarcode)(static_cast<const char*>(p)); }, png.c_str()},
        {"buffer",
         [](ReaderHandle h, const void* p) {
             auto* bytes = static_cast<const std::vector<uint8_t>*>(p);
             return K(fReadBarcodeBuffer)(h, bytes->data(), static_cast<int32_t>(bytes->size()), KIV_FORMAT_BMP);
         },
         [](const void* p) {
             auto* bytes = static_cast<const std::vector<uint8_t>*>(p);
             return K(ReadBarcodeBuffer)(bytes->data(), static_cast<int32_t>(bytes->size()), KIV_FORMAT_BMP);
         },
         &bmpBytes},
        {"dib", [](ReaderHandle h, const void* p) { return K(fReadBarcodeDIB)(h, static_cast<const uint8_t*>(p) + 14); },
         [](const void* p) { return K(ReadBarcodeDIB)(static_cast<const uint8_t*>(p) + 14); }, bmpBytes.data()},
        {"bitmap",
         [](ReaderHandle h, const void* p) { return K(fReadBarcodeBitmap)(h, static_cast<const KivBitmap*>(p), nullptr); },
         [](const void* p) { return K(ReadBarcodeBitmap)(static_cast<const KivBitmap*>(p), nullptr); }, &bitmap},
        {"image",
         [](ReaderHandle h, const void* p) { return K(fReadBarcodeImage)(h, *static_cast<const ImageHandle*>(p)); },
         [](const void* p) { return K(ReadBarcodeImage)(*static_cast<const ImageHandle*>(p)); }, &image},
    };
    for (const Form& form : forms) {
        EXPECT_EQ(form.read(reader.handle, form.input), 1) << form.name << ": " << reader.Error();
        EXPECT_EQ(reader.Text(0), "FORMS") << form.name;
        EXPECT_EQ(K(fGetBarcodePage)(reader.handle, 0), 1) << form.name;
        EXPECT_EQ(form.flat(form.input), 1) << form.name << ": " << FlatError();
        char text[16] = {};
        EXPECT_EQ(K(GetBarcodeString)(0, text, sizeof text), 0) << form.name;
        EXPECT_STREQ(text, "FORMS") << form.name;
    }
    EXPECT_NE(K(ImageIsValid)(image), 0) << "the host's image stays the host's";
    K(ImageDestroy)(image);
    // A colour image of the host's is made grey in place by the read.
    const ImageHandle colour = K(ImageCreateFromFile)(bmp.c_str(), KIV_FORMAT_BMP);
    // Makes sure that the file truly came out with 24 bits, as otherwise the 8 seen afterwards
    // would not show a conversion.
    ASSERT_EQ(K(ImageGetBpp)(colour), 24);
    EXPECT_EQ(K(fReadBarcodeImage)(reader.handle, colour), 1) << reader.Error();
    EXPECT_EQ(K(ImageGetBpp)(colour), 8);
    EXPECT_NE(K(ImageIsGrayScale)(colour), 0);
    K(ImageDestroy)(colour);
    K(SetReadCode128)(0);
}

// Page numbers: every page in order, one page asked for, past the last page; a host's image is
// read on its current page and left there.
TEST_F(ExportedInterface, PagesOfDocumentsAndImages) {
    std::vector<std::string> pages;
    for (const char* text : {"PAGE-ONE", "PAGE-TWO", "PAGE-THREE"}) {
        pages.push_back(Symbol(std::string("-b CODE128 -d ") + text, std::string(text) + ".png"));
    }
    const std::string tiff = ScratchPath("three.tif");
    ASSERT_TRUE(kivtest::Convert(Quote(pages[0]) + " " + Quote(pages[1]) + " " + Quote(pages[2]) + " " + Quote(tiff)));
    struct Case {
        // 0 and -4 both read the whole document: the handle setter keeps -4, and the read takes it
        // like 0. 7 lies past the end of three pages and falls back to the last one, 3.
        int32_t scanPage;
        std::vector<int32_t> pages;
        std::vector<std::string> texts;
    } cases[] = {
        {0, {1, 2, 3}, {"PAGE-ONE", "PAGE-TWO", "PAGE-THREE"}},
        {-4, {1, 2, 3}, {"PAGE-ONE", "PAGE-TWO", "PAGE-THREE"}},
        {2, {2}, {"PAGE-TWO"}},
        {7, {3}, {"PAGE-THREE"}},
    };
    Reader reader;
    K(fSetReadCode128)(reader.handle, 1);
    for (const Case& c : cases) {
        K(fSetScanPage)(reader.handle, c.scanPage);
        // BarcodesToRead is left at 1 and ScanPage 0 still gives three results, so that limit
        // counts for each page alone.
        ASSERT_EQ(K(fReadBarcode)(reader.handle, tiff.c_str()), static_cast<int32_t>(c.pages.size())) << c.scanPage;
        for (size_t i = 0; i < c.pages.size(); ++i) {
            EXPECT_EQ(K(fGetBarcodePage)(reader.handle, static_cast<int32_t>(i)), c.pages[i]) << c.scanPage;
            EXPECT_EQ(reader.Text(static_cast<int32_t>(i)), c.texts[i]) << c.scanPage;
        }
    }

    // Page 3 damaged: reading every page keeps pages 1 and 2 and names the loss; asking for page
    // 3, or for a page behind it, fails with the loss instead of reading page 2.
    std::vector<uint8_t> spoilt = kivtest::ReadBytes(tiff);
    // The index counts from 0, so 2 is page 3.
    ASSERT_TRUE(kivtest::SpoilTiffPage(spoilt, 2));
    const std::string damaged = ScratchPath("damaged.tif");
    ASSERT_TRUE(kivtest::WriteBytes(damaged, spoilt));
    struct Damaged {
        // With 0 the read returns -1 and yet holds 2 results, so a host must look at the count
        // even after a failure. 7 falls back to the last page, which is the damaged one, and
        // therefore fails like 3.
        int32_t scanPage, result, results;
    } damagedCases[] = {{0, -1, 2}, {2, 1, 1}, {3, -1, 0}, {7, -1, 0}};
    for (const Damaged& c : damagedCases) {
        K(fSetScanPage)(reader.handle, c.scanPage);
        EXPECT_EQ(K(fReadBarcode)(reader.handle, damaged.c_str()), c.result) << c.scanPage;
        EXPECT_EQ(K(fGetNumBarcodes)(reader.handle), c.results) << c.scanPage;
        if (c.result < 0) {
            EXPECT_EQ(reader.Error().rfind("Cannot load image file: Page 3", 0), 0u) << reader.Error();
        }
    }

    K(fSetScanPage)(reader.handle, 3);
    const ImageHandle image = K(ImageCreateFromFile)(tiff.c_str(), KIV_FORMAT_TIFF);
    // ScanPage is 3 but the image stands on page 2, and page 2 is what gets read: for a host's
    // image the current page decides.
    ASSERT_EQ(K(ImageSetCurrentPage)(image, 2), 0);
    ASSERT_EQ(K(fReadBarcodeImage)(reader.handle, image), 1) << reader.Error();
    EXPECT_EQ(reader.Text(0), "PAGE-TWO");
    EXPECT_EQ(K(fGetBarcodePage)(reader.handle, 0), 2);
    EXPECT_EQ(K(ImageGetCurrentPage)(image), 2);
    K(ImageDestroy)(image);

#ifdef KIV_TEST_PDF_WRITER
    // A PDF document of two pages, one symbol on each.
    if (!std::filesystem::exists(kivtest::BuildDir() + "/libKivPDF.so")) GTEST_SKIP() << "no PDF extension";
    kivtest::TestPdfWriter writer;
    for (int i = 0; i < 2; ++i) {
        writer.AddPage(400, 300);
        writer.PlaceBars(kivtest::LoadGrey(pages[static_cast<size_t>(i)]), 0, 0, 0, 400, 300);
    }
    const std::string pdf = ScratchPath("two.pdf");
    ASSERT_TRUE(writer.Write(pdf));
    struct PdfCase {
        // Past the end a PDF differs from a TIFF: page 5 of 2 gives no results and no error, where
        // the TIFF above gave its last page.
        int32_t scanPage;
        std::vector<int32_t> pages;
    } pdfCases[] = {{0, {1, 2}}, {2, {2}}, {5, {}}};
    for (const PdfCase& c : pdfCases) {
        K(fSetScanPage)(reader.handle, c.scanPage);
        EXPECT_EQ(K(fReadBarcode)(reader.handle, pdf.c_str()), static_cast<int32_t>(c.pages.size())) << reader.Error();
        EXPECT_EQ(reader.Error(), "") << c.scanPage;
        for (size_t i = 0; i < c.pages.size(); ++i) {
            EXPECT_EQ(K(fGetBarcodePage)(reader.handle, static_cast<int32_t>(i)), c.pages[i]) << c.scanPage;
        }
    }
    // Option names are exact and case-sensitive, a later value replaces an earlier one, and -1
    // reads as absent: a page rendered at 1 dpi holds no symbol, one at 300 dpi (the default) does.
    struct Option {
        // The pairs are set in the order written, which the last row depends on: 1 dpi first, then
        // 150, and the symbol is found.
        std::vector<std::pair<const char*, int32_t>> set;
        int32_t found;
    } options[] = {
        {{{"PDF_RENDER_DPI", 1}}, 0},
        {{{"PDF_RENDER_DPI", -1}}, 1},
        {{{"pdf_render_dpi", 1}, {"PDF_RENDER_DPI ", 1}, {"PDF_RENDER", 1}}, 1},
        {{{"PDF_RENDER_DPI", 1}, {"PDF_RENDER_DPI", 150}}, 1},
    };
    K(fSetScanPage)(reader.handle, 1);
    for (const Option& option : options) {
        // Options stay with their reader, so each row gets a new one; a 1 dpi left over would
        // spoil the rows that expect a symbol.
        Reader fresh;
        K(fSetReadCode128)(fresh.handle, 1);
        for (const auto& named : option.set) K(fSetOption)(fresh.handle, named.first, named.second);
        // The count is brought down to found or not, because a row that succeeds may find the
        // symbols of both pages.
        EXPECT_EQ(K(fReadBarcode)(fresh.handle, pdf.c_str()) > 0 ? 1 : 0, option.found) << option.set[0].first;
    }
    const uint16_t wideName[] = {'P', 'D', 'F', '_', 'R', 'E', 'N', 'D', 'E', 'R', '_', 'D', 'P', 'I', 0};
    Reader wide;
    K(fSetReadCode128)(wide.handle, 1);
    K(fSetOptionW)(wide.handle, wideName, 1);
    EXPECT_LE(K(fReadBarcode)(wide.handle, pdf.c_str()), 0) << "the wide name sets the same option";

    const std::vector<uint8_t> bytes = kivtest::ReadBytes(pdf);
    K(fSetScanPage)(reader.handle, 0);
    EXPECT_EQ(K(fReadBarcodeBuffer)(reader.handle, bytes.data(), static_cast<int32_t>(bytes.size()), 5), 2)
        << reader.Error();
    // Opens like a PDF but has no document behind it, so the failure must come from loading the
    // document and carry its own text. sizeof counts the terminating zero too.
    const uint8_t junk[] = "%PDF-1.4 not really";
    EXPECT_EQ(K(fReadBarcodeBuffer)(reader.handle, junk, sizeof junk, 5), -1);
    EXPECT_EQ(reader.Error(), "Cannot load PDF document");
#endif
}

// A copy of the library in a folder without the PDF extension: every PDF read fails with the
// extension's text, other formats still read.
TEST_F(ExportedInterface, MissingPdfExtensionFailsOnlyPdfReads) {
    const std::string folder = ScratchPath("no-pdf");
    std::filesystem::create_directories(folder);
    const std::string copy = folder + "/libKivBARCODE.so";
    // A real copy and not a link: the loader recognises a file it has already loaded and would
    // hand back the library from the build folder. canonical follows a link there to the file
    // itself.
    std::filesystem::copy_file(std::filesystem::canonical(kivtest::BuildDir() + "/libKivBARCODE.so"), copy);
    // Kept loaded, as a host keeps it: the library's process-wide tables are made once and kept
    // for the process (a read on another thread may outlive any unload), not freed by dlclose.
    static const KivLibrary& alone = *new KivLibrary(copy);
    ASSERT_TRUE(alone.Loaded()) << alone.Error();
    // K looks names up in the library of the build folder, so the functions are fetched from the
    // copy by hand. Reader handles belong to the copy that made them and must not go through K.
    const auto create = alone.Get<decltype(&::fCreateReader)>("fCreateReader");
    const auto destroy = alone.Get<decltype(&::fDestroyReader)>("fDestroyReader");
    const auto read = alone.Get<decltype(&::fReadBarcode)>("fReadBarcode");
    const auto readBuffer = alone.Get<decltype(&::fReadBarcodeBuffer)>("fReadBarcodeBuffer");
    const auto errorText = alone.Get<decltype(&::fGetErrorText)>("fGetErrorText");
    const auto setCode128 = alone.Get<decltype(&::fSetReadCode128)>("fSetReadCode128");
    const ReaderHandle reader = create();
    setCode128(reader, 1);
    const std::string pdf = ScratchPath("any.pdf");
    // Four bytes will do, because the missing extension is reported before the contents matter.
    ASSERT_TRUE(kivtest::WriteBytes(pdf, {'%', 'P', 'D', 'F'}));
    char text[100];
    // The second round shows that a failed search for the extension is reported again in the same
    // way, for files and for buffers.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(read(reader, pdf.c_str()), -1);
        errorText(reader, text, sizeof text);
        EXPECT_STREQ(text, "Cannot find KivPDF.dll file.");
        EXPECT_EQ(readBuffer(reader, "%PDF", 4, 5), -1);
        errorText(reader, text, sizeof text);
        EXPECT_STREQ(text, "Cannot find KivPDF.dll file.");
    }
    const std::string png = Symbol("-b CODE128 -d NOPDF", "nopdf.png");
    EXPECT_EQ(read(reader, png.c_str()), 1);
    destroy(reader);
}

// Readers made on several threads read at the same time, each keeping its own results.
TEST_F(ExportedInterface, ReadersOnThreadsKeepTheirOwnResults) {
    const std::vector<std::string> texts = {"THREAD-A", "THREAD-B", "THREAD-C", "THREAD-D"};
    std::vector<std::string> paths;
    for (const std::string& text : texts) paths.push_back(Symbol("-b CODE128 -d " + text, text + ".png"));
    // Sized before the threads start: each writes its own element, so no lock is needed and
    // nothing moves while they run.
    std::vector<std::string> read(texts.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < texts.size(); ++i) {
        // i is captured by value, since the loop changes it while the thread runs; the rest is
        // taken by reference and lives until the joins.
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                Reader reader;
                K(fSetReadCode128)(reader.handle, 1);
                if (K(fReadBarcode)(reader.handle, paths[i].c_str()) != 1) return;
                read[i] = reader.Text(0);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(read, texts);

#ifdef KIV_TEST_PDF_WRITER
    // PDF reads on two readers at once while a third thread makes and destroys readers, each
    // destruction releasing the shared PDF extension.
    if (!std::filesystem::exists(kivtest::BuildDir() + "/libKivPDF.so")) return;
    std::vector<std::string> documents;
    for (size_t i = 0; i < 2; ++i) {
        kivtest::TestPdfWriter writer;
        writer.AddPage(300, 200);
        writer.PlaceBars(kivtest::LoadGrey(paths[i]), 0, 0, 0, 300, 200);
        documents.push_back(ScratchPath("thread" + std::to_string(i) + ".pdf"));
        ASSERT_TRUE(writer.Write(documents.back()));
    }
    // One counter per thread, so the increments need no lock. They are compared after the joins,
    // on the test's own thread.
    std::vector<int> wrong(2, 0);
    std::atomic<bool> reading{true};
    threads.clear();
    for (size_t i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            Reader reader;
            K(fSetReadCode128)(reader.handle, 1);
            K(fSetOption)(reader.handle, "PDF_RENDER_DPI", 150);
            for (int round = 0; round < 4; ++round) {
                if (K(fReadBarcode)(reader.handle, documents[i].c_str()) != 1 || reader.Text(0) != texts[i]) ++wrong[i];
            }
        });
    }
    std::thread churn([&] {
        while (reading) K(fDestroyReader)(K(fCreateReader)());
    });
    threads[0].join();
    threads[1].join();
    // Cleared after both readers are done, so that other readers come and go during the whole of
    // their work, and before the join, which would otherwise wait for ever.
    reading = false;
    churn.join();
    EXPECT_EQ(wrong, std::vector<int>(2, 0));
#endif
}

}  // namespace
