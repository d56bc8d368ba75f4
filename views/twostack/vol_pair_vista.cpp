// vol_pair_vista: two registered slice stacks of one size as one object in an animated GIF of
// shaded views. A cut plane across one axis of the volume (z, x or y, fixed per build) joins
// them: a voxel whose coordinate along that axis is below the frame's cut index comes from
// stack 1 and is judged and coloured through colour file 1, every other voxel from stack 2
// with colour file 2. A stack given as "-" is a stack of zeros. Each line of the script on the
// standard input names a cut index, an azimuth and an elevation (or a run of frames that steps
// all three); every frame shows the exposed faces of the joined volume that can face the
// viewer, shaded from the view direction, the outline of the cut plane in the BEV_LC colour
// and the edges of the box, as one GIF image. Settings come from the BEV_ variables.
//
// Both stacks stay in memory as loaded; the face sweep asks for each voxel the stack the cut
// gives it, so no joined volume is ever copied. Twelve builds of one source, by the cut axis
// (CUT_AXIS 0 x, 1 y, 2 z), the value width (VOXEL_BITS 8 or 16) and the thread mode:
// - solo: faces drawn and GIF images written by the main thread;
// - spooled (GIF_THREAD=1): a writer thread writes each image while the main thread draws the
//   next frame;
// - threaded (FACE_THREADS=1): the sweep of every visible face direction is cut into runs of
//   slices, each run on a thread of its own, all drawing through the locked raster into the one
//   frame; images written by the main thread;
// - pipelined (FACE_THREADS=1, GIF_THREAD=1): both.
#include <algorithm>
#include <cstdio>
#include <string>

#include "error/error.h"
#include "lists/slice_list.h"
#include "render/color_file.h"
#include "render/slice_volume.h"
#include "render/view_frame.h"
#include "views/common/bev_settings.h"
#include "views/common/face_sweep.h"
#include "views/common/view_gif_output.h"
#include "views/common/view_script.h"

#ifndef CUT_AXIS
#define CUT_AXIS 2
#endif
#ifndef VOXEL_BITS
#define VOXEL_BITS 16
#endif
#ifndef FACE_THREADS
#define FACE_THREADS 0
#endif
#ifndef GIF_THREAD
#define GIF_THREAD 0
#endif

namespace {

constexpr int kCutAxis = CUT_AXIS;
constexpr bool kFaceThreads = FACE_THREADS != 0;
constexpr bool kGifThread = GIF_THREAD != 0;

using Voxel = std::conditional_t<VOXEL_BITS == 8, uint8_t, uint16_t>;
using Table = ColorTableFor<Voxel>;
using Volume = SliceVolumeOf<Voxel>;

// One stack of the command line: its directory ("-..." leaves it out), name file and colour
// file.
struct StackArgs {
    std::string directory, name_file, color_file;
    bool left_out() const { return directory[0] == '-'; }
};

struct CommandLine {
    StackArgs stack[2];
    std::string gif;
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 8)
        fatal_error("usage : " SUITE_PROGRAM_NAME " D1 NF1 CF1 D2 NF2 CF2 GIF");
    return CommandLine{{{argv[1], argv[2], argv[3]}, {argv[4], argv[5], argv[6]}}, argv[7]};
}

void read_table(const std::string& path, Table& table) {
#if VOXEL_BITS == 8
    read_color_file8(path, table);
#else
    read_color_file(path, table);
#endif
}

Volume load_volume(SliceList& list, const uint8_t* state, ObjectBox& box) {
    const int32_t X = list.max_width, Y = list.max_height, Z = int32_t(list.count());
#if VOXEL_BITS == 8
    return load_slice_volume8(std::move(list.paths), X, Y, Z, state, box);
#else
    return load_slice_volume(std::move(list.paths), X, Y, Z, state, box);
#endif
}

Volume zero_volume(int32_t X, int32_t Y, int32_t Z) {
#if VOXEL_BITS == 8
    return zero_slice_volume8(X, Y, Z);
#else
    return zero_slice_volume(X, Y, Z);
#endif
}

SliceList read_stack_list(const StackArgs& args) {
    SliceList list = read_slice_list(args.directory, args.name_file);
    if (list.count() > size_t(INT32_MAX)) fatal_error("slice image memory allocation error.");
    return list;
}

// The two stacks, loaded in order with their tables, and the box of the voxels listed in
// either; a left-out stack is the zero volume of the other's size, and when its table lists
// value 0 the box is the whole volume.
struct Stacks {
    Volume volume[2];
    ObjectBox box{};
};

Stacks load_stacks(const CommandLine& command, const Table* table) {
    Stacks s;
    const int present = command.stack[0].left_out() ? 1 : 0;
    SliceList first = read_stack_list(command.stack[present]);
    const int32_t X = first.max_width, Y = first.max_height, Z = int32_t(first.count());
    s.box = ObjectBox::empty(X, Y, Z);
    s.volume[present] = load_volume(first, table[present].state.data(), s.box);
    if (present == 0 && !command.stack[1].left_out()) {
        SliceList second = read_stack_list(command.stack[1]);
        if (second.max_width != X || second.max_height != Y || int32_t(second.count()) != Z)
            fatal_error("image size not match.");
        s.volume[1] = load_volume(second, table[1].state.data(), s.box);
        return s;
    }
    const int absent = 1 - present;
    s.volume[absent] = zero_volume(X, Y, Z);
    if (table[absent].state[0] != 0) s.box = ObjectBox{0, 0, 0, X - 1, Y - 1, Z - 1};
    return s;
}

// The four corners of the cut plane's outline at world coordinate c along the cut axis, in
// drawing order, for a volume of extents L, M, N.
void cut_corners(double c, double L, double M, double N, WorldPoint p[4]) {
    if (kCutAxis == 2) {
        p[0] = {0, 0, c}, p[1] = {L, 0, c}, p[2] = {L, M, c}, p[3] = {0, M, c};
    } else if (kCutAxis == 0) {
        p[0] = {c, 0, 0}, p[1] = {c, M, 0}, p[2] = {c, M, N}, p[3] = {c, 0, N};
    } else {
        p[0] = {0, c, 0}, p[1] = {0, c, N}, p[2] = {L, c, N}, p[3] = {L, c, 0};
    }
}

}  // namespace

static int run(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    if (command.stack[0].left_out() && command.stack[1].left_out()) fatal_error("no image.");
    Table table[2];
    read_table(command.stack[0].color_file, table[0]);
    read_table(command.stack[1].color_file, table[1]);
    const Stacks stacks = load_stacks(command, table);
    if (stacks.box.is_empty()) fatal_error("no object.");

    const Volume& any = stacks.volume[0];
    const int32_t X = any.width(), Y = any.height(), Z = any.depth();
    const BevViewSettings settings = read_bev_view_settings(X, Y, Z);
    BevColor lc{0, 0, 0};
    read_env_color("BEV_LC", &lc);
    const BevTriple& unit = settings.unit;

    FaceSweeps sweeps(X, Y, Z, true, kFaceThreads);

    const double L = double(X) * unit.x, M = double(Y) * unit.y, N = double(Z) * unit.z;
    const std::unique_ptr<ViewFrame> frame =
        view_frame_new(settings.size, std::min(0.0, L), std::min(0.0, M), std::min(0.0, N),
                       std::max(0.0, L), std::max(0.0, M), std::max(0.0, N));
    if (!frame) fatal_error("BEV memory allocation error.");

    ViewGifOutput output(command.gif, frame->size, kGifThread);

    CutVoxels<Voxel> voxels{{&stacks.volume[0], &stacks.volume[1]}, {&table[0], &table[1]},
                            kCutAxis, 0};
    FaceSweepScene scene;
    scene.box = stacks.box;
    scene.unit = unit;
    scene.mirrored = unit.x * unit.y * unit.z < 0;
    scene.labelled = true;

    const BevColor& bc = settings.background;
    const BevColor& fc = settings.box;
    const int32_t cut_extent = kCutAxis == 0 ? X : kCutAxis == 1 ? Y : Z;
    const double cut_unit = kCutAxis == 0 ? unit.x : kCutAxis == 1 ? unit.y : unit.z;
    std::string line;
    while (read_script_line(line)) {
        const std::optional<ViewLine> view = parse_view_line(line);
        if (!view) continue;
        for (int32_t i = 0; i < view->count; ++i) {
            const int64_t cut = view->index(i);
            const double az = view->azimuth(i), el = view->elevation(i);
            voxels.cut = cut;
            view_frame_begin(*frame, az, el, bc.R, bc.G, bc.B);
            sweeps.draw(voxels, scene, *frame);
            view_frame_shade(*frame, az, el, settings.gf, settings.rs);
            if (lc != bc && cut > 0 && cut < cut_extent) {
                WorldPoint p[4];
                cut_corners(double(cut) * cut_unit, L, M, N, p);
                for (int k = 0; k < 4; ++k)
                    view_frame_line(*frame, p[k], p[(k + 1) % 4], lc.R, lc.G, lc.B);
            }
            if (fc != bc) view_frame_box(*frame, fc.R, fc.G, fc.B);
            output.put(*frame, view_frame_extent(*frame), cut, az, el);
        }
    }
    output.finish();
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "BEV memory allocation error.");
}
