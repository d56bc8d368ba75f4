// The back projection written out plainly, as a test oracle for the engine: one image per
// share, pixel by pixel in projection order, 64-bit integer sums, no tiles, no vectors, no
// threads. Only rows y with y % row_step == 0 are computed (the others stay 0), so that large
// slices can be checked on a sample of rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "cbp_engine.h"

namespace cbp_reference {

constexpr double kPi = 3.141592653589793;

template <class T>
using Image = std::vector<T>;  // W x W, row-major

// The filtered projection (Re of the first W entries after the convolution).
template <class Sample>
std::vector<double> filtered(const CbpCore& core, const Sample* row) {
    // The buffer has the full transform length, though only the first W entries are kept. The
    // values come out multiplied by core.length; the callers divide that out in their scale
    // factors.
    std::vector<FftComplex> work(size_t(core.length));
    core.filter(row, work.data());
    std::vector<double> out(size_t(core.width));
    for (int32_t x = 0; x < core.width; ++x) out[x] = work[x].real();
    return out;
}

CbpCore make_core(int32_t w, int32_t n) {
    CbpCore core;
    std::vector<FftComplex> work;
    core.setup(w, n, work);
    return core;
}

// Adding the step again and again rounds differently from multiplying it by r. The one-thread
// builds are compared with the first form and the threaded ones with the second, so the two must
// not be merged.
std::vector<double> angles(int32_t count, double step, double t0, bool accumulate) {
    std::vector<double> theta(static_cast<size_t>(count));
    double angle = t0;
    for (int32_t r = 0; r < count; ++r, angle += step)
        theta[r] = accumulate ? angle : double(r) * step + t0;
    return theta;
}

Image<float> reference_fixed(const std::vector<float>& proj, int32_t w, int32_t n_proj,
                             int32_t shares, bool accumulate, double dr, double b, double t0,
                             int32_t row_step = 1) {
    const CbpCore core = make_core(w, n_proj);
    const CbpCircle circle = cbp_circle(w, b);
    const std::vector<double> theta = angles(n_proj, core.angle_step, t0, accumulate);
    Image<float> result(size_t(w) * w, 0.0f);
    // Share t takes the projections t, t + shares, t + 2 * shares and so on, and has its own
    // maximum and integer scale. The number of shares therefore affects the rounding of the
    // result.
    for (int32_t t = 0; t < shares; ++t) {
        std::vector<std::vector<float>> f;
        float hmax = 0;
        for (int32_t j = t; j < n_proj; j += shares) {
            std::vector<double> d = filtered(core, proj.data() + size_t(j) * w);
            // Narrowed to float before the maximum is taken, so that hmax belongs to the very
            // values that are quantised below.
            f.emplace_back(d.begin(), d.end());
            for (float v : f.back()) hmax = std::max(hmax, std::fabs(v));
        }
        std::vector<int64_t> sums(size_t(w) * w, 0);
        // Maps the largest magnitude to 1024 levels. In an empty or all-zero share hmax is 0 and u
        // infinite, but the condition hmax > 0 in the loop keeps it from being used.
        const double u = (1.0 / double(hmax)) * 1024.0;
        size_t k = 0;
        for (int32_t j = t; j < n_proj && hmax > 0; j += shares, ++k) {
            // The samples start at index 1, with a zero at either end, so interpolation runs out
            // to zero at the borders of the detector.
            std::vector<int64_t> q(size_t(w) + 2, 0);
            for (int32_t x = 0; x < w; ++x) q[x + 1] = int64_t(std::floor(u * f[k][x] + 0.5));
            const int64_t S = int64_t(std::floor(262144.0 * std::sin(theta[j]) + 0.5));
            const int64_t C = int64_t(std::floor(262144.0 * std::cos(theta[j]) + 0.5));
            // Positions have 18 fractional bits (262144 = 2^18). The 1 taken from b moves them
            // past the leading zero of q.
            const int64_t V = int64_t(std::floor(262144.0 * (b - 1) + 0.5));
            for (int32_t y = circle.row_first; y <= circle.row_last; ++y) {
                if (y % row_step) continue;
                const int64_t o = ((int64_t(w) - 1) * (S - C) + 1) / 2 - V - y * S;
                for (int32_t x = circle.first[y]; x <= circle.first[y] + circle.span[y]; ++x) {
                    // For W = 5, b = -2, angle 0 and x = 2: o = 262145, a = 262145 + 2 * 262144 =
                    // 786433, so i = 3 and fr = 0, which is sample 2, the centre.
                    const int64_t a = o + C * x;
                    const int64_t i = a >> 18, fr = (a >> 9) & 511;
                    sums[size_t(y) * w + x] += 512 * q[i] + fr * (q[i + 1] - q[i]);
                }
            }
        }
        // Undoes the 1024 levels and the factor 512 of the interpolation (2^10 * 2^9 = 2^19) and
        // puts hmax back.
        const double s = std::ldexp(1.0, -19) * double(hmax) * core.angle_step /
                         (double(core.length) * dr);
        for (size_t p = 0; p < sums.size(); ++p) {
            // Rounded to float once for each share and then added in float. Adding up in double
            // first would change the last bits.
            const float cell = float(double(sums[p]) * s);
            result[p] = t == 0 ? cell : result[p] + cell;
        }
    }
    return result;
}

// Floating builds: rows[r] are the scaled rows to back-project at theta[r], shared out as
// r mod shares.
Image<double> reference_float_rows(const std::vector<std::vector<double>>& rows,
                                   const std::vector<double>& theta, int32_t w, int32_t shares,
                                   double b, int32_t row_step) {
    const CbpCircle circle = cbp_circle(w, b);
    const double centre = (w - 1) / 2.0;
    Image<double> result(size_t(w) * w, 0.0);
    for (int32_t t = 0; t < shares; ++t) {
        Image<double> part(size_t(w) * w, 0.0);
        for (size_t r = t; r < rows.size(); r += shares) {
            const double c = std::cos(theta[r]), s = std::sin(theta[r]);
            const std::vector<double>& q = rows[r];
            for (int32_t y = circle.row_first; y <= circle.row_last; ++y) {
                if (y % row_step) continue;
                // Each row needs W + 1 entries, since q[i + 1] is read at the last sample. There
                // is no leading zero here, so b is used without the shift by 1 of the fixed-point
                // form.
                double k = circle.first[y] * c + (s - c) * centre - b - y * s;
                for (int32_t x = circle.first[y]; x <= circle.first[y] + circle.span[y]; ++x) {
                    const int32_t i = int32_t(k);
                    part[size_t(y) * w + x] += q[i] + (q[i + 1] - q[i]) * (k - i);
                    // The position is advanced by addition, rounding errors included; computing it
                    // afresh for each x would no longer match to the bit.
                    k += c;
                }
            }
        }
        for (size_t p = 0; p < part.size(); ++p) result[p] = t == 0 ? part[p] : result[p] + part[p];
    }
    return result;
}

Image<double> reference_float(const std::vector<double>& proj, int32_t w, int32_t n_proj,
                              int32_t shares, bool accumulate, bool oversample, double dr,
                              double b, double t0, int32_t row_step = 1) {
    const CbpCore core = make_core(w, n_proj);
    const double radius = (w - 1) / 2.0 - std::fabs(b + (w - 1) / 2.0);
    int32_t k = 1;
    if (oversample) {
        const double kk = std::ceil(radius * kPi / n_proj);
        // Written as a negation so that NaN is caught along with zero and negative radii. With W =
        // 9 and b = 0 the radius is 4 - 4 = 0, and the image stays zero.
        if (!(kk >= 1)) return Image<double>(size_t(w) * w, 0.0);
        k = int32_t(kk);
    }
    const double s = (oversample ? kPi / double(n_proj * k) : core.angle_step) /
                     (double(core.length) * dr);
    std::vector<std::vector<double>> rows(size_t(n_proj) * k,
                                          std::vector<double>(size_t(w) + 1, 0.0));
    for (int32_t i = 0; i < n_proj; ++i) {
        std::vector<double> f = filtered(core, proj.data() + size_t(i) * w);
        // The measured rows go to every k-th place; the k - 1 rows after each are filled in below.
        // The scale is applied here, before any summing.
        for (int32_t x = 0; x < w; ++x) rows[size_t(i) * k][x] = s * f[x];
    }
    if (k > 1) {
        // Stands in for the projection half a turn after the first, which is the first one
        // reflected about the axis: x goes to -2b - x. With b = -10.2 and x = 3, c = 20 - 3 = 17
        // and the fraction is 0.4. Places off the detector stay 0.
        std::vector<double> mirror(size_t(w) + 1, 0.0);
        const double u = -2 * b;
        const std::vector<double>& row0 = rows[0];
        for (int32_t x = 0; x < w; ++x) {
            const int64_t c = int64_t(std::trunc(u)) - x;
            if (c >= 0 && c <= w - 1)
                mirror[x] = row0[c] + (row0[c + 1] - row0[c]) * (u - std::trunc(u));
        }
        for (int32_t i = n_proj - 1; i >= 0; --i) {
            const std::vector<double>& lower = rows[size_t(i) * k];
            // The last projection has no measured successor and is blended towards the reflected
            // first row.
            const std::vector<double>& upper = i == n_proj - 1 ? mirror : rows[size_t(i + 1) * k];
            for (int32_t m = 1; m < k; ++m)
                for (int32_t x = 0; x < w; ++x)
                    rows[size_t(i) * k + m][x] = lower[x] + m * (upper[x] - lower[x]) / k;
        }
    }
    const double step = oversample ? kPi / double(n_proj * k) : core.angle_step;
    return reference_float_rows(rows, angles(n_proj * k, step, t0, accumulate), w, shares, b,
                                row_step);
}

}  // namespace cbp_reference
