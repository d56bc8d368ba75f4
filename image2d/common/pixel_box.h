// The bounding box of chosen pixels as the box programs print it: first column, first row,
// last column and last row, inclusive.
#pragma once

#include <cstdint>
#include <cstdio>

#include "error/error.h"

struct PixelBox {
    int64_t x1, y1, x2 = -1, y2 = -1;

    PixelBox(int32_t width, int32_t height) : x1(width), y1(height) {}

    void widen(int64_t x, int64_t y) {
        if (x < x1) x1 = x;
        if (x > x2) x2 = x;
        if (y < y1) y1 = y;
        if (y > y2) y2 = y;
    }

    // Prints the box line, or ends with "no object area." when nothing was taken in.
    void print() const {
        if (x2 < x1 || y2 < y1) fatal_error("no object area.");
        std::printf("%lld\t%lld\t%lld\t%lld\n", static_cast<long long>(x1), static_cast<long long>(y1),
                    static_cast<long long>(x2), static_cast<long long>(y2));
    }
};
