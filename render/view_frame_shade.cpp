// Shading of a view frame from its depth plane alone: the depth gradient of every drawn pixel
// gives its surface normal, whose angle to the light scales the pixel's colour. The power
// cos^(1/GF) is approximated on the upper word of the squared cosine (one subtraction, one
// multiplication, one addition), which avoids both the power function and the square root.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "render/view_frame.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// 60801 below the upper word 1072693248 of 1.0.
constexpr double kPowerBase = 1072632447.0;

// The factor of a pixel whose normal-light dot product is d and whose depth slopes are gx and
// gy: approx(c2^half_over_gf) * RS + (1 - RS) for d > 0, else 1 - RS.
double shade_factor(double d, double gx, double gy, double half_over_gf, double rs) {
    if (!(d > 0)) return 1 - rs;
    const double c2 = d * d / ((gx * gx + 1) + gy * gy);
    uint64_t bits;
    std::memcpy(&bits, &c2, sizeof bits);
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
    double h2 = half_over_gf * (double(h) - kPowerBase) + kPowerBase;
    // Clamped before the conversion: a tiny GF would push it past the 32-bit range.
    if (!(h2 > -2147483648.0)) h2 = -2147483648.0;
    if (h2 > 2147483647.0) h2 = 2147483647.0;
    const uint64_t upper = static_cast<uint32_t>(static_cast<int32_t>(h2));
    const uint64_t power_bits = upper << 32;
    double p;
    std::memcpy(&p, &power_bits, sizeof p);
    const double g = p < 0 ? 0.0 : std::fmin(p, 1.0);  // NaN patterns fall to 1 by fmin
    return g * rs + (1 - rs);
}

// Depth difference of two cells formed in single precision, then halved in double.
double central(float after, float before) { return double(after - before) * 0.5; }

// trunc(v * factor + 0.5) in the sample width, clamped to its range.
template <class Sample>
Sample scaled(Sample v, double factor) {
    double s = std::trunc(double(v) * factor + 0.5);
    const double top = double(Sample(~Sample(0)));
    if (!(s > 0)) s = 0;
    if (s > top) s = top;
    return static_cast<Sample>(s);
}

}  // namespace

template <class Sample>
void view_frame_shade(ViewFrameT<Sample>& f, double azimuth, double elevation, double GF,
                      double RS) {
    const double a = azimuth * kDegree, e = elevation * kDegree;
    const double light[3] = {std::cos(a) * std::cos(e), std::sin(a) * std::cos(e), std::sin(e)};
    const double lx = f.ex[0] * light[0] + f.ex[1] * light[1] + f.ex[2] * light[2];
    const double ly = f.ey[0] * light[0] + f.ey[1] * light[1] + f.ey[2] * light[2];
    const double lz = f.ez[0] * light[0] + f.ez[1] * light[1] + f.ez[2] * light[2];
    const double half_over_gf = 0.5 / GF;
    const int32_t n = f.size, last = n - 1;
    for (int32_t i = 0; i < n; ++i) {
        const float* row = f.depth.row(i);
        const float* above = f.depth.row(i > 0 ? i - 1 : 0);
        const float* below = f.depth.row(i < last ? i + 1 : last);
        for (int32_t j = 0; j < n; ++j) {
            const float z = row[j];
            if (z == -FLT_MAX) continue;
            const double gx = j == 0      ? double(row[1] - z)
                              : j == last ? double(z - row[last - 1])
                                          : central(row[j + 1], row[j - 1]);
            const double gy = i == 0      ? double(below[j] - z)
                              : i == last ? double(z - above[j])
                                          : central(below[j], above[j]);
            const double d = lz - lx * gx - ly * gy;
            const double factor = shade_factor(d, gx, gy, half_over_gf, RS);
            f.red.at(j, i) = scaled(f.red.at(j, i), factor);
            f.green.at(j, i) = scaled(f.green.at(j, i), factor);
            f.blue.at(j, i) = scaled(f.blue.at(j, i), factor);
        }
    }
}

template void view_frame_shade(ViewFrameT<uint8_t>&, double, double, double, double);
template void view_frame_shade(ViewFrameT<uint16_t>&, double, double, double, double);
