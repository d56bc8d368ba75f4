/*
 * Allocates the zeroed word block with row tables pointing into it, loads a slice stack into it
 * bit by bit, and turns single planes back into 0/1 images. Loading only ORs bits in, so it
 * depends on the block being clear beforehand, as the constructor or zero() leaves it. The box
 * that loading returns is in volume coordinates; box_line subtracts the margin again when given it
 * as offset.
 */
#include "bit_plane_volume.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "error/error.h"

BitPlaneVolume::BitPlaneVolume(int64_t columns, int64_t rows, int64_t planes,
                               const char* failure) {
    constexpr int64_t kLimit = INT32_MAX;
    if (columns < 0 || rows < 0 || planes < 0 || columns > kLimit || rows > kLimit ||
        planes > kLimit)
        fatal_error(failure);
    // Rounds up to whole groups: 17 planes give (17 + 15) / 16 = 2 groups, 0 planes give 0.
    const int64_t groups = (planes + kGroupPlanes - 1) / kGroupPlanes;
    // groups * rows * columns words, and groups * rows row pointers, checked in 64 bits.
    uint64_t row_count = static_cast<uint64_t>(groups) * static_cast<uint64_t>(rows);
    uint64_t words = 0;
    // After the range check there are at most 2^27 groups and fewer than 2^31 rows, so row_count
    // stays below 2^58; only the product with columns can overflow.
    if (__builtin_mul_overflow(row_count, static_cast<uint64_t>(columns), &words) ||
        words > SIZE_MAX / sizeof(uint16_t) || row_count > SIZE_MAX / sizeof(uint16_t*))
        fatal_error(failure);
    columns_ = static_cast<int32_t>(columns);
    rows_ = static_cast<int32_t>(rows);
    planes_ = static_cast<int32_t>(planes);
    groups_ = static_cast<int32_t>(groups);
    word_count_ = static_cast<size_t>(words);
    // calloc hands out large zeroed blocks as fresh pages, without writing them.
    words_.reset(static_cast<uint16_t*>(std::calloc(word_count_ == 0 ? 1 : word_count_,
                                                    sizeof(uint16_t))));
    // At least one word is requested even for an empty volume, so null here means a failed
    // allocation.
    if (!words_) fatal_error(failure);
    try {
        row_table_.resize(static_cast<size_t>(row_count));
        group_table_.resize(static_cast<size_t>(groups));
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
    for (int32_t g = 0; g < groups_; ++g) {
        // Both tables have their final size by now; resizing row_table_ later would leave these
        // pointers dangling.
        group_table_[g] = row_table_.data() + static_cast<size_t>(g) * rows_;
        for (int32_t y = 0; y < rows_; ++y) group_table_[g][y] = row(g, y);
    }
}

void BitPlaneVolume::zero() {
    // A default-constructed volume has a null block and no words, and memset must not be given
    // null.
    if (word_count_) std::memset(words_.get(), 0, word_count_ * sizeof(uint16_t));
}

std::string box_line(const VoxelBox& box, int32_t offset) {
    // 64-bit differences: a box may hold any int32 values.
    auto at = [offset](int32_t v) { return static_cast<long long>(v) - offset; };
    return format("%lld\t%lld\t%lld\t%lld\t%lld\t%lld\n", at(box.xmin), at(box.ymin),
                  at(box.zmin), at(box.xmax), at(box.ymax), at(box.zmax));
}

VoxelBox load_stack_bits(BitPlaneVolume& volume, const SliceList& list,
                         const RangeFlags& flags, SliceImage& image, int32_t margin,
                         LoadBits which) {
    const int32_t width = list.max_width;
    const int32_t height = list.max_height;
    // XOR with 1 swaps flags 0 and 1, so one loop serves both modes. Flags must be 0 or 1: a
    // higher bit would be shifted into another plane.
    const uint8_t flip = which == LoadBits::unselected ? 1 : 0;
    VoxelBox box;
    for (size_t slice = 0; slice < list.count(); ++slice) {
        read_slice_padded(list.path(slice), image);
        const int32_t z = static_cast<int32_t>(slice) + margin;
        // Slice 5 with margin 12 gives z = 17, which is bit 1 of group 1.
        const int shift = z & 15;
        const int32_t g = BitPlaneVolume::group_of(z);
        for (int32_t y = 0; y < height; ++y) {
            const uint16_t* values = image.row(y);
            uint16_t* words = volume.row(g, y + margin) + margin;
            int32_t first = -1, last = -1;
            for (int32_t x = 0; x < width; ++x) {
                const uint16_t on = static_cast<uint16_t>(flags[values[x]] ^ flip);
                words[x] |= static_cast<uint16_t>(on << shift);
                if (on) {
                    if (first < 0) first = x;
                    last = x;
                }
            }
            // The first and last set columns bound the whole row, so two widenings replace one per
            // voxel; -1 marks a row with nothing set.
            if (first >= 0) {
                box.widen(first + margin, y + margin, z);
                box.widen(last + margin, y + margin, z);
            }
        }
    }
    return box;
}

void extract_plane(const BitPlaneVolume& volume, int32_t z, int32_t x0, int32_t y0,
                   SliceImage& out) {
    const int shift = z & 15;
    const int32_t g = BitPlaneVolume::group_of(z);
    // The size of `out` alone decides how much is copied.
    for (int32_t y = 0; y < out.height(); ++y) {
        const uint16_t* words = volume.row(g, y0 + y) + x0;
        uint16_t* samples = out.row(y);
        for (int32_t x = 0; x < out.width(); ++x)
            samples[x] = static_cast<uint16_t>((words[x] >> shift) & 1u);
    }
}
