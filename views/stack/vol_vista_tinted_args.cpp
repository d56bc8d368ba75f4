// vol_vista_tinted_args: bird's-eye views of the voxels of a slice stack whose values a colour
// file lists, into one multi-image GIF, every setting on the command line.
//
// The exposed voxel faces are extracted once, merged per plane and colour into coloured
// trigons; each view draws the list of each axis that faces the viewer, every trigon flat in
// its colour scaled by the shade of its face direction, then the box edges. The GIF is grey
// (one global ramp, frames without tables) while background, foreground and every listed
// colour are grey, else every frame carries its own colour table.
#include <array>
#include <string>

#include "error/error.h"
#include "lists/slice_list.h"
#include "render/color_file.h"
#include "render/trigon_set.h"
#include "views/common/cmdline_view.h"
#include "views/common/trigon_draw.h"

namespace {

constexpr ViewArgumentLayout kLayout = {
    13, 4, 3,
    "usage : vol_vista_tinted_args directory nameFile colorFile\n"
    "                 {unitX unitY unitZ} {size}\n"
    "                 gamma bias bgR bgG bgB fgR fgG fgB GIF"};

}  // namespace

int main(int argc, char** argv) {
    const ViewArguments args = split_view_arguments(argc, argv, kLayout);
    const SliceList list = read_slice_list(argv[1], argv[2]);
    const int32_t X = list.max_width, Y = list.max_height, Z = int32_t(list.count());
    ValueColorTable colors;
    read_color_file(argv[3], colors);
    std::array<double, 3> units = check_units(args);
    const int32_t size = settle_frame_size(args, X, Y, Z, units);
    const ShadeSettings shade = check_shade_settings(args, 3);
    bool grey = settings_are_grey(shade);

    TrigonSet lists;
    extract_trigons_color(list.paths, X, Y, Z, colors.state.data(), colors.red.data(),
                          colors.green.data(), colors.blue.data(), &grey, lists);

    ViewFrameOutput output(size, grey, args.gif);
    const std::array<double, 3> extent{X * units[0], Y * units[1], Z * units[2]};
    render_views(output, extent, shade, frame_pixel_plot,
                 [&](double az, double el) { draw_trigons_flat(lists, units, az, el, shade); });
    output.finish();
    return 0;
}
