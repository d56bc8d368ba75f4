// img_outer_peel: fills the holes of the object of a grey image (the pixels whose value a
// range list selects; a hole is background that no 4-neighbour path through background joins
// to the outside of the object's box), then removes `thickness` layers from the filled
// object's outer boundary with erosion steps of the 4-neighbour cross. Prints the object's box
// and the box of the result and, with an output path, writes the result as a 1-bit image of
// the input's size. An object whose box is at most 2 * thickness + 1 pixels wide or high, or
// that the erosions remove, is refused with "missing object area.".
//
// The holes are labelled in one scan of the box with a union-find table over provisional
// labels, label 1 standing for the outside, and filled by a replay of that scan
// (stack/common/enclosed_fill.h, shared with the slice-by-slice peeling of stacks); the
// erosions run on a distance map of the box (common/plane_morphology.h).
#include <cstdio>

#include "enclosed_fill.h"
#include "error/error.h"
#include "image_frame.h"
#include "plane_morphology.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage = "usage : img_outer_peel orgTIFF rangeList thickness {newTIFF}";

int run(int argc, char** argv) {
    expect_arguments(argc, 3, 4, kUsage);
    const RangeFlags flags = object_selection(argv[2]);
    const int64_t thickness = lenient_integer(argv[3]);
    if (thickness < 0) fatal_error("bad thickness.");
    const char* output = argc == 5 ? argv[4] : nullptr;

    ImageRows image = read_tiff_image(argv[1]);
    LabelStore labels = LabelStore::line(image.width(), "no allocatable memory for last.");
    VoxelBox box = binarise(image, flags, 0, 0, image.width(), image.height());
    const uint32_t links = count_outside_labels(image, labels);
    if (box.empty()) fatal_error("no object area.");
    std::fputs(plane_box_line(box).c_str(), stdout);
    if (too_narrow(box, thickness)) fatal_error("missing object area.");

    fill_enclosed(image, box, labels, links);
    box = erode_steps(image, box, thickness);
    if (box.empty()) fatal_error("missing object area.");
    std::fputs(plane_box_line(box).c_str(), stdout);
    if (output) write_tiff(output, image.width(), image.height(), 1, image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "no allocatable memory for cell.");
}
