// img_hull_calipers: for every value of a grey image that the range list selects, the convex
// hull of its pixels and, by rotating calipers over it, the least caliper breadth with the
// corners of the narrowest enclosing rectangle, and the diameter with the corners of the
// rectangle aligned with it. The antipode advances monotonically, so a hull of n vertices
// costs time proportional to n; the turn tests are exact 64-bit integer products.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/range_list.h"
#include "tiff/tiff_read.h"
#include "value_hulls.h"

namespace {

struct Vec {
    double x, y;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y}; }
double dot(Vec a, const HullPoint& p) { return a.x * double(p.x) + a.y * double(p.y); }

double squared_distance(const HullPoint& a, const HullPoint& b) {
    const double dx = double(a.x - b.x), dy = double(a.y - b.y);
    return dx * dx + dy * dy;
}

// What the caliper walk finds: the breadth edge (from vertex edge - 1 to edge) with its
// antipode, the least squared breadth, and the vertex pair of the largest squared distance.
struct CaliperResult {
    size_t edge = 0, edge_antipode = 0;
    double breadth2 = 0;
    size_t far1 = 0, far2 = 0;
    double diameter2 = 0;
};

CaliperResult walk_calipers(const std::vector<HullPoint>& P) {
    const size_t n = P.size();
    auto next = [n](size_t i) { return (i + 1) % n; };
    CaliperResult r;
    size_t antipode = 0, s = 1;
    int64_t ax = P[1].x - P[0].x, ay = P[1].y - P[0].y;
    for (size_t j = 0; j < n; ++j) {
        const size_t prev = (j + n - 1) % n;
        const int64_t dx = P[j].x - P[prev].x, dy = P[j].y - P[prev].y;
        if (ax * dy - ay * dx > 0) {
            antipode = s;
            // At most n steps on a convex polygon; the bound only guards the loop.
            for (size_t step = 0; step < n; ++step) {
                const HullPoint& q = P[next(antipode)];
                if (dy * (q.x - P[antipode].x) - dx * (q.y - P[antipode].y) <= 0) break;
                antipode = next(antipode);
            }
            s = next(antipode);
            ax = P[s].x - P[antipode].x;
            ay = P[s].y - P[antipode].y;
        }
        const HullPoint& A = P[antipode];
        const double cross = double(dy * (P[prev].x - A.x) - dx * (P[prev].y - A.y));
        const double breadth2 = cross * cross / (double(dx) * double(dx) + double(dy) * double(dy));
        if (j == 0 || breadth2 < r.breadth2) {
            r.breadth2 = breadth2;
            r.edge = j;
            r.edge_antipode = antipode;
        }
        for (size_t v : {prev, j}) {
            const double d2 = squared_distance(P[v], A);
            if (d2 > r.diameter2) {
                r.diameter2 = d2;
                r.far1 = v;
                r.far2 = antipode;
            }
        }
    }
    return r;
}

// The smallest and largest projection of the vertices on the direction u.
void extent_along(const std::vector<HullPoint>& P, Vec u, double& lo, double& hi) {
    lo = hi = dot(u, P[0]);
    for (const HullPoint& p : P) {
        const double t = dot(u, p);
        if (t < lo) lo = t;
        if (t > hi) hi = t;
    }
}

void print_calipers(uint16_t value, const std::vector<HullPoint>& P) {
    const CaliperResult r = walk_calipers(P);
    const size_t n = P.size();
    const HullPoint& pj = P[r.edge];
    const HullPoint& pp = P[(r.edge + n - 1) % n];
    const HullPoint& pa = P[r.edge_antipode];

    const double b = std::sqrt(r.breadth2);
    const double len = std::sqrt(squared_distance(pj, pp));
    const Vec u{double(pj.x - pp.x) / len, double(pj.y - pp.y) / len};
    const Vec m{u.y, -u.x};
    double lo, hi;
    extent_along(P, u, lo, hi);
    const double X = dot(m, pj), Y = dot(m, pa);
    const Vec A = X * m + lo * u, B = Y * m + lo * u, C = X * m + hi * u;

    const HullPoint& e1 = P[r.far1];
    const HullPoint& e2 = P[r.far2];
    const double D = std::sqrt(r.diameter2);
    const Vec e{double(e2.x - e1.x) / D, double(e2.y - e1.y) / D};
    const Vec w{e.y, -e.x};
    double lo2, hi2;
    extent_along(P, w, lo2, hi2);
    const double Z1 = dot(e, e1), Z2 = dot(e, e2);
    const Vec A2 = lo2 * w + Z1 * e, B2 = hi2 * w + Z1 * e, C2 = lo2 * w + Z2 * e;

    std::printf("%d\n%lg\t%lg\n%lg\t%lg\t%lg\t%lg\t%lg\t%lg\n%lg\t%lg\n%lg\t%lg\t%lg\t%lg\t%lg\t%lg\n",
                value, b, hi - lo, A.x, A.y, B.x, B.y, C.x, C.y, hi2 - lo2, D, A2.x, A2.y, B2.x,
                B2.y, C2.x, C2.y);
}

int measure_hulls(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : img_hull_calipers TIFF rangeList");
    const RangeFlags selected = parse_range_list(argv[2], 65535);
    const ImageRows image = read_tiff_image(argv[1]);
    for (const ValueHull& hull : build_value_hulls(image, selected))
        print_calipers(hull.value, hull_polygon(hull));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(measure_hulls, argc, argv, "memory allocation error.");
}
