#include "render/view_frame.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

template <class Sample>
std::unique_ptr<ViewFrameT<Sample>> make_frame(int32_t size, double minx, double miny,
                                               double minz, double maxx, double maxy,
                                               double maxz) {
    const double bounds[6] = {minx, miny, minz, maxx, maxy, maxz};
    for (double b : bounds)
        if (!std::isfinite(b)) return nullptr;
    if (size < 2 || !(minx < maxx) || !(miny < maxy) || !(minz < maxz)) return nullptr;
    try {
        auto frame = std::make_unique<ViewFrameT<Sample>>();
        frame->size = size;
        frame->depth = Raster<float>(size, size);
        frame->red = Raster<Sample>(size, size);
        frame->green = Raster<Sample>(size, size);
        frame->blue = Raster<Sample>(size, size);
        frame->min[0] = minx, frame->min[1] = miny, frame->min[2] = minz;
        frame->max[0] = maxx, frame->max[1] = maxy, frame->max[2] = maxz;
        const double dx = maxx - minx, dy = maxy - miny, dz = maxz - minz;
        frame->scale = view_frame_limit(size) / std::sqrt(dx * dx + dy * dy + dz * dz);
        if (!std::isfinite(frame->scale) || !(frame->scale > 0)) return nullptr;
        return frame;
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

double dot(const double a[3], const WorldPoint& p) { return a[0] * p.x + a[1] * p.y + a[2] * p.z; }

bool finite(const WorldPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// A depth in single precision that is never the lock value FLT_MAX (nor beyond it).
float stored_depth(double depth) {
    const float value = static_cast<float>(depth);
    return value < FLT_MAX ? value : std::nextafter(FLT_MAX, 0.0f);
}

inline void pause_cpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// The triangle set-up shared by both rasters: the edge functions R and Q of the first pixel
// centre, their steps, the pixel window, and the depth terms.
struct TriangleSetup {
    int32_t col_begin, col_end, row_begin, row_end;
    double dx1, dy1, dx2, dy2;  // scaled edge vectors
    double r0, q0;              // edge functions at the centre of (col_begin, row_begin)
    double ks;                  // scaled area term (negative)
    double tol_r, tol_q, tol_s;  // the edge tests' slack: 1e-7 pixel along each edge
    double zp, dz1, dz2;
};

// Column (row) window of the pixel centres within [lo, hi]: ceil(lo - 0.5) .. floor(hi + 0.5)
// (exclusive), clamped to 0..size in double before converting.
void pixel_window(double lo, double hi, int32_t size, int32_t* begin, int32_t* end) {
    const double b = std::max(0.0, std::ceil(lo - 0.5));
    const double e = std::min(double(size), std::floor(hi + 0.5));
    *begin = b < double(size) ? int32_t(b) : size;
    *end = e > 0 ? int32_t(e) : 0;
}

template <class Sample>
bool setup_triangle(const ViewFrameT<Sample>& f, const WorldPoint& p0, const WorldPoint& p1,
                    const WorldPoint& p2, TriangleSetup* t) {
    if (!finite(p0) || !finite(p1) || !finite(p2)) return false;
    const double x0 = dot(f.ex, p0), y0 = dot(f.ey, p0);
    double dx1 = dot(f.ex, p1) - x0, dy1 = dot(f.ey, p1) - y0;
    double dx2 = dot(f.ex, p2) - x0, dy2 = dot(f.ey, p2) - y0;
    const double k = dx1 * dy2 - dy1 * dx2;
    if (!(k < 0)) return false;
    const double s = f.scale;
    const double sx0 = x0 * s + f.ox, sy0 = y0 * s + f.oy;
    dx1 *= s, dx2 *= s, dy1 *= s, dy2 *= s;
    const double xs[3] = {sx0, sx0 + dx1, sx0 + dx2};
    const double ys[3] = {sy0, sy0 + dy1, sy0 + dy2};
    pixel_window(*std::min_element(xs, xs + 3), *std::max_element(xs, xs + 3), f.size,
                 &t->col_begin, &t->col_end);
    pixel_window(*std::min_element(ys, ys + 3), *std::max_element(ys, ys + 3), f.size,
                 &t->row_begin, &t->row_end);
    if (t->col_begin >= t->col_end || t->row_begin >= t->row_end) return false;
    t->dx1 = dx1, t->dy1 = dy1, t->dx2 = dx2, t->dy2 = dy2;
    const double u = t->col_begin + 0.5 - sx0, v = t->row_begin + 0.5 - sy0;
    t->r0 = dy2 * u - dx2 * v;
    t->q0 = dx1 * v - dy1 * u;
    t->ks = k * s * s;
    // Pixel centres on an edge belong to the triangle. Rounding (and the stepping of the edge
    // functions) can put a centre on an edge shared by two triangles just outside both, which
    // leaves a crack; a slack of 1e-7 pixel, far above the rounding and far below any real
    // distance of a centre from an edge, keeps such centres in.
    constexpr double kSlack = 1e-7;
    t->tol_r = kSlack * (std::fabs(dx2) + std::fabs(dy2));
    t->tol_q = kSlack * (std::fabs(dx1) + std::fabs(dy1));
    t->tol_s = kSlack * (std::fabs(dx2 - dx1) + std::fabs(dy2 - dy1));
    t->zp = s * dot(f.ez, p0) + f.oz;
    t->dz1 = s * (dot(f.ez, p1) - dot(f.ez, p0));
    t->dz2 = s * (dot(f.ez, p2) - dot(f.ez, p0));
    return true;
}

// Runs plot(column, row, depth) for every pixel whose centre lies inside the triangle or on
// one of its edges, the edge functions stepped by one addition per pixel.
template <class Plot>
void rasterize(const TriangleSetup& t, Plot&& plot) {
    double r_row = t.r0, q_row = t.q0;
    for (int32_t i = t.row_begin; i < t.row_end; ++i) {
        double r = r_row, q = q_row;
        for (int32_t j = t.col_begin; j < t.col_end; ++j) {
            if (r <= t.tol_r && q <= t.tol_q && r + q >= t.ks - t.tol_s)
                plot(j, i, t.zp + r * t.dz1 / t.ks + q * t.dz2 / t.ks);
            r += t.dy2;
            q -= t.dy1;
        }
        r_row -= t.dx2;
        q_row += t.dx1;
    }
}

template <class Sample>
inline void put_colour(ViewFrameT<Sample>& f, int32_t j, int32_t i, int R, int G, int B) {
    f.red.at(j, i) = static_cast<Sample>(R);
    f.green.at(j, i) = static_cast<Sample>(G);
    f.blue.at(j, i) = static_cast<Sample>(B);
}

// The depth of the drawn surface at screen point (x, y): bilinear in the four depth cells
// around (x - 0.5, y - 0.5), indices clamped to the frame.
template <class Sample>
double surface_depth(const ViewFrameT<Sample>& f, double x, double y) {
    const double px = x - 0.5, py = y - 0.5;
    const double cf = std::floor(px), rf = std::floor(py);
    const double fx = px - cf, fy = py - rf;
    const int32_t last = f.size - 1;
    int32_t c0 = int32_t(cf), c1 = c0 + 1, r0 = int32_t(rf), r1 = r0 + 1;
    if (c0 < 0) c0 = c1 = 0;
    if (c1 > last) c0 = c1 = last;
    if (r0 < 0) r0 = r1 = 0;
    if (r1 > last) r0 = r1 = last;
    const double z00 = f.depth.at(c0, r0), z01 = f.depth.at(c1, r0);
    const double z10 = f.depth.at(c0, r1), z11 = f.depth.at(c1, r1);
    return z00 + fx * (z01 - z00) + fy * (z10 - z00) + fx * fy * (z11 - z01 - z10 + z00);
}

// Draws the line point (x, y, z), x and y within 0..size - 2^-23, where it is not behind the
// surface.
template <class Sample>
void line_point(ViewFrameT<Sample>& f, double x, double y, double z, int R, int G, int B) {
    if (z < surface_depth(f, x, y)) return;
    const int32_t j = int32_t(x), i = int32_t(y);
    f.depth.at(j, i) = stored_depth(z);
    put_colour(f, j, i, R, G, B);
}

int outcode(double v, double limit) { return v < 0 ? 1 : v > limit ? 2 : 0; }

// Moves end a of the screen segment a-b along it onto the frame edge of one axis (x or y,
// the other two coordinates interpolated) when a lies beyond that edge; false when b lies
// beyond the same edge, so that nothing of the segment is on the frame.
bool clip_axis(WorldPoint& a, const WorldPoint& b, double limit, double WorldPoint::*axis,
               double WorldPoint::*other) {
    const int code = outcode(a.*axis, limit);
    if (!code) return true;
    if (code & outcode(b.*axis, limit)) return false;
    const double edge = code == 1 ? 0.0 : limit;
    const double t = (edge - a.*axis) / (b.*axis - a.*axis);
    a.*other += t * (b.*other - a.*other);
    a.z += t * (b.z - a.z);
    a.*axis = edge;
    return true;
}

// Moves end a of the screen segment a-b onto the frame edges, x first, then y; false when
// nothing of the segment is left on the frame.
bool clip_end(WorldPoint& a, const WorldPoint& b, double limit) {
    if (!clip_axis(a, b, limit, &WorldPoint::x, &WorldPoint::y)) return false;
    const bool moved_y = outcode(a.y, limit) != 0;
    if (!clip_axis(a, b, limit, &WorldPoint::y, &WorldPoint::x)) return false;
    if (moved_y && outcode(a.x, limit)) return false;
    return finite(a);
}

}  // namespace

std::unique_ptr<ViewFrame> view_frame_new(int32_t size, double minx, double miny, double minz,
                                          double maxx, double maxy, double maxz) {
    return make_frame<uint8_t>(size, minx, miny, minz, maxx, maxy, maxz);
}

std::unique_ptr<ViewFrame16> view_frame16_new(int32_t size, double minx, double miny,
                                              double minz, double maxx, double maxy,
                                              double maxz) {
    return make_frame<uint16_t>(size, minx, miny, minz, maxx, maxy, maxz);
}

template <class Sample>
void view_frame_begin(ViewFrameT<Sample>& f, double azimuth, double elevation, int R, int G,
                      int B) {
    const double a = azimuth * kDegree, e = elevation * kDegree;
    const double sa = std::sin(a), ca = std::cos(a), se = std::sin(e), ce = std::cos(e);
    f.ex[0] = -sa, f.ex[1] = ca, f.ex[2] = 0;
    f.ey[0] = ca * se, f.ey[1] = sa * se, f.ey[2] = -ce;
    f.ez[0] = ca * ce, f.ez[1] = sa * ce, f.ez[2] = se;
    const double s = f.scale;
    const WorldPoint g{s * (f.min[0] + f.max[0]), s * (f.min[1] + f.max[1]),
                       s * (f.min[2] + f.max[2])};
    const double t = view_frame_limit(f.size);
    f.ox = (t - dot(f.ex, g)) * 0.5;
    f.oy = (t - dot(f.ey, g)) * 0.5;
    f.oz = -dot(f.ez, g) * 0.5;
    std::fill(f.depth.samples().begin(), f.depth.samples().end(), -FLT_MAX);
    std::fill(f.red.samples().begin(), f.red.samples().end(), static_cast<Sample>(R));
    std::fill(f.green.samples().begin(), f.green.samples().end(), static_cast<Sample>(G));
    std::fill(f.blue.samples().begin(), f.blue.samples().end(), static_cast<Sample>(B));
}

template <class Sample>
void view_frame_triangle(ViewFrameT<Sample>& f, const WorldPoint& p0, const WorldPoint& p1,
                         const WorldPoint& p2, int R, int G, int B) {
    TriangleSetup t;
    if (!setup_triangle(f, p0, p1, p2, &t)) return;
    rasterize(t, [&](int32_t j, int32_t i, double depth) {
        float fresh = stored_depth(depth);
        float* cell = &f.depth.at(j, i);
        float lock = FLT_MAX;  // the generic builtin takes a writable pointer
        float old;
        for (;;) {
            __atomic_exchange(cell, &lock, &old, __ATOMIC_ACQUIRE);
            if (old != FLT_MAX) break;
            float seen;
            do {
                pause_cpu();
                __atomic_load(cell, &seen, __ATOMIC_RELAXED);
            } while (seen == FLT_MAX);
        }
        float keep = old;
        if (old < fresh) {
            put_colour(f, j, i, R, G, B);
            keep = fresh;
        }
        __atomic_store(cell, &keep, __ATOMIC_RELEASE);
    });
}

template <class Sample>
void view_frame_triangle_unlocked(ViewFrameT<Sample>& f, const WorldPoint& p0,
                                  const WorldPoint& p1, const WorldPoint& p2, int R, int G,
                                  int B) {
    TriangleSetup t;
    if (!setup_triangle(f, p0, p1, p2, &t)) return;
    rasterize(t, [&](int32_t j, int32_t i, double depth) {
        float& cell = f.depth.at(j, i);
        if (depth > double(cell)) {
            cell = stored_depth(depth);
            put_colour(f, j, i, R, G, B);
        }
    });
}

template <class Sample>
void view_frame_line(ViewFrameT<Sample>& f, const WorldPoint& p, const WorldPoint& q, int R,
                     int G, int B) {
    if (!finite(p) || !finite(q)) return;
    WorldPoint a = view_frame_project(f, p), b = view_frame_project(f, q);
    if (!finite(a) || !finite(b)) return;
    const double limit = view_frame_limit(f.size);
    if ((outcode(a.x, limit) & outcode(b.x, limit)) || (outcode(a.y, limit) & outcode(b.y, limit)))
        return;
    if (!clip_end(a, b, limit) || !clip_end(b, a, limit)) return;
    line_point(f, a.x, a.y, a.z, R, G, B);
    line_point(f, b.x, b.y, b.z, R, G, B);
    const int32_t ca = int32_t(a.x), cb = int32_t(b.x), ra = int32_t(a.y), rb = int32_t(b.y);
    const int32_t n = std::abs(cb - ca), m = std::abs(rb - ra);
    if (n >= m && n > 1) {
        const WorldPoint& lo = ca < cb ? a : b;
        const WorldPoint& hi = ca < cb ? b : a;
        for (int32_t c = std::min(ca, cb) + 1; c < std::max(ca, cb); ++c) {
            const double x = c + 0.5, t = (x - lo.x) / (hi.x - lo.x);
            line_point(f, x, lo.y + t * (hi.y - lo.y), lo.z + t * (hi.z - lo.z), R, G, B);
        }
    } else if (n < m && m > 1) {
        const WorldPoint& lo = ra < rb ? a : b;
        const WorldPoint& hi = ra < rb ? b : a;
        for (int32_t r = std::min(ra, rb) + 1; r < std::max(ra, rb); ++r) {
            const double y = r + 0.5, t = (y - lo.y) / (hi.y - lo.y);
            line_point(f, lo.x + t * (hi.x - lo.x), y, lo.z + t * (hi.z - lo.z), R, G, B);
        }
    }
}

template <class Sample>
void view_frame_box(ViewFrameT<Sample>& f, int R, int G, int B) {
    const double* lo = f.min;
    const double* hi = f.max;
    const WorldPoint c[8] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]},
                             {lo[0], hi[1], lo[2]}, {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]},
                             {hi[0], hi[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                                      {2, 6}, {3, 7}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    for (const auto& e : kEdges) view_frame_line(f, c[e[0]], c[e[1]], R, G, B);
}

template <class Sample>
FrameExtent view_frame_extent(const ViewFrameT<Sample>& f) {
    FrameExtent x;
    x.xmin = x.ymin = f.size - 1;
    for (int32_t i = 0; i < f.size; ++i) {
        const float* depth = f.depth.row(i);
        const Sample* red = f.red.row(i);
        const Sample* green = f.green.row(i);
        const Sample* blue = f.blue.row(i);
        for (int32_t j = 0; j < f.size; ++j) {
            if (x.grey && (red[j] != green[j] || red[j] != blue[j])) x.grey = false;
            const float z = depth[j];
            if (z == -FLT_MAX) continue;
            x.xmin = std::min(x.xmin, j), x.xmax = std::max(x.xmax, j);
            x.ymin = std::min(x.ymin, i), x.ymax = std::max(x.ymax, i);
            x.zmin = std::min(x.zmin, double(z)), x.zmax = std::max(x.zmax, double(z));
        }
    }
    return x;
}

#define VIEW_FRAME_INSTANCES(Sample)                                                          \
    template void view_frame_begin(ViewFrameT<Sample>&, double, double, int, int, int);       \
    template void view_frame_triangle(ViewFrameT<Sample>&, const WorldPoint&,                 \
                                      const WorldPoint&, const WorldPoint&, int, int, int);   \
    template void view_frame_triangle_unlocked(ViewFrameT<Sample>&, const WorldPoint&,        \
                                               const WorldPoint&, const WorldPoint&, int,     \
                                               int, int);                                     \
    template void view_frame_line(ViewFrameT<Sample>&, const WorldPoint&, const WorldPoint&,  \
                                  int, int, int);                                             \
    template void view_frame_box(ViewFrameT<Sample>&, int, int, int);                         \
    template FrameExtent view_frame_extent(const ViewFrameT<Sample>&);

VIEW_FRAME_INSTANCES(uint8_t)
VIEW_FRAME_INSTANCES(uint16_t)
