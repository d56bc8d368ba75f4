// mesh_vista: STL meshes and line files as an animated GIF of shaded bird's-eye views. The
// inputs are named on the command line (an argument "-name" is the line file "name", any other
// argument an STL file, a lone "-" the STL on the standard input), the settings come from the
// BEV_ variables, and each line of the script on the standard input names an azimuth and an
// elevation (or a run of frames stepping both). For every frame the facets that face the viewer
// are drawn into a view frame, the frame is shaded from the view direction, the lines and the
// edges of the world box are drawn over it, and the frame becomes one GIF image.
//
// The inputs are read once into two arrays of scaled records; the frame is made once and reused.
// Four builds of one source:
// - solo: facets drawn and GIF images written by the main thread;
// - spooled (GIF_THREAD=1): a writer thread writes each image while the next one is drawn;
// - threaded (RENDER_THREADS=1): BEV_THREADS threads (default 3, at most 256) draw the facets,
//   facet i on thread i mod T, through the locked raster into the one frame;
// - pipelined (RENDER_THREADS=1, GIF_THREAD=1): both.
// Every build writes the same frames: at each pixel the nearest facet wins, and only facets of
// exactly equal depth may come out in a different order under several threads.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error/error.h"
#include "gif/gif_frame.h"
#include "gif/gif_write.h"
#include "mesh/common/scaled_mesh_reader.h"
#include "platform/output_file.h"
#include "render/view_frame.h"
#include "views/common/bev_settings.h"
#include "views/common/face_sweep.h"
#include "views/common/gif_views.h"
#include "views/common/view_script.h"

#ifndef RENDER_THREADS
#define RENDER_THREADS 0
#endif
#ifndef GIF_THREAD
#define GIF_THREAD 0
#endif

namespace {

constexpr bool kRenderThreads = RENDER_THREADS != 0;
constexpr bool kGifThread = GIF_THREAD != 0;

// The most render threads BEV_THREADS may ask for.
constexpr int64_t kMaxRenderThreads = 256;

struct Settings {
    double rs = 1, gf = 1;
    ReadSettings read;  // scale factors; the default facet colour is SC
    BevColor line{0, 0, 0}, surface{255, 255, 255}, box{0, 0, 0}, background{255, 255, 255};
    bool force_line = false, force_surface = false;
};

// The settings read before the inputs, in their order: BEV_RS, BEV_GF, BEV_SCALE, BEV_LC,
// BEV_SC, BEV_FC, BEV_BC.
Settings read_settings() {
    Settings s;
    if (auto rs = read_env_real("BEV_RS")) {
        if (!(*rs >= 0 && *rs <= 1)) exit_bad_value("BEV_RS");
        s.rs = *rs;
    }
    if (auto gf = read_env_real("BEV_GF")) {
        if (!(*gf > 0)) exit_bad_value("BEV_GF");
        s.gf = *gf;
    }
    if (auto scale = read_env_triple("BEV_SCALE"))
        s.read.sx = scale->x, s.read.sy = scale->y, s.read.sz = scale->z;
    read_env_color_forced("BEV_LC", &s.line, &s.force_line);
    read_env_color_forced("BEV_SC", &s.surface, &s.force_surface);
    read_env_color("BEV_FC", &s.box);
    read_env_color("BEV_BC", &s.background);
    s.read.red = s.surface.R, s.read.green = s.surface.G, s.read.blue = s.surface.B;
    return s;
}

struct Scene {
    FacetArray facets;
    LineArray lines;
    MeshBox box{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
};

// Reads every input argument in order: "-name" (at least one character after the minus sign)
// is a line file, anything else an STL file.
Scene read_inputs(int argc, char** argv, const Settings& s) {
    Scene scene;
    ReadSettings for_lines = s.read;
    for_lines.red = s.line.R, for_lines.green = s.line.G, for_lines.blue = s.line.B;
    for (int i = 1; i < argc - 1; ++i) {
        const std::string arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-')
            line_file_read(arg.substr(1), for_lines, scene.lines, scene.box);
        else
            stl_file_read(arg, s.read, scene.facets, scene.box);
    }
    if (scene.facets.empty() && scene.lines.empty()) fatal_error("no object.");
    return scene;
}

// BEV_SIZE (2..65535), or the diagonal of the scaled box rounded up, refused naming BEV_SCALE
// when an extent is below 1 or the result does not fit a GIF.
int32_t frame_size(const MeshBox& box) {
    if (auto size = read_env_integer("BEV_SIZE")) {
        if (*size < 2 || *size > kBevMaxSize) exit_bad_value("BEV_SIZE");
        return int32_t(*size);
    }
    double sum = 0;
    for (int a = 0; a < 3; ++a) {
        const double extent = box.max[a] - box.min[a];
        if (!(extent >= 1)) exit_bad_value("BEV_SCALE");
        sum += extent * extent;
    }
    const double n = std::ceil(std::sqrt(sum));
    if (!(n >= 2) || n > double(kBevMaxSize)) exit_bad_value("BEV_SCALE");
    return int32_t(n);
}

// BEV_THREADS (1..256, default 3), lowered to the facet count.
size_t render_thread_count(size_t facets) {
    int64_t t = 3;
    if (auto value = read_env_integer("BEV_THREADS")) {
        if (*value < 1 || *value > kMaxRenderThreads) exit_bad_value("BEV_THREADS");
        t = *value;
    }
    return std::min(size_t(t), facets);
}

// Replaces the colours of the records by the forced colour.
template <class Records>
void force_colour(Records& records, const BevColor& c) {
    for (auto& r : records) r.red = uint8_t(c.R), r.green = uint8_t(c.G), r.blue = uint8_t(c.B);
}

WorldPoint vertex(const FacetRecord& f, int k) {
    const float* v = &f.x1 + 3 * k;
    return {v[0], v[1], v[2]};
}

// Draws facets first, first + step, ... with the raster of the build.
template <bool kLocked>
void draw_facets(ViewFrame& frame, const FacetArray& facets, size_t first, size_t step) {
    for (size_t i = first; i < facets.size(); i += step) {
        const FacetRecord& f = facets[i];
        if (kLocked)
            view_frame_triangle(frame, vertex(f, 0), vertex(f, 1), vertex(f, 2), f.red, f.green,
                                f.blue);
        else
            view_frame_triangle_unlocked(frame, vertex(f, 0), vertex(f, 1), vertex(f, 2), f.red,
                                         f.green, f.blue);
    }
}

void draw_lines(ViewFrame& frame, const LineArray& lines) {
    for (const LineRecord& l : lines) {
        const float* p = l.points.data();
        for (uint64_t k = 1; k < l.count; ++k, p += 3)
            view_frame_line(frame, {p[0], p[1], p[2]}, {p[3], p[4], p[5]}, l.red, l.green,
                            l.blue);
    }
}


}  // namespace

static int run(int argc, char** argv) {
    if (argc < 3) fatal_error("usage : " SUITE_PROGRAM_NAME " -line|STL ... GIF");
    const Settings settings = read_settings();
    Scene scene = read_inputs(argc, argv, settings);
    const int32_t size = frame_size(scene.box);
    const MeshBox& b = scene.box;
    const std::unique_ptr<ViewFrame> frame =
        view_frame_new(size, b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]);
    if (!frame) fatal_error("BEV memory allocation error.");
    const int32_t n = frame->size;

    const size_t threads =
        kRenderThreads && !scene.facets.empty() ? render_thread_count(scene.facets.size()) : 0;
    GifViewOutput output(argv[argc - 1], n, kGifThread);
    if (settings.force_line) force_colour(scene.lines, settings.line);
    if (settings.force_surface) force_colour(scene.facets, settings.surface);

    const BevColor& bc = settings.background;
    const BevColor& fc = settings.box;
    for_each_script_view([&](double az, double el) {
        view_frame_begin(*frame, az, el, bc.R, bc.G, bc.B);
        if (threads > 0)
            or_allocation_failure("thread memory allocation error.", [&] {
                run_frame_threads(threads, [&](size_t t) {
                    draw_facets<true>(*frame, scene.facets, t, threads);
                });
            });
        else
            draw_facets<false>(*frame, scene.facets, 0, 1);
        view_frame_shade(*frame, az, el, settings.gf, settings.rs);
        draw_lines(*frame, scene.lines);
        if (fc != bc) view_frame_box(*frame, fc.R, fc.G, fc.B);
        output.write_view(*frame, az, el);
    });
    output.finish();
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "BEV memory allocation error.");
}
