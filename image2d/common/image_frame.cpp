/*
 * Checks argument counts, turns images into object masks and finds the boxes that enclose their
 * objects. Making the mask and finding its box share one pass, which overwrites the samples with 0
 * or 1, so the original values are gone afterwards. A box can later be tightened around the
 * samples that are still non-zero.
 */
#include "image_frame.h"

#include "error/error.h"

void expect_arguments(int argc, int least, int most, const char* usage) {
    if (argc - 1 < least || argc - 1 > most) fatal_error(usage);
}

RangeFlags object_selection(const char* text) { return parse_range_list(text, 65535); }

VoxelBox binarise(ImageRows& image, const RangeFlags& flags, int32_t x0, int32_t y0,
                  int32_t width, int32_t height) {
    VoxelBox box;
    const uint8_t* selected = flags.data();
    for (int32_t y = y0; y < y0 + height; ++y) {
        uint16_t* values = image.row(y) + x0;
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < width; ++x) {
            const uint16_t on = selected[values[x]];
            values[x] = on;
            if (on) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first >= 0) {
            // Only the two ends of a row can widen the box. Both are relative to the rectangle,
            // hence the added x0.
            box.widen(x0 + first, y, 0);
            box.widen(x0 + last, y, 0);
        }
    }
    return box;
}

VoxelBox nonzero_box(const ImageRows& image, const VoxelBox& box) {
    VoxelBox found;
    if (box.empty()) return found;
    for (int32_t y = box.ymin; y <= box.ymax; ++y) {
        const uint16_t* values = image.row(y);
        int32_t x = box.xmin;
        while (x <= box.xmax && values[x] == 0) ++x;
        if (x > box.xmax) continue;
        // This search needs no bound, because the non-zero sample at x stops it at the latest.
        int32_t last = box.xmax;
        while (values[last] == 0) --last;
        found.widen(x, y, 0);
        found.widen(last, y, 0);
    }
    return found;
}

std::string plane_box_line(const VoxelBox& box, int64_t offset) {
    // The differences are 64-bit, so they are cast to match %d. With an offset of 1, an xmin of 5
    // prints as 4.
    return format("%d\t%d\t%d\t%d\n", static_cast<int>(box.xmin - offset),
                  static_cast<int>(box.ymin - offset), static_cast<int>(box.xmax - offset),
                  static_cast<int>(box.ymax - offset));
}

VoxelBox whole_image_box(int32_t width, int32_t height) {
    VoxelBox box;
    // Without this return, a width of 0 would widen the box to column -1.
    if (width <= 0 || height <= 0) return box;
    box.widen(0, 0, 0);
    box.widen(width - 1, height - 1, 0);
    return box;
}
