// mesh_orbit_{mono,tinted}_{stills,anim}: an STL mesh turning about an axis. Each line of the
// script on the standard input names an axis through the fixed origin and one rotation angle or
// a run of angles; every angle gives one frame of the turned object seen from the fixed view,
// shaded in grey or in colour and framed by the fixed cube that holds the object in every
// rotation and by the rotation axis. The frames are TIFF files named by the script (stills) or
// the images of one GIF (anim); all have one size, so they form a steady animation.
//
// One source, four programs (TINTED, ANIM) and two shading builds of the grey ones (FLAT):
// - gradient (grey, the default): every pixel shaded from the depth gradient of the frame;
// - flat (FLAT=1, and the colour programs): every facet shaded by its cosine to the view; a
//   colour facet takes its STL colour (attribute bit 15) or the surface colour.
// The cube and the axis are drawn last, depth-tested and unshaded.
#include <cmath>
#include <memory>
#include <string>

#include "error/error.h"
#include "views/mesh/mesh_cmdline.h"
#include "views/mesh/orbit_view.h"

#ifndef TINTED
#define TINTED 0
#endif
#ifndef ANIM
#define ANIM 0
#endif
#ifndef FLAT
#define FLAT 0
#endif

namespace {

constexpr bool kTinted = TINTED != 0;
constexpr bool kAnim = ANIM != 0;
constexpr bool kGradient = !kTinted && FLAT == 0;

constexpr int kColours = kTinted ? 3 : 1;
// xO yO zO lon lat scale, gamma bias, background, foreground, surface colour, GIF.
constexpr int kTrailing = 6 + 2 + 2 * kColours + (kTinted ? 3 : 0) + (kAnim ? 1 : 0);

const char* usage() {
    if (!kTinted && !kAnim)
        return "usage : mesh_orbit_mono_stills STL_files xO yO zO lon lat scale gamma bias bg fg";
    if (!kTinted)
        return "usage : mesh_orbit_mono_anim STL_files xO yO zO lon lat scale gamma bias bg fg "
               "GIF";
    if (!kAnim)
        return "usage : mesh_orbit_tinted_stills STL_files xO yO zO lon lat \\\n"
               "                           scale gamma bias bgR bgG bgB fgR fgG fgB scR scG scB";
    return "usage : mesh_orbit_tinted_anim STL_files xO yO zO lon lat \\\n"
           "                               scale gamma bias \\\n"
           "                               bgR bgG bgB fgR fgG fgB scR scG scB GIF";
}



const DepthPixelCallback kPlot = kTinted ? frame_pixel_plot : grey_pixel_plot;

// Draws the turned facets that face the viewer, with the build's shading.
void draw_facets(const FacetList& facets, const OrbitView& view, const OrbitRotation& rotation,
                 const MeshShade& shade) {
    for (const FacetNode& f : facets) {
        const TurnedFacet t = turn_facet(rotation, view, f);
        const double c = facet_view_cosine(view.lon, view.lat, t.p[0][0], t.p[0][1], t.p[0][2],
                                           t.p[1][0], t.p[1][1], t.p[1][2], t.p[2][0],
                                           t.p[2][1], t.p[2][2]);
        if (!(c >= 0)) continue;
        DepthPixelCallback callback = kPlot;
        if (kGradient) {
            callback = nullptr;
        } else if (kTinted) {
            const auto rgb = facet_colour(f.attribute, shade.surface, shade_level(shade, c));
            set_plot_colour(rgb[0], rgb[1], rgb[2]);
        } else {
            const int grey =
                int(std::pow(c, 1 / shade.gamma) * (255 - shade.bias) + (shade.bias + 0.5));
            set_plot_colour(grey, grey, grey);
        }
        depth_raster_triangle(t.p[0][0], t.p[0][1], t.p[0][2], t.p[1][0], t.p[1][1], t.p[1][2],
                              t.p[2][0], t.p[2][1], t.p[2][2], callback);
    }
    if (kGradient) shade_depth_map(view.lon, view.lat, depth_shade_plot);
}

}  // namespace

static int run(int argc, char** argv) {
    if (argc < kTrailing + 2) fatal_error(usage());
    char** tail = argv + argc - kTrailing;
    OrbitView view = read_orbit_arguments(tail);
    const MeshShade shade = read_mesh_shade(tail + 6, kColours, kTinted, false);
    view_shade() = shade;
    const FacetList facets = read_stl_arguments({argv + 1, tail}, kTinted);
    size_orbit_frame(view, facets);
    FramePlanes frame(view.width, view.height, kTinted);
    std::unique_ptr<AnimGif> gif;
    if (kAnim) gif = std::make_unique<AnimGif>(argv[argc - 1], view.width, view.height, kTinted);

    ViewLineReader reader(stdin);
    std::string text;
    while (reader.next(text)) {
        const OrbitLine line = parse_orbit_line(text, !kAnim);
        if (line.count < 1) continue;
        if (!kAnim) check_name_pattern(line.pattern);
        for (int32_t k = 0; k < line.count; ++k) {
            const double theta = k * line.step + line.start;
            frame.begin(shade.background, 0, view.height - 1);
            begin_orbit_raster(view);
            draw_facets(facets, view, orbit_rotation(line.a1, line.a2, theta), shade);
            if (shade.edges) {
                set_plot_colour(shade.foreground[0], shade.foreground[1], shade.foreground[2]);
                draw_cube_and_axis(view, line, kPlot);
            }
            depth_raster_end();
            if (kAnim) gif->write_frame(frame);
            else frame.write_tiff(frame_name(line.pattern, k), orbit_description(view, line, theta));
        }
    }
    if (gif) gif->finish();
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "cell memory allocation error.");
}
