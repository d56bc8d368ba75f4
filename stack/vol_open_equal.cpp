// vol_open_equal: 3-D opening of the object of a slice stack (the voxels whose value a range
// list selects): L layers of erosion with the six face neighbours, then L layers of dilation.
// Prints the box of the object after reading and after each stage and, with an output
// directory, writes the result as 1-bit slices named as the input slices. An object too thin
// for L layers (2L at least one extent of its box) or an erosion layer that leaves nothing
// ends the run with "missing object area.". The erosion shrinks the box before the dilation
// grows it back, so no margin is needed; the run is the one the opening and closing programs
// share (common/open_close).
#include "open_close.h"

int main(int argc, char** argv) {
    const OpenCloseProgram program{
        "usage : vol_open_equal orgDir nameFile rangeList layers {newDir}",
        /*two_counts=*/false, /*dilate_first=*/false, /*checks=*/true,
        /*final_box_output=*/false};
    return run_open_close(program, argc, argv);
}
