// kivbench: reads a corpus with our library, zxing-cpp, ZBar and libdmtx on identical grey pixels,
// interleaved per image, and prints read rate, false results and recognition time. Every tool
// reads each image once untimed (warming its caches), then the timed reads follow.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/Peers.h"
#include "bench/Report.h"
#include "tests/Corpus.h"

namespace {

// Goes to stdout with exit code 0 for --help or -h, and to stderr with exit code 2 for an argument
// that Parse does not know. The defaults named here are typed by hand and mirror the initial
// values in Options, so change both together.
constexpr char kUsage[] = R"(Usage: kivbench [OPTIONS]
  --manifest PATH   corpus manifest (default ../shared/corpus/manifest.tsv beside the repository)
  --set PREFIX      only images whose set starts with PREFIX (e.g. real/qrcode)
  --rotations       also read every image turned by 90, 180 and 270 degrees
  --mode MODE       hinted (the image's symbologies enabled), all, both (default), or only:NAME
                    (one symbology enabled on every image, e.g. only:itf: its false results on
                    images of other kinds)
  --option NAME=VALUE
                    a named option of our reader for every read (e.g. QZREDUCER=3); repeatable
  --right-only      our reader scans left to right only (default: all four directions)
  --csv FILE        write the per-set summary as CSV (for bench/plot.py)
  --limit N         read at most N images
  --details         print every image that a tool did not read fully or read falsely
  --repeat N        timed reads per image and tool after the untimed first one (default 3)
  --time STAT       best or median of the timed reads (default best)
  --want N          barcodes to read asked of every tool (default: the image's expected count,
                    at least 1); 100 or more runs every pass of ours and asks peers for all
  --tsv FILE        write one line per image, rotation and tool (time, Mpx/s, barcodes found)
In hinted mode a tool that reads none of an image's symbologies skips it, in only:NAME mode one
that does not read NAME; libdmtx joins only on images holding a Data Matrix symbol. zxing-cpp reads in a worker process, restarted after a crash.
)";

// A negative limit means no limit, and a want of 0 means that the count comes from the image at
// hand.
struct Options {
    std::string manifest = std::string(KIV_SOURCE_DIR) + "/../shared/corpus/manifest.tsv";
    std::string setPrefix;
    bool rotations = false;
    std::vector<std::string> modes = {"hinted", "all"};
    std::string csv;
    int limit = -1;
    bool details = false;
    int repeat = 3;
    bool median = false;
    int want = 0;
    std::string tsv;
    std::vector<std::pair<std::string, int32_t>> kivOptions;
    bool rightOnly = false;
};

// Goes through the arguments once, left to right. A repeated option overwrites its earlier value,
// except --option, which adds to a list. A missing value, an unknown argument or a bad mode ends
// the process here, so main gets no half-parsed result.
Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument and moves i past it through the reference capture, so a branch
        // must call this exactly once.
        auto value = [&]() {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kivbench: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return std::string(argv[++i]);
        };
        // The plain numbers go through atoi, which gives 0 for text that is not a number. --repeat
        // is raised to at least 1 so that there is a time to report, and --time takes every word
        // other than median as best.
        if (arg == "--manifest") options.manifest = value();
        else if (arg == "--set") options.setPrefix = value();
        else if (arg == "--rotations") options.rotations = true;
        else if (arg == "--csv") options.csv = value();
        else if (arg == "--limit") options.limit = std::atoi(value().c_str());
        else if (arg == "--details") options.details = true;
        else if (arg == "--repeat") options.repeat = std::max(1, std::atoi(value().c_str()));
        else if (arg == "--time") options.median = value() == "median";
        else if (arg == "--want") options.want = std::atoi(value().c_str());
        else if (arg == "--tsv") options.tsv = value();
        else if (arg == "--right-only") options.rightOnly = true;
        else if (arg == "--option") {
            const std::string option = value();
            const size_t equals = option.find('=');
            char* end = nullptr;
            // For QZREDUCER=3, equals is 9 and the number starts at index 10. The check below
            // refuses a missing or leading equals sign, no digits (end has not moved) and trailing
            // text such as 3x (end is not at the terminator). It must test for a missing sign
            // first, because end is still null then.
            const long number = equals == std::string::npos ? 0 : std::strtol(option.c_str() + equals + 1, &end, 10);
            if (equals == std::string::npos || equals == 0 || end == option.c_str() + equals + 1 || *end != '\0') {
                std::fprintf(stderr, "kivbench: --option needs NAME=NUMBER, not %s\n", option.c_str());
                std::exit(2);
            }
            options.kivOptions.emplace_back(option.substr(0, equals), static_cast<int32_t>(number));
        } else if (arg == "--mode") {
            std::string mode = value();
            // A size of 5 is the bare prefix only: without a name. The name itself is not checked
            // here; one that no tool reads makes Skips leave out every tool.
            if (mode != "hinted" && mode != "all" && mode != "both" && (mode.rfind("only:", 0) != 0 || mode.size() == 5)) {
                std::fprintf(stderr, "kivbench: unknown mode %s\n", mode.c_str());
                std::exit(2);
            }
            options.modes = mode == "both" ? std::vector<std::string>{"hinted", "all"} : std::vector<std::string>{mode};
        } else {
            std::fputs(kUsage, arg == "--help" || arg == "-h" ? stdout : stderr);
            std::exit(arg == "--help" || arg == "-h" ? 0 : 2);
        }
    }
    return options;
}

// Whether the tool leaves this image out: in hinted mode when it reads none of the image's
// symbologies, and always for a tool that joins only on its own symbologies.
bool Skips(const BarcodeTool& tool, const CorpusImage& image, const std::string& mode) {
    // What the image holds does not matter in this mode, so only:datamatrix runs libdmtx on images
    // of other kinds too, which is how its false results there are counted.
    if (mode.rfind("only:", 0) == 0) return !tool.Reads(mode.substr(5));
    // With nothing to find, a general tool still reads the image, since whatever it reports is a
    // false result.
    if (image.expected.empty()) return tool.OnlyOnItsSymbologies();
    if (mode != "hinted" && !tool.OnlyOnItsSymbologies()) return false;
    for (const ExpectedBarcode& expected : image.expected) {
        if (tool.Reads(expected.symbology)) return false;
    }
    return true;
}

// Takes its own copy, so sorting leaves the caller's order alone. The median of an even number of
// reads is the upper middle one: index 2 of 4, index 1 of 3. No times, as after a crashed worker,
// give 0.
double Statistic(std::vector<double> seconds, bool median) {
    if (seconds.empty()) return 0;
    std::sort(seconds.begin(), seconds.end());
    return median ? seconds[seconds.size() / 2] : seconds.front();
}

}  // namespace

int main(int argc, char** argv) {
    Options options = Parse(argc, argv);
    // Constructing the zxing-cpp tool forks its worker process, so doing it this early keeps the
    // corpus out of the child's memory.
    std::vector<std::unique_ptr<BarcodeTool>> tools = MakeTools();  // before any image is held
    std::string error;
    std::vector<CorpusImage> images = ReadManifest(options.manifest, error);
    if (!error.empty()) {
        std::fprintf(stderr, "kivbench: %s\n", error.c_str());
        return 2;
    }
    std::vector<std::string> toolNames;
    for (const auto& tool : tools) toolNames.push_back(tool->Name());
    std::vector<int> rotations = options.rotations ? std::vector<int>{0, 90, 180, 270} : std::vector<int>{0};

    std::vector<ReadRecord> records;
    int read = 0;
    for (const CorpusImage& image : images) {
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test; an empty prefix lets every set through.
        if (image.set.rfind(options.setPrefix, 0) != 0) continue;
        // The limit counts images that were loaded, not those passed over by set or by a failed
        // load. A limit of 0 reads nothing.
        if (options.limit >= 0 && read >= options.limit) break;
        GreyImage grey;
        // An image that fails to load gets no record at all, so it lowers no tool's read rate.
        if (!LoadGrey(image.path, grey)) {
            std::fprintf(stderr, "kivbench: cannot read %s\n", image.path.c_str());
            continue;
        }
        ++read;
        for (int rotation : rotations) {
            GreyImage pixels = Rotated(grey, rotation);
            for (const std::string& mode : options.modes) {
                ReadRequest request;
                // An image where nothing is expected still asks for one barcode, which gives the
                // tools a chance to report a false one.
                request.count = options.want > 0 ? options.want : std::max<int>(1, image.expected.size());
                request.timedReads = options.repeat;
                request.options = options.kivOptions;
                request.rightOnly = options.rightOnly;
                // Mode all leaves symbologies empty, which the tools take as everything enabled. A
                // hinted image without expected barcodes ends up the same way.
                if (mode == "hinted") {
                    for (const ExpectedBarcode& expected : image.expected) request.symbologies.insert(expected.symbology);
                } else if (mode.rfind("only:", 0) == 0) {
                    request.symbologies.insert(mode.substr(5));
                }
                for (auto& tool : tools) {  // all tools on the same pixels, back to back
                    ReadRecord record;
                    if (Skips(*tool, image, mode)) {
                        record.skipped = true;
                    } else {
                        // This read hides the image counter of the same name until the block ends.
                        ToolRead read = tool->Read(pixels, request);
                        // Score replaces the whole record, so the fields below must be set after
                        // it or they would be lost.
                        record = Score(image, read.found);
                        record.crashed = read.crashed;
                        record.seconds = Statistic(read.seconds, options.median);
                    }
                    // Filled in for skipped tools as well, so their records still say which image,
                    // mode and rotation they belong to.
                    record.mode = mode;
                    record.id = image.id;
                    record.set = image.set;
                    record.tool = tool->Name();
                    record.rotation = rotation;
                    // The cast comes before the multiplication, so a large page cannot overflow
                    // int32_t. 4000 by 3000 pixels gives 12.
                    record.megapixels = static_cast<double>(pixels.width) * pixels.height / 1e6;
                    if (options.details && !record.skipped && (!record.AllFound() || !record.falseSymbologies.empty())) {
                        std::fprintf(stderr, "\n%s %s %s %d: missed", mode.c_str(), tool->Name(), image.id.c_str(), rotation);
                        // expectedFound and expectedSymbologies run in parallel: the same index
                        // means the same expected barcode.
                        for (size_t i = 0; i < record.expectedFound.size(); ++i) {
                            if (!record.expectedFound[i]) std::fprintf(stderr, " %s", record.expectedSymbologies[i].c_str());
                        }
                        std::fprintf(stderr, "; false");
                        if (record.crashed) std::fprintf(stderr, " (crashed)");
                        for (const std::string& s : record.falseSymbologies) std::fprintf(stderr, " %s", s.c_str());
                    }
                    records.push_back(record);
                }
            }
        }
        // The carriage return makes the next count overwrite this one on the terminal; the newline
        // after the loop ends that line.
        std::fprintf(stderr, "\r%d images", read);
    }
    std::fputs("\n", stderr);
    std::printf("# Corpus benchmark: %d images%s\n", read, options.rotations ? ", each at 0/90/180/270 degrees" : "");
    std::printf("Times: %s of %d timed reads after an untimed first read.\n", options.median ? "median" : "best",
                options.repeat);
    // toolNames and the records' tool field both come from Name(), so the summary can match them
    // by text.
    std::printf("%s", Summarise(records, toolNames, options.csv).c_str());
    if (!options.tsv.empty()) WriteRecords(records, options.tsv);
    return 0;
}
