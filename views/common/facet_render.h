// Drawing of precomputed voxel facets: every frame of the facet view programs projects the
// triangles of the facet lists that face the viewer into the view frame. For each axis at most
// one of its two lists is drawn: the minus list when unit * depth axis component is negative,
// the plus list when positive, neither when 0. Corner (a, b) of a record becomes the world
// point (plane ux, a uy, b uz) in the x lists, (b ux, plane uy, a uz) in the y lists and
// (a ux, b uy, plane uz) in the z lists; the corners are handed to the raster as 0, 2, 1 in
// the minus lists and 0, 1, 2 in the plus lists (the other way round when the units mirror
// the world), which makes the faces that look at the viewer turn the raster's way.
#pragma once

#include <cstdint>

#include "render/view_frame.h"
#include "render/voxel_facets.h"
#include "views/common/bev_settings.h"

// What the drawing of a run reads, fixed before the first frame.
struct FacetScene {
    BevTriple unit;
    bool mirrored = false;           // unit.x * unit.y * unit.z < 0
    const uint8_t* red = nullptr;    // per value colours of labelled records
    const uint8_t* green = nullptr;
    const uint8_t* blue = nullptr;
    BevColor solid;                  // the colour of every binary record
};

// Draws the visible lists of `set` into the frame's current view, in list order. threaded:
// one thread per visible list (started x, y, z, joined in reverse; "thread initialization
// error.", "thread termination error."), all drawing with the locked raster; else on the
// calling thread with the unlocked raster. Record is VoxelFacet, LabelVoxelFacet or
// LabelVoxelFacet8.
template <class Record, class Sample>
void draw_facet_lists(const FacetSetOf<Record>& set, const FacetScene& scene,
                      ViewFrameT<Sample>& frame, bool threaded);
