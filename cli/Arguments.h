// The command line of kivbarcode: its settings and their parsing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Settings {
    std::vector<std::string> files;  // "-" is standard input
    std::vector<std::string> symbologies;
    bool directions[4] = {true, true, true, true};  // right, left, up, down
    int32_t interval = 3;
    int32_t threshold = 0;
    int32_t count = 100;  // barcodes per page
    int32_t page = 0;
    bool hasRect = false;
    int32_t rect[4] = {0, 0, 0, 0};
    bool errorCheck = false;
    std::vector<std::pair<std::string, int32_t>> options;
    bool json = false;
    bool quiet = false;
    int32_t jobs = 1;
};

// Parses argv; prints help or the version and exits 0, or a usage error and exits 2.
Settings ParseArguments(int argc, char** argv);
