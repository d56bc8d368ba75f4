// vol_hull_listing: prints the 3-D convex hull of every selected value of a labelled slice
// stack, the value's voxels taken as unit cubes: per value a header line (value, hull vertex
// count, hull triangle count), the vertices in voxel-edge coordinates, and the triangles as
// positions in that vertex list, counter-clockwise seen from outside.
//
// Strategy: one pass over the stack gathers per value only the corners of the 2-D hulls of
// its voxel faces in the planes where it starts or ends along z (label_hull_points.h), a small
// set with the same hull; the exact hull then runs once per value on one state sized for the
// largest set. Triangles of zero area that the hull's tie-breaking inserts between collinear
// points, and vertices that lie only on them, are not listed.
#include <cstdio>
#include <utility>

#include "error/error.h"
#include "hull/ch3d.h"
#include "label_hull_points.h"

int main(int argc, char** argv) {
    if (argc != 4) fatal_error("usage : vol_hull_listing directory nameFile rangeList");
    LabelHullPoints labels = collect_label_points(argv[1], argv[2], argv[3]);
    const uint64_t largest = labels.largest_count();
    if (largest == 0) return 0;
    auto state = ch3d_alloc(largest);
    Ch3dState& s = *state;
    for (uint32_t v = 0; v < LabelHullPoints::kValues; ++v) {
        if (labels.count(v) == 0) continue;
        const uint64_t m = labels.label_points(v, s.x.get(), s.y.get(), s.z.get());
        CH3D(s, m, 0);
        std::printf("%llu\t%llu\t%llu\n", (unsigned long long)v,
                    (unsigned long long)s.hull_vertices, (unsigned long long)s.hull_faces);
        for (uint64_t i = 0; i < s.hull_vertices; ++i) {
            const uint64_t p = s.order[i];
            std::printf("%d\t%d\t%d\n", s.x[p], s.y[p], s.z[p]);
        }
        for (uint64_t j = 0; j < s.hull_faces; ++j) {
            uint64_t f[3];
            ch3d_face(s, j, f);
            std::printf("%llu\t%llu\t%llu\n", (unsigned long long)s.vertex_pos[f[0]],
                        (unsigned long long)s.vertex_pos[f[1]],
                        (unsigned long long)s.vertex_pos[f[2]]);
        }
    }
    ch3d_free(std::move(state));
    return 0;
}
