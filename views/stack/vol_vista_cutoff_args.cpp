// vol_vista_cutoff_args: bird's-eye views of a slice stack into one multi-image grey GIF, the
// object being the voxels at or above a threshold (below its absolute value when negative)
// that each view line gives, every setting on the command line.
//
// The stack is held in memory. Per view the solid box is the union of the boxes of the solid
// values (measured once per value at start-up), the faces that can face the viewer are found
// by sweeping the planes of that box along each axis with a two-bit cell state (this voxel
// solid, the one swept before it not), triangulated per plane as merged regions and drawn into
// the depth raster only; the finished depth map is then shaded per pixel and the box edges
// drawn on top.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/slice_list.h"
#include "render/depth_raster.h"
#include "render/mask_triangulator.h"
#include "render/slice_volume.h"
#include "views/common/cmdline_view.h"
#include "views/common/plane_sweep.h"

namespace {

constexpr ViewArgumentLayout kLayout = {
    8, 3, 1,
    "usage : vol_vista_cutoff_args directory nameFile\n"
    "                 {unitX unitY unitZ} {size} gamma bias bg fg GIF"};

// The settings and state the face and shading callbacks read.
std::array<double, 3> unit;
double plane_position = 0;

void face_depth_triangle_x(int a0, int b0, int a1, int b1, int a2, int b2) {
    depth_raster_triangle(plane_position, a0 * unit[1], b0 * unit[2], plane_position,
                          a1 * unit[1], b1 * unit[2], plane_position, a2 * unit[1],
                          b2 * unit[2], nullptr);
}

void face_depth_triangle_y(int a0, int b0, int a1, int b1, int a2, int b2) {
    depth_raster_triangle(b0 * unit[0], plane_position, a0 * unit[2], b1 * unit[0],
                          plane_position, a1 * unit[2], b2 * unit[0], plane_position,
                          a2 * unit[2], nullptr);
}

void face_depth_triangle_z(int a0, int b0, int a1, int b1, int a2, int b2) {
    depth_raster_triangle(a0 * unit[0], b0 * unit[1], plane_position, a1 * unit[0],
                          b1 * unit[1], plane_position, a2 * unit[0], b2 * unit[1],
                          plane_position, nullptr);
}

// The box of the voxels of each value present in the stack.
std::vector<ObjectBox> value_boxes(const SliceVolume& volume) {
    std::vector<ObjectBox> boxes(65536, ObjectBox::empty(volume.width(), volume.height(),
                                                         volume.depth()));
    for (int32_t z = 0; z < volume.depth(); ++z)
        for (int32_t y = 0; y < volume.height(); ++y) {
            const uint16_t* row = volume.row(z, y);
            for (int32_t x = 0; x < volume.width(); ++x) boxes[row[x]].widen(x, x, y, z);
        }
    return boxes;
}

// One view's selection: the solid flag of every value and the box of the solid voxels.
struct Selection {
    std::vector<uint8_t> solid = std::vector<uint8_t>(65536);
    ObjectBox box{};
};

void select_threshold(int64_t t, const std::vector<ObjectBox>& boxes, const SliceVolume& volume,
                      Selection& selection) {
    selection.box = ObjectBox::empty(volume.width(), volume.height(), volume.depth());
    for (int64_t v = 0; v < 65536; ++v) {
        const bool solid = t >= 0 ? v >= t : v < -t;
        selection.solid[size_t(v)] = solid;
        if (solid) selection.box.widen(boxes[size_t(v)]);
    }
}

// Draws the faces of the solid voxels that the view sees along `axis` into the raster.
void sweep_axis(int axis, double cosine, const SliceVolume& volume, const Selection& selection,
                uint8_t** grid) {
    static constexpr MaskTriangleCallback callbacks[3] = {
        face_depth_triangle_x, face_depth_triangle_y, face_depth_triangle_z};
    const std::array<int32_t, 3> sizes{volume.width(), volume.height(), volume.depth()};
    sweep_face_planes(
        axis, cosine < 0, selection.box, sizes, grid,
        [&](int32_t x, int32_t y, int32_t z) { return selection.solid[volume.at(x, y, z)] != 0; },
        [](int32_t, int32_t, int32_t, int32_t, int32_t) {},
        [&](int32_t index, int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
            plane_position = index * unit[axis];
            triangulate_binary_old(c1, r1, c2, r2, grid, callbacks[axis]);
        });
}

}  // namespace

int main(int argc, char** argv) {
    const ViewArguments args = split_view_arguments(argc, argv, kLayout);
    SliceList list = read_slice_list(argv[1], argv[2]);
    const int32_t X = list.max_width, Y = list.max_height, Z = int32_t(list.count());
    unit = check_units(args);
    const int32_t size = settle_frame_size(args, X, Y, Z, unit);
    const ShadeSettings& shade = view_shade() = check_shade_settings(args, 1);

    const std::vector<uint8_t> no_state(65536);
    ObjectBox unused = ObjectBox::empty(X, Y, Z);
    const SliceVolume volume = load_slice_volume_as<uint16_t>(
        std::move(list.paths), X, Y, Z, no_state.data(), unused, "image memory allocation error.",
        false);
    uint8_t** grid = nullptr;
    const int32_t side = std::max({X, Y, Z});
    binary_grid_alloc(side, side, &grid);
    std::vector<ObjectBox> boxes;
    or_allocation_failure("image memory allocation error.", [&] { boxes = value_boxes(volume); });

    ViewFrameOutput output(size, true, args.gif);
    const std::array<double, 3> extent{X * unit[0], Y * unit[1], Z * unit[2]};
    Selection selection;
    for_each_stepped_view([&](int64_t threshold, double az, double el) {
        output.begin_view(az, el, extent, shade.background);
        select_threshold(threshold, boxes, volume, selection);
        if (!selection.box.is_empty()) {
            const std::array<double, 3> cosines = axis_cosines(az, el);
            for (int axis = 0; axis < 3; ++axis)
                if (cosines[axis] != 0) sweep_axis(axis, cosines[axis], volume, selection, grid);
            shade_depth_map(az, el, depth_shade_plot);
        }
        draw_foreground_edges(shade, extent, grey_pixel_plot);
        output.end_view();
    });
    output.finish();
    binary_grid_free(grid);
    return 0;
}
