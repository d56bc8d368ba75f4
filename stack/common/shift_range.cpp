/*
 * Reads a displacement range and accepts it only if every shift overlaps: lengths 5 and 3 allow -2
 * to 4.
 */
#include "shift_range.h"

#include "error/error.h"
#include "lenient_number.h"

ShiftRange read_shift_range(const char* first, const char* last, int64_t a, int64_t b) {
    const ShiftRange range{lenient_int(first), lenient_int(last)};
    if (!shift_range_valid(a, b, range)) fatal_error("bad range of distance.");
    return range;
}
