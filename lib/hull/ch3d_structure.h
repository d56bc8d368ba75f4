// Small operations on the winged-edge structure of Ch3dState, shared by the seeding and
// listing (ch3d.cpp), the merge (ch3d_merge.cpp) and the passes (ch3d_passes.cpp). Points are
// numbered in x order here and read from the work copies of the coordinates and names.
#pragma once

#include <algorithm>
#include <memory>
#include <thread>

#include "error/error.h"
#include "hull/ch3d.h"
#include "hull/orient.h"
#include "platform/worker_pool.h"

namespace ch3d_structure {

// The work copies of the points as a point source of the predicates.
struct WorkPoints {
    const Ch3dPoint* p;
    int64_t coord(uint64_t i, int axis) const {
        return axis == 0 ? p[i].x : axis == 1 ? p[i].y : p[i].z;
    }
    uint64_t key(uint64_t i) const { return p[i].name; }
};

inline WorkPoints work_points(const Ch3dState& s) { return WorkPoints{s.work.get()}; }

// Marks of edges and faces during a merge, and 0 for every live edge and face between merges.
constexpr uint64_t kOld = 0, kNew = 1, kDeleted = 2, kUsed = 3;

// Where a merge takes its new faces and edges and keeps its deletion stacks.
//
// A direct merge takes slots from the free lists and returns the deleted ones to them at once,
// its stacks spanning the whole of face_stack and edge_stack. A deferred merge, run beside
// other merges of the same pass, gives its new faces and edges temporary slots above the
// capacities (from next_face and next_edge on) and leaves the slots it deletes on its own part
// of the stacks; afterwards, merge by merge in the order of the pass, the free lists hand out
// the slots the merge would have taken and take back the ones it freed, and the temporary
// records move into place (ch3d_passes.cpp). The slot numbers, and so the order of every
// list, are the same either way.
struct MergeSpace {
    bool deferred = false;
    uint64_t next_face = 0, next_edge = 0;  // deferred: the next temporary slots
    uint64_t face_base = 0, face_room = 0;  // the part of face_stack for deletions
    uint64_t edge_base = 0, edge_room = 0;  // the part of edge_stack for deletions
};

// A direct merge's space.
inline MergeSpace direct_space(const Ch3dState& s) {
    MergeSpace space;
    space.face_room = s.face_capacity;
    space.edge_room = s.edge_capacity;
    return space;
}

// Takes the face at the head of the free list; "too many faces." when it is empty.
inline uint64_t take_face(Ch3dState& s) {
    if (s.free_faces > 0) return s.free_face[--s.free_faces];
    if (s.fresh_face == s.face_capacity) fatal_error("too many faces.");
    return s.fresh_face++;
}

// Takes the edge at the head of the free list; "too many edges." when it is empty.
inline uint64_t take_edge(Ch3dState& s) {
    if (s.free_edges > 0) return s.free_edge[--s.free_edges];
    if (s.fresh_edge == s.edge_capacity) fatal_error("too many edges.");
    return s.fresh_edge++;
}

inline uint64_t take_face(Ch3dState& s, MergeSpace& space) {
    return space.deferred ? space.next_face++ : take_face(s);
}
inline uint64_t take_edge(Ch3dState& s, MergeSpace& space) {
    return space.deferred ? space.next_edge++ : take_edge(s);
}

// Pushes a face or an edge on the head of its free list.
inline void free_face(Ch3dState& s, uint64_t f) { s.free_face[s.free_faces++] = f; }
inline void free_edge(Ch3dState& s, uint64_t e) { s.free_edge[s.free_edges++] = e; }

// The three vertices of face f, counter-clockwise seen from outside, starting as ch3d_face
// starts (at the reference edge).
inline void face_vertices(const Ch3dState& s, uint64_t f, uint64_t& p, uint64_t& q, uint64_t& r) {
    const Ch3dEdge& e = s.edges[s.face_edge[f]];
    uint64_t next;
    if (f == e.edge_f1) {
        p = e.edge_v2;
        q = e.edge_v1;
        next = e.f1_next;
    } else {
        p = e.edge_v1;
        q = e.edge_v2;
        next = e.f2_next;
    }
    const Ch3dEdge& n = s.edges[next];
    r = f == n.edge_f1 ? n.edge_v1 : n.edge_v2;
}

// The other end of edge e from its end w.
inline uint64_t other_end(const Ch3dEdge& e, uint64_t w) {
    return e.edge_v1 == w ? e.edge_v2 : e.edge_v1;
}

// The faces to the right and to the left of e, walking it from its end w (seen from outside).
inline uint64_t right_face(const Ch3dEdge& e, uint64_t w) {
    return e.edge_v1 == w ? e.edge_f1 : e.edge_f2;
}
inline uint64_t left_face(const Ch3dEdge& e, uint64_t w) {
    return e.edge_v1 == w ? e.edge_f2 : e.edge_f1;
}

// The next edge counter-clockwise around w, and the next edge clockwise around w (the next
// one along the boundary of the face right of e seen from w).
inline uint64_t next_around(const Ch3dEdge& e, uint64_t w) {
    return e.edge_v1 == w ? e.v1_next : e.v2_next;
}
inline uint64_t next_in_face(const Ch3dEdge& e, uint64_t w) {
    return e.edge_v1 == w ? e.f1_next : e.f2_next;
}

// Sets the corners of face f and whether it faces up (counter-clockwise seen from +z).
inline void set_corners(Ch3dState& s, uint64_t f, uint64_t p, uint64_t q, uint64_t r) {
    Ch3dCorners& c = s.corners[f];
    c.v[0] = p;
    c.v[1] = q;
    c.v[2] = r;
    c.up = orient::sos_2d(work_points(s), p, q, r);
}

// +1 when face f faces up, else -1.
inline int faces_up(const Ch3dState& s, uint64_t f) { return s.corners[f].up; }

// +1 when face f is visible from point w (w lies on its outer side), else -1.
inline int visible_from(const Ch3dState& s, uint64_t f, uint64_t w) {
    const uint64_t* v = s.corners[f].v;
    return orient::tetrahedron(work_points(s), v[0], v[1], v[2], w);
}

// The threads for the parallel parts of a call on m points: none below parallel_points or with
// max_threads 1, else the state's pool, started at the first such call with max_threads of them
// (0: the machine's, at most 16).
inline WorkerPool* workers_for(Ch3dState& s, uint64_t m) {
    if (m < s.parallel_points || s.max_threads == 1) return nullptr;
    if (!s.workers) {
        unsigned threads = s.max_threads ? s.max_threads : std::thread::hardware_concurrency();
        s.workers = std::make_unique<WorkerPool>(std::min(std::max(threads, 1u), 16u));
    }
    return s.workers->size() > 1 ? s.workers.get() : nullptr;
}

// Runs work(begin, end) over consecutive chunks of [0, count), on the workers and the calling
// thread (on the calling thread alone without workers). The chunks must be independent.
template <class Work>
void parallel_for(WorkerPool* workers, uint64_t count, Work work) {
    const uint64_t chunks = workers ? std::min<uint64_t>(count, uint64_t(workers->size()) * 8) : 1;
    if (chunks <= 1) {
        if (count > 0) work(uint64_t(0), count);
        return;
    }
    workers->run(int64_t(chunks), [&work, count, chunks](int64_t k, unsigned) {
        work(uint64_t(k) * count / chunks, (uint64_t(k) + 1) * count / chunks);
    });
}

}  // namespace ch3d_structure

// The steps of a merge in a given space (ch3d_merge.cpp).
void DELETE(Ch3dState& s, uint64_t f, ch3d_structure::MergeSpace& space);
void DELALL(Ch3dState& s, uint64_t f, uint64_t keep, ch3d_structure::MergeSpace& space);
void GCYLIN(Ch3dState& s, uint64_t a, uint64_t b, ch3d_structure::MergeSpace& space);
void ch3d_merge(Ch3dState& s, uint64_t l, uint64_t r, ch3d_structure::MergeSpace& space);

// The merge passes of CH3D over the `groups` seed hulls of m points (ch3d_passes.cpp): while
// there are c > 1 sub-hulls, sub-hull 2i and 2i + 1 merge into sub-hull i, an odd last one
// moving down to (c - 1) / 2. Leaves the final hull's root in vertex_pos[0].
void merge_passes(Ch3dState& s, uint64_t m, uint64_t groups);
