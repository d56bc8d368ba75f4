#include "views/common/face_sweep.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "error/error.h"
#include "render/label_triangulator.h"
#include "render/mask_triangulator.h"

// The solid voxels of the frame as bits: row (z, y) holds ceil(X / 64) words, bit x & 63 of
// word x >> 6 set when voxel (x, y, z) is solid. Filled once per frame over the object box
// (voxels outside it are never solid), so that the sweeps of all axes test each voxel without
// a table look-up.
struct FaceSweeps::Bits {
    int32_t X = 0, Y = 0, Z = 0;
    size_t W = 0;
    std::vector<uint64_t> words;

    const uint64_t* row(int32_t z, int32_t y) const {
        return words.data() + (size_t(z) * size_t(Y) + size_t(y)) * W;
    }
    uint64_t* row(int32_t z, int32_t y) {
        return words.data() + (size_t(z) * size_t(Y) + size_t(y)) * W;
    }
};

// The work of one sweep: the triangulator record, whose cell grid gets 0 at the face cells
// of the slice and 1 elsewhere; the solid planes (row stride a multiple of 64 bytes) of the
// slice and of the one before it in the walk; and, for sweeps along x, the solid words of the
// 64 slices around the current one for every cell.
struct FaceSweeps::FaceSweepSlot {
    int32_t m = 0;
    size_t stride = 0;
    bool labelled = false;
    MaskTriangulator mask;
    LabelTriangulator label;
    std::vector<uint8_t> current, previous;
    std::vector<uint64_t> group;  // y sweeps: one word per box column
    std::vector<uint64_t> block;  // x sweeps: box rows x box columns words of one group
    int32_t block_word = -1;

    uint8_t* cell_row(int32_t r) { return labelled ? label.cells[r] : mask.rows[r]; }
};

namespace {

using FaceSweepSlot = FaceSweeps::FaceSweepSlot;
using Bits = FaceSweeps::Bits;

// The sweep a triangle callback belongs to: each sweep runs on its own thread (or alone on
// the main thread), so the callbacks, which receive only corners, find it here.
template <class Sample>
struct SweepRun {
    const FaceSweepScene* scene;
    ViewFrameT<Sample>* frame;
    int axis;
    double plane;    // the face plane's index along the axis
    bool order_021;  // pass the corners as P0, P2, P1
    bool locked;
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
    if (run.locked) view_frame_triangle(*run.frame, p0, second, third, R, G, B);
    else view_frame_triangle_unlocked(*run.frame, p0, second, third, R, G, B);
}

template <class Sample>
void face_plane_triangle(int c0, int r0, int c1, int r1, int c2, int r2) {
    const BevColor& s = current_run<Sample>->scene->solid;
    draw_face<Sample>(c0, r0, c1, r1, c2, r2, s.R, s.G, s.B);
}

template <class Sample>
void face_plane_triangle(int c0, int r0, int c1, int r1, int c2, int r2, int32_t label) {
    draw_face<Sample>(c0, r0, c1, r1, c2, r2, (label >> 16) & 255, (label >> 8) & 255, label & 255);
}

// Inclusive voxel range of the object box along an axis.
void box_range(const ObjectBox& b, int axis, int32_t* lo, int32_t* hi) {
    *lo = axis == 0 ? b.xmin : axis == 1 ? b.ymin : b.zmin;
    *hi = axis == 0 ? b.xmax : axis == 1 ? b.ymax : b.zmax;
}

// The geometry of one sweep: the slice axis, its in-plane axes and the object box ranges.
struct SweepAxes {
    int axis;
    int32_t a_lo, a_hi, c_lo, c_hi, r_lo, r_hi;

    SweepAxes(const ObjectBox& box, int a) : axis(a) {
        box_range(box, axis, &a_lo, &a_hi);
        box_range(box, a == 0 ? 1 : a == 1 ? 2 : 0, &c_lo, &c_hi);
        box_range(box, a == 0 ? 2 : a == 1 ? 0 : 1, &r_lo, &r_hi);
    }
};

// Byte i of kSpread[b] is bit i of b.
struct SpreadTable {
    uint64_t bytes[256];
    SpreadTable() {
        for (int b = 0; b < 256; ++b) {
            uint64_t v = 0;
            for (int i = 0; i < 8; ++i) v |= uint64_t((b >> i) & 1) << (8 * i);
            bytes[b] = v;
        }
    }
};
const SpreadTable kSpread;

// Writes the 64 bits of `word` as bytes 0 or 1 at out[0..63].
inline void spread_word(uint64_t word, uint8_t* out) {
    for (int k = 0; k < 8; ++k) {
        const uint64_t bytes = kSpread.bytes[(word >> (8 * k)) & 255];
        std::memcpy(out + 8 * k, &bytes, 8);
    }
}

// The solid plane of slice a into `plane` (1 where solid) over the box ranges of the sweep.
void solid_plane(FaceSweepSlot& w, const Bits& bits, const SweepAxes& g, int32_t a,
                 uint8_t* plane) {
    const size_t s = w.stride;
    if (g.axis == 2) {
        for (int32_t y = g.r_lo; y <= g.r_hi; ++y) {
            const uint64_t* row = bits.row(a, y);
            for (int32_t k = g.c_lo >> 6; k <= g.c_hi >> 6; ++k)
                spread_word(row[k], plane + size_t(y) * s + size_t(k) * 64);
        }
    } else if (g.axis == 1) {
        // Rows of the plane run along z: the words of one 64-voxel group of x are gathered
        // for every z, then each row of the group is written in order.
        const size_t width = size_t(g.c_hi - g.c_lo + 1);
        w.group.resize(width);
        for (int32_t k = g.r_lo >> 6; k <= g.r_hi >> 6; ++k) {
            for (size_t z = 0; z < width; ++z) w.group[z] = bits.row(g.c_lo + int32_t(z), a)[k];
            const int32_t x0 = std::max(g.r_lo, k * 64), x1 = std::min(g.r_hi, k * 64 + 63);
            for (int32_t x = x0; x <= x1; ++x) {
                uint8_t* out = plane + size_t(x) * s + g.c_lo;
                const int shift = x & 63;
                for (size_t z = 0; z < width; ++z) out[z] = uint8_t(w.group[z] >> shift & 1);
            }
        }
    } else {
        // The solid words of the slice's 64-slice group for every cell, gathered once per
        // group so that the slices of the group read them in order.
        const int32_t word = a >> 6;
        const size_t width = size_t(g.c_hi - g.c_lo + 1);
        if (word != w.block_word) {
            w.block_word = word;
            try {
                w.block.resize(width * size_t(g.r_hi - g.r_lo + 1));
            } catch (const std::bad_alloc&) {
                fatal_error("work memory allocation error.");
            }
            uint64_t* out = w.block.data();
            for (int32_t z = g.r_lo; z <= g.r_hi; ++z)
                for (int32_t y = g.c_lo; y <= g.c_hi; ++y) *out++ = bits.row(z, y)[word];
        }
        const int shift = a & 63;
        const uint64_t* in = w.block.data();
        for (int32_t z = g.r_lo; z <= g.r_hi; ++z, in += width) {
            uint8_t* out = plane + size_t(z) * s + g.c_lo;
            for (size_t y = 0; y < width; ++y) out[y] = uint8_t(in[y] >> shift & 1);
        }
    }
}

// The window of the face cells of one slice.
struct Window {
    int32_t cmin, rmin, cmax, rmax;
    bool empty() const { return cmax < cmin; }
};

// Marks the face cells of the slice (0: solid here, not solid in the previous slice of the
// walk; 1 elsewhere) in the box rows and returns their window.
Window mark_faces(FaceSweepSlot& w, const SweepAxes& g) {
    Window win{w.m, w.m, -1, -1};
    const int32_t width = g.c_hi - g.c_lo + 1;
    for (int32_t r = g.r_lo; r <= g.r_hi; ++r) {
        uint8_t* cells = w.cell_row(r) + g.c_lo;
        const uint8_t* now = w.current.data() + size_t(r) * w.stride + g.c_lo;
        const uint8_t* before = w.previous.data() + size_t(r) * w.stride + g.c_lo;
        for (int32_t c = 0; c < width; ++c) cells[c] = uint8_t((now[c] & (before[c] ^ 1)) ^ 1);
        const void* first = std::memchr(cells, 0, size_t(width));
        if (!first) continue;
        const int32_t c0 = int32_t(static_cast<const uint8_t*>(first) - cells);
        int32_t c1 = width - 1;
        while (cells[c1] != 0) --c1;
        win.cmin = std::min(win.cmin, g.c_lo + c0), win.cmax = std::max(win.cmax, g.c_lo + c1);
        win.rmin = std::min(win.rmin, r), win.rmax = r;
    }
    return win;
}

// Gives every face cell of the window its colour label: slot << 24 | R << 16 | G << 8 | B.
template <class Voxels>
void label_faces(FaceSweepSlot& w, const Voxels& voxels, int axis, int32_t a,
                 const Window& win, int slot) {
    const int32_t slot_bits = int32_t(slot) << 24;
    for (int32_t r = win.rmin; r <= win.rmax; ++r) {
        const uint8_t* cells = w.label.cells[r];
        int32_t* labels = w.label.labels[r];
        for (int32_t c = win.cmin; c <= win.cmax; ++c) {
            if (cells[c] != 0) continue;
            const int32_t colour = axis == 0   ? voxels.colour(a, c, r)
                                   : axis == 1 ? voxels.colour(r, a, c)
                                               : voxels.colour(c, r, a);
            labels[c] = slot_bits | colour;
        }
    }
}

// One sweep over the slices first..last (in walk order) of one side of an axis; the slice
// before `first` in the walk (when inside the box) counts as the previous slice, so a side
// cut into runs draws the faces of one whole sweep.
template <class Voxels, class Sample>
void face_sweep(FaceSweepSlot& w, const Bits& bits, const Voxels& voxels,
                const FaceSweepScene& scene, ViewFrameT<Sample>& frame, bool locked, int axis,
                SweepSide side, int slot, int32_t first, int32_t last) {
    const SweepAxes g(scene.box, axis);
    const bool lower = side == SweepSide::lower;
    const int32_t step = lower ? 1 : -1;
    w.block_word = -1;
    for (int32_t r = 0; r < w.m; ++r) std::fill(w.cell_row(r), w.cell_row(r) + w.m, uint8_t(1));
    const int32_t before = first - step;
    if (before >= g.a_lo && before <= g.a_hi) solid_plane(w, bits, g, before, w.previous.data());
    else std::fill(w.previous.begin(), w.previous.end(), uint8_t(0));
    SweepRun<Sample> run{&scene, &frame, axis, 0.0, lower != scene.mirrored, locked};
    current_run<Sample> = &run;
    for (int32_t a = first; a != last + step; a += step) {
        solid_plane(w, bits, g, a, w.current.data());
        const Window win = mark_faces(w, g);
        w.current.swap(w.previous);
        if (win.empty()) continue;
        run.plane = lower ? a : a + 1;
        if (w.labelled) {
            label_faces(w, voxels, axis, a, win, slot);
            w.label.callback = face_plane_triangle<Sample>;
            triangulate_label_mask(w.label, win.cmin, win.rmin, win.cmax, win.rmax);
        } else {
            w.mask.callback = face_plane_triangle<Sample>;
            triangulate_mask(w.mask, win.cmin, win.rmin, win.cmax, win.rmax);
        }
    }
    current_run<Sample> = nullptr;
}

// The solid bits of the box rows of slices z_from..z_to.
template <class Voxels>
void fill_bits(Bits& bits, const Voxels& voxels, const ObjectBox& b, int32_t z_from,
               int32_t z_to) {
    for (int32_t z = z_from; z <= z_to; ++z)
        for (int32_t y = b.ymin; y <= b.ymax; ++y)
            voxels.solid_row(z, y, b.xmin, b.xmax, bits.row(z, y));
}

// A run of one sweep: slices first..last in walk order.
struct SweepPart {
    int axis;
    SweepSide side;
    int32_t first, last;
};

// The visible sweeps cut into about `pieces` runs of consecutive slices, each sweep into a
// share proportional to its voxel count, in the order x, y, z and walk order.
std::vector<SweepPart> sweep_parts(const std::array<SweepSide, 3>& sides, const ObjectBox& box,
                                   unsigned pieces) {
    double total = 0, work[3] = {0, 0, 0};
    for (int axis = 0; axis < 3; ++axis) {
        if (sides[axis] == SweepSide::none) continue;
        const SweepAxes g(box, axis);
        work[axis] = double(g.a_hi - g.a_lo + 1) * double(g.c_hi - g.c_lo + 1) *
                     double(g.r_hi - g.r_lo + 1);
        total += work[axis];
    }
    std::vector<SweepPart> parts;
    for (int axis = 0; axis < 3; ++axis) {
        if (sides[axis] == SweepSide::none) continue;
        const SweepAxes g(box, axis);
        const int32_t slices = g.a_hi - g.a_lo + 1;
        const int32_t share = std::max<int32_t>(
            1, std::min<int32_t>(slices, int32_t(double(pieces) * work[axis] / total)));
        const bool lower = sides[axis] == SweepSide::lower;
        for (int32_t k = 0; k < share; ++k) {
            const int32_t from = int32_t(int64_t(slices) * k / share);
            const int32_t to = int32_t(int64_t(slices) * (k + 1) / share) - 1;
            if (lower) parts.push_back({axis, sides[axis], g.a_lo + from, g.a_lo + to});
            else parts.push_back({axis, sides[axis], g.a_hi - from, g.a_hi - to});
        }
    }
    return parts;
}

std::unique_ptr<FaceSweepSlot> make_slot(int32_t m, bool labelled) {
    auto w = std::make_unique<FaceSweepSlot>();
    w->m = m;
    w->labelled = labelled;
    w->stride = (size_t(m) + 63) / 64 * 64;
    if (labelled) label_work_alloc(w->label, m, m);
    else mask_work_alloc(w->mask, m, m);
    w->current.assign(w->stride * size_t(m), 0);
    w->previous.assign(w->stride * size_t(m), 0);
    w->group.reserve(size_t(m));
    return w;
}

// The slots of a run: one, or for the threaded form one per thread as long as their work
// (cell grid and two planes, a label grid with labels) stays within 1 GiB, at least 3.
unsigned slot_count(int32_t m, bool labelled, bool threaded) {
    if (!threaded) return 1;
    const double per_slot = double(m) * double(m) * (labelled ? 7.0 : 3.0);
    const double fit = double(1u << 30) / per_slot;
    return unsigned(std::max(3.0, std::min(double(face_sweep_threads()), fit)));
}

}  // namespace

std::array<SweepSide, 3> visible_sides(const double ez[3], const BevTriple& unit) {
    const double c[3] = {unit.x * ez[0], unit.y * ez[1], unit.z * ez[2]};
    std::array<SweepSide, 3> sides;
    for (int a = 0; a < 3; ++a)
        sides[a] = c[a] < 0 ? SweepSide::lower : c[a] > 0 ? SweepSide::upper : SweepSide::none;
    return sides;
}

void run_frame_threads(size_t count, const std::function<void(size_t)>& body) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back([&body, i] { body(i); });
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

unsigned face_sweep_threads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return std::max(3u, std::min(hardware == 0 ? 3u : hardware, 64u));
}

FaceSweeps::FaceSweeps(int32_t X, int32_t Y, int32_t Z, bool labelled,
                                         bool threaded)
    : threaded_(threaded) {
    const int32_t m = std::max({X, Y, Z});
    try {
        bits_ = std::make_unique<Bits>();
        bits_->X = X, bits_->Y = Y, bits_->Z = Z;
        bits_->W = (size_t(X) + 63) / 64;
        bits_->words.assign(bits_->W * size_t(Y) * size_t(Z), 0);
        for (unsigned k = 0; k < slot_count(m, labelled, threaded); ++k)
            slots_.push_back(make_slot(m, labelled));
    } catch (const std::bad_alloc&) {
        fatal_error("work memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error("work memory allocation error.");
    }
}

FaceSweeps::~FaceSweeps() {
    for (auto& w : slots_) {
        if (w->labelled) label_work_free(w->label);
        else mask_work_free(w->mask);
    }
}

template <class Voxels, class Sample>
void FaceSweeps::draw(const Voxels& voxels, const FaceSweepScene& scene,
                      ViewFrameT<Sample>& frame) {
    const std::array<SweepSide, 3> sides = visible_sides(frame.ez, scene.unit);
    Bits& bits = *bits_;
    const ObjectBox& box = scene.box;
    if (!threaded_) {
        fill_bits(bits, voxels, box, box.zmin, box.zmax);
        for (int axis = 0; axis < 3; ++axis) {
            if (sides[axis] == SweepSide::none) continue;
            const SweepAxes g(box, axis);
            const bool lower = sides[axis] == SweepSide::lower;
            face_sweep(*slots_[0], bits, voxels, scene, frame, false, axis, sides[axis], 0,
                        lower ? g.a_lo : g.a_hi, lower ? g.a_hi : g.a_lo);
        }
        return;
    }
    const size_t n = slots_.size();
    const int64_t depth = int64_t(box.zmax) - box.zmin + 1;
    run_frame_threads(size_t(std::min<int64_t>(int64_t(n), depth)), [&](size_t k) {
        const size_t count = size_t(std::min<int64_t>(int64_t(n), depth));
        fill_bits(bits, voxels, box, box.zmin + int32_t(depth * int64_t(k) / int64_t(count)),
                  box.zmin + int32_t(depth * int64_t(k + 1) / int64_t(count)) - 1);
    });
    // n - 2 runs by share, and a side whose share rounds to none still gets one: at most n.
    const std::vector<SweepPart> parts = sweep_parts(sides, box, unsigned(n - 2));
    run_frame_threads(parts.size(), [&](size_t k) {
        const SweepPart& p = parts[k];
        face_sweep(*slots_[k], bits, voxels, scene, frame, true, p.axis, p.side, int(k),
                    p.first, p.last);
    });
}

template void FaceSweeps::draw(const ThresholdVoxels<uint8_t>&, const FaceSweepScene&,
                               ViewFrame&);
template void FaceSweeps::draw(const ThresholdVoxels<uint16_t>&, const FaceSweepScene&,
                               ViewFrame&);
template void FaceSweeps::draw(const ThresholdVoxels<uint8_t>&, const FaceSweepScene&,
                               ViewFrame16&);
template void FaceSweeps::draw(const ThresholdVoxels<uint16_t>&, const FaceSweepScene&,
                               ViewFrame16&);
template void FaceSweeps::draw(const CutVoxels<uint8_t>&, const FaceSweepScene&, ViewFrame&);
template void FaceSweeps::draw(const CutVoxels<uint16_t>&, const FaceSweepScene&, ViewFrame&);
template void FaceSweeps::draw(const CutVoxels<uint8_t>&, const FaceSweepScene&,
                               ViewFrame16&);
template void FaceSweeps::draw(const CutVoxels<uint16_t>&, const FaceSweepScene&,
                               ViewFrame16&);
