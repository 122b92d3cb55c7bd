/*
 * Turns the command line into a Settings value, or ends the process. ParseArguments walks the
 * arguments from left to right and hands each value to a parser, which checks it and stores it in
 * the shared Settings. Lists go through SplitList and numbers through InRange, while mistakes end
 * in UsageError, which exits with status 2. A caller that gets Settings back can therefore count
 * on at least one file and at least one symbology entry. The usage text is printed in two halves
 * with the symbology names between them.
 */
#include "cli/Arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/BuildInfo.h"
#include "cli/Symbologies.h"

namespace {

// A raw string, so the backslash sequences print as typed. It must end with the --symbologies
// line, because PrintUsage puts the name lists directly below it.
constexpr char kUsageHead[] = R"(Usage: kivbarcode [OPTIONS] FILE...
Reads the barcodes in each FILE and prints one line per barcode: FILE, page, symbology and text,
separated by tabs. FILE - reads standard input. Files are recognised by their content (BMP, PNG,
JPEG, TIFF, PDF, GIF, WebP), whatever their name. Control characters are escaped (\t, \n,
\r, \\, \xHH); text that is not valid UTF-8 is taken as ISO-8859-1.

Options:
  -s, --symbologies LIST  symbologies to read, comma-separated, or all (default: all)
)";

// The ranges given here repeat those in kOptionRanges and in ParseArguments, so change them
// together. In this raw string a closing parenthesis followed directly by a double quote would end
// the text.
constexpr char kUsageTail[] = R"(  -d, --directions LIST   scan directions, comma-separated: right, left, up, down or all
                          (default: all; a symbol is found in the direction it reads)
  -i, --interval N        pixels between scan lines, 1-1000 (default 3)
  -t, --threshold N       grey threshold 1-255; 0 = automatic passes (default 0)
  -n, --count N           barcodes to read per page, 1-10000 (default 100)
  -p, --page N            read only page N (default 0: every page); a page past the last is an
                          error
  -r, --rect L,T,R,B      scan only this pixel rectangle (inclusive; L <= R, T <= B, all >= 0)
  -e, --error-check       verify optional check characters (Code 39, Code 11, Interleaved 2 of 5)
  -o, --option NAME=VALUE set a named option (repeatable): QZREDUCER=0-3, DILATE=0|1, ERODE=0|1,
                          DESPECKLE=0|1, THRESHOLD_FROM, THRESHOLD_TO, THRESHOLD_STEP=1-255,
                          PDF_RENDER_DPI=1-2400, PDF_RENDER_FMT=1-3,
                          RECOVERY=0|1 (0: no reading beyond the standard passes),
                          TIMEOUT=MS (as --timeout), PAGE_LIMIT=N (read at most N pages of a
                          document; 0: every page), PDF_RENDER_TIMEOUT=MS (the longest a PDF
                          page may take to render; 0: 60000)
      --timeout MS        stop each file's read after MS milliseconds and print what it found,
                          with a note on stderr (default 0: no limit)
  -j, --jobs N            read N files at once, 1-256 (default 1); output stays in input order
      --json              print one JSON object per barcode instead of a line (below)
  -q, --quiet             no progress line on a terminal
  -h, --help              print this help
      --version           print the version

JSON fields: file, page, symbology_id, symbology, text (UTF-8; bytes that are not valid UTF-8
are taken as ISO-8859-1), bytes_hex (the exact bytes), direction (1 right to left, 2 left to
right, 3 bottom to top, 4 top to bottom, 0 for matrix symbols), corners (the outline as four
[x,y] in polygon order: points 1 and 2 of the library's GetBarcodeBoundStart, then points 4 and 3
of its GetBarcodeBoundEnd; for a linear symbol the ends of its start edge, then of its stop edge),
and for Data Matrix "datamatrix": {columns, rows, errors_corrected}.

Exit status: 0 when a barcode was found, 1 when none was, 2 on an error (message on stderr).
)";

// "label name name ...", wrapped under the option descriptions at 100 columns.
void PrintNameList(const char* label, bool available) {
    constexpr size_t kIndent = 26;
    constexpr size_t kWidth = 100;
    std::string line = std::string(kIndent, ' ') + label;
    bool any = false;
    for (const SymbologyName& entry : kSymbologyNames) {
        if (SymbologyAvailable(entry) != available) continue;
        any = true;
        // The 1 is the space before the name. With 90 characters on the line, a name of 9 still
        // fits at exactly 100, while one of 10 starts a new line.
        if (line.size() + 1 + std::strlen(entry.name) > kWidth) {
            std::printf("%s\n", line.c_str());
            // Continuation lines are indented two further than the label and need no separating
            // space before their first name.
            line = std::string(kIndent + 2, ' ');
        } else {
            line += ' ';
        }
        line += entry.name;
    }
    // Prints the last line, which the loop has only collected.
    if (any) std::printf("%s\n", line.c_str());
}

void PrintUsage() {
    std::fputs(kUsageHead, stdout);
    PrintNameList("available:", true);
    PrintNameList("not in this build:", false);
    std::fputs(kUsageTail, stdout);
}

// A named option and the inclusive range of values it accepts.
struct OptionRange {
    const char* name;
    int32_t low;
    int32_t high;
};

// ParseOption accepts only the names listed here, so a new named option needs an entry as well as
// a mention in the help text.
constexpr OptionRange kOptionRanges[] = {
    {"QZREDUCER", 0, 3},      {"DILATE", 0, 1},         {"ERODE", 0, 1},
    {"DESPECKLE", 0, 1},      {"THRESHOLD_FROM", 1, 255}, {"THRESHOLD_TO", 1, 255},
    {"THRESHOLD_STEP", 1, 255}, {"PDF_RENDER_DPI", 1, 2400}, {"PDF_RENDER_FMT", 1, 3},
    {"RECOVERY", 0, 1},       {"TIMEOUT", 0, INT32_MAX}, {"PAGE_LIMIT", 0, INT32_MAX},
    {"PDF_RENDER_TIMEOUT", 0, INT32_MAX},
};

// Empty items are dropped: "a,,b" gives a and b, and an empty string gives an empty list.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        // Treating the end of the string as a comma lets the last item take the same path; start
        // then moves past the size and ends the loop.
        if (comma == std::string::npos) comma = list.size();
        if (comma > start) items.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// Accepts a decimal number only if it uses up the whole text and fits 32 bits; otherwise value is
// left untouched.
bool ParseInteger(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an old ERANGE
    // would reject a good number.
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    // "12x" stops at the x and is refused. The explicit limits catch numbers that fit a long long
    // but not an int32_t.
    if (*end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "kivbarcode: %s\nTry 'kivbarcode --help'.\n", message.c_str());
    std::exit(2);
}

// Both limits are inclusive. It returns only for a good value, so callers can store the result
// without a check; 0 for --interval, whose range is 1 to 1000, ends the process.
int32_t InRange(const std::string& what, const std::string& text, int32_t low, int32_t high) {
    int32_t value = 0;
    if (!ParseInteger(text, value) || value < low || value > high) {
        UsageError("bad value '" + text + "' for " + what + ": expected " + std::to_string(low) + "-" +
                   std::to_string(high));
    }
    return value;
}

// Names add up over repeated options. A name the table lists but this build lacks gets a message
// of its own, apart from an unknown name.
void AddSymbologies(const std::string& list, Settings& settings) {
    for (const std::string& name : SplitList(list)) {
        bool known = name == "all";
        for (const SymbologyName& entry : kSymbologyNames) {
            if (name != entry.name) continue;
            if (!SymbologyAvailable(entry)) UsageError("symbology '" + name + "' is not available in this build");
            known = true;
        }
        if (!known) UsageError("unknown symbology '" + name + "'");
        settings.symbologies.push_back(name);
    }
}

void ParseDirections(const std::string& list, Settings& settings) {
    // The position in this list is the index into settings.directions, so the order matters:
    // "up,left" sets entries 2 and 1.
    static const char* const kNames[] = {"right", "left", "up", "down"};
    // Clearing first replaces the default and any earlier --directions, so the last one given
    // wins, unlike --symbologies, which accumulates.
    for (bool& enabled : settings.directions) enabled = false;
    std::vector<std::string> items = SplitList(list);
    if (items.empty()) UsageError("--directions needs at least one direction");
    for (const std::string& item : items) {
        bool known = false;
        for (int i = 0; i < 4; ++i) {
            // "all" matches on each pass of the loop and so switches on the four entries.
            if (item == kNames[i] || item == "all") {
                settings.directions[i] = true;
                known = true;
            }
        }
        if (!known) UsageError("unknown direction '" + item + "'");
    }
}

void ParseRect(const std::string& text, Settings& settings) {
    std::vector<std::string> parts = SplitList(text);
    if (parts.size() != 4) UsageError("--rect needs L,T,R,B");
    for (int i = 0; i < 4; ++i) settings.rect[i] = InRange("--rect", parts[i], 0, 32767);
    // The edges are inclusive, so equal ones are valid: 5,5,5,5 is a single pixel.
    if (settings.rect[0] > settings.rect[2] || settings.rect[1] > settings.rect[3]) {
        UsageError("--rect needs L <= R and T <= B, got '" + text + "'");
    }
    settings.hasRect = true;
}

// Splits at the first equals sign, which must have a name before it. An empty value gets through
// here but is refused by InRange.
void ParseOption(const std::string& option, Settings& settings) {
    size_t eq = option.find('=');
    if (eq == std::string::npos || eq == 0) UsageError("--option needs NAME=VALUE, got '" + option + "'");
    std::string name = option.substr(0, eq);
    for (const OptionRange& range : kOptionRanges) {
        if (name != range.name) continue;
        // Repeated options are appended in the order given, not merged.
        settings.options.emplace_back(name, InRange(name, option.substr(eq + 1), range.low, range.high));
        return;
    }
    UsageError("unknown option name '" + name + "'");
}

}  // namespace

Settings ParseArguments(int argc, char** argv) {
    Settings settings;
    // Options take effect as they are met: --help exits before later arguments are checked, but a
    // mistake before it is reported first.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Options taking a value accept "--name=value", "--name value" and "-x value".
        auto takeValue = [&](const char* name) {
            // Only the first equals sign separates, so "--option=DILATE=1" yields "DILATE=1".
            size_t eq = arg.find('=');
            if (arg.rfind("--", 0) == 0 && eq != std::string::npos) return arg.substr(eq + 1);
            if (i + 1 >= argc) UsageError(std::string("option ") + name + " needs a value");
            // Moves the loop's own index, so the value is not read again as an argument. The next
            // argument is taken even if it begins with a dash.
            return std::string(argv[++i]);
        };
        auto is = [&](const char* shortName, const char* longName) {
            // A short name must match exactly; only the long form may carry its value after an
            // equals sign.
            return arg == shortName || arg == longName || arg.rfind(std::string(longName) + "=", 0) == 0;
        };
        if (arg == "-h" || arg == "--help") {
            PrintUsage();
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("kivbarcode %s\n", kKivVersion);
            std::exit(0);
        } else if (is("-s", "--symbologies")) {
            AddSymbologies(takeValue("--symbologies"), settings);
        } else if (is("-d", "--directions")) {
            ParseDirections(takeValue("--directions"), settings);
        } else if (is("-i", "--interval")) {
            settings.interval = InRange("--interval", takeValue("--interval"), 1, 1000);
        } else if (is("-t", "--threshold")) {
            settings.threshold = InRange("--threshold", takeValue("--threshold"), 0, 255);
        } else if (is("-n", "--count")) {
            settings.count = InRange("--count", takeValue("--count"), 1, 10000);
        } else if (is("-p", "--page")) {
            settings.page = InRange("--page", takeValue("--page"), 0, INT32_MAX);
        } else if (is("-r", "--rect")) {
            ParseRect(takeValue("--rect"), settings);
        } else if (is("-j", "--jobs")) {
            settings.jobs = InRange("--jobs", takeValue("--jobs"), 1, 256);
        } else if (is("--timeout", "--timeout")) {
            // Stored as the named option TIMEOUT, the same entry that "-o TIMEOUT=MS" produces. It
            // has no short form, so the long name is passed twice.
            settings.options.emplace_back("TIMEOUT", InRange("--timeout", takeValue("--timeout"), 0, INT32_MAX));
        } else if (arg == "-e" || arg == "--error-check") {
            settings.errorCheck = true;
        } else if (is("-o", "--option")) {
            ParseOption(takeValue("--option"), settings);
        } else if (arg == "--json") {
            settings.json = true;
        } else if (arg == "-q" || arg == "--quiet") {
            settings.quiet = true;
        } else if (arg == "--") {
            // After "--" the remaining arguments are files, even those that begin with a dash.
            for (++i; i < argc; ++i) settings.files.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            UsageError("unknown option '" + arg + "'");
        } else {
            settings.files.push_back(arg);
        }
    }
    if (settings.files.empty()) UsageError("no file given");
    // Filled in only after the loop, because names are appended: a default of "all" set earlier
    // would stay beside the names the user asked for.
    if (settings.symbologies.empty()) settings.symbologies.push_back("all");
    return settings;
}
