// Reads one file through a reader handle of the exported interface and returns every result with
// its text, type, direction and the corners its bound queries give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KivBARCODE.h"

namespace kivtest {

struct ExportedRead {
    std::string text;
    int32_t type = 0;
    int32_t direction = 0;
    int32_t page = 0;
    int16_t x[4] = {};  // start edge's two points, then the stop edge's
    int16_t y[4] = {};
};

inline std::vector<ExportedRead> ReadThroughExports(ReaderHandle reader, const std::string& path) {
    std::vector<ExportedRead> found;
    const int32_t count = fReadBarcode(reader, path.c_str());
    for (int32_t i = 0; i < count; ++i) {
        ExportedRead r;
        char text[256] = {};
        fGetBarcodeString(reader, i, text, sizeof text);
        r.text = text;
        r.type = fGetBarcodeType(reader, i);
        r.direction = fGetBarcodeDirection(reader, i);
        r.page = fGetBarcodePage(reader, i);
        fGetBarcodeBoundStart(reader, i, &r.x[0], &r.y[0], &r.x[1], &r.y[1]);
        fGetBarcodeBoundEnd(reader, i, &r.x[2], &r.y[2], &r.x[3], &r.y[3]);
        found.push_back(r);
    }
    return found;
}

}  // namespace kivtest
