// vol_weighted_moments: the voxel values of a slice stack as weights; prints the stack size and
// the total weight, then the weighted centroid, the orientation of the principal axes and the
// semi-axes of the ellipsoid with the same second moments, in the units given per axis.
//
// Every voxel counts as a small box of ux x uy x uz centred at ((i + 0.5) ux, (j + 0.5) uy,
// (k + 0.5) uz). The sums are kept exactly, as integers over doubled index coordinates
// (2i + 1, ...), so that no summation order or stack size loses precision, and the central
// second moments n S_ab - S_a S_b are formed exactly before the units are applied: a tensor
// term that is zero for the data is exactly zero, and the direction search, whose ties keep
// the earlier candidate, is not swayed by rounding noise.
//
// The direction of the largest second moment is found by a deterministic search over the
// half sphere z >= 0: 16 start triangles subdivided 5 levels deep, the best leaf refined 18
// times. In the plane perpendicular to it the two other axes follow in closed form.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "error/error.h"
#include "lists/slice_list.h"
#include "text/numbers.h"

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

constexpr const char* kUsage = "usage : vol_weighted_moments directory nameFile unitX unitY unitZ";

struct Options {
    std::string directory;
    std::string name_file;
    double unit[3];
};

Options parse_command_line(int argc, char** argv) {
    if (argc != 6) fatal_error(kUsage);
    Options options{argv[1], argv[2], {}};
    for (int axis = 0; axis < 3; ++axis) {
        const double u = lenient_real(argv[3 + axis]);
        if (!(u > 0) || !std::isfinite(u)) fatal_error("bad unit length.");
        options.unit[axis] = u;
    }
    return options;
}

// Weighted sums over doubled index coordinates a = 2i + 1, b = 2j + 1, c = 2k + 1.
struct Sums {
    u128 n = 0;
    u128 first[3] = {};   // sum w a, sum w b, sum w c
    u128 square[3] = {};  // sum w a a, sum w b b, sum w c c
    u128 mixed[3] = {};   // sum w a b, sum w b c, sum w c a
};

// Adds every voxel of one slice (slice index k) to the sums.
void add_slice(const SliceImage& image, int64_t k, Sums& sums) {
    const uint64_t c = uint64_t(2 * k + 1);
    u128 slice_n = 0, slice_a = 0, slice_b = 0;
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint16_t* row = image.row(y);
        u128 r0 = 0, r1 = 0, r2 = 0;  // sum w, sum w a, sum w a a along the row
        for (int32_t x = 0; x < image.width(); ++x) {
            const uint64_t w = row[x];
            if (w == 0) continue;
            const uint64_t a = uint64_t(2 * int64_t(x) + 1);
            const uint64_t wa = w * a;
            r0 += w;
            r1 += wa;
            r2 += u128(wa) * a;
        }
        if (r0 == 0) continue;
        const uint64_t b = uint64_t(2 * int64_t(y) + 1);
        sums.square[0] += r2;
        sums.square[1] += r0 * b * b;
        sums.mixed[0] += r1 * b;
        slice_n += r0;
        slice_a += r1;
        slice_b += r0 * b;
    }
    sums.n += slice_n;
    sums.first[0] += slice_a;
    sums.first[1] += slice_b;
    sums.first[2] += slice_n * c;
    sums.square[2] += slice_n * c * c;
    sums.mixed[1] += slice_b * c;
    sums.mixed[2] += slice_a * c;
}

// n s_pq - s_p s_q, exactly when it fits in 128 bits (any stack of realistic size), else in
// long double.
long double central(u128 n, u128 s_pq, u128 s_p, u128 s_q) {
    u128 left, right;
    if (!__builtin_mul_overflow(n, s_pq, &left) && !__builtin_mul_overflow(s_p, s_q, &right) &&
        left <= u128(~u128(0) >> 1) && right <= u128(~u128(0) >> 1))
        return (long double)(i128(left) - i128(right));
    return (long double)n * (long double)s_pq - (long double)s_p * (long double)s_q;
}

// The moment tensor, with its mixed terms held doubled, as the direction search reads it.
struct Tensor {
    double xx, yy, zz;
    double xy2, yz2, zx2;  // 2 Mxy, 2 Myz, 2 Mzx
};

// The normalised quadratic form of the tensor along the integer direction d.
double form(const Tensor& m, const int64_t d[3]) {
    const double d1 = double(d[0]), d2 = double(d[1]), d3 = double(d[2]);
    return (m.xx * d1 * d1 + m.yy * d2 * d2 + m.zz * d3 * d3 + m.xy2 * d1 * d2 +
            m.yz2 * d2 * d3 + m.zx2 * d3 * d1) /
           (d1 * d1 + d2 * d2 + d3 * d3);
}

struct Vertex {
    int64_t v[3];
};

Vertex operator+(const Vertex& p, const Vertex& q) {
    return {{p.v[0] + q.v[0], p.v[1] + q.v[1], p.v[2] + q.v[2]}};
}

Vertex twice(const Vertex& p) { return p + p; }

// The state of the direction search: the best value so far and its triangle.
struct Search {
    const Tensor* tensor;
    double best = 0.0;
    Vertex p{}, q{}, r{};

    // Takes the triangle when the form at its vertex sum is strictly above the best.
    bool offer(const Vertex& a, const Vertex& b, const Vertex& c) {
        const Vertex d = a + b + c;
        const double value = form(*tensor, d.v);
        if (!(value > best)) return false;
        best = value;
        p = a;
        q = b;
        r = c;
        return true;
    }
};

// Splits the triangle (P, Q, R) `depth` times into four and offers every leaf, middle
// triangle first, then the corners at P, Q and R.
void subdivide_direction_triangle(Search& search, int depth, const Vertex& p, const Vertex& q,
                                  const Vertex& r) {
    if (depth == 0) {
        search.offer(p, q, r);
        return;
    }
    const Vertex pq = p + q, qr = q + r, rp = r + p;
    subdivide_direction_triangle(search, depth - 1, pq, qr, rp);
    subdivide_direction_triangle(search, depth - 1, twice(p), pq, rp);
    subdivide_direction_triangle(search, depth - 1, twice(q), qr, pq);
    subdivide_direction_triangle(search, depth - 1, twice(r), rp, qr);
}

// The four upper faces of an octahedron, each split once into four: the half sphere z >= 0.
constexpr int kStart[16][3][3] = {
    {{1, 0, 1}, {1, 1, 0}, {0, 1, 1}},    {{0, 0, 2}, {1, 0, 1}, {0, 1, 1}},
    {{2, 0, 0}, {1, 1, 0}, {1, 0, 1}},    {{0, 2, 0}, {0, 1, 1}, {1, 1, 0}},
    {{0, 1, 1}, {-1, 1, 0}, {-1, 0, 1}},  {{0, 0, 2}, {0, 1, 1}, {-1, 0, 1}},
    {{0, 2, 0}, {-1, 1, 0}, {0, 1, 1}},   {{-2, 0, 0}, {-1, 0, 1}, {-1, 1, 0}},
    {{-1, 0, 1}, {-1, -1, 0}, {0, -1, 1}}, {{0, 0, 2}, {-1, 0, 1}, {0, -1, 1}},
    {{-2, 0, 0}, {-1, -1, 0}, {-1, 0, 1}}, {{0, -2, 0}, {0, -1, 1}, {-1, -1, 0}},
    {{0, -1, 1}, {1, -1, 0}, {1, 0, 1}},  {{0, 0, 2}, {0, -1, 1}, {1, 0, 1}},
    {{0, -2, 0}, {1, -1, 0}, {0, -1, 1}}, {{2, 0, 0}, {1, 0, 1}, {1, -1, 0}},
};

// The best triangle of the coarse search, refined 18 times toward its best corner.
Search find_principal_direction(const Tensor& tensor) {
    Search search{&tensor};
    for (const auto& start : kStart) {
        Vertex v[3];
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 3; ++a) v[i].v[a] = start[i][a];
        subdivide_direction_triangle(search, 5, v[0], v[1], v[2]);
    }
    for (int step = 0; step < 18; ++step) {
        const Vertex p = search.p, q = search.q, r = search.r;
        const Vertex pq = p + q, qr = q + r, rp = r + p;
        bool moved = search.offer(twice(p), pq, rp);
        moved = search.offer(twice(q), qr, pq) || moved;
        moved = search.offer(twice(r), rp, qr) || moved;
        if (!moved) {  // the middle triangle has the same direction, so the best stays
            search.p = pq;
            search.q = qr;
            search.r = rp;
        }
    }
    return search;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    const SliceList list = read_slice_list(options.directory, options.name_file);
    SliceImage image = make_slice_image(list.max_width, list.max_height);

    Sums sums;
    for (size_t k = 0; k < list.count(); ++k) {
        read_slice_padded(list.path(k), image);
        add_slice(image, int64_t(k), sums);
    }

    std::printf("%d\t%d\t%d\t%llu\n", list.max_width, list.max_height, int(list.count()),
                (unsigned long long)sums.n);
    if (sums.n == 0) fatal_error("no object.");

    const double* u = options.unit;
    const long double n = (long double)sums.n;
    double mean[3];
    for (int a = 0; a < 3; ++a) mean[a] = double(u[a] * ((long double)sums.first[a] / (2 * n)));
    // In doubled coordinates every central sum carries a factor 4 n.
    auto scaled = [&](int p, int q, long double c) {
        return double((long double)u[p] * u[q] * c / (4 * n));
    };
    Tensor tensor;
    tensor.xx = double(u[0] * u[0] / 12.0L * n) +
                scaled(0, 0, central(sums.n, sums.square[0], sums.first[0], sums.first[0]));
    tensor.yy = double(u[1] * u[1] / 12.0L * n) +
                scaled(1, 1, central(sums.n, sums.square[1], sums.first[1], sums.first[1]));
    tensor.zz = double(u[2] * u[2] / 12.0L * n) +
                scaled(2, 2, central(sums.n, sums.square[2], sums.first[2], sums.first[2]));
    tensor.xy2 = 2 * scaled(0, 1, central(sums.n, sums.mixed[0], sums.first[0], sums.first[1]));
    tensor.yz2 = 2 * scaled(1, 2, central(sums.n, sums.mixed[1], sums.first[1], sums.first[2]));
    tensor.zx2 = 2 * scaled(2, 0, central(sums.n, sums.mixed[2], sums.first[2], sums.first[0]));

    const Search search = find_principal_direction(tensor);
    const Vertex d = search.p + search.q + search.r;
    const double d1 = double(d.v[0]), d2 = double(d.v[1]), d3 = double(d.v[2]);
    const double phi = std::atan2(d2, d1);
    const double theta = std::atan2(d3, std::sqrt(d1 * d1 + d2 * d2));
    const double c = std::cos(phi), s = std::sin(phi);
    const double C = std::cos(theta), S = std::sin(theta);
    const Tensor& m = tensor;
    // The form along u = (-s, c, 0) and v = (-S c, -S s, C), and twice its mixed term.
    const double pu = m.xx * s * s - m.xy2 * c * s + m.yy * c * c;
    const double rv = C * (m.zz * C - (m.zx2 * c + m.yz2 * s) * S) +
                      S * S * (m.xx * c * c + m.xy2 * c * s + m.yy * s * s);
    const double mixed = ((m.xx - m.yy) * 2 * c * s - (c * c - s * s) * m.xy2) * S -
                         (m.zx2 * s - m.yz2 * c) * C;
    const double pi = std::acos(-1.0);
    const double psi0 = std::fmod(std::atan2(mixed, pu - rv) + 2 * pi, 2 * pi) / 2;
    const double cp = std::cos(psi0), sp = std::sin(psi0);
    const double f1 = mixed * cp * sp + pu * cp * cp + rv * sp * sp;
    const double f2 = pu * sp * sp - mixed * cp * sp + rv * cp * cp;
    double psi, la, lb;
    if (f1 <= f2) {
        psi = psi0;
        la = f1;
        lb = f2;
    } else {
        psi = std::fmod(2 * psi0 + pi, 2 * pi) / 2;
        la = f2;
        lb = f1;
    }
    const double total = double(sums.n);
    std::printf("%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\t%lg\n", mean[0], mean[1], mean[2],
                phi * 180 / pi, theta * 180 / pi, psi * 180 / pi, std::sqrt(5 * la / total),
                std::sqrt(5 * lb / total), std::sqrt(5 * search.best / total));
    return 0;
}
