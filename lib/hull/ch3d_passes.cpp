// The merge passes of the hull. Within a pass the merges join disjoint pairs of sub-hulls: they
// share no point, face or edge, only the two free lists from which the slots of new faces and
// edges come and to which deleted ones go. So a large pass runs its merges on several threads,
// each merge giving its new faces and edges temporary slots above the capacities and keeping
// what it deletes on its own part of the deletion stacks; then, merge by merge in the order of
// the pass, the free lists hand out the slots the merge would have taken (and take back the
// ones it freed) and the temporary records move into those slots, every reference to them
// renamed. The free lists, and so every slot number, end as if the merges had run one by one.
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "hull/ch3d_structure.h"

using namespace ch3d_structure;

namespace {

// The slot a reference names once the temporary records have moved: the temporary slot holds
// its final slot in its mark.
inline uint64_t final_face(const Ch3dState& s, uint64_t f) {
    return f >= s.face_capacity ? s.face_mark[f] : f;
}
inline uint64_t final_edge(const Ch3dState& s, uint64_t e) {
    return e >= s.edge_capacity ? s.edge_mark[e] : e;
}

void rename_edge_fields(const Ch3dState& s, Ch3dEdge& e) {
    e.edge_f1 = final_face(s, e.edge_f1);
    e.edge_f2 = final_face(s, e.edge_f2);
    e.f1_next = final_edge(s, e.f1_next);
    e.v1_next = final_edge(s, e.v1_next);
    e.f2_next = final_edge(s, e.f2_next);
    e.v2_next = final_edge(s, e.v2_next);
}

// What a deferred merge left, first its slots: takes the slots it would have taken from the
// free lists (noting each in the mark of its temporary slot) and returns the ones it deleted.
void settle_slots(Ch3dState& s, const Ch3dState::MergeLog& log) {
    for (uint64_t i = 0; i < log.faces; ++i) s.face_mark[log.first_face + i] = take_face(s);
    for (uint64_t i = 0; i < log.edges; ++i) s.edge_mark[log.first_edge + i] = take_edge(s);
    for (uint64_t i = 0; i < log.freed_faces; ++i) free_face(s, s.face_stack[log.face_base + i]);
    for (uint64_t i = 0; i < log.freed_edges; ++i) free_edge(s, s.edge_stack[log.edge_base + i]);
}

// Then its records: moves its temporary faces and edges into their slots and renames every
// reference to them (in the band, in the sides the band was stitched to, and in the edges of
// the band's vertices). Merges of one pass touch disjoint records here.
void settle_records(Ch3dState& s, const Ch3dState::MergeLog& log) {
    for (uint64_t i = 0; i < log.edges; ++i) {
        const uint64_t temporary = log.first_edge + i, slot = s.edge_mark[temporary];
        Ch3dEdge e = s.edges[temporary];
        rename_edge_fields(s, e);
        s.edges[slot] = e;
        s.edge_mark[slot] = kOld;
    }
    for (uint64_t i = 0; i < log.faces; ++i) {
        const uint64_t temporary = log.first_face + i, f = s.face_mark[temporary];
        s.face_edge[f] = final_edge(s, s.face_edge[temporary]);
        s.corners[f] = s.corners[temporary];
        s.face_mark[f] = kOld;
    }
    for (uint64_t i = 0; i < log.faces; ++i) {
        const uint64_t f = s.face_mark[log.first_face + i];
        // The band triangle's three edges: two of the band, one side of an old hull.
        uint64_t e = s.face_edge[f];
        for (int k = 0; k < 3; ++k) {
            Ch3dEdge& edge = s.edges[e];
            rename_edge_fields(s, edge);
            e = f == edge.edge_f1 ? edge.f1_next : edge.f2_next;
        }
        for (const uint64_t v : s.corners[f].v) s.vertex_edge[v] = final_edge(s, s.vertex_edge[v]);
    }
}

// The first point of sub-hull k of c, or m past the last one.
inline uint64_t hull_start(const Ch3dState& s, uint64_t k, uint64_t c, uint64_t m) {
    return k < c ? s.vertex_pos[k] : m;
}

// Merges pairs [p0, p1) of a pass over c sub-hulls in the deferred way, noting each in its log.
void merge_chunk(Ch3dState& s, uint64_t m, uint64_t c, uint64_t p0, uint64_t p1) {
    // A merge of points [lo, hi) makes fewer than 2 (hi - lo) faces and edges and deletes fewer
    // than 2 (hi - lo) faces and 3 (hi - lo) edges, so these parts of the temporary slots and
    // of the stacks never meet another merge's.
    MergeSpace space;
    space.deferred = true;
    const uint64_t chunk_lo = hull_start(s, 2 * p0, c, m);
    space.next_face = s.face_capacity + 2 * chunk_lo;
    space.next_edge = s.edge_capacity + 2 * chunk_lo;
    for (uint64_t i = p0; i < p1; ++i) {
        const uint64_t lo = hull_start(s, 2 * i, c, m), hi = hull_start(s, 2 * i + 2, c, m);
        Ch3dState::MergeLog& log = s.merge_logs[i];
        log.first_face = space.next_face;
        log.first_edge = space.next_edge;
        log.face_base = space.face_base = 2 * lo;
        space.face_room = 2 * (hi - lo);
        log.edge_base = space.edge_base = 3 * lo;
        space.edge_room = 3 * (hi - lo);
        ch3d_merge(s, s.vertex_pos[2 * i], s.vertex_pos[2 * i + 1], space);
        log.faces = space.next_face - log.first_face;
        log.edges = space.next_edge - log.first_edge;
        log.freed_faces = space.face_base - log.face_base;
        log.freed_edges = space.edge_base - log.edge_base;
    }
}

// One pass over c sub-hulls, in chunks of consecutive pairs: the helper threads merge the
// chunks while the calling thread settles the slots of each merged chunk in the order of the
// pass (the one part that must follow that order), then all move the records.
void parallel_pass(Ch3dState& s, WorkerPool& workers, uint64_t m, uint64_t c) {
    const uint64_t pairs = c / 2;
    s.merge_logs.resize(pairs);  // within the room reserved by ch3d_alloc
    constexpr uint64_t kMaxChunks = 16 * 8;
    const uint64_t chunks = std::min<uint64_t>({pairs, uint64_t(workers.size()) * 8, kMaxChunks});
    std::array<std::atomic<bool>, kMaxChunks> merged;
    for (uint64_t k = 0; k < chunks; ++k) merged[k].store(false, std::memory_order_relaxed);
    auto first_pair = [pairs, chunks](uint64_t k) { return k * pairs / chunks; };
    const std::function<void(int64_t, unsigned)> merge_one = [&](int64_t k, unsigned) {
        merge_chunk(s, m, c, first_pair(uint64_t(k)), first_pair(uint64_t(k) + 1));
        merged[k].store(true, std::memory_order_release);
    };
    workers.start(int64_t(chunks), merge_one);
    for (uint64_t k = 0; k < chunks; ++k) {
        while (!merged[k].load(std::memory_order_acquire)) std::this_thread::yield();
        for (uint64_t i = first_pair(k); i < first_pair(k + 1); ++i)
            settle_slots(s, s.merge_logs[i]);
    }
    workers.finish();
    parallel_for(&workers, pairs, [&s](uint64_t p0, uint64_t p1) {
        for (uint64_t i = p0; i < p1; ++i) settle_records(s, s.merge_logs[i]);
    });
}

}  // namespace

void merge_passes(Ch3dState& s, uint64_t m, uint64_t groups) {
    WorkerPool* workers = workers_for(s, m);
    uint64_t c = groups;
    while (c > 1) {
        const uint64_t pairs = c / 2;
        if (workers && pairs > 1) {
            parallel_pass(s, *workers, m, c);
        } else {
            MergeSpace space = direct_space(s);
            for (uint64_t i = 0; i < pairs; ++i)
                ch3d_merge(s, s.vertex_pos[2 * i], s.vertex_pos[2 * i + 1], space);
        }
        for (uint64_t i = 0; i < pairs; ++i) s.vertex_pos[i] = s.vertex_pos[2 * i];
        if (c % 2 == 1) {
            s.vertex_pos[(c - 1) / 2] = s.vertex_pos[c - 1];
            c = (c + 1) / 2;
        } else {
            c /= 2;
        }
    }
}
