// kivbench: reads a corpus with our library, zxing-cpp and ZBar on identical grey pixels,
// interleaved per image, and prints read rate, false results and recognition time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/Corpus.h"
#include "bench/Peers.h"
#include "bench/Report.h"

namespace {

constexpr char kUsage[] = R"(Usage: kivbench [OPTIONS]
  --manifest PATH   corpus manifest (default ../shared/corpus/manifest.tsv beside the repository)
  --set PREFIX      only images whose set starts with PREFIX (e.g. real/qrcode)
  --rotations       also read every image turned by 90, 180 and 270 degrees
  --mode MODE       hinted (the image's symbologies enabled), all, or both (default both)
  --csv FILE        write the per-set summary as CSV (for bench/plot.py)
  --limit N         read at most N images
  --details         print every image that a tool did not read fully or read falsely
Barcodes to read for our library is the number of barcodes expected in the image (at least 1).
)";

struct Options {
    std::string manifest = std::string(KIV_SOURCE_DIR) + "/../shared/corpus/manifest.tsv";
    std::string setPrefix;
    bool rotations = false;
    std::vector<std::string> modes = {"hinted", "all"};
    std::string csv;
    int limit = -1;
    bool details = false;
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kivbench: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return std::string(argv[++i]);
        };
        if (arg == "--manifest") options.manifest = value();
        else if (arg == "--set") options.setPrefix = value();
        else if (arg == "--rotations") options.rotations = true;
        else if (arg == "--csv") options.csv = value();
        else if (arg == "--limit") options.limit = std::atoi(value().c_str());
        else if (arg == "--details") options.details = true;
        else if (arg == "--mode") {
            std::string mode = value();
            options.modes = mode == "both" ? std::vector<std::string>{"hinted", "all"} : std::vector<std::string>{mode};
        } else {
            std::fputs(kUsage, arg == "--help" || arg == "-h" ? stdout : stderr);
            std::exit(arg == "--help" || arg == "-h" ? 0 : 2);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = Parse(argc, argv);
    std::string error;
    std::vector<CorpusImage> images = ReadManifest(options.manifest, error);
    if (!error.empty()) {
        std::fprintf(stderr, "kivbench: %s\n", error.c_str());
        return 2;
    }
    std::vector<std::unique_ptr<BarcodeTool>> tools = MakeTools();
    std::vector<std::string> toolNames;
    for (const auto& tool : tools) toolNames.push_back(tool->Name());
    std::vector<int> rotations = options.rotations ? std::vector<int>{0, 90, 180, 270} : std::vector<int>{0};

    std::vector<ReadRecord> records;
    int read = 0;
    for (const CorpusImage& image : images) {
        if (image.set.rfind(options.setPrefix, 0) != 0) continue;
        if (options.limit >= 0 && read >= options.limit) break;
        GreyImage grey;
        if (!LoadGrey(image.path, grey)) {
            std::fprintf(stderr, "kivbench: cannot read %s\n", image.path.c_str());
            continue;
        }
        ++read;
        for (int rotation : rotations) {
            GreyImage pixels = Rotated(grey, rotation);
            for (const std::string& mode : options.modes) {
                ReadRequest request;
                request.count = image.expected.empty() ? 1 : static_cast<int>(image.expected.size());
                if (mode == "hinted") {
                    for (const ExpectedBarcode& expected : image.expected) request.symbologies.insert(expected.symbology);
                }
                for (auto& tool : tools) {  // all tools on the same pixels, back to back
                    double seconds = 0;
                    std::vector<FoundBarcode> found = tool->Read(pixels, request, seconds);
                    ReadRecord record = Score(image, found);
                    record.mode = mode;
                    record.tool = tool->Name();
                    record.rotation = rotation;
                    record.seconds = seconds;
                    if (options.details && (!record.AllFound() || !record.falseSymbologies.empty())) {
                        std::fprintf(stderr, "\n%s %s %s %d: missed", mode.c_str(), tool->Name(), image.id.c_str(), rotation);
                        for (size_t i = 0; i < record.expectedFound.size(); ++i) {
                            if (!record.expectedFound[i]) std::fprintf(stderr, " %s", record.expectedSymbologies[i].c_str());
                        }
                        std::fprintf(stderr, "; false");
                        for (const std::string& s : record.falseSymbologies) std::fprintf(stderr, " %s", s.c_str());
                    }
                    records.push_back(record);
                }
            }
        }
        std::fprintf(stderr, "\r%d images", read);
    }
    std::fputs("\n", stderr);
    std::printf("# Corpus benchmark: %d images%s\n", read, options.rotations ? ", each at 0/90/180/270 degrees" : "");
    std::printf("%s", Summarise(records, toolNames, options.csv).c_str());
    return 0;
}
