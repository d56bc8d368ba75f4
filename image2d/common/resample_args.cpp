/*
 * The resampling arguments are checked here, and a bad one ends the program before it can be used
 * as a size or divisor.
 */
#include "resample_args.h"

#include <cmath>

#include "error/error.h"
#include "text/numbers.h"

void check_resample_count(int argc, const char* usage) {
    if (argc != 4 && argc != 5) fatal_error(usage);
}

double read_block_factor(const char* word) {
    const double factor = lenient_real(word);
    // Written as a negated comparison so that NaN fails too.
    if (!(factor >= 1) || !std::isfinite(factor)) fatal_error("bad block size.");
    return factor;
}

int64_t read_block_count(const char* word) {
    const int64_t count = lenient_integer(word);
    if (count < 1) fatal_error("bad block size.");
    return count;
}

int32_t resampled_size(double count) {
    // The range is checked before the cast, which then drops the fraction: 7.9 gives 7.
    if (!(count >= 1) || count > 2147483647.0) fatal_error("bad image size.");
    return static_cast<int32_t>(count);
}
