// vol_close_equal: 3-D closing of the object of a slice stack (the voxels whose value a range
// list selects): L layers of dilation with the six face neighbours, then L layers of erosion.
// Prints the box of the object after reading and after each stage and, with an output
// directory, writes the result as 1-bit slices named as the input slices. The object is held
// bit-packed inside a margin of L clear voxels, so the dilation never runs out of room; the
// run is the one the opening and closing programs share (common/open_close).
#include "open_close.h"

int main(int argc, char** argv) {
    const OpenCloseProgram program{
        "usage : vol_close_equal orgDir nameFile rangeList layers {newDir}",
        /*two_counts=*/false, /*dilate_first=*/true, /*checks=*/false,
        /*final_box_output=*/false};
    return run_open_close(program, argc, argv);
}
