// mesh_solid_moments: volume, centre, long-axis direction and the semi-axes of the solid
// ellipsoid with the same second moments, for the solid a closed STL surface bounds.
//
// The second moments are summed exactly over the tetrahedra from the origin to each facet.
// The long axis, about which the moment of inertia is least, is found on a 1-degree grid of
// longitude and latitude and refined by a downhill simplex; the two other axes follow in
// closed form in the plane across it.
#include <cmath>
#include <cstdio>
#include <string>

#include "stl_format.h"
#include "text/numbers.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = 0.017453292519943295;

// The moment sums of the facets read so far.
struct MomentSums {
    double v6 = 0, cx = 0, cy = 0, cz = 0;
    double sxx = 0, syy = 0, szz = 0, sxy = 0, syz = 0, sxz = 0;

    void add(const float* f) {
        const double x1 = f[0], y1 = f[1], z1 = f[2], x2 = f[3], y2 = f[4], z2 = f[5];
        const double x3 = f[6], y3 = f[7], z3 = f[8];
        const double b =
            x1 * (y2 * z3 - z2 * y3) + y1 * (z2 * x3 - z3 * x2) + z1 * (x2 * y3 - y2 * x3);
        v6 += b;
        cx += b * (x1 + x2 + x3);
        cy += b * (y1 + y2 + y3);
        cz += b * (z1 + z2 + z3);
        sxx += b * (x1 * x1 + x2 * x2 + x3 * x3 + x1 * x2 + x1 * x3 + x2 * x3);
        syy += b * (y1 * y1 + y2 * y2 + y3 * y3 + y1 * y2 + y1 * y3 + y2 * y3);
        szz += b * (z1 * z1 + z2 * z2 + z3 * z3 + z1 * z2 + z1 * z3 + z2 * z3);
        sxy += b * (x1 * y1 + x2 * y2 + x3 * y3 +
                    0.5 * (x1 * y2 + x1 * y3 + x2 * y1 + x2 * y3 + x3 * y1 + x3 * y2));
        syz += b * (y1 * z1 + y2 * z2 + y3 * z3 +
                    0.5 * (y1 * z2 + y1 * z3 + y2 * z1 + y2 * z3 + y3 * z1 + y3 * z2));
        sxz += b * (x1 * z1 + x2 * z2 + x3 * z3 +
                    0.5 * (x1 * z2 + x1 * z3 + x2 * z1 + x2 * z3 + x3 * z1 + x3 * z2));
    }
};

// The second-moment matrix about the centre and its trace.
struct Moments {
    double xx, yy, zz, xy, yz, xz, trace;

    // The moment of inertia about the axis through the centre with longitude l and
    // latitude p (radians).
    double axis(double l, double p) const {
        const double cl = std::cos(l), sl = std::sin(l), cp = std::cos(p), sp = std::sin(p);
        return trace - (cp * cp * (xx * cl * cl + 2 * xy * sl * cl + yy * sl * sl) +
                        2 * sp * cp * (xz * cl + yz * sl) + sp * sp * zz);
    }
};

// A simplex point: the objective value, then the coordinates.
constexpr int kDimension = 2;
using SimplexPoint = double[kDimension + 1];
using Objective = void (*)(SimplexPoint& point, const Moments& m);

// Fills the point's value: the axis moment inside -pi < l <= pi, 0 <= p <= pi/2, else the
// trace (no axis moment is larger).
void axis_moment_objective(SimplexPoint& point, const Moments& m) {
    const double l = point[1], p = point[2];
    point[0] = (-kPi < l && l <= kPi && 0 <= p && p <= kPi / 2) ? m.axis(l, p) : m.trace;
}

void copy_point(const SimplexPoint& from, SimplexPoint& to) {
    for (int i = 0; i <= kDimension; ++i) to[i] = from[i];
}

// Nelder-Mead with a fixed number of iterations: reflect the worst point through the centroid
// of the others, expand when that beats the best, else contract, else shrink towards the best.
// The best point (the first of equal ones) ends in `result`.
void simplex_minimize(SimplexPoint* points, Objective objective, const Moments& m,
                      int iterations, SimplexPoint& result) {
    const int n = kDimension;
    for (int j = 0; j <= n; ++j) objective(points[j], m);
    for (int it = 0; it < iterations; ++it) {
        int b = 0, w = 0;
        double sum[kDimension + 1] = {0, 0, 0};
        for (int i = 1; i <= n; ++i) sum[i] = points[0][i];
        for (int j = 1; j <= n; ++j) {
            if (points[j][0] < points[b][0]) {
                b = j;
            } else if (points[j][0] > points[w][0]) {
                w = j;
            }
            for (int i = 1; i <= n; ++i) sum[i] += points[j][i];
        }
        SimplexPoint worst, trial;
        copy_point(points[w], worst);
        for (int i = 1; i <= n; ++i) trial[i] = 2 * (sum[i] - worst[i]) / n - worst[i];
        objective(trial, m);
        if (trial[0] <= points[b][0]) {
            copy_point(trial, points[w]);
            SimplexPoint expanded;
            for (int i = 1; i <= n; ++i) expanded[i] = (3 * trial[i] - worst[i]) / 2;
            objective(expanded, m);
            if (expanded[0] < points[b][0]) copy_point(expanded, points[w]);
            continue;
        }
        SimplexPoint contracted;
        for (int i = 1; i <= n; ++i) {
            contracted[i] = trial[0] < worst[0] ? (3 * trial[i] + worst[i]) / 4
                                                : (3 * worst[i] + trial[i]) / 4;
        }
        objective(contracted, m);
        if (contracted[0] < worst[0]) {
            copy_point(contracted, points[w]);
            continue;
        }
        for (int j = 0; j <= n; ++j) {
            if (j == b) continue;
            for (int i = 1; i <= n; ++i) points[j][i] = (points[j][i] + points[b][i]) / 2;
            objective(points[j], m);
        }
    }
    int best = 0;
    for (int j = 1; j <= n; ++j) {
        if (points[j][0] < points[best][0]) best = j;
    }
    copy_point(points[best], result);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage : mesh_solid_moments STL_file {x0 y0 z0}\n");
        return 1;
    }
    const std::string path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, path, path + " : STL file not found.",
                     path + " : STL header read error.");
    MomentSums s;
    for_each_stl_facet(reader, path, [&s](const StlFacet& f) { s.add(f.v); });
    input.close();
    if (!(s.v6 > 0)) {
        std::fprintf(stderr, "non-positive total volume.\n");
        return 1;
    }
    const double v = s.v6 / 6;
    double c[3] = {s.cx / (24 * v), s.cy / (24 * v), s.cz / (24 * v)};
    if (argc == 5) {
        for (int i = 0; i < 3; ++i) c[i] = lenient_real(argv[2 + i]);
    }
    Moments m;
    m.xx = s.sxx / 60 - v * c[0] * c[0];
    m.yy = s.syy / 60 - v * c[1] * c[1];
    m.zz = s.szz / 60 - v * c[2] * c[2];
    m.xy = s.sxy / 60 - v * c[0] * c[1];
    m.yz = s.syz / 60 - v * c[1] * c[2];
    m.xz = s.sxz / 60 - v * c[0] * c[2];
    m.trace = m.xx + m.yy + m.zz;

    double best = m.trace, best_l = kPi, best_p = kPi / 2;
    for (double l = kPi; l > -kPi; l -= kDegree) {
        for (double p = kPi / 2; p >= 0; p -= kDegree) {
            const double value = m.axis(l, p);
            if (value < best) best = value, best_l = l, best_p = p;
        }
    }
    SimplexPoint points[kDimension + 1] = {{0, best_l, best_p},
                                           {0, best_l + kDegree, best_p},
                                           {0, best_l, best_p - kDegree}};
    SimplexPoint result;
    simplex_minimize(points, axis_moment_objective, m, 1024, result);
    const double i_min = result[0], l = result[1], p = result[2];

    const double sl = std::sin(l), kl = std::cos(l), sp = std::sin(p), kp = std::cos(p);
    const double i1 = sl * sl * m.xx + kl * kl * m.yy - 2 * m.xy * sl * kl;
    const double f = sp * (sl * kl * (m.xx - m.yy) - (kl * kl - sl * sl) * m.xy) -
                     kp * (sl * m.xz - kl * m.yz);
    const double e = kp * kp * m.zz - 2 * sp * kp * (sl * m.yz + kl * m.xz) +
                     sp * sp * (kl * kl * m.xx + sl * sl * m.yy + 2 * m.xy * sl * kl);
    const double u = (i1 - e) / 2, j = std::atan2(f, u);
    const double r = f * std::sin(j) + u * std::cos(j), mid = (i1 + e) / 2;
    double k_min, k_max, psi;
    if (r > 0) {
        k_min = mid - r, k_max = mid + r, psi = j + kPi;
    } else {
        k_min = mid + r, k_max = mid - r, psi = j < 0 ? j + 2 * kPi : j;
    }
    std::printf("%lf\n%lg\t%lg\t%lg\n%lg\t%lg\t%lg\n%lg\t%lg\t%lg\n", v, c[0], c[1], c[2],
                l * 57.29577951308232, p * 57.29577951308232, psi * 28.64788975654116,
                std::sqrt(5 * k_min / v), std::sqrt(5 * k_max / v),
                std::sqrt(5 * (m.trace - i_min) / v));
    return 0;
}
