// The command-line reader, run as a program on symbols made by zint.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>

#include "kivpdf/TestPdfWriter.h"
#include "tests/TestSupport.h"

namespace {

using kivtest::Quote;

// The status is the program's own exit code, or -1 when it could not be started or did not exit
// normally, so such a run matches none of the codes 0, 1 and 2 that the tests expect.
struct Outcome {
    int status;
    std::string out;
};

// Runs build/kivbarcode with the arguments; stderr joins stdout when withStderr is set.
Outcome RunReader(const std::string& arguments, bool withStderr = false) {
    // Only the program's path is quoted here. The arguments reach the shell as they are, so a test
    // must quote its own paths and may add a redirection such as "- < file".
    std::string command = Quote(kivtest::BuildDir() + "/kivbarcode") + " " + arguments + (withStderr ? " 2>&1" : " 2>/dev/null");
    Outcome outcome{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    std::array<char, 4096> buffer;
    // The pipe is drained to its end before pclose, as a program that still has output to write
    // could otherwise block or be cut off. Appending by length keeps any null bytes.
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) outcome.out.append(buffer.data(), n);
    int status = pclose(pipe);
    // pclose returns a wait status, not an exit code: exit 2 has to be unpacked with WEXITSTATUS,
    // which has a meaning only after a normal exit.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// Makes a symbol with its quiet zones and returns the image's path. The check is an EXPECT because
// the fatal ASSERT macros cannot be used in a function that returns a value.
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
    // The whole output is compared, so a second line or a stray field would fail as well. The
    // fields are file, page, symbology and text, with tabs between them.
    EXPECT_EQ(found.out, code39 + "\t1\tcode39\tKIVCLI\n");

    EXPECT_EQ(RunReader(Quote(blank)).status, 1);
    // A readable Code 39 symbol with only Code 128 enabled counts as nothing found, which is exit
    // 1 and not an error.
    EXPECT_EQ(RunReader("-s code128 " + Quote(code39)).status, 1);

    // One input fails and the other yields a barcode: the failure decides the exit code, so 2 is
    // expected rather than 0.
    Outcome missing = RunReader("/nonexistent/x.png " + Quote(code39), true);
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.out.find("/nonexistent/x.png: No such file or directory"), std::string::npos);
    EXPECT_NE(missing.out.find("KIVCLI"), std::string::npos);  // the other file is still read
}

TEST(Kivbarcode, DirectionsDecideWhatIsFound) {
    // Turned by 180 degrees, the symbol runs from right to left, so a scan limited to "right" must
    // miss it and one limited to "left" must find it.
    std::string code39 = Symbol("-b CODE39 -d TURN --rotate=180", "turned.png");
    EXPECT_EQ(RunReader("-d right " + Quote(code39)).status, 1);
    Outcome left = RunReader("--json -d left " + Quote(code39));
    EXPECT_EQ(left.status, 0);
    EXPECT_NE(left.out.find("\"direction\":1"), std::string::npos) << left.out;
}

TEST(Kivbarcode, JsonCarriesTextBytesAndCorners) {
    // The shell's single quotes keep the backslash, and zint's --esc then turns \t into a real
    // tab, so the symbol holds the three bytes 41 09 42.
    std::string code128 = Symbol("-b CODE128 --esc -d 'A\\tB'", "tab.png");
    Outcome line = RunReader("-s code128 " + Quote(code128));
    // The tab inside the text is printed as a backslash and a t, since a raw one would look like a
    // field separator.
    EXPECT_NE(line.out.find("\tcode128\tA\\tB\n"), std::string::npos) << line.out;
    Outcome json = RunReader("--json -s code128 " + Quote(code128));
    EXPECT_EQ(json.status, 0);
    // JSON shows the same data twice, as escaped text and as hex of the raw bytes: A is 41, the
    // tab 09 and B 42.
    for (const char* field : {"\"symbology_id\":4", "\"symbology\":\"code128\"", "\"text\":\"A\\tB\"",
                              "\"bytes_hex\":\"410942\"", "\"page\":1", "\"corners\":[["}) {
        EXPECT_NE(json.out.find(field), std::string::npos) << field << " in " << json.out;
    }
}

TEST(Kivbarcode, RejectsBadArguments) {
    // Every value out of its range is refused before any file is read.
    const char* const bad[] = {"", "-s nosuch x.png", "-d sideways x.png", "-i abc x.png", "-o NOVALUE x.png",
                               "-r 1,2,3 x.png", "--frobnicate x.png", "-t 300 x.png", "-t -1 x.png",
                               "-i -5 x.png", "-i 0 x.png", "-n 0 x.png", "-p -1 x.png", "-j 0 x.png",
                               "-o FOO=1 x.png", "-o QZREDUCER=9 x.png", "-o PDF_RENDER_DPI=0 x.png",
                               "-r 9,0,1,5 x.png", "-i 99999999999 x.png"};
    // Each entry is a full argument string, the first one being no arguments at all. The last has
    // a number too large for the int32_t that Settings keeps.
    for (const char* arguments : bad) {
        Outcome outcome = RunReader(arguments, true);
        EXPECT_EQ(outcome.status, 2) << arguments;
        // rfind with position 0 can match only at the very start, so this tests a prefix: the
        // first thing printed must be the program's own message.
        EXPECT_EQ(outcome.out.rfind("kivbarcode: ", 0), 0u) << arguments << ": " << outcome.out;
    }
    // Standard error is dropped in this call, so the options are found only if the help goes to
    // standard output.
    Outcome help = RunReader("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--symbologies", "--directions", "--interval", "--threshold", "--count", "--page",
                               "--rect", "--error-check", "--option", "--json"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

TEST(Kivbarcode, SettingsReachTheReader) {
    // --vers=1 makes zint add the modulo 43 check character. For CODE39 the values 12, 24, 13, 14,
    // 3 and 9 add up to 75, and 75 - 43 = 32 is W. Without -e the W is printed as data; with -e it
    // is left out of the text.
    std::string code39 = Symbol("-b CODE39 --vers=1 -d CODE39", "checked.png");
    Outcome plain = RunReader("-s code39 " + Quote(code39));
    Outcome checked = RunReader("-s code39 -e " + Quote(code39));
    EXPECT_NE(plain.out.find("\tCODE39W\n"), std::string::npos) << plain.out;
    EXPECT_NE(checked.out.find("\tCODE39\n"), std::string::npos) << checked.out;
    // A scan rectangle that misses the symbol finds nothing.
    EXPECT_EQ(RunReader("-s code39 -r 0,0,5,5 " + Quote(code39)).status, 1);
    // Values inside their ranges are accepted together and still leave the symbol readable;
    // QZREDUCER=2 passes here, while 9 is refused in RejectsBadArguments.
    EXPECT_EQ(RunReader("-s code39 -o QZREDUCER=2 -t 128 -i 1 -n 1 -p 1 " + Quote(code39)).status, 0);
}

// Stores the same bytes under another name, so that a test can vary the name and nothing else.
std::string Copy(const std::string& from, const std::string& name) {
    std::string to = kivtest::ScratchPath(name);
    EXPECT_TRUE(kivtest::WriteBytes(to, kivtest::ReadBytes(from)));
    return to;
}

TEST(Kivbarcode, PrintsItsVersion) {
    Outcome version = RunReader("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kivbarcode ", 0), 0u) << version.out;
    // Two dots are the least that a version number of three parts has.
    EXPECT_GE(std::count(version.out.begin(), version.out.end(), '.'), 2) << version.out;
}

TEST(Kivbarcode, RecognisesFilesByContentAndReadsStandardInput) {
    std::string qr = Symbol("-b QRCODE -d CONTENT", "content.png");
    // The GIF and WebP files are first written under their usual extensions and only then copied
    // to the misleading names below.
    ASSERT_TRUE(kivtest::Convert(Quote(qr) + " " + Quote(kivtest::ScratchPath("content.gif"))));
    ASSERT_TRUE(kivtest::Convert(Quote(qr) + " " + Quote(kivtest::ScratchPath("content.webp"))));
    // Names that say nothing, or the wrong thing, about the content.
    const std::string files[] = {Copy(qr, "noextension"), Copy(qr, "wrong.pdf"),
                                 Copy(kivtest::ScratchPath("content.gif"), "gif.dat"),
                                 Copy(kivtest::ScratchPath("content.webp"), "webp")};
    for (const std::string& file : files) {
        Outcome outcome = RunReader(Quote(file), true);
        EXPECT_EQ(outcome.status, 0) << file << ": " << outcome.out;
        // Standard error is joined to the output here, so the exact comparison also shows that no
        // warning was printed.
        EXPECT_EQ(outcome.out, file + "\t1\tqrcode\tCONTENT\n");
    }
    // The shell feeds the file to standard input, and the dash itself is then printed in the file
    // field.
    Outcome piped = RunReader("- < " + Quote(qr));
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "-\t1\tqrcode\tCONTENT\n");

    // A directory can be opened for reading on Linux, so ReadBytes has to recognise it with fstat
    // and report EISDIR itself.
    Outcome directory = RunReader(Quote(kivtest::ScratchDir()), true);
    EXPECT_EQ(directory.status, 2);
    EXPECT_NE(directory.out.find(": Is a directory"), std::string::npos) << directory.out;
    std::string junk = kivtest::ScratchPath("junk.png");
    // These three bytes match no signature in FormatOfContent, so the file goes to the image
    // library as unknown content and the error is the library's refusal.
    ASSERT_TRUE(kivtest::WriteBytes(junk, {'n', 'o', 't'}));
    Outcome notImage = RunReader(Quote(junk), true);
    EXPECT_EQ(notImage.status, 2);
    EXPECT_NE(notImage.out.find("junk.png: Cannot load image file"), std::string::npos) << notImage.out;
}

TEST(Kivbarcode, TransparentAndUncoveredGifAndWebpPixelsReadAsWhite) {
    // The symbol's white made transparent, and for the GIF its frame placed inside a larger
    // screen: the quiet zone exists only if transparent and uncovered pixels come out white.
    std::string qr = Symbol("-b QRCODE -d CLEAR", "clear.png");
    const std::string gif = kivtest::ScratchPath("clear.gif"), webp = kivtest::ScratchPath("clear.webp");
    // The page setting gives a screen of 400 by 300 with the frame 90 pixels from the left and 40
    // from the top, so DecodeGif must place the frame and fill the rest.
    ASSERT_TRUE(kivtest::Convert(Quote(qr) + " -transparent white -set page 400x300+90+40 " + Quote(gif)));
    ASSERT_TRUE(kivtest::Convert(Quote(qr) + " -transparent white " + Quote(webp)));
    for (const std::string& file : {gif, webp}) {
        Outcome outcome = RunReader(Quote(file), true);
        EXPECT_EQ(outcome.status, 0) << file << ": " << outcome.out;
        EXPECT_EQ(outcome.out, file + "\t1\tqrcode\tCLEAR\n");
    }
}

TEST(Kivbarcode, CountsAndPagesArePerPage) {
    std::string one = Symbol("-b QRCODE -d ONE", "one.png");
    std::string row = kivtest::ScratchPath("row.png");
    // +append sets the three symbols side by side, and the TIFF gets that row as each of its two
    // pages, which makes 3 x 2 = 6 barcodes in the file.
    ASSERT_TRUE(kivtest::Convert(Quote(one) + " " + Quote(one) + " " + Quote(one) + " +append " + Quote(row)));
    std::string tiff = kivtest::ScratchPath("pages.tif");
    ASSERT_TRUE(kivtest::Convert(Quote(row) + " " + Quote(row) + " " + Quote(tiff)));

    Outcome all = RunReader(Quote(tiff));
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 6) << all.out;
    Outcome onePerPage = RunReader("-n 1 " + Quote(tiff));
    // With a limit of one, each page still gives its own line; a limit on the whole file would
    // stop after page 1.
    EXPECT_EQ(onePerPage.out, tiff + "\t1\tqrcode\tONE\n" + tiff + "\t2\tqrcode\tONE\n");
    // Two of the three symbols on page 2 are printed, and the page field stays 2 although only
    // that page was read.
    Outcome second = RunReader("-n 2 -p 2 " + Quote(tiff));
    EXPECT_EQ(second.out, tiff + "\t2\tqrcode\tONE\n" + tiff + "\t2\tqrcode\tONE\n");

    kivtest::TestPdfWriter writer;
    kivtest::GreyRaster raster = kivtest::LoadGrey(one);
    ASSERT_GT(raster.width, 0);
    for (int page = 0; page < 2; ++page) {
        writer.AddPage(200, 200);
        writer.PlaceImage(raster, kivtest::PdfImageKind::kGrey8, 20, 20, 100, 100);
    }
    std::string pdf = kivtest::ScratchPath("pages.pdf");
    ASSERT_TRUE(writer.Write(pdf));
    EXPECT_EQ(RunReader("-p 2 " + Quote(pdf)).status, 0);
    // A page past the last is an error for every format, from a file or from standard input.
    for (const std::string& arguments : {"-p 3 " + Quote(tiff), "-p 3 " + Quote(pdf), "-p 3 - < " + Quote(pdf),
                                         "-p 2 " + Quote(one)}) {
        Outcome past = RunReader(arguments, true);
        EXPECT_EQ(past.status, 2) << arguments;
        EXPECT_NE(past.out.find("is past the last page"), std::string::npos) << arguments << ": " << past.out;
    }
    // A page that was dropped as damaged, or one behind it, is reported as the loss.
    std::vector<uint8_t> spoilt = kivtest::ReadBytes(tiff);
    // The page argument counts from zero, so 1 spoils the page that the messages below call page
    // 2.
    ASSERT_TRUE(kivtest::SpoilTiffPage(spoilt, 1));
    const std::string damaged = kivtest::ScratchPath("damaged.tif");
    ASSERT_TRUE(kivtest::WriteBytes(damaged, spoilt));
    // Page 2 is the lost one and page 5 lies behind it. For both, ReadImagePage prefers the image
    // library's account of the damage to the plain message about the last page.
    for (const char* page : {"-p 2 ", "-p 5 "}) {
        Outcome lost = RunReader(page + Quote(damaged), true);
        EXPECT_EQ(lost.status, 2) << page;
        EXPECT_NE(lost.out.find("Cannot load image file: Page 2 was dropped"), std::string::npos) << page << lost.out;
    }
    // Read whole, it fails the same way and prints what the page before the loss holds.
    Outcome partly = RunReader(Quote(damaged), true);
    // Without -p the library reads the file itself, and ReadSource then keeps the results of page
    // 1 beside the error. The exit code is still 2.
    EXPECT_EQ(partly.status, 2);
    EXPECT_NE(partly.out.find(damaged + "\t1\tqrcode\tONE\n"), std::string::npos) << partly.out;
    EXPECT_NE(partly.out.find("Cannot load image file: Page 2 was dropped"), std::string::npos) << partly.out;
}

TEST(Kivbarcode, JsonTextIsNeverNull) {
    // zint stores "café" in byte mode as ISO-8859-1, the QR Code default.
    std::string latin1 = Symbol("-b QRCODE -d 'caf\xc3\xa9'", "latin1.png");
    // The symbol holds the single byte E9, which is not valid UTF-8 on its own. TextAsUtf8 turns
    // it into C3 A9 for the text, while bytes_hex keeps the raw 636166e9.
    Outcome json = RunReader("--json " + Quote(latin1));
    EXPECT_NE(json.out.find("\"text\":\"caf\xc3\xa9\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"bytes_hex\":\"636166e9\""), std::string::npos) << json.out;
}

TEST(Kivbarcode, ParallelJobsKeepInputOrder) {
    std::string arguments = "--json";
    for (int i = 0; i < 8; ++i) {
        std::string text = "JOB" + std::to_string(i);
        arguments += " " + Quote(Symbol("-b " + std::string(i % 2 ? "QRCODE" : "CODE128") + " -d " + text,
                                        "job" + std::to_string(i) + ".png"));
    }
    // The missing file adds no line to standard output, so 8 lines remain for 9 inputs, but it
    // makes both runs exit 2.
    arguments += " /nonexistent.png";
    Outcome serial = RunReader(arguments);
    Outcome parallel = RunReader("-j 4 " + arguments);
    EXPECT_EQ(serial.status, 2);
    EXPECT_EQ(parallel.status, 2);
    EXPECT_EQ(std::count(serial.out.begin(), serial.out.end(), '\n'), 8);
    // Workers may finish in any order; equal output shows that ReportQueue still hands the reports
    // out by input index.
    EXPECT_EQ(parallel.out, serial.out);
}

TEST(Kivbarcode, HelpListsWhatThisBuildReads) {
    std::string help = RunReader("--help").out;
    // The names after a label, up to the other label or the next option (the list may wrap).
    auto namesAfter = [&](const std::string& label) {
        std::vector<std::string> names;
        size_t start = help.find(label);
        if (start == std::string::npos) return names;
        start += label.size();
        // The list ends at whichever comes first. For the second label, start is already past it,
        // so that search gives npos and the next option ends the list. If both are npos, substr
        // stops at the end of the help.
        size_t end = std::min(help.find("\n  -", start), help.find("not in this build:", start));
        std::istringstream words(help.substr(start, end - start));
        for (std::string word; words >> word;) names.push_back(word);
        return names;
    };
    std::vector<std::string> available = namesAfter("available:");
    // Were the label missing, the list would be empty and the loop below would pass without
    // testing anything.
    EXPECT_GE(available.size(), 10u) << help;
    std::string blank = kivtest::ScratchPath("help-blank.png");
    ASSERT_TRUE(kivtest::Convert("-size 40x40 xc:white " + Quote(blank)));
    // On a blank image an accepted name gives exit 1, nothing found, whereas a refused name gives
    // 2. That difference tells whether the help is right about each name.
    for (const std::string& name : available) EXPECT_EQ(RunReader("-s " + name + " " + Quote(blank)).status, 1) << name;
    for (const std::string& name : namesAfter("not in this build:")) {
        EXPECT_EQ(RunReader("-s " + name + " " + Quote(blank)).status, 2) << name;
    }
}

}  // namespace
