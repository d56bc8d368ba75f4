// The command line of the resampling programs: orgDir nameFile, one real block size or
// factor for all three axes or one per axis, newDir.
#pragma once

#include <string>

#include "lists/slice_list.h"

struct ResampleArguments {
    SliceList list;
    double size[3];      // per axis x, y, z
    std::string output;  // the output directory
};

// Checks the argument count (5 or 7 with the program name, else the usage text), reads the
// stack's slice list, then converts the sizes as atof does, checking them in the order x, y,
// z: a value below 1 (or not a finite number) ends the run with "bad block size.".
ResampleArguments parse_resample_arguments(int argc, char** argv, const char* usage);
