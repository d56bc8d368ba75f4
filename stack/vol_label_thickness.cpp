// vol_label_thickness: how thick the labelled objects of a label stack are. All non-zero
// voxels are eroded together, step after step, with the six face neighbours (a voxel goes
// when it or a face neighbour is 0, whatever the labels); for every label value present the
// program prints the number of the last step after which a voxel of that value was left.
//
// Strategy: the stack is held twice, once as read and once inside a border of zero voxels;
// the two copies take turns as the current and the next state. Each step visits only the
// bounding box of the voxels that survived the step before: a voxel on the box's edge cannot
// survive (its outward neighbour is 0), so the box shrinks by at least one on every side and
// every neighbour a step reads was written by the step before it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "error/error.h"
#include "lists/slice_list.h"
#include "stack_block.h"

namespace {

constexpr const char* kUsage = "usage : vol_label_thickness directory nameFile";
constexpr const char* kNoMemory = "memory allocation error.";

// One state of the stack: voxel (x, y, z) at origin[z * slice + y * row + x].
struct StateView {
    uint16_t* origin;
    ptrdiff_t row;
    ptrdiff_t slice;
    uint16_t* at(int64_t x, int64_t y, int64_t z) const { return origin + z * slice + y * row + x; }
};

// Inclusive bounds of the voxels still present; empty when a minimum exceeds its maximum.
struct Box {
    int64_t min[3], max[3];
    bool empty() const { return min[0] > max[0] || min[1] > max[1] || min[2] > max[2]; }
};

Box empty_box(const StackBlock& stack) {
    return {{stack.width, stack.height, static_cast<int64_t>(stack.depth)}, {-1, -1, -1}};
}

void widen(Box& box, int64_t x, int64_t y, int64_t z) {
    box.min[0] = std::min(box.min[0], x), box.max[0] = std::max(box.max[0], x);
    box.min[1] = std::min(box.min[1], y), box.max[1] = std::max(box.max[1], y);
    box.min[2] = std::min(box.min[2], z), box.max[2] = std::max(box.max[2], z);
}

// One erosion step r over `box` from `current` into `next`: records r for every surviving
// value in `steps` and returns the box of the survivors.
Box erode(const StateView& current, const StateView& next, const Box& box, uint32_t r,
          std::vector<uint32_t>& steps, const StackBlock& stack) {
    Box survivors = empty_box(stack);
    const ptrdiff_t row = current.row, slice = current.slice;
    for (int64_t z = box.min[2]; z <= box.max[2]; ++z)
        for (int64_t y = box.min[1]; y <= box.max[1]; ++y) {
            const uint16_t* in = current.at(0, y, z);
            uint16_t* out = next.at(0, y, z);
            for (int64_t x = box.min[0]; x <= box.max[0]; ++x) {
                const uint16_t* p = in + x;
                const uint16_t v = *p;
                if (v == 0 || p[-1] == 0 || p[1] == 0 || p[-row] == 0 || p[row] == 0 ||
                    p[-slice] == 0 || p[slice] == 0) {
                    out[x] = 0;
                } else {
                    out[x] = v;
                    steps[v] = r;
                    widen(survivors, x, y, z);
                }
            }
        }
    return survivors;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) fatal_error(kUsage);
    const SliceList list = read_slice_list(argv[1], argv[2]);
    StackBlock stack = read_stack_block(list, kNoMemory);
    const int64_t width = stack.width, height = stack.height;
    const int64_t depth = static_cast<int64_t>(stack.depth);

    // The bordered copy: (N + 2) x (H + 2) rows of W + 2 values, zero outside the volume.
    std::vector<uint16_t> bordered;
    const size_t bordered_size = block_size(width + 2, height + 2, stack.depth + 2);
    if (bordered_size == 0) fatal_error(kNoMemory);
    try {
        bordered.assign(bordered_size, 0);
    } catch (const std::bad_alloc&) {
        fatal_error(kNoMemory);
    } catch (const std::length_error&) {
        fatal_error(kNoMemory);
    }
    std::vector<uint32_t> steps(65536, 0);
    const ptrdiff_t brow = width + 2, bslice = (width + 2) * (height + 2);
    const StateView framed{bordered.data() + bslice + brow + 1, brow, bslice};
    const StateView plain{stack.values.data(), width, width * height};

    Box box = empty_box(stack);
    for (int64_t z = 0; z < depth; ++z)
        for (int64_t y = 0; y < height; ++y) {
            const uint16_t* in = plain.at(0, y, z);
            std::copy(in, in + width, framed.at(0, y, z));
            for (int64_t x = 0; x < width; ++x)
                if (in[x] != 0) {
                    steps[in[x]] = 1;
                    widen(box, x, y, z);
                }
        }

    StateView current = framed, next = plain;
    for (uint32_t r = 2; !box.empty(); ++r) {
        box = erode(current, next, box, r, steps, stack);
        std::swap(current, next);
    }

    for (uint32_t v = 1; v < 65536; ++v)
        if (steps[v] != 0) std::printf("%lu\t%lu\n", static_cast<unsigned long>(v),
                                       static_cast<unsigned long>(steps[v]));
    return 0;
}
