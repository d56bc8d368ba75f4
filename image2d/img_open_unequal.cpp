// img_open_unequal: `erosion` erosion steps, then `dilation` dilation steps with the
// 4-neighbour cross on the object of a grey image (the pixels whose value a range list
// selects). Prints the object's box, the box after the erosions and the box of the result;
// with an output path it writes the result's box only, as a 1-bit image. The size check and
// "missing object area." are those of img_open_equal, with the erosion count.
//
// The image is held inside a margin of dilation - erosion pixels (when positive), the most the
// result can reach past the object's box (common/plane_morphology.h).
#include "error/error.h"
#include "plane_morphology.h"

namespace {

int run(int argc, char** argv) {
    return run_open_close(
        {"usage : img_open_unequal orgTIFF rangeList erosion dilation {newTIFF}", true, false,
         true},
        argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "no allocatable memory for cell.");
}
