/*
 * Turns mesh facets about an axis through a chosen origin and prepares the depth raster that shows
 * them. The arguments fill an OrbitView, and size_orbit_frame must then complete it, since the
 * raster and the drawn cube both use its radius, and the raster its width and height too. For each
 * angle, orbit_rotation gives a matrix that turn_facet applies to the vertices. The results are
 * relative to the origin, as is the cube centred on zero that begin_orbit_raster fits.
 */
#include "views/mesh/orbit_view.h"

#include <algorithm>
#include <cmath>

#include "error/error.h"
#include "views/mesh/mesh_cmdline.h"

OrbitView read_orbit_arguments(char** args) {
    OrbitView v;
    for (int k = 0; k < 3; ++k) v.origin[k] = argument_real(args[k]);
    v.lon_degrees = argument_real(args[3]);
    v.lat_degrees = argument_real(args[4]);
    v.lon = radians(v.lon_degrees);
    v.lat = radians(v.lat_degrees);
    v.scale = argument_real(args[5]);
    if (!(v.scale > 0)) fatal_error("bad scale.");
    return v;
}

void size_orbit_frame(OrbitView& view, const FacetList& facets) {
    double r = 0;
    for (const FacetNode& f : facets) {
        // The pointer walks x1 to z3 in steps of three, so FacetNode must keep these nine floats
        // adjacent and in that order.
        const float* p = &f.x1;
        for (int k = 0; k < 3; ++k, p += 3) {
            const double dx = double(p[0]) - view.origin[0], dy = double(p[1]) - view.origin[1],
                         dz = double(p[2]) - view.origin[2];
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (std::isfinite(d) && d > r) r = d;
        }
    }
    view.radius = r;
    double w = 0, h = 0;
    projected_box_extent(view.lon, view.lat, -r, -r, -r, r, r, r, &w, &h);
    const int64_t W = frame_side(w, view.scale), H = frame_side(h, view.scale);
    // Tested while still 64-bit, before the narrowing to int32_t below.
    if (W < 1 || H < 1) fatal_error("bad scale.");
    view.width = int32_t(W), view.height = int32_t(H);
}

OrbitLine parse_orbit_line(const std::string& line, bool stills) {
    const StepLine s = parse_step_line(line, 3, stills);
    OrbitLine o;
    o.a1 = s.value[0], o.a2 = s.value[1], o.start = s.value[2], o.step = s.value[3];
    o.count = s.count;
    o.pattern = s.pattern;
    return o;
}

namespace {

struct AxisFrame {
    double d[3], u[3], v[3];
};

// Builds three perpendicular unit vectors: d along the axis, u level, and v = d x u. Angles 0 and
// 0 give the x, y and z axes.
AxisFrame axis_frame(double a1_degrees, double a2_degrees) {
    const double a1 = radians(a1_degrees), a2 = radians(a2_degrees);
    return {{std::cos(a2) * std::cos(a1), std::cos(a2) * std::sin(a1), std::sin(a2)},
            {-std::sin(a1), std::cos(a1), 0},
            {-std::cos(a1) * std::sin(a2), -std::sin(a1) * std::sin(a2), std::cos(a2)}};
}

}  // namespace

OrbitRotation orbit_rotation(double a1, double a2, double theta) {
    const AxisFrame a = axis_frame(a1, a2);
    const double c = std::cos(radians(theta)), s = std::sin(radians(theta));
    OrbitRotation r;
    // The part along d is kept, while u turns to c u + s v and v to c v - s u. With a2 = 90, a1 =
    // 0 and theta = 90, the y axis goes to -x.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.d[i] * a.d[j] + c * (a.u[i] * a.u[j] + a.v[i] * a.v[j]) +
                        s * (a.v[i] * a.u[j] - a.u[i] * a.v[j]);
    return r;
}

void OrbitRotation::apply(const double origin[3], double x, double y, double z,
                          double out[3]) const {
    const double p[3] = {x - origin[0], y - origin[1], z - origin[2]};
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2];
}

TurnedFacet turn_facet(const OrbitRotation& rotation, const OrbitView& view, const FacetNode& f) {
    TurnedFacet t;
    rotation.apply(view.origin, f.x1, f.y1, f.z1, t.p[0]);
    rotation.apply(view.origin, f.x2, f.y2, f.z2, t.p[1]);
    rotation.apply(view.origin, f.x3, f.y3, f.z3, t.p[2]);
    return t;
}

void begin_orbit_raster(const OrbitView& view) {
    const double r = view.radius;
    if (!depth_raster_begin(view.width, view.height, view.lon, view.lat, -r, -r, -r, r, r, r))
        fatal_error("rendering memory allocation error.");
}

void draw_cube_and_axis(const OrbitView& view, const OrbitLine& line,
                        DepthPixelCallback callback) {
    const double r = view.radius;
    const double lo[3] = {-r, -r, -r}, hi[3] = {r, r, r};
    draw_box_edges(lo, hi, callback);
    const AxisFrame a = axis_frame(line.a1, line.a2);
    // Stretches d until it meets the cube's surface: d = (0.6, 0.8, 0) gives f = 1.25 r and the
    // end (0.75 r, r, 0). A unit vector's largest component is at least 0.577, so the divisor
    // cannot be zero.
    const double f =
        r / std::max({std::fabs(a.d[2]), std::fabs(a.d[1]), std::fabs(a.d[0])});
    depth_raster_line(-f * a.d[0], -f * a.d[1], -f * a.d[2], f * a.d[0], f * a.d[1], f * a.d[2],
                      callback);
}

// theta is passed separately because the line holds only the start and step of a run.
std::string orbit_description(const OrbitView& view, const OrbitLine& line, double theta) {
    return format("%f\t%f\t%f\n%f\t%f\t%f\n%f\t%f\n", view.origin[0], view.origin[1],
                  view.origin[2], line.a1, line.a2, theta, view.lon_degrees, view.lat_degrees);
}
