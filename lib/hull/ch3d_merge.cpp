// The merge of two neighbouring sub-hulls: the silhouettes seen from +z, the bridge between
// them (their upper common tangent in the (x, y) plane, an edge of the joint hull), the band of
// new triangles wrapped around the gap from that edge, the deletion of what the band hides,
// the stitching of the band to what remains and the joining of the two vertex rings.
//
// Marks during a merge: 0 old, 1 new (band), 2 deleted, 3 a silhouette edge that became a side
// of a band triangle. The deletion floods only across edges marked 0, so the edges marked 3
// fence the hidden part off. Every live edge and face is marked 0 between merges (the seeds
// start so and each merge resets what it marked), so a merge needs no clearing pass.
#include "hull/ch3d_structure.h"

using namespace ch3d_structure;

namespace {

// Pushes face f and every face reachable from it across edges marked old on the merge's part
// of face_stack, the edges crossed on its part of edge_stack, all marked deleted. Returns the
// number of faces and edges.
void flood(Ch3dState& s, const MergeSpace& space, uint64_t f, const char* edge_overflow,
           const char* face_overflow, uint64_t& faces, uint64_t& edges) {
    uint64_t* face_stack = s.face_stack + space.face_base;
    uint64_t* edge_stack = s.edge_stack + space.edge_base;
    face_stack[0] = f;
    s.face_mark[f] = kDeleted;
    faces = 1;
    edges = 0;
    for (uint64_t i = 0; i < faces; ++i) {
        const uint64_t g = face_stack[i];
        uint64_t e = s.face_edge[g];
        for (int side = 0; side < 3; ++side) {
            const Ch3dEdge& edge = s.edges[e];
            const bool g_is_f1 = g == edge.edge_f1;
            if (s.edge_mark[e] == kOld) {
                if (edges == space.edge_room) fatal_error(edge_overflow);
                edge_stack[edges++] = e;
                s.edge_mark[e] = kDeleted;
                const uint64_t h = g_is_f1 ? edge.edge_f2 : edge.edge_f1;
                if (s.face_mark[h] != kDeleted) {
                    if (faces == space.face_room) fatal_error(face_overflow);
                    face_stack[faces++] = h;
                    s.face_mark[h] = kDeleted;
                }
            }
            e = g_is_f1 ? edge.f1_next : edge.f2_next;
        }
    }
}

// Takes vertex v off its ring.
void unlink_vertex(Ch3dState& s, uint64_t v) {
    s.vertex_next[s.vertex_prev[v]] = s.vertex_next[v];
    s.vertex_prev[s.vertex_next[v]] = s.vertex_prev[v];
}

// A direct merge returns the flooded faces and then the flooded edges to their free lists, in
// stack order, so that the slot deleted last is the first one reused; a deferred merge keeps
// them on its stacks, where the next deletion continues.
void release(Ch3dState& s, MergeSpace& space, uint64_t faces, uint64_t edges) {
    if (space.deferred) {
        space.face_base += faces;
        space.face_room -= faces;
        space.edge_base += edges;
        space.edge_room -= edges;
        return;
    }
    for (uint64_t i = 0; i < faces; ++i) free_face(s, s.face_stack[space.face_base + i]);
    for (uint64_t i = 0; i < edges; ++i) free_edge(s, s.edge_stack[space.edge_base + i]);
}

// Puts face f on a side of an edge: as edge_f1, with the edges that follow on its boundary (from
// edge_v1) and around edge_v2; or as edge_f2, with those from edge_v2 and around edge_v1.
void take_f1(Ch3dEdge& side, uint64_t f, uint64_t boundary_next, uint64_t around_next) {
    side.edge_f1 = f;
    side.f1_next = boundary_next;
    side.v2_next = around_next;
}
void take_f2(Ch3dEdge& side, uint64_t f, uint64_t boundary_next, uint64_t around_next) {
    side.edge_f2 = f;
    side.f2_next = boundary_next;
    side.v1_next = around_next;
}

// Turning around vertex w from edge `start` (clockwise, or counter-clockwise), the edge where
// the faces change from visible to hidden seen from point `from`: the face before the edge in
// the turn is visible and the face after it is not. `start_hidden`: the face before `start` is
// known to be hidden. Going once round without finding the edge ends with `message`.
template <bool clockwise>
uint64_t turn_to_hidden(const Ch3dState& s, uint64_t start, uint64_t w, uint64_t from,
                        bool start_hidden, const char* message) {
    auto before = [w](const Ch3dEdge& e) { return clockwise ? left_face(e, w) : right_face(e, w); };
    auto after = [w](const Ch3dEdge& e) { return clockwise ? right_face(e, w) : left_face(e, w); };
    uint64_t e = start;
    int seen_before = start_hidden ? -1 : visible_from(s, before(s.edges[e]), from);
    for (;;) {
        const int seen_after = visible_from(s, after(s.edges[e]), from);
        if (seen_before > 0 && seen_after < 0) return e;
        e = clockwise ? next_in_face(s.edges[e], w) : next_around(s.edges[e], w);
        if (e == start) fatal_error(message);
        seen_before = seen_after;
    }
}

// Moves a along the left silhouette and b along the right one to their upper common tangent.
void bridge(const Ch3dState& s, uint64_t& a, uint64_t& b) {
    const WorkPoints pts = work_points(s);
    for (;;) {
        bool moved = false;
        while (orient::sos_2d(pts, b, a, s.shadow_prev[a]) < 0) {
            a = s.shadow_prev[a];
            moved = true;
        }
        if (orient::sos_2d(pts, a, b, s.shadow_next[b]) > 0) {
            do b = s.shadow_next[b];
            while (orient::sos_2d(pts, a, b, s.shadow_next[b]) > 0);
            continue;
        }
        if (!moved) return;
    }
}

}  // namespace

uint64_t SHADOW(Ch3dState& s, uint64_t start) {
    // Points are numbered in x order with equal x by name descending, so the rightmost
    // vertex (largest x, then the smaller name) is the one with the largest number.
    uint64_t v = start, best = start;
    // At the start vertex the search begins at its own edge; at every further vertex at the
    // silhouette edge it came in by, whose right face (seen from there) faces down and left
    // face up. A silhouette vertex has exactly one edge with its right face up and its left
    // face down, so where the search begins does not change the ring.
    uint64_t e0 = s.vertex_edge[v];
    int up = faces_up(s, right_face(s.edges[e0], v));
    do {
        uint64_t e = e0;
        for (;;) {
            const int left_up = faces_up(s, left_face(s.edges[e], v));
            if (up > 0 && left_up < 0) break;
            e = next_around(s.edges[e], v);
            up = left_up;
            if (e == e0) fatal_error("no silhouette edge in SHADOW.");
        }
        const uint64_t w = other_end(s.edges[e], v);
        s.shadow_next[v] = w;
        s.shadow_prev[w] = v;
        if (w > best) best = w;
        v = w;
        e0 = e;
        up = -1;
    } while (v != start);
    return best;
}

void DELETE(Ch3dState& s, uint64_t f, MergeSpace& space) {
    uint64_t faces, edges;
    flood(s, space, f, "edge stack overflow in DELETE.", "face stack overflow in DELETE.", faces,
          edges);
    // A vertex goes when every edge around it went. Each such vertex is found once, at the
    // deleted edge it names as its own; taking the vertices off the ring in any order leaves
    // the same ring.
    const uint64_t* edge_stack = s.edge_stack + space.edge_base;
    for (uint64_t i = 0; i < edges; ++i) {
        const uint64_t e0 = edge_stack[i];
        for (const uint64_t v : {s.edges[e0].edge_v1, s.edges[e0].edge_v2}) {
            if (s.vertex_edge[v] != e0) continue;
            bool gone = true;
            for (uint64_t e = next_around(s.edges[e0], v); gone && e != e0;
                 e = next_around(s.edges[e], v))
                gone = s.edge_mark[e] == kDeleted;
            if (gone) unlink_vertex(s, v);
        }
    }
    release(s, space, faces, edges);
}

void DELALL(Ch3dState& s, uint64_t f, uint64_t keep, MergeSpace& space) {
    uint64_t faces, edges;
    flood(s, space, f, "edge stack overflow in DELALL.", "face stack overflow in DELALL.", faces,
          edges);
    s.vertex_next[keep] = keep;
    s.vertex_prev[keep] = keep;
    release(s, space, faces, edges);
}

void DELETE(Ch3dState& s, uint64_t f) {
    MergeSpace space = direct_space(s);
    DELETE(s, f, space);
}

void DELALL(Ch3dState& s, uint64_t f, uint64_t keep) {
    MergeSpace space = direct_space(s);
    DELALL(s, f, keep, space);
}

void GCYLIN(Ch3dState& s, uint64_t a, uint64_t b, MergeSpace& space) {
    const WorkPoints pts = work_points(s);

    const uint64_t e0 = take_edge(s, space);
    s.edge_mark[e0] = kNew;
    s.edges[e0].edge_v1 = a;
    s.edges[e0].edge_v2 = b;
    uint64_t cur = e0;
    const uint64_t a0 = a, b0 = b;
    uint64_t sL = s.vertex_edge[a], sR = s.vertex_edge[b];

    // After a left step the left search starts at the face it last found hidden from b (b has
    // not moved), after a right step the right search at the face it last found hidden from a.
    bool left_before = false, right_before = false;
    uint64_t ne;
    do {
        // Left candidate: clockwise around a, seen from b; right candidate: counter-clockwise
        // around b, seen from a.
        const uint64_t eL = sL = turn_to_hidden<true>(s, sL, a, b, left_before,
                                                      "no silhouette edge on left hull in GCYLIN.");
        const uint64_t a1 = other_end(s.edges[eL], a);
        const uint64_t eR = sR = turn_to_hidden<false>(
            s, sR, b, a, right_before, "no silhouette edge on right hull in GCYLIN.");
        const uint64_t b1 = other_end(s.edges[eR], b);

        // The step that keeps the other candidate outside the new triangle.
        const bool left_step = orient::tetrahedron(pts, b, a, b1, a1) > 0;
        const uint64_t a_old = a, b_old = b;
        if (left_step) {
            s.edge_mark[eL] = kUsed;
            a = a1;
        } else {
            s.edge_mark[eR] = kUsed;
            b = b1;
        }
        left_before = left_step;
        right_before = !left_step;

        const uint64_t F = take_face(s, space);
        s.face_mark[F] = kNew;
        // ch3d_face lists F from its reference edge ne: (a', b, old a) after a left step,
        // (a, b', old b) after a right step.
        set_corners(s, F, a, b, left_step ? a_old : b_old);
        if (a == a0 && b == b0) {
            ne = e0;
        } else {
            ne = take_edge(s, space);
            s.edge_mark[ne] = kNew;
        }
        Ch3dEdge& c = s.edges[cur];
        Ch3dEdge& n = s.edges[ne];
        c.edge_f1 = F;
        n.edge_f2 = F;
        s.face_edge[F] = ne;
        n.edge_v1 = a;
        n.edge_v2 = b;
        if (left_step) {
            n.f2_next = cur;
            c.f1_next = eL;
            c.v2_next = ne;
            n.v1_next = eL;
        } else {
            n.v1_next = cur;
            c.v2_next = eR;
            c.f1_next = ne;
            n.f2_next = eR;
        }
        cur = ne;
    } while (ne != e0);

    // Delete the hidden parts: follow the band edges at a0 (and at b0) to the first used
    // silhouette edge; a hull that met the band in its one vertex goes as a whole.
    for (uint64_t e = s.edges[e0].f1_next;; e = s.edges[e].f1_next) {
        if (s.edge_mark[e] == kUsed) {
            DELETE(s, left_face(s.edges[e], a0), space);
            break;
        }
        if (e == e0) {
            DELALL(s, s.edges[s.vertex_edge[a0]].edge_f1, a0, space);
            break;
        }
    }
    for (uint64_t e = s.edges[e0].v2_next;; e = s.edges[e].v2_next) {
        if (s.edge_mark[e] == kUsed) {
            DELETE(s, right_face(s.edges[e], b0), space);
            break;
        }
        if (e == e0) {
            DELALL(s, s.edges[s.vertex_edge[b0]].edge_f1, b0, space);
            break;
        }
    }

    // Stitch the band to the remaining hull sides, and mark what the merge marked old again
    // (e0 last: the walk ends by recognising it as a band edge).
    uint64_t e = e0;
    do {
        Ch3dEdge& band = s.edges[e];
        s.vertex_edge[band.edge_v2] = e;
        s.vertex_edge[band.edge_v1] = e;
        const uint64_t F = band.edge_f1;
        const uint64_t nx = band.f1_next;
        s.face_mark[F] = kOld;
        uint64_t next;
        if (s.edge_mark[nx] == kNew) {
            const uint64_t r = band.v2_next;
            Ch3dEdge& side = s.edges[r];
            if (band.edge_v2 == side.edge_v1) {
                take_f1(side, F, e, nx);
            } else {
                take_f2(side, F, e, nx);
            }
            s.edge_mark[r] = kOld;
            next = nx;
        } else {
            const uint64_t l = nx;
            const uint64_t nb = band.v2_next;
            Ch3dEdge& side = s.edges[l];
            if (band.edge_v1 == side.edge_v1) {
                take_f2(side, F, nb, e);
            } else {
                take_f1(side, F, nb, e);
            }
            s.edge_mark[l] = kOld;
            next = nb;
        }
        if (e != e0) s.edge_mark[e] = kOld;
        e = next;
    } while (e != e0);
    s.edge_mark[e0] = kOld;

    // Join the rings.
    const uint64_t t = s.vertex_next[b0], u = s.vertex_next[a0];
    s.vertex_next[a0] = t;
    s.vertex_prev[t] = a0;
    s.vertex_next[b0] = u;
    s.vertex_prev[u] = b0;
}

void GCYLIN(Ch3dState& s, uint64_t a, uint64_t b) {
    MergeSpace space = direct_space(s);
    GCYLIN(s, a, b, space);
}

void ch3d_merge(Ch3dState& s, uint64_t l, uint64_t r, MergeSpace& space) {
    uint64_t a = SHADOW(s, l);
    SHADOW(s, r);
    uint64_t b = r;
    bridge(s, a, b);
    GCYLIN(s, a, b, space);
}
