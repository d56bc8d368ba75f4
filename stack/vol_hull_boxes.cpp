// vol_hull_boxes: measures every selected value of a labelled slice stack by four boxes aligned
// with the 3-D convex hull of its voxels (unit cubes). Two axes are found on the hull: the
// direction of least width (the inward normal of the face with the smallest extent behind
// it) and the direction of the largest diameter (between two hull vertices). For each axis the
// hull vertices are projected onto the plane across it and rotating calipers fit two
// rectangles to the projected polygon: the one of least width and the one along the polygon's
// diameter. Each box is printed as its three edge lengths and four corners: a corner and the
// three corners next to it, in the order of the lengths.
//
// Strategy: the hull points come from one pass over the stack (label_hull_points.h) and one
// hull state sized for the largest value serves all values; the calipers work in scratch
// arrays of their own, sized once for twice the largest point count.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "error/error.h"
#include "hull/ch3d.h"
#include "hull/orient.h"
#include "label_hull_points.h"

namespace {

struct Vec3 {
    double x, y, z;
};

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct Planar {
    double q, r;
};

// Sizes and corners of the two rectangles that hull_calipers_2d fits: the rectangle of least
// width (w across, l along; corners C0, C1 across from C0, C2 along from C0) and the rectangle
// along the diameter (d along, p across; Q0, Q1 across, Q2 along), each corner on the near
// plane, and C0 and Q0 also on the far plane.
struct Calipers {
    double w, l, d, p;
    Vec3 c0, c0_far, c1, c2, q0, q0_far, q1, q2;
};

// Scratch of hull_calipers_2d: room for twice the number of hull vertices.
struct CaliperScratch {
    std::vector<Planar> projected;
    std::vector<int32_t> upper, lower;
    std::vector<Planar> polygon;
};

// The order of the projected points: by q, then by r (-1, 0 or 1).
int compare_projected_points(const Planar& a, const Planar& b) {
    if (a.q < b.q) return -1;
    if (a.q != b.q) return 1;
    if (a.r < b.r) return -1;
    return a.r != b.r ? 1 : 0;
}

// The 2-D cross product of a and b.
double cross(const Planar& a, const Planar& b) { return a.q * b.r - a.r * b.q; }
Planar minus(const Planar& a, const Planar& b) { return {a.q - b.q, a.r - b.r}; }

// Projects the m points of `list` (hull vertex indices into x, y, z) onto the plane across the
// unit axis n and fits the two rectangles; o1 and o2 are the offsets of the near and the far
// plane along n.
Calipers hull_calipers_2d(const uint64_t* list, uint64_t m, const int32_t* x, const int32_t* y,
                          const int32_t* z, CaliperScratch& scratch, const Vec3& n, double o1,
                          double o2) {
    // A frame (u, v, n); near the z axis the fixed one.
    const double s = std::sqrt(1 - n.z * n.z);
    const double h = -s;
    Vec3 u, v;
    if (h < -1e-7) {
        u = {-n.y / h, n.x / h, 0};
        v = {-n.z * n.x / h, -n.z * n.y / h, h};
    } else {
        u = {1, 0, 0};
        v = {0, 1, h};
    }

    std::vector<Planar>& pts = scratch.projected;
    pts.clear();
    for (uint64_t k = 0; k < m; ++k) {
        const Vec3 p{double(x[list[k]]), double(y[list[k]]), double(z[list[k]])};
        pts.push_back({dot(p, u), dot(p, v)});
    }
    std::sort(pts.begin(), pts.end(),
              [](const Planar& a, const Planar& b) { return compare_projected_points(a, b) < 0; });

    // Monotone chains: upper left to right, lower right to left, dropping a last point while
    // the turn to the new point is counter-clockwise or straight.
    auto chain = [&pts](std::vector<int32_t>& c, int64_t from, int64_t to, int64_t step) {
        c.clear();
        for (int64_t i = from; i != to; i += step) {
            while (c.size() >= 2 && cross(minus(pts[c[c.size() - 1]], pts[c[c.size() - 2]]),
                                          minus(pts[i], pts[c[c.size() - 2]])) >= 0)
                c.pop_back();
            c.push_back(int32_t(i));
        }
    };
    const int64_t count = int64_t(pts.size());
    chain(scratch.upper, 0, count, 1);
    chain(scratch.lower, count - 1, -1, -1);
    // The polygon clockwise, ending with the leftmost point.
    std::vector<Planar>& P = scratch.polygon;
    P.clear();
    for (size_t i = 1; i < scratch.upper.size(); ++i) P.push_back(pts[scratch.upper[i]]);
    for (size_t i = 1; i < scratch.lower.size(); ++i) P.push_back(pts[scratch.lower[i]]);
    const int64_t np = int64_t(P.size());
    auto at = [&P, np](int64_t i) -> const Planar& { return P[((i % np) + np) % np]; };

    // Rotating calipers: for each edge the farthest vertex (least width), and the diameter.
    int64_t V = 1, best_u = 0, best_v = 0;
    double least = 0, largest = 0;
    Planar A{0, 0}, B{0, 0};
    for (int64_t U = 0; U < np; ++U) {
        const Planar edge = minus(at(U), at(U - 1));
        while (cross(minus(at(V), at(V - 1)), edge) > 0) V = (V + 1) % np;
        const double c = cross(edge, minus(at(U - 1), at(V - 1)));
        const double dist = c * c / (edge.q * edge.q + edge.r * edge.r);
        if (U == 0 || dist < least) {
            least = dist;
            best_u = U;
            best_v = V;
        }
        for (const Planar* first : {&at(U - 1), &at(U)}) {
            const Planar diff = minus(*first, at(V - 1));
            const double d2 = diff.q * diff.q + diff.r * diff.r;
            if (d2 > largest) {
                largest = d2;
                A = *first;
                B = at(V - 1);
            }
        }
    }

    auto place = [&u, &v, &n](const Planar& c, double offset) {
        return Vec3{c.q * u.x + c.r * v.x + offset * n.x, c.q * u.y + c.r * v.y + offset * n.y,
                    c.q * u.z + c.r * v.z + offset * n.z};
    };
    Calipers out;

    // Rectangle of least width: one side on the line of the winning edge, the opposite side
    // through the vertex farthest from it.
    const Planar edge = minus(at(best_u), at(best_u - 1));
    const double edge_length = std::sqrt(edge.q * edge.q + edge.r * edge.r);
    const Planar e1{edge.q / edge_length, edge.r / edge_length};
    auto alpha = [&e1](const Planar& p) { return p.q * e1.q + p.r * e1.r; };
    auto beta = [&e1](const Planar& p) { return p.q * e1.r - p.r * e1.q; };
    const double s1 = beta(at(best_u)), s2 = beta(at(best_v - 1));
    double dmin = alpha(P[0]), dmax = dmin;
    for (const Planar& p : P) {
        dmin = std::min(dmin, alpha(p));
        dmax = std::max(dmax, alpha(p));
    }
    out.w = std::sqrt(least);
    out.l = dmax - dmin;
    auto edge_corner = [&e1](double a, double b) {
        return Planar{a * e1.q + b * e1.r, a * e1.r - b * e1.q};
    };
    out.c0 = place(edge_corner(dmin, s1), o1);
    out.c0_far = place(edge_corner(dmin, s1), o2);
    out.c1 = place(edge_corner(dmin, s2), o1);
    out.c2 = place(edge_corner(dmax, s1), o1);

    // Rectangle along the diameter from A to B.
    const Planar span = minus(B, A);
    const double span_length = std::sqrt(span.q * span.q + span.r * span.r);
    const Planar g{span.q / span_length, span.r / span_length};
    const Planar k{g.r, -g.q};
    auto gamma = [&g](const Planar& p) { return p.q * g.q + p.r * g.r; };
    auto delta = [&k](const Planar& p) { return p.q * k.q + p.r * k.r; };
    double emin = delta(P[0]), emax = emin;
    for (const Planar& p : P) {
        emin = std::min(emin, delta(p));
        emax = std::max(emax, delta(p));
    }
    const double ga = gamma(A), gb = gamma(B);
    out.d = std::sqrt(largest);
    out.p = emax - emin;
    auto span_corner = [&g, &k](double a, double b) {
        return Planar{a * g.q + b * k.q, a * g.r + b * k.r};
    };
    out.q0 = place(span_corner(ga, emin), o1);
    out.q0_far = place(span_corner(ga, emin), o2);
    out.q1 = place(span_corner(ga, emax), o1);
    out.q2 = place(span_corner(gb, emin), o1);
    return out;
}

// Prints one box: its three edge lengths, then four corners.
void print_box(double l1, double l2, double l3, const Vec3& a, const Vec3& b, const Vec3& c,
               const Vec3& d) {
    std::printf("%lg\t%lg\t%lg\n%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\n", l1,
                l2, l3, a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z, d.x, d.y, d.z);
}

Vec3 point(const Ch3dState& s, uint64_t i) {
    return {double(s.x[i]), double(s.y[i]), double(s.z[i])};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fatal_error("usage : vol_hull_boxes directory nameFile rangeList");
    LabelHullPoints labels = collect_label_points(argv[1], argv[2], argv[3]);
    const uint64_t largest = labels.largest_count();
    if (largest == 0) return 0;
    auto state = ch3d_alloc(largest);
    Ch3dState& s = *state;
    CaliperScratch scratch;
    try {
        scratch.projected.reserve(2 * largest);
        scratch.upper.reserve(2 * largest);
        scratch.lower.reserve(2 * largest);
        scratch.polygon.reserve(2 * largest);
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }
    for (uint32_t value = 0; value < LabelHullPoints::kValues; ++value) {
        if (labels.count(value) == 0) continue;
        std::printf("%lu\n", (unsigned long)value);
        const uint64_t m = labels.label_points(value, s.x.get(), s.y.get(), s.z.get());
        CH3D(s, m, 0);
        const uint64_t* vertices = s.order;
        const uint64_t count = s.hull_vertices;

        // Least width: over the faces, the inward unit normal and the largest extent of the
        // hull behind the face; the first face of the smallest extent wins.
        double width = 0, near = 0, far = 0;
        Vec3 axis{0, 0, 1};
        for (uint64_t j = 0; j < s.hull_faces; ++j) {
            uint64_t f[3];
            ch3d_face(s, j, f);
            const int64_t xa = s.x[f[0]], ya = s.y[f[0]], za = s.z[f[0]];
            const int64_t xb = s.x[f[1]] - xa, yb = s.y[f[1]] - ya, zb = s.z[f[1]] - za;
            const int64_t xc = s.x[f[2]] - xa, yc = s.y[f[2]] - ya, zc = s.z[f[2]] - za;
            // (c - a) x (b - a), exact, then to a unit vector.
            const Vec3 normal{double(Int128(yc) * zb - Int128(yb) * zc),
                              double(Int128(zc) * xb - Int128(zb) * xc),
                              double(Int128(yb) * xc - Int128(yc) * xb)};
            const double length = std::sqrt(dot(normal, normal));
            const Vec3 n{normal.x / length, normal.y / length, normal.z / length};
            const double offset = dot(n, point(s, f[0]));
            double extent = 0, reached = offset;
            for (uint64_t i = 0; i < count; ++i) {
                const double t = dot(n, point(s, vertices[i]));
                if (t - offset > extent) {
                    extent = t - offset;
                    reached = t;
                }
            }
            if (j == 0 || extent < width) {
                width = extent;
                axis = n;
                near = offset;
                far = reached;
            }
        }
        Calipers c = hull_calipers_2d(vertices, count, s.x.get(), s.y.get(), s.z.get(), scratch,
                                      axis, near, far);
        print_box(width, c.w, c.l, c.c0, c.c0_far, c.c1, c.c2);
        print_box(width, c.p, c.d, c.q0, c.q0_far, c.q1, c.q2);

        // Diameter: the first pair of hull vertices at the largest distance.
        double best = 0;
        uint64_t from = vertices[0], to = vertices[0];
        for (uint64_t i = 0; i < count; ++i)
            for (uint64_t j = i + 1; j < count; ++j) {
                const double dx = double(int64_t(s.x[vertices[j]]) - s.x[vertices[i]]);
                const double dy = double(int64_t(s.y[vertices[j]]) - s.y[vertices[i]]);
                const double dz = double(int64_t(s.z[vertices[j]]) - s.z[vertices[i]]);
                const double d2 = dx * dx + dy * dy + dz * dz;
                if (d2 > best) {
                    best = d2;
                    from = vertices[i];
                    to = vertices[j];
                }
            }
        const double diameter = std::sqrt(best);
        const Vec3 d{double(int64_t(s.x[to]) - s.x[from]) / diameter,
                     double(int64_t(s.y[to]) - s.y[from]) / diameter,
                     double(int64_t(s.z[to]) - s.z[from]) / diameter};
        c = hull_calipers_2d(vertices, count, s.x.get(), s.y.get(), s.z.get(), scratch, d,
                             dot(d, point(s, from)), dot(d, point(s, to)));
        print_box(c.w, c.l, diameter, c.c0, c.c1, c.c2, c.c0_far);
        print_box(c.p, c.d, diameter, c.q0, c.q1, c.q2, c.q0_far);
    }
    ch3d_free(std::move(state));
    return 0;
}
