// The face sweep of the command-line renderers: the planes of an object box swept along one
// axis, towards the viewer, with a two-bit state per cell of the plane grid, so that the face
// cells of each plane (a listed voxel whose neighbour swept before it is not listed, or lies
// outside the box) come out as the value-0 cells of the grid, ready for a mask triangulator.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "render/slice_volume.h"

// Sweeps the planes of `box` along `axis` (0 x, 1 y, 2 z): upwards for the minus faces
// (`minus`), downwards for the plus faces. The grid's rows and columns are the in-plane axes
// (z, y) for x, (x, z) for y, (y, x) for z: cells[row][column], with `sizes` the stack's
// X, Y, Z. The whole plane grid starts at 1; for each cell inside the box the new state is
// 2 when the old state's bit 0 was clear (the voxel swept before was listed) plus 1 when
// listed(x, y, z) is false. Every face cell (state 0) is passed to face(row, column, x, y, z);
// after each plane that has face cells, plane(index, c1, r1, c2, r2) gets the plane's corner
// index along the axis (p for minus faces, p + 1 for plus faces) and the window of its face
// cells.
template <class Listed, class Face, class Plane>
void sweep_face_planes(int axis, bool minus, const ObjectBox& box,
                       const std::array<int32_t, 3>& sizes, uint8_t** cells, Listed listed,
                       Face face, Plane plane) {
    const int32_t lo[3] = {box.xmin, box.ymin, box.zmin}, hi[3] = {box.xmax, box.ymax, box.zmax};
    const int ca = (axis + 1) % 3, ra = (axis + 2) % 3;
    for (int32_t r = 0; r < sizes[ra]; ++r) std::fill(cells[r], cells[r] + sizes[ca], uint8_t(1));
    for (int32_t p = minus ? lo[axis] : hi[axis]; minus ? p <= hi[axis] : p >= lo[axis];
         p += minus ? 1 : -1) {
        int32_t c1 = sizes[ca], r1 = sizes[ra], c2 = -1, r2 = -1;
        int32_t voxel[3];
        voxel[axis] = p;
        for (int32_t r = lo[ra]; r <= hi[ra]; ++r) {
            voxel[ra] = r;
            uint8_t* row = cells[r];
            for (int32_t c = lo[ca]; c <= hi[ca]; ++c) {
                voxel[ca] = c;
                const bool is_listed = listed(voxel[0], voxel[1], voxel[2]);
                const uint8_t state = uint8_t(((row[c] & 1) == 0 ? 2 : 0) + (is_listed ? 0 : 1));
                row[c] = state;
                if (state != 0) continue;
                face(r, c, voxel[0], voxel[1], voxel[2]);
                c1 = std::min(c1, c);
                c2 = std::max(c2, c);
                r1 = std::min(r1, r);
                r2 = r;
            }
        }
        if (c2 >= 0) plane(minus ? p : p + 1, c1, r1, c2, r2);
    }
}
