// vol_cluster_labels: the 26-connected clusters of the voxels of a slice stack whose value a
// range list selects. Prints the number of records (clusters plus the background) and one
// line per record, the background first, then the clusters from the largest to the smallest,
// each with its voxel count and bounding box; with an output directory it also writes label
// slices in which every voxel holds the rank of its cluster (0 for the background).
//
// Strategy: the stack is labelled in one scan, slice after slice and row after row, by runs:
// each row's object voxels form runs of consecutive columns, and a run is 26-adjacent to a
// run of the row before it, or of the three rows around it in the slice before, exactly when
// their column spans overlap once widened by one column. A run with no such neighbour starts
// a provisional label; otherwise it takes the root of a neighbour's label and the roots of
// all its other neighbours are joined to it in a union-find table whose roots hold their
// negated voxel counts. Only the runs of two slices are held (and of the first and the last
// slice of each slab, see below), so the work and the memory grow with the number of runs
// rather than of voxels, and the table with the number of labels. Sizes and boxes are complete after that scan; the table alone needs nothing more.
// Label slices need the object again: it is kept as a bit-packed volume (one bit per voxel),
// and a second scan replays the same runs, in which a run takes the rank of any neighbour
// (they all lie in its cluster) or, when it has none, the rank of the next provisional label
// in creation order.
//
// Both scans run on slabs of whole 16-slice groups in parallel, one thread per slab: each
// slab is labelled on its own with labels of its own, the slabs' tables are then put end to
// end and the runs that meet across each boundary between slabs are joined. The result does
// not depend on the number of slabs: clusters of equal size are ranked by the position of
// their first voxel in the scan. A slab stops at its first failure; the run reports the
// failure of the earliest slice, as a scan of one slab after another would.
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
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "platform/ordered_work.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage =
    "usage : vol_cluster_labels directory nameFile rangeList {directory}";
constexpr const char* kNoMemory = "memory allocation error.";
constexpr const char* kNoGrowth = "memory re-allocation error.";

// A run of object voxels of one row: columns start..end inclusive and its label (in the
// first scan a provisional label that was a root when the run was stored; in the second scan
// the rank of its cluster).
struct Run {
    int32_t start, end;
    uint32_t label;
};

// The runs of one slice, row by row: row y holds runs[first[y]] .. runs[first[y + 1] - 1].
struct SliceRuns {
    std::vector<Run> runs;
    std::vector<size_t> first;

    void clear() {
        runs.clear();
        first.clear();
        first.push_back(0);
    }
    void end_row() { first.push_back(runs.size()); }
    const Run* row_begin(int32_t y) const { return runs.data() + first[y]; }
    const Run* row_end(int32_t y) const { return runs.data() + first[y + 1]; }
};

// A row as bits, bit x of word x / 64 set for an object voxel; bits past the width are 0.
using RowMask = std::vector<uint64_t>;

size_t mask_words(int32_t width) { return (static_cast<size_t>(width) + 63) / 64; }

// Appends the runs of set bits of `mask` (a row of `width` columns) to `out`, label 0.
// Returns the number of object voxels of the row.
int64_t append_runs(const RowMask& mask, int32_t width, std::vector<Run>& out) {
    int64_t voxels = 0;
    const size_t words = mask.size();
    size_t i = 0;
    uint64_t w = words ? mask[0] : 0;
    while (true) {
        // Next set bit: the start of a run.
        while (w == 0) {
            if (++i >= words) return voxels;
            w = mask[i];
        }
        const int64_t start = static_cast<int64_t>(i) * 64 + __builtin_ctzll(w);
        // Next clear bit after it: one past the end of the run.
        uint64_t c = ~mask[i] & (~uint64_t(0) << (start & 63));
        while (c == 0) {
            if (++i >= words) break;
            c = ~mask[i];
        }
        const int64_t stop =
            i >= words ? width : static_cast<int64_t>(i) * 64 + __builtin_ctzll(c);
        out.push_back({static_cast<int32_t>(start), static_cast<int32_t>(stop - 1), 0});
        voxels += stop - start;
        if (stop >= width) return voxels;
        i = static_cast<size_t>(stop) / 64;
        w = mask[i] & (~uint64_t(0) << (stop & 63));
    }
}

// The rows whose runs can touch a run of row y of slice z: row y-1 of slice z and rows y-1,
// y and y+1 of slice z-1, each as a range of runs with a cursor that only moves forward
// while the runs of row y are taken from left to right.
struct NeighbourRows {
    const Run* at[4];
    const Run* end[4];
    int count = 0;

    // `current` may be null: the rows of the previous slice only.
    NeighbourRows(const SliceRuns* previous, const SliceRuns* current, int32_t y, int32_t height) {
        if (current && y > 0) add(current->row_begin(y - 1), current->row_end(y - 1));
        if (previous)
            for (int32_t r = std::max(0, y - 1); r <= std::min(height - 1, y + 1); ++r)
                add(previous->row_begin(r), previous->row_end(r));
    }
    void add(const Run* b, const Run* e) {
        if (b == e) return;
        at[count] = b, end[count] = e, ++count;
    }
    // The label of the first neighbour run whose span overlaps [start - 1, stop + 1], or 0.
    uint32_t first_touching(int32_t start, int32_t stop) {
        uint32_t label = 0;
        for (int k = 0; k < count; ++k) {
            const Run* r = at[k];
            while (r != end[k] && r->end < start - 1) ++r;
            at[k] = r;
            if (label == 0 && r != end[k] && r->start <= stop + 1) label = r->label;
        }
        return label;
    }
    // Calls touch(label) for every neighbour run whose span overlaps [start - 1, stop + 1].
    template <class Touch>
    void for_each_touching(int32_t start, int32_t stop, Touch touch) {
        for (int k = 0; k < count; ++k) {
            const Run* r = at[k];
            while (r != end[k] && r->end < start - 1) ++r;
            at[k] = r;
            for (; r != end[k] && r->start <= stop + 1; ++r) touch(r->label);
        }
    }
};

// The labelling of a slab of slices: its parent table (int64 entries: a root holds minus its
// voxel count, any other label its parent; entry 0 stands for the background and is not
// used), per label the box of the runs stored under it and the scan position of the run that
// created it; the runs of its first and its last slice, for the joins across the slab
// boundaries.
struct Labelling {
    std::vector<int64_t> parent{0};
    std::vector<VoxelBox> box{VoxelBox{}};
    std::vector<uint64_t> start{0};
    uint64_t object_voxels = 0;
    VoxelBox background;  // the box of the background voxels, kept row by row
    SliceRuns first_slice, last_slice;

    uint32_t new_label(const VoxelBox& run_box, int64_t voxels, uint64_t position) {
        if (parent.size() >= std::numeric_limits<uint32_t>::max()) fatal_error(kNoGrowth);
        const uint32_t label = static_cast<uint32_t>(parent.size());
        or_allocation_failure(kNoGrowth, [&] {
            parent.push_back(-voxels);
            box.push_back(run_box);
            start.push_back(position);
        });
        return label;
    }
};

// Joins the sets of the roots a and b (larger set on top); returns the surviving root.
inline uint32_t join_roots(int64_t* parent, uint32_t a, uint32_t b) {
    if (a == b) return a;
    if (parent[b] < parent[a]) std::swap(a, b);
    parent[a] += parent[b];
    parent[b] = a;
    return a;
}

// Labels the runs of row y of slice z (in `current`, already appended for this row).
void label_row(Labelling& state, const SliceRuns* previous, SliceRuns& current, int32_t y,
               int32_t z, int32_t width, int32_t height) {
    NeighbourRows rows(previous, &current, y, height);
    int64_t* parent = state.parent.data();
    for (size_t i = current.first[y]; i < current.runs.size(); ++i) {
        Run& run = current.runs[i];
        uint32_t label = 0, last = 0;
        rows.for_each_touching(run.start, run.end, [&](uint32_t other) {
            if (other == last) return;
            last = other;
            if (label == 0)
                label = cluster_find_root(parent, other);
            else if (other != label)
                label = join_roots(parent, label, cluster_find_root(parent, other));
        });
        const int64_t voxels = int64_t(run.end) - run.start + 1;
        VoxelBox run_box;
        run_box.widen(run.start, y, z);
        run_box.widen(run.end, y, z);
        if (label == 0) {
            const uint64_t position = (uint64_t(z) * uint64_t(height) + uint64_t(y)) *
                                      uint64_t(width) + uint64_t(run.start);
            label = state.new_label(run_box, voxels, position);
            parent = state.parent.data();
        } else {
            parent[label] -= voxels;
            state.box[label].widen(run_box);
        }
        run.label = label;
    }
}

// Widens the background box by the voxels of row y of slice z that no run covers.
void widen_background(VoxelBox& background, const Run* begin, const Run* end, int32_t width,
                      int32_t y, int32_t z) {
    int32_t first = 0, last = width - 1;
    if (begin != end) {
        // Runs are maximal, so the column after a run and the one before it are background.
        if (end - begin == 1 && begin->start == 0 && begin->end == width - 1) return;
        if (begin->start == 0) first = begin->end + 1;
        if ((end - 1)->end == width - 1) last = (end - 1)->start - 1;
    }
    background.widen(first, y, z);
    background.widen(last, y, z);
}

// Slices z0 .. z1 - 1 (whole 16-slice groups but for the last) of one slab.
struct Slab {
    int32_t z0, z1;
};

// Slabs of whole groups, one per worker thread (see worker_count: each holds a slice buffer
// and the runs of a few slices).
std::vector<Slab> make_slabs(int32_t width, int32_t height, int32_t depth) {
    const int64_t groups = (int64_t(depth) + 15) / 16;
    const int64_t count = worker_count(static_cast<size_t>(groups), uint64_t(width) * height * 8);
    std::vector<Slab> slabs;
    for (int64_t k = 0; k < count; ++k) {
        const int64_t g0 = groups * k / count, g1 = groups * (k + 1) / count;
        slabs.push_back({static_cast<int32_t>(g0 * 16),
                         static_cast<int32_t>(std::min<int64_t>(g1 * 16, depth))});
    }
    return slabs;
}

// Runs work(k) for every slab k on a thread of its own; a failure ends the program with the
// message of the lowest slab that failed.
template <class Work>
void run_slabs(const std::vector<Slab>& slabs, Work work) {
    run_in_item_order(slabs.size(), static_cast<unsigned>(slabs.size()),
                      [&](size_t k, unsigned) {
                          try {
                              work(k);
                          } catch (const std::bad_alloc&) {
                              fatal_error(kNoMemory);
                          }
                      });
}

// The first scan of one slab: reads its slices, labels their runs and, when label slices are
// to be written, sets the bits of the voxels outside the selection.
void label_slab(const LabelCommand& command, const Slab& slab, BitPlaneVolume* volume,
                Labelling& state) {
    const int32_t width = command.width, height = command.height;
    SliceImage slice = make_slice_image(width, height, kNoMemory);
    SliceRuns previous, current;
    RowMask mask;
    or_allocation_failure(kNoMemory, [&] { mask.assign(mask_words(width), 0); });
    const uint8_t* selected = command.selected.data();
    for (int32_t z = slab.z0; z < slab.z1; ++z) {
        read_slice_padded(command.list.path(static_cast<size_t>(z)), slice);
        current.clear();
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* values = slice.row(y);
            for (size_t w = 0; w < mask.size(); ++w) {
                const int32_t x0 = static_cast<int32_t>(w * 64);
                const int32_t n = std::min(64, width - x0);
                uint64_t bits = 0;
                for (int32_t b = 0; b < n; ++b)
                    bits |= static_cast<uint64_t>(selected[values[x0 + b]]) << b;
                mask[w] = bits;
            }
            if (volume) {
                uint16_t* words = volume->row(BitPlaneVolume::group_of(z), y);
                const int shift = z & 15;
                for (int32_t x = 0; x < width; ++x)
                    words[x] |= static_cast<uint16_t>((selected[values[x]] ^ 1u) << shift);
            }
            const size_t row_start = current.runs.size();
            or_allocation_failure(kNoMemory, [&] {
                state.object_voxels += uint64_t(append_runs(mask, width, current.runs));
            });
            label_row(state, z > slab.z0 ? &previous : nullptr, current, y, z, width, height);
            widen_background(state.background, current.runs.data() + row_start,
                             current.runs.data() + current.runs.size(), width, y, z);
            current.end_row();
        }
        if (z == slab.z0) or_allocation_failure(kNoMemory, [&] { state.first_slice = current; });
        std::swap(previous, current);
    }
    state.last_slice = std::move(previous);
}

// The slabs' tables end to end in one table: slab k's label l becomes offset[k] + l.
struct Merged {
    Labelling all;
    std::vector<uint32_t> offset;
};

Merged merge_slabs(std::vector<Labelling>& slabs, int32_t height) {
    Merged merged;
    Labelling& all = merged.all;
    size_t total = 1;
    for (const Labelling& s : slabs) total += s.parent.size() - 1;
    if (total > std::numeric_limits<uint32_t>::max()) fatal_error(kNoGrowth);
    or_allocation_failure(kNoGrowth, [&] {
        all.parent.reserve(total);
        all.box.reserve(total);
        all.start.reserve(total);
    });
    for (Labelling& s : slabs) {
        const uint32_t offset = static_cast<uint32_t>(all.parent.size() - 1);
        merged.offset.push_back(offset);
        for (size_t l = 1; l < s.parent.size(); ++l)
            all.parent.push_back(s.parent[l] < 0 ? s.parent[l] : s.parent[l] + offset);
        all.box.insert(all.box.end(), s.box.begin() + 1, s.box.end());
        all.start.insert(all.start.end(), s.start.begin() + 1, s.start.end());
        all.object_voxels += s.object_voxels;
        all.background.widen(s.background);
        std::vector<int64_t>().swap(s.parent);
        std::vector<VoxelBox>().swap(s.box);
        std::vector<uint64_t>().swap(s.start);
    }
    // Runs that meet across a boundary: the first slice of slab k against the last of k - 1.
    int64_t* parent = all.parent.data();
    for (size_t k = 1; k < slabs.size(); ++k) {
        const SliceRuns& upper = slabs[k - 1].last_slice;
        const SliceRuns& lower = slabs[k].first_slice;
        const uint32_t up = merged.offset[k - 1], down = merged.offset[k];
        for (int32_t y = 0; y < height; ++y) {
            NeighbourRows rows(&upper, nullptr, y, height);
            for (const Run* run = lower.row_begin(y); run != lower.row_end(y); ++run) {
                uint32_t root = cluster_find_root(parent, run->label + down);
                rows.for_each_touching(run->start, run->end, [&](uint32_t other) {
                    root = join_roots(parent, root, cluster_find_root(parent, other + up));
                });
            }
        }
    }
    return merged;
}

// The rank of each cluster's label after the first scan, and the records in rank order.
struct Ranking {
    std::vector<uint64_t> count;  // per rank, 0 = background
    std::vector<VoxelBox> box;
};

// Turns the parent table into ranks (entry of every label := the rank of its cluster: 0 for
// the background, 1 for the largest cluster ...) and returns the records in rank order.
Ranking rank_clusters(Labelling& state, int32_t width, int32_t height, int32_t depth) {
    std::vector<int64_t>& parent = state.parent;
    const uint32_t labels = static_cast<uint32_t>(parent.size());
    std::vector<uint32_t> roots;
    for (uint32_t l = 1; l < labels; ++l) {
        if (parent[l] < 0) {
            or_allocation_failure(kNoMemory, [&] { roots.push_back(l); });
        } else {
            const uint32_t root = cluster_find_root(parent.data(), l);
            parent[l] = root;
            state.box[root].widen(state.box[l]);
            state.start[root] = std::min(state.start[root], state.start[l]);
        }
    }
    // Larger clusters first; equal sizes in the order of their first voxels.
    std::sort(roots.begin(), roots.end(), [&](uint32_t a, uint32_t b) {
        const int order = compare_cluster_size(parent.data(), a, b);
        return order != 0 ? order < 0 : state.start[a] < state.start[b];
    });

    Ranking ranking;
    or_allocation_failure(kNoMemory, [&] {
        ranking.count.resize(roots.size() + 1);
        ranking.box.resize(roots.size() + 1);
    });
    const uint64_t total = uint64_t(width) * uint64_t(height) * uint64_t(depth);
    ranking.count[0] = total - state.object_voxels;
    ranking.box[0] = state.background;
    for (size_t i = 0; i < roots.size(); ++i) {
        ranking.count[i + 1] = static_cast<uint64_t>(-parent[roots[i]]);
        ranking.box[i + 1] = state.box[roots[i]];
        parent[roots[i]] = -static_cast<int64_t>(i + 1);
    }
    parent[0] = 0;
    // Non-roots first (their roots still hold minus their ranks), then the roots.
    for (uint32_t l = 1; l < labels; ++l)
        if (parent[l] >= 0) parent[l] = -parent[parent[l]];
    for (uint32_t l = 1; l < labels; ++l)
        if (parent[l] < 0) parent[l] = -parent[l];
    std::vector<VoxelBox>().swap(state.box);
    std::vector<uint64_t>().swap(state.start);
    return ranking;
}

// The object voxels of row y of slice z of the bit volume (whose set bits are the voxels
// outside the selection) as a row mask.
void volume_row_mask(const BitPlaneVolume& volume, int32_t y, int32_t z, RowMask& mask) {
    const uint16_t* words = volume.row(BitPlaneVolume::group_of(z), y);
    const int shift = z & 15;
    const int32_t width = volume.columns();
    for (size_t w = 0; w < mask.size(); ++w) {
        const int32_t x0 = static_cast<int32_t>(w * 64);
        const int32_t n = std::min(64, width - x0);
        uint64_t bits = 0;
        for (int32_t b = 0; b < n; ++b)
            bits |= static_cast<uint64_t>(((words[x0 + b] >> shift) & 1u) ^ 1u) << b;
        mask[w] = bits;
    }
}

// The second scan of one slab: replays the slab's runs over the bit volume, gives every run
// the rank of its cluster (`rank` holds the ranks of all labels, the slab's from `offset` + 1
// on) and writes each slice's ranks (65535 for ranks above it).
void write_slab_slices(const LabelCommand& command, const Slab& slab, const BitPlaneVolume& volume,
                       const std::vector<int64_t>& rank, uint32_t offset, int bits) {
    const int32_t width = command.width, height = command.height;
    SliceImage out = make_slice_image(width, height, kNoMemory);
    SliceRuns previous, current;
    RowMask mask;
    or_allocation_failure(kNoMemory, [&] { mask.assign(mask_words(width), 0); });
    size_t next_label = size_t(offset) + 1;
    for (int32_t z = slab.z0; z < slab.z1; ++z) {
        current.clear();
        for (int32_t y = 0; y < height; ++y) {
            volume_row_mask(volume, y, z, mask);
            const size_t row_start = current.runs.size();
            or_allocation_failure(kNoMemory, [&] { append_runs(mask, width, current.runs); });
            NeighbourRows rows(z > slab.z0 ? &previous : nullptr, &current, y, height);
            uint16_t* samples = out.row(y);
            std::fill(samples, samples + width, 0);
            for (size_t i = row_start; i < current.runs.size(); ++i) {
                Run& run = current.runs[i];
                uint32_t label = rows.first_touching(run.start, run.end);
                if (label == 0) label = static_cast<uint32_t>(rank[next_label++]);
                run.label = label;
                std::fill(samples + run.start, samples + run.end + 1,
                          static_cast<uint16_t>(std::min<uint32_t>(label, 65535)));
            }
            current.end_row();
        }
        write_tiff(output_slice_path(command.out_directory, command.list, size_t(z)), width,
                   height, bits, out);
        std::swap(previous, current);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const LabelCommand command = parse_label_command(argc, argv, kUsage, kNoMemory);
    const int32_t width = command.width, height = command.height, depth = command.depth;

    // The object is kept for the label slices only: the table needs one scan.
    BitPlaneVolume volume;
    if (command.write_slices()) volume = BitPlaneVolume(width, height, depth, kNoMemory);
    const std::vector<Slab> slabs = make_slabs(width, height, depth);
    std::vector<Labelling> labelled(slabs.size());
    run_slabs(slabs, [&](size_t k) {
        label_slab(command, slabs[k], command.write_slices() ? &volume : nullptr, labelled[k]);
    });
    Merged merged = merge_slabs(labelled, height);
    std::vector<Labelling>().swap(labelled);
    Ranking ranking = rank_clusters(merged.all, width, height, depth);
    const size_t records = ranking.count.size();

    if (command.write_slices()) {
        const int bits = output_bits_for(records - 1);
        run_slabs(slabs, [&](size_t k) {
            write_slab_slices(command, slabs[k], volume, merged.all.parent, merged.offset[k], bits);
        });
    }

    std::printf("%ld\n", static_cast<long>(records));
    for (size_t i = 0; i < records; ++i) {
        VoxelBox box = ranking.box[i];
        if (box.empty()) box = {width, height, depth, -1, -1, -1};
        std::printf("%lu\t%s", static_cast<unsigned long>(ranking.count[i]), box_line(box).c_str());
    }
    return 0;
}
