/*
 * Scores what a tool read against the expected barcodes and turns the scored records into Markdown
 * tables, a CSV summary and a tab-separated dump. Score fills only the set and the match results
 * of a ReadRecord; mode, id, tool, rotation, size and times keep their defaults until the caller
 * sets them. Summarise then walks the finished records once per mode, adding each to a Tally for
 * read rates and pairing the first tool with each other tool in a Comparison for speed.
 * WriteRecords needs none of that grouping and prints the records one by one.
 */
#include "bench/Report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

// True for an image with no expected barcodes, so callers that mean "something was read" must test
// for an empty list as well.
bool ReadRecord::AllFound() const {
    return std::all_of(expectedFound.begin(), expectedFound.end(), [](bool found) { return found; });
}

// Symbology and bytes must both agree for a match. Matches are not paired off: one correct result
// marks two equal expected entries as found, and a correct result returned twice is not counted as
// false.
ReadRecord Score(const CorpusImage& image, const std::vector<FoundBarcode>& found) {
    ReadRecord record;
    record.set = image.set;
    for (const ExpectedBarcode& expected : image.expected) {
        record.expectedSymbologies.push_back(expected.symbology);
        bool matched = false;
        for (const FoundBarcode& barcode : found) {
            for (const ExpectedBarcode& reading : barcode.readings) {
                matched = matched || (reading.symbology == expected.symbology && reading.bytes == expected.bytes);
            }
        }
        record.expectedFound.push_back(matched);
    }
    // The second pass asks the opposite question, once per result: a barcode is false only when
    // none of its readings matches, so its alternative readings add at most one false result.
    for (const FoundBarcode& barcode : found) {
        bool matched = false;
        for (const ExpectedBarcode& reading : barcode.readings) {
            for (const ExpectedBarcode& expected : image.expected) {
                matched = matched || (reading.symbology == expected.symbology && reading.bytes == expected.bytes);
            }
        }
        // The first reading names the false result, so a FoundBarcode must carry at least one
        // reading.
        if (!matched) record.falseSymbologies.push_back(barcode.readings.front().symbology);
    }
    return record;
}

namespace {

// Running totals for one tool in one group. Rows are expected barcodes, not images, and the two
// vectors can be shorter than the image count because crashed reads add no time.
struct Tally {
    int images = 0;
    int rows = 0;
    int rowsFound = 0;
    int falseResults = 0;
    int crashes = 0;
    std::vector<double> seconds;
    std::vector<double> megapixelsPerSecond;
};

// Takes a copy because it sorts. An even count averages the middle two: 4, 1, 3, 2 gives (2 + 3) /
// 2 = 2.5. No values give 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Sum(const std::vector<double>& values) {
    double total = 0;
    for (double v : values) total += v;
    return total;
}

// The format must consume exactly one double; output beyond 31 characters is cut off.
std::string Format(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Multiplying by 100.0 first keeps the division in floating point: 2 of 3 gives 67%. A whole of 0
// gives 0% instead of dividing by zero.
std::string Percent(int part, int whole) { return Format("%.0f%%", whole ? 100.0 * part / whole : 0.0); }
std::string Milliseconds(double seconds) { return Format("%.1f", seconds * 1000); }

// A timer reads 0 s on no read at all; a per-image ratio needs something to divide by.
constexpr double kShortestTime = 1e-7;

void Add(Tally& t, const ReadRecord& r) {
    t.images++;
    t.rows += static_cast<int>(r.expectedFound.size());
    t.rowsFound += static_cast<int>(std::count(r.expectedFound.begin(), r.expectedFound.end(), true));
    t.falseResults += static_cast<int>(r.falseSymbologies.size());
    t.crashes += r.crashed ? 1 : 0;
    // A crash still counts as an image, and its expected barcodes still count as rows, but its
    // time would distort the medians.
    if (r.crashed) return;
    t.seconds.push_back(r.seconds);
    t.megapixelsPerSecond.push_back(r.megapixels / std::max(r.seconds, kShortestTime));
}

// Our time against one peer's over the images both timed: total time and per-image ratios,
// over all those images and over those where both read every expected barcode.
struct Comparison {
    int images = 0;
    int bothRead = 0;
    double oursAll = 0, peerAll = 0, oursRead = 0, peerRead = 0;
    std::vector<double> ratiosAll, ratiosRead;

    // Only images that both tools timed count, so the two totals always cover the same images.
    void Add(const ReadRecord& ours, const ReadRecord& peer) {
        if (!ours.Timed() || !peer.Timed()) return;
        // Below 1 means ours was faster: 2 ms against 4 ms gives 0.5. The floor applies to the
        // ratio only; the totals add the times as measured.
        const double ratio = std::max(ours.seconds, kShortestTime) / std::max(peer.seconds, kShortestTime);
        images++;
        oursAll += ours.seconds;
        peerAll += peer.seconds;
        ratiosAll.push_back(ratio);
        // AllFound holds for an image without expected barcodes, hence the separate test for an
        // empty list.
        if (ours.expectedFound.empty() || !ours.AllFound() || !peer.AllFound()) return;
        bothRead++;
        oursRead += ours.seconds;
        peerRead += peer.seconds;
        ratiosRead.push_back(ratio);
    }
};

std::string Ratio(double ours, double peer, int images) {
    return images == 0 || peer <= 0 ? "-" : Format("%.2f", ours / peer);
}

// The median weighs images equally, while Ratio on the totals lets slow images dominate. With 10 s
// against 5 s and 1 s against 2 s, the totals give 11 / 7 = 1.57 but the median of 2 and 0.5 is
// 1.25.
std::string MedianRatio(const std::vector<double>& ratios) {
    return ratios.empty() ? "-" : Format("%.2f", Median(ratios));
}

// Every record of one image at one rotation, by tool.
using ImageReads = std::map<std::string, const ReadRecord*>;

// Groups map group name to tool to tally. Columns follow the order of tools, whatever the order in
// the maps.
std::string ReadTable(const std::string& title, const std::map<std::string, std::map<std::string, Tally>>& groups,
                      const std::vector<std::string>& tools) {
    std::ostringstream out;
    out << "\n### " << title << "\n\n| group |";
    for (const std::string& tool : tools) out << " " << tool << " images | read | false | median ms | Mpx/s |";
    out << "\n|---|";
    for (size_t i = 0; i < tools.size(); ++i) out << "---|---|---|---|---|";
    out << "\n";
    for (const auto& group : groups) {
        out << "| " << group.first << " |";
        for (const std::string& tool : tools) {
            auto found = group.second.find(tool);
            if (found == group.second.end() || found->second.images == 0) {
                // Five dashes, one per column of a tool, keep the later tools under their own
                // headings.
                out << " - | - | - | - | - |";
                continue;
            }
            // A group with no expected barcodes shows a dash as its read rate, since 0% would look
            // like a failure.
            const Tally& t = found->second;
            out << " " << t.images << (t.crashes ? " (" + std::to_string(t.crashes) + " crashed)" : "") << " | "
                << (t.rows ? Percent(t.rowsFound, t.rows) : "-") << " | " << t.falseResults << " | "
                << Milliseconds(Median(t.seconds)) << " | " << Format("%.1f", Median(t.megapixelsPerSecond)) << " |";
        }
        out << "\n";
    }
    return out.str();
}

std::string SpeedTable(const std::string& title, const std::map<std::string, Comparison>& groups) {
    // Summarise creates a group even when no pair in it was timed, so the image counts are tested,
    // not whether the map is empty. No timed pair at all leaves out the heading too.
    if (std::none_of(groups.begin(), groups.end(), [](const auto& group) { return group.second.images > 0; })) {
        return "";
    }
    std::ostringstream out;
    out << "\n### " << title << "\n\n"
        << "| group | images | both read | total, all | total, both read | median per image, all |"
        << " median per image, both read |\n|---|---|---|---|---|---|---|\n";
    for (const auto& group : groups) {
        const Comparison& c = group.second;
        if (c.images == 0) continue;
        out << "| " << group.first << " | " << c.images << " | " << c.bothRead << " | "
            << Ratio(c.oursAll, c.peerAll, c.images) << " | " << Ratio(c.oursRead, c.peerRead, c.bothRead) << " | "
            << MedianRatio(c.ratiosAll) << " | " << MedianRatio(c.ratiosRead) << " |\n";
    }
    return out.str();
}

// The symbologies an image is filed under: those of its expected barcodes, or none.
std::set<std::string> SymbologiesOf(const ReadRecord& r) {
    // The set drops repeats, so an image with two barcodes of one symbology is filed there once.
    std::set<std::string> symbologies(r.expectedSymbologies.begin(), r.expectedSymbologies.end());
    if (symbologies.empty()) symbologies.insert("none");
    return symbologies;
}

}  // namespace

// The first entry of tools is the one the others are compared with, and the names must equal the
// tool field of the records.
std::string Summarise(const std::vector<ReadRecord>& records, const std::vector<std::string>& tools,
                      const std::string& csvPath) {
    std::ostringstream out;
    std::ofstream csv;
    if (!csvPath.empty()) {
        csv.open(csvPath);
        csv << "mode,set,tool,images,rows,rows_found,false_results,crashes,median_ms,total_ms,median_mpx_per_s\n";
    }
    std::set<std::string> modes;
    for (const ReadRecord& r : records) modes.insert(r.mode);
    for (const std::string& mode : modes) {
        std::map<std::string, ImageReads> images;  // id@rotation -> tool -> record
        std::map<std::string, std::map<std::string, Tally>> bySet;  // set -> tool -> tally
        std::map<std::string, std::map<std::string, Tally>> bySymbology;
        for (const ReadRecord& r : records) {
            if (r.mode != mode) continue;
            // Points into records, which stays unchanged during the call. Skipped records are
            // stored too; Comparison drops them through Timed.
            images[r.id + "@" + std::to_string(r.rotation)][r.tool] = &r;
            if (r.skipped) continue;
            for (const std::string& key : {r.set, std::string("all")}) Add(bySet[key][r.tool], r);
            // The whole record goes to each of its symbologies: an image expecting A and B with
            // only A found adds 1 of 2 rows to both groups.
            for (const std::string& symbology : SymbologiesOf(r)) Add(bySymbology[symbology][r.tool], r);
        }
        out << ReadTable("Read rate per set (" + mode + ")", bySet, tools);
        out << ReadTable("Read rate per symbology (" + mode + ")", bySymbology, tools);
        for (size_t peer = 1; peer < tools.size(); ++peer) {
            std::map<std::string, Comparison> perSet, perSymbology;
            for (const auto& image : images) {
                auto ours = image.second.find(tools[0]);
                auto theirs = image.second.find(tools[peer]);
                if (ours == image.second.end() || theirs == image.second.end()) continue;
                for (const std::string& key : {ours->second->set, std::string("all")}) {
                    perSet[key].Add(*ours->second, *theirs->second);
                }
                for (const std::string& symbology : SymbologiesOf(*ours->second)) {
                    perSymbology[symbology].Add(*ours->second, *theirs->second);
                }
            }
            const std::string versus = tools[0] + " / " + tools[peer] + " time";
            out << SpeedTable(versus + " per set (" + mode + ")", perSet);
            out << SpeedTable(versus + " per symbology (" + mode + ")", perSymbology);
        }
        if (!csv) continue;
        // One line per set and tool, including the "all" group, with tools in name order. The
        // total time leaves out crashed reads.
        for (const auto& set : bySet) {
            for (const auto& tool : set.second) {
                const Tally& t = tool.second;
                csv << mode << "," << set.first << "," << tool.first << "," << t.images << "," << t.rows << ","
                    << t.rowsFound << "," << t.falseResults << "," << t.crashes << "," << Milliseconds(Median(t.seconds))
                    << "," << Milliseconds(Sum(t.seconds)) << "," << Format("%.2f", Median(t.megapixelsPerSecond))
                    << "\n";
            }
        }
    }
    return out.str();
}

// Skipped records are left out, but crashed ones keep their line, with 1 in the crashed column and
// a dash for the speed.
void WriteRecords(const std::vector<ReadRecord>& records, const std::string& path) {
    std::ofstream out(path);
    out << "mode\tid\tset\trotation\ttool\tmegapixels\tbarcodes\tfound\tfalse\tcrashed\tms\tmpx_per_s\n";
    for (const ReadRecord& r : records) {
        if (r.skipped) continue;
        out << r.mode << "\t" << r.id << "\t" << r.set << "\t" << r.rotation << "\t" << r.tool << "\t"
            << Format("%.3f", r.megapixels) << "\t" << r.expectedFound.size() << "\t"
            << std::count(r.expectedFound.begin(), r.expectedFound.end(), true) << "\t" << r.falseSymbologies.size()
            << "\t" << (r.crashed ? 1 : 0) << "\t" << Format("%.3f", r.seconds * 1000) << "\t"
            << (r.crashed ? "-" : Format("%.2f", r.megapixels / std::max(r.seconds, kShortestTime))) << "\n";
    }
}
