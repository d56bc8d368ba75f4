// The face sweep of the stack view renderers: draws the exposed faces of the solid voxels
// into the view frame. For each axis only the side whose faces can look at the viewer is
// swept: the slices of the object box are walked along the axis, the cells of the slice plane
// where a solid voxel follows a non-solid one (in walk order; before the first slice
// everything counts as not solid) are the faces of that slice, and the mask triangulator
// (binary, or labelled by colour) cuts them into triangles that are lifted into the world and
// drawn.
//
// One sweep serves every axis, side and kind of voxel source. A kind says which voxels are
// solid and what colour they have: ThresholdVoxels (one stack, the values of state 2 solid in
// the frame) and CutVoxels (two stacks joined at a cut plane, each voxel judged and coloured
// by the stack the cut gives it). A kind provides
//   void solid_row(int32_t z, int32_t y, int32_t x0, int32_t x1, uint64_t* words) const;
//     sets bit x & 63 of words[x >> 6] to the solidity of voxel (x, y, z), x in x0..x1, and
//     clears the other bits of the words it touches;
//   int32_t colour(int32_t x, int32_t y, int32_t z) const;  // R << 16 | G << 8 | B
//
// Slice plane axes (column, row) of a sweep along x: (y, z); along y: (z, x); along z: (x, y).
// A face cell (c, r) of slice a lies on the plane a (lower faces) or a + 1 (upper faces).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "render/color_file.h"
#include "render/slice_volume.h"
#include "render/view_frame.h"
#include "views/common/bev_settings.h"

// The side of an axis whose faces are swept: the lower faces (outward normal towards
// decreasing index), the upper faces, or none (edge-on).
enum class SweepSide { none, lower, upper };

// For each axis x, y, z: lower when unit * depth axis component is negative, upper when
// positive, none when 0.
std::array<SweepSide, 3> visible_sides(const double ez[3], const BevTriple& unit);

// The value table of a voxel width: 256 entries for 8-bit values, 65536 for 16-bit ones.
template <class Voxel>
using ColorTableFor = ColorTable<size_t(1) << (8 * sizeof(Voxel))>;

// Sets the bits of `words` for x in x0..x1 (bit x & 63 of words[x >> 6]) where solid(row[x]),
// clearing the rest of each touched word.
template <class Voxel, class Solid>
inline void pack_solid_bits(const Voxel* row, int32_t x0, int32_t x1, uint64_t* words,
                            Solid solid) {
    for (int32_t k = x0 >> 6; k <= x1 >> 6; ++k) {
        const int32_t from = k * 64 > x0 ? k * 64 : x0, to = k * 64 + 63 < x1 ? k * 64 + 63 : x1;
        uint64_t word = 0;
        for (int32_t x = from; x <= to; ++x) word |= uint64_t(solid(row[x])) << (x & 63);
        words[k] = word;
    }
}

// One stack; a voxel is solid when the state of its value is 2 (set per frame by the
// threshold renderers) and has its value's colour.
template <class Voxel>
struct ThresholdVoxels {
    const SliceVolumeOf<Voxel>* volume;
    const ColorTableFor<Voxel>* table;

    void solid_row(int32_t z, int32_t y, int32_t x0, int32_t x1, uint64_t* words) const {
        const uint8_t* state = table->state.data();
        pack_solid_bits(volume->row(z, y), x0, x1, words,
                        [state](Voxel v) { return state[v] == 2; });
    }
    int32_t colour(int32_t x, int32_t y, int32_t z) const {
        const Voxel v = volume->at(x, y, z);
        return int32_t(table->red[v]) << 16 | int32_t(table->green[v]) << 8 |
               int32_t(table->blue[v]);
    }
};

// Two stacks of one size joined at a cut plane across axis `axis` (0 x, 1 y, 2 z): a voxel
// whose coordinate along that axis is below `cut` comes from stack 1 with table 1, every other
// voxel from stack 2 with table 2. It is solid when its value's state in its table is not 0,
// and has that table's colour.
template <class Voxel>
struct CutVoxels {
    const SliceVolumeOf<Voxel>* stack[2];
    const ColorTableFor<Voxel>* table[2];
    int axis;
    int64_t cut;

    // 0 for stack 1, 1 for stack 2.
    int side(int32_t coordinate) const { return coordinate < cut ? 0 : 1; }

    void solid_row(int32_t z, int32_t y, int32_t x0, int32_t x1, uint64_t* words) const {
        auto pack = [&](int s, int32_t from, int32_t to) {
            const uint8_t* state = table[s]->state.data();
            pack_solid_bits(stack[s]->row(z, y), from, to, words,
                            [state](Voxel v) { return state[v] != 0; });
        };
        if (axis != 0) return pack(side(axis == 1 ? y : z), x0, x1);
        // The row crosses the cut: stack 1 left of it, stack 2 from it on; the word that
        // holds the cut gets the bits of both.
        const int64_t split64 = cut < x0 ? x0 : cut > int64_t(x1) + 1 ? int64_t(x1) + 1 : cut;
        const int32_t split = int32_t(split64);
        if (split == x0) return pack(1, x0, x1);
        if (split > x1) return pack(0, x0, x1);
        const uint64_t low = split & 63 ? ~uint64_t(0) >> (64 - (split & 63)) : 0;
        pack(1, split, x1);
        const uint64_t right = words[split >> 6];
        pack(0, x0, split - 1);
        words[split >> 6] = (words[split >> 6] & low) | (right & ~low);
    }
    int32_t colour(int32_t x, int32_t y, int32_t z) const {
        const int s = side(axis == 0 ? x : axis == 1 ? y : z);
        const Voxel v = stack[s]->at(x, y, z);
        const ColorTableFor<Voxel>& t = *table[s];
        return int32_t(t.red[v]) << 16 | int32_t(t.green[v]) << 8 | int32_t(t.blue[v]);
    }
};

// What every sweep of a run reads besides the voxels, fixed before the first frame.
struct FaceSweepScene {
    ObjectBox box{};
    BevTriple unit;
    bool mirrored = false;  // unit.x * unit.y * unit.z < 0: every winding reverses
    BevColor solid;         // colour of every face in the binary form
    bool labelled = false;  // faces keep their voxel's colour
};

// The sweeps of one run: the solid bits of the frame and the work of the sweeps that may run
// at once (each with its triangulator work record of m x m cells, m the largest side).
class FaceSweeps {
public:
    // threaded: the sweeps of a frame run on up to face_sweep_threads() threads at once and
    // draw with the locked raster; else one after another on the calling thread with the
    // unlocked raster. "work memory allocation error." when the work cannot be had.
    FaceSweeps(int32_t X, int32_t Y, int32_t Z, bool labelled, bool threaded);
    ~FaceSweeps();
    FaceSweeps(const FaceSweeps&) = delete;
    FaceSweeps& operator=(const FaceSweeps&) = delete;

    // Draws the faces of the current view (after view_frame_begin, before shading): the
    // visible sides in the order x, y, z. Threaded, every visible side is cut into runs of
    // consecutive slices (about one per thread in all, each side's share by its voxel count),
    // each run sweeping on a thread of its own (started in order, joined in reverse;
    // "thread initialization error.", "thread termination error."); the faces drawn are those
    // of whole sweeps.
    template <class Voxels, class Sample>
    void draw(const Voxels& voxels, const FaceSweepScene& scene, ViewFrameT<Sample>& frame);

    struct FaceSweepSlot;
    struct Bits;

private:
    bool threaded_;
    std::unique_ptr<Bits> bits_;
    std::vector<std::unique_ptr<FaceSweepSlot>> slots_;
};

// Runs body(i) for i in 0..count-1, each on a thread of its own started in order and joined in
// reverse order ("thread initialization error.", "thread termination error.").
void run_frame_threads(size_t count, const std::function<void(size_t)>& body);

// The number of sweeps the threaded form runs at once: one per hardware thread, 3 to 64.
unsigned face_sweep_threads();
