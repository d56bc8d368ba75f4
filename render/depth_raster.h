// The older 16-bit depth raster of the command-line renderers: one process-wide integer depth
// buffer of w x h pixels, fitted exactly to the projection of a world box for one view, that
// draws segments, triangles and points with a strictly-nearer depth test and hands every pixel
// it stores to a pixel callback with the world point the pixel stands for; a shading pass over
// the finished depth buffer; and the plot target through which the callbacks write a colour
// into a renderer's frame planes.
//
// View axes for azimuth a and elevation e (radians): ex = (-sin a, cos a, 0) (columns, to the
// right), ey = (-cos a sin e, -sin a sin e, cos e) (rows, upwards: row 0 is the lowest point of
// the projected box) and ez = (cos a cos e, sin a cos e, sin e) (depth, towards the viewer).
// A world point p has column trunc((ex.p - xmin) sx + 0.5), row trunc((ey.p - ymin) sy + 0.5)
// and depth trunc((ez.p - zmin) sz + 0.5), where the box's x range (over its four x-y corners)
// spans columns 0..w-1, its y range rows 0..h-1 and its depth range 0..65535. Depth 0 marks an
// empty pixel, so a point at the far end of the box is never drawn.
//
// Points outside the box are clipped: nothing is ever written outside the raster, and a point
// with a NaN or very far coordinate draws nothing. A box of zero extent along an axis maps the
// whole axis onto its first pixel (or depth 0).
#pragma once

#include <cstdint>
#include <vector>

#include "tiff/image_rows.h"

// Receives a stored pixel: column, row (counted upwards) and the world point of the pixel.
using DepthPixelCallback = void (*)(int x, int y, double wx, double wy, double wz);
// Receives a drawn pixel of shade_depth_map and its cosine against the light direction.
using DepthShadeCallback = void (*)(int x, int y, double cosine);

// The process-wide raster of the view being drawn (between depth_raster_begin and
// depth_raster_end). depth holds h rows of w values, row y at depth[y * w].
struct DepthRaster {
    int32_t w = 0, h = 0;
    std::vector<uint16_t> depth;
    double ex[3] = {}, ey[3] = {}, ez[3] = {};
    double xmin = 0, sx = 0, ymin = 0, sy = 0, zmin = 0, sz = 0;
    DepthPixelCallback callback = nullptr;

    uint16_t at(int32_t x, int32_t y) const { return depth[size_t(y) * size_t(w) + size_t(x)]; }
};

// The raster of the process, for the shading callers and the tests.
const DepthRaster& depth_raster();

// Sets up the raster for one view of the box (minx, miny, minz)-(maxx, maxy, maxz) under the
// azimuth and elevation (radians): every depth 0, axes and scales as above. Returns 1, or 0
// when memory runs out or w or h is negative (the callers report the failure).
int depth_raster_begin(int32_t w, int32_t h, double azimuth, double elevation, double minx,
                       double miny, double minz, double maxx, double maxy, double maxz);

// Frees the depth buffer.
void depth_raster_end();

// Draws the segment p-q stepped along its longer pixel extent, both ends included, its depth
// interpolated between the ends; each pixel strictly nearer than the stored depth is stored and
// passed to `callback` (may be null), which becomes the current callback.
void depth_raster_line(double x0, double y0, double z0, double x1, double y1, double z1,
                       DepthPixelCallback callback);

// Draws the triangle of the three corners rounded to pixels (either winding; nothing when the
// rounded corners are collinear): every pixel inside or on an edge gets the depth of the plane
// through the rounded corner depths, truncated; stored and passed on when strictly nearer.
void depth_raster_triangle(double x0, double y0, double z0, double x1, double y1, double z1,
                           double x2, double y2, double z2, DepthPixelCallback callback);

// Draws one point: stored and passed on when strictly nearer than the stored depth.
void zbuf_plot_point(double x, double y, double z, DepthPixelCallback callback);

// Visits every drawn pixel, rows from 0 and columns from 0, with the cosine between the normal
// of the depth map there and the direction of the angles (0 when facing away). The depth
// differences are half the difference of the neighbours inside the raster and, at the first
// and last column (row), the neighbour's depth against an empty pixel outside; empty
// neighbours count 0. Nothing happens when w or h is below 2.
void shade_depth_map(double azimuth, double elevation, DepthShadeCallback callback);

// The cosine between the normal (p1 - p0) x (p2 - p0) and the view direction of the angles;
// 0 for a triangle without a normal.
double facet_view_cosine(double azimuth, double elevation, double x0, double y0, double z0,
                         double x1, double y1, double z1, double x2, double y2, double z2);

// The extent of the box along ex over its four x-y corners (width) and along ey over its
// eight corners (height), in world units.
void projected_box_extent(double azimuth, double elevation, double minx, double miny,
                          double minz, double maxx, double maxy, double maxz, double* width,
                          double* height);

// Where the pixel callbacks of a renderer write: the frame planes (in grey mode all three are
// one plane), the frame position ox, oy of raster row 0, column 0, and the current colour.
// Raster pixel (x, y) lands on frame row oy - y, column ox + x; pixels that fall outside the
// planes (a raster rounded one pixel larger than the frame) are not written.
template <class Sample>
struct FramePlotTarget {
    Raster<Sample>* red = nullptr;
    Raster<Sample>* green = nullptr;
    Raster<Sample>* blue = nullptr;
    int32_t ox = 0, oy = 0;
    Sample r = 0, g = 0, b = 0;
};

// The plot targets of the process: 8-bit planes (GIF renderers), 16-bit planes (TIFF renderers).
FramePlotTarget<uint8_t>& frame_plot_target();
FramePlotTarget<uint16_t>& frame_plot_target16();

// Pixel callbacks: store the current colour into the three planes of the target.
void frame_pixel_plot(int x, int y, double wx, double wy, double wz);
void frame_pixel_plot16(int x, int y, double wx, double wy, double wz);
// Stores the current colour's first channel into the first plane only (grey renderers).
void grey_pixel_plot(int x, int y, double wx, double wy, double wz);

// The pixel of `plane` on which raster pixel (x, y) lands under the 8-bit target's position,
// or null when it lies outside the plane; for the shading callbacks of the renderers.
uint8_t* frame_plot_pixel(Raster<uint8_t>& plane, int x, int y);
