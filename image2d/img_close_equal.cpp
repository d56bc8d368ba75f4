// img_close_equal: closing of the object of a grey image (the pixels whose value a range list
// selects) with the 4-neighbour cross: `layers` dilation steps, then `layers` erosion steps.
// Prints the object's box, the box after the dilations (which may reach past the image) and
// the box of the result; with an output path it writes the result as a 1-bit image of the
// input's size.
//
// The image is held inside a margin of `layers` pixels so that the dilations never leave it;
// both stages run on distance maps of the current box (common/plane_morphology.h).
#include "error/error.h"
#include "plane_morphology.h"

namespace {

int run(int argc, char** argv) {
    return run_open_close({"usage : img_close_equal orgTIFF rangeList layers {newTIFF}", false,
                           true, false},
                          argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "no allocatable memory for cell.");
}
