/*
 * Turns the float depths of a view frame into unsigned samples and hands them to a TIFF writer
 * together with a text of projected polylines. The caller's range is first widened in place by the
 * requested box corners and the polyline points. Scale and offset then come from that final range,
 * and both the text and the samples are computed with them, which is what lets a line's depth be
 * compared with the pixels around it.
 */
#include "render/zbuffer_tiff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "tiff/tiff_write.h"

namespace {

// The eight corners of the frame's world box rounded to single precision, P0..P3 at the
// minimum z and P4..P7 above them.
template <class Sample>
std::vector<ZbufPoint> box_corners(const ViewFrameT<Sample>& f) {
    const float x0 = float(f.min[0]), y0 = float(f.min[1]), z0 = float(f.min[2]);
    const float x1 = float(f.max[0]), y1 = float(f.max[1]), z1 = float(f.max[2]);
    // Each group of four runs round its rectangle and corner k + 4 lies above corner k; line_data
    // relies on this order to draw the edges.
    return {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
            {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
}

// Widens the column (row) range by a truncated screen coordinate, clamped to 0..size - 1.
void widen_pixel(double v, int32_t size, int32_t& lo, int32_t& hi) {
    // Comparing and clamping stay in double because converting an out-of-range value to int32_t is
    // undefined: with size 100, a coordinate of 1e12 sets hi to 99.
    const double t = std::trunc(v);
    if (t < lo) lo = t < 0 ? 0 : int32_t(t);
    if (t > hi) hi = t > size - 1 ? size - 1 : int32_t(t);
}

template <class Sample>
void widen(const ViewFrameT<Sample>& f, const ZbufPoint& p, ZbufRange& r) {
    const WorldPoint s = view_frame_project(f, WorldPoint{p.x, p.y, p.z});
    // An infinite depth would make the extent infinite and the scale 0, flattening the whole
    // image, so such a point does not count.
    if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) return;
    widen_pixel(s.x, f.size, r.xmin, r.xmax);
    widen_pixel(s.y, f.size, r.ymin, r.ymax);
    // Depth is not clamped, so a point outside the frame's pixels still stretches the depth scale.
    r.zmin = std::min(r.zmin, s.z);
    r.zmax = std::max(r.zmax, s.z);
}

void append_text(std::string& text, const char* piece) {
    try {
        text += piece;
    } catch (const std::bad_alloc&) {
        fatal_error("string memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error("string memory allocation error.");
    }
}

// Depth scale and offset of the samples for the range: top / (zmax - zmin) and -zmin * o.
// A range of no extent (equal depths, or nothing drawn) gives 0 and 0, so every sample is 0
// instead of an infinite scale.
void depth_scale(const ZbufRange& r, double top, double* o, double* m) {
    const double extent = r.zmax - r.zmin;
    *o = extent > 0 ? top / extent : 0.0;
    // A tiny extent can make the division overflow to infinity.
    if (!std::isfinite(*o)) *o = 0;
    *m = *o != 0 ? -r.zmin * *o : 0.0;
}

// The line data of the list and the box, after widening the range; o and m out.
template <class Sample>
std::string line_data(const ViewFrameT<Sample>& f, uint32_t boxword,
                      const ZbufPolylineList* list, ZbufRange& r, double top, double* o,
                      double* m) {
    const bool box = (boxword >> 24) != 0;
    const std::vector<ZbufPoint> corners = box_corners(f);
    if (box)
        for (const ZbufPoint& c : corners) widen(f, c, r);
    if (list)
        for (const ZbufPolyline& line : *list)
            for (const ZbufPoint& p : line.points) widen(f, p, r);
    // The range must be final here, since a later widening would leave points outside 0..top.
    depth_scale(r, top, o, m);
    std::string text;
    if (list)
        for (const ZbufPolyline& line : *list)
            append_line_data(text, f, line.R, line.G, line.B, *o, *m, line.points);
    if (box) {
        const int R = (boxword >> 16) & 255, G = (boxword >> 8) & 255, B = boxword & 255;
        const auto& c = corners;
        // The first corner is repeated to close each rectangle; two rings and four uprights give
        // the twelve edges.
        append_line_data(text, f, R, G, B, *o, *m, {c[0], c[1], c[2], c[3], c[0]});
        append_line_data(text, f, R, G, B, *o, *m, {c[4], c[5], c[6], c[7], c[4]});
        for (int k = 0; k < 4; ++k) append_line_data(text, f, R, G, B, *o, *m, {c[k], c[k + 4]});
    }
    return text;
}

// The sample of depth z: 0 below zmin, top above zmax, else trunc(z * o + (m + 0.5)).
inline uint32_t zbuffer_sample(float z, const ZbufRange& r, double o, double m, double top) {
    if (z < r.zmin) return 0;
    if (z > r.zmax) return uint32_t(top);
    // The added half rounds to the nearest sample: with zmin -2, zmax 2 and top 255, o is 63.75
    // and m is 127.5, so depth 0 gives trunc(128) = 128. A NaN depth fails every comparison and
    // ends as 0.
    const double s = std::trunc(double(z) * o + (m + 0.5));
    return s > 0 ? (s < top ? uint32_t(s) : uint32_t(top)) : 0u;
}

template <class Out, class Sample>
Raster<Out> zbuffer_samples(const ViewFrameT<Sample>& f, const ZbufRange& r, double o, double m,
                            double top) {
    Raster<Out> samples(f.size, f.size);
    const float* depth = f.depth.data();
    Out* out = samples.data();
    for (size_t k = 0; k < samples.size(); ++k)
        out[k] = static_cast<Out>(zbuffer_sample(depth[k], r, o, m, top));
    return samples;
}

// With neither box nor polylines the text is empty and a default Description is passed.
Description description_of(const std::string& text) {
    return text.empty() ? Description() : Description(text);
}

}  // namespace

template <class Sample>
void append_line_data(std::string& text, const ViewFrameT<Sample>& f, int R, int G, int B,
                      double o, double m, const std::vector<ZbufPoint>& points) {
    char line[256];
    std::snprintf(line, sizeof line, "%lu\t%d\t%d\t%d\n",
                  static_cast<unsigned long>(points.size()), R, G, B);
    append_text(text, line);
    for (const ZbufPoint& p : points) {
        const WorldPoint s = view_frame_project(f, WorldPoint{p.x, p.y, p.z});
        // The depth is neither rounded nor clamped, unlike a sample: where zbuffer_sample gives
        // 128 for 127.5, the text keeps 127.500000.
        std::snprintf(line, sizeof line, "%lf\t%lf\t%lf\n", s.x, s.y, s.z * o + m);
        append_text(text, line);
    }
}

namespace {

// Writes the Z-buffer with samples of type Out (0 .. its largest value) through `write`.
template <class Out, class Sample, class Writer>
void write_zbuffer(const std::string& name, const ViewFrameT<Sample>& f, uint32_t boxword,
                   const ZbufPolylineList* list, ZbufRange& range, Writer write) {
    // The complement is computed as an int, so the cast back to Out is what gives 255 or 65535.
    const double top = double(Out(~Out(0)));
    double o, m;
    // This stays a statement of its own because it sets range, o and m, and the evaluation order
    // of the arguments below is unspecified.
    const std::string text = line_data(f, boxword, list, range, top, &o, &m);
    write(name, f.size, f.size, int32_t(8 * sizeof(Out)), zbuffer_samples<Out>(f, range, o, m, top),
          description_of(text));
}

}  // namespace

template <class Sample>
void write_zbuffer_tiff(const std::string& name, const ViewFrameT<Sample>& f, uint32_t boxword,
                        const ZbufPolylineList* list, ZbufRange& range) {
    write_zbuffer<uint16_t>(name, f, boxword, list, range, write_tiff_uncompressed);
}

template <class Sample>
void write_zbuffer_tiff8(const std::string& name, const ViewFrameT<Sample>& f, uint32_t boxword,
                         const ZbufPolylineList* list, ZbufRange& range) {
    write_zbuffer<uint8_t>(name, f, boxword, list, range, write_tiff_uncompressed_u8);
}

// The templates are defined in this source file, so other files can link only to the sample types
// instantiated here.
#define ZBUFFER_INSTANCES(Sample)                                                             \
    template void write_zbuffer_tiff(const std::string&, const ViewFrameT<Sample>&, uint32_t, \
                                     const ZbufPolylineList*, ZbufRange&);                    \
    template void write_zbuffer_tiff8(const std::string&, const ViewFrameT<Sample>&,          \
                                      uint32_t, const ZbufPolylineList*, ZbufRange&);         \
    template void append_line_data(std::string&, const ViewFrameT<Sample>&, int, int, int,    \
                                   double, double, const std::vector<ZbufPoint>&);

ZBUFFER_INSTANCES(uint8_t)
ZBUFFER_INSTANCES(uint16_t)
