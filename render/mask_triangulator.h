// The binary mask triangulator: cuts the region of a 2-D cell grid (the cells of value 0)
// inside a window into triangles with cell-corner vertices, covering every region cell
// exactly once, and hands each triangle to a callback in positive orientation,
// (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0) > 0. One row-major sweep over the corners
// traces the boundaries of y-monotone pieces; each piece is split into triangles as soon as
// it closes. A filled rectangle becomes two triangles.
//
// Two forms give the same triangles in the same order: the work record (MaskTriangulator),
// one per thread, and the process-wide form (triangulate_binary_old and its companions) for
// programs that triangulate from one thread.
#pragma once

#include <cstdint>
#include <vector>

#include "render/outline_walk.h"

// Receives one triangle: corners (x0, y0), (x1, y1), (x2, y2) in cell-corner coordinates.
using MaskTriangleCallback = void (*)(int x0, int y0, int x1, int y1, int x2, int y2);

// The largest grid side: corner coordinates reach the window's last column and row plus one
// and are held in 16 bits, so windows end at column and row 65534.
constexpr int32_t kMaskGridMaxSide = 65535;

// Work record of one triangulator. rows[y][x] is cell (x, y) for y in -1..height-1 and x in
// -1..width-1; row -1 and column -1 are preset to 1, the other cells are the caller's to fill.
// callback is called synchronously from triangulate_mask.
struct MaskTriangulator {
    uint8_t** rows = nullptr;
    OutlineWalk walk;
    MaskTriangleCallback callback = nullptr;

    int32_t width = 0, height = 0;
    std::vector<uint8_t> cells;         // (height + 1) x (width + 1), guards included
    std::vector<uint8_t*> row_table;    // height + 1 entries, the first for row -1
};

// Sizes the record for a width x height grid with its guards. "work memory allocation error."
// when it cannot be had; a side above kMaskGridMaxSide stops with kGridTooLarge.
void mask_work_alloc(MaskTriangulator& w, int32_t width, int32_t height);

// Triangulates the region cells of columns x1..x2, rows y1..y2 (inclusive). Cells left of
// and above the window count as outside; cells right of and below it are never read. A
// window outside the grid stops with "bad triangulation window."; an empty one (x2 < x1 or
// y2 < y1) gives no triangle. Node and sweep failures: "list memory allocation error.",
// "array memory allocation error.".
void triangulate_mask(MaskTriangulator& w, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// One corner (x, y) of the walk, given the values of the cells UL, LL, UR, LR around it
// (0 = region).
void mask_cell_step(MaskTriangulator& w, uint32_t x, uint32_t y, uint8_t ul, uint8_t ll,
                    uint8_t ur, uint8_t lr);

// Splits the closed outline starting at `head` into triangles for the callback and releases
// its nodes.
void triangulate_outline(MaskTriangulator& w, int32_t head);

// Releases everything the record holds.
void mask_work_free(MaskTriangulator& w);

// The process-wide form, for one thread. binary_grid_alloc sizes the process-wide walk and
// returns the row table of a new cell grid (row -1 and column -1 addressable and preset to 1);
// triangulate_binary_old triangulates a window of that grid with `callback`.
void binary_grid_alloc(int32_t width, int32_t height, uint8_t*** rows);
void triangulate_binary_old(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t** rows,
                            MaskTriangleCallback callback);
void binary_cell_case(uint32_t x, uint32_t y, uint8_t ul, uint8_t ll, uint8_t ur, uint8_t lr);
void triangulate_binary_chain(int32_t head);
void binary_grid_free(uint8_t** rows);
