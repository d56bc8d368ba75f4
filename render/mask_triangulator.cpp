/*
 * Scans a window of cells corner by corner, classifies the four cells around each corner and
 * drives the outline walk, which hands every closed outline to triangulate_outline for cutting.
 * mask_work_alloc must come first, since it sets up the grid, its guards and the walk's columns.
 * The walk carries open edges from one corner to the next, so triangulate_mask visits corners row
 * by row and ends each row with a corner at the right edge. The process-wide functions apply the
 * same steps to one shared record.
 */
#include "render/mask_triangulator.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "error/error.h"

namespace {

int corner_case(uint8_t ul, uint8_t ll, uint8_t ur, uint8_t lr) {
    // Region is the value 0 here, so the tests are inverted: cells 1, 1, 1, 0 give case 1, and 0,
    // 1, 1, 0 give the diagonal case 9.
    return 8 * (ul == 0) + 4 * (ll == 0) + 2 * (ur == 0) + (lr == 0);
}

void step(MaskTriangulator& w, uint32_t x, uint32_t y, int which) {
    // With no labels to part them, diagonal contacts do occur, so the walk is told to handle cases
    // 6 and 9. The corner argument is ignored because there is no label to look up.
    outline_corner_step<false>(w.walk, x, y, which,
                               [&w](int32_t head, Corner) { triangulate_outline(w, head); });
}

uint64_t load8(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether the eight cells of `cells` are all region (all zero) or all outside (none zero),
// as `region` says.
bool uniform8(uint64_t cells, bool region) {
    if (region) return cells == 0;
    // Outside cells may hold any nonzero value, so this looks for a zero byte. A byte 0x00 minus 1
    // borrows and sets its top bit, giving 0x80 after the masks; 0x01 and 0x80 both give 0. A
    // borrow can only start at a real zero byte, so the result for the whole word is exact.
    return ((cells - 0x0101010101010101ull) & ~cells & 0x8080808080808080ull) == 0;
}

// The process-wide triangulator.
MaskTriangulator& shared_triangulator() {
    static MaskTriangulator shared;
    return shared;
}

}  // namespace

void mask_work_alloc(MaskTriangulator& w, int32_t width, int32_t height) {
    if (width > kMaskGridMaxSide || height > kMaskGridMaxSide) fatal_error(kGridTooLarge);
    if (width < 0 || height < 0) fatal_error("work memory allocation error.");
    const size_t stride = static_cast<size_t>(width) + 1;
    try {
        w.cells.assign(stride * (static_cast<size_t>(height) + 1), 1);
        w.row_table.resize(static_cast<size_t>(height) + 1);
    } catch (const std::bad_alloc&) {
        fatal_error("work memory allocation error.");
    }
    // Each row pointer skips its guard cell, and rows skips the guard row. For width 4 and height
    // 2 the stride is 5, rows[-1] starts at cell 1, rows[0] at 6, and rows[1][3] is cell 14, the
    // last of 15.
    for (size_t r = 0; r < w.row_table.size(); ++r) w.row_table[r] = w.cells.data() + r * stride + 1;
    w.rows = w.row_table.data() + 1;
    w.width = width;
    w.height = height;
    w.walk.allocate(static_cast<size_t>(width));
}

void triangulate_mask(MaskTriangulator& w, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x2 < x1 || y2 < y1) return;
    if (x1 < 0 || y1 < 0 || x2 >= w.width || y2 >= w.height)
        fatal_error("bad triangulation window.");
    constexpr uint8_t out = 1;
    uint8_t** rows = w.rows;
    const uint32_t right = static_cast<uint32_t>(x2) + 1;
    for (int32_t y = y1; y <= y2; ++y) {
        // In the window's first row nothing above is read, even if the grid has region cells
        // there, so the window edge becomes a boundary.
        const uint8_t* above = y > y1 ? rows[y - 1] : nullptr;
        const uint8_t* here = rows[y];
        uint8_t ul = out, ll = out;
        for (int32_t x = x1; x <= x2; ++x) {
            // Corners between cells that do not change along both rows are cases 0, 5, 10
            // and 15, which do nothing: they are passed eight at a time.
            while (x + 8 <= x2 + 1 && uniform8(load8(here + x), ll == 0) &&
                   (above ? uniform8(load8(above + x), ul == 0) : ul != 0)) {
                // UL and LL keep their old values. The skipped cells may hold other nonzero
                // values, but only zero or nonzero matters to the case, and that has not changed.
                x += 8;
            }
            if (x > x2) break;
            const uint8_t ur = above ? above[x] : out, lr = here[x];
            const int which = corner_case(ul, ll, ur, lr);
            if (which != 0 && which != 15) step(w, uint32_t(x), uint32_t(y), which);
            ul = ur;
            ll = lr;
        }
        // Outside cells on the right end the row's open edges: a region cell at LL alone gives
        // case 4, one at UL alone case 8, which closes an outline.
        step(w, right, uint32_t(y), corner_case(ul, ll, out, out));
    }
    // The corners below the last row still have to be visited, or outlines reaching the bottom
    // would stay open. A single region cell runs through cases 1 and 4 in its row, then 2 and 8
    // here, and comes out as two triangles.
    const uint8_t* last = rows[y2];
    const uint32_t bottom = static_cast<uint32_t>(y2) + 1;
    uint8_t ul = out;
    for (int32_t x = x1; x <= x2; ++x) {
        const uint8_t ur = last[x];
        step(w, uint32_t(x), bottom, corner_case(ul, out, ur, out));
        ul = ur;
    }
    step(w, right, bottom, corner_case(ul, out, out, out));
}

void mask_cell_step(MaskTriangulator& w, uint32_t x, uint32_t y, uint8_t ul, uint8_t ll,
                    uint8_t ur, uint8_t lr) {
    step(w, x, y, corner_case(ul, ll, ur, lr));
}

void triangulate_outline(MaskTriangulator& w, int32_t head) {
    const MaskTriangleCallback callback = w.callback;
    sweep_outline(w.walk, head, [callback](const OutlineNode& a, const OutlineNode& b,
                                           const OutlineNode& c) {
        callback(a.x, a.y, b.x, b.y, c.x, c.y);
    });
}

void mask_work_free(MaskTriangulator& w) {
    std::vector<uint8_t>().swap(w.cells);
    std::vector<uint8_t*>().swap(w.row_table);
    w.walk.release();
    w.rows = nullptr;
    // A zero size makes later non-empty windows fail the bounds check until the record is
    // allocated again.
    w.width = w.height = 0;
}

void binary_grid_alloc(int32_t width, int32_t height, uint8_t*** rows) {
    mask_work_alloc(shared_triangulator(), width, height);
    *rows = shared_triangulator().rows;
}

void triangulate_binary_old(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t** rows,
                            MaskTriangleCallback callback) {
    MaskTriangulator& w = shared_triangulator();
    w.callback = callback;
    // The window is checked against the size of the last binary_grid_alloc, whichever table is
    // passed, so the table must cover that size.
    w.rows = rows;
    triangulate_mask(w, x1, y1, x2, y2);
}

void binary_cell_case(uint32_t x, uint32_t y, uint8_t ul, uint8_t ll, uint8_t ur, uint8_t lr) {
    mask_cell_step(shared_triangulator(), x, y, ul, ll, ur, lr);
}

void triangulate_binary_chain(int32_t head) { triangulate_outline(shared_triangulator(), head); }

void binary_grid_free(uint8_t** rows) {
    MaskTriangulator& w = shared_triangulator();
    // Null releases whatever the shared record holds; a table other than the current one is
    // ignored.
    if (rows == w.rows || rows == nullptr) mask_work_free(w);
}
