#include "layer_map.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "stack_command.h"
#include "tiff/tiff_write.h"

namespace {

constexpr uint16_t kDeepest = 65535;  // the largest layer number; also "not reached yet"

// The map with a border of one background voxel on every side, so that every neighbour of a
// stack voxel can be read without a bounds check: voxel (x, y, z) at (x + 1, y + 1, z + 1).
// The block comes zeroed from calloc (untouched pages until the slices are stored).
class PaddedMap {
public:
    PaddedMap(int32_t width, int32_t height, int32_t depth, const char* failure)
        : width_(width), height_(height), depth_(depth) {
        const uint64_t row = static_cast<uint64_t>(width) + 2;
        const uint64_t plane = row * (static_cast<uint64_t>(height) + 2);
        uint64_t count = 0;
        if (__builtin_mul_overflow(plane, static_cast<uint64_t>(depth) + 2, &count) ||
            count > SIZE_MAX / sizeof(uint16_t))
            fatal_error(failure);
        values_.reset(static_cast<uint16_t*>(std::calloc(static_cast<size_t>(count),
                                                         sizeof(uint16_t))));
        if (!values_) fatal_error(failure);
        row_ = static_cast<ptrdiff_t>(row);
        plane_ = static_cast<ptrdiff_t>(plane);
    }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t depth() const { return depth_; }
    ptrdiff_t row_step() const { return row_; }
    ptrdiff_t plane_step() const { return plane_; }
    // Row y of slice z from its column 0.
    uint16_t* row(int32_t y, int32_t z) {
        return values_.get() + (z + 1) * plane_ + (y + 1) * row_ + 1;
    }

private:
    struct Free {
        void operator()(uint16_t* p) const { std::free(p); }
    };
    int32_t width_, height_, depth_;
    ptrdiff_t row_ = 0, plane_ = 0;
    std::unique_ptr<uint16_t[], Free> values_;
};

// One raster pass: every object voxel (non-zero) takes the smallest of its value and one more
// than each neighbour at the given offsets, which the pass has already visited. Forward passes
// run in ascending order with the offsets of earlier neighbours, backward passes in descending
// order with the offsets of later ones.
template <size_t K>
void raster_pass(PaddedMap& map, const std::array<ptrdiff_t, K>& offsets, bool forward) {
    const int32_t w = map.width(), h = map.height(), d = map.depth();
    for (int32_t i = 0; i < d; ++i) {
        const int32_t z = forward ? i : d - 1 - i;
        for (int32_t j = 0; j < h; ++j) {
            const int32_t y = forward ? j : h - 1 - j;
            uint16_t* row = map.row(y, z);
            for (int32_t k = 0; k < w; ++k) {
                uint16_t* v = row + (forward ? k : w - 1 - k);
                if (*v == 0) continue;
                uint16_t nearest = v[offsets[0]];
                for (size_t n = 1; n < K; ++n) nearest = std::min(nearest, v[offsets[n]]);
                if (nearest < kDeepest && nearest + 1 < *v) *v = static_cast<uint16_t>(nearest + 1);
            }
        }
    }
}

// The neighbours visited before a voxel in ascending raster order, as offsets; the later
// neighbours are their negatives.
template <size_t K>
std::array<ptrdiff_t, K> negated(const std::array<ptrdiff_t, K>& offsets) {
    std::array<ptrdiff_t, K> out{};
    for (size_t n = 0; n < K; ++n) out[n] = -offsets[n];
    return out;
}

void number_layers(PaddedMap& map, bool cube) {
    const ptrdiff_t sy = map.row_step(), sz = map.plane_step();
    if (!cube) {
        const std::array<ptrdiff_t, 3> earlier{-1, -sy, -sz};
        raster_pass(map, earlier, true);
        raster_pass(map, negated(earlier), false);
        return;
    }
    std::array<ptrdiff_t, 13> earlier{};
    size_t n = 0;
    for (ptrdiff_t dy = -1; dy <= 1; ++dy)
        for (ptrdiff_t dx = -1; dx <= 1; ++dx) earlier[n++] = -sz + dy * sy + dx;
    for (ptrdiff_t dx = -1; dx <= 1; ++dx) earlier[n++] = -sy + dx;
    earlier[n++] = -1;
    raster_pass(map, earlier, true);
    raster_pass(map, negated(earlier), false);
}

}  // namespace

int run_layer_map(const LayerMapProgram& program, int argc, char** argv) {
    const StackCommand command = parse_stack_command(program.usage, 0, argc, argv);
    const SliceList list = read_slice_list(command.org_dir, command.name_file);
    const RangeFlags flags = parse_range_list(command.range_list, 65535);
    const int32_t width = list.max_width, height = list.max_height;
    if (list.count() > static_cast<size_t>(INT32_MAX)) fatal_error(program.allocation_failure);
    const int32_t depth = static_cast<int32_t>(list.count());

    // The selection: the deepest layer number for object voxels, which the passes lower to
    // their distance from the background; 0 elsewhere, the border included.
    PaddedMap map(width, height, depth, program.allocation_failure);
    SliceImage image = make_slice_image(width, height, program.allocation_failure);
    bool any = false;
    for (int32_t z = 0; z < depth; ++z) {
        read_slice_padded(list.path(static_cast<size_t>(z)), image);
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* values = image.row(y);
            uint16_t* cells = map.row(y, z);
            for (int32_t x = 0; x < width; ++x) {
                const bool on = flags[values[x]] != 0;
                cells[x] = on ? kDeepest : 0;
                any = any || on;
            }
        }
    }
    if (!any && program.empty_is_error) fatal_error("no object area.");

    number_layers(map, program.cube);
    uint16_t layers = 1;  // an empty selection counts one (empty) layer
    for (int32_t z = 0; z < depth; ++z)
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* cells = map.row(y, z);
            for (int32_t x = 0; x < width; ++x) layers = std::max(layers, cells[x]);
        }
    std::printf("%lu\n", static_cast<unsigned long>(layers));
    if (!command.new_dir) return 0;

    int32_t bits = 1;
    while ((1L << bits) <= layers) bits *= 2;
    const std::string& dir = *command.new_dir;
    for (int32_t z = 0; z < depth; ++z) {
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* cells = map.row(y, z);
            std::copy(cells, cells + width, image.row(y));
        }
        write_tiff(dir + "/" + std::string(list.name(static_cast<size_t>(z))), width, height,
                   bits, image);
    }
    return 0;
}
