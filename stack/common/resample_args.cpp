#include "resample_args.h"

#include <cmath>

#include "argument_numbers.h"
#include "error/error.h"

void convert_block_sizes(char** texts, int count, double out[3]) {
    for (int axis = 0; axis < 3; ++axis) {
        const double value = argument_real(texts[count == 1 ? 0 : axis]);
        if (!(value >= 1.0) || !std::isfinite(value)) fatal_error("bad block size.");
        out[axis] = value;
    }
}
