// mesh_vista_{mono,tinted}_{stills,anim}: STL meshes and polylines as bird's-eye views with every
// setting on the command line. Each line of the script on the standard input names an azimuth
// and an elevation, or a run of views stepping both; every view is drawn with the older depth
// raster, fitted to the projection of the world box and centred in a square frame, and written
// as one TIFF file named by the script (stills) or as one image of a GIF (anim).
//
// One source, four programs (TINTED, ANIM), each with its own shading rule:
// - mono_stills: grey, every pixel shaded from the depth gradient of the finished view;
// - mono_anim: grey, every facet flat by its cosine to the view;
// - tinted_stills: colour (the facet's STL colour, else the surface colour), flat per facet;
// - tinted_anim: colour, facets painted unshaded, then every pixel scaled by the gradient shade.
// Polylines are drawn after the shading, unshaded and depth-tested, then the box edges.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "error/error.h"
#include "text/numbers.h"
#include "views/mesh/mesh_cmdline.h"

#ifndef TINTED
#define TINTED 0
#endif
#ifndef ANIM
#define ANIM 0
#endif

namespace {

constexpr bool kTinted = TINTED != 0;
constexpr bool kAnim = ANIM != 0;
// The shading rules: per-pixel gradient (grey stills), painted then gradient-scaled (colour
// anim), per facet otherwise.
constexpr bool kGradient = !kTinted && !kAnim;
constexpr bool kPaintThenShade = kTinted && kAnim;

constexpr int kColours = kTinted ? 3 : 1;
// scale gamma bias, background, foreground, surface colour, GIF.
constexpr int kTrailing = 3 + 2 * kColours + (kTinted ? 3 : 0) + (kAnim ? 1 : 0);

const char* usage() {
    if (!kTinted && !kAnim) return "usage : mesh_vista_mono_stills STL_files scale gamma bias bg fg";
    if (!kTinted) return "usage : mesh_vista_mono_anim STL_files scale gamma bias bg fg GIF";
    if (!kAnim)
        return "usage : mesh_vista_tinted_stills STL_files scale gamma bias bgR bgG bgB fgR fgG "
               "fgB scR scG scB";
    return "usage : mesh_vista_tinted_anim STL_files scale gamma bias \\\n"
           "                                bgR bgG bgB fgR fgG fgB scR scG scB GIF";
}

struct CommandLine {
    std::vector<std::string> inputs;
    int64_t size = 0;  // from "-size"; 0 with a scale
    double scale = 0;
    MeshShade shade;
    std::string gif;
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc < kTrailing + 2) fatal_error(usage());
    CommandLine c;
    char** tail = argv + argc - kTrailing;
    const char* scale = tail[0];
    if (scale[0] == '-') {
        c.size = lenient_integer(scale + 1);
        if (c.size < 1 || c.size > kMaxFrameSide) fatal_error("bad size.");
    } else {
        c.scale = argument_real(scale);
        if (!(c.scale > 0)) fatal_error("bad scale.");
    }
    c.shade = read_mesh_shade(tail + 1, kColours, kTinted, kAnim);
    if (kAnim) c.gif = argv[argc - 1];
    c.inputs.assign(argv + 1, tail);
    return c;
}

struct Scene {
    FacetList facets;
    PolylineList polylines;
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};

    // Widens the box; coordinates that are not finite are left out.
    void widen(double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) {
            if (!std::isfinite(p[a])) continue;
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
};

// Reads the inputs in argument order: "-name" a polyline file, anything else an STL file.
Scene read_scene(const CommandLine& c) {
    Scene s;
    for (const std::string& input : c.inputs) {
        if (input[0] == '-') {
            PolylineList list = read_polyline_argument(input, kTinted);
            for (Polyline& p : list) s.polylines.push_back(std::move(p));
        } else {
            FacetList list = read_stl_arguments({input}, kTinted);
            s.facets.insert(s.facets.end(), list.begin(), list.end());
        }
    }
    if (s.facets.empty()) fatal_error("no facet");
    for (const FacetNode& f : s.facets) {
        s.widen(f.x1, f.y1, f.z1);
        s.widen(f.x2, f.y2, f.z2);
        s.widen(f.x3, f.y3, f.z3);
    }
    for (const Polyline& p : s.polylines)
        for (int32_t k = 0; k < p.count; ++k) s.widen(p.x[size_t(k)], p.y[size_t(k)], p.z[size_t(k)]);
    return s;
}

// Settles the frame side and the scale: with a size the scale spreads the box diagonal over it,
// with a scale the side is the diagonal in pixels rounded up. A box without extent, or a side
// a frame cannot have, is refused ("bad size." or "bad scale.", after the argument given).
void settle_frame(CommandLine& c, const Scene& s) {
    double sum = 0;
    for (int a = 0; a < 3; ++a) sum += (s.hi[a] - s.lo[a]) * (s.hi[a] - s.lo[a]);
    const double diagonal = std::sqrt(sum);
    if (c.size > 0) {
        if (!(diagonal > 0 && std::isfinite(diagonal))) fatal_error("bad size.");
        c.scale = double(c.size) / diagonal;
    } else {
        const int64_t side = frame_side(diagonal, c.scale);
        if (side < 1) fatal_error("bad scale.");
        c.size = side;
    }
}



// Scales the painted colour of a pixel by its gradient shade (colour anim).
void tint_shade_pixel(int x, int y, double c) {
    const double level = shade_level(view_shade(), c);
    FramePlotTarget<uint8_t>& t = frame_plot_target();
    for (Raster<uint8_t>* plane : {t.red, t.green, t.blue})
        if (uint8_t* pixel = frame_plot_pixel(*plane, x, y))
            *pixel = uint8_t(int(*pixel / 255.0 * level + 0.5));
}

const DepthPixelCallback kPlot = kTinted ? frame_pixel_plot : grey_pixel_plot;

// Draws the facets that face the viewer (or lie edge-on) with the program's shading rule.
void draw_facets(const Scene& s, const MeshShade& shade, double az, double el) {
    for (const FacetNode& f : s.facets) {
        const double c =
            facet_view_cosine(az, el, f.x1, f.y1, f.z1, f.x2, f.y2, f.z2, f.x3, f.y3, f.z3);
        if (!(c >= 0)) continue;
        DepthPixelCallback callback = kPlot;
        if (kGradient) {
            callback = nullptr;
        } else if (kPaintThenShade) {
            const auto rgb = facet_colour(f.attribute, shade.surface, 255.0);
            set_plot_colour(rgb[0], rgb[1], rgb[2]);
        } else if (kTinted) {
            const auto rgb = facet_colour(f.attribute, shade.surface, shade_level(shade, c));
            set_plot_colour(rgb[0], rgb[1], rgb[2]);
        } else {
            const int grey =
                int(std::pow(c, 1 / shade.gamma) * (255 - shade.bias) + shade.bias + 0.5);
            set_plot_colour(grey, grey, grey);
        }
        depth_raster_triangle(f.x1, f.y1, f.z1, f.x2, f.y2, f.z2, f.x3, f.y3, f.z3, callback);
    }
    if (kGradient) shade_depth_map(az, el, depth_shade_plot);
    if (kPaintThenShade) shade_depth_map(az, el, tint_shade_pixel);
}

void draw_polylines(const Scene& s) {
    for (const Polyline& p : s.polylines) {
        if (kTinted) set_plot_colour(p.red, p.green, p.blue);
        else set_plot_colour(p.grey, p.grey, p.grey);
        if (p.count == 1) {
            zbuf_plot_point(p.x[0], p.y[0], p.z[0], kPlot);
            continue;
        }
        for (size_t k = 1; k < size_t(p.count); ++k)
            depth_raster_line(p.x[k - 1], p.y[k - 1], p.z[k - 1], p.x[k], p.y[k], p.z[k], kPlot);
    }
}

// The box the raster is fitted to for a view: the world box, or, when the view looks straight
// along an axis on which the box has no extent (a flat mesh seen face-on), the box thickened
// along that axis. Every point of such a box would fall on the far end of the depth range,
// which marks empty pixels, and the view would come out blank; thickening along the view
// direction leaves the pixel mapping as it is and puts the mesh in the middle of the range.
void depth_box(const Scene& s, double az, double el, double lo[3], double hi[3]) {
    const double d[3] = {std::cos(az) * std::cos(el), std::sin(az) * std::cos(el), std::sin(el)};
    double depth = 0, diagonal = 0;
    for (int a = 0; a < 3; ++a) {
        lo[a] = s.lo[a], hi[a] = s.hi[a];
        depth += std::fabs(d[a]) * (hi[a] - lo[a]);
        diagonal += (hi[a] - lo[a]) * (hi[a] - lo[a]);
    }
    if (depth > 0) return;
    const double margin = std::sqrt(diagonal) * 1e-6;
    for (int a = 0; a < 3; ++a)
        if (hi[a] == lo[a]) lo[a] -= margin, hi[a] += margin;
}

// Draws one view into the frame.
void draw_view(FramePlanes& frame, const CommandLine& c, const Scene& s, double az_degrees,
               double el_degrees) {
    const double az = radians(az_degrees), el = radians(el_degrees);
    double w = 0, h = 0;
    projected_box_extent(az, el, s.lo[0], s.lo[1], s.lo[2], s.hi[0], s.hi[1], s.hi[2], &w, &h);
    const int32_t size = int32_t(c.size);
    const int32_t W = int32_t(std::max<int64_t>(0, frame_side(w, c.scale)));
    const int32_t H = int32_t(std::max<int64_t>(0, frame_side(h, c.scale)));
    frame.begin(c.shade.background, (size - W) / 2, (size + H) / 2 - 1);
    double lo[3], hi[3];
    depth_box(s, az, el, lo, hi);
    if (!depth_raster_begin(W, H, az, el, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]))
        fatal_error("rendering memory allocation error.");
    draw_facets(s, c.shade, az, el);
    draw_polylines(s);
    if (c.shade.edges) {
        set_plot_colour(c.shade.foreground[0], c.shade.foreground[1], c.shade.foreground[2]);
        draw_box_edges(s.lo, s.hi, kPlot);
    }
    depth_raster_end();
}

}  // namespace

static int run(int argc, char** argv) {
    CommandLine command = parse_command_line(argc, argv);
    const Scene scene = read_scene(command);
    settle_frame(command, scene);
    view_shade() = command.shade;
    const int32_t size = int32_t(command.size);
    FramePlanes frame(size, size, kTinted);
    std::unique_ptr<AnimGif> gif;
    if (kAnim) gif = std::make_unique<AnimGif>(command.gif, size, size, kTinted);

    ViewLineReader reader(stdin);
    std::string line;
    while (reader.next(line)) {
        // az el (name), or az el daz del n (pattern)
        const StepLine v = parse_step_line(line, 2, !kAnim);
        if (v.count < 1) continue;
        if (!kAnim) check_name_pattern(v.pattern);
        for (int32_t m = 0; m < v.count; ++m) {
            const double az = v.value[0] + m * v.value[2], el = v.value[1] + m * v.value[3];
            draw_view(frame, command, scene, az, el);
            if (kAnim) gif->write_frame(frame);
            else frame.write_tiff(frame_name(v.pattern, m), format("%f\t%f\n", az, el));
        }
    }
    if (gif) gif->finish();
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "cell memory allocation error.");
}
