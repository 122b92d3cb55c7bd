// The command-line reader, run as a program on symbols made by zint.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/TestSupport.h"

namespace {

using kivtest::Quote;

struct Outcome {
    int status;
    std::string out;
};

// Runs build/kivbarcode with the arguments; stderr joins stdout when withStderr is set.
Outcome RunReader(const std::string& arguments, bool withStderr = false) {
    std::string command = Quote(kivtest::BuildDir() + "/kivbarcode") + " " + arguments + (withStderr ? " 2>&1" : " 2>/dev/null");
    Outcome outcome{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::array<char, 4096> buffer;
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) outcome.out.append(buffer.data(), n);
    int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

std::string Symbol(const std::string& zintArgs, const std::string& name) {
    std::string path = kivtest::Zint(zintArgs + " --scale 2 --quietzones", name);
    EXPECT_FALSE(path.empty());
    return path;
}

TEST(Kivbarcode, PrintsOneLinePerBarcodeAndExitsByOutcome) {
    std::string code39 = Symbol("-b CODE39 -d KIVCLI", "cli39.png");
    std::string blank = kivtest::ScratchPath("blank.png");
    ASSERT_TRUE(kivtest::Convert("-size 120x80 xc:white " + Quote(blank)));

    Outcome found = RunReader(Quote(code39));
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.out, code39 + "\t1\tcode39\tKIVCLI\n");

    EXPECT_EQ(RunReader(Quote(blank)).status, 1);
    EXPECT_EQ(RunReader("-s code128 " + Quote(code39)).status, 1);

    Outcome missing = RunReader("/nonexistent/x.png " + Quote(code39), true);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("/nonexistent/x.png: Cannot load image file"), std::string::npos);
    EXPECT_NE(missing.out.find("KIVCLI"), std::string::npos);  // the other file is still read
}

TEST(Kivbarcode, DirectionsDecideWhatIsFound) {
    std::string code39 = Symbol("-b CODE39 -d TURN --rotate=180", "turned.png");
    EXPECT_EQ(RunReader("-d right " + Quote(code39)).status, 1);
    Outcome left = RunReader("--json -d left " + Quote(code39));
    EXPECT_EQ(left.status, 0);
    EXPECT_NE(left.out.find("\"direction\":1"), std::string::npos) << left.out;
}

TEST(Kivbarcode, JsonCarriesTextBytesAndCorners) {
    std::string code128 = Symbol("-b CODE128 --esc -d 'A\\tB'", "tab.png");
    Outcome line = RunReader("-s code128 " + Quote(code128));
    EXPECT_NE(line.out.find("\tcode128\tA\\tB\n"), std::string::npos) << line.out;
    Outcome json = RunReader("--json -s code128 " + Quote(code128));
    EXPECT_EQ(json.status, 0);
    for (const char* field : {"\"symbology_id\":4", "\"symbology\":\"code128\"", "\"text\":\"A\\tB\"",
                              "\"bytes_hex\":\"410942\"", "\"page\":1", "\"corners\":[["}) {
        EXPECT_NE(json.out.find(field), std::string::npos) << field << " in " << json.out;
    }
}

TEST(Kivbarcode, RejectsBadArguments) {
    const char* const bad[] = {"", "-s nosuch x.png", "-d sideways x.png", "-i abc x.png", "-o NOVALUE x.png",
                               "-r 1,2,3 x.png", "--frobnicate x.png"};
    for (const char* arguments : bad) EXPECT_EQ(RunReader(arguments).status, 2) << arguments;
    Outcome help = RunReader("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--symbologies", "--directions", "--interval", "--threshold", "--count", "--page",
                               "--rect", "--error-check", "--option", "--json"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

TEST(Kivbarcode, SettingsReachTheReader) {
    std::string code39 = Symbol("-b CODE39 --vers=1 -d CODE39", "checked.png");
    Outcome plain = RunReader("-s code39 " + Quote(code39));
    Outcome checked = RunReader("-s code39 -e " + Quote(code39));
    EXPECT_NE(plain.out.find("\tCODE39W\n"), std::string::npos) << plain.out;
    EXPECT_NE(checked.out.find("\tCODE39\n"), std::string::npos) << checked.out;
    // A scan rectangle that misses the symbol finds nothing.
    EXPECT_EQ(RunReader("-s code39 -r 0,0,5,5 " + Quote(code39)).status, 1);
    EXPECT_EQ(RunReader("-s code39 -o QZREDUCER=2 -t 128 -i 1 -n 1 -p 1 " + Quote(code39)).status, 0);
}

}  // namespace
