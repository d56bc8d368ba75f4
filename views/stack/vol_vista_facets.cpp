// vol_vista_tinted and vol_vista_picked: bird's-eye views of the voxels of a slice stack that
// a colour file lists (tinted: every face in its value's colour) or that a range list selects
// (picked: every face in the solid colour BEV_SC), as the frames of one animated GIF or, in
// the depthframes builds, as one frame TIFF per view (with a Z-buffer TIFF when BEV_ZBF is
// set) and a frame/Z-buffer list on the standard output. Each view line on the standard input
// names an azimuth and an elevation, or a run of frames stepping both. Settings come from the
// BEV_ variables.
//
// The exposed voxel faces are extracted once, merged plane by plane into few triangles and
// kept in six lists, one per face direction; a frame then only projects the (at most three)
// lists that face the viewer, shades the frame, draws the box edges and writes it. Builds of
// one source:
// - solo: drawn and written by the main thread (tinted: 16-bit values);
// - spooled: a writer thread writes each image while the next frame is drawn (16-bit);
// - threaded: one render thread per visible list, all drawing through the locked raster
//   (tinted: 8-bit values);
// - pipelined: both (tinted: 8-bit values);
// - depthframes: frame and Z-buffer TIFFs, single-threaded (tinted: 8-bit values and 8-bit
//   Z-buffers; picked: 16-bit Z-buffers).
// The picked builds take 16-bit values in every build.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "render/color_file.h"
#include "render/view_frame.h"
#include "render/voxel_facets.h"
#include "text/numbers.h"
#include "views/common/bev_settings.h"
#include "views/common/depth_frames.h"
#include "views/common/facet_render.h"
#include "views/common/gif_views.h"
#include "views/common/stack_frame.h"
#include "views/common/view_script.h"

#ifndef PICKED
#define PICKED 0
#endif
#ifndef VOXEL_BITS
#define VOXEL_BITS 16
#endif
#ifndef RENDER_THREADS
#define RENDER_THREADS 0
#endif
#ifndef GIF_THREAD
#define GIF_THREAD 0
#endif
#ifndef DEPTH_FRAMES
#define DEPTH_FRAMES 0
#endif

namespace {

constexpr bool kPicked = PICKED != 0;
constexpr bool kEightBit = VOXEL_BITS == 8;
constexpr bool kRenderThreads = RENDER_THREADS != 0;
constexpr bool kGifThread = GIF_THREAD != 0;
constexpr bool kDepthFrames = DEPTH_FRAMES != 0;

using Table = std::conditional_t<kEightBit, ValueColorTable8, ValueColorTable>;
using Record = std::conditional_t<kPicked, VoxelFacet,
                                  std::conditional_t<kEightBit, LabelVoxelFacet8,
                                                     LabelVoxelFacet>>;
using Facets = FacetSetOf<Record>;

struct CommandLine {
    std::string directory;
    std::string name_file;
    std::string selection;  // the colour file, or the range list text
    std::string output;     // the GIF, or the frame path pattern
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 5)
        fatal_error("usage : " SUITE_PROGRAM_NAME " directory nameFile " +
                    std::string(kPicked ? "rangeList" : "colorFile") +
                    (kDepthFrames ? " format" : " GIF"));
    CommandLine c{argv[1], argv[2], argv[3], argv[4]};
    if (kDepthFrames) check_frame_pattern(c.output);
    return c;
}

// The selection, the settings and the extracted facets of a run, read in the order of the
// start-up: slice list, colour file or range list, BEV_ settings (BEV_SC after the others in
// the picked builds, BEV_ZBF last in the depthframes builds), then the extraction.
struct Scene {
    BevViewSettings settings;
    Table table;
    FacetScene facets;
    std::optional<std::string> zbuffer_pattern;
    Facets lists;
    int64_t X = 0, Y = 0, Z = 0;
};

void load_scene(const CommandLine& command, Scene& s) {
    SliceList list = read_slice_list(command.directory, command.name_file);
    if (list.count() > size_t(INT32_MAX)) fatal_error("image memory allocation error.");
    s.X = list.max_width, s.Y = list.max_height, s.Z = int64_t(list.count());
    RangeFlags flags;
#if PICKED
    parse_range_list(command.selection, 65535, flags);
#elif VOXEL_BITS == 8
    read_color_file8(command.selection, s.table);
#else
    read_color_file(command.selection, s.table);
#endif
    s.settings = read_bev_view_settings(s.X, s.Y, s.Z);
    s.facets.unit = s.settings.unit;
    s.facets.solid = BevColor{255, 255, 255};
    if (kPicked) read_env_color("BEV_SC", &s.facets.solid);
    if (kDepthFrames) s.zbuffer_pattern = read_bev_zbf();
    const int32_t W = list.max_width, H = list.max_height, D = int32_t(s.Z);
#if PICKED
    extract_binary_facets(list.paths, W, H, D, flags.data(), s.lists);
#elif VOXEL_BITS == 8
    extract_label_facets8(list.paths, W, H, D, s.table.state.data(), s.lists);
#else
    extract_label_facets(list.paths, W, H, D, s.table.state.data(), s.lists);
#endif
    s.facets.red = s.table.red.data(), s.facets.green = s.table.green.data();
    s.facets.blue = s.table.blue.data();
}

// Begins the view, draws the visible lists and shades the frame.
template <class Sample>
void draw_view(const Scene& s, ViewFrameT<Sample>& frame, double az, double el) {
    const BevColor& bc = s.settings.background;
    view_frame_begin(frame, az, el, bc.R, bc.G, bc.B);
    draw_facet_lists(s.lists, s.facets, frame, kRenderThreads);
    view_frame_shade(frame, az, el, s.settings.gf, s.settings.rs);
}

// The GIF builds: one image per frame, the log of BEV_LOG.
void render_gif(const CommandLine& command, const Scene& s) {
    const std::unique_ptr<ViewFrame> frame =
        make_stack_frame(s.settings, s.X, s.Y, s.Z, view_frame_new);
    GifViewOutput out(command.output, frame->size, kGifThread);
    const BevColor& bc = s.settings.background;
    const BevColor& fc = s.settings.box;
    for_each_script_view([&](double az, double el) {
        draw_view(s, *frame, az, el);
        if (fc != bc) view_frame_box(*frame, fc.R, fc.G, fc.B);
        out.write_view(*frame, az, el);
    });
    out.finish();
}

// The depthframes builds: a frame TIFF (and Z-buffer) and a list line per frame.
void render_depth_frames(const CommandLine& command, const Scene& s) {
    const std::unique_ptr<ViewFrame16> frame =
        make_stack_frame(s.settings, s.X, s.Y, s.Z, view_frame16_new);
    DepthFrameWriter out(command.output, s.zbuffer_pattern, kEightBit ? 8 : 16,
                         s.settings.background, s.settings.box);
    for_each_script_view([&](double az, double el) {
        draw_view(s, *frame, az, el);
        out.write(*frame, format("%lg\t%lg", az, el));
    });
}

}  // namespace

static int run(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    const std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    load_scene(command, *scene);
    scene->facets.mirrored = scene->settings.unit.x * scene->settings.unit.y *
                                 scene->settings.unit.z <
                             0;
    if (kDepthFrames) render_depth_frames(command, *scene);
    else render_gif(command, *scene);
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "BEV memory allocation error.");
}
