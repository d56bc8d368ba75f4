// vol_pair_vista_down_args: bird's-eye views of two slice stacks of one size joined at a cut
// plane across the rows (voxels of row y < cut from stack 1 through colour file 1, the others
// from stack 2 through colour file 2), into one multi-image GIF, every setting on the command
// line; view lines "cut az el" or "cut az el dcut daz del n" move the cut with the view.
//
// Per view and axis the planes of the object box are swept in the direction the view sees with
// a two-bit cell state (this voxel listed, the one swept before it not); the face cells of a
// plane carry their voxel's colour as label and are cut into triangles per colour region, drawn
// flat in their colour times the shade of the face direction. The box edges and the cut
// rectangle come last. A stack left out ("-" directory) is all zeros; a stack named twice is
// read once.
#include <algorithm>
#include <cmath>
#include <array>
#include <string>

#include "error/error.h"
#include "lists/slice_list.h"
#include "render/color_file.h"
#include "render/label_triangulator.h"
#include "render/slice_volume.h"
#include "views/common/cmdline_view.h"
#include "views/common/plane_sweep.h"

namespace {

constexpr const char* kUsage =
    "usage : vol_pair_vista_down_args directory_1 nameFile_1 colorFile_1\n"
    "\t\t directory_2 nameFile_2 colorFile_2\n"
    "\t\t {unitX unitY unitZ} {size}\n"
    "\t\t gamma bias bgR bgG bgB fgR fgG fgB GIF";
constexpr ViewArgumentLayout kLayout = {16, 7, 3, kUsage};
constexpr const char* kImageMemory = "image memory allocation error.";

// The settings and state the face callbacks read.
std::array<double, 3> unit;
double plane_position = 0;
double face_shade = 0;

void set_face_colour(int32_t label) {
    set_plot_colour(int((label & 0xFF) * face_shade + 0.5),
                    int(((label >> 8) & 0xFF) * face_shade + 0.5),
                    int(((label >> 16) & 0xFF) * face_shade + 0.5));
}

void face_triangle_x(int a0, int b0, int a1, int b1, int a2, int b2, int32_t label) {
    set_face_colour(label);
    depth_raster_triangle(plane_position, a0 * unit[1], b0 * unit[2], plane_position,
                          a1 * unit[1], b1 * unit[2], plane_position, a2 * unit[1],
                          b2 * unit[2], frame_pixel_plot);
}

void face_triangle_y(int a0, int b0, int a1, int b1, int a2, int b2, int32_t label) {
    set_face_colour(label);
    depth_raster_triangle(b0 * unit[0], plane_position, a0 * unit[2], b1 * unit[0],
                          plane_position, a1 * unit[2], b2 * unit[0], plane_position,
                          a2 * unit[2], frame_pixel_plot);
}

void face_triangle_z(int a0, int b0, int a1, int b1, int a2, int b2, int32_t label) {
    set_face_colour(label);
    depth_raster_triangle(a0 * unit[0], b0 * unit[1], plane_position, a1 * unit[0],
                          b1 * unit[1], plane_position, a2 * unit[0], b2 * unit[1],
                          plane_position, frame_pixel_plot);
}

// One side of the cut: its voxels and the colour table that judges them.
struct Side {
    const SliceVolume* volume;
    const ValueColorTable* table;
};

SliceVolume load_stack(const SliceList& list, int32_t X, int32_t Y, int32_t Z) {
    const std::vector<uint8_t> no_state(65536);
    ObjectBox unused = ObjectBox::empty(X, Y, Z);
    return load_slice_volume_as<uint16_t>(list.paths, X, Y, Z, no_state.data(), unused,
                                          kImageMemory, false);
}

// Widens `box` to every voxel of `volume` whose value `table` lists and, while *grey holds,
// clears it when such a value's colour is not grey.
void listed_voxel_box(const SliceVolume& volume, const ValueColorTable& table, ObjectBox& box,
                      bool* grey) {
    std::vector<uint8_t> present(65536);
    for (int32_t z = 0; z < volume.depth(); ++z)
        for (int32_t y = 0; y < volume.height(); ++y) {
            const uint16_t* row = volume.row(z, y);
            int32_t first = -1, last = -1;
            for (int32_t x = 0; x < volume.width(); ++x) {
                if (!table.state[row[x]]) continue;
                present[row[x]] = 1;
                if (first < 0) first = x;
                last = x;
            }
            if (first >= 0) box.widen(first, last, y, z);
        }
    for (size_t v = 0; v < present.size() && *grey; ++v)
        if (present[v] && (table.red[v] != table.green[v] || table.green[v] != table.blue[v]))
            *grey = false;
}

bool is_grey_value(const ValueColorTable& table, size_t v) {
    return table.red[v] == table.green[v] && table.green[v] == table.blue[v];
}

// The joined volume of one view: voxel (x, y, z) from side 1 when y < cut, else side 2.
struct JoinedStacks {
    Side sides[2];
    int64_t cut = 0;

    const Side& side_of(int32_t y) const { return y < cut ? sides[0] : sides[1]; }
};

// Draws the faces of the joined volume that the view sees along `axis`, each plane's face
// cells labelled with their voxel's colour.
void sweep_axis(int axis, double cosine, const JoinedStacks& joined, const ObjectBox& box,
                const std::array<int32_t, 3>& sizes, uint8_t** cells, int32_t** labels) {
    static constexpr LabelTriangleCallback callbacks[3] = {face_triangle_x, face_triangle_y,
                                                           face_triangle_z};
    sweep_face_planes(
        axis, cosine < 0, box, sizes, cells,
        [&](int32_t x, int32_t y, int32_t z) {
            const Side& side = joined.side_of(y);
            return side.table->state[side.volume->at(x, y, z)] != 0;
        },
        [&](int32_t r, int32_t c, int32_t x, int32_t y, int32_t z) {
            const Side& side = joined.side_of(y);
            const uint16_t value = side.volume->at(x, y, z);
            labels[r][c] = int32_t(side.table->red[value]) | int32_t(side.table->green[value]) << 8 |
                           int32_t(side.table->blue[value]) << 16;
        },
        [&](int32_t index, int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
            plane_position = index * unit[axis];
            triangulate_labels(c1, r1, c2, r2, cells, labels, callbacks[axis]);
        });
}

}  // namespace

int main(int argc, char** argv) {
    const ViewArguments args = split_view_arguments(argc, argv, kLayout);
    const std::string dir1 = argv[1], names1 = argv[2], dir2 = argv[4], names2 = argv[5];
    const bool has1 = dir1.empty() || dir1[0] != '-', has2 = dir2.empty() || dir2[0] != '-';
    if (!has1 && !has2) fatal_error(kUsage);
    unit = check_units(args);
    check_size_argument(args);
    const ShadeSettings shade = check_shade_settings(args, 3);
    bool grey = settings_are_grey(shade);
    ValueColorTable table1, table2;
    read_color_file(argv[3], table1);
    read_color_file(argv[6], table2);

    // The stacks, their size and the box of the listed voxels over both of them.
    SliceVolume stack1, stack2;
    const SliceVolume *volume1 = &stack1, *volume2 = &stack2;
    int32_t X, Y, Z;
    ObjectBox box{};
    if (!has1 || !has2) {
        const SliceList list = has1 ? read_slice_list(dir1, names1) : read_slice_list(dir2, names2);
        X = list.max_width, Y = list.max_height, Z = int32_t(list.count());
        SliceVolume& present = has1 ? stack1 : stack2;
        present = load_stack(list, X, Y, Z);
        (has1 ? stack2 : stack1) = SliceVolume::make(X, Y, Z, true, kImageMemory);
        const ValueColorTable& missing_table = has1 ? table2 : table1;
        const ValueColorTable& present_table = has1 ? table1 : table2;
        if (missing_table.state[0]) {
            box = ObjectBox{0, 0, 0, X - 1, Y - 1, Z - 1};
            grey = grey && is_grey_value(missing_table, 0);
            ObjectBox whole = box;
            if (grey) listed_voxel_box(present, present_table, whole, &grey);
        } else {
            box = ObjectBox::empty(X, Y, Z);
            listed_voxel_box(present, present_table, box, &grey);
        }
    } else {
        const SliceList list1 = read_slice_list(dir1, names1);
        X = list1.max_width, Y = list1.max_height, Z = int32_t(list1.count());
        stack1 = load_stack(list1, X, Y, Z);
        if (dir2 == dir1 && names2 == names1) {
            volume2 = &stack1;
        } else {
            const SliceList list2 = read_slice_list(dir2, names2);
            if (list2.max_width != X || list2.max_height != Y || int32_t(list2.count()) != Z)
                fatal_error("bad image size.");
            stack2 = load_stack(list2, X, Y, Z);
        }
        box = ObjectBox::empty(X, Y, Z);
        listed_voxel_box(*volume1, table1, box, &grey);
        listed_voxel_box(*volume2, table2, box, &grey);
    }
    if (box.is_empty()) fatal_error("no solid object.");
    uint8_t** cells = nullptr;
    int32_t** labels = nullptr;
    const int32_t side = std::max({X, Y, Z});
    label_grids_alloc(side, side, &cells, &labels);
    const int32_t size = settle_frame_size(args, X, Y, Z, unit);

    ViewFrameOutput output(size, grey, args.gif);
    const std::array<double, 3> extent{X * unit[0], Y * unit[1], Z * unit[2]};
    const std::array<int32_t, 3> sizes{X, Y, Z};
    JoinedStacks joined{{{volume1, &table1}, {volume2, &table2}}, 0};
    for_each_stepped_view([&](int64_t cut, double az, double el) {
        joined.cut = cut;
        output.begin_view(az, el, extent, shade.background);
        const std::array<double, 3> cosines = axis_cosines(az, el);
        for (int axis = 0; axis < 3; ++axis) {
            if (cosines[axis] == 0) continue;
            face_shade = shade_level(shade, std::fabs(cosines[axis])) / 255;
            sweep_axis(axis, cosines[axis], joined, box, sizes, cells, labels);
        }
        draw_foreground_edges(shade, extent, frame_pixel_plot);
        if (shade.edges && cut > 0 && cut < Y) {  // the cut rectangle, in the edges' colour
            const double yc = double(cut) * unit[1], Xe = extent[0], Ze = extent[2];
            depth_raster_line(0, yc, 0, 0, yc, Ze, frame_pixel_plot);
            depth_raster_line(0, yc, Ze, Xe, yc, Ze, frame_pixel_plot);
            depth_raster_line(Xe, yc, Ze, Xe, yc, 0, frame_pixel_plot);
            depth_raster_line(Xe, yc, 0, 0, yc, 0, frame_pixel_plot);
        }
        output.end_view();
    });
    output.finish();
    label_grids_free(cells, labels);
    return 0;
}
