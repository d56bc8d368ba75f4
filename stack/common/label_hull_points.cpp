/*
 * Gathers the points that span each selected value's convex hull while holding only two slices in
 * memory. At each plane the constructor compares the current slice with the previous one and notes
 * the values that start or end there. A row's notes give one leftmost and one rightmost column per
 * value, which push_chain adds to that value's two chains; the end of the plane moves the chains
 * into points_. Rows must arrive in ascending order, because push_chain tests convexity only at
 * the end of a chain.
 */
#include "label_hull_points.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"

namespace {

// The two chains of one value in the current plane: the left chain holds the left edge of the
// leftmost voxel of each row, the right chain minus the column of the rightmost one (so that
// one convexity rule serves both), each at the row's two edges. A value's record is open from
// the row where it first occurs in the plane to the end of the plane.
struct LabelPlaneChain {
    std::vector<ChainPoint> left, right;
    bool open = false;
};

}  // namespace

void push_chain(std::vector<ChainPoint>& chain, ChainPoint n) {
    while (chain.size() > 1) {
        const ChainPoint& last = chain[chain.size() - 1];
        const ChainPoint& before = chain[chain.size() - 2];
        const int64_t o = int64_t(last.x) - n.x, p = int64_t(last.y) - n.y;
        const int64_t l = int64_t(before.x) - n.x, q = int64_t(before.y) - n.y;
        // With B = (2,0) and n = (2,2), A = (0,1) gives 0 < 4 and stays as a corner, while A =
        // (2,1) gives 0 < 0 and is dropped as collinear. The loop goes on because dropping A can
        // make the point before it redundant too.
        if (p * l < o * q) break;
        chain.pop_back();
    }
    chain.push_back(n);
}

LabelHullPoints collect_label_points(const std::string& directory, const std::string& name_file,
                                     const std::string& range_list) {
    return LabelHullPoints(directory, name_file, range_list);
}

LabelHullPoints::LabelHullPoints(const std::string& directory, const std::string& name_file,
                                 const std::string& range_list) {
    const SliceList list = read_slice_list(directory, name_file);
    const RangeFlags selected = parse_range_list(range_list, kValues - 1);
    const int32_t width = list.max_width, height = list.max_height;
    const int32_t planes = static_cast<int32_t>(list.count());
    try {
        points_.resize(kValues);
        SliceImage current = make_slice_image(width, height, "memory allocation error.");
        SliceImage previous = make_slice_image(width, height, "memory allocation error.");
        // A min_col equal to width, which no column reaches, means the value is not yet noted in
        // this row. max_col needs no reset, since the first note of a row overwrites it.
        std::vector<int32_t> min_col(kValues, width), max_col(kValues, 0);
        std::vector<LabelPlaneChain> chains(kValues);
        std::vector<uint16_t> row_values, plane_values;
        row_values.reserve(kValues);
        plane_values.reserve(kValues);

        auto note = [&](uint16_t v, int32_t column) {
            if (!selected[v]) return;
            // Columns arrive in ascending order, so the latest note is the rightmost and the first
            // one the leftmost.
            max_col[v] = column;
            if (min_col[v] == width) {
                min_col[v] = column;
                row_values.push_back(v);
            }
        };

        for (int32_t plane = 0; plane <= planes; ++plane) {
            // At the top plane the current image still holds the last slice.
            if (plane < planes) read_slice_padded(list.path(static_cast<size_t>(plane)), current);
            const bool all_voxels = plane == 0 || plane == planes;
            for (int32_t row = 0; row < height; ++row) {
                const uint16_t* now = current.row(row);
                uint16_t* before = previous.row(row);
                for (int32_t column = 0; column < width; ++column) {
                    const uint16_t c = now[column];
                    if (all_voxels) {
                        note(c, column);
                    } else if (before[column] != c) {
                        // A change ends one run and starts another, so both values are noted: a
                        // run of 7 in slices 2 to 4 is noted at planes 2 and 5 only.
                        note(before[column], column);
                        note(c, column);
                    }
                    // Overwriting after the comparison makes the previous image equal to this
                    // slice by the next plane, with no copy or swap.
                    before[column] = c;
                }
                for (auto it = row_values.rbegin(); it != row_values.rend(); ++it) {
                    const uint16_t v = *it;
                    const int32_t k = min_col[v], m = max_col[v];
                    LabelPlaneChain& pc = chains[v];
                    if (!pc.open) {
                        pc.open = true;
                        pc.left.assign({{k, row}, {k, row + 1}});
                        pc.right.assign({{-m, row}, {-m, row + 1}});
                        plane_values.push_back(v);
                    } else {
                        push_chain(pc.left, {k, row});
                        push_chain(pc.left, {k, row + 1});
                        push_chain(pc.right, {-m, row});
                        push_chain(pc.right, {-m, row + 1});
                    }
                    min_col[v] = width;
                }
                row_values.clear();
            }
            for (const uint16_t v : plane_values) {
                LabelPlaneChain& pc = chains[v];
                LabelPointList& out = points_[v];
                for (const ChainPoint& p : pc.left) out.push_back({p.x, p.y, plane});
                // The stored -m becomes 1 + m, the right edge of column m. A lone voxel at column
                // 3, row 4 thus yields (3,4), (3,5), (4,5), (4,4), a closed walk round its square.
                for (auto it = pc.right.rbegin(); it != pc.right.rend(); ++it)
                    out.push_back({1 - it->x, it->y, plane});
                pc.open = false;
                pc.left.clear();
                pc.right.clear();
            }
            plane_values.clear();
        }
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error("memory allocation error.");
    }
    for (const LabelPointList& p : points_)
        if (p.size() > largest_) largest_ = p.size();
}

uint64_t LabelHullPoints::label_points(uint32_t v, int32_t* x, int32_t* y, int32_t* z) {
    // The list's memory is released on return. A second call for the same v writes nothing and
    // returns 0, while largest_count() keeps the value found at construction.
    LabelPointList taken = std::move(points_[v]);
    points_[v] = {};
    for (size_t i = 0; i < taken.size(); ++i) {
        x[i] = taken[i].x;
        y[i] = taken[i].y;
        z[i] = taken[i].z;
    }
    return taken.size();
}
