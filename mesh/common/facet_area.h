// The doubled area |K| of a facet, K = (B - A) x (C - A), as the histogram and census programs
// measure it: edge differences and the components of K in single precision, the length in
// double.
#pragma once

#include <cmath>

#include "stl_format.h"

inline double doubled_area_f32(const StlFacet& f) {
    const float* v = f.v;
    const float ux = v[3] - v[0], uy = v[4] - v[1], uz = v[5] - v[2];
    const float wx = v[6] - v[0], wy = v[7] - v[1], wz = v[8] - v[2];
    const double kx = uy * wz - uz * wy, ky = uz * wx - ux * wz, kz = ux * wy - uy * wx;
    return std::sqrt(kx * kx + ky * ky + kz * kz);
}
