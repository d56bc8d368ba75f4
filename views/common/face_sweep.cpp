#include "views/common/face_sweep.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "error/error.h"
#include "render/label_triangulator.h"
#include "render/mask_triangulator.h"

// The triangulator work record of a slot and the sweep's cell grid: the cell state of the
// grid holds bit 0 = the voxel of this slice is not solid, bit 1 = the voxel of the previous
// slice was solid, so 0 marks a face. In the labelled form the label grid carries each face
// cell's colour.
struct FaceSweepSlot::Work {
    int32_t m = 0;
    bool labelled = false;
    MaskTriangulator mask;
    LabelTriangulator label;

    uint8_t* cell_row(int32_t r) { return labelled ? label.cells[r] : mask.rows[r]; }
};

namespace {

// The sweep a triangle callback belongs to: each sweep runs on its own thread (or alone on
// the main thread), so the callbacks, which receive only corners, find it here.
template <class Sample>
struct SweepRun {
    const FaceSweepScene* scene;
    ViewFrameT<Sample>* frame;
    int axis;
    double plane;      // the face plane's index along the axis
    bool order_021;    // pass the corners as P0, P2, P1
};

template <class Sample>
thread_local const SweepRun<Sample>* current_run = nullptr;

// The world point of slice-plane corner (c, r) on the face plane of the run.
template <class Sample>
WorldPoint lift(const SweepRun<Sample>& run, int c, int r) {
    const BevTriple& u = run.scene->unit;
    const double p = run.plane;
    switch (run.axis) {
        case 0: return {p * u.x, c * u.y, r * u.z};
        case 1: return {r * u.x, p * u.y, c * u.z};
        default: return {c * u.x, r * u.y, p * u.z};
    }
}

template <class Sample>
void draw_face(int c0, int r0, int c1, int r1, int c2, int r2, int R, int G, int B) {
    const SweepRun<Sample>& run = *current_run<Sample>;
    const WorldPoint p0 = lift(run, c0, r0), p1 = lift(run, c1, r1), p2 = lift(run, c2, r2);
    const WorldPoint& second = run.order_021 ? p2 : p1;
    const WorldPoint& third = run.order_021 ? p1 : p2;
    if (run.scene->locked) view_frame_triangle(*run.frame, p0, second, third, R, G, B);
    else view_frame_triangle_unlocked(*run.frame, p0, second, third, R, G, B);
}

template <class Sample>
void binary_face(int c0, int r0, int c1, int r1, int c2, int r2) {
    const BevColor& s = current_run<Sample>->scene->solid;
    draw_face<Sample>(c0, r0, c1, r1, c2, r2, s.R, s.G, s.B);
}

template <class Sample>
void labelled_face(int c0, int r0, int c1, int r1, int c2, int r2, int32_t label) {
    draw_face<Sample>(c0, r0, c1, r1, c2, r2, (label >> 16) & 255, (label >> 8) & 255,
                      label & 255);
}

// Inclusive voxel range of the object box along an axis.
void box_range(const ObjectBox& b, int axis, int32_t* lo, int32_t* hi) {
    *lo = axis == 0 ? b.xmin : axis == 1 ? b.ymin : b.zmin;
    *hi = axis == 0 ? b.xmax : axis == 1 ? b.ymax : b.zmax;
}

// The window of the face cells of one slice.
struct Window {
    int32_t cmin, rmin, cmax, rmax;
    bool empty() const { return cmax < cmin; }
};

}  // namespace

std::array<SweepSide, 3> visible_sides(const double ez[3], const BevTriple& unit) {
    const double c[3] = {unit.x * ez[0], unit.y * ez[1], unit.z * ez[2]};
    std::array<SweepSide, 3> sides;
    for (int a = 0; a < 3; ++a)
        sides[a] = c[a] < 0 ? SweepSide::lower : c[a] > 0 ? SweepSide::upper : SweepSide::none;
    return sides;
}

FaceSweepSlot::FaceSweepSlot(int32_t m, bool labelled) : work_(std::make_unique<Work>()) {
    work_->m = m;
    work_->labelled = labelled;
    if (labelled) label_work_alloc(work_->label, m, m);
    else mask_work_alloc(work_->mask, m, m);
}

FaceSweepSlot::~FaceSweepSlot() {
    if (!work_) return;
    if (work_->labelled) label_work_free(work_->label);
    else mask_work_free(work_->mask);
}

FaceSweepSlot::FaceSweepSlot(FaceSweepSlot&&) noexcept = default;

template <class Voxel, class Sample>
void sweep_faces(FaceSweepSlot::Work& w, const SliceVolumeOf<Voxel>& volume,
                 const FaceSweepScene& scene, ViewFrameT<Sample>& frame, int axis,
                 SweepSide side, int slot) {
    for (int32_t r = 0; r < w.m; ++r) std::fill(w.cell_row(r), w.cell_row(r) + w.m, uint8_t(1));
    // Slice-plane axes: x sweeps (y, z), y sweeps (z, x), z sweeps (x, y).
    const int col_axis = axis == 0 ? 1 : axis == 1 ? 2 : 0;
    const int row_axis = axis == 0 ? 2 : axis == 1 ? 0 : 1;
    int32_t a_lo, a_hi, c_lo, c_hi, r_lo, r_hi;
    box_range(scene.box, axis, &a_lo, &a_hi);
    box_range(scene.box, col_axis, &c_lo, &c_hi);
    box_range(scene.box, row_axis, &r_lo, &r_hi);
    const bool lower = side == SweepSide::lower;
    SweepRun<Sample> run{&scene, &frame, axis, 0.0, lower != scene.mirrored};
    current_run<Sample> = &run;
    const int32_t label_slot = int32_t(slot) << 24;
    for (int32_t a = lower ? a_lo : a_hi; lower ? a <= a_hi : a >= a_lo; a += lower ? 1 : -1) {
        Window win{w.m, w.m, -1, -1};
        // Updates cell (c, r) for voxel value v; loops run in the order that reads the volume
        // row by row where the axes allow it (the result does not depend on the order).
        auto visit = [&](int32_t c, int32_t r, Voxel v) {
            uint8_t& cell = w.cell_row(r)[c];
            const uint8_t next = uint8_t(((cell & 1) == 0 ? 2 : 0) + (scene.state[v] == 2 ? 0 : 1));
            cell = next;
            if (next != 0) return;
            win.cmin = std::min(win.cmin, c), win.cmax = std::max(win.cmax, c);
            win.rmin = std::min(win.rmin, r), win.rmax = std::max(win.rmax, r);
            if (w.labelled)
                w.label.labels[r][c] = label_slot | int32_t(scene.red[v]) << 16 |
                                       int32_t(scene.green[v]) << 8 | int32_t(scene.blue[v]);
        };
        if (axis == 2) {
            for (int32_t y = r_lo; y <= r_hi; ++y) {
                const Voxel* row = volume.row(a, y);
                for (int32_t x = c_lo; x <= c_hi; ++x) visit(x, y, row[x]);
            }
        } else if (axis == 1) {
            for (int32_t z = c_lo; z <= c_hi; ++z) {
                const Voxel* row = volume.row(z, a);
                for (int32_t x = r_lo; x <= r_hi; ++x) visit(z, x, row[x]);
            }
        } else {
            for (int32_t z = r_lo; z <= r_hi; ++z)
                for (int32_t y = c_lo; y <= c_hi; ++y) visit(y, z, volume.row(z, y)[a]);
        }
        if (win.empty()) continue;
        run.plane = lower ? a : a + 1;
        if (w.labelled) {
            w.label.callback = labelled_face<Sample>;
            triangulate_label_mask(w.label, win.cmin, win.rmin, win.cmax, win.rmax);
        } else {
            w.mask.callback = binary_face<Sample>;
            triangulate_mask(w.mask, win.cmin, win.rmin, win.cmax, win.rmax);
        }
    }
    current_run<Sample> = nullptr;
}

template <class Voxel>
void FaceSweepSlot::sweep(const SliceVolumeOf<Voxel>& volume, const FaceSweepScene& scene,
                          ViewFrame& frame, int axis, SweepSide side, int slot) {
    sweep_faces(*work_, volume, scene, frame, axis, side, slot);
}

template <class Voxel>
void draw_threshold_faces(const SliceVolumeOf<Voxel>& volume, const FaceSweepScene& scene,
                          ViewFrame& frame, std::vector<FaceSweepSlot>& slots, bool threaded) {
    const std::array<SweepSide, 3> sides = visible_sides(frame.ez, scene.unit);
    if (!threaded) {
        for (int axis = 0; axis < 3; ++axis)
            if (sides[axis] != SweepSide::none)
                slots[0].sweep(volume, scene, frame, axis, sides[axis], 0);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(3);
    for (int axis = 0; axis < 3; ++axis) {
        if (sides[axis] == SweepSide::none) continue;
        const int slot = int(threads.size());
        try {
            threads.emplace_back([&, axis, slot] {
                slots[size_t(slot)].sweep(volume, scene, frame, axis, sides[axis], slot);
            });
        } catch (const std::system_error&) {
            fatal_error("thread initialization error.");
        }
    }
    for (auto t = threads.rbegin(); t != threads.rend(); ++t) {
        try {
            t->join();
        } catch (const std::system_error&) {
            fatal_error("thread termination error.");
        }
    }
}

template void FaceSweepSlot::sweep(const SliceVolume&, const FaceSweepScene&, ViewFrame&, int,
                                   SweepSide, int);
template void FaceSweepSlot::sweep(const SliceVolume8&, const FaceSweepScene&, ViewFrame&, int,
                                   SweepSide, int);
template void draw_threshold_faces(const SliceVolume&, const FaceSweepScene&, ViewFrame&,
                                   std::vector<FaceSweepSlot>&, bool);
template void draw_threshold_faces(const SliceVolume8&, const FaceSweepScene&, ViewFrame&,
                                   std::vector<FaceSweepSlot>&, bool);
