// The labelled mask triangulator: cuts the region cells (value 0) of a 2-D grid into
// triangles as the binary triangulator does, but every region cell carries a 32-bit label and
// each 4-connected group of cells of one label is triangulated by itself; every triangle is
// handed to the callback with its label, in positive orientation.
//
// The corner walk runs on a doubled grid: each cell becomes 2 x 2 sub-cells, and the sub-cells
// between cells belong to the region only when the cells beside them carry the same label, so
// that different labels are parted by a gap of one sub-cell and corner contacts vanish. The
// outlines are halved back to cell corners when the triangles are emitted.
//
// Two forms give the same triangles in the same order: the work record (LabelTriangulator),
// one per thread, and the process-wide form (triangulate_labels and its companions).
#pragma once

#include <cstdint>
#include <vector>

#include "render/outline_walk.h"

// Receives one triangle in cell-corner coordinates and the label of its cells.
using LabelTriangleCallback = void (*)(int x0, int y0, int x1, int y1, int x2, int y2,
                                       int32_t label);

// The largest grid side: doubled corner coordinates reach 2 * (last column + 1) and are held
// in 16 bits, so windows end at column and row 32766.
constexpr int32_t kLabelGridMaxSide = 32767;

// Work record of one labelled triangulator. cells[y][x] (0 = region) and labels[y][x] (read
// where the cell is 0; -2^30 <= label < 2^30) for x in 0..width-1, y in 0..height-1, no guards.
// The value rows hold the encoded values (0 outside, 2 * label + 1 in the region) of the
// previous and current cell rows and of the two doubled rows, each addressable from -1.
struct LabelTriangulator {
    uint8_t** cells = nullptr;
    int32_t** labels = nullptr;
    int32_t* prev_row = nullptr;
    int32_t* cur_row = nullptr;
    int32_t* even_row = nullptr;
    int32_t* odd_row = nullptr;
    OutlineWalk walk;
    LabelTriangleCallback callback = nullptr;

    int32_t width = 0, height = 0;
    std::vector<uint8_t> cell_block;
    std::vector<int32_t> label_block;
    std::vector<uint8_t*> cell_table;
    std::vector<int32_t*> label_table;
    std::vector<int32_t> value_rows;  // prev, cur (width + 1 each), even, odd, zero (2 * width + 1)
    // The region bits (value & 1) of even_row and odd_row, and a row of zeros, addressable
    // from -1, for passing unchanging stretches quickly.
    int32_t* zero_row = nullptr;
    uint8_t* even_parity = nullptr;
    uint8_t* odd_parity = nullptr;
    uint8_t* zero_parity = nullptr;
    std::vector<uint8_t> parity_rows;
};

// Sizes the record for a width x height grid (nothing preset). "work memory allocation
// error." when it cannot be had; a side above kLabelGridMaxSide stops with kGridTooLarge.
void label_work_alloc(LabelTriangulator& w, int32_t width, int32_t height);

// Triangulates the region cells of columns x1..x2, rows y1..y2 (inclusive); everything
// outside the window counts as outside. A window outside the grid stops with "bad
// triangulation window."; an empty one gives no triangle. Node and sweep failures as in
// triangulate_mask.
void triangulate_label_mask(LabelTriangulator& w, int32_t x1, int32_t y1, int32_t x2,
                            int32_t y2);

// One doubled corner (x, y), given the encoded values of the sub-cells around it (odd =
// region).
void label_cell_step(LabelTriangulator& w, uint32_t x, uint32_t y, int32_t ul, int32_t ll,
                     int32_t ur, int32_t lr);

// Splits the closed doubled outline at `head` into triangles, halved to cell corners, passes
// them with `label` and releases its nodes.
void triangulate_label_outline(LabelTriangulator& w, int32_t head, int32_t label);

// Releases everything the record holds.
void label_work_free(LabelTriangulator& w);

// The process-wide form, for one thread: label_grids_alloc sizes the process-wide walk and
// returns the row tables of a new cell grid and label grid (one block each).
void label_grids_alloc(int32_t width, int32_t height, uint8_t*** cells, int32_t*** labels);
void triangulate_labels(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t** cells,
                        int32_t** labels, LabelTriangleCallback callback);
void label_cell_case(uint32_t x, uint32_t y, int32_t ul, int32_t ll, int32_t ur, int32_t lr);
void triangulate_label_chain(int32_t head, int32_t label);
void label_grids_free(uint8_t** cells, int32_t** labels);
