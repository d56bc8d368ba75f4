// Slice volumes: a whole stack in memory as one block of voxel values addressed [z][y][x]
// through a slice table and a row table, loaded from the slices' TIFF files while the box of
// the object is measured; and the all-zero volume that stands for a missing stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The box of the listed voxels, in voxel indices. The loaders only widen it; a caller that
// starts it with ObjectBox::empty recognises a stack without listed voxels by max < min.
struct ObjectBox {
    int32_t xmin, ymin, zmin, xmax, ymax, zmax;

    static ObjectBox empty(int32_t width, int32_t height, int32_t depth) {
        return ObjectBox{width, height, depth, -1, -1, -1};
    }
    bool is_empty() const { return xmax < xmin || ymax < ymin || zmax < zmin; }

    // Widens the box to the voxels first..last of row y of slice z.
    void widen(int32_t first, int32_t last, int32_t y, int32_t z) {
        xmin = first < xmin ? first : xmin;
        xmax = last > xmax ? last : xmax;
        ymin = y < ymin ? y : ymin;
        ymax = y > ymax ? y : ymax;
        zmin = z < zmin ? z : zmin;
        zmax = z > zmax ? z : zmax;
    }
    // Widens the box to another one (nothing when that one is empty).
    void widen(const ObjectBox& other) {
        if (other.is_empty()) return;
        widen(other.xmin, other.xmax, other.ymin, other.zmin);
        widen(other.xmin, other.xmax, other.ymax, other.zmax);
    }
};

// X columns by Y rows by Z slices of voxel values, read-only once made. voxels()[z][y][x] is
// the voxel (x, y, z): two table look-ups. A loaded volume holds its values in one block,
// slice after slice and row after row; the all-zero volume points every row at one zero row.
// Moving keeps the tables valid; copying is not allowed.
template <class Sample>
class SliceVolumeOf {
public:
    SliceVolumeOf() = default;
    SliceVolumeOf(SliceVolumeOf&&) noexcept = default;
    SliceVolumeOf& operator=(SliceVolumeOf&&) noexcept = default;
    SliceVolumeOf(const SliceVolumeOf&) = delete;
    SliceVolumeOf& operator=(const SliceVolumeOf&) = delete;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t depth() const { return depth_; }

    const Sample* const* const* voxels() const { return slices_.data(); }
    const Sample* row(int32_t z, int32_t y) const { return slices_[z][y]; }
    Sample at(int32_t x, int32_t y, int32_t z) const { return slices_[z][y][x]; }

    // Values held (X * Y * Z for a loaded volume, X for the all-zero volume).
    size_t stored_values() const { return data_.size(); }

    // Makes the tables of a volume: the data block of X * Y * Z values (the one zero row
    // when `all_zero`), the row table and the slice table. Sizes are checked in 64 bits; any
    // failure ends the program with `failure`.
    static SliceVolumeOf make(int32_t width, int32_t height, int32_t depth, bool all_zero,
                              const char* failure);

    // The first value of row y of slice z, for the loaders that fill the block.
    Sample* writable_row(int32_t z, int32_t y) {
        return data_.data() + (static_cast<size_t>(z) * height_ + y) * width_;
    }

private:
    int32_t width_ = 0, height_ = 0, depth_ = 0;
    std::vector<Sample> data_;
    std::vector<const Sample*> rows_;
    std::vector<const Sample* const*> slices_;
};

using SliceVolume = SliceVolumeOf<uint16_t>;
using SliceVolume8 = SliceVolumeOf<uint8_t>;

// Reads the Z slices at `paths` (the path list of a SliceList, whose maxima are X and Y) with
// read_tiff into a volume, each slice padded with 0 to X x Y or cut to it, and widens `box`
// to every voxel whose value v has state[v] != 0 (state has 65536 entries). Takes over the
// paths: each is released once its slice is read (slices without a path stay 0). "slice image memory allocation error."
// when the volume cannot be had; slice errors as read_tiff reports them.
SliceVolume load_slice_volume(std::vector<std::string> paths, int32_t width, int32_t height,
                              int32_t depth, const uint8_t* state, ObjectBox& box);

// The same with read_tiff8 (a slice of more than 8 bits stops with "bad bits per sample.")
// and a state table of 256 entries.
SliceVolume8 load_slice_volume8(std::vector<std::string> paths, int32_t width, int32_t height,
                                int32_t depth, const uint8_t* state, ObjectBox& box);

// The loaders' common form: `failure` is the allocation message, and padding voxels (right of
// and below a smaller slice) widen the box only when `padding_in_box` is set.
template <class Sample>
SliceVolumeOf<Sample> load_slice_volume_as(std::vector<std::string> paths, int32_t width,
                                           int32_t height, int32_t depth, const uint8_t* state,
                                           ObjectBox& box, const char* failure,
                                           bool padding_in_box);

// The all-zero X x Y x Z volume: Z slice entries share one row table whose Y entries share
// one row of X zeros. "zero image memory allocation error." when it cannot be had.
SliceVolume zero_slice_volume(int32_t width, int32_t height, int32_t depth);
SliceVolume8 zero_slice_volume8(int32_t width, int32_t height, int32_t depth);
