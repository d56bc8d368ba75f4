#include "bit_morphology.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "error/error.h"

bool too_thin(const VoxelBox& box, int64_t layers, bool planar) {
    // 2 * layers >= extent, without forming 2 * layers.
    auto thin = [layers](int32_t low, int32_t high) {
        return layers >= (int64_t(high) - low + 1) / 2;
    };
    return thin(box.xmin, box.xmax) || thin(box.ymin, box.ymax) ||
           (!planar && thin(box.zmin, box.zmax));
}

BitMorphology::BitMorphology(const BitPlaneVolume& volume, const char* failure) {
    const size_t plane = static_cast<size_t>(volume.columns()) * volume.rows();
    const size_t row = static_cast<size_t>(volume.columns()) + 2;
    try {
        carry_in_.resize(plane);
        carry_out_.resize(plane);
        above_.resize(row);
        current_.resize(row);
        zeros_.resize(row);
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
}

namespace {

// One row of a layer, word by word: `c` is the row before the layer (with one word before and
// after it), `up` and `down` the rows above and below, `next` the row of the next group,
// `carry` bit 15 of the previous group's word (0 or 1); `keep` receives bit 15 of every word of
// the row for the next group and `target` the result. Returns the OR of the results. No two
// of the rows overlap, which lets the compiler use vector instructions.
template <bool kDilate>
uint16_t layer_row(const uint16_t* __restrict c, const uint16_t* __restrict up,
                   const uint16_t* __restrict down, const uint16_t* __restrict next,
                   const uint16_t* __restrict carry, uint16_t* __restrict keep,
                   uint16_t* __restrict target, size_t n) {
    uint16_t bits = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned w = c[i];
        const unsigned below_z = (w << 1) | carry[i];
        const unsigned above_z = (w >> 1) | (static_cast<unsigned>(next[i]) << 15);
        unsigned r;
        if (kDilate)
            r = w | c[i - 1] | c[i + 1] | up[i] | down[i] | below_z | above_z;
        else
            r = w & c[i - 1] & c[i + 1] & up[i] & down[i] & below_z & above_z;
        keep[i] = static_cast<uint16_t>(w >> 15);
        target[i] = static_cast<uint16_t>(r);
        bits = static_cast<uint16_t>(bits | r);
    }
    return bits;
}

}  // namespace

// One layer over `area` (the box itself for an erosion, the box grown by one for a dilation).
// Rows of a group are done in ascending order, each in place: the row is copied before it is
// overwritten, so the row below reads it unchanged, and its bit 15 is kept for the next group.
// Every word outside `area` is clear (the box is exact), and neighbours outside it are read as
// clear words, so no read leaves the volume. `survivors` receives the box of the set voxels.
template <bool kDilate>
void BitMorphology::layer(BitPlaneVolume& volume, const VoxelBox& area, VoxelBox& survivors) {
    const int32_t x0 = area.xmin, y0 = area.ymin;
    const int32_t y1 = area.ymax;
    const int32_t g0 = BitPlaneVolume::group_of(area.zmin);
    const int32_t g1 = BitPlaneVolume::group_of(area.zmax);
    const size_t n = static_cast<size_t>(area.xmax - x0 + 1);
    const size_t rows = static_cast<size_t>(y1 - y0 + 1);

    // The group before the first one holds nothing inside the area.
    std::fill(carry_in_.begin(), carry_in_.begin() + rows * n, 0);
    int32_t xmin = INT32_MAX, xmax = INT32_MIN, ymin = INT32_MAX, ymax = INT32_MIN;
    int32_t zmin = INT32_MAX, zmax = INT32_MIN;
    const uint16_t* zeros = zeros_.data();

    for (int32_t g = g0; g <= g1; ++g) {
        uint16_t group_bits = 0;
        uint16_t* above = above_.data();
        uint16_t* current = current_.data();
        std::fill(above, above + n + 2, 0);
        current[0] = 0;
        current[n + 1] = 0;
        for (int32_t y = y0; y <= y1; ++y) {
            uint16_t* target = volume.row(g, y) + x0;
            std::copy(target, target + n, current + 1);
            const size_t offset = static_cast<size_t>(y - y0) * n;
            const uint16_t row_bits = layer_row<kDilate>(
                current + 1, above + 1, y < y1 ? volume.row(g, y + 1) + x0 : zeros,
                g < g1 ? volume.row(g + 1, y) + x0 : zeros, carry_in_.data() + offset,
                carry_out_.data() + offset, target, n);
            std::swap(above, current);
            if (row_bits == 0) continue;
            group_bits = static_cast<uint16_t>(group_bits | row_bits);
            if (kDilate) continue;  // the caller knows the box of a dilation
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
            size_t first = 0, last = n - 1;
            while (target[first] == 0) ++first;
            while (target[last] == 0) --last;
            xmin = std::min(xmin, x0 + static_cast<int32_t>(first));
            xmax = std::max(xmax, x0 + static_cast<int32_t>(last));
        }
        if (group_bits) {
            if (zmin == INT32_MAX) zmin = g * 16 + __builtin_ctz(group_bits);
            zmax = g * 16 + 31 - __builtin_clz(group_bits);
        }
        std::swap(carry_in_, carry_out_);
    }
    survivors = VoxelBox();
    if (!kDilate && zmin != INT32_MAX) {
        survivors.widen(xmin, ymin, zmin);
        survivors.widen(xmax, ymax, zmax);
    }
}

void BitMorphology::dilate(BitPlaneVolume& volume, VoxelBox& box) {
    if (box.empty()) return;
    VoxelBox grown = box;
    grown.widen(box.xmin - 1, box.ymin - 1, box.zmin - 1);
    grown.widen(box.xmax + 1, box.ymax + 1, box.zmax + 1);
    VoxelBox survivors;
    layer<true>(volume, grown, survivors);
    box = grown;  // the set voxels reach every side of the grown box
}

void BitMorphology::erode(BitPlaneVolume& volume, VoxelBox& box) {
    if (box.empty()) return;
    VoxelBox survivors;
    layer<false>(volume, box, survivors);
    box = survivors;
}
