/*
 * Builds 3D convex hulls of small, degenerate and random point sets and checks them mostly by
 * structure. Points go into the arrays of a Ch3dState, CH3D leaves its counts, lists and winged
 * edges in the same state, and compute copies the results out so that they outlive the next run.
 * The listed surface stays a closed triangulation even for collinear points, where the hull counts
 * are 0. The orientation predicates are tested apart, by how their sign reacts to reordered
 * points.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "hull/ch3d.h"
#include "hull/orient.h"

namespace {

using Point = std::array<int32_t, 3>;

// A copy of the results that can still be compared once the state is reused. Equality depends on
// order: the same solid with its vertices or faces listed differently is unequal.
struct Hull {
    uint64_t hull_vertices, hull_edges, hull_faces, listed_vertices, listed_edges, listed_faces;
    std::vector<uint64_t> vertices;
    std::vector<std::array<uint64_t, 3>> faces;
    bool operator==(const Hull& o) const {
        return hull_vertices == o.hull_vertices && hull_edges == o.hull_edges &&
               hull_faces == o.hull_faces && listed_vertices == o.listed_vertices &&
               listed_edges == o.listed_edges && listed_faces == o.listed_faces &&
               vertices == o.vertices && faces == o.faces;
    }
};

Hull compute(Ch3dState& s, const std::vector<Point>& points) {
    // Only the first points.size() slots are written; the rest keep what an earlier run left, and
    // the count passed to CH3D keeps them out.
    for (size_t i = 0; i < points.size(); ++i) {
        s.x[i] = points[i][0];
        s.y[i] = points[i][1];
        s.z[i] = points[i][2];
    }
    // The 0 goes with points whose names are not filled in. The test of names fills them first and
    // passes 1.
    CH3D(s, points.size(), 0);
    Hull h{s.hull_vertices, s.hull_edges,   s.hull_faces, s.listed_vertices,
           s.listed_edges,  s.listed_faces, {},           {}};
    h.vertices.assign(s.order, s.order + s.listed_vertices);
    for (uint64_t j = 0; j < s.listed_faces; ++j) {
        std::array<uint64_t, 3> f;
        ch3d_face(s, j, f.data());
        h.faces.push_back(f);
    }
    return h;
}

Hull compute(const std::vector<Point>& points) {
    // The capacity is exactly the point count, which must be one that ch3d_alloc takes: 4, 6 and 7
    // work, while 3 and 5 end the program.
    auto state = ch3d_alloc(points.size());
    return compute(*state, points);
}

std::vector<Point> random_points(size_t n, int32_t range, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> d(-range, range);
    std::vector<Point> points(n);
    // Braces evaluate left to right, so x, y and z are drawn in that order and a seed repeats its
    // points.
    for (Point& p : points) p = {d(rng), d(rng), d(rng)};
    return points;
}

// The results read back through the winged edges: every listed face's corners follow from its
// reference edge, every listed edge lies on its two faces, and the lists and their position
// maps agree.
void expect_consistent(const Ch3dState& s, uint64_t m) {
    for (uint64_t j = 0; j < s.listed_faces; ++j) {
        const uint64_t f = s.face_stack[j];
        EXPECT_EQ(s.face_mark[f], j);
        const Ch3dEdge& e = s.edges[s.face_edge[f]];
        uint64_t corners[3];
        ch3d_face(s, j, corners);
        // The two faces of an edge run along it in opposite directions: edge_f1 from v2 to v1,
        // edge_f2 from v1 to v2. The roles of the ends therefore depend on which side f is.
        const bool first = f == e.edge_f1;
        EXPECT_EQ(corners[0], first ? e.edge_v2 : e.edge_v1);
        EXPECT_EQ(corners[1], first ? e.edge_v1 : e.edge_v2);
        // The next edge starts where the reference edge ends, so its far end is the third corner.
        // The same direction rule picks that end: v1 when f is its edge_f1.
        const Ch3dEdge& next = s.edges[first ? e.f1_next : e.f2_next];
        EXPECT_EQ(corners[2], f == next.edge_f1 ? next.edge_v1 : next.edge_v2);
    }
    for (uint64_t j = 0; j < s.listed_edges; ++j) {
        const uint64_t e = s.edge_stack[j];
        EXPECT_EQ(s.edge_mark[e], j);
        for (const uint64_t f : {s.edges[e].edge_f1, s.edges[e].edge_f2}) {
            uint64_t c[3];
            ch3d_face(s, s.face_mark[f], c);
            int ends = 0;
            // Counts the corners that are an end of the edge; 2 means that the whole edge lies on
            // this face.
            for (uint64_t v : c) ends += v == s.edges[e].edge_v1 || v == s.edges[e].edge_v2;
            EXPECT_EQ(ends, 2);
        }
    }
    for (uint64_t i = 0; i < m; ++i) {
        // CH3D_NONE marks a point that has no place in order; any other position must lead back to
        // the point.
        if (s.vertex_pos[i] != CH3D_NONE) {
            EXPECT_EQ(s.order[s.vertex_pos[i]], i);
        }
    }
    for (uint64_t j = 0; j < s.listed_vertices; ++j) EXPECT_LT(s.order[j], m);
    // Euler's formula V - E + F = 2 with 3F = 2E, as each triangle has three edges and each edge
    // two triangles. For the cube's 8 vertices that is 12 faces and 18 edges.
    EXPECT_EQ(s.listed_faces, 2 * s.listed_vertices - 4);
    EXPECT_EQ(s.listed_edges, 3 * s.listed_vertices - 6);
}

}  // namespace

TEST(Ch3d, RefusesBadCapacitiesAndCounts) {
    // The coordinates alone, at 12 bytes a point, would take 12 * 2^62 = 3 * 2^64 bytes for the
    // count 1 << 62. That wraps to 0 in 64 bits, so such counts must be refused before any size is
    // trusted.
    for (uint64_t n : {0ull, 3ull, 5ull, 1ull << 62, 1ull << 60})
        EXPECT_EXIT(ch3d_alloc(n), testing::ExitedWithCode(1),
                    "^no applicable memory for CH3D.\n$");
    auto state = ch3d_alloc(8);
    // 9 exceeds the capacity of 8, while 5 fits and is still refused.
    for (uint64_t m : {0ull, 3ull, 5ull, 9ull})
        EXPECT_EXIT(CH3D(*state, m, 0), testing::ExitedWithCode(1), "^bad number of points.\n$");
}

TEST(Ch3d, RefusesRepeatedNamesWhateverTheCoordinates) {
    auto state = ch3d_alloc(6);
    for (uint64_t i = 0; i < 6; ++i) {
        state->x[i] = int32_t(i * 7 % 5);
        state->y[i] = int32_t(i * i);
        state->z[i] = int32_t(i % 2);
        state->name[i] = 100 + i;
    }
    // Point 1 already has the name 101. It lies at (2, 1, 1) and point 4 at (3, 16, 0), so the
    // names alone cause the refusal.
    state->name[4] = 101;
    EXPECT_EXIT(CH3D(*state, 6, 1), testing::ExitedWithCode(1), "^bad value of \"name\".\n$");
    // The largest 64-bit value is an ordinary name, not a reserved mark.
    state->name[4] = ~0ull;
    CH3D(*state, 6, 1);
    EXPECT_EQ(state->name[4], ~0ull);  // named points keep their names
    expect_consistent(*state, 6);
}

TEST(Ch3d, SmallHullsHaveTheExpectedCounts) {
    struct Case {
        const char* what;
        std::vector<Point> points;
        uint64_t vertices, faces;
    };
    // Faces are counted as triangles: the cube's 6 squares give 12, and the flat quadrilateral
    // gives 2 on each side. Collinear points span no triangle with an area, so their hull counts
    // are 0.
    const std::vector<Case> cases = {
        {"unit cube",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
         8,
         12},
        {"four coplanar points, no three collinear",
         {{0, 0, 0}, {4, 1, 0}, {1, 5, 0}, {5, 4, 0}},
         4,
         4},
        {"two triangles back to back",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}, {4, 1, 2}, {2, 4, 1}},
         6,
         8},
        {"collinear",
         {{0, 0, 0}, {2, 1, 3}, {4, 2, 6}, {6, 3, 9}, {-2, -1, -3}, {8, 4, 12}, {10, 5, 15}},
         0,
         0},
    };
    for (const Case& c : cases) {
        auto state = ch3d_alloc(c.points.size());
        const Hull h = compute(*state, c.points);
        EXPECT_EQ(h.hull_vertices, c.vertices) << c.what;
        EXPECT_EQ(h.hull_faces, c.faces) << c.what;
        expect_consistent(*state, c.points.size());
    }
}

TEST(Ch3d, FlatHullsFitTheCapacityOfTheirPointCount) {
    // Collinear points with a repeated one: the bands wrap both sides of the flat sub-hulls'
    // edges, so more than three faces per point are alive at once.
    std::vector<Point> points;
    for (int32_t t : {8, 5, 0, 7, 6, 12, 3, 9, 7, 1, 10, 4, 2, 11}) points.push_back({t, 0, 0});
    auto state = ch3d_alloc(points.size());
    const Hull h = compute(*state, points);
    EXPECT_EQ(h.hull_faces, 0u);
    // Every point is listed, the second 7 included, so the surface has 2 * 14 - 4 = 24 faces.
    EXPECT_EQ(h.listed_vertices, 14u);
    expect_consistent(*state, points.size());
}

TEST(Ch3d, AReusedStateGivesWhatAFreshOneGives) {
    auto state = ch3d_alloc(2000);
    const std::vector<Point> big = random_points(2000, 1000, 1);
    const std::vector<Point> small = random_points(300, 20, 2);
    compute(*state, big);
    // The first run leaves 2000 points in the state and this one overwrites 300 of them. The hull
    // it is compared with comes from a state of capacity 300, so neither leftovers nor capacity
    // may show in the result.
    const Hull again = compute(*state, small);
    EXPECT_TRUE(again == compute(small));
    expect_consistent(*state, small.size());
    // Points beyond m are never listed, whatever their coordinates.
    for (uint64_t j = 0; j < state->listed_vertices; ++j) EXPECT_LT(state->order[j], 300u);
    EXPECT_TRUE(compute(*state, big) == compute(big));
}

TEST(Ch3d, ListsFollowTheCallersNumbering) {
    // The same points in another input order give the same hull, renumbered.
    std::vector<Point> points = random_points(500, 1 << 30, 3);
    const Hull h = compute(points);
    std::vector<Point> reversed(points.rbegin(), points.rend());
    const Hull r = compute(reversed);
    ASSERT_EQ(h.hull_vertices, r.hull_vertices);
    // Point i becomes point 499 - i, so a list in the caller's order comes out back to front: the
    // first hull vertex of h pairs with the last one of r.
    for (uint64_t j = 0; j < h.hull_vertices; ++j)
        EXPECT_EQ(points[h.vertices[j]], reversed[r.vertices[h.hull_vertices - 1 - j]]);
}

TEST(Orient, ExchangingTwoPointsNegatesEveryPerturbedAnswer) {
    // Coplanar, collinear and coincident points of one small lattice.
    std::mt19937 rng(4);
    std::uniform_int_distribution<int32_t> d(-1, 1);
    for (int trial = 0; trial < 2000; ++trial) {
        int32_t x[4], y[4], z[4];
        uint64_t name[4] = {rng(), rng(), rng(), rng()};
        // With y at 0 the even trials are coplanar. The lattice has 3 values per axis, so
        // collinear and coincident points are frequent.
        for (int i = 0; i < 4; ++i) x[i] = d(rng), y[i] = 0, z[i] = d(rng);
        if (trial % 2) {
            for (int i = 0; i < 4; ++i) y[i] = d(rng);
        }
        const int t = orient_tetrahedron(0, 1, 2, 3, x, y, z, name);
        EXPECT_EQ(orient_tetrahedron(1, 0, 2, 3, x, y, z, name), -t);
        EXPECT_EQ(orient_tetrahedron(0, 3, 2, 1, x, y, z, name), -t);
        EXPECT_EQ(orient_tetrahedron(1, 2, 3, 0, x, y, z, name), -t);  // an odd permutation
        const int s = orient_2d_sos(0, 1, 2, x, z, name);
        // The answer must not be 0 even when the points coincide, since the names decide ties.
        EXPECT_NE(s, 0);
        EXPECT_EQ(orient_2d_sos(2, 1, 0, x, z, name), -s);
        // A cycle of three is two exchanges, so the sign stays; the cycle of four above is three
        // exchanges and flips it.
        EXPECT_EQ(orient_2d_sos(1, 2, 0, x, z, name), s);
    }
}

TEST(Ch3d, MergesOnSeveralThreadsGiveTheResultsOfOne) {
    // Everything the caller can read, slot numbers included.
    auto results = [](const std::vector<Point>& points, unsigned threads) {
        auto s = ch3d_alloc(points.size());
        s->max_threads = threads;
        s->parallel_points = 4;
        const Hull h = compute(*s, points);
        // Slot numbers show the order in which edges and faces were handed out. Comparing them
        // demands the same memory layout from both runs, not just the same hull.
        std::vector<uint64_t> slots(s->face_stack, s->face_stack + s->listed_faces);
        for (uint64_t j = 0; j < s->listed_edges; ++j) {
            const Ch3dEdge& e = s->edges[s->edge_stack[j]];
            slots.insert(slots.end(),
                         {s->edge_stack[j], e.edge_v1, e.edge_v2, e.edge_f1, e.edge_f2});
        }
        return std::make_pair(h, slots);
    };
    std::mt19937 rng(5);
    for (int kind = 0; kind < 4; ++kind) {
        for (size_t n : {7, 3000, 20000}) {
            std::vector<Point> points(n);
            std::uniform_int_distribution<int32_t> d(-40, 40);
            for (Point& p : points) {
                const int32_t u = d(rng), v = d(rng), w = d(rng);
                if (kind == 0) p = {u * 50000, v * 50000 + w, w * 50000 - u};  // spread out
                // The remainder keeps the sign of u, so each axis runs from -3 to 3. That makes
                // 343 places, and 3000 points must repeat many of them.
                if (kind == 1) p = {u % 4, v % 4, w % 4};                      // small lattice
                // Two free numbers span a plane of at most 81 * 81 = 6561 places, so 20000 points
                // repeat some here too.
                if (kind == 2) p = {u + 2 * v, 3 * u - v, u + v};              // one plane
                if (kind == 3) p = {u, 2 * u + 1, -u};                         // one line
            }
            const auto one = results(points, 1);
            const auto several = results(points, 4);
            EXPECT_TRUE(one.first == several.first) << kind << " " << n;
            EXPECT_EQ(one.second, several.second) << kind << " " << n;
        }
    }
}
