/*
 * Turns the command line into a slice list, three sizes and an output directory, or ends the
 * program.
 */
#include "resample_args.h"

#include <cmath>

#include "error/error.h"
#include "text/numbers.h"

ResampleArguments parse_resample_arguments(int argc, char** argv, const char* usage) {
    if (argc != 5 && argc != 7) fatal_error(usage);
    ResampleArguments arguments{read_slice_list(argv[1], argv[2]), {}, argv[argc - 1]};
    for (int axis = 0; axis < 3; ++axis) {
        // With 5 arguments argv[3] serves every axis; with 7, argv[3] to argv[5] serve x, y and z.
        const double value = lenient_real(argv[argc == 5 ? 3 : 3 + axis]);
        // The negated comparison also refuses NaN.
        if (!(value >= 1.0) || !std::isfinite(value)) fatal_error("bad block size.");
        arguments.size[axis] = value;
    }
    return arguments;
}
