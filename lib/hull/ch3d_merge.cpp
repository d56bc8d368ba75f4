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
        // Left candidate: clockwise around a, the edge where the faces change from visible
        // to hidden seen from b.
        uint64_t e = sL;
        int sa = left_before ? -1 : visible_from(s, left_face(s.edges[e], a), b);
        for (;;) {
            const int sb = visible_from(s, right_face(s.edges[e], a), b);
            if (sa > 0 && sb < 0) break;
            e = next_in_face(s.edges[e], a);
            if (e == sL) fatal_error("no silhouette edge on left hull in GCYLIN.");
            sa = sb;
        }
        const uint64_t eL = e;
        sL = eL;
        const uint64_t a1 = other_end(s.edges[eL], a);

        // Right candidate: counter-clockwise around b, seen from a.
        e = sR;
        int sc = right_before ? -1 : visible_from(s, right_face(s.edges[e], b), a);
        for (;;) {
            const int sd = visible_from(s, left_face(s.edges[e], b), a);
            if (sc > 0 && sd < 0) break;
            e = next_around(s.edges[e], b);
            if (e == sR) fatal_error("no silhouette edge on right hull in GCYLIN.");
            sc = sd;
        }
        const uint64_t eR = e;
        sR = eR;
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
                side.f1_next = e;
                side.v2_next = nx;
                side.edge_f1 = F;
            } else {
                side.f2_next = e;
                side.v1_next = nx;
                side.edge_f2 = F;
            }
            s.edge_mark[r] = kOld;
            next = nx;
        } else {
            const uint64_t l = nx;
            const uint64_t nb = band.v2_next;
            Ch3dEdge& side = s.edges[l];
            if (band.edge_v1 == side.edge_v1) {
                side.f2_next = nb;
                side.v1_next = e;
                side.edge_f2 = F;
            } else {
                side.f1_next = nb;
                side.v2_next = e;
                side.edge_f1 = F;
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
