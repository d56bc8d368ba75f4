// The threshold face sweep: draws the exposed faces of the voxels that are solid in the
// current frame (state 2 in the value table) into the view frame. For each axis only the side
// whose faces can look at the viewer is swept: the slices of the object box are walked along
// the axis, the cells of the slice plane where a solid voxel follows a non-solid one (in walk
// order; before the first slice everything counts as not solid) are the faces of that slice,
// and the mask triangulator (binary, or labelled by colour with a colour file) cuts them into
// triangles that are lifted into the world and drawn.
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

// What every sweep of a run reads, fixed before the first frame (the state column changes
// between frames, never while a sweep runs).
struct FaceSweepScene {
    const uint8_t* state = nullptr;  // per value: 2 = solid in this frame
    const uint8_t* red = nullptr;    // per value colours, used with a colour file
    const uint8_t* green = nullptr;
    const uint8_t* blue = nullptr;
    ObjectBox box{};
    BevTriple unit;
    bool mirrored = false;  // unit.x * unit.y * unit.z < 0: every winding reverses
    BevColor solid;         // colour of every face without a colour file
    bool labelled = false;  // with a colour file: faces keep their value's colour
};

// The sweeps of one run: the solid bits of the frame and the work of the sweeps that may run
// at once (each with its triangulator work record of m x m cells, m the largest side).
class ThresholdFaceSweeps {
public:
    // threaded: the sweeps of a frame run on up to face_sweep_threads() threads at once and
    // draw with the locked raster; else one after another on the calling thread with the
    // unlocked raster. "work memory allocation error." when the work cannot be had.
    ThresholdFaceSweeps(int32_t X, int32_t Y, int32_t Z, bool labelled, bool threaded);
    ~ThresholdFaceSweeps();
    ThresholdFaceSweeps(const ThresholdFaceSweeps&) = delete;
    ThresholdFaceSweeps& operator=(const ThresholdFaceSweeps&) = delete;

    // Draws the faces of the current view (after view_frame_begin, before shading): the
    // visible sides in the order x, y, z. Threaded, every visible side is cut into runs of
    // consecutive slices (about one per thread in all, each side's share by its voxel count),
    // each run sweeping on a thread of its own (started in order, joined in reverse;
    // "thread initialization error.", "thread termination error."); the faces drawn are those
    // of whole sweeps. Frames of 8- or 16-bit planes (ViewFrame, ViewFrame16).
    template <class Voxel, class Sample>
    void draw(const SliceVolumeOf<Voxel>& volume, const FaceSweepScene& scene,
              ViewFrameT<Sample>& frame);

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
