// vol_cluster_stats: the peak plateaus of a stack of grey slices, that is the maximal
// 6-connected sets of voxels of one non-zero value none of which has a face neighbour of a
// greater value (regional maxima). Prints their number, then per plateau its value, voxel
// count, centroid and bounding box; with an output directory it also writes the stack with
// every voxel outside the peak plateaus set to 0.
//
// Strategy: the whole stack is held in memory and scanned three times in slice, row, column
// order, each voxel meeting its three earlier face neighbours (the voxel before it in the
// slice, the row and the column). A counting scan sizes the link table exactly (a voxel above
// all three neighbours starts a label); the labelling scan joins equal neighbours with
// union-find and sends every set found to touch a greater voxel under the sink label 1; a
// final scan replays the label creation to reach each voxel's plateau without a label volume.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/error.h"
#include "label_output.h"
#include "lists/label_root.h"
#include "lists/slice_list.h"
#include "stack_block.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage = "usage : vol_cluster_stats directory nameFile {directory}";
constexpr uint32_t kMostLinks = 1073741823;
constexpr uint32_t kMostPeaks = 89478485;

// One peak plateau: value, voxel count, coordinate sums and inclusive box (x, y, z).
struct ClusterStats {
    uint16_t value = 0;
    uint64_t count = 0;
    double sum_x = 0, sum_y = 0, sum_z = 0;
    uint32_t min_x = 0, min_y = 0, min_z = 0, max_x = 0, max_y = 0, max_z = 0;
};

template <class T>
void allocate(std::vector<T>& table, size_t count, const char* failure) {
    try {
        table.assign(count, T());
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
}

// The three earlier face neighbours of the voxel at `v` of slice z, row y, column x: their
// values, 0 outside the volume (before slice 0, row 0 and column 0).
struct Neighbours {
    uint16_t above, up, left;  // (x, y, z-1), (x, y-1, z), (x-1, y, z)
};

inline Neighbours neighbours(const StackBlock& stack, const uint16_t* v, int32_t x, int32_t y,
                             size_t z) {
    const size_t plane = stack.slice_size();
    return {z > 0 ? v[-static_cast<ptrdiff_t>(plane)] : uint16_t(0),
            y > 0 ? v[-stack.width] : uint16_t(0), x > 0 ? v[-1] : uint16_t(0)};
}

// The label plane: the labels of the previous slice, overwritten cell by cell with those of
// the current one, with a zero border row above row 0 and a zero border column left of
// column 0 (cell (x, y) at cells[(y + 1) * (W + 1) + x + 1]).
class LabelPlane {
public:
    LabelPlane(int32_t width, int32_t height) : stride_(static_cast<size_t>(width) + 1) {
        allocate(cells_, stride_ * (static_cast<size_t>(height) + 1),
                 "no allocatable memory for last.");
    }
    void reset() { std::fill(cells_.begin(), cells_.end(), 0u); }
    uint32_t* row(int32_t y) { return cells_.data() + (static_cast<size_t>(y) + 1) * stride_ + 1; }
    size_t stride() const { return stride_; }

private:
    size_t stride_;
    std::vector<uint32_t> cells_;
};

// Sends the set of `label` to the sink: its root, when 2 or more, is put under label 1.
inline void mark_not_peak(std::vector<uint32_t>& link, uint32_t label) {
    const uint32_t root = label_find_root(link.data(), label);
    if (root >= 2) link[root] = 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) fatal_error(kUsage);
    const std::string directory = argv[1];
    const SliceList list = read_slice_list(directory, argv[2]);
    const bool write_slices = argc == 4;
    const std::string out_directory = write_slices ? argv[3] : "";

    StackBlock stack = read_stack_block(list, "no allocatable memory for image.");
    const int32_t width = stack.width, height = stack.height;
    const size_t depth = stack.depth;
    LabelPlane plane(width, height);
    const ptrdiff_t up_cell = -static_cast<ptrdiff_t>(plane.stride());

    // Counting scan: a voxel greater than its three earlier neighbours starts a label.
    uint32_t counter = 2;
    for (size_t z = 0; z < depth; ++z)
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* v = stack.slice(z) + static_cast<size_t>(y) * width;
            for (int32_t x = 0; x < width; ++x) {
                const Neighbours n = neighbours(stack, v + x, x, y, z);
                if (v[x] > n.above && v[x] > n.up && v[x] > n.left) {
                    if (counter == kMostLinks) fatal_error("too many links.");
                    ++counter;
                }
            }
        }
    if (counter == 2) fatal_error("no non-zero value area.");
    std::vector<uint32_t> link;
    allocate(link, counter, "no allocatable memory for link.");

    // Labelling scan. Label 0: zero voxels and voxels next to a greater one; label 1: the
    // sink of the sets found not to be peaks; 2..: provisional plateau labels.
    uint32_t next_label = 2;
    for (size_t z = 0; z < depth; ++z)
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* v = stack.slice(z) + static_cast<size_t>(y) * width;
            uint32_t* cell = plane.row(y);
            for (int32_t x = 0; x < width; ++x) {
                const uint16_t value = v[x];
                const Neighbours n = neighbours(stack, v + x, x, y, z);
                const uint32_t labels[3] = {cell[x], cell[x + up_cell], cell[x - 1]};
                const uint16_t values[3] = {n.above, n.up, n.left};
                uint32_t label = 0;
                if (value == 0) {
                    label = 0;
                } else if (n.above > value || n.up > value || n.left > value) {
                    for (int i = 0; i < 3; ++i)
                        if (values[i] <= value) mark_not_peak(link, labels[i]);
                } else {
                    uint32_t roots[3];
                    int equal = 0;
                    for (int i = 0; i < 3; ++i) {
                        if (values[i] < value) mark_not_peak(link, labels[i]);
                        else roots[equal++] = label_find_root(link.data(), labels[i]);
                    }
                    if (equal == 0) {
                        label = next_label++;
                    } else if (equal == 1) {
                        label = roots[0];
                    } else if (std::all_of(roots, roots + equal,
                                           [](uint32_t r) { return r >= 2; })) {
                        label = roots[0];
                        for (int i = 1; i < equal; ++i)
                            if (roots[i] != label) link[roots[i]] = label;
                    } else {
                        for (int i = 0; i < equal; ++i)
                            if (roots[i] >= 2) link[roots[i]] = 1;
                        label = 1;
                    }
                }
                cell[x] = label;
            }
        }

    // Peaks: the roots among the provisional labels, numbered 2, 3 ... in ascending order;
    // every other label takes the number of its root, 0 when that is the sink.
    const uint32_t labels_used = counter;
    std::vector<bool> is_root(labels_used, false);
    uint32_t peaks = 2;
    for (uint32_t l = 2; l < labels_used; ++l) {
        if (link[l] == 0) {
            if (peaks == kMostPeaks) fatal_error("too many clusters.");
            ++peaks;
            is_root[l] = true;
        } else {
            link[l] = label_find_root(link.data(), l);
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(peaks - 2));
    std::vector<ClusterStats> stats;
    allocate(stats, peaks - 2, "no allocatable memory for cluster.");
    uint32_t number = 2;
    for (uint32_t l = 2; l < labels_used; ++l)
        if (is_root[l]) link[l] = number++;
    for (uint32_t l = 2; l < labels_used; ++l)
        if (!is_root[l]) link[l] = link[l] == 1 ? 0 : link[link[l]];
    link[0] = link[1] = 0;

    // Statistics scan: the replay reaches every voxel's peak number without unions.
    ImageRows out;
    if (write_slices) out = make_slice_image(width, height, "no allocatable memory for image.");
    plane.reset();
    uint32_t replay = 2;
    for (size_t z = 0; z < depth; ++z) {
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* v = stack.slice(z) + static_cast<size_t>(y) * width;
            uint32_t* cell = plane.row(y);
            uint16_t* kept = write_slices ? out.row(y) : nullptr;
            for (int32_t x = 0; x < width; ++x) {
                const uint16_t value = v[x];
                const Neighbours n = neighbours(stack, v + x, x, y, z);
                uint32_t peak = 0;
                if (value != 0 && n.above <= value && n.up <= value && n.left <= value) {
                    if (n.above == value) peak = cell[x];
                    else if (n.up == value) peak = cell[x + up_cell];
                    else if (n.left == value) peak = cell[x - 1];
                    else peak = link[replay++];
                }
                cell[x] = peak;
                if (peak >= 2) {
                    ClusterStats& s = stats[peak - 2];
                    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y),
                                   uz = static_cast<uint32_t>(z);
                    if (s.count == 0) {
                        s.value = value;
                        s.min_x = s.max_x = ux, s.min_y = s.max_y = uy, s.min_z = s.max_z = uz;
                    } else {
                        s.min_x = std::min(s.min_x, ux), s.max_x = std::max(s.max_x, ux);
                        s.min_y = std::min(s.min_y, uy), s.max_y = std::max(s.max_y, uy);
                        s.min_z = std::min(s.min_z, uz), s.max_z = std::max(s.max_z, uz);
                    }
                    ++s.count;
                    s.sum_x += x, s.sum_y += y, s.sum_z += static_cast<double>(z);
                }
                if (kept) kept[x] = peak >= 2 ? value : 0;
            }
        }
        if (write_slices)
            write_tiff(output_slice_path(out_directory, list, z), width, height, list.max_bits,
                       out);
    }

    for (const ClusterStats& s : stats) {
        const double count = static_cast<double>(s.count);
        std::printf("%lu\t%llu\t%lf\t%lf\t%lf\t%u\t%u\t%u\t%u\t%u\t%u\n",
                    static_cast<unsigned long>(s.value), static_cast<unsigned long long>(s.count),
                    s.sum_x / count, s.sum_y / count, s.sum_z / count, s.min_x, s.min_y, s.min_z,
                    s.max_x, s.max_y, s.max_z);
    }
    return 0;
}
