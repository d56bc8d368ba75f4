// The opening and closing programs of slice stacks (vol_open_equal, vol_open_unequal,
// vol_close_equal, vol_close_unequal): one run shared by the four, set apart by the row of
// settings each program passes.
//
// A run reads the object (the voxels whose value a range list selects) into a BitPlaneVolume
// inside a margin of P clear voxels, prints its box, runs two stages of layers (dilation and
// erosion with the six face neighbours, BitMorphology), printing the box after each, and, with
// an output directory, writes the result as 1-bit slices: either one per input slice, named as
// the input slice, or the final box only, numbered from 0.
#pragma once

// What sets one program of the family apart.
struct OpenCloseProgram {
    const char* usage;     // the usage line, also the message of a wrong argument count
    bool two_counts;       // counts "first-stage second-stage" instead of one for both
    bool dilate_first;     // closing (dilation, then erosion) rather than opening
    bool checks;           // the size check before the stages and after each erosion layer
    bool final_box_output; // writes the final box, numbered, instead of the whole stack
};

// Runs the program on its command line; returns the exit status (0), every failure ending the
// program through fatal_error.
int run_open_close(const OpenCloseProgram& program, int argc, char** argv);
