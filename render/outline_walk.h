// The corner walk shared by the binary and the labelled mask triangulators and by the
// merged-face surface sweep: outline nodes, the 16 corner cases that open, extend, join,
// split and close outlines, and the sweep that cuts a closed y-monotone outline into
// triangles. The triangulators use 16-bit outline points, the surface sweep 32-bit ones.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "error/error.h"

// The message for a grid whose (doubled) corner coordinates do not fit in 16 bits.
constexpr const char* kGridTooLarge = "image too large for the mask triangulator.";

// One outline point: corner coordinates and the link to the next point (-1: none).
template <class Coordinate>
struct OutlineNodeOf {
    using coordinate = Coordinate;
    Coordinate x, y;
    int32_t next;
};
using OutlineNode = OutlineNodeOf<uint16_t>;
using WideOutlineNode = OutlineNodeOf<int32_t>;

// Links are indices into the pool, so that growing it keeps them valid; released nodes are
// reused first.
template <class Node>
class OutlinePoolOf {
public:
    using C = typename Node::coordinate;
    // A new node; "list memory allocation error." when the pool cannot grow.
    int32_t make(uint32_t x, uint32_t y, int32_t next) {
        const Node node{static_cast<C>(x), static_cast<C>(y), next};
        if (free_ >= 0) {
            const int32_t n = free_;
            free_ = nodes_[n].next;
            nodes_[n] = node;
            return n;
        }
        if (nodes_.size() >= static_cast<size_t>(INT32_MAX)) fatal_error("list memory allocation error.");
        try {
            nodes_.push_back(node);
        } catch (const std::bad_alloc&) {
            fatal_error("list memory allocation error.");
        }
        return static_cast<int32_t>(nodes_.size() - 1);
    }
    void release(int32_t n) {
        nodes_[n].next = free_;
        free_ = n;
    }
    Node& operator[](int32_t n) { return nodes_[static_cast<size_t>(n)]; }

private:
    std::vector<Node> nodes_;
    int32_t free_ = -1;
};

// Which of the four cells around a corner a closing outline takes its label from.
enum class Corner { ul, ll, ur, lr };

// The state of one walk. run: the node at the open right end of the horizontal boundary being
// traced along the current corner row (x provisional); down[x]: the node at the lower end of
// the vertical edge running down corner column x (y provisional); anchor[x]: the node of the
// outline of the region run whose left boundary lies at column x where the next diagonal is
// attached; slot: the anchor entry of the left boundary passed last in the row.
template <class Node>
struct OutlineWalkOf {
    using Pool = OutlinePoolOf<Node>;
    Pool pool;
    int32_t run = -1;
    std::vector<int32_t> down;
    std::vector<int32_t> anchor;
    size_t slot = 0;

    // Scratch of the outline sweep, kept between calls.
    std::vector<int32_t> chain;
    struct Stacked {
        int32_t node;
        bool back;
    };
    std::vector<Stacked> stack;

    // Sizes down (columns + 1) and anchor (columns); "work memory allocation error.".
    void allocate(size_t columns) {
        try {
            down.assign(columns + 1, -1);
            anchor.assign(columns, -1);
        } catch (const std::bad_alloc&) {
            fatal_error("work memory allocation error.");
        } catch (const std::length_error&) {
            fatal_error("work memory allocation error.");
        }
    }
    void release() {
        std::vector<int32_t>().swap(down);
        std::vector<int32_t>().swap(anchor);
        std::vector<int32_t>().swap(chain);
        std::vector<Stacked>().swap(stack);
        pool = Pool();
    }

    // A pending merge: an anchor node whose successor has its coordinates.
    bool pending_merge(int32_t a) {
        const int32_t next = pool[a].next;
        return next >= 0 && pool[next].x == pool[a].x && pool[next].y == pool[a].y;
    }
};
using OutlinePool = OutlinePoolOf<OutlineNode>;
using OutlineWalk = OutlineWalkOf<OutlineNode>;

// One corner (x, y) of the walk, given its case 8*UL + 4*LL + 2*UR + 1*LR (1 = region).
// close(head, corner) triangulates the closed outline starting at head. The labelled walk
// (Labelled = true) never meets the diagonal cases 6 and 9 and skips them.
template <bool Labelled, class Node, class Close>
void outline_corner_step(OutlineWalkOf<Node>& w, uint32_t x, uint32_t y, int which,
                         Close&& close) {
    using C = typename Node::coordinate;
    auto& p = w.pool;
    switch (which) {
        case 1: {
            w.run = p.make(x + 1, y, -1);
            const int32_t corner = p.make(x, y, w.run);
            w.down[x] = p.make(x, y + 1, corner);
            w.slot = x;
            break;
        }
        case 2: {
            p[w.down[x]].y = static_cast<C>(y);
            const int32_t a = w.anchor[x];
            if (w.pending_merge(a)) {
                const int32_t inner = p.make(x, y, p[a].next);
                w.run = p.make(x + 1, y, inner);
                const int32_t end = p.make(x, y, -1);
                p[a].next = end;
                close(w.down[x], Corner::ur);
            } else {
                w.run = p.make(x + 1, y, w.down[x]);
            }
            break;
        }
        case 3:
            w.slot = x;
            break;
        case 4: {
            p[w.run].x = static_cast<C>(x);
            w.down[x] = p.make(x, y + 1, -1);
            p[w.run].next = w.down[x];
            w.anchor[w.slot] = w.run;
            break;
        }
        case 6: {
            if (Labelled) break;
            p[w.down[x]].y = static_cast<C>(y);
            const int32_t a = w.anchor[x];
            int32_t r;
            if (w.pending_merge(a)) {
                const int32_t inner = p.make(x, y, p[a].next);
                r = p.make(x + 1, y, inner);
                const int32_t end = p.make(x, y, -1);
                p[a].next = end;
                close(w.down[x], Corner::ur);
            } else {
                r = p.make(x + 1, y, w.down[x]);
            }
            outline_corner_step<Labelled>(w, x, y, 4, close);
            w.run = r;
            break;
        }
        case 7: {
            p[w.run].x = static_cast<C>(x);
            p[w.down[x]].y = static_cast<C>(y);
            const int32_t a = w.anchor[x];
            if (w.pending_merge(a)) {
                const int32_t inner = p.make(x, y, p[a].next);
                p[w.run].next = inner;
                const int32_t end = p.make(x, y, -1);
                p[a].next = end;
                close(w.down[x], Corner::lr);
            } else {
                p[w.run].next = w.down[x];
            }
            w.anchor[w.slot] = w.run;
            break;
        }
        case 8:
            p[w.down[x]].y = static_cast<C>(y);
            p[w.run].x = static_cast<C>(x);
            close(w.run, Corner::ul);
            break;
        case 9:
            if (Labelled) break;
            outline_corner_step<Labelled>(w, x, y, 8, close);
            outline_corner_step<Labelled>(w, x, y, 1, close);
            break;
        case 11: {
            p[w.run].x = static_cast<C>(x);
            w.down[x] = p.make(x, y + 1, w.run);
            w.slot = x;
            w.anchor[x] = w.run;
            break;
        }
        case 13: {
            p[w.down[x]].y = static_cast<C>(y);
            const int32_t s = w.anchor[w.slot];
            if (w.pending_merge(s)) {
                close(p.make(x, y, p[s].next), Corner::ll);
                w.run = p.make(x + 1, y, -1);
                const int32_t link = p.make(x, y, w.run);
                p[s].next = link;
            } else {
                w.run = p.make(x + 1, y, -1);
                p[w.down[x]].next = w.run;
            }
            break;
        }
        case 14: {
            const int32_t s = w.anchor[w.slot];
            const int32_t n = p[s].next;
            int32_t h;
            if (w.pending_merge(s)) {
                h = p.make(x, y, n);
            } else {
                const int32_t copy = p.make(p[s].x, p[s].y, n);
                h = p.make(x, y, copy);
            }
            w.run = p.make(x + 1, y, h);
            w.down[x] = p.make(x, y + 1, -1);
            const int32_t link = p.make(x, y, w.down[x]);
            p[s].next = link;
            w.anchor[w.slot] = link;
            break;
        }
        default:  // 0, 5, 10, 12, 15: no boundary corner
            break;
    }
}

// outline_corner_step with a vertex put on a straight edge where a flag asks for one: the
// vertical flag in cases 3 (region on the right) and 12 (region on the left), the horizontal
// flag in cases 5 (region below) and 10 (region above). Without the flags a straight edge
// passes the corner with no point there.
template <bool Labelled, class Node, class Close>
void outline_corner_step_marked(OutlineWalkOf<Node>& w, uint32_t x, uint32_t y, int which,
                                bool vertical, bool horizontal, Close&& close) {
    using C = typename Node::coordinate;
    auto& p = w.pool;
    switch (which) {
        case 3:
            if (vertical) {
                p[w.down[x]].y = static_cast<C>(y);
                w.down[x] = p.make(x, y + 1, w.down[x]);
            }
            w.slot = x;
            break;
        case 12:
            if (vertical) {
                p[w.down[x]].y = static_cast<C>(y);
                const int32_t end = p.make(x, y + 1, -1);
                p[w.down[x]].next = end;
                w.down[x] = end;
            }
            break;
        case 5:
            if (horizontal) {
                p[w.run].x = static_cast<C>(x);
                const int32_t end = p.make(x + 1, y, -1);
                p[w.run].next = end;
                w.run = end;
            }
            break;
        case 10:
            if (horizontal) {
                p[w.run].x = static_cast<C>(x);
                w.run = p.make(x + 1, y, w.run);
            }
            break;
        default:
            outline_corner_step<Labelled>(w, x, y, which, close);
            break;
    }
}

// Cuts the closed outline that starts at `head` (the node of its piece's largest y; the chain
// ends with a copy of it) into triangles by a monotone sweep from the bottom up, handing each
// to emit(a, b, c) in positive orientation, and releases its nodes. Ties in y go to the back
// side of the chain.
template <class Node, class Emit>
void sweep_outline(OutlineWalkOf<Node>& w, int32_t head, Emit&& emit) {
    auto& p = w.pool;
    std::vector<int32_t>& v = w.chain;
    auto& stack = w.stack;
    try {
        v.clear();
        v.push_back(head);
        for (int32_t n = p[head].next; n >= 0; n = p[n].next) v.push_back(n);
        stack.clear();
        stack.reserve(v.size());
    } catch (const std::bad_alloc&) {
        fatal_error("array memory allocation error.");
    }
    // The last node repeats the head's coordinates: it is not a vertex of the sweep.
    const size_t n = v.size() - 1;
    if (n == 0) {
        p.release(head);
        return;
    }
    p.release(v[n]);
    p[head].next = -1;
    v.pop_back();
    if (n < 3) {
        for (int32_t node : v) p.release(node);
        return;
    }
    auto cross = [&](int32_t a, int32_t b, int32_t origin) {
        const int64_t ax = int64_t(p[a].x) - p[origin].x, ay = int64_t(p[a].y) - p[origin].y;
        const int64_t bx = int64_t(p[b].x) - p[origin].x, by = int64_t(p[b].y) - p[origin].y;
        return ax * by - ay * bx;
    };
    size_t f = 1, b = n - 1;
    if (p[v[1]].y <= p[v[n - 1]].y) {
        stack.push_back({v[0], true});
        stack.push_back({v[n - 1], true});
        b = n - 2;
    } else {
        stack.push_back({v[0], false});
        stack.push_back({v[1], false});
        f = 2;
    }
    while (f != b) {
        bool back;
        int32_t vertex;
        if (p[v[f]].y <= p[v[b]].y) {
            vertex = v[b--];
            back = true;
        } else {
            vertex = v[f++];
            back = false;
        }
        const bool top_back = stack.back().back;
        if (back == top_back) {
            while (stack.size() >= 2) {
                const int32_t s0 = stack[stack.size() - 1].node, s1 = stack[stack.size() - 2].node;
                const int64_t c = cross(s0, s1, vertex);
                if (back ? !(c > 0) : !(c < 0)) break;
                if (back)
                    emit(p[s1], p[vertex], p[s0]);
                else
                    emit(p[s1], p[s0], p[vertex]);
                stack.pop_back();
            }
            stack.push_back({vertex, back});
        } else {
            for (size_t i = stack.size() - 1; i >= 1; --i) {
                const int32_t si = stack[i].node, below = stack[i - 1].node;
                if (top_back)
                    emit(p[below], p[vertex], p[si]);
                else
                    emit(p[below], p[si], p[vertex]);
            }
            const int32_t old_top = stack.back().node;
            stack.clear();
            stack.push_back({old_top, top_back});
            stack.push_back({vertex, back});
        }
    }
    const int32_t last = v[f];
    const bool top_back = stack.back().back;
    for (size_t i = stack.size() - 1; i >= 1; --i) {
        const int32_t si = stack[i].node, below = stack[i - 1].node;
        if (top_back)
            emit(p[below], p[last], p[si]);
        else
            emit(p[below], p[si], p[last]);
    }
    for (int32_t node : v) p.release(node);
}
