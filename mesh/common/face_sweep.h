// The merged-face sweep: the surface of the object of a slice stack as a binary STL file in
// which the exposed voxel faces of one plane, one direction and one colour that touch along
// edges are merged into regions, each written as a few triangles.
//
// Six passes sweep the planes of the object's box, in this order: z up (faces looking -z),
// z down (+z), x up (-x), x down (+x), y up (-y), y down (+y). In each pass a plane is a grid
// of rows v and columns u; its cell (u, v) is the voxel
//   passes 1, 2 (planes z): (xmin + u, ymin + v, z)
//   passes 3, 4 (planes x): (x, ymin + u, zmin + v)
//   passes 5, 6 (planes y): (xmin + v, y, zmin + u)
// and a face is exposed when the voxel of the same cell in the plane swept just before (none
// before the first) is not an object voxel. The programs fill the plane grids and walk their
// corners with the outline walk; every closed outline is split at once and its triangles go
// to the pass's facet writer, which turns in-plane corners into lattice coordinates with the
// normal of the pass and the vertex order that makes the facet wind counter-clockwise seen
// from outside. The facet count is patched into the header at the end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "error/error.h"
#include "render/outline_walk.h"
#include "render/slice_volume.h"
#include "stl_format.h"

// One pass: its number 1..6, the axis of its planes (0 x, 1 y, 2 z), the planes in sweep
// order (first, last, step), and the plane grid's columns nu and rows nv.
struct SweepPass {
    int number;
    int axis;
    int32_t first, last, step;
    int32_t nu, nv;
};

// The process-wide state of one run: the box, the output, the counters and the outline walk
// shared by the passes.
class FaceSweep {
public:
    using Walk = OutlineWalkOf<WideOutlineNode>;

    // Opens the output and writes its zero header. walk_columns: the corner columns of the
    // largest walk grid (down gets walk_columns + 1 entries). "work memory allocation error."
    // when the walk cannot be sized.
    FaceSweep(const std::string& stl_path, const ObjectBox& box, size_t walk_columns);

    // The largest side S of the box.
    static int32_t largest_side(const ObjectBox& box);

    // Runs the six passes: before each, begin(pass); for each plane of it in order,
    // plane(pass, coordinate), which fills the program's grid and walks its corners.
    template <class Begin, class Plane>
    void run(Begin&& begin, Plane&& plane) {
        for (int number = 1; number <= 6; ++number) {
            const SweepPass pass = pass_of(number);
            set_pass(pass);
            begin(pass);
            for (int32_t c = pass.first;; c += pass.step) {
                plane_ = pass.number % 2 ? c : c + 1;
                plane(pass, c);
                if (c == pass.last) break;
            }
        }
    }

    // The same with a walker that has begin(pass) and plane(pass, coordinate).
    template <class Walker>
    void run(Walker& walker) {
        run([&](const SweepPass& pass) { walker.begin(pass); },
            [&](const SweepPass& pass, int32_t c) { walker.plane(pass, c); });
    }

    // Writes one triangle of the current pass from its in-plane corners (u, v) in the
    // splitter's order, with `attribute`.
    void write_sweep_facet(int32_t u0, int32_t v0, int32_t u1, int32_t v1, int32_t u2,
                           int32_t v2, uint16_t attribute);

    // Splits the closed outline at `head` and writes its triangles: corners passed unchanged
    // or, on a doubled walk grid, halved.
    void split_outline(int32_t head, bool halved, uint16_t attribute);

    void count_exposed(uint64_t faces) { exposed_ += faces; }

    // Prints the counts line ("%ld\t%d\n": exposed faces, facets) on the standard error
    // stream, patches the facet count and moves the file into place.
    void finish();

    Walk walk;

private:
    SweepPass pass_of(int number) const;
    void set_pass(const SweepPass& pass);

    ObjectBox box_;
    StlBinaryWriter writer_;
    int pass_ = 0;
    int32_t plane_ = 0;
    int32_t offset_u_ = 0, offset_v_ = 0;
    uint64_t exposed_ = 0;
};

// A plane grid of the passes: (S + 1) x (S + 1) cells, row -1 and column -1 zero, so that
// every pass fits. "work memory allocation error." when it cannot be had.
template <class Cell>
class PlaneGrid {
public:
    explicit PlaneGrid(int32_t side) : stride_(size_t(side) + 1) {
        or_allocation_failure("work memory allocation error.",
                              [&] { cells_.assign(stride_ * stride_, 0); });
    }
    Cell* row(int32_t k) { return cells_.data() + (size_t(k) + 1) * stride_ + 1; }
    // Clears rows 0..nv - 1, columns 0..nu - 1.
    void clear(int32_t nu, int32_t nv) {
        for (int32_t k = 0; k < nv; ++k) std::fill(row(k), row(k) + nu, Cell{0});
    }

private:
    size_t stride_;
    std::vector<Cell> cells_;
};

// The first line both programs print: the largest slice width and height and the count.
void print_stack_line(int32_t width, int32_t height, int32_t count);

// The second line: the object voxel count and the box ("%ld" then six "%d"); a box without
// voxels prints its starting values width - 1, height - 1, count - 1 and zeros. Ends the
// program with "no object exists." when the count is 0.
void print_object_line(uint64_t voxels, const ObjectBox& box, int32_t width, int32_t height,
                       int32_t count);
