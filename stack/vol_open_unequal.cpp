// vol_open_unequal: 3-D erosion and then dilation of the object of a slice stack (the voxels
// whose value a range list selects) by separate layer counts E and D, with the six face
// neighbours. Prints the box of the object after reading and after each stage and, with an
// output directory, writes the final box of the result as 1-bit slices numbered from 0. An
// object too thin for E layers (2E at least one extent of its box) or an erosion layer that
// leaves nothing ends the run with "missing object area.". The margin holds what the
// dilation adds beyond the erosion (D - E voxels when D > E); the run is the one the opening
// and closing programs share (common/open_close).
#include "open_close.h"

int main(int argc, char** argv) {
    const OpenCloseProgram program{
        "usage : vol_open_unequal orgDir nameFile rangeList erosion dilation {newDir}",
        /*two_counts=*/true, /*dilate_first=*/false, /*checks=*/true,
        /*final_box_output=*/true};
    return run_open_close(program, argc, argv);
}
