// Filling the background that an object encloses, for the outer peeling: holes of a slice
// (four-neighbour background connectivity) or cavities of a volume (six-neighbour). Every
// position outside the object's box is background and belongs to the outside; background
// inside the box that is not joined to the outside through background neighbours becomes
// object.
//
// The labelling is one scan of the box with a union-find table over provisional labels
// (label_find_root, 0 marking a root; label 1 is the outside), then a replay of the scan that
// fills every position whose label is not the outside. A label store of one row (2-D) or one
// plane (3-D) of 32-bit labels carries the labels of the earlier neighbours. The table is
// sized by a first counting pass, so it is allocated once.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_plane_volume.h"
#include "lists/slice_list.h"

// Most provisional labels a counting pass may find ("too many links." beyond it).
constexpr uint32_t kLinkLimit = 1073741823;

// The label store: one row of width + 1 cells (columns -1 to width - 1) for slices, or
// height + 1 such rows (rows -1 to height - 1) for volumes.
class LabelStore {
public:
    // Ends the program with `failure` through fatal_error when it cannot be allocated.
    static LabelStore line(int32_t width, const char* failure);
    static LabelStore plane(int32_t width, int32_t height, const char* failure);

    // Row y from its column 0 (column -1 is valid); a line store has one row for every y.
    int32_t* row(int32_t y) {
        return cells_.data() + static_cast<size_t>(y + 1) * stride_ + 1;
    }
    void fill(int32_t value);

private:
    LabelStore(size_t cells, size_t stride, const char* failure);
    std::vector<int32_t> cells_;
    size_t stride_ = 0;  // 0 for a line
};

// Counting pass over the whole slice (values 0 and 1, 1 the object) or volume (set voxels
// are the object): 2 plus the number of background positions whose earlier neighbours (the
// previous plane, the row above, the column to the left) are all object, an upper bound of
// the labels the labelling creates plus 2. Ends the program with "too many links." when it
// exceeds kLinkLimit. Overwrites the store.
uint32_t count_outside_labels(const SliceImage& slice, LabelStore& store);
uint32_t count_outside_labels(const BitPlaneVolume& volume, LabelStore& store);

// Sets to object (1 in the slice, a set voxel in the volume) every background position of
// `box` (the exact box of the object; z ignored for a slice) that the outside does not reach.
// `labels` is the count of count_outside_labels; the table it sizes failing to allocate ends
// the program with "no allocatable memory for link.". Overwrites the store.
void fill_enclosed(SliceImage& slice, const VoxelBox& box, LabelStore& store, uint32_t labels);
void fill_enclosed(BitPlaneVolume& volume, const VoxelBox& box, LabelStore& store,
                   uint32_t labels);
