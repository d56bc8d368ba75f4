// vol_outer_peel_spatial: removes T layers from the outer surface of the object of a slice
// stack (the voxels whose value a range list selects) while keeping its inside: the cavities
// (background that six-neighbour paths through background do not join to the outside of the
// object's box) are filled first, then T erosion layers with the six face neighbours peel the
// filled object, outside the box counting as background. Prints the box of the object and of
// the result and, with an output directory, writes the result as 1-bit slices named as the
// input slices.
//
// The object is held bit-packed (one bit per voxel, no margin); the cavities are found with
// one plane of 32-bit labels and a union-find table sized by a counting pass
// (common/enclosed_fill), and the layers are word-parallel erosions (common/bit_morphology).
#include <cstdio>
#include <string>

#include "bit_morphology.h"
#include "bit_plane_volume.h"
#include "enclosed_fill.h"
#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "stack_command.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

constexpr const char* kUsage =
    "usage : vol_outer_peel_spatial orgDir nameFile rangeList thickness {newDir}";

int main(int argc, char** argv) {
    const StackCommand command = parse_stack_command(kUsage, 1, argc, argv);
    const SliceList list = read_slice_list(command.org_dir, command.name_file);
    const RangeFlags flags = parse_range_list(command.range_list, 65535);
    const int64_t thickness = lenient_integer(command.counts[0].c_str());
    if (thickness < 0) fatal_error("bad thickness.");

    BitPlaneVolume volume(list.max_width, list.max_height, static_cast<int64_t>(list.count()));
    SliceImage image = make_slice_image(list.max_width, list.max_height);
    VoxelBox box = load_stack_bits(volume, list, flags, image);
    if (box.empty()) fatal_error("no object area.");
    std::fputs(box_line(box).c_str(), stdout);
    if (too_thin(box, thickness)) fatal_error("missing object area.");
    if (!command.new_dir) image = SliceImage();

    {
        LabelStore labels = LabelStore::plane(volume.columns(), volume.rows(),
                                              "no allocatable memory for last.");
        const uint32_t count = count_outside_labels(volume, labels);
        fill_enclosed(volume, box, labels, count);
    }
    BitMorphology morphology(volume, "no allocatable memory for last.");
    for (int64_t layer = 0; layer < thickness; ++layer) {
        morphology.erode(volume, box);
        if (box.empty()) fatal_error("missing object area.");
    }
    std::fputs(box_line(box).c_str(), stdout);

    if (command.new_dir)
        for (size_t z = 0; z < list.count(); ++z) {
            extract_plane(volume, static_cast<int32_t>(z), 0, 0, image);
            write_tiff(*command.new_dir + "/" + std::string(list.name(z)), image.width(),
                       image.height(), 1, image);
        }
    return 0;
}
