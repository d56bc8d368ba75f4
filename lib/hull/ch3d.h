// The exact 3-D convex hull of integer points, by divide and conquer on a winged-edge triangle
// structure. Every geometric decision is an exact predicate (hull/orient.h) and every tie is
// broken by a symbolic perturbation keyed on the points' names, so the result is always a
// closed surface of triangles; triangles that are flat only because of the perturbation (three
// collinear points) are listed after the real ones.
//
// Use: ch3d_alloc once for the largest point count, then for each hull fill x, y, z (and name
// when asking for named points), call CH3D and read the results; ch3d_free at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class WorkerPool;

// The empty index of every index field and list.
constexpr uint64_t CH3D_NONE = ~uint64_t(0);

// The links of one edge. Seen from outside, edge_f1 lies right of the direction edge_v1 ->
// edge_v2 and edge_f2 left of it; f1_next / f2_next are the next edges on the boundaries of
// edge_f1 / edge_f2 (starting at edge_v1 / edge_v2), v1_next / v2_next the next edges
// counter-clockwise around edge_v1 / edge_v2 (seen from outside). The eight fields of an edge
// share one cache line.
struct alignas(64) Ch3dEdge {
    uint64_t edge_v1, edge_v2;
    uint64_t edge_f1, edge_f2;
    uint64_t f1_next, v1_next, f2_next, v2_next;
};

// A point while CH3D works: coordinates and name together, one to a half cache line.
struct alignas(32) Ch3dPoint {
    int32_t x, y, z;
    uint64_t name;
};

// The three corners of a face as ch3d_face lists them, and whether the face faces up (its
// outer side towards +z: +1, else -1). Neither changes while the face lives, so the merge reads
// them here instead of walking the face's edges and evaluating the 2-D test again.
struct alignas(32) Ch3dCorners {
    uint64_t v[3];
    int32_t up;
};

// The working record of the hull. Points are 0..n-1, faces 0..4n-1, edges 0..5n-1 for the
// capacity n (face and edge records go on to 6n and 7n for the temporary slots of merges run
// side by side, see merge_logs). Every face is a triangle running counter-clockwise seen from
// outside. The arrays from name to free_edge are views into one block that the record owns.
//
// While CH3D works, the points are numbered in x order and their coordinates and names are
// read from the work copies in `work`, so that neighbouring sub-hulls lie close together in
// memory; on return every vertex index (edges, corners, rings, lists) is a caller's index
// again.
struct Ch3dState {
    std::unique_ptr<int32_t[]> x, y, z;  // coordinates of the points, filled by the caller
    uint64_t max_points = 0;
    uint64_t face_capacity = 0;
    uint64_t edge_capacity = 0;

    uint64_t* name = nullptr;         // [n] point names (set by CH3D unless named)
    uint64_t* vertex_edge = nullptr;  // [n] one edge at each vertex
    uint64_t* face_edge = nullptr;    // [4n (6n)] reference edge of each face
    Ch3dEdge* edges = nullptr;        // [5n (7n)] the edges
    uint64_t* vertex_pos = nullptr;   // [n] on return: position of each point in order, or none
    uint64_t* order = nullptr;        // [n] on return: the listed vertices
    uint64_t* vertex_next = nullptr;  // [n] each: the vertex ring of each hull
    uint64_t* vertex_prev = nullptr;
    uint64_t* shadow_next = nullptr;  // [n] each: the silhouette ring seen from +z (scratch)
    uint64_t* shadow_prev = nullptr;
    uint64_t* edge_mark = nullptr;   // [5n (7n)] on return: each edge's place in edge_stack
    uint64_t* edge_stack = nullptr;  // [5n] on return: the listed edges
    uint64_t* face_mark = nullptr;   // [4n (6n)] on return: each face's place in face_stack
    uint64_t* face_stack = nullptr;  // [4n] on return: the listed faces

    uint64_t hull_vertices = 0;  // listed vertices on a face of non-zero area
    uint64_t hull_edges = 0;     // listed edges that bound a face of non-zero area
    uint64_t hull_faces = 0;     // faces of non-zero area
    uint64_t listed_vertices = 0;
    uint64_t listed_edges = 0;
    uint64_t listed_faces = 0;

    // The free lists, last in, first out: the slots on the stack free_face[0..free_faces) (its
    // top last), then every slot from fresh_face on in increasing order; the same for edges.
    // They hand out the slots of one list reset over the whole capacity at every call and
    // pushed and popped at its head, while a call costs in proportion to its own point count.
    uint64_t* free_face = nullptr;  // [4n]
    uint64_t free_faces = 0;
    uint64_t fresh_face = 0;
    uint64_t* free_edge = nullptr;  // [5n]
    uint64_t free_edges = 0;
    uint64_t fresh_edge = 0;

    std::unique_ptr<Ch3dPoint[]> work;       // [n] the points in x order (k is order[k])
    std::unique_ptr<Ch3dCorners[]> corners;  // [4n (6n)] the corners of each face

    // The merges of a pass are independent but for the slots they take and free; CH3D runs
    // them on up to max_threads threads (0: as many as the machine has, at most 16; read when
    // the threads start, at the first call with at least parallel_points points) and hands out
    // the slots afterwards in the order of the pass (ch3d_passes.cpp), so the results are those
    // of one thread.
    unsigned max_threads = 0;
    uint64_t parallel_points = uint64_t(1) << 15;
    struct MergeLog {
        uint64_t first_face, faces;  // the merge's temporary faces and edges
        uint64_t first_edge, edges;
        uint64_t face_base, freed_faces;  // the faces and edges it deleted, on the stacks
        uint64_t edge_base, freed_edges;
    };
    std::vector<MergeLog> merge_logs;
    std::unique_ptr<WorkerPool> workers;  // started at the first call that needs them

    std::unique_ptr<Ch3dEdge[]> edge_block;  // the 7n edges
    std::unique_ptr<uint64_t[]> block;       // the 45n words behind the other arrays

    Ch3dState();
    ~Ch3dState();
    Ch3dState(const Ch3dState&) = delete;
    Ch3dState& operator=(const Ch3dState&) = delete;
};

// A new state for at most n points. Refuses n < 4, n = 5 and sizes beyond the address range,
// and reports any failed allocation the same way: "no applicable memory for CH3D.".
std::unique_ptr<Ch3dState> ch3d_alloc(uint64_t n);

// The hull of points 0..m-1. With named = 0 it sets name[i] = i; otherwise the caller's names
// must be pairwise distinct. On return: order[0..hull_vertices) are the hull vertices in
// increasing index order (then the vertices of zero-area faces only, up to listed_vertices),
// vertex_pos[i] (i < m) the position of point i in that list or none, face_stack and
// edge_stack the listed faces and edges (those of non-zero area first) with face_mark and
// edge_mark as their positions. Entries of points at or beyond m, of face and edge slots this
// call never took, and the silhouette rings are left undefined. Ends the program through
// fatal_error on a bad m, a repeated name or an exhausted structure.
void CH3D(Ch3dState& state, uint64_t m, int named);

// The three point indices of the j-th listed face (j < listed_faces; the faces of non-zero
// area are j < hull_faces), counter-clockwise seen from outside.
void ch3d_face(const Ch3dState& state, uint64_t j, uint64_t out[3]);

// Releases the state and everything it owns.
void ch3d_free(std::unique_ptr<Ch3dState> state);

// The steps of one merge (ch3d_merge.cpp), on points numbered in x order while CH3D works:
// SHADOW builds the silhouette ring of the hull of v and returns its rightmost vertex;
// GCYLIN merges the hulls of a (left) and b (right) along the bridge edge (a, b); DELETE
// removes face f and all faces reachable across unmarked edges; DELALL removes the whole hull
// of face f and every vertex of its ring but keep.
uint64_t SHADOW(Ch3dState& state, uint64_t v);
void GCYLIN(Ch3dState& state, uint64_t a, uint64_t b);
void DELETE(Ch3dState& state, uint64_t f);
void DELALL(Ch3dState& state, uint64_t f, uint64_t keep);
