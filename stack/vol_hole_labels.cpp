// vol_hole_labels: the cavities of an object in a slice stack, that is the regions of
// background voxels (values the range list does not select) that are 6-connected among
// themselves and reach no face of the volume. Prints the number of classes and one line per
// class with its voxel count and bounding box: the outside background first, then the object,
// then the holes from the largest to the smallest; with an output directory it also writes
// label slices holding every voxel's class (0 outside, 1 object, 2.. the holes by rank).
//
// Strategy: the object is kept as a bit-packed volume and the background is labelled with one
// plane of labels, each background voxel meeting its three earlier face neighbours (the voxel
// before it in the slice, the row and the column). A counting scan sizes the union-find link
// table exactly; the labelling scan joins neighbours and sends every set that reaches a face
// of the volume into the outside label 1 (the leading faces through border cells that read 1,
// the trailing faces at the ends of rows and slices and after the last slice); two further
// scans replay the label creation to count the classes and then to give every voxel its
// class's rank, its box and its label sample, without a label volume.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bit_plane_volume.h"
#include "cluster_root.h"
#include "error/error.h"
#include "label_output.h"
#include "output_scale.h"
#include "lists/label_root.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage = "usage : vol_hole_labels directory nameFile rangeList {directory}";
constexpr uint32_t kMostLinks = 1073741823;
constexpr uint64_t kMostClasses = 268435455;
constexpr uint32_t kOutside = 1;

template <class T>
void allocate(std::vector<T>& table, size_t count, const T& fill, const char* failure) {
    try {
        table.assign(count, fill);
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
}

// The label plane: the labels of the previous slice, overwritten cell by cell with those of
// the current one, with a border row above row 0 and a border column left of column 0 that
// read as the outside (cell (x, y) at cells[(y + 1) * (W + 1) + x + 1]).
class LabelPlane {
public:
    LabelPlane(int32_t width, int32_t height) : stride_(static_cast<size_t>(width) + 1) {
        allocate(cells_, stride_ * (static_cast<size_t>(height) + 1), kOutside,
                 "no allocatable memory for last.");
    }
    // Every cell, the border included, to the outside: the slice before slice 0 is outside.
    void reset() { std::fill(cells_.begin(), cells_.end(), kOutside); }
    uint32_t* row(int32_t y) { return cells_.data() + (static_cast<size_t>(y) + 1) * stride_ + 1; }
    ptrdiff_t up() const { return -static_cast<ptrdiff_t>(stride_); }

private:
    size_t stride_;
    std::vector<uint32_t> cells_;
};

// One scan over the volume in slice, row, column order. For every voxel,
// visit(x, y, z, object, a, b, c) returns what the plane stores for it, where a, b and c are
// the stored values of (x, y, z-1), (x, y-1, z) and (x-1, y, z); end_row(y, z, cells) and
// end_slice(z) run after each row and each slice.
template <class Visit, class EndRow, class EndSlice>
void scan(const BitPlaneVolume& volume, LabelPlane& plane, Visit visit, EndRow end_row,
          EndSlice end_slice) {
    const int32_t width = volume.columns(), height = volume.rows(), depth = volume.planes();
    const ptrdiff_t up = plane.up();
    plane.reset();
    for (int32_t z = 0; z < depth; ++z) {
        const int32_t g = BitPlaneVolume::group_of(z);
        const int shift = z & 15;
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* words = volume.row(g, y);
            uint32_t* cell = plane.row(y);
            for (int32_t x = 0; x < width; ++x) {
                const bool object = ((words[x] >> shift) & 1u) != 0;
                cell[x] = visit(x, y, z, object, cell[x], cell[x + up], cell[x - 1]);
            }
            end_row(y, z, cell);
        }
        end_slice(z);
    }
}

// The records of the classes: voxel count and box; 0 the outside, 1 the object, 2.. holes.
struct HoleRecord {
    uint64_t count = 0;
    VoxelBox box;
    uint32_t hole_class = 0;  // the class a hole record stands for, while the records are sorted
};

}  // namespace

int main(int argc, char** argv) {
    const LabelCommand command =
        parse_label_command(argc, argv, kUsage, "no allocatable memory for image.");
    const SliceList& list = command.list;
    const bool write_slices = command.write_slices();
    const int32_t width = command.width, height = command.height, depth = command.depth;

    // The object: the bit of every selected voxel is set.
    BitPlaneVolume volume(width, height, depth, "no allocatable memory for image.");
    SliceImage slice = make_slice_image(width, height);
    const VoxelBox object_box = load_stack_bits(volume, list, command.selected, slice);
    if (!write_slices) slice = SliceImage();
    LabelPlane plane(width, height);
    auto no_row_end = [](int32_t, int32_t, const uint32_t*) {};
    auto no_slice_end = [](int32_t) {};

    // Counting scan: a background voxel whose three earlier neighbours are all object voxels
    // starts a label.
    uint32_t counter = 2;
    scan(volume, plane,
         [&](int32_t, int32_t, int32_t, bool object, uint32_t a, uint32_t b, uint32_t c) {
             if (object) return 0u;
             if (a == 0 && b == 0 && c == 0) {
                 if (counter == kMostLinks) fatal_error("too many links.");
                 ++counter;
             }
             return 1u;
         },
         no_row_end, no_slice_end);
    if (object_box.empty()) fatal_error("no object area.");
    std::vector<uint32_t> link;
    allocate(link, counter, 0u, "no allocatable memory for link.");
    uint32_t* parent = link.data();

    // Labelling scan: the outside label 1 always survives a join, otherwise the root of the
    // first neighbour in the order (x, y, z-1), (x, y-1, z), (x-1, y, z).
    uint32_t next_label = 2;
    auto join_outside = [&](uint32_t label) {
        if (label == 0) return;
        const uint32_t root = label_find_root(parent, label);
        if (root != kOutside) parent[root] = kOutside;
    };
    scan(volume, plane,
         [&](int32_t, int32_t, int32_t, bool object, uint32_t a, uint32_t b, uint32_t c) {
             if (object) return 0u;
             uint32_t root = 0;
             for (uint32_t n : {a, b, c}) {
                 if (n == 0) continue;
                 const uint32_t r = label_find_root(parent, n);
                 if (root == 0) {
                     root = r;
                 } else if (r != root) {
                     if (r == kOutside) {
                         parent[root] = kOutside;
                         root = kOutside;
                     } else {
                         parent[r] = root;
                     }
                 }
             }
             if (root == 0) root = next_label++;
             return root;
         },
         [&](int32_t y, int32_t z, const uint32_t* cells) {
             // The last column is a face: its set, a root at this moment, is outside.
             if (y >= 1 && z >= 1 && width >= 2 && cells[width - 1] >= 2)
                 parent[cells[width - 1]] = kOutside;
         },
         [&](int32_t z) {
             // The last row is a face; after the last slice, the whole slice is.
             if (height >= 2) {
                 const uint32_t* cells = plane.row(height - 1);
                 for (int32_t x = width - 2; x >= 1; --x) join_outside(cells[x]);
             }
             if (z == depth - 1 && depth >= 2 && height >= 3)
                 for (int32_t y = height - 2; y >= 1; --y) {
                     const uint32_t* cells = plane.row(y);
                     for (int32_t x = width - 2; x >= 1; --x) join_outside(cells[x]);
                 }
         });

    // Classes: 0 the outside, 1 the object, one per hole root in ascending label order; every
    // label's entry becomes the class of its set (1 for the outside).
    uint64_t classes = 2;
    for (uint32_t l = 2; l < counter; ++l) {
        if (parent[l] == 0) {
            if (classes == kMostClasses) fatal_error("too many clusters.");
            ++classes;
        } else {
            parent[l] = label_find_root(parent, l);
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(classes));
    std::vector<HoleRecord> records;
    allocate(records, static_cast<size_t>(classes), HoleRecord{},
             "no allocatable memory for cluster.");
    std::vector<bool> is_root(counter, false);
    uint32_t next_class = 2;
    for (uint32_t l = 2; l < counter; ++l)
        if (parent[l] == 0) {
            is_root[l] = true;
            records[next_class].hole_class = next_class;
            parent[l] = next_class++;
        }
    for (uint32_t l = 2; l < counter; ++l)
        if (!is_root[l]) parent[l] = parent[l] == kOutside ? kOutside : parent[parent[l]];
    std::vector<bool>().swap(is_root);

    // The replay: a background voxel takes the value of its first background neighbour (the
    // same set), or the entry of the label its voxel created in the labelling scan.
    auto replay = [&](uint32_t& next, bool object, uint32_t a, uint32_t b, uint32_t c) {
        if (object) return 0u;
        if (a != 0) return a;
        if (b != 0) return b;
        if (c != 0) return c;
        return parent[next++];
    };
    // The record of a stored value: 0 the object (record 1), 1 the outside (record 0).
    auto record_of = [](uint32_t value) {
        return value == 0 ? size_t(1) : value == kOutside ? size_t(0) : size_t(value);
    };

    next_label = 2;
    scan(volume, plane,
         [&](int32_t, int32_t, int32_t, bool object, uint32_t a, uint32_t b, uint32_t c) {
             const uint32_t value = replay(next_label, object, a, b, c);
             ++records[record_of(value)].count;
             return value;
         },
         no_row_end, no_slice_end);

    // Ranks: the holes by decreasing size (equal sizes in class order, so runs repeat).
    std::stable_sort(records.begin() + 2, records.end(),
                     [](const HoleRecord& a, const HoleRecord& b) {
                         return compare_hole_count(a.count, b.count) < 0;
                     });
    std::vector<uint32_t> rank_of_class;
    allocate(rank_of_class, static_cast<size_t>(classes), 0u, "no allocatable memory for cluster.");
    for (size_t i = 2; i < records.size(); ++i)
        rank_of_class[records[i].hole_class] = static_cast<uint32_t>(i);
    for (uint32_t l = 2; l < counter; ++l)
        if (parent[l] != kOutside) parent[l] = rank_of_class[parent[l]];
    std::vector<uint32_t>().swap(rank_of_class);
    for (HoleRecord& r : records) r.box = VoxelBox{width - 1, height - 1, depth - 1, 0, 0, 0};

    // Final scan: boxes and label slices.
    const int bits = output_bits_for(classes - 1);
    next_label = 2;
    scan(volume, plane,
         [&](int32_t x, int32_t y, int32_t z, bool object, uint32_t a, uint32_t b, uint32_t c) {
             const uint32_t value = replay(next_label, object, a, b, c);
             const size_t record = record_of(value);
             records[record].box.widen(x, y, z);
             if (write_slices)
                 slice.row(y)[x] = static_cast<uint16_t>(std::min<size_t>(record, 65535));
             return value;
         },
         no_row_end,
         [&](int32_t z) {
             if (write_slices)
                 write_tiff(output_slice_path(command.out_directory, list, static_cast<size_t>(z)),
                           width, height, bits, slice);
         });

    for (const HoleRecord& r : records)
        std::printf("%llu\t%s", static_cast<unsigned long long>(r.count), box_line(r.box).c_str());
    return 0;
}
