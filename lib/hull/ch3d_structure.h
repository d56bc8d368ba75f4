// Small operations on the winged-edge structure of Ch3dState, shared by the seeding and
// listing (ch3d.cpp) and the merge (ch3d_merge.cpp). Points are numbered in x order here and
// read from the work copies of the coordinates and names.
#pragma once

#include "error/error.h"
#include "hull/ch3d.h"
#include "hull/orient.h"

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

// Takes the face at the head of the free list; "too many faces." when it is empty.
inline uint64_t take_face(Ch3dState& s) {
    const uint64_t f = s.free_face;
    if (f == CH3D_NONE) fatal_error("too many faces.");
    if (f == s.fresh_face) {
        s.fresh_face = f + 1;
        s.free_face = f + 1 < s.face_capacity ? f + 1 : CH3D_NONE;
    } else {
        s.free_face = s.face_edge[f];
    }
    return f;
}

// Takes the edge at the head of the free list; "too many edges." when it is empty.
inline uint64_t take_edge(Ch3dState& s) {
    const uint64_t e = s.free_edge;
    if (e == CH3D_NONE) fatal_error("too many edges.");
    if (e == s.fresh_edge) {
        s.fresh_edge = e + 1;
        s.free_edge = e + 1 < s.edge_capacity ? e + 1 : CH3D_NONE;
    } else {
        s.free_edge = s.edges[e].edge_v1;
    }
    return e;
}

// Pushes a face or an edge on the head of its free list.
inline void free_face(Ch3dState& s, uint64_t f) {
    s.face_edge[f] = s.free_face;
    s.free_face = f;
}
inline void free_edge(Ch3dState& s, uint64_t e) {
    s.edges[e].edge_v1 = s.free_edge;
    s.free_edge = e;
}

// The three vertices of face f, counter-clockwise seen from outside, starting as ch3d_face
// starts (at the reference edge).
inline void face_vertices(const Ch3dState& s, uint64_t f, uint64_t& p, uint64_t& q,
                          uint64_t& r) {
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

}  // namespace ch3d_structure
