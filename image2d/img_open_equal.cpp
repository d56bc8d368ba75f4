// img_open_equal: opening of the object of a grey image (the pixels whose value a range list
// selects) with the 4-neighbour cross: `layers` erosion steps, then `layers` dilation steps.
// Prints the object's box, the box after the erosions and the box of the result; with an
// output path it writes the result as a 1-bit image of the input's size. An object whose box
// is at most 2 * layers + 1 pixels wide or high, or that the erosions remove, is refused with
// "missing object area.".
//
// The result stays inside the object's box, so no margin is needed; both stages run on
// distance maps of the current box (common/plane_morphology.h).
#include "error/error.h"
#include "plane_morphology.h"

namespace {

int run(int argc, char** argv) {
    return run_open_close({"usage : img_open_equal orgTIFF rangeList layers {newTIFF}", false,
                           false, false},
                          argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "no allocatable memory for last.");
}
