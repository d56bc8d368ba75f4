// The view frame: the square drawing surface of the environment-configured view renderers.
// A single-precision depth plane and three colour planes, bound to a world box that every view
// (an azimuth and an elevation) projects into the frame whole. The renderers begin a view,
// draw voxel-face triangles into it, shade it from its depth, draw lines and the box edges,
// measure it and hand its planes to the GIF or TIFF writers.
//
// Screen mapping of a world point p for the current view: column = scale * (ex . p) + ox,
// row = scale * (ey . p) + oy, depth = scale * (ez . p) + oz (larger is nearer the viewer).
// The box centre maps to column and row (size - 2^-23) / 2 and depth 0. Pixel (column j,
// row i) covers [j, j + 1) x [i, i + 1). A depth of -FLT_MAX marks a pixel not drawn in this
// view; FLT_MAX is never a depth but marks a cell held by a thread of the locked raster.
//
// One template serves both plane widths: ViewFrame (8-bit planes, for the GIF writers) and
// ViewFrame16 (16-bit planes holding 0..255, for the uncompressed TIFF writers).
#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>

#include "tiff/image_rows.h"

// A point in world coordinates.
struct WorldPoint {
    double x, y, z;
};

template <class Sample>
struct ViewFrameT {
    int32_t size = 0;
    Raster<float> depth;
    Raster<Sample> red, green, blue;
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    double scale = 0;  // pixels per world unit: (size - 2^-23) / box diagonal
    double ex[3] = {0, 0, 0};  // world direction of increasing column
    double ey[3] = {0, 0, 0};  // world direction of increasing row
    double ez[3] = {0, 0, 0};  // world direction towards the viewer
    double ox = 0, oy = 0, oz = 0;
};

using ViewFrame = ViewFrameT<uint8_t>;
using ViewFrame16 = ViewFrameT<uint16_t>;

// The largest screen coordinate of the box: size - 2^-23.
inline double view_frame_limit(int32_t size) { return double(size) - 0x1p-23; }

// A new frame for the world box (min, max), without a view; null when size is below 2, when a
// minimum is not below its maximum (or a bound is not finite), or when memory runs out.
std::unique_ptr<ViewFrame> view_frame_new(int32_t size, double minx, double miny, double minz,
                                          double maxx, double maxy, double maxz);
std::unique_ptr<ViewFrame16> view_frame16_new(int32_t size, double minx, double miny,
                                              double minz, double maxx, double maxy,
                                              double maxz);

// Sets the view axes and offsets for azimuth and elevation (degrees), every depth to -FLT_MAX
// and every pixel to (R, G, B).
template <class Sample>
void view_frame_begin(ViewFrameT<Sample>& frame, double azimuth, double elevation, int R, int G,
                      int B);

// Screen column, row and depth of a world point in the current view.
template <class Sample>
inline WorldPoint view_frame_project(const ViewFrameT<Sample>& f, const WorldPoint& p) {
    return {f.scale * (f.ex[0] * p.x + f.ex[1] * p.y + f.ex[2] * p.z) + f.ox,
            f.scale * (f.ey[0] * p.x + f.ey[1] * p.y + f.ey[2] * p.z) + f.oy,
            f.scale * (f.ez[0] * p.x + f.ez[1] * p.y + f.ez[2] * p.z) + f.oz};
}

// Draws one triangle in one colour with depth test. Only triangles whose corners run
// counter-clockwise about their normal as the viewer sees them are drawn; degenerate and
// non-finite ones never. The locked form claims each depth cell while it tests and writes it,
// so several threads may draw into one frame at once; of two equal single-precision depths the
// first drawn stays. The unlocked form is for one drawing thread.
template <class Sample>
void view_frame_triangle(ViewFrameT<Sample>& frame, const WorldPoint& p0, const WorldPoint& p1,
                         const WorldPoint& p2, int R, int G, int B);
template <class Sample>
void view_frame_triangle_unlocked(ViewFrameT<Sample>& frame, const WorldPoint& p0,
                                  const WorldPoint& p1, const WorldPoint& p2, int R, int G,
                                  int B);

// Draws the segment p-q, clipped to the frame, where it is not behind the drawn surface
// (its depth at least the bilinear depth of the four pixel centres around it). No locks.
template <class Sample>
void view_frame_line(ViewFrameT<Sample>& frame, const WorldPoint& p, const WorldPoint& q, int R,
                     int G, int B);

// The twelve edges of the world box with view_frame_line.
template <class Sample>
void view_frame_box(ViewFrameT<Sample>& frame, int R, int G, int B);

// The drawn box and depth range of the frame and the grey test.
struct FrameExtent {
    bool grey = true;  // every pixel, drawn or not, has equal red, green and blue
    int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // columns and rows of drawn pixels
    double zmin = FLT_MAX, zmax = -FLT_MAX;  // their depth range
};

// Measures the frame; with nothing drawn the box is (size - 1, size - 1, 0, 0) and
// zmin = FLT_MAX > zmax = -FLT_MAX.
template <class Sample>
FrameExtent view_frame_extent(const ViewFrameT<Sample>& frame);

// Shades every drawn pixel from the depth gradient: its colour is scaled by
// factor = G * RS + (1 - RS), G approximating the cosine between the surface normal and the
// light (azimuth, elevation in degrees) to the power 1 / GF. Reads the depth plane only.
template <class Sample>
void view_frame_shade(ViewFrameT<Sample>& frame, double azimuth, double elevation, double GF,
                      double RS);
