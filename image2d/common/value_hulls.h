// Convex hulls of the pixels of each selected value of a grey image, all built in one pass over
// the rows. A pixel (x, y) is the unit square from corner (x, y) to corner (x + 1, y + 1); the
// hull of a value is the convex hull of its squares, in pixel-corner coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "lists/range_list.h"
#include "tiff/image_rows.h"

struct HullPoint {
    int64_t x = 0;
    int64_t y = 0;
};

// The two monotone chains of one value: the left chain holds the left corners (first column,
// row) top to bottom, the right chain the right corners mirrored (x = -(last column)), so one
// convexity rule keeps both. The chains grow with the rows the value occurs in.
struct ValueHull {
    uint16_t value = 0;
    std::vector<HullPoint> left;
    std::vector<HullPoint> right;
};

// The hulls of every value that `selected` (65536 flags) selects and the image holds, in
// increasing value order. Memory exhaustion throws std::bad_alloc.
std::vector<ValueHull> build_value_hulls(const ImageRows& image, const RangeFlags& selected);

// The hull polygon: the left chain top to bottom, then the right chain bottom to top at
// x = last column + 1. At least four vertices, none repeated, no three in a row collinear;
// counter-clockwise as seen on the image (rows downwards).
std::vector<HullPoint> hull_polygon(const ValueHull& hull);
