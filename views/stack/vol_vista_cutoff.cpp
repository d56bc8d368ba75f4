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
// - pipelined (FACE_THREADS=1, GIF_THREAD=1): both.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "gif/gif_frame.h"
#include "gif/gif_write.h"
#include "lists/slice_list.h"
#include "platform/output_file.h"
#include "render/color_file.h"
#include "render/slice_volume.h"
#include "render/view_frame.h"
#include "text/numbers.h"
#include "views/common/bev_settings.h"
#include "views/common/face_sweep.h"
#include "views/common/view_gif_run.h"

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

constexpr bool kEightBit = VOXEL_BITS == 8;
constexpr bool kFaceThreads = FACE_THREADS != 0;
constexpr bool kGifThread = GIF_THREAD != 0;

using Voxel = std::conditional_t<kEightBit, uint8_t, uint16_t>;
using Table = std::conditional_t<kEightBit, ValueColorTable8, ValueColorTable>;
using Volume = SliceVolumeOf<Voxel>;

struct CommandLine {
    std::string directory;
    std::string name_file;
    std::optional<std::string> color_file;
    std::string gif;
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        fatal_error("usage : " SUITE_PROGRAM_NAME " directory nameFile {colorFile} GIF");
    CommandLine c{argv[1], argv[2], std::nullopt, argv[argc - 1]};
    if (argc == 5) c.color_file = argv[3];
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

struct ViewLine {
    int32_t t0 = 0, dt = 0, count = 1;
    double az0 = 0, el0 = 0, daz = 0, del = 0;
};

// Scans "%d %lf %lf %d %lf %lf %d": 3 fields give one frame, 7 a run of frames; any other
// count skips the line.
std::optional<ViewLine> parse_view_line(const std::string& line) {
    ViewLine v;
    const char* c = line.c_str();
    int fields = 0;
    auto integer = [&](int32_t* out) {
        auto value = scan_integer(c);
        if (value) *out = *value, ++fields;
        return bool(value);
    };
    auto real = [&](double* out) {
        auto value = scan_real_at(c);
        if (value) *out = *value, ++fields;
        return bool(value);
    };
    integer(&v.t0) && real(&v.az0) && real(&v.el0) && integer(&v.dt) && real(&v.daz) &&
        real(&v.del) && integer(&v.count);
    if (fields == 3) return ViewLine{v.t0, 0, 1, v.az0, v.el0, 0, 0};
    if (fields == 7) return v;
    return std::nullopt;
}

// Marks the values that are solid at threshold t: at least t for t >= 0, below -t otherwise.
void apply_threshold(Table& table, int64_t t) {
    for (size_t v = 0; v < Table::entries; ++v) {
        if (table.state[v] == 0) continue;
        const bool solid = t >= 0 ? int64_t(v) >= t : int64_t(v) < -t;
        table.state[v] = solid ? 2 : 1;
    }
}


}  // namespace

static int run(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    SliceList list = read_slice_list(command.directory, command.name_file);
    if (list.count() > size_t(INT32_MAX)) fatal_error("slice image memory allocation error.");
    const int64_t X = list.max_width, Y = list.max_height, Z = int64_t(list.count());
    const BevViewSettings settings = read_bev_view_settings(X, Y, Z);
    const BevTriple& unit = settings.unit;

    Table table;
    BevColor solid{255, 255, 255};
    fill_table(command, table, &solid);

    ObjectBox box = ObjectBox::empty(int32_t(X), int32_t(Y), int32_t(Z));
    const Volume volume = load_volume(list, table.state.data(), box);
    if (box.is_empty()) fatal_error("no object.");

    ThresholdFaceSweeps sweeps(int32_t(X), int32_t(Y), int32_t(Z), command.color_file.has_value(),
                               kFaceThreads);

    const double ex = double(X) * unit.x, ey = double(Y) * unit.y, ez = double(Z) * unit.z;
    const std::unique_ptr<ViewFrame> frame =
        view_frame_new(settings.size, std::min(0.0, ex), std::min(0.0, ey), std::min(0.0, ez),
                       std::max(0.0, ex), std::max(0.0, ey), std::max(0.0, ez));
    if (!frame) fatal_error("BEV memory allocation error.");
    const int32_t n = frame->size;

    ViewGifRun output(n, kGifThread, command.gif);

    FaceSweepScene scene;
    scene.state = table.state.data();
    scene.red = table.red.data(), scene.green = table.green.data(), scene.blue = table.blue.data();
    scene.box = box;
    scene.unit = unit;
    scene.mirrored = unit.x * unit.y * unit.z < 0;
    scene.solid = solid;
    scene.labelled = command.color_file.has_value();

    const BevColor& bc = settings.background;
    const BevColor& fc = settings.box;
    std::string line;
    while (read_bev_script_line(line)) {
        const std::optional<ViewLine> view = parse_view_line(line);
        if (!view) continue;
        for (int32_t i = 0; i < view->count; ++i) {
            const int64_t t = int64_t(view->t0) + int64_t(i) * view->dt;
            const double az = view->az0 + i * view->daz, el = view->el0 + i * view->del;
            apply_threshold(table, t);
            view_frame_begin(*frame, az, el, bc.R, bc.G, bc.B);
            sweeps.draw(volume, scene, *frame);
            view_frame_shade(*frame, az, el, settings.gf, settings.rs);
            if (fc != bc) view_frame_box(*frame, fc.R, fc.G, fc.B);
            output.emit(*frame, view_frame_extent(*frame),
                        format("%lld\t%lg\t%lg", static_cast<long long>(t), az, el));
        }
    }
    output.finish();
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "BEV memory allocation error.");
}
