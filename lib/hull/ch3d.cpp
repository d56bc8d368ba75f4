// The hull driver: allocation, sorting, the seed hulls of groups of four and three points, the
// merge passes and the classification and listing of the result. The merge itself is in
// ch3d_merge.cpp.
#include "hull/ch3d.h"

#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <vector>

#include "hull/ch3d_structure.h"

using namespace ch3d_structure;

namespace {

// One seed table row: v1, v2 (points of the group), f1, f2 (new faces), f1_next, v1_next,
// f2_next, v2_next (new edges).
struct SeedRow {
    uint8_t v1, v2, f1, f2, f1_next, v1_next, f2_next, v2_next;
};

// A tetrahedron whose fourth point lies on the side of (p0, p1, p2) from which they appear
// counter-clockwise, its mirror image, and a flat triangle covered from both sides.
constexpr SeedRow table_p[6] = {{0, 1, 0, 1, 2, 3, 4, 1}, {1, 2, 0, 2, 0, 4, 5, 2},
                                {2, 0, 0, 3, 1, 5, 3, 0}, {0, 3, 1, 3, 0, 2, 5, 4},
                                {3, 1, 1, 2, 3, 5, 1, 0}, {3, 2, 2, 3, 4, 3, 2, 1}};
constexpr SeedRow table_n[6] = {{0, 1, 1, 0, 3, 2, 1, 4}, {1, 2, 2, 0, 4, 0, 2, 5},
                                {2, 0, 3, 0, 5, 1, 0, 3}, {0, 3, 3, 1, 2, 0, 4, 5},
                                {3, 1, 2, 1, 5, 3, 0, 1}, {3, 2, 3, 2, 3, 4, 1, 2}};
constexpr SeedRow table_triangle[3] = {
    {0, 1, 1, 0, 2, 2, 1, 1}, {1, 2, 1, 0, 0, 0, 2, 2}, {2, 0, 1, 0, 1, 1, 0, 0}};

// Writes the seed hull of the k points p (a ring, the faces and edges from the given first
// slots on, then the links of the table's rows); its faces and edges start marked old.
void add_hull_face(Ch3dState& s, const uint64_t* p, int k, int face_count, int edge_count,
                   const SeedRow* table, uint64_t first_face, uint64_t first_edge) {
    for (int i = 0; i < k; ++i) {
        s.vertex_next[p[i]] = p[(i + 1) % k];
        s.vertex_prev[p[i]] = p[(i + k - 1) % k];
    }
    uint64_t faces[4], edges[6];
    for (int i = 0; i < face_count; ++i) {
        faces[i] = first_face + i;
        s.face_mark[faces[i]] = kOld;
    }
    for (int i = 0; i < edge_count; ++i) {
        edges[i] = first_edge + i;
        s.edge_mark[edges[i]] = kOld;
    }
    for (int i = 0; i < edge_count; ++i) {
        const SeedRow& row = table[i];
        Ch3dEdge& e = s.edges[edges[i]];
        e.edge_f2 = faces[row.f2];
        s.face_edge[faces[row.f2]] = edges[i];
        e.edge_f1 = faces[row.f1];
        s.face_edge[faces[row.f1]] = edges[i];
        e.edge_v2 = p[row.v2];
        s.vertex_edge[p[row.v2]] = edges[i];
        e.edge_v1 = p[row.v1];
        s.vertex_edge[p[row.v1]] = edges[i];
        e.f1_next = edges[row.f1_next];
        e.v1_next = edges[row.v1_next];
        e.f2_next = edges[row.f2_next];
        e.v2_next = edges[row.v2_next];
    }
    for (int i = 0; i < face_count; ++i) {
        uint64_t p0, p1, p2;
        face_vertices(s, faces[i], p0, p1, p2);
        set_corners(s, faces[i], p0, p1, p2);
    }
}

// The two orders of the points: by name (unsigned), and by x ascending with points of equal x
// by name descending (so that of two points of equal x the one with the smaller name counts
// as further right, as SHADOW takes it). Each returns -1, 0 or 1; with distinct names neither
// reports two points equal.
int compare_point_names(const uint64_t* name, uint64_t p, uint64_t q) {
    return name[p] < name[q] ? -1 : (name[p] > name[q] ? 1 : 0);
}
int compare_point_x(const int32_t* x, const uint64_t* name, uint64_t p, uint64_t q) {
    if (x[p] != x[q]) return x[p] > x[q] ? 1 : -1;
    return name[p] < name[q] ? 1 : -1;
}

// Sorts order[0..m) by compare_point_x.
void sort_by_x(Ch3dState& s, uint64_t m, int named) {
    uint64_t* order = s.order;
    const int32_t* x = s.x.get();
    const uint64_t* name = s.name;
    if (!named && m <= (uint64_t(1) << 32)) {
        // Names are the indices: one 64-bit key per point (x biased to unsigned in the high
        // half, the complement of the index in the low half), sorted in the edge stack and
        // marks, which are free until the seeding. Laid out from the last point to the first,
        // the keys are already in order of their low halves, so for large sets a stable radix
        // sort of the high halves (11-bit digits) finishes the order.
        uint64_t* keys = s.edge_stack;
        uint64_t* spare = s.edge_mark;
        for (uint64_t k = 0; k < m; ++k) {
            const uint64_t i = m - 1 - k;
            keys[k] = uint64_t(uint32_t(x[i]) ^ 0x80000000u) << 32 | (0xFFFFFFFFu - uint32_t(i));
        }
        if (m < 4096) {
            std::sort(keys, keys + m);
        } else {
            for (int shift = 32; shift < 64; shift += 11) {
                uint64_t count[2049] = {};
                for (uint64_t i = 0; i < m; ++i) ++count[(keys[i] >> shift & 2047) + 1];
                // A digit that is the same for every key leaves the order as it is.
                if (count[(keys[0] >> shift & 2047) + 1] == m) continue;
                for (int d = 0; d < 2048; ++d) count[d + 1] += count[d];
                for (uint64_t i = 0; i < m; ++i) spare[count[keys[i] >> shift & 2047]++] = keys[i];
                std::swap(keys, spare);
            }
        }
        for (uint64_t i = 0; i < m; ++i) order[i] = 0xFFFFFFFFu - (keys[i] & 0xFFFFFFFFu);
        return;
    }
    std::sort(order, order + m,
              [x, name](uint64_t p, uint64_t q) { return compare_point_x(x, name, p, q) < 0; });
}

// Marks that classify the result: 1 = present, 3 = on a face of non-zero area (2 is or-ed in).
constexpr uint64_t kPresent = 1, kOnArea = 2;

// Lists the items 0..count-1 whose mark is 3, then 2, then 1, each class in increasing order,
// into list, and turns the marks into list positions (none for the unlisted); the rest of the
// list holds none. Returns the number with mark 3 and the number listed. Chunks of items are
// counted, then placed, on `threads` threads.
void list_by_mark(uint64_t count, uint64_t* mark, uint64_t* list, uint64_t& real, uint64_t& listed,
                  WorkerPool* workers) {
    std::array<std::array<uint64_t, 3>, 16 * 8> at;  // per chunk: its first place per class
    const uint64_t threads = workers ? workers->size() : 1;
    const uint64_t chunks =
        std::max<uint64_t>(1, std::min<uint64_t>({count, threads * 8, at.size()}));
    auto range = [count, chunks](uint64_t k, uint64_t& b, uint64_t& e) {
        b = k * count / chunks;
        e = (k + 1) * count / chunks;
    };
    parallel_for(workers, chunks, [&](uint64_t k0, uint64_t k1) {
        for (uint64_t k = k0; k < k1; ++k) {
            uint64_t b, e, n[3] = {0, 0, 0};
            range(k, b, e);
            for (uint64_t i = b; i < e; ++i) {
                if (mark[i] == (kPresent | kOnArea))
                    ++n[0];
                else if (mark[i] == kOnArea)
                    ++n[1];
                else if (mark[i] == kPresent)
                    ++n[2];
            }
            at[k] = {n[0], n[1], n[2]};
        }
    });
    uint64_t total[3] = {0, 0, 0};
    for (uint64_t k = 0; k < chunks; ++k)
        for (int c = 0; c < 3; ++c) total[c] += at[k][c];
    uint64_t next[3] = {0, total[0], total[0] + total[1]};
    for (uint64_t k = 0; k < chunks; ++k)
        for (int c = 0; c < 3; ++c) {
            auto& a = at[k];
            const uint64_t n = a[c];
            a[c] = next[c];
            next[c] += n;
        }
    real = total[0];
    listed = total[0] + total[1] + total[2];
    parallel_for(workers, chunks, [&](uint64_t k0, uint64_t k1) {
        for (uint64_t k = k0; k < k1; ++k) {
            uint64_t b, e;
            range(k, b, e);
            std::array<uint64_t, 3> place = at[k];
            for (uint64_t i = b; i < e; ++i) {
                const int c = mark[i] == (kPresent | kOnArea) ? 0
                              : mark[i] == kOnArea            ? 1
                              : mark[i] == kPresent           ? 2
                                                              : -1;
                if (c < 0) {
                    mark[i] = CH3D_NONE;
                } else {
                    list[place[c]] = i;
                    mark[i] = place[c]++;
                }
            }
        }
    });
    parallel_for(workers, count - listed, [&](uint64_t b, uint64_t e) {
        std::fill(list + listed + b, list + listed + e, CH3D_NONE);
    });
}

// Classifies the final hull of root `root` (points numbered in x order), gives every vertex
// index of the result back its caller's number, and lists the vertices, edges and faces.
void classify_and_list(Ch3dState& s, uint64_t m, uint64_t root) {
    WorkerPool* workers = workers_for(s, m);
    uint64_t* vmark = s.vertex_pos;
    const uint64_t faces = s.fresh_face, edges = s.fresh_edge;
    // Present: every slot this call took that is not on a free list, and the vertices of the
    // final ring.
    parallel_for(workers, faces, [&s](uint64_t b, uint64_t e) {
        std::fill(s.face_mark + b, s.face_mark + e, kPresent);
    });
    parallel_for(workers, edges, [&s](uint64_t b, uint64_t e) {
        std::fill(s.edge_mark + b, s.edge_mark + e, kPresent);
    });
    parallel_for(workers, s.free_faces, [&s](uint64_t b, uint64_t e) {
        for (uint64_t i = b; i < e; ++i) s.face_mark[s.free_face[i]] = 0;
    });
    parallel_for(workers, s.free_edges, [&s](uint64_t b, uint64_t e) {
        for (uint64_t i = b; i < e; ++i) s.edge_mark[s.free_edge[i]] = 0;
    });
    parallel_for(workers, m,
                 [vmark](uint64_t b, uint64_t e) { std::fill(vmark + b, vmark + e, 0); });
    uint64_t v = root;
    do {
        vmark[v] = kPresent;
        v = s.vertex_next[v];
    } while (v != root);

    // On a face of non-zero area: the faces whose corners are not collinear (zero area in the
    // (x, y), (z, x) and (y, z) planes), the edges of such a face, and their ends.
    const WorkPoints pts = work_points(s);
    parallel_for(workers, faces, [&s, pts](uint64_t b, uint64_t e) {
        for (uint64_t f = b; f < e; ++f) {
            if (s.face_mark[f] != kPresent) continue;
            const uint64_t p = s.corners[f].v[0], q = s.corners[f].v[1], r = s.corners[f].v[2];
            if (orient::exact_2d(pts, p, q, r, 0, 1) != 0 ||
                orient::exact_2d(pts, p, q, r, 2, 0) != 0 ||
                orient::exact_2d(pts, p, q, r, 1, 2) != 0)
                s.face_mark[f] = kPresent | kOnArea;
        }
    });
    parallel_for(workers, edges, [&s](uint64_t b, uint64_t e) {
        for (uint64_t i = b; i < e; ++i)
            if (s.edge_mark[i] == kPresent && (s.face_mark[s.edges[i].edge_f1] & kOnArea ||
                                               s.face_mark[s.edges[i].edge_f2] & kOnArea))
                s.edge_mark[i] = kPresent | kOnArea;
    });
    parallel_for(workers, m, [&s, vmark](uint64_t b, uint64_t e) {
        for (uint64_t k = b; k < e; ++k) {
            if (vmark[k] == 0) continue;
            const uint64_t e0 = s.vertex_edge[k];
            uint64_t edge = e0;
            do {
                if (s.edge_mark[edge] & kOnArea) {
                    vmark[k] |= kOnArea;
                    break;
                }
                edge = next_around(s.edges[edge], k);
            } while (edge != e0);
        }
    });

    // Back to the caller's numbers: order[k] is the caller's index of point k. The live edges'
    // ends and faces' corners, then the ring vertices' edge and ring links (through the
    // silhouette arrays, which are scratch), then the vertex marks.
    const uint64_t* number = s.order;
    parallel_for(workers, edges, [&s, number](uint64_t b, uint64_t e) {
        for (uint64_t i = b; i < e; ++i) {
            if (s.edge_mark[i] == 0) continue;
            s.edges[i].edge_v1 = number[s.edges[i].edge_v1];
            s.edges[i].edge_v2 = number[s.edges[i].edge_v2];
        }
    });
    parallel_for(workers, faces, [&s, number](uint64_t b, uint64_t e) {
        for (uint64_t f = b; f < e; ++f) {
            if (s.face_mark[f] == 0) continue;
            for (uint64_t& corner : s.corners[f].v) corner = number[corner];
        }
    });
    uint64_t* edge_of = s.shadow_next;
    uint64_t* link = s.shadow_prev;
    parallel_for(workers, m, [&s, vmark, edge_of, link](uint64_t b, uint64_t e) {
        for (uint64_t k = b; k < e; ++k) {
            if (vmark[k] == 0) continue;
            edge_of[k] = s.vertex_edge[k];
            link[k] = s.vertex_next[k];
        }
    });
    parallel_for(workers, m, [&s, vmark, edge_of, link, number](uint64_t b, uint64_t e) {
        for (uint64_t k = b; k < e; ++k) {
            if (vmark[k] == 0) continue;
            s.vertex_edge[number[k]] = edge_of[k];
            s.vertex_next[number[k]] = number[link[k]];
            link[k] = s.vertex_prev[k];
        }
    });
    parallel_for(workers, m, [&s, vmark, link, number](uint64_t b, uint64_t e) {
        for (uint64_t k = b; k < e; ++k)
            if (vmark[k] != 0) s.vertex_prev[number[k]] = number[link[k]];
    });
    uint64_t* mark = s.shadow_next;
    parallel_for(workers, m, [vmark, mark](uint64_t b, uint64_t e) {
        std::copy(vmark + b, vmark + e, mark + b);
    });
    parallel_for(workers, m, [vmark, mark, number](uint64_t b, uint64_t e) {
        for (uint64_t k = b; k < e; ++k) vmark[number[k]] = mark[k];
    });

    list_by_mark(m, vmark, s.order, s.hull_vertices, s.listed_vertices, workers);
    list_by_mark(edges, s.edge_mark, s.edge_stack, s.hull_edges, s.listed_edges, workers);
    list_by_mark(faces, s.face_mark, s.face_stack, s.hull_faces, s.listed_faces, workers);
}

}  // namespace

Ch3dState::Ch3dState() = default;
Ch3dState::~Ch3dState() = default;

std::unique_ptr<Ch3dState> ch3d_alloc(uint64_t n) {
    // 45n words of arrays, 56n of edges, 24n of face corners and 4n of work copies must fit
    // the address range.
    const uint64_t largest = (uint64_t(1) << 62) - 1;
    const uint64_t words_limit = (uint64_t(1) << 61) - 1;
    if (n < 4 || n == 5 || n > largest || n > words_limit / 129)
        fatal_error("no applicable memory for CH3D.");
    auto s = std::unique_ptr<Ch3dState>(new (std::nothrow) Ch3dState);
    if (!s) fatal_error("no applicable memory for CH3D.");
    s->x.reset(new (std::nothrow) int32_t[n]);
    s->y.reset(new (std::nothrow) int32_t[n]);
    s->z.reset(new (std::nothrow) int32_t[n]);
    s->work.reset(new (std::nothrow) Ch3dPoint[n]);
    // Faces and edges have room for the temporary slots of the merges that run side by side
    // (2n each above the capacities); untouched slots cost no memory.
    s->corners.reset(new (std::nothrow) Ch3dCorners[6 * n]);
    s->edge_block.reset(new (std::nothrow) Ch3dEdge[7 * n]);
    s->block.reset(new (std::nothrow) uint64_t[45 * n]);
    if (!s->x || !s->y || !s->z || !s->work || !s->corners || !s->edge_block || !s->block)
        fatal_error("no applicable memory for CH3D.");
    s->max_points = n;
    // While a band is built, the two hulls it joins and the band are alive together, and a
    // band may wrap both sides of a hull's edges (a hull that is flat under the perturbation,
    // as collinear points give): up to 4m - 12 faces and 5m - 16 edges for m points.
    s->face_capacity = 4 * n;
    s->edge_capacity = 5 * n;
    uint64_t* w = s->block.get();
    auto take = [&w](uint64_t words) {
        uint64_t* p = w;
        w += words;
        return p;
    };
    s->name = take(n);
    s->vertex_edge = take(n);
    s->face_edge = take(6 * n);
    s->edges = s->edge_block.get();
    s->vertex_pos = take(n);
    s->order = take(n);
    s->vertex_next = take(n);
    s->vertex_prev = take(n);
    s->shadow_next = take(n);
    s->shadow_prev = take(n);
    s->edge_mark = take(7 * n);
    s->edge_stack = take(5 * n);
    s->face_mark = take(6 * n);
    s->face_stack = take(4 * n);
    s->free_face = take(4 * n);
    s->free_edge = take(5 * n);
    try {
        s->merge_logs.reserve(n / 6 + 2);
    } catch (const std::bad_alloc&) {
        fatal_error("no applicable memory for CH3D.");
    } catch (const std::length_error&) {
        fatal_error("no applicable memory for CH3D.");
    }
    return s;
}

void CH3D(Ch3dState& s, uint64_t m, int named) {
    if (m < 4 || m == 5 || m > s.max_points) fatal_error("bad number of points.");
    uint64_t* order = s.order;
    for (uint64_t i = 0; i < m; ++i) order[i] = i;
    if (!named) {
        for (uint64_t i = 0; i < m; ++i) s.name[i] = i;
    } else {
        const uint64_t* name = s.name;
        std::sort(order, order + m,
                  [name](uint64_t p, uint64_t q) { return compare_point_names(name, p, q) < 0; });
        for (uint64_t i = 1; i < m; ++i)
            if (compare_point_names(name, order[i - 1], order[i]) == 0)
                fatal_error("bad value of \"name\".");
    }
    sort_by_x(s, m, named);
    parallel_for(workers_for(s, m), m, [&s, order](uint64_t b, uint64_t e) {
        for (uint64_t k = b; k < e; ++k) {
            const uint64_t i = order[k];
            s.work[k].x = s.x[i];
            s.work[k].y = s.y[i];
            s.work[k].z = s.z[i];
            s.work[k].name = s.name[i];
        }
    });

    // Seeds: groups of four, then 3 - r groups of three, each of consecutive points in x order
    // with its first point as root. Fresh free lists hand out slots 0, 1, 2, ... in order, so
    // the seeds' slots follow from the group numbers (four faces and six edges per group of
    // four, two and three per group of three), and the groups are written independently.
    const uint64_t r = (m - 1) % 4;
    const uint64_t fours = (m + 3 * r - 9) / 4;
    const uint64_t groups = fours + (3 - r);
    parallel_for(workers_for(s, m), groups, [&s, fours](uint64_t g0, uint64_t g1) {
        for (uint64_t g = g0; g < g1; ++g) {
            const bool four = g < fours;
            const uint64_t at = four ? 4 * g : 4 * fours + 3 * (g - fours);
            const uint64_t group[4] = {at, at + 1, at + 2, at + 3};
            s.vertex_pos[g] = at;
            if (four) {
                const bool positive =
                    orient::tetrahedron(work_points(s), at, at + 1, at + 2, at + 3) > 0;
                add_hull_face(s, group, 4, 4, 6, positive ? table_p : table_n, 4 * g, 6 * g);
            } else {
                add_hull_face(s, group, 3, 2, 3, table_triangle, 4 * fours + 2 * (g - fours),
                              6 * fours + 3 * (g - fours));
            }
        }
    });
    s.free_faces = 0;
    s.free_edges = 0;
    s.fresh_face = 4 * fours + 2 * (groups - fours);
    s.fresh_edge = 6 * fours + 3 * (groups - fours);

    merge_passes(s, m, groups);
    classify_and_list(s, m, s.vertex_pos[0]);
}

void ch3d_face(const Ch3dState& s, uint64_t j, uint64_t out[3]) {
    const uint64_t* v = s.corners[s.face_stack[j]].v;
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

void ch3d_free(std::unique_ptr<Ch3dState> state) { state.reset(); }
