// What the axis-rotation mesh renderers share: the origin, view and scale arguments, the
// enclosing cube and the frame size fixed for the run, the script lines that name a rotation
// axis and one angle or a run of angles, the rotation about the axis, the drawn cube edges and
// axis segment, and the names and descriptions of the written frames.
//
// Every coordinate the renderers draw is relative to the origin O. The cube reaches from -R to
// R on each axis, R being the largest distance of a vertex from O, so that a rotation about any
// axis through O keeps the object inside it and every frame has the same size and projection.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mesh/common/facet_lists.h"
#include "render/depth_raster.h"

// The settings before the shading arguments: origin, view longitude and latitude (degrees, and
// in radians) and the scale in pixels per unit of length.
struct OrbitView {
    double origin[3] = {0, 0, 0};
    double lon_degrees = 0, lat_degrees = 0;
    double lon = 0, lat = 0;
    double scale = 0;
    double radius = 0;  // R
    int32_t width = 0, height = 0;
};

// Reads xO yO zO lon lat scale from six consecutive arguments ("bad scale." unless scale > 0).
OrbitView read_orbit_arguments(char** args);

// Sets R from the facets (vertices that are not finite are left out) and the frame size from
// the projection of the cube; a frame without pixels or too large for a GIF is refused with
// "bad scale." (an object of zero extent, or a scale far too large).
void size_orbit_frame(OrbitView& view, const FacetList& facets);

// One script line: axis longitude and latitude (degrees), the first angle and its step, the
// frame count (1 for the short form; below 1 draws nothing) and the file name or format
// (stills forms).
struct OrbitLine {
    double a1 = 0, a2 = 0, start = 0, step = 0;
    int32_t count = 0;
    std::string pattern;
};

// Splits a line: stills 4 words (a1 a2 angle name) or 6 and more (a1 a2 start step n format);
// anim 3 words (a1 a2 angle) or 5 and more (a1 a2 start step n). Any other line has count 0.
OrbitLine parse_orbit_line(const std::string& line, bool stills);

// The rotation by theta degrees about the axis of longitude a1 and latitude a2 (degrees):
// right-handed about d = (cos a2 cos a1, cos a2 sin a1, sin a2), by Rodrigues' formula.
struct OrbitRotation {
    double m[3][3];
    // M (p - O) for the vertex p.
    void apply(const double origin[3], double x, double y, double z, double out[3]) const;
};
OrbitRotation orbit_rotation(double a1, double a2, double theta);

// A facet turned about the axis: its three vertices relative to O.
struct TurnedFacet {
    double p[3][3];
};
TurnedFacet turn_facet(const OrbitRotation& rotation, const OrbitView& view, const FacetNode& f);

// Begins the raster of one frame: the view over the cube ("rendering memory allocation error."
// when it cannot be had).
void begin_orbit_raster(const OrbitView& view);

// The twelve cube edges and then the axis segment from -f d to f d, f = R / the largest of
// |d|'s components, with depth_raster_line and `callback`.
void draw_cube_and_axis(const OrbitView& view, const OrbitLine& line, DepthPixelCallback callback);

// The description of a frame: the origin, the axis and the frame's angle, the view.
std::string orbit_description(const OrbitView& view, const OrbitLine& line, double theta);
