// vol_compact_mesh_gradient: the surface of the object of a slice stack as one binary STL file
// whose facets carry 15-bit colours, coplanar exposed faces of one colour merged into large
// polygons. Colour rules read from the standard input say which voxel values belong to the
// object and their colours: single values and ranges get a colour or a linear gradient, or are
// excluded; without rules every non-zero value is white.
//
// Strategy: the stack is held as 16-bit samples padded to the largest slice; a table gives
// each value's colour (0: not in the object). The merged-face sweep (face_sweep.h) visits the
// planes of the object's box in six passes with two colour grids, the previous plane's and
// the current one's. The corner walk runs on a doubled grid in which each face is a cell and
// the cells between faces join them only when both have the same exposed colour, so that
// regions of different colours meet along shared edges and faces touching at a corner stay
// apart. Extra vertices go on straight region edges where, beyond them, the exposed colour
// changes or a covered voxel meets an empty cell, so that polygons of neighbouring regions and
// planes share their vertices.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "error/error.h"
#include "face_sweep.h"
#include "lists/slice_list.h"
#include "text/numbers.h"

namespace {

constexpr const char* kUsage = "usage : vol_compact_mesh_gradient directory name STL";

// RuleColorTable: the facet attribute of each voxel value, 0 for values outside the object.
using RuleColorTable = std::vector<uint16_t>;

uint16_t rule_color(double r, double g, double b) {
    return color_attribute(color8_to_5_round(r), color8_to_5_round(g), color8_to_5_round(b));
}

// Applies one rule line: 1 or 2 fields exclude a value or a range, 4 or 5 colour one, 8 give
// a range a gradient; other counts and values out of range leave the table as it is.
void apply_rule(const std::string& line, RuleColorTable& table) {
    int32_t f[8];
    int n = 0;
    const char* cursor = line.c_str();
    while (n < 8) {
        const std::optional<int32_t> v = scan_integer(cursor);
        if (!v) break;
        f[n++] = *v;
    }
    int32_t lo, hi, c1[3], c2[3];
    switch (n) {
        case 1: lo = hi = f[0]; break;
        case 2: lo = f[0], hi = f[1]; break;
        case 4: lo = hi = f[0], std::copy(f + 1, f + 4, c1), std::copy(f + 1, f + 4, c2); break;
        case 5: lo = f[0], hi = f[1], std::copy(f + 2, f + 5, c1), std::copy(f + 2, f + 5, c2); break;
        case 8: lo = f[0], hi = f[1], std::copy(f + 2, f + 5, c1), std::copy(f + 5, f + 8, c2); break;
        default: return;
    }
    if (lo < 0 || hi < lo || hi > 65535) return;
    if (n <= 2) {
        std::fill(table.begin() + lo, table.begin() + hi + 1, uint16_t{0});
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (c1[i] < 0 || c1[i] > 255 || c2[i] < 0 || c2[i] > 255) return;
    if (lo == hi) {
        table[size_t(lo)] = rule_color(c1[0], c1[1], c1[2]);
        return;
    }
    const double steps = hi - lo;
    for (int32_t i = 0; i <= hi - lo; ++i) {
        const double w1 = (steps - i) / steps, w2 = i / steps;
        int c5[3];
        for (int k = 0; k < 3; ++k)
            c5[k] = static_cast<int>(31.0 * (c1[k] * w1 + c2[k] * w2) / 255.0 + 0.5);
        table[size_t(lo + i)] = color_attribute(c5[0], c5[1], c5[2]);
    }
}

// The table before the rules (every non-zero value white), then the rules of the standard
// input in order.
RuleColorTable read_rules() {
    RuleColorTable table(65536, 0xFFFF);
    table[0] = 0;
    std::string line;
    while (std::getline(std::cin, line)) apply_rule(line, table);
    return table;
}

// The colour grids of the current and the previous plane.
using ColorGrid = PlaneGrid<uint16_t>;

// A row of entries addressable from -1, entry -1 always 0.
class GuardedRow {
public:
    explicit GuardedRow(size_t entries) {
        or_allocation_failure("work memory allocation error.",
                              [&] { values_.assign(entries + 1, 0); });
    }
    uint16_t& operator[](int32_t i) { return values_[size_t(i + 1)]; }

private:
    std::vector<uint16_t> values_;
};

class TintedWalk {
public:
    TintedWalk(FaceSweep& sweep, const SliceVolume& volume, const RuleColorTable& table,
               const ObjectBox& box, int32_t side)
        : sweep_(sweep), volume_(volume), table_(table), box_(box), current_(side),
          previous_(side), prev_row_(size_t(side)), cur_row_(size_t(side)),
          even_row_(2 * size_t(side)), odd_row_(2 * size_t(side)), zeros_(size_t(side) + 1, 0) {}

    // Clears the grid that the first exchange of the pass makes the previous one.
    void begin(const SweepPass& pass) { current_.clear(pass.nu, pass.nv); }

    void plane(const SweepPass& pass, int32_t c) {
        std::swap(current_, previous_);
        fill(pass, c);
        merge_tinted_plane(pass.nu, pass.nv);
    }

private:
    // Cell (u, v) of the current grid: the colour of the voxel the pass maps it to.
    void fill(const SweepPass& pass, int32_t c) {
        for (int32_t v = 0; v < pass.nv; ++v) {
            uint16_t* cells = current_.row(v);
            if (pass.axis == 2) {
                const uint16_t* src = volume_.row(c, box_.ymin + v) + box_.xmin;
                for (int32_t u = 0; u < pass.nu; ++u) cells[u] = table_[src[u]];
            } else if (pass.axis == 0) {
                const int32_t z = box_.zmin + v;
                for (int32_t u = 0; u < pass.nu; ++u)
                    cells[u] = table_[volume_.row(z, box_.ymin + u)[c]];
            } else {
                const int32_t x = box_.xmin + v;
                for (int32_t u = 0; u < pass.nu; ++u)
                    cells[u] = table_[volume_.row(box_.zmin + u, c)[x]];
            }
        }
    }

    // The current and previous colours of grid row k (row -1: zeros).
    const uint16_t* cur(int32_t k) { return k < 0 ? zeros_.data() + 1 : current_.row(k); }
    const uint16_t* prev(int32_t k) { return k < 0 ? zeros_.data() + 1 : previous_.row(k); }

    // The doubled grid walk of one plane of nu columns and nv rows.
    void merge_tinted_plane(int32_t nu, int32_t nv) {
        for (int32_t i = 0; i < 2 * nu; ++i) odd_row_[i] = 0;
        for (int32_t m = 0; m < nu; ++m) cur_row_[m] = 0;
        uint64_t exposed = 0;
        for (int32_t k = 0; k < nv; ++k) {
            const uint16_t *c = cur(k), *p = prev(k), *ca = cur(k - 1), *pa = prev(k - 1);
            auto covered = [](const uint16_t* cr, const uint16_t* pr, int32_t m) {
                return cr[m] != 0 && pr[m] != 0;
            };
            auto one_covered_one_empty = [&](const uint16_t* c1, const uint16_t* p1, int32_t m1,
                                             const uint16_t* c2, const uint16_t* p2, int32_t m2) {
                return (covered(c1, p1, m1) && c2[m2] == 0) || (covered(c2, p2, m2) && c1[m1] == 0);
            };
            const uint32_t y0 = 2 * uint32_t(k), y1 = y0 + 1;
            // Corner row 2k: the exposed colours of grid row k and the doubled row 2k first,
            // then the corners. A corner whose four walk cells are outside does nothing, and
            // the walk cells around corners 2m and 2m + 1 come from the faces m - 1 and m of
            // rows k - 1 and k only, so corners without such faces are passed.
            for (int32_t m = 0; m < nu; ++m) {
                prev_row_[m] = cur_row_[m];
                const uint16_t e = c[m] != 0 && p[m] == 0 ? c[m] : 0;
                cur_row_[m] = e;
                exposed += e != 0;
                const uint16_t left = cur_row_[m - 1], up = prev_row_[m], up_left = prev_row_[m - 1];
                even_row_[2 * m + 1] = e != 0 && e == up ? e : 0;
                even_row_[2 * m] = e != 0 && e == up && e == up_left && e == left ? e : 0;
            }
            for (int32_t m = 0; m < nu; ++m) {
                if ((prev_row_[m - 1] | prev_row_[m] | cur_row_[m - 1] | cur_row_[m]) == 0) continue;
                const uint16_t e = cur_row_[m];
                const bool x1 = e != cur_row_[m - 1] && e != prev_row_[m];
                const bool p1 = x1 || one_covered_one_empty(c, p, m, c, p, m - 1);
                const bool q1 = x1 || one_covered_one_empty(c, p, m, ca, pa, m);
                const uint32_t x = 2 * uint32_t(m);
                step(x, y0, odd_row_[2 * m - 1], even_row_[2 * m - 1], odd_row_[2 * m],
                     even_row_[2 * m], q1, p1);
                step(x + 1, y0, odd_row_[2 * m], even_row_[2 * m], odd_row_[2 * m + 1],
                     even_row_[2 * m + 1], false, false);
            }
            step(2 * uint32_t(nu), y0, odd_row_[2 * nu - 1], even_row_[2 * nu - 1], 0, 0, false,
                 false);
            // Corner row 2k + 1: its walk cells come from the faces m - 1 and m of row k.
            for (int32_t m = 0; m < nu; ++m) {
                const uint16_t e = cur_row_[m];
                odd_row_[2 * m + 1] = e;
                odd_row_[2 * m] = e != 0 && e == cur_row_[m - 1] ? e : 0;
            }
            for (int32_t m = 0; m < nu; ++m) {
                if ((cur_row_[m - 1] | cur_row_[m]) == 0) continue;
                const uint32_t x = 2 * uint32_t(m);
                step(x, y1, even_row_[2 * m - 1], odd_row_[2 * m - 1], even_row_[2 * m],
                     odd_row_[2 * m], false, false);
                const uint16_t pivot = prev_row_[m - 1];
                const bool x2 = pivot != cur_row_[m - 1] && pivot != prev_row_[m];
                const bool p2 = x2 || one_covered_one_empty(ca, pa, m - 1, ca, pa, m);
                const bool q2 = x2 || one_covered_one_empty(ca, pa, m - 1, c, p, m - 1);
                step(x + 1, y1, even_row_[2 * m], odd_row_[2 * m], even_row_[2 * m + 1],
                     odd_row_[2 * m + 1], q2, p2);
            }
            step(2 * uint32_t(nu), y1, even_row_[2 * nu - 1], odd_row_[2 * nu - 1], 0, 0, false,
                 false);
        }
        // Corner row 2 nv, below the last grid row.
        const uint32_t y = 2 * uint32_t(nv);
        for (int32_t m = 0; m < nu; ++m) {
            if ((cur_row_[m - 1] | cur_row_[m]) == 0) continue;
            step(2 * uint32_t(m), y, odd_row_[2 * m - 1], 0, odd_row_[2 * m], 0, false, false);
            step(2 * uint32_t(m) + 1, y, odd_row_[2 * m], 0, odd_row_[2 * m + 1], 0, false, false);
        }
        step(2 * uint32_t(nu), y, odd_row_[2 * nu - 1], 0, 0, 0, false, false);
        sweep_.count_exposed(exposed);
    }

    // tinted_corner_step: the labelled walk's cases on the doubled grid (inside: a colour),
    // with the straight-edge vertices; each closed outline is written in its region's colour.
    void step(uint32_t x, uint32_t y, uint16_t ul, uint16_t ll, uint16_t ur, uint16_t lr,
              bool vertical, bool horizontal) {
        const int which = 8 * (ul != 0) + 4 * (ll != 0) + 2 * (ur != 0) + (lr != 0);
        if (which == 0 || which == 15) return;
        outline_corner_step_marked<true>(
            sweep_.walk, x, y, which, vertical, horizontal, [&](int32_t head, Corner corner) {
                const uint16_t color = corner == Corner::ul   ? ul
                                       : corner == Corner::ll ? ll
                                       : corner == Corner::ur ? ur
                                                              : lr;
                sweep_.split_outline(head, true, color);
            });
    }

    FaceSweep& sweep_;
    const SliceVolume& volume_;
    const RuleColorTable& table_;
    const ObjectBox& box_;
    ColorGrid current_, previous_;
    GuardedRow prev_row_, cur_row_, even_row_, odd_row_;
    std::vector<uint16_t> zeros_;  // a row -1 of zeros, addressable from -1
};

// The number of voxels of the volume whose value has a colour.
uint64_t count_object_voxels(const SliceVolume& volume, const RuleColorTable& table) {
    uint64_t voxels = 0;
    for (int32_t z = 0; z < volume.depth(); ++z)
        for (int32_t y = 0; y < volume.height(); ++y) {
            const uint16_t* row = volume.row(z, y);
            for (int32_t x = 0; x < volume.width(); ++x) voxels += table[row[x]] != 0;
        }
    return voxels;
}

int run(int argc, char** argv) {
    if (argc != 4) fatal_error(kUsage);
    const std::string output = argv[3];
    SliceList slices = read_slice_list(argv[1], argv[2]);
    const int32_t width = slices.max_width, height = slices.max_height;
    const int32_t count = static_cast<int32_t>(std::min<size_t>(slices.paths.size(), INT32_MAX));
    print_stack_line(width, height, count);

    const RuleColorTable table = read_rules();
    std::vector<uint8_t> in_object(65536);
    for (size_t v = 0; v < in_object.size(); ++v) in_object[v] = table[v] != 0;
    ObjectBox box = ObjectBox::empty(width, height, count);
    const SliceVolume volume =
        load_slice_volume_as<uint16_t>(std::move(slices.paths), width, height, count,
                                       in_object.data(), box, "image memory allocation error.", true);
    print_object_line(count_object_voxels(volume, table), box, width, height, count);

    const int32_t side = FaceSweep::largest_side(box);
    FaceSweep sweep(output, box, 2 * size_t(side));
    TintedWalk walk(sweep, volume, table, box, side);
    sweep.run(walk);
    sweep.finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "work memory allocation error.");
}
