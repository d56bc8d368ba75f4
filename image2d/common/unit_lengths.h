// The pixel sizes of the moment programs: positive, finite reals read leniently.
#pragma once

#include <cmath>

#include "error/error.h"
#include "text/numbers.h"

inline double parse_unit_length(const char* text) {
    const double unit = lenient_real(text);
    if (!(unit > 0) || !std::isfinite(unit)) fatal_error("bad unit length.");
    return unit;
}
