// Bit-packed voxel volumes for the labelling and morphology programs of slice stacks: one bit
// per voxel, 16 consecutive planes packed into each unsigned 16-bit word, so that one word
// operation handles 16 voxels along z and a stack of N slices of W x H takes W * H * N / 8
// bytes (rounded up to whole groups of 16 planes).
//
// Layout: group g holds planes 16g to 16g + 15 as `rows` rows of `columns` words; voxel
// (x, y, z) is bit z & 15 of word x of row y of group z / 16. The words are one block, row y of
// group g starting at word (g * rows + y) * columns; the row pointers of all groups are one
// block and the group pointers a table into it. Bits of the last group above the last plane
// are never set by anything in this library and must stay 0 (the morphology relies on it).
//
// Which voxels are set is the program's choice: the object (morphology, hole labelling) or
// the voxels outside a selection (cluster labelling). Programs that dilate hold the stack
// inside a margin of P clear voxels on each of the six sides: stack voxel (x, y, z) is kept at
// volume coordinates (x + P, y + P, z + P).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lists/range_list.h"
#include "lists/slice_list.h"

class BitPlaneVolume {
public:
    static constexpr int32_t kGroupPlanes = 16;

    // An empty volume (no voxels).
    BitPlaneVolume() = default;

    // A volume of columns x rows x planes voxels, every bit 0. The sizes are checked in 64
    // bits: a negative size, one above 2^31 - 1, or blocks that cannot be allocated end the
    // program with `failure` through fatal_error. The zeroed word block comes from the system
    // as untouched pages, so a volume costs memory only where bits are set.
    BitPlaneVolume(int64_t columns, int64_t rows, int64_t planes,
                   const char* failure = "no allocatable memory for image.");

    BitPlaneVolume(BitPlaneVolume&&) noexcept = default;
    BitPlaneVolume& operator=(BitPlaneVolume&&) noexcept = default;
    BitPlaneVolume(const BitPlaneVolume&) = delete;
    BitPlaneVolume& operator=(const BitPlaneVolume&) = delete;

    int32_t columns() const { return columns_; }
    int32_t rows() const { return rows_; }
    int32_t planes() const { return planes_; }
    int32_t groups() const { return groups_; }

    static int32_t group_of(int32_t z) { return z >> 4; }
    static uint16_t bit_of(int32_t z) { return static_cast<uint16_t>(1u << (z & 15)); }

    // The row pointers of group g: group(g)[y] is row y of that group (columns() words).
    uint16_t* const* group(int32_t g) { return group_table_[static_cast<size_t>(g)]; }
    const uint16_t* const* group(int32_t g) const { return group_table_[static_cast<size_t>(g)]; }

    // Row y of group g.
    uint16_t* row(int32_t g, int32_t y) { return words_.get() + row_offset(g, y); }
    const uint16_t* row(int32_t g, int32_t y) const { return words_.get() + row_offset(g, y); }

    // The word that holds voxel (x, y, z).
    uint16_t& word(int32_t x, int32_t y, int32_t z) { return row(group_of(z), y)[x]; }
    uint16_t word(int32_t x, int32_t y, int32_t z) const { return row(group_of(z), y)[x]; }

    // Bit access; coordinates must lie inside the volume.
    bool test(int32_t x, int32_t y, int32_t z) const { return (word(x, y, z) & bit_of(z)) != 0; }
    void set(int32_t x, int32_t y, int32_t z) { word(x, y, z) |= bit_of(z); }
    void clear(int32_t x, int32_t y, int32_t z) {
        word(x, y, z) &= static_cast<uint16_t>(~bit_of(z));
    }
    void assign(int32_t x, int32_t y, int32_t z, bool on) {
        if (on) set(x, y, z); else clear(x, y, z);
    }

    // All words, groups() * rows() * columns() of them, in the layout above.
    uint16_t* data() { return words_.get(); }
    const uint16_t* data() const { return words_.get(); }
    size_t word_count() const { return word_count_; }

    // Sets every bit to 0.
    void zero();

private:
    size_t row_offset(int32_t g, int32_t y) const {
        return (static_cast<size_t>(g) * static_cast<size_t>(rows_) + static_cast<size_t>(y)) *
               static_cast<size_t>(columns_);
    }

    struct FreeWords {
        void operator()(uint16_t* p) const { std::free(p); }
    };

    int32_t columns_ = 0;
    int32_t rows_ = 0;
    int32_t planes_ = 0;
    int32_t groups_ = 0;
    size_t word_count_ = 0;
    std::unique_ptr<uint16_t[], FreeWords> words_;
    std::vector<uint16_t*> row_table_;
    std::vector<uint16_t**> group_table_;
};

// Inclusive bounds of a set of voxels: x the column, y the row, z the plane. A new box is
// empty (every maximum below its minimum) until it is widened.
struct VoxelBox {
    int32_t xmin = INT32_MAX, ymin = INT32_MAX, zmin = INT32_MAX;
    int32_t xmax = INT32_MIN, ymax = INT32_MIN, zmax = INT32_MIN;

    bool empty() const { return xmax < xmin || ymax < ymin || zmax < zmin; }
    void widen(int32_t x, int32_t y, int32_t z) {
        if (x < xmin) xmin = x;
        if (x > xmax) xmax = x;
        if (y < ymin) ymin = y;
        if (y > ymax) ymax = y;
        if (z < zmin) zmin = z;
        if (z > zmax) zmax = z;
    }
    // Widens to every voxel of `other` (nothing when it is empty).
    void widen(const VoxelBox& other) {
        if (other.empty()) return;
        widen(other.xmin, other.ymin, other.zmin);
        widen(other.xmax, other.ymax, other.zmax);
    }
    bool operator==(const VoxelBox& o) const {
        return xmin == o.xmin && ymin == o.ymin && zmin == o.zmin && xmax == o.xmax &&
               ymax == o.ymax && zmax == o.zmax;
    }
};

// The box line of the stack programs, "%d\t%d\t%d\t%d\t%d\t%d\n" with xmin, ymin, zmin, xmax,
// ymax, zmax, each less `offset` (the margin, to print volume boxes in stack coordinates).
std::string box_line(const VoxelBox& box, int32_t offset = 0);

// Which voxels load_stack_bits sets.
enum class LoadBits { selected, unselected };

// Reads every slice of `list` in list order with read_slice_padded into `image` (at least
// list.max_width x list.max_height) and, for each row y < max_height and column
// x < max_width of slice z whose value `flags` selects (LoadBits::unselected: does not
// select), sets voxel (x + margin, y + margin, z + margin). The volume must hold the stack
// inside the margin and `flags` must have 65536 entries. Returns the box of the voxels set, in
// volume coordinates (empty when none). Reading failures end the program as read_slice_padded
// does.
VoxelBox load_stack_bits(BitPlaneVolume& volume, const SliceList& list,
                         const RangeFlags& flags, SliceImage& image, int32_t margin = 0,
                         LoadBits which = LoadBits::selected);

// Fills all of `out` (width x height as it is) with plane z of the volume from column x0 and
// row y0 on: out(x, y) = 1 where voxel (x0 + x, y0 + y, z) is set, else 0. The region must lie
// inside the volume.
void extract_plane(const BitPlaneVolume& volume, int32_t z, int32_t x0, int32_t y0,
                   SliceImage& out);
