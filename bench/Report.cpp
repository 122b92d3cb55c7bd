#include "bench/Report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

bool ReadRecord::AllFound() const {
    return std::all_of(expectedFound.begin(), expectedFound.end(), [](bool found) { return found; });
}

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
    for (const FoundBarcode& barcode : found) {
        bool matched = false;
        for (const ExpectedBarcode& reading : barcode.readings) {
            for (const ExpectedBarcode& expected : image.expected) {
                matched = matched || (reading.symbology == expected.symbology && reading.bytes == expected.bytes);
            }
        }
        if (!matched) record.falseSymbologies.push_back(barcode.readings.front().symbology);
    }
    return record;
}

namespace {

struct Tally {
    int images = 0;
    int fullyRead = 0;
    int rows = 0;
    int rowsFound = 0;
    int falseResults = 0;
    std::vector<double> seconds;
};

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

std::string Percent(int part, int whole) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", whole ? 100.0 * part / whole : 0.0);
    return text;
}

std::string Milliseconds(double seconds) {
    char text[24];
    std::snprintf(text, sizeof text, "%.1f", seconds * 1000);
    return text;
}

// Our total time over zxing-cpp's, on the reads where both found every expected barcode.
std::string TimeRatio(const std::vector<const ReadRecord*>& ours, const std::vector<const ReadRecord*>& theirs) {
    double a = 0, b = 0;
    for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i) {
        if (ours[i]->expectedFound.empty() || !ours[i]->AllFound() || !theirs[i]->AllFound()) continue;
        a += ours[i]->seconds;
        b += theirs[i]->seconds;
    }
    if (b == 0) return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

}  // namespace

std::string Summarise(const std::vector<ReadRecord>& records, const std::vector<std::string>& tools,
                      const std::string& csvPath) {
    std::ostringstream out;
    std::ofstream csv;
    if (!csvPath.empty()) {
        csv.open(csvPath);
        csv << "mode,set,tool,images,fully_read,rows,rows_found,false_results,median_ms,total_ms\n";
    }
    std::set<std::string> modes;
    for (const ReadRecord& r : records) modes.insert(r.mode);
    for (const std::string& mode : modes) {
        std::map<std::string, std::map<std::string, Tally>> bySet;  // set -> tool -> tally
        std::map<std::string, std::map<std::string, Tally>> bySymbology;
        std::map<std::string, std::map<std::string, std::vector<const ReadRecord*>>> setRecords;
        for (const ReadRecord& r : records) {
            if (r.mode != mode) continue;
            for (const std::string& key : {r.set, std::string("all")}) {
                Tally& t = bySet[key][r.tool];
                t.images++;
                t.fullyRead += r.AllFound() && !r.expectedFound.empty() ? 1 : 0;
                t.rows += static_cast<int>(r.expectedFound.size());
                t.rowsFound += static_cast<int>(std::count(r.expectedFound.begin(), r.expectedFound.end(), true));
                t.falseResults += static_cast<int>(r.falseSymbologies.size());
                t.seconds.push_back(r.seconds);
                setRecords[key][r.tool].push_back(&r);
            }
            for (size_t i = 0; i < r.expectedSymbologies.size(); ++i) {
                Tally& t = bySymbology[r.expectedSymbologies[i]][r.tool];
                t.rows++;
                t.rowsFound += r.expectedFound[i] ? 1 : 0;
            }
            for (const std::string& s : r.falseSymbologies) bySymbology[s][r.tool].falseResults++;
        }
        out << "\n### Per set (" << mode << ")\n\n| set | images | barcodes |";
        for (const std::string& tool : tools) out << " " << tool << " read | " << tool << " false | " << tool << " median ms | " << tool << " total ms |";
        out << " ours/zxing time |\n|---|---|---|";
        for (size_t i = 0; i < tools.size(); ++i) out << "---|---|---|---|";
        out << "---|\n";
        for (const auto& set : bySet) {
            const Tally& first = set.second.at(tools.front());
            out << "| " << set.first << " | " << first.images << " | " << first.rows << " |";
            for (const std::string& tool : tools) {
                const Tally& t = set.second.at(tool);
                out << " " << Percent(t.rowsFound, t.rows) << " | " << t.falseResults << " | " << Milliseconds(Median(t.seconds))
                    << " | " << Milliseconds(Sum(t.seconds)) << " |";
                if (csv) {
                    csv << mode << "," << set.first << "," << tool << "," << t.images << "," << t.fullyRead << "," << t.rows << ","
                        << t.rowsFound << "," << t.falseResults << "," << Milliseconds(Median(t.seconds)) << ","
                        << Milliseconds(Sum(t.seconds)) << "\n";
                }
            }
            out << " " << TimeRatio(setRecords[set.first][tools[0]], setRecords[set.first][tools[1]]) << " |\n";
        }
        out << "\n### Per symbology (" << mode << ")\n\n| symbology | barcodes |";
        for (const std::string& tool : tools) out << " " << tool << " read | " << tool << " false |";
        out << "\n|---|---|";
        for (size_t i = 0; i < tools.size(); ++i) out << "---|---|";
        out << "\n";
        for (const auto& symbology : bySymbology) {
            int rows = 0;
            for (const auto& t : symbology.second) rows = std::max(rows, t.second.rows);
            out << "| " << symbology.first << " | " << rows << " |";
            for (const std::string& tool : tools) {
                auto found = symbology.second.find(tool);
                Tally t = found != symbology.second.end() ? found->second : Tally{};
                out << " " << (rows ? Percent(t.rowsFound, rows) : "-") << " | " << t.falseResults << " |";
            }
            out << "\n";
        }
    }
    return out.str();
}
