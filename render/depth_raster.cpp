// The older 16-bit depth raster: projection, clipping, segment, triangle and point drawing,
// depth-map shading and the frame plot callbacks.
#include "render/depth_raster.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

// This one raster holds the view, the depth buffer and the current callback, and the drawing
// functions below all work on it without locking. depth_raster_begin must fill in the axes, scales
// and buffer first; the draw calls then project world points, round them to pixels and pass them
// to store_pixel, and shade_depth_map reads the finished buffer. The two plot targets are separate
// state that the frame callbacks use to turn a raster pixel into a plane sample.
DepthRaster raster;
FramePlotTarget<uint8_t> plot8;
FramePlotTarget<uint16_t> plot16;

// Raster coordinates farther than this from the origin are not drawn: integer edge functions
// and steps of such points would overflow or take unbounded time.
constexpr double kFarLimit = 268435456.0;  // 2^28

double dot(const double a[3], double x, double y, double z) { return a[0] * x + a[1] * y + a[2] * z; }

// The continuous raster position of a world point (column, row and depth before rounding).
struct RasterPoint {
    double u, v, d;
};

// Results stay unrounded and may lie outside the raster, so that clipping can work on exact
// positions. An axis whose scale is 0 collapses to position 0.
RasterPoint project(double x, double y, double z) {
    return {(dot(raster.ex, x, y, z) - raster.xmin) * raster.sx,
            (dot(raster.ey, x, y, z) - raster.ymin) * raster.sy,
            (dot(raster.ez, x, y, z) - raster.zmin) * raster.sz};
}

// Comparisons with NaN are false, so a NaN coordinate is rejected here too. With positions below
// 2^28, differences stay below about 2^29 and their products below about 2^58, which leaves room
// in int64_t for the triangle arithmetic.
bool drawable(const RasterPoint& p) {
    return std::fabs(p.u) < kFarLimit && std::fabs(p.v) < kFarLimit && std::fabs(p.d) < kFarLimit;
}

// trunc(value + 0.5) of a value inside the far limit.
int64_t round_half(double value) { return static_cast<int64_t>(value + 0.5); }

// Columns and rows are clipped but depth is not: a point nearer than the box is stored as 65535,
// and one behind it becomes 0, which can never pass the strict test in store_pixel.
uint16_t clamp_depth(int64_t depth) {
    return static_cast<uint16_t>(std::clamp<int64_t>(depth, 0, 65535));
}

// Stores `depth` at (x, y) inside the raster when it is strictly nearer, then calls the
// current callback with the pixel's world point.
void store_pixel(int32_t x, int32_t y, uint16_t depth) {
    // There is no bounds check here, so callers must have tested the pixel with inside() or
    // limited their loops to the raster.
    uint16_t& cell = raster.depth[size_t(y) * size_t(raster.w) + size_t(x)];
    // Cells start at 0, so depth 0 is never stored. On equal depths the pixel drawn first stays
    // and the callback is not called again.
    if (cell >= depth) return;
    cell = depth;
    if (!raster.callback) return;
    // Undoes the projection for the rounded pixel, so the callback gets the pixel's own world
    // point, not the exact point that was drawn. A scale of 0 cannot be divided by; the axis
    // minimum stands in for it. Since ex, ey and ez are orthonormal, X ex + Y ey + Z ez leads back
    // to world coordinates.
    const double X = raster.sx != 0 ? x / raster.sx + raster.xmin : raster.xmin;
    const double Y = raster.sy != 0 ? y / raster.sy + raster.ymin : raster.ymin;
    const double Z = raster.sz != 0 ? depth / raster.sz + raster.zmin : raster.zmin;
    raster.callback(x, y, X * raster.ex[0] + Y * raster.ey[0] + Z * raster.ez[0],
                    X * raster.ex[1] + Y * raster.ey[1] + Z * raster.ez[1],
                    X * raster.ex[2] + Y * raster.ey[2] + Z * raster.ez[2]);
}

// Takes 64-bit values so that the test comes before callers narrow the position to int32_t.
bool inside(int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < raster.w && y < raster.h; }

// Cuts the segment p-q to the rectangle 0..w-1 x 0..h-1 of continuous raster positions
// (Liang-Barsky); false when nothing of it is left. Depth follows the cut linearly.
bool clip_segment(RasterPoint& p, RasterPoint& q) {
    const double lo[2] = {0, 0}, hi[2] = {double(raster.w - 1), double(raster.h - 1)};
    const double start[2] = {p.u, p.v}, delta[2] = {q.u - p.u, q.v - p.v};
    double t0 = 0, t1 = 1;
    for (int axis = 0; axis < 2; ++axis) {
        // An axis on which both ends are already within bounds puts no limit on t, so it is
        // skipped; this also covers a zero delta inside the bounds.
        if (start[axis] >= lo[axis] && start[axis] + delta[axis] >= lo[axis] &&
            start[axis] <= hi[axis] && start[axis] + delta[axis] <= hi[axis])
            continue;
        // The segment runs parallel to this pair of borders and lies outside them; returning also
        // avoids the division by zero below.
        if (delta[axis] == 0) return false;
        // ta and tb are where the segment meets the two borders. With w = 101, u from -50 to 150
        // gives ta = 50/200 = 0.25 and tb = 150/200 = 0.75, so the piece kept runs from u = 0 to u
        // = 100.
        double ta = (lo[axis] - start[axis]) / delta[axis];
        double tb = (hi[axis] - start[axis]) / delta[axis];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    // The start and the differences are copied first because p may be overwritten before q is
    // computed from them.
    const RasterPoint a = p, d{q.u - p.u, q.v - p.v, q.d - p.d};
    if (t0 > 0) p = {a.u + t0 * d.u, a.v + t0 * d.v, a.d + t0 * d.d};
    if (t1 < 1) q = {a.u + t1 * d.u, a.v + t1 * d.v, a.d + t1 * d.d};
    return true;
}

int64_t floor_div(int64_t a, int64_t b) {  // b > 0
    int64_t q = a / b;
    // Division in C++ truncates toward zero, so a negative inexact quotient needs one less: -7 / 2
    // is -3 with remainder -1, and the floor is -4.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Narrows [xlo, xhi] of row y to where the edge function of the edge (ci, ri)-(cj, rj),
// multiplied by `sign`, is 0 or more.
void narrow_to_edge(int64_t ci, int64_t ri, int64_t cj, int64_t rj, int64_t sign, int64_t y,
                    int64_t& xlo, int64_t& xhi) {
    // E(x) = (cj - ci)(y - ri) - (rj - ri)(x - ci) = p - q x.
    const int64_t q = sign * (rj - ri);
    const int64_t p = sign * ((cj - ci) * (y - ri) + (rj - ri) * ci);
    // A horizontal edge accepts or rejects the whole row. Setting xhi below xlo empties the span,
    // and it stays empty because the other edges only shrink it further.
    if (q == 0) {
        if (p < 0) xhi = xlo - 1;
    } else if (q > 0) {
        // For the corners (0,0), (10,0), (0,5), the edge (10,0)-(0,5) at y = 2 has q = 5 and p =
        // -20 + 50 = 30, so xhi becomes 6, a pixel exactly on the edge.
        xhi = std::min(xhi, floor_div(p, q));
    } else {
        xlo = std::max(xlo, -floor_div(p, -q));  // ceil(p / q) for q < 0
    }
}

}  // namespace

const DepthRaster& depth_raster() { return raster; }

int depth_raster_begin(int32_t w, int32_t h, double azimuth, double elevation, double minx,
                       double miny, double minz, double maxx, double maxy, double maxz) {
    if (w < 0 || h < 0) return 0;
    try {
        // The buffer is allocated before the size and view are changed, so the failure returns
        // leave those fields as they were.
        raster.depth.assign(size_t(w) * size_t(h), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    } catch (const std::length_error&) {
        return 0;
    }
    raster.w = w;
    raster.h = h;
    // A new view starts without a callback; each draw call sets its own.
    raster.callback = nullptr;
    const double sa = std::sin(azimuth), ca = std::cos(azimuth);
    const double se = std::sin(elevation), ce = std::cos(elevation);
    const double ex[3] = {-sa, ca, 0}, ey[3] = {-ca * se, -sa * se, ce}, ez[3] = {ca * ce, sa * ce, se};
    std::copy(ex, ex + 3, raster.ex);
    std::copy(ey, ey + 3, raster.ey);
    std::copy(ez, ez + 3, raster.ez);
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int corner = 0; corner < 8; ++corner) {
        // The bits of corner pick the maximum or minimum per axis: corner 5 (binary 101) is maxx,
        // miny, maxz.
        const double x = corner & 1 ? maxx : minx, y = corner & 2 ? maxy : miny;
        const double z = corner & 4 ? maxz : minz;
        const double values[3] = {dot(ex, x, y, z), dot(ey, x, y, z), dot(ez, x, y, z)};
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], values[axis]);
            hi[axis] = std::max(hi[axis], values[axis]);
        }
    }
    // A range of 0 (a flat box seen edge-on) or one that is not finite gets scale 0.
    auto scale = [](double span, double range) {
        return range > 0 && std::isfinite(range) ? span / range : 0.0;
    };
    raster.xmin = lo[0];
    // The span is w - 1, so the largest projected value falls exactly on the last column: a range
    // of 50 with w = 101 gives 2 pixels per unit, and 50 maps to column 100.
    raster.sx = scale(w - 1, hi[0] - lo[0]);
    raster.ymin = lo[1];
    raster.sy = scale(h - 1, hi[1] - lo[1]);
    raster.zmin = lo[2];
    raster.sz = scale(65535, hi[2] - lo[2]);
    return 1;
}

void depth_raster_end() {
    // Assigning a fresh vector releases the storage, which clear() would keep. The zero size then
    // makes later draw and shade calls do nothing.
    raster.depth = std::vector<uint16_t>();
    raster.w = raster.h = 0;
}

void depth_raster_line(double x0, double y0, double z0, double x1, double y1, double z1,
                       DepthPixelCallback callback) {
    raster.callback = callback;
    RasterPoint p = project(x0, y0, z0), q = project(x1, y1, z1);
    if (raster.w == 0 || raster.h == 0 || !drawable(p) || !drawable(q)) return;
    // Clipping comes before rounding, so a segment reaching far outside takes no more steps than
    // the raster needs.
    if (!clip_segment(p, q)) return;
    const int64_t cp = round_half(p.u), rp = round_half(p.v), dp = round_half(p.d);
    const int64_t cq = round_half(q.u), rq = round_half(q.v), dq = round_half(q.d);
    // Both ends share one pixel, so the nearer depth is used; going on would divide by a major
    // length of 0.
    if (cp == cq && rp == rq) {
        if (inside(cp, rp)) store_pixel(int32_t(cp), int32_t(rp), clamp_depth(dp > dq ? dp : dq));
        return;
    }
    const int64_t dc = std::llabs(cq - cp), dr = std::llabs(rq - rp);
    const int64_t step_c = cq > cp ? 1 : -1, step_r = rq > rp ? 1 : -1;
    const bool column_major = dc > dr;
    const int64_t major = column_major ? dc : dr, minor = column_major ? dr : dc;
    const double depth_step = double(dq - dp) / double(major);
    // Integer error stepping: a move of 5 columns and 2 rows starts with error -1 and visits rows
    // 0, 0, 1, 1, 2, 2, ending exactly on the far end. With minor 0 the error stays negative, so
    // the minor step is never taken.
    int64_t error = 2 * minor - major;
    int64_t c = cp, r = rp;
    // The added half turns the later truncation into rounding: depths 10 to 13 over 5 steps give
    // 10, 11, 11, 12, 12, 13.
    double depth = dp + 0.5;
    for (int64_t i = 0; i <= major; ++i) {
        if (inside(c, r)) store_pixel(int32_t(c), int32_t(r), clamp_depth(int64_t(depth)));
        if (error < 0) {
            error += 2 * minor;
        } else {
            error += 2 * minor - 2 * major;
            if (column_major) r += step_r; else c += step_c;
        }
        if (column_major) c += step_c; else r += step_r;
        depth += depth_step;
    }
}

void depth_raster_triangle(double x0, double y0, double z0, double x1, double y1, double z1,
                           double x2, double y2, double z2, DepthPixelCallback callback) {
    raster.callback = callback;
    const RasterPoint p[3] = {project(x0, y0, z0), project(x1, y1, z1), project(x2, y2, z2)};
    if (raster.w == 0 || raster.h == 0) return;
    for (const RasterPoint& corner : p)
        if (!drawable(corner)) return;
    int64_t c[3], r[3], d[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = round_half(p[i].u);
        r[i] = round_half(p[i].v);
        d[i] = round_half(p[i].d);
    }
    // Twice the signed area of the rounded triangle. Its sign is the winding, and passing it to
    // narrow_to_edge makes the inside non-negative for both windings.
    const int64_t area = (c[1] - c[0]) * (r[2] - r[0]) - (r[1] - r[0]) * (c[2] - c[0]);
    if (area == 0) return;
    const int64_t sign = area > 0 ? 1 : -1;
    // The depth plane through the three integer corners, with the rounding half added.
    const double a = double((d[1] - d[0]) * (r[2] - r[0]) - (d[2] - d[0]) * (r[1] - r[0])) / double(area);
    const double b = double((d[2] - d[0]) * (c[1] - c[0]) - (d[1] - d[0]) * (c[2] - c[0])) / double(area);
    const double offset = double(d[0]) - a * double(c[0]) - b * double(r[0]) + 0.5;
    // Limiting rows and columns to the raster here is what lets the loop call store_pixel without
    // testing inside().
    const int64_t row_first = std::max<int64_t>(0, std::min({r[0], r[1], r[2]}));
    const int64_t row_last = std::min<int64_t>(raster.h - 1, std::max({r[0], r[1], r[2]}));
    const int64_t col_first = std::max<int64_t>(0, std::min({c[0], c[1], c[2]}));
    const int64_t col_last = std::min<int64_t>(raster.w - 1, std::max({c[0], c[1], c[2]}));
    for (int64_t y = row_first; y <= row_last; ++y) {
        int64_t xlo = col_first, xhi = col_last;
        narrow_to_edge(c[0], r[0], c[1], r[1], sign, y, xlo, xhi);
        narrow_to_edge(c[1], r[1], c[2], r[2], sign, y, xlo, xhi);
        narrow_to_edge(c[2], r[2], c[0], r[0], sign, y, xlo, xhi);
        // Depth restarts from the plane equation on each row, so the error of repeatedly adding a
        // does not build up from row to row.
        double depth = a * double(xlo) + b * double(y) + offset;
        for (int64_t x = xlo; x <= xhi; ++x, depth += a)
            store_pixel(int32_t(x), int32_t(y), clamp_depth(int64_t(depth)));
    }
}

void zbuf_plot_point(double x, double y, double z, DepthPixelCallback callback) {
    raster.callback = callback;
    const RasterPoint p = project(x, y, z);
    if (!drawable(p)) return;
    const int64_t c = round_half(p.u), r = round_half(p.v);
    if (inside(c, r)) store_pixel(int32_t(c), int32_t(r), clamp_depth(round_half(p.d)));
}

void shade_depth_map(double azimuth, double elevation, DepthShadeCallback callback) {
    const int32_t w = raster.w, h = raster.h;
    if (w < 2 || h < 2) return;
    const double light[3] = {std::cos(azimuth) * std::cos(elevation),
                             std::sin(azimuth) * std::cos(elevation), std::sin(elevation)};
    // Turns depth levels per pixel into a world slope: with sx = 2 and sz = 100, a difference of
    // 50 levels per pixel gives 50 * 2 / 100 = 1, a 45 degree slope.
    const double kx = raster.sz != 0 ? raster.sx / raster.sz : 0.0;
    const double ky = raster.sz != 0 ? raster.sy / raster.sz : 0.0;
    const DepthRaster& R = raster;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (R.at(x, y) == 0) continue;
            double gx, gy;
            if (x == 0) gx = R.at(1, y);
            else if (x == w - 1) gx = -double(R.at(w - 2, y));
            else gx = (double(R.at(x + 1, y)) - double(R.at(x - 1, y))) * 0.5;
            if (y == 0) gy = R.at(x, 1);
            else if (y == h - 1) gy = -double(R.at(x, h - 2));
            else gy = (double(R.at(x, y + 1)) - double(R.at(x, y - 1))) * 0.5;
            gx *= kx;
            gy *= ky;
            double n[3];
            // The normal of the surface as a height over the ex-ey plane. Its ez part is 1, so its
            // length is at least 1 and the division below cannot be by zero.
            for (int i = 0; i < 3; ++i) n[i] = R.ez[i] - gx * R.ex[i] - gy * R.ey[i];
            const double d = n[0] * light[0] + n[1] * light[1] + n[2] * light[2];
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            callback(x, y, d > 0 ? d / length : 0.0);
        }
    }
}

// The sign follows the winding of the corners, and unlike in shade_depth_map a negative cosine is
// returned as it is.
double facet_view_cosine(double azimuth, double elevation, double x0, double y0, double z0,
                         double x1, double y1, double z1, double x2, double y2, double z2) {
    const double ux = x1 - x0, uy = y1 - y0, uz = z1 - z0;
    const double vx = x2 - x0, vy = y2 - y0, vz = z2 - z0;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (length == 0) return 0;
    const double dx = std::cos(azimuth) * std::cos(elevation);
    const double dy = std::sin(azimuth) * std::cos(elevation), dz = std::sin(elevation);
    return (nx * dx + ny * dy + nz * dz) / length;
}

void projected_box_extent(double azimuth, double elevation, double minx, double miny,
                          double minz, double maxx, double maxy, double maxz, double* width,
                          double* height) {
    // Uses the same column and row axes as depth_raster_begin but leaves the raster untouched, so
    // it can be called before or during a view.
    const double sa = std::sin(azimuth), ca = std::cos(azimuth), se = std::sin(elevation);
    const double ce = std::cos(elevation);
    const double ex[3] = {-sa, ca, 0}, ey[3] = {-ca * se, -sa * se, ce};
    double xlo = HUGE_VAL, xhi = -HUGE_VAL, ylo = HUGE_VAL, yhi = -HUGE_VAL;
    for (int corner = 0; corner < 8; ++corner) {
        const double x = corner & 1 ? maxx : minx, y = corner & 2 ? maxy : miny;
        const double z = corner & 4 ? maxz : minz;
        xlo = std::min(xlo, dot(ex, x, y, z));
        xhi = std::max(xhi, dot(ex, x, y, z));
        ylo = std::min(ylo, dot(ey, x, y, z));
        yhi = std::max(yhi, dot(ey, x, y, z));
    }
    *width = xhi - xlo;
    *height = yhi - ylo;
}

// The reference is writable: callers must set the plane pointers before a plotting callback runs,
// as the callbacks dereference them without a test.
FramePlotTarget<uint8_t>& frame_plot_target() { return plot8; }
FramePlotTarget<uint16_t>& frame_plot_target16() { return plot16; }

namespace {

// The sample of `plane` at raster pixel (x, y) under the target's position, or null outside.
template <class Sample>
Sample* plot_pixel(const FramePlotTarget<Sample>& target, Raster<Sample>& plane, int x, int y) {
    // The sums are 64-bit so that adding the offset cannot overflow. Rows are flipped: with oy =
    // 99, raster row 0 lands on frame row 99 and raster row 99 on frame row 0.
    const int64_t column = int64_t(target.ox) + x, row = int64_t(target.oy) - y;
    if (column < 0 || row < 0 || column >= plane.width() || row >= plane.height()) return nullptr;
    return plane.row(int32_t(row)) + column;
}

template <class Sample>
void plot_colour(FramePlotTarget<Sample>& target, int x, int y) {
    // Each plane is checked against its own size. If all three pointers name one plane, the last
    // write, b, is what remains.
    if (Sample* pixel = plot_pixel(target, *target.red, x, y)) *pixel = target.r;
    if (Sample* pixel = plot_pixel(target, *target.green, x, y)) *pixel = target.g;
    if (Sample* pixel = plot_pixel(target, *target.blue, x, y)) *pixel = target.b;
}

}  // namespace

void frame_pixel_plot(int x, int y, double, double, double) { plot_colour(plot8, x, y); }

void frame_pixel_plot16(int x, int y, double, double, double) { plot_colour(plot16, x, y); }

void grey_pixel_plot(int x, int y, double, double, double) {
    if (uint8_t* pixel = plot_pixel(plot8, *plot8.red, x, y)) *pixel = plot8.r;
}

uint8_t* frame_plot_pixel(Raster<uint8_t>& plane, int x, int y) {
    return plot_pixel(plot8, plane, x, y);
}
