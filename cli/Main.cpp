// kivbarcode: reads the barcodes in image and PDF files and prints one line (or JSON object) each.
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KivBARCODE.h"
#include "cli/Arguments.h"
#include "cli/Sources.h"
#include "cli/Symbologies.h"

namespace {

// Applies the settings to one reader. Each worker has a reader of its own and calls this once,
// before its first file.
void Configure(ReaderHandle reader, const Settings& settings) {
    for (const std::string& name : settings.symbologies) {
        for (const SymbologyName& entry : kSymbologyNames) {
            // "all" takes just the symbologies that are available, while a name given outright is
            // enabled without that test. A name that matches no entry has no effect here.
            if ((name == "all" && SymbologyAvailable(entry)) || name == entry.name) entry.enable(reader, 1);
        }
    }
    fSetScanRight(reader, settings.directions[0]);
    fSetScanLeft(reader, settings.directions[1]);
    fSetScanUp(reader, settings.directions[2]);
    fSetScanDown(reader, settings.directions[3]);
    fSetScanInterval(reader, settings.interval);
    fSetThresholdLevel(reader, settings.threshold);
    fSetBarcodesToRead(reader, settings.count);
    fSetScanPage(reader, settings.page);
    fSetErrorCheck(reader, settings.errorCheck);
    // Without -r the setter is not called at all, so the four zeros in Settings are never passed
    // on as a rectangle.
    if (settings.hasRect) fSetScanRect(reader, settings.rect[0], settings.rect[1], settings.rect[2], settings.rect[3]);
    for (const auto& option : settings.options) fSetOption(reader, option.first.c_str(), option.second);
}

// The reports of every input, filled by the workers in any order and printed in input order.
class ReportQueue {
public:
    explicit ReportQueue(size_t count) : reports_(count), done_(count, false) {}

    // The lock covers the flag as well as the report: vector<bool> packs its flags into shared
    // words, so even writes to different indexes would collide.
    void Put(size_t index, FileReport report) {
        std::lock_guard<std::mutex> lock(mutex_);
        reports_[index] = std::move(report);
        done_[index] = true;
        ready_.notify_all();
    }

    // Waits until the report for this index is there and moves it out, so an index can be taken
    // only once.
    FileReport Take(size_t index) {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return done_[index]; });
        return std::move(reports_[index]);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<FileReport> reports_;
    std::vector<bool> done_;
};

}  // namespace

int main(int argc, char** argv) {
    Settings settings = ParseArguments(argc, argv);
    std::string stdinBytes;
    for (const std::string& file : settings.files) {
        if (file != "-") continue;
        // Standard input can be read only once, so it is read whole before any thread starts. A
        // dash given twice shares these bytes, and the workers only read them.
        stdinBytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        break;
    }

    const size_t fileCount = settings.files.size();
    ReportQueue queue(fileCount);
    std::atomic<size_t> next{0};
    auto work = [&] {
        ReaderHandle reader = fCreateReader();
        if (reader != 0) Configure(reader, settings);
        // The atomic increment gives each index to exactly one worker, and a worker stops at its
        // first index past the end.
        for (size_t index; (index = next++) < fileCount;) {
            FileReport report;
            // A worker without a reader still puts a report for each index it takes; otherwise the
            // printer would wait for that index for ever.
            if (reader == 0) {
                report.error = "cannot create a reader";
            } else {
                report = ReadSource(reader, settings.files[index], stdinBytes, settings);
            }
            queue.Put(index, std::move(report));
        }
        fDestroyReader(reader);
    };
    // With 4 jobs and 2 files there are 2 workers. The loop starts at 1 because the main thread is
    // one of them.
    size_t workerCount = std::min(static_cast<size_t>(settings.jobs), fileCount);
    std::vector<std::thread> workers;
    for (size_t w = 1; w < workerCount; ++w) workers.emplace_back(work);

    bool progress = !settings.quiet && fileCount > 1 && isatty(STDERR_FILENO);
    bool found = false;
    bool failed = false;
    auto print = [&] {
        for (size_t f = 0; f < fileCount; ++f) {
            // Written before Take, so the line names the file being waited for; the escape
            // sequence clears the previous one.
            if (progress) std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", f + 1, fileCount, settings.files[f].c_str());
            FileReport report = queue.Take(f);
            if (progress && (!report.out.empty() || !report.error.empty())) std::fputs("\r\033[K", stderr);
            if (!report.error.empty()) {
                std::fprintf(stderr, "kivbarcode: %s: %s\n", settings.files[f].c_str(), report.error.c_str());
                failed = true;
            }
            if (!report.note.empty()) {
                std::fprintf(stderr, "kivbarcode: %s: %s\n", settings.files[f].c_str(), report.note.c_str());
            }
            std::fwrite(report.out.data(), 1, report.out.size(), stdout);
            std::fflush(stdout);
            found = found || report.found;
        }
        if (progress) std::fputs("\r\033[K", stderr);
    };
    std::thread printer(print);  // the main thread reads too
    work();
    // Both joins must come before main returns, since destroying a thread that is still joinable
    // ends the process.
    for (std::thread& worker : workers) worker.join();
    printer.join();
    // One failed input outweighs everything found in the others.
    return failed ? 2 : found ? 0 : 1;
}
