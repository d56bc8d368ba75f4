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
// - pipelined (FACE_THREADS=1, GIF_THREAD=1): both;
// and two depthframes builds (DEPTH_FRAMES=1, cut along y or z): every frame as a TIFF of
// its own with a list line on the standard output, optionally a Z-buffer TIFF beside it whose
// line data carry the cut plane's outline and the box edges (Z-buffer samples of the build's
// value width), drawn like solo.
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "error/error.h"
#include "lists/slice_list.h"
#include "render/color_file.h"
#include "render/slice_volume.h"
#include "render/view_frame.h"
#include "views/common/bev_settings.h"
#include "views/common/face_sweep.h"
#include "render/zbuffer_tiff.h"
#include "views/common/depth_frames.h"
#include "views/common/gif_views.h"
#include "views/common/stack_frame.h"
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
#ifndef DEPTH_FRAMES
#define DEPTH_FRAMES 0
#endif

namespace {

constexpr int kCutAxis = CUT_AXIS;
constexpr bool kFaceThreads = FACE_THREADS != 0;
constexpr bool kGifThread = GIF_THREAD != 0;
constexpr bool kDepthFrames = DEPTH_FRAMES != 0;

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
    std::string output;  // the GIF, or the frame path pattern of the depthframes builds
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 8)
        fatal_error(std::string("usage : " SUITE_PROGRAM_NAME " D1 NF1 CF1 D2 NF2 CF2 ") +
                    (kDepthFrames ? "format" : "GIF"));
    CommandLine c{{{argv[1], argv[2], argv[3]}, {argv[4], argv[5], argv[6]}}, argv[7]};
    if (kDepthFrames) check_frame_pattern(c.output);
    return c;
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

// The cut plane's outline at cut index t for a volume of X x Y x Z voxels of the given units:
// its four corners, in drawing order, at t times the unit of the cut axis; nothing for a cut
// outside 1 .. (extent along the cut axis) - 1.
using Outline = std::array<WorldPoint, 4>;

std::optional<Outline> cut_outline(int64_t t, int32_t X, int32_t Y, int32_t Z,
                                   const BevTriple& u) {
    const int32_t extent = kCutAxis == 0 ? X : kCutAxis == 1 ? Y : Z;
    if (t <= 0 || t >= extent) return std::nullopt;
    const double L = double(X) * u.x, M = double(Y) * u.y, N = double(Z) * u.z;
    const double c = double(t) * (kCutAxis == 0 ? u.x : kCutAxis == 1 ? u.y : u.z);
    if (kCutAxis == 2) return Outline{{{0, 0, c}, {L, 0, c}, {L, M, c}, {0, M, c}}};
    if (kCutAxis == 0) return Outline{{{c, 0, 0}, {c, M, 0}, {c, M, N}, {c, 0, N}}};
    return Outline{{{0, c, 0}, {0, c, N}, {L, c, N}, {L, c, 0}}};
}

// What a run has read and built before its first frame: the colour tables, the stacks and
// their box, the settings (BEV_LC, and BEV_ZBF in the depthframes builds) and the sweeps.
struct Scene {
    Table table[2];
    Stacks stacks;
    int32_t X = 0, Y = 0, Z = 0;
    BevViewSettings settings;
    BevColor lc{0, 0, 0};
    std::optional<std::string> zbuffer_pattern;
    CutVoxels<Voxel> voxels{};
    FaceSweepScene sweep;
    std::unique_ptr<FaceSweeps> sweeps;
};

// Start-up in its order: both stacks left out, the colour files, the stacks, an empty box,
// the BEV_ settings, BEV_LC (and BEV_ZBF), the sweep work.
void load_scene(const CommandLine& command, Scene& s) {
    if (command.stack[0].left_out() && command.stack[1].left_out()) fatal_error("no image.");
    read_table(command.stack[0].color_file, s.table[0]);
    read_table(command.stack[1].color_file, s.table[1]);
    s.stacks = load_stacks(command, s.table);
    if (s.stacks.box.is_empty()) fatal_error("no object.");
    const Volume& any = s.stacks.volume[0];
    s.X = any.width(), s.Y = any.height(), s.Z = any.depth();
    s.settings = read_bev_view_settings(s.X, s.Y, s.Z);
    read_env_color("BEV_LC", &s.lc);
    if (kDepthFrames) s.zbuffer_pattern = read_bev_zbf();
    s.sweeps = std::make_unique<FaceSweeps>(s.X, s.Y, s.Z, true, kFaceThreads);
    s.voxels = CutVoxels<Voxel>{{&s.stacks.volume[0], &s.stacks.volume[1]},
                                {&s.table[0], &s.table[1]}, kCutAxis, 0};
    const BevTriple& u = s.settings.unit;
    s.sweep.box = s.stacks.box;
    s.sweep.unit = u;
    s.sweep.mirrored = u.x * u.y * u.z < 0;
    s.sweep.labelled = true;
}

// Begins the view, sweeps the faces of the volume joined at cut t and shades; returns the cut
// plane's outline when the frame has one (BEV_LC differing from BEV_BC, the cut inside).
template <class Sample>
std::optional<Outline> draw_view(Scene& s, ViewFrameT<Sample>& frame, int64_t t, double az,
                                 double el) {
    const BevColor& bc = s.settings.background;
    s.voxels.cut = t;
    view_frame_begin(frame, az, el, bc.R, bc.G, bc.B);
    s.sweeps->draw(s.voxels, s.sweep, frame);
    view_frame_shade(frame, az, el, s.settings.gf, s.settings.rs);
    if (s.lc == bc) return std::nullopt;
    return cut_outline(t, s.X, s.Y, s.Z, s.settings.unit);
}

// Draws the outline's four edges in LC.
template <class Sample>
void draw_outline(ViewFrameT<Sample>& frame, const Outline& p, const BevColor& lc) {
    for (int k = 0; k < 4; ++k) view_frame_line(frame, p[k], p[(k + 1) % 4], lc.R, lc.G, lc.B);
}

// The GIF builds: one image per frame, the log of BEV_LOG.
void render_gif(const CommandLine& command, Scene& s) {
    const std::unique_ptr<ViewFrame> frame =
        make_stack_frame(s.settings, s.X, s.Y, s.Z, view_frame_new);
    GifViewOutput out(command.output, frame->size, kGifThread);
    const BevColor& bc = s.settings.background;
    const BevColor& fc = s.settings.box;
    for_each_indexed_view([&](int64_t t, double az, double el) {
        if (auto outline = draw_view(s, *frame, t, az, el)) draw_outline(*frame, *outline, s.lc);
        if (fc != bc) view_frame_box(*frame, fc.R, fc.G, fc.B);
        const FrameExtent e = view_frame_extent(*frame);
        out.write(*frame, e, [&](std::FILE* log) { write_view_log_line(log, t, az, el, e); });
    });
    out.finish();
}

// The depthframes builds: a frame TIFF (and Z-buffer) and a list line per frame; with
// Z-buffers the outline goes into the line data (its first corner repeated at the end)
// instead of the frame.
void render_depth_frames(const CommandLine& command, Scene& s) {
    const std::unique_ptr<ViewFrame16> frame =
        make_stack_frame(s.settings, s.X, s.Y, s.Z, view_frame16_new);
    // The Z-buffer samples have the width of the build's voxel values.
    DepthFrameWriter out(command.output, s.zbuffer_pattern, VOXEL_BITS, s.settings.background,
                         s.settings.box);
    for_each_indexed_view([&](int64_t t, double az, double el) {
        const auto outline = draw_view(s, *frame, t, az, el);
        const std::string description =
            format("%lld\t%lg\t%lg", static_cast<long long>(t), az, el);
        if (!outline) return out.write(*frame, description);
        if (!out.zbuffers()) {
            draw_outline(*frame, *outline, s.lc);
            return out.write(*frame, description);
        }
        ZbufPolylineList lines(1);
        ZbufPolyline& line = lines[0];
        line.R = uint8_t(s.lc.R), line.G = uint8_t(s.lc.G), line.B = uint8_t(s.lc.B);
        for (int k = 0; k <= 4; ++k) {
            const WorldPoint& p = (*outline)[k % 4];
            line.points.push_back({float(p.x), float(p.y), float(p.z)});
        }
        out.write(*frame, description, &lines);
    });
}

}  // namespace

static int run(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    const std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    load_scene(command, *scene);
    if (kDepthFrames) render_depth_frames(command, *scene);
    else render_gif(command, *scene);
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "BEV memory allocation error.");
}
