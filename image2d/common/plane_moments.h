// Centroid, principal direction and principal spreads of a weighted pixel set, from its total
// weight and its first and second moment sums. Pixels are rectangles of ux by uy whose own
// second moments (ux^2/12, uy^2/12 per unit of weight) are added, so a single pixel has spreads.
#pragma once

#include <cmath>
#include <utility>


struct PlaneMoments {
    double centre_x, centre_y;
    double angle;               // degrees in [0, 180) from +X towards +Y (down the rows)
    double spread1, spread2;    // spread1 along the axis of the smaller second moment
};

// Real is double or long double: the moment arithmetic is done in it, the angle in double.
template <class Real>
PlaneMoments plane_moments(Real n, Real sx, Real sy, Real sxx, Real syy, Real sxy, double ux,
                           double uy) {
    const double pi = 3.14159265358979323846;
    const Real mx = sx / n, my = sy / n;
    const Real cxx = (Real(ux) * Real(ux) / 12 - mx * mx) * n + sxx;
    const Real cyy = (Real(uy) * Real(uy) / 12 - my * my) * n + syy;
    const Real cxy = sxy - n * my * mx;
    double theta = std::atan2(double(4 * cxy), double(2 * (cxx - cyy)));
    theta = std::fmod(theta + 2 * pi, 2 * pi);
    const Real a = 2 * (cxx + cyy);
    const Real b = Real(std::sin(theta)) * 4 * cxy + Real(std::cos(theta)) * 2 * (cxx - cyy);
    Real s1 = a + b, s2 = a - b;
    if (s1 > s2) {
        std::swap(s1, s2);
        theta = std::fmod(theta + pi, 2 * pi);
    }
    return {double(mx), double(my), theta * 90 / pi, double(std::sqrt(s1 / n)),
            double(std::sqrt(s2 / n))};
}
