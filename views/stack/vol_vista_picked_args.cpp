// vol_vista_picked_args: bird's-eye views of the voxels of a slice stack whose values a range
// list selects, into one multi-image grey GIF, every setting on the command line.
//
// The exposed voxel faces are extracted once, merged per plane into one-colour trigons; each
// view draws the list of each axis that faces the viewer in one grey level per face
// direction, then the box edges.
#include <array>
#include <string>

#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "render/trigon_set.h"
#include "views/common/cmdline_view.h"
#include "views/common/trigon_draw.h"

namespace {

constexpr ViewArgumentLayout kLayout = {
    9, 4, 1,
    "usage : vol_vista_picked_args directory nameFile rangeList\n"
    "                 {unitX unitY unitZ} {size} gamma bias bg fg GIF"};

}  // namespace

int main(int argc, char** argv) {
    const ViewArguments args = split_view_arguments(argc, argv, kLayout);
    const SliceList list = read_slice_list(argv[1], argv[2]);
    const int32_t X = list.max_width, Y = list.max_height, Z = int32_t(list.count());
    const RangeFlags flags = parse_range_list(argv[3], 65535);
    std::array<double, 3> units = check_units(args);
    const int32_t size = settle_frame_size(args, X, Y, Z, units);
    const ShadeSettings shade = check_shade_settings(args, 1);

    BinaryTrigonSet lists;
    extract_trigons_binary(list.paths, X, Y, Z, flags.data(), lists);

    ViewFrameOutput output(size, true, args.gif);
    const std::array<double, 3> extent{X * units[0], Y * units[1], Z * units[2]};
    render_views(output, extent, shade, grey_pixel_plot,
                 [&](double az, double el) { draw_trigons_grey(lists, units, az, el, shade); });
    output.finish();
    return 0;
}
