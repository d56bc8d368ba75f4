// trigon_vista_tinted: bird's-eye views of a coloured trigon-file set (the precomputed faces
// of a voxel object, "<TF>.<face>_m") into one multi-image GIF, every setting on the command
// line. Two builds of one command line differ in shading:
// - trigon_vista_tinted: every trigon drawn in its stored colour, then every drawn pixel
//   scaled by the shade of the depth map's normal there;
// - trigon_vista_tinted_flat (FLAT_SHADING=1): every trigon drawn in its colour scaled by the
//   shade of its face direction.
// The set is read and checked as a whole before anything is drawn. The GIF is grey while the
// set's colours, the background and the foreground are grey.
#include <array>
#include <string>

#include "error/error.h"
#include "render/trigon_set.h"
#include "views/common/cmdline_view.h"
#include "views/common/trigon_draw.h"

#ifndef FLAT_SHADING
#define FLAT_SHADING 0
#endif

namespace {

constexpr bool kFlat = FLAT_SHADING != 0;

constexpr ViewArgumentLayout kLayout = {
    11, 2, 3,
    "usage : trigon_vista_tinted TF {unitX unitY unitZ} {size}\n"
    "                 gamma bias bgR bgG bgB fgR fgG fgB GIF"};

// Scales the drawn pixel of every plane by the shade of cosine c (each plane once; in grey
// mode the three planes are one).
void color_shade_plot(int x, int y, double cosine) {
    const double s = shade_level(view_shade(), cosine) / 255;
    FramePlotTarget<uint8_t>& target = frame_plot_target();
    Raster<uint8_t>* planes[3] = {target.red, target.green, target.blue};
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && planes[i] == planes[0]) break;
        if (uint8_t* pixel = frame_plot_pixel(*planes[i], x, y)) *pixel = uint8_t(int(*pixel * s + 0.5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const ViewArguments args = split_view_arguments(argc, argv, kLayout);
    const TrigonSetSize set = read_checked_trigon_set_size(argv[1], true);
    TrigonSet lists;
    bool grey = true;
    read_trigon_set(argv[1], lists, &grey);
    std::array<double, 3> units = check_units(args);
    const int32_t size = settle_frame_size(args, set.width, set.height, set.slices, units);
    const ShadeSettings& shade = view_shade() = check_shade_settings(args, 3);
    grey = grey && settings_are_grey(shade);

    ViewFrameOutput output(size, grey, args.gif);
    const std::array<double, 3> extent{set.width * units[0], set.height * units[1],
                                       set.slices * units[2]};
    render_views(output, extent, shade, frame_pixel_plot, [&](double az, double el) {
        if (kFlat) {
            draw_trigons_flat(lists, units, az, el, shade);
        } else {
            draw_trigons_stored(lists, units, az, el);
            shade_depth_map(az, el, color_shade_plot);
        }
    });
    output.finish();
    return 0;
}
