/*
 * Draws the visible part of a facet set in two steps. draw_facet_lists asks visible_sides which
 * side of each axis faces the viewer and turns the answers into list indices; draw_list then
 * decodes each index back into axis and side, lifts the record corners to world points and passes
 * them to the raster. The threaded path draws the lists concurrently into one shared frame, so it
 * picks the locked raster at compile time.
 */
#include "views/common/facet_render.h"

#include <array>
#include <vector>

#include "views/common/face_sweep.h"

namespace {

struct Colour {
    int R, G, B;
};

// As a non-template this overload wins for VoxelFacet, so the colour tables may stay null for
// binary records.
inline Colour colour_of(const VoxelFacet&, const FacetScene& s) {
    return {s.solid.R, s.solid.G, s.solid.B};
}

template <class Labelled>
inline Colour colour_of(const Labelled& f, const FacetScene& s) {
    // The value indexes the tables unchecked, so they need an entry for every value that occurs.
    return {s.red[f.value], s.green[f.value], s.blue[f.value]};
}

// The world point of corner (a, b) on the plane of a list of `axis`.
inline WorldPoint lift(int axis, double plane, double a, double b, const BevTriple& u) {
    // The in-plane pairs are cyclic, (y, z), (z, x), (x, y), so one corner order rule serves all
    // three axes.
    switch (axis) {
        case 0: return {plane * u.x, a * u.y, b * u.z};
        case 1: return {b * u.x, plane * u.y, a * u.z};
        default: return {a * u.x, b * u.y, plane * u.z};
    }
}

// Draws every record of one list: its axis from the list index, its corner order from the
// list's side and the mirroring.
template <bool Locked, class Record, class Sample>
void draw_list(const FacetListOf<Record>& list, int index, const FacetScene& scene,
               ViewFrameT<Sample>& frame) {
    const int axis = index / 2;
    // Index 4 is the z minus list: unmirrored it gives the order 0, 2, 1, while mirrored units
    // flip it to 0, 1, 2.
    const bool order_021 = (index % 2 == 0) != scene.mirrored;
    const BevTriple& u = scene.unit;
    for (const Record& f : list) {
        const double plane = f.plane;
        const WorldPoint p0 = lift(axis, plane, f.a0, f.b0, u);
        const WorldPoint p1 = lift(axis, plane, f.a1, f.b1, u);
        const WorldPoint p2 = lift(axis, plane, f.a2, f.b2, u);
        const Colour c = colour_of(f, scene);
        const WorldPoint& second = order_021 ? p2 : p1;
        const WorldPoint& third = order_021 ? p1 : p2;
        if (Locked) view_frame_triangle(frame, p0, second, third, c.R, c.G, c.B);
        else view_frame_triangle_unlocked(frame, p0, second, third, c.R, c.G, c.B);
    }
}

}  // namespace

template <class Record, class Sample>
void draw_facet_lists(const FacetSetOf<Record>& set, const FacetScene& scene,
                      ViewFrameT<Sample>& frame, bool threaded) {
    const std::array<SweepSide, 3> sides = visible_sides(frame.ez, scene.unit);
    std::vector<int> visible;
    for (int axis = 0; axis < 3; ++axis)
        if (sides[axis] != SweepSide::none)
            visible.push_back(2 * axis + (sides[axis] == SweepSide::upper ? 1 : 0));
    if (!threaded) {
        for (int index : visible) draw_list<false>(set[size_t(index)], index, scene, frame);
        return;
    }
    // k is a position in visible, not a list index: with visible {1, 4}, k = 1 draws list 4.
    run_frame_threads(visible.size(), [&](size_t k) {
        draw_list<true>(set[size_t(visible[k])], visible[k], scene, frame);
    });
}

#define FACET_DRAW_INSTANCES(Record)                                                        \
    template void draw_facet_lists(const FacetSetOf<Record>&, const FacetScene&, ViewFrame&, \
                                   bool);                                                   \
    template void draw_facet_lists(const FacetSetOf<Record>&, const FacetScene&,            \
                                   ViewFrame16&, bool);

FACET_DRAW_INSTANCES(VoxelFacet)
FACET_DRAW_INSTANCES(LabelVoxelFacet)
FACET_DRAW_INSTANCES(LabelVoxelFacet8)
