// vol_vista_cutoff: a slice stack as an animated GIF of shaded views. Each line of the script on
// the standard input names a threshold, an azimuth and an elevation (or a run of frames that
// steps all three); for every frame the voxels at or past the threshold (among the values that
// take part) are solid, the exposed faces of the solid voxels that can face the viewer are
// drawn into a view frame, the frame is shaded from the view direction, the edges of the
// stack's box are drawn and the frame becomes one GIF image. An optional colour file colours
// the values (and selects which take part); without one every solid voxel has the solid
// colour. Settings come from the BEV_ variables.
//
// The stack is loaded once; the threshold is applied per frame by rewriting the per-value state
// table, so the face sweeps test each voxel by one table look-up. Four builds of one source:
// - solo (VOXEL_BITS=16): faces drawn and GIF images written by the main thread;
// - spooled (VOXEL_BITS=8): 8-bit values; a writer thread writes each image while the main
//   thread draws the next frame;
// - threaded (FACE_THREADS=1): the sweep of every visible face direction is cut into runs of
//   slices, each run on a thread of its own, all drawing through the locked raster into the one
//   frame; images written by the main thread;
// - pipelined (FACE_THREADS=1, GIF_THREAD=1): both;
// - depthframes (VOXEL_BITS=8, DEPTH_FRAMES=1): every frame as a TIFF of its own (and a
//   Z-buffer TIFF beside it when BEV_ZBF is set) with a frame/Z-buffer list line on the
//   standard output instead of a GIF and a log; drawn by the main thread.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/slice_list.h"
#include "render/color_file.h"
#include "render/slice_volume.h"
#include "render/view_frame.h"
#include "text/numbers.h"
#include "views/common/bev_settings.h"
#include "views/common/depth_frames.h"
#include "views/common/face_sweep.h"
#include "views/common/gif_views.h"
#include "views/common/stack_frame.h"
#include "views/common/view_script.h"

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

constexpr bool kEightBit = VOXEL_BITS == 8;
constexpr bool kFaceThreads = FACE_THREADS != 0;
constexpr bool kGifThread = GIF_THREAD != 0;
constexpr bool kDepthFrames = DEPTH_FRAMES != 0;

using Voxel = std::conditional_t<kEightBit, uint8_t, uint16_t>;
using Table = std::conditional_t<kEightBit, ValueColorTable8, ValueColorTable>;
using Volume = SliceVolumeOf<Voxel>;

struct CommandLine {
    std::string directory;
    std::string name_file;
    std::optional<std::string> color_file;
    std::string output;  // the GIF, or the frame path pattern
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        fatal_error(std::string("usage : " SUITE_PROGRAM_NAME " directory nameFile {colorFile} ") +
                    (kDepthFrames ? "format" : "GIF"));
    CommandLine c{argv[1], argv[2], std::nullopt, argv[argc - 1]};
    if (argc == 5) c.color_file = argv[3];
    if (kDepthFrames) check_frame_pattern(c.output);
    return c;
}

// The value table: without a colour file every value takes part in the solid colour
// (BEV_SC, white by default); with one, the file's values in their colours, and with BEV_SC
// set every other value too, in that colour.
void fill_table(const CommandLine& command, Table& table, BevColor* solid) {
    if (!command.color_file) {
        std::fill(table.state.begin(), table.state.end(), uint8_t(1));
        read_env_color("BEV_SC", solid);
        return;
    }
    if (kEightBit) read_color_file8(*command.color_file, table.state.data(), table.red.data(),
                                    table.green.data(), table.blue.data());
    else read_color_file(*command.color_file, table.state.data(), table.red.data(),
                         table.green.data(), table.blue.data());
    BevColor extra;
    if (!read_env_color("BEV_SC", &extra)) return;
    for (size_t v = 0; v < Table::entries; ++v) {
        if (table.state[v] != 0) continue;
        table.state[v] = 1;
        table.red[v] = uint8_t(extra.R), table.green[v] = uint8_t(extra.G),
        table.blue[v] = uint8_t(extra.B);
    }
}

Volume load_volume(SliceList& list, const uint8_t* state, ObjectBox& box) {
    const int32_t X = list.max_width, Y = list.max_height, Z = int32_t(list.count());
#if VOXEL_BITS == 8
    return load_slice_volume8(std::move(list.paths), X, Y, Z, state, box);
#else
    return load_slice_volume(std::move(list.paths), X, Y, Z, state, box);
#endif
}

// Marks the values that are solid at threshold t: at least t for t >= 0, below -t otherwise.
void apply_threshold(Table& table, int64_t t) {
    for (size_t v = 0; v < Table::entries; ++v) {
        if (table.state[v] == 0) continue;
        const bool solid = t >= 0 ? int64_t(v) >= t : int64_t(v) < -t;
        table.state[v] = solid ? 2 : 1;
    }
}

// What a run has read and built before its first frame: the settings, the value table, the
// loaded stack with its object box and the face sweeps.
struct Scene {
    BevViewSettings settings;
    Table table;
    Volume volume;
    ThresholdVoxels<Voxel> voxels{&volume, &table};
    FaceSweepScene sweep;
    std::optional<std::string> zbuffer_pattern;
    std::unique_ptr<FaceSweeps> sweeps;
    int64_t X = 0, Y = 0, Z = 0;
};

// Start-up in its order: slice list, BEV_ settings, value table (and BEV_SC), BEV_ZBF in the
// depthframes build, the stack, the sweep work.
void load_scene(const CommandLine& command, Scene& s) {
    SliceList list = read_slice_list(command.directory, command.name_file);
    if (list.count() > size_t(INT32_MAX)) fatal_error("slice image memory allocation error.");
    s.X = list.max_width, s.Y = list.max_height, s.Z = int64_t(list.count());
    s.settings = read_bev_view_settings(s.X, s.Y, s.Z);
    BevColor solid{255, 255, 255};
    fill_table(command, s.table, &solid);
    if (kDepthFrames) s.zbuffer_pattern = read_bev_zbf();

    ObjectBox box = ObjectBox::empty(int32_t(s.X), int32_t(s.Y), int32_t(s.Z));
    s.volume = load_volume(list, s.table.state.data(), box);
    if (box.is_empty()) fatal_error("no object.");
    s.sweeps = std::make_unique<FaceSweeps>(int32_t(s.X), int32_t(s.Y), int32_t(s.Z),
                                            command.color_file.has_value(), kFaceThreads);
    FaceSweepScene& scene = s.sweep;
    scene.box = box;
    scene.unit = s.settings.unit;
    scene.solid = solid;
    scene.labelled = command.color_file.has_value();
}

// Marks the solid values of threshold t, begins the view, sweeps the faces and shades.
template <class Sample>
void draw_view(Scene& s, ViewFrameT<Sample>& frame, int64_t t, double az, double el) {
    const BevColor& bc = s.settings.background;
    apply_threshold(s.table, t);
    view_frame_begin(frame, az, el, bc.R, bc.G, bc.B);
    s.sweeps->draw(s.voxels, s.sweep, frame);
    view_frame_shade(frame, az, el, s.settings.gf, s.settings.rs);
}

// The GIF builds: one image per frame, the log of BEV_LOG.
void render_gif(const CommandLine& command, Scene& s) {
    const std::unique_ptr<ViewFrame> frame =
        make_stack_frame(s.settings, s.X, s.Y, s.Z, view_frame_new);
    GifViewOutput out(command.output, frame->size, kGifThread);
    const BevColor& bc = s.settings.background;
    const BevColor& fc = s.settings.box;
    for_each_indexed_view([&](int64_t t, double az, double el) {
        draw_view(s, *frame, t, az, el);
        if (fc != bc) view_frame_box(*frame, fc.R, fc.G, fc.B);
        const FrameExtent e = view_frame_extent(*frame);
        out.write(*frame, e,
                  [&](std::FILE* log) { write_view_log_line(log, t, az, el, e); });
    });
    out.finish();
}

// The depthframes build: a frame TIFF (and Z-buffer) and a list line per frame.
void render_depth_frames(const CommandLine& command, Scene& s) {
    const std::unique_ptr<ViewFrame16> frame =
        make_stack_frame(s.settings, s.X, s.Y, s.Z, view_frame16_new);
    DepthFrameWriter out(command.output, s.zbuffer_pattern, 8, s.settings.background,
                         s.settings.box);
    for_each_indexed_view([&](int64_t t, double az, double el) {
        draw_view(s, *frame, t, az, el);
        out.write(*frame, format("%lld\t%lg\t%lg", static_cast<long long>(t), az, el));
    });
}

}  // namespace

static int run(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    const std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    load_scene(command, *scene);
    const BevTriple& u = scene->settings.unit;
    scene->sweep.mirrored = u.x * u.y * u.z < 0;
    if (kDepthFrames) render_depth_frames(command, *scene);
    else render_gif(command, *scene);
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "BEV memory allocation error.");
}
