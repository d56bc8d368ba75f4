// trigon_vista_mono: bird's-eye views of a one-colour trigon-file set (the precomputed faces
// of a voxel object, "<TF>.<face>_s") into one multi-image grey GIF, every setting on the
// command line. The trigons the view sees fill the depth raster; every drawn pixel is then
// shaded from the depth map's normal, and the box edges drawn on top. The set is read and
// checked as a whole before anything is drawn.
#include <array>
#include <string>

#include "error/error.h"
#include "render/trigon_set.h"
#include "views/common/cmdline_view.h"
#include "views/common/trigon_draw.h"

namespace {

constexpr ViewArgumentLayout kLayout = {
    7, 2, 1, "usage : trigon_vista_mono TF {unitX unitY unitZ} {size} gamma bias bg fg GIF"};

}  // namespace

int main(int argc, char** argv) {
    const ViewArguments args = split_view_arguments(argc, argv, kLayout);
    const TrigonSetSize set = read_checked_trigon_set_size(argv[1], false);
    BinaryTrigonSet lists;
    read_trigon_set(argv[1], lists);
    std::array<double, 3> units = check_units(args);
    const int32_t size = settle_frame_size(args, set.width, set.height, set.slices, units);
    const ShadeSettings& shade = view_shade() = check_shade_settings(args, 1);

    ViewFrameOutput output(size, true, args.gif);
    const std::array<double, 3> extent{set.width * units[0], set.height * units[1],
                                       set.slices * units[2]};
    render_views(output, extent, shade, grey_pixel_plot, [&](double az, double el) {
        draw_trigons_depth(lists, units, az, el);
        shade_depth_map(az, el, depth_shade_plot);
    });
    output.finish();
    return 0;
}
