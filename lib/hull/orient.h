// Exact orientation predicates of the convex hull on int32 points, with a symbolic perturbation
// keyed on the points' unsigned 64-bit names so that the perturbed predicates never answer 0.
//
// Points are indices into coordinate arrays. Every sign is exact for the full int32 range: the
// values are formed in 64-bit and 128-bit integer arithmetic, and the floating-point filter in
// front of the 3-D test only decides when its error bound proves the sign.
//
// The perturbation moves coordinate c of the point of name rank k by e^(2^(c N + k)) for an
// infinitesimal e (c = 0, 1, 2 for x, y, z; N points): the x moves of all points outweigh the
// y moves, which outweigh the z moves, and smaller names move further. The tie-break terms
// below are the leading coefficients of the perturbed determinants in that order, so all
// predicates answer for one and the same perturbed point set.
#pragma once

#include <cstdint>

using Int128 = __int128;

// The exact product of two int32 values.
inline int64_t multiply_exact(int32_t a, int32_t b) { return int64_t(a) * int64_t(b); }

// The exact determinant of the 3 x 3 matrix whose rows are (x, y, z) of points i, j and k
// (at most 2^96 in magnitude).
Int128 orient_3d_exact(uint64_t i, uint64_t j, uint64_t k, const int32_t* x, const int32_t* y,
                       const int32_t* z);

// The exact sign of (P[b] - P[a])(Q[c] - Q[a]) - (Q[b] - Q[a])(P[c] - P[a]): +1 when a, b, c
// turn counter-clockwise in the (P, Q) plane, -1 clockwise, 0 when collinear.
int orient_2d_exact(uint64_t a, uint64_t b, uint64_t c, const int32_t* P, const int32_t* Q);

// The perturbed orientation of a, b, c in the (x, y) plane: +1 or -1, never 0; exchanging two
// arguments negates it.
int orient_2d_sos(uint64_t a, uint64_t b, uint64_t c, const int32_t* x, const int32_t* y,
                  const uint64_t* name);

// The perturbed sign of det(p1 - p0, p2 - p0, p3 - p0): +1 when p3 lies on the side of the
// plane through p0, p1, p2 from which they appear counter-clockwise, -1 otherwise, never 0;
// exchanging two arguments negates it.
int orient_tetrahedron(uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3, const int32_t* x,
                       const int32_t* y, const int32_t* z, const uint64_t* name);

// The same predicates over any point source that offers coord(i, axis) (axis 0, 1, 2 for x, y,
// z) and key(i) (the name), inlined for the hull's inner loops.
namespace orient {

// Points held as separate coordinate and name arrays.
struct PointArrays {
    const int32_t* x;
    const int32_t* y;
    const int32_t* z;
    const uint64_t* name;
    int64_t coord(uint64_t i, int axis) const { return axis == 0 ? x[i] : axis == 1 ? y[i] : z[i]; }
    uint64_t key(uint64_t i) const { return name[i]; }
};

inline int sign_of(int64_t v) { return (v > 0) - (v < 0); }
inline int sign_of(Int128 v) { return (v > 0) - (v < 0); }

template <class Points>
int exact_2d(const Points& pts, uint64_t a, uint64_t b, uint64_t c, int p, int q) {
    const int64_t pb = pts.coord(b, p) - pts.coord(a, p), qb = pts.coord(b, q) - pts.coord(a, q);
    const int64_t pc = pts.coord(c, p) - pts.coord(a, p), qc = pts.coord(c, q) - pts.coord(a, q);
    return sign_of(Int128(pb) * qc - Int128(qb) * pc);
}

// Compare-exchange of two point indices by name, flipping the parity on an exchange.
template <class Points>
inline void order_by_name(const Points& pts, uint64_t& p, uint64_t& q, int& parity) {
    if (pts.key(p) > pts.key(q)) {
        const uint64_t t = p;
        p = q;
        q = t;
        parity = -parity;
    }
}

// The 2-D orientation is exactly zero: the first non-zero tie-break term over the points
// sorted by name.
template <class Points>
int tie_2d(const Points& pts, uint64_t a, uint64_t b, uint64_t c) {
    int parity = 1;
    order_by_name(pts, a, b, parity);
    order_by_name(pts, b, c, parity);
    order_by_name(pts, a, b, parity);
    int value = exact_2d(pts, a, b, c, 0, 1);
    if (value == 0) value = sign_of(pts.coord(b, 1) - pts.coord(c, 1));
    if (value == 0) value = sign_of(pts.coord(c, 1) - pts.coord(a, 1));
    if (value == 0) value = sign_of(pts.coord(c, 0) - pts.coord(b, 0));
    if (value == 0) value = -1;
    return parity * value;
}

template <class Points>
inline int sos_2d(const Points& pts, uint64_t a, uint64_t b, uint64_t c) {
    const int sign = exact_2d(pts, a, b, c, 0, 1);
    return sign != 0 ? sign : tie_2d(pts, a, b, c);
}

// The 3-D determinant is exactly zero: the first non-zero tie-break term over the points
// sorted by name (t < u < r < o).
template <class Points>
int tie_3d(const Points& pts, uint64_t t, uint64_t u, uint64_t r, uint64_t o) {
    int parity = 1;
    order_by_name(pts, t, u, parity);
    order_by_name(pts, u, r, parity);
    order_by_name(pts, r, o, parity);
    order_by_name(pts, t, u, parity);
    order_by_name(pts, u, r, parity);
    order_by_name(pts, t, u, parity);
    constexpr int X = 0, Y = 1, Z = 2;
    int value = -exact_2d(pts, u, r, o, Y, Z);
    if (value == 0) value = exact_2d(pts, t, r, o, Y, Z);
    if (value == 0) value = -exact_2d(pts, t, u, o, Y, Z);
    if (value == 0) value = exact_2d(pts, u, r, o, X, Z);
    if (value == 0) value = sign_of(pts.coord(r, Z) - pts.coord(o, Z));
    if (value == 0) value = sign_of(pts.coord(o, Z) - pts.coord(u, Z));
    if (value == 0) value = -exact_2d(pts, t, r, o, X, Z);
    if (value == 0) value = sign_of(pts.coord(t, Z) - pts.coord(o, Z));
    if (value == 0) value = exact_2d(pts, t, u, o, X, Z);
    if (value == 0) value = -exact_2d(pts, u, r, o, X, Y);
    if (value == 0) value = sign_of(pts.coord(o, Y) - pts.coord(r, Y));
    if (value == 0) value = sign_of(pts.coord(u, Y) - pts.coord(o, Y));
    if (value == 0) value = sign_of(pts.coord(r, X) - pts.coord(o, X));
    if (value == 0) value = 1;
    return parity * value;
}

// The 3 x 3 determinant of the raw coordinates of points i, j, k.
template <class Points>
Int128 det3(const Points& pts, uint64_t i, uint64_t j, uint64_t k) {
    auto triple = [&pts](uint64_t a, uint64_t b, uint64_t c) {
        return Int128(multiply_exact(int32_t(pts.coord(a, 0)), int32_t(pts.coord(b, 1)))) *
               pts.coord(c, 2);
    };
    return triple(i, j, k) + triple(j, k, i) + triple(k, i, j) - triple(j, i, k) - triple(i, k, j) -
           triple(k, j, i);
}

// Behind the floating-point filter: det(p1 - p0, p2 - p0, p3 - p0) as the alternating sum of
// the four 3 x 3 determinants of the raw coordinates (at most 2^98 in magnitude), then the
// perturbation if it is zero.
template <class Points>
int exact_3d(const Points& pts, uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3) {
    const Int128 d = det3(pts, p1, p2, p3) - det3(pts, p0, p2, p3) + det3(pts, p0, p1, p3) -
                     det3(pts, p0, p1, p2);
    if (d != 0) return sign_of(d);
    return tie_3d(pts, p0, p1, p2, p3);
}

template <class Points>
inline int tetrahedron(const Points& pts, uint64_t p0, uint64_t p1, uint64_t p2, uint64_t p3) {
    const int64_t x0 = pts.coord(p0, 0), y0 = pts.coord(p0, 1), z0 = pts.coord(p0, 2);
    const int64_t ax = pts.coord(p1, 0) - x0, ay = pts.coord(p1, 1) - y0,
                  az = pts.coord(p1, 2) - z0;
    const int64_t bx = pts.coord(p2, 0) - x0, by = pts.coord(p2, 1) - y0,
                  bz = pts.coord(p2, 2) - z0;
    const int64_t cx = pts.coord(p3, 0) - x0, cy = pts.coord(p3, 1) - y0,
                  cz = pts.coord(p3, 2) - z0;
    // Differences below 2^20 in magnitude: minors below 2^41, the determinant below 2^63, so
    // 64-bit arithmetic is exact.
    constexpr uint64_t limit = uint64_t(1) << 20;
    if ((uint64_t(ax + limit) | uint64_t(ay + limit) | uint64_t(az + limit) | uint64_t(bx + limit) |
         uint64_t(by + limit) | uint64_t(bz + limit) | uint64_t(cx + limit) | uint64_t(cy + limit) |
         uint64_t(cz + limit)) < 2 * limit) {
        const int64_t d =
            ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
        if (d != 0) return d > 0 ? 1 : -1;
        return tie_3d(pts, p0, p1, p2, p3);
    }
    // Differences below 2^31 in magnitude: 2 x 2 minors below 2^63 in 64-bit arithmetic, the
    // determinant below 2^96 in 128-bit arithmetic.
    constexpr uint64_t wide = uint64_t(1) << 31;
    if ((uint64_t(ax + wide) | uint64_t(ay + wide) | uint64_t(az + wide) | uint64_t(bx + wide) |
         uint64_t(by + wide) | uint64_t(bz + wide) | uint64_t(cx + wide) | uint64_t(cy + wide) |
         uint64_t(cz + wide)) < 2 * wide) {
        const Int128 d = Int128(ax) * (by * cz - bz * cy) + Int128(ay) * (bz * cx - bx * cz) +
                         Int128(az) * (bx * cy - by * cx);
        if (d != 0) return d > 0 ? 1 : -1;
        return tie_3d(pts, p0, p1, p2, p3);
    }
    // Each term has at most two roundings and the sum five, so the computed value is within
    // 7.8e-16 times the sum of the absolute terms of the true one; 1e-15 times that sum is a
    // proven bound. Coordinates are integers, so nothing underflows.
    const double dax = double(ax), day = double(ay), daz = double(az);
    const double dbx = double(bx), dby = double(by), dbz = double(bz);
    const double dcx = double(cx), dcy = double(cy), dcz = double(cz);
    const double t1 = (dax * dby) * dcz, t2 = (daz * dbx) * dcy, t3 = (day * dbz) * dcx;
    const double t4 = (dby * daz) * dcx, t5 = (dbx * day) * dcz, t6 = (dax * dbz) * dcy;
    const double d = t1 + t2 + t3 - t4 - t5 - t6;
    const double sum = __builtin_fabs(t1) + __builtin_fabs(t2) + __builtin_fabs(t3) +
                       __builtin_fabs(t4) + __builtin_fabs(t5) + __builtin_fabs(t6);
    const double bound = 1e-15 * (sum > 1.0 ? sum : 1.0);
    if (d > bound) return 1;
    if (d < -bound) return -1;
    return exact_3d(pts, p0, p1, p2, p3);
}

}  // namespace orient
