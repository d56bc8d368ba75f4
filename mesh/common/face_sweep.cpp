/*
 * Turns closed outlines on the plane grids of a voxel box into STL triangles and prints the run's
 * count lines. pass_of lays out a sweep, set_pass stores its number and box offsets, and
 * split_outline cuts an outline into triangles for write_sweep_facet. That method reads pass,
 * offsets and plane from members, so these must be set before an outline is split.
 */
#include "face_sweep.h"

#include <algorithm>
#include <cstdio>

#include "error/error.h"

FaceSweep::FaceSweep(const std::string& stl_path, const ObjectBox& box, size_t walk_columns)
    : box_(box), writer_(stl_path) {
    walk.allocate(walk_columns);
}

int32_t FaceSweep::largest_side(const ObjectBox& box) {
    // Box bounds are inclusive, hence the + 1: xmin 3 and xmax 7 span 5 voxels.
    return std::max({box.xmax - box.xmin + 1, box.ymax - box.ymin + 1, box.zmax - box.zmin + 1});
}

SweepPass FaceSweep::pass_of(int number) const {
    const int32_t nx = box_.xmax - box_.xmin + 1, ny = box_.ymax - box_.ymin + 1,
                  nz = box_.zmax - box_.zmin + 1;
    const bool up = number % 2 == 1;
    auto pass = [&](int axis, int32_t lo, int32_t hi, int32_t nu, int32_t nv) {
        return up ? SweepPass{number, axis, lo, hi, 1, nu, nv}
                  : SweepPass{number, axis, hi, lo, -1, nu, nv};
    };
    // The (u, v) axes follow cyclically, (x, y), (y, z), (z, x), so u cross v points up the plane
    // axis in every pass and one corner-reversal rule serves all three axes.
    if (number <= 2) return pass(2, box_.zmin, box_.zmax, nx, ny);
    if (number <= 4) return pass(0, box_.xmin, box_.xmax, ny, nz);
    return pass(1, box_.ymin, box_.ymax, nz, nx);
}

void FaceSweep::set_pass(const SweepPass& pass) {
    pass_ = pass.number;
    switch (pass.axis) {
        case 2: offset_u_ = box_.xmin, offset_v_ = box_.ymin; break;
        case 0: offset_u_ = box_.ymin, offset_v_ = box_.zmin; break;
        default: offset_u_ = box_.zmin, offset_v_ = box_.xmin; break;
    }
}

void FaceSweep::write_sweep_facet(int32_t u0, int32_t v0, int32_t u1, int32_t v1, int32_t u2,
                                  int32_t v2, uint16_t attribute) {
    // With xmin 10, ymin 20 and plane_ 5, corner (2, 3) of pass 1 becomes the lattice point (12,
    // 23, 5).
    const int32_t u[3] = {u0 + offset_u_, u1 + offset_u_, u2 + offset_u_};
    const int32_t v[3] = {v0 + offset_v_, v1 + offset_v_, v2 + offset_v_};
    float normal[3] = {0, 0, 0};
    float vertex[9];
    const bool up = pass_ % 2 == 1;
    // The facets of the passes that look towards lower coordinates take the corners in
    // reverse order.
    for (int k = 0; k < 3; ++k) {
        const int i = up ? 2 - k : k;
        float* p = vertex + 3 * k;
        if (pass_ <= 2) {
            p[0] = float(u[i]), p[1] = float(v[i]), p[2] = float(plane_);
        } else if (pass_ <= 4) {
            p[0] = float(plane_), p[1] = float(u[i]), p[2] = float(v[i]);
        } else {
            p[0] = float(v[i]), p[1] = float(plane_), p[2] = float(u[i]);
        }
    }
    const int axis = pass_ <= 2 ? 2 : pass_ <= 4 ? 0 : 1;
    // An upward sweep meets exposed faces from below, so their outward normal points down the
    // axis.
    normal[axis] = up ? -1.0f : 1.0f;
    writer_.write_facet(normal, vertex, attribute);
}

void FaceSweep::split_outline(int32_t head, bool halved, uint16_t attribute) {
    sweep_outline(walk, head, [&](const WideOutlineNode& a, const WideOutlineNode& b,
                                  const WideOutlineNode& c) {
        // Corner 6 of a doubled grid is lattice step 3; halving comes before the box offsets,
        // which count whole voxels.
        if (halved)
            write_sweep_facet(a.x / 2, a.y / 2, b.x / 2, b.y / 2, c.x / 2, c.y / 2, attribute);
        else
            write_sweep_facet(a.x, a.y, b.x, b.y, c.x, c.y, attribute);
    });
}

void FaceSweep::finish() {
    std::fprintf(stderr, "%llu\t%u\n", static_cast<unsigned long long>(exposed_),
                 writer_.facets_written());
    writer_.finish();
}

void print_stack_line(int32_t width, int32_t height, int32_t count) {
    std::fprintf(stderr, "%d\t%d\t%d\n", width, height, count);
}

void print_object_line(uint64_t voxels, const ObjectBox& box, int32_t width, int32_t height,
                       int32_t count) {
    // The box is not read in this case; the line is printed before the program ends.
    if (voxels == 0) {
        std::fprintf(stderr, "0\t%d\t%d\t%d\t0\t0\t0\n", width - 1, height - 1, count - 1);
        fatal_error("no object exists.");
    }
    std::fprintf(stderr, "%llu\t%d\t%d\t%d\t%d\t%d\t%d\n", static_cast<unsigned long long>(voxels),
                 box.xmin, box.ymin, box.zmin, box.xmax, box.ymax, box.zmax);
}
