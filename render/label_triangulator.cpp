/*
 * Walks the corners of a doubled grid built from a window of labelled cells and turns each closed
 * outline into triangles for the callback. label_work_alloc has to size the record first.
 * triangulate_label_mask then derives two sub-cell rows from each cell row and sends them through
 * walk_row and step into the outline walk; when an outline closes, the walk calls back into step,
 * which has it swept. The walk keeps open edges between corners, so corners must arrive in
 * row-major order. The process-wide functions run the same code on one shared record.
 */
#include "render/label_triangulator.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "error/error.h"

namespace {

int corner_case(int32_t ul, int32_t ll, int32_t ur, int32_t lr) {
    // Only bit 0 of each value counts, so cells of different labels look alike here. Values 11, 0,
    // 11, 0 give 8 + 2 = 10.
    return 8 * (ul & 1) + 4 * (ll & 1) + 2 * (ur & 1) + (lr & 1);
}

// The label of an encoded value: shifted right with its sign kept.
int32_t label_of(int32_t value) { return value >> 1; }

// The encoded value of a region cell; wraps (without overflow) for labels out of range.
int32_t encode(int32_t label) {
    // Bit 0 is set even for label 0, which encodes to 1 and so stays distinct from the 0 of
    // outside. Label 5 gives 11 and -3 gives -5; label_of turns them back.
    return static_cast<int32_t>(static_cast<uint32_t>(label) * 2u + 1u);
}

void step(LabelTriangulator& w, uint32_t x, uint32_t y, int32_t ul, int32_t ll, int32_t ur,
          int32_t lr) {
    const int which = corner_case(ul, ll, ur, lr);
    if (which == 0 || which == 15) return;
    outline_corner_step<true>(w.walk, x, y, which, [&](int32_t head, Corner corner) {
        // The walk names a corner cell that lies inside the closing outline, for example UL in
        // case 8. Its value is odd there and yields the label of the whole outline.
        const int32_t value = corner == Corner::ul ? ul : corner == Corner::ll ? ll
                              : corner == Corner::ur ? ur : lr;
        triangulate_label_outline(w, head, label_of(value));
    });
}

// Built on the first call and kept afterwards, so grids, callback and walk state persist from one
// process-wide call to the next.
LabelTriangulator& shared_triangulator() {
    static LabelTriangulator shared;
    return shared;
}

// Whether the eight parity bytes at p (0 or 1 each) all equal `parity`.
bool uniform8(const uint8_t* p, uint8_t parity) {
    uint64_t v;
    // Copying the bytes allows p to have any alignment, as x moves in steps of one.
    std::memcpy(&v, p, sizeof v);
    return v == (parity ? 0x0101010101010101ull : 0);
}

}  // namespace

void label_work_alloc(LabelTriangulator& w, int32_t width, int32_t height) {
    if (width > kLabelGridMaxSide || height > kLabelGridMaxSide) fatal_error(kGridTooLarge);
    if (width < 0 || height < 0) fatal_error("work memory allocation error.");
    const size_t columns = static_cast<size_t>(width), rows = static_cast<size_t>(height);
    try {
        // Cells start at 1 and labels at 0, so a grid that is not filled in has no region. The
        // negative sizes were turned away above because the casts would make them huge.
        w.cell_block.assign(columns * rows, 1);
        w.label_block.assign(columns * rows, 0);
        w.cell_table.resize(rows);
        w.label_table.resize(rows);
        // One block holds five rows, each with a spare entry in front for index -1. For width 4
        // the rows take 5, 5, 9, 9 and 9 entries, and their index 0 falls at 1, 6, 11, 20 and 29
        // of 37.
        w.value_rows.assign(2 * (columns + 1) + 3 * (2 * columns + 1), 0);
        w.parity_rows.assign(3 * (2 * columns + 1), 0);
    } catch (const std::bad_alloc&) {
        fatal_error("work memory allocation error.");
    }
    for (size_t r = 0; r < rows; ++r) {
        w.cell_table[r] = w.cell_block.data() + r * columns;
        w.label_table[r] = w.label_block.data() + r * columns;
    }
    w.cells = w.cell_table.data();
    w.labels = w.label_table.data();
    int32_t* values = w.value_rows.data();
    w.prev_row = values + 1;
    w.cur_row = values + (columns + 1) + 1;
    w.even_row = values + 2 * (columns + 1) + 1;
    w.odd_row = values + 2 * (columns + 1) + (2 * columns + 1) + 1;
    w.zero_row = values + 2 * (columns + 1) + 2 * (2 * columns + 1) + 1;
    w.even_parity = w.parity_rows.data() + 1;
    w.odd_parity = w.parity_rows.data() + (2 * columns + 1) + 1;
    w.zero_parity = w.parity_rows.data() + 2 * (2 * columns + 1) + 1;
    w.width = width;
    w.height = height;
    // The walk needs doubled columns: corners run from 0 to 2 * columns, and allocate adds the one
    // extra entry for the last.
    w.walk.allocate(2 * columns);
}

namespace {

// Steps along the doubled corner row y at x = from .. to, and then at to + 1 with UR and LR
// outside: UL = upper[x - 1], LL = lower[x - 1], UR = upper[x], LR = lower[x]. Corners where
// neither row changes its region parity (cases 0, 5, 10 and 15, which do nothing) are passed
// eight at a time.
void walk_row(LabelTriangulator& w, uint32_t y, int32_t from, int32_t to, const int32_t* upper,
              const int32_t* lower, const uint8_t* upper_parity, const uint8_t* lower_parity) {
    for (int32_t x = from; x <= to; ++x) {
        while (x + 8 <= to + 1 && uniform8(upper_parity + x, upper_parity[x - 1]) &&
               uniform8(lower_parity + x, lower_parity[x - 1])) {
            // The eight corners read entries up to x + 7, which must not pass `to`. Parity at the
            // new x - 1 equals the one just compared, so the next round can go on from there.
            x += 8;
        }
        // Skipping can land exactly on to + 1, which belongs to the closing step below.
        if (x > to) break;
        step(w, uint32_t(x), y, upper[x - 1], lower[x - 1], upper[x], lower[x]);
    }
    step(w, uint32_t(to) + 1, y, upper[to], lower[to], 0, 0);
}

}  // namespace

void triangulate_label_mask(LabelTriangulator& w, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2) {
    // This test comes before the bounds check, so an empty window returns quietly even if it lies
    // outside the grid.
    if (x2 < x1 || y2 < y1) return;
    if (x1 < 0 || y1 < 0 || x2 >= w.width || y2 >= w.height)
        fatal_error("bad triangulation window.");
    int32_t* prev = w.prev_row;
    int32_t* cur = w.cur_row;
    int32_t* even = w.even_row;
    int32_t* odd = w.odd_row;
    uint8_t* even_parity = w.even_parity;
    uint8_t* odd_parity = w.odd_parity;
    // Entries left of the window still hold values from earlier windows. Zeroing them makes the
    // left edge a boundary; for x1 = 3 these are entries 2 and 5.
    prev[x1 - 1] = cur[x1 - 1] = 0;
    even[2 * x1 - 1] = odd[2 * x1 - 1] = 0;
    even_parity[2 * x1 - 1] = odd_parity[2 * x1 - 1] = 0;
    for (int32_t c = x1; c <= x2; ++c) {
        // The odd row serves as the row above the first doubled row, and cur becomes prev in the
        // first round, so both must start as outside.
        odd[2 * c] = odd[2 * c + 1] = 0;
        odd_parity[2 * c] = odd_parity[2 * c + 1] = 0;
        cur[c] = 0;
    }
    const int32_t from = 2 * x1, to = 2 * x2 + 1;
    for (int32_t r = y1; r <= y2; ++r) {
        const uint8_t* cell_row = w.cells[r];
        const int32_t* label_row = w.labels[r];
        // Doubled row 2r: the sub-cells of row r joined to the row above and to the left.
        for (int32_t c = x1; c <= x2; ++c) {
            const int32_t x = 2 * c;
            // The old value has to be saved before cur[c] is overwritten. At this point cur[c - 1]
            // already belongs to row r, while prev[c - 1] belongs to row r - 1.
            prev[c] = cur[c];
            if (cell_row[c] == 0) {
                const int32_t v = encode(label_row[c]);
                cur[c] = v;
                if (v == prev[c]) {
                    // The sub-cell at x touches four cells and joins the region only if all four
                    // carry the same value; the one at x + 1 needs just the cell above to match.
                    even[x] = v == prev[c - 1] && v == cur[c - 1] ? v : 0;
                    even[x + 1] = v;
                } else {
                    even[x] = even[x + 1] = 0;
                }
            } else {
                even[x] = even[x + 1] = 0;
                cur[c] = 0;
            }
            even_parity[x] = even[x] & 1;
            even_parity[x + 1] = even[x + 1] & 1;
        }
        // This must run while odd still describes row r - 1, since the next loop overwrites it.
        walk_row(w, 2 * uint32_t(r), from, to, odd, even, odd_parity, even_parity);
        // Doubled row 2r + 1: the sub-cells of row r joined to the left.
        for (int32_t c = x1; c <= x2; ++c) {
            const int32_t x = 2 * c;
            const int32_t e = cur[c];
            odd[x + 1] = e;
            // Labels 5, 5, 7 encode to 11, 11, 15 and fill odd with 0, 11, 11, 11, 0, 15: the
            // equal pair is joined, the 7 is parted by a zero.
            odd[x] = e != 0 && e == cur[c - 1] ? e : 0;
            odd_parity[x] = odd[x] & 1;
            odd_parity[x + 1] = odd[x + 1] & 1;
        }
        walk_row(w, 2 * uint32_t(r) + 1, from, to, even, odd, even_parity, odd_parity);
    }
    // A row of zeros below the last one closes the outlines still open at the window's bottom
    // edge.
    walk_row(w, 2 * uint32_t(y2) + 2, from, to, odd, w.zero_row, odd_parity, w.zero_parity);
}

void label_cell_step(LabelTriangulator& w, uint32_t x, uint32_t y, int32_t ul, int32_t ll,
                     int32_t ur, int32_t lr) {
    step(w, x, y, ul, ll, ur, lr);
}

void triangulate_label_outline(LabelTriangulator& w, int32_t head, int32_t label) {
    const LabelTriangleCallback callback = w.callback;
    sweep_outline(w.walk, head, [callback, label](const OutlineNode& a, const OutlineNode& b,
                                                  const OutlineNode& c) {
        // Halving closes the gaps between labels: a right edge at doubled corner 4 and the
        // neighbour's left edge at 5 both become 2.
        callback(a.x >> 1, a.y >> 1, b.x >> 1, b.y >> 1, c.x >> 1, c.y >> 1, label);
    });
}

void label_work_free(LabelTriangulator& w) {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(w.cell_block);
    std::vector<int32_t>().swap(w.label_block);
    std::vector<uint8_t*>().swap(w.cell_table);
    std::vector<int32_t*>().swap(w.label_table);
    std::vector<int32_t>().swap(w.value_rows);
    std::vector<uint8_t>().swap(w.parity_rows);
    w.walk.release();
    w.cells = nullptr;
    w.labels = nullptr;
    w.prev_row = w.cur_row = w.even_row = w.odd_row = w.zero_row = nullptr;
    w.even_parity = w.odd_parity = w.zero_parity = nullptr;
    // With both sides at 0, a non-empty window fails the bounds check until the record is sized
    // again.
    w.width = w.height = 0;
}

void label_grids_alloc(int32_t width, int32_t height, uint8_t*** cells, int32_t*** labels) {
    LabelTriangulator& w = shared_triangulator();
    // The returned tables point into the shared record, so another allocation invalidates them.
    label_work_alloc(w, width, height);
    *cells = w.cells;
    *labels = w.labels;
}

void triangulate_labels(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t** cells,
                        int32_t** labels, LabelTriangleCallback callback) {
    LabelTriangulator& w = shared_triangulator();
    w.callback = callback;
    // The given tables replace the record's own, but the window is still checked against the size
    // from the last label_grids_alloc.
    w.cells = cells;
    w.labels = labels;
    triangulate_label_mask(w, x1, y1, x2, y2);
}

void label_cell_case(uint32_t x, uint32_t y, int32_t ul, int32_t ll, int32_t ur, int32_t lr) {
    label_cell_step(shared_triangulator(), x, y, ul, ll, ur, lr);
}

void triangulate_label_chain(int32_t head, int32_t label) {
    // Triangles go to the callback left by the last triangulate_labels call.
    triangulate_label_outline(shared_triangulator(), head, label);
}

void label_grids_free(uint8_t** cells, int32_t** labels) {
    LabelTriangulator& w = shared_triangulator();
    // Both tables must match the record's current pair, or both be null; with other arguments
    // nothing is released.
    if ((cells == w.cells && labels == w.labels) || (cells == nullptr && labels == nullptr))
        label_work_free(w);
}
