// vol_outer_peel_planar: removes T pixel layers from the outer boundary of the object of every
// slice of a stack (the pixels whose value a range list selects) while keeping its inside,
// slice by slice in 2-D: the holes of a slice (background that four-neighbour paths through
// background do not join to the outside of the slice's object box) are filled first, then T
// erosion layers with the four edge neighbours peel the filled object, outside the box
// counting as background. A slice whose object box is at most 2T wide or high loses its
// object. Prints the box of the object over all slices and of the result and, with an output
// directory, writes every slice as a 1-bit slice named as the input slice.
//
// One slice is held at a time, with one row of 32-bit labels for the labelling (a union-find
// table sized by a counting pass, common/enclosed_fill) and two rows for the erosion.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "bit_morphology.h"
#include "bit_plane_volume.h"
#include "enclosed_fill.h"
#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "stack_command.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage =
    "usage : vol_outer_peel_planar orgDir nameFile rangeList thickness {newDir}";

// Replaces every value of the slice by its flag (1 for the object) and returns the box of the
// object (z = 0; empty when there is none).
VoxelBox select_object(SliceImage& image, const RangeFlags& flags) {
    VoxelBox box;
    for (int32_t y = 0; y < image.height(); ++y) {
        uint16_t* values = image.row(y);
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < image.width(); ++x) {
            values[x] = flags[values[x]];
            if (values[x]) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first >= 0) {
            box.widen(first, y, 0);
            box.widen(last, y, 0);
        }
    }
    return box;
}

// One erosion layer with the four edge neighbours over `box` of a 0/1 slice, positions outside
// the box counting as background: clears every object pixel with a background neighbour and
// returns the exact box of the survivors. Each row is copied before it is overwritten, so the
// next row reads it unchanged; `above` and `current` are work rows of width + 2.
VoxelBox erode_slice(SliceImage& image, const VoxelBox& box, std::vector<uint16_t>& above,
                     std::vector<uint16_t>& current) {
    const int32_t x0 = box.xmin;
    const size_t n = static_cast<size_t>(box.xmax - x0 + 1);
    std::fill(above.begin(), above.begin() + n + 2, 0);
    std::fill(current.begin(), current.begin() + n + 2, 0);
    uint16_t* up = above.data() + 1;
    uint16_t* c = current.data() + 1;
    VoxelBox survivors;
    for (int32_t y = box.ymin; y <= box.ymax; ++y) {
        uint16_t* target = image.row(y) + x0;
        std::copy(target, target + n, c);
        const uint16_t* down = y < box.ymax ? image.row(y + 1) + x0 : nullptr;
        int32_t first = -1, last = -1;
        for (size_t i = 0; i < n; ++i) {
            const uint16_t v = c[i] & c[i - 1] & c[i + 1] & up[i] & (down ? down[i] : 0);
            target[i] = v;
            if (v) {
                if (first < 0) first = static_cast<int32_t>(i);
                last = static_cast<int32_t>(i);
            }
        }
        if (first >= 0) {
            survivors.widen(x0 + first, y, 0);
            survivors.widen(x0 + last, y, 0);
        }
        std::swap(up, c);
    }
    return survivors;
}

// Sets every position of the box to 0.
void clear_box(SliceImage& image, const VoxelBox& box) {
    for (int32_t y = box.ymin; y <= box.ymax; ++y)
        std::fill(image.row(y) + box.xmin, image.row(y) + box.xmax + 1, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const StackCommand command = parse_stack_command(kUsage, 1, argc, argv);
    const SliceList list = read_slice_list(command.org_dir, command.name_file);
    const RangeFlags flags = parse_range_list(command.range_list, 65535);
    const int64_t thickness = lenient_integer(command.counts[0].c_str());
    if (thickness < 0) fatal_error("bad thickness.");

    const int32_t width = list.max_width, height = list.max_height;
    SliceImage image = make_slice_image(width, height);
    LabelStore labels = LabelStore::line(width, "no allocatable memory for last.");
    std::vector<uint16_t> above, current;
    try {
        above.resize(static_cast<size_t>(width) + 2);
        current.resize(static_cast<size_t>(width) + 2);
    } catch (const std::bad_alloc&) {
        fatal_error("no allocatable memory for last.");
    }

    VoxelBox input, result;
    for (size_t slice = 0; slice < list.count(); ++slice) {
        const int32_t z = static_cast<int32_t>(slice);
        read_slice_padded(list.path(slice), image);
        VoxelBox box = select_object(image, flags);
        const uint32_t count = count_outside_labels(image, labels);
        if (!box.empty()) {
            input.widen(box.xmin, box.ymin, z);
            input.widen(box.xmax, box.ymax, z);
            // A slice whose box is at most 2T wide or high loses its object (with T = 0, a
            // single row or column).
            if (too_thin(box, thickness, /*planar=*/true)) {
                clear_box(image, box);
            } else {
                fill_enclosed(image, box, labels, count);
                for (int64_t layer = 0; layer < thickness && !box.empty(); ++layer)
                    box = erode_slice(image, box, above, current);
                if (!box.empty()) {
                    result.widen(box.xmin, box.ymin, z);
                    result.widen(box.xmax, box.ymax, z);
                }
            }
        }
        if (command.new_dir)
            write_tiff(*command.new_dir + "/" + std::string(list.name(slice)), width, height,
                       1, image);
    }
    if (input.empty()) fatal_error("no object area.");
    std::fputs(box_line(input).c_str(), stdout);
    if (result.empty()) fatal_error("missing object area.");
    std::fputs(box_line(result).c_str(), stdout);
    return 0;
}
