// One input of kivbarcode (a file or standard input), recognised by its content and read with a
// reader of the caller's.
#pragma once

#include <string>

#include "KivBARCODE.h"
#include "cli/Arguments.h"

enum class ContentFormat { kUnknown, kBmp, kPng, kJpeg, kTiff, kPdf, kGif, kWebp };

// The format that the first bytes of a file announce.
ContentFormat FormatOfContent(const std::string& head);

struct FileReport {
    std::string out;    // lines for standard output
    std::string error;  // message for standard error, empty when the read succeeded
    std::string note;   // what a read that succeeded left undone (time or page limit), or empty
    bool found = false;
};

// Reads one input. stdinBytes holds standard input for the name "-".
FileReport ReadSource(ReaderHandle reader, const std::string& name, const std::string& stdinBytes,
                      const Settings& settings);
