// What kivbarcode prints for the results of one read: tab-separated lines or JSON objects.
#pragma once

#include <string>

#include "KivBARCODE.h"
#include "cli/Arguments.h"

// Text that is valid UTF-8 as it is; any other bytes taken as ISO-8859-1, the character set
// that the 8-bit symbologies (QR Code byte mode, Data Matrix, Code 128, PDF417) default to.
std::string TextAsUtf8(const std::string& bytes);
bool IsValidUtf8(const std::string& text);
std::string EscapeForLine(const std::string& text);

// The lines for the reader's results, at most settings.count per page; sets found when any.
std::string FormatResults(ReaderHandle reader, const std::string& file, const Settings& settings, bool& found);
