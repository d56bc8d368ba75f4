// The threshold face sweep: draws the exposed faces of the voxels that are solid in the
// current frame (state 2 in the value table) into the view frame. For each axis only the side
// whose faces can look at the viewer is swept: the slices of the object box are walked along
// the axis, each cell of the slice plane keeps whether the voxel just passed was solid, the
// cells where a solid voxel follows a non-solid one are the faces of that slice, and the mask
// triangulator (binary, or labelled by colour with a colour file) cuts them into triangles that
// are lifted into the world and drawn.
//
// Slice plane axes (column, row) of a sweep along x: (y, z); along y: (z, x); along z: (x, y).
#pragma once

#include <array>
#include <cstdint>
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
    bool locked = false;    // draw with the locked raster (several sweeps at once)
};

// The work of one sweep that may run beside others: the triangulator work record of m x m
// cells (binary or labelled) and the previous-slice bits.
class FaceSweepSlot {
public:
    // "work memory allocation error." when the record cannot be made.
    FaceSweepSlot(int32_t m, bool labelled);
    ~FaceSweepSlot();
    FaceSweepSlot(FaceSweepSlot&&) noexcept;
    FaceSweepSlot(const FaceSweepSlot&) = delete;
    FaceSweepSlot& operator=(const FaceSweepSlot&) = delete;

    // Sweeps one side of one axis into the frame; `slot` is this slot's number (0..2),
    // which the labelled cells carry in their top byte.
    template <class Voxel>
    void sweep(const SliceVolumeOf<Voxel>& volume, const FaceSweepScene& scene, ViewFrame& frame,
               int axis, SweepSide side, int slot);

    struct Work;

private:
    std::unique_ptr<Work> work_;
};

// Draws the faces of the current view (after view_frame_begin, before shading): the visible
// sides in the order x, y, z, each on a thread of its own when `threaded` (slots 0, 1, 2
// in the order started, joined in reverse; "thread initialization error.", "thread
// termination error."), else one after another on slot 0.
template <class Voxel>
void draw_threshold_faces(const SliceVolumeOf<Voxel>& volume, const FaceSweepScene& scene,
                          ViewFrame& frame, std::vector<FaceSweepSlot>& slots, bool threaded);
