/*
 * Wraps raw coordinate arrays as a point source and forwards to the inlined templates, so both
 * forms give the same results.
 */
#include "hull/orient.h"

Int128 orient_3d_exact(uint64_t i, uint64_t j, uint64_t k, const int32_t* x, const int32_t* y,
                       const int32_t* z) {
    // The names can be null here because det3() reads coordinates alone.
    return orient::det3(orient::PointArrays{x, y, z, nullptr}, i, j, k);
}

int orient_2d_exact(uint64_t a, uint64_t b, uint64_t c, const int32_t* P, const int32_t* Q) {
    // P and Q play the parts of x and y.
    return orient::exact_2d(orient::PointArrays{P, Q, nullptr, nullptr}, a, b, c, 0, 1);
}

int orient_2d_sos(uint64_t a, uint64_t b, uint64_t c, const int32_t* x, const int32_t* y,
                  const uint64_t* name) {
    // z stays null because even the tie-break reads only x and y; it needs the names to order the
    // points.
    return orient::sos_2d(orient::PointArrays{x, y, nullptr, name}, a, b, c);
}

int orient_tetrahedron(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, const int32_t* x,
                       const int32_t* y, const int32_t* z, const uint64_t* name) {
    return orient::tetrahedron(orient::PointArrays{x, y, z, name}, p0, p1, p2, p3);
}
