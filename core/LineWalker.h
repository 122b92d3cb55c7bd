// The integer line walk (Bresenham) shared by the samplers that follow a line pixel by pixel.
#pragma once

#include <cstdint>
#include <cstdlib>

// Walk along (dx, dy) from a point, one step along the major axis at a time, the error term
// starting at half the major extent.
struct LineWalker {
    LineWalker(int32_t startX, int32_t startY, int32_t dx, int32_t dy)
        : x(startX), y(startY), stepX(dx < 0 ? -1 : 1), stepY(dy < 0 ? -1 : 1), spanX(std::abs(dx)),
          spanY(std::abs(dy)), xMajor(spanX > spanY), error((xMajor ? spanX : spanY) / 2) {}

    void Step() {
        if (xMajor) {
            x += stepX;
            error -= spanY;
            if (error < 0) {
                error += spanX;
                y += stepY;
            }
        } else {
            y += stepY;
            error -= spanX;
            if (error < 0) {
                error += spanY;
                x += stepX;
            }
        }
    }

    int32_t x, y;
    int32_t stepX, stepY, spanX, spanY;
    bool xMajor;
    int32_t error;
};
