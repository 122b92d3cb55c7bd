// Runs a harness's entry point on files, without libFuzzer: the suite replays the saved inputs
// of every harness this way (fuzz/CMakeLists.txt), in the plain and the sanitizer builds alike.
//   <harness>_replay FILE_OR_FOLDER...      (the files of a folder in name order)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void Run(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An exact-size heap copy, so that a read one byte past the input is caught.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    std::printf("%s\n", path.string().c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : input.data(), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> entries;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file() && entry.path().extension() != ".md") entries.push_back(entry.path());
            }
            std::sort(entries.begin(), entries.end());
            for (const auto& entry : entries) Run(entry), ++files;
        } else if (std::filesystem::is_regular_file(path)) {
            Run(path);
            ++files;
        }
    }
    std::printf("%d inputs replayed\n", files);
    return 0;
}
