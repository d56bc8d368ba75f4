// vol_compact_mesh_interval: the surface of the voxels of a slice stack whose value lies in
// lower..upper as one binary STL file, coplanar exposed faces merged into large polygons;
// every facet carries attribute 0 or the one colour given on the command line.
//
// Strategy: the stack is held at one bit per voxel (a byte plane per eight slices), tested
// against the interval once while each slice is read. The merged-face sweep (face_sweep.h)
// visits the planes of the object's box in six passes; one byte of state per plane cell
// records the voxel in the current and in the previous plane (0 none, 1 exposed face, 2 only
// before, 3 covered), updated in place, so no second grid is needed. The corner walk runs on
// that grid with the exposed faces as region and puts a vertex on a straight region edge
// where, beyond it, a covered voxel meets a cell without a voxel: the side face of the covered
// voxel has a corner there, so the polygons of the two planes share their vertices and the
// surface closes without cracks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "error/error.h"
#include "face_sweep.h"
#include "lists/slice_list.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"

namespace {

constexpr const char* kUsage =
    "usage : vol_compact_mesh_interval directory name lower upper {R G B} STL";

struct Options {
    std::string directory, name_file, output;
    int32_t lower = 0, upper = 0;  // upper clamped to 65535
    uint16_t attribute = 0;
};

Options parse_command_line(int argc, char** argv) {
    if (argc != 6 && argc != 9) fatal_error(kUsage);
    Options o;
    o.directory = argv[1];
    o.name_file = argv[2];
    o.output = argv[argc - 1];
    if (argc == 9) {
        int64_t c[3];
        for (int i = 0; i < 3; ++i) {
            c[i] = lenient_integer(argv[5 + i]);
            if (c[i] < 0 || c[i] > 255) fatal_error("bad color.");
        }
        o.attribute = color_attribute(color8_to_5_shift(int(c[0])), color8_to_5_shift(int(c[1])),
                                      color8_to_5_shift(int(c[2])));
    }
    const int64_t lower = lenient_integer(argv[3]), upper = lenient_integer(argv[4]);
    if (lower < 0 || upper < lower) fatal_error("bad pixel value range.");
    // Values above 65535 select nothing more than 65535 does.
    o.lower = static_cast<int32_t>(std::min<int64_t>(lower, 65536));
    o.upper = static_cast<int32_t>(std::min<int64_t>(upper, 65535));
    return o;
}

// One bit per voxel: slice z is bit z % 8 of the byte plane z / 8 (W x H bytes). For the
// planes across x the bytes are also kept transposed, so that those planes read their rows
// in memory order too.
class SliceBitVolume {
public:
    SliceBitVolume(int32_t width, int32_t height, int32_t count)
        : width_(width), height_(height), groups_((count + 7) / 8) {
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * uint64_t(groups_);
        or_allocation_failure("image memory allocation error.",
                              [&] { bytes_.assign(static_cast<size_t>(bytes), 0); });
    }
    uint8_t* row(int32_t z, int32_t y) { return bytes_.data() + index(z, y); }
    const uint8_t* row(int32_t z, int32_t y) const { return bytes_.data() + index(z, y); }
    // The bytes of column x of slice z's group, over y (after transpose()).
    const uint8_t* column(int32_t z, int32_t x) const {
        return transposed_.data() + (size_t(z >> 3) * size_t(width_) + size_t(x)) * size_t(height_);
    }
    void transpose() {
        or_allocation_failure("image memory allocation error.",
                              [&] { transposed_.assign(bytes_.size(), 0); });
        constexpr int32_t tile = 64;
        for (int32_t g = 0; g < groups_; ++g)
            for (int32_t y0 = 0; y0 < height_; y0 += tile)
                for (int32_t x0 = 0; x0 < width_; x0 += tile)
                    for (int32_t y = y0; y < std::min(height_, y0 + tile); ++y) {
                        const uint8_t* src = row(8 * g, y);
                        for (int32_t x = x0; x < std::min(width_, x0 + tile); ++x)
                            transposed_[(size_t(g) * width_ + x) * height_ + y] = src[x];
                    }
    }

private:
    size_t index(int32_t z, int32_t y) const {
        return (size_t(z >> 3) * size_t(height_) + size_t(y)) * size_t(width_);
    }
    int32_t width_, height_, groups_;
    std::vector<uint8_t> bytes_, transposed_;
};

// Reads every slice into the bits, counting the voxels in the interval and widening the box.
uint64_t load_stack(const SliceList& slices, int32_t count, const Options& o,
                    SliceBitVolume& bits, ObjectBox& box) {
    uint64_t voxels = 0;
    for (int32_t z = 0; z < count; ++z) {
        ImageRows image;
        read_tiff(slices.paths[size_t(z)], nullptr, nullptr, nullptr, &image, nullptr);
        const int32_t w = std::min(image.width(), slices.max_width);
        const int32_t h = std::min(image.height(), slices.max_height);
        const uint8_t bit = static_cast<uint8_t>(1u << (z & 7));
        for (int32_t y = 0; y < h; ++y) {
            const uint16_t* row = image.row(y);
            uint8_t* out = bits.row(z, y);
            int32_t first = -1, last = -1;
            for (int32_t x = 0; x < w; ++x) {
                if (row[x] < o.lower || row[x] > o.upper) continue;
                out[x] |= bit;
                if (first < 0) first = x;
                last = x;
                ++voxels;
            }
            if (first >= 0) box.widen(first, last, y, z);
        }
    }
    return voxels;
}

// The face-state grid of the passes.
using StateGrid = PlaneGrid<uint8_t>;

// The new state of a cell from its old state and whether the new plane has its voxel.
inline uint8_t next_state(uint8_t old, uint8_t present) {
    return static_cast<uint8_t>(((old & 1) << 1) | present);
}

// Updates grid row k of plane c of the pass from the bits; returns the exposed faces.
uint64_t update_row(const SliceBitVolume& bits, const ObjectBox& box, const SweepPass& pass,
                    int32_t c, int32_t k, uint8_t* cells) {
    uint64_t exposed = 0;
    const int32_t nu = pass.nu;
    auto put = [&](int32_t m, uint8_t present) {
        const uint8_t s = next_state(cells[m], present);
        cells[m] = s;
        exposed += s == 1;
    };
    // Planes across z and x read one bit of consecutive bytes.
    auto put_bits = [&](const uint8_t* src, int shift) {
        for (int32_t m = 0; m < nu; ++m) put(m, (src[m] >> shift) & 1);
    };
    if (pass.axis == 2) {  // z = c, row y = ymin + k, column x = xmin + m
        put_bits(bits.row(c, box.ymin + k) + box.xmin, c & 7);
    } else if (pass.axis == 0) {  // x = c, row z = zmin + k, column y = ymin + m
        const int32_t z = box.zmin + k;
        put_bits(bits.column(z, c) + box.ymin, z & 7);
    } else {  // y = c, row x = xmin + k, column z = zmin + m: eight columns per byte
        const int32_t x = box.xmin + k;
        for (int32_t m = 0; m < nu;) {
            const int32_t z = box.zmin + m;
            const uint8_t byte = bits.row(z, c)[x];
            const int32_t first = z & 7, n = std::min(8 - first, nu - m);
            for (int32_t j = 0; j < n; ++j) put(m + j, (byte >> (first + j)) & 1);
            m += n;
        }
    }
    return exposed;
}

uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether none of the eight bytes is 1 (no exposed face among eight cells).
inline bool no_face8(uint64_t v) {
    const uint64_t x = v ^ 0x0101010101010101ull;
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0;
}

// Walks one plane: row by row, each grid row updated and then its corners stepped.
class IntervalWalk {
public:
    IntervalWalk(FaceSweep& sweep, StateGrid& grid, const SliceBitVolume& bits,
                 const ObjectBox& box, uint16_t attribute)
        : sweep_(sweep), grid_(grid), bits_(bits), box_(box), attribute_(attribute) {}

    // Each pass compares its first plane with an empty one.
    void begin(const SweepPass& pass) { grid_.clear(pass.nu, pass.nv); }

    void plane(const SweepPass& pass, int32_t c) {
        const int32_t nu = pass.nu, nv = pass.nv;
        for (int32_t k = 0; k < nv; ++k) {
            uint8_t* cells = grid_.row(k);
            sweep_.count_exposed(update_row(bits_, box_, pass, c, k, cells));
            walk_row(k, k > 0 ? grid_.row(k - 1) : nullptr, cells, nu);
        }
        walk_row(nv, grid_.row(nv - 1), nullptr, nu);
    }

private:
    // Corners (0..nu, k) between grid rows k - 1 (`above`, null for row -1) and k (`below`,
    // null below the last row).
    void walk_row(int32_t k, const uint8_t* above, const uint8_t* below, int32_t nu) {
        uint8_t ul = 0, ll = 0;
        for (int32_t m = 0; m < nu; ++m) {
            // Eight corners whose cells hold no exposed face are all without a boundary.
            while (m + 8 <= nu && ul != 1 && ll != 1 && (!above || no_face8(load8(above + m))) &&
                   (!below || no_face8(load8(below + m)))) {
                ul = above ? above[m + 7] : 0;
                ll = below ? below[m + 7] : 0;
                m += 8;
            }
            if (m >= nu) break;
            const uint8_t ur = above ? above[m] : 0, lr = below ? below[m] : 0;
            step(uint32_t(m), uint32_t(k), ul, ll, ur, lr, below != nullptr);
            ul = ur;
            ll = lr;
        }
        step(uint32_t(nu), uint32_t(k), ul, ll, 0, 0, false);
    }

    // interval_corner_step: the mask walk's cases with state 1 as region, and a vertex on a
    // straight edge where exactly one of the two cells beyond it is covered (state 3).
    void step(uint32_t x, uint32_t y, uint8_t ul, uint8_t ll, uint8_t ur, uint8_t lr,
              bool flags) {
        const int which = 8 * (ul == 1) + 4 * (ll == 1) + 2 * (ur == 1) + (lr == 1);
        if (which == 0 || which == 15) return;
        bool vertical = false, horizontal = false;
        if (flags) {
            switch (which) {
                case 3: vertical = (ul == 3) != (ll == 3); break;
                case 12: vertical = (ur == 3) != (lr == 3); break;
                case 5: horizontal = (ul == 3) != (ur == 3); break;
                case 10: horizontal = (ll == 3) != (lr == 3); break;
                default: break;
            }
        }
        outline_corner_step_marked<false>(sweep_.walk, x, y, which, vertical, horizontal,
                                          [this](int32_t head, Corner) {
                                              sweep_.split_outline(head, false, attribute_);
                                          });
    }

    FaceSweep& sweep_;
    StateGrid& grid_;
    const SliceBitVolume& bits_;
    const ObjectBox& box_;
    uint16_t attribute_;
};

int run(int argc, char** argv) {
    const Options o = parse_command_line(argc, argv);
    const SliceList slices = read_slice_list(o.directory, o.name_file);
    const int32_t width = slices.max_width, height = slices.max_height;
    const int32_t count = static_cast<int32_t>(std::min<size_t>(slices.paths.size(), INT32_MAX));
    print_stack_line(width, height, count);

    SliceBitVolume bits(width, height, count);
    ObjectBox box = ObjectBox::empty(width, height, count);
    const uint64_t voxels = load_stack(slices, count, o, bits, box);
    print_object_line(voxels, box, width, height, count);
    bits.transpose();

    const int32_t side = FaceSweep::largest_side(box);
    StateGrid grid(side);
    FaceSweep sweep(o.output, box, size_t(side));
    IntervalWalk walk(sweep, grid, bits, box, o.attribute);
    sweep.run(walk);
    sweep.finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "work memory allocation error.");
}
