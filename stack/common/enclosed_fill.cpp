#include "enclosed_fill.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "lists/label_root.h"

namespace {

constexpr uint32_t kOutside = 1;

// The slice or the volume as the labelling sees it: positions (x, y, z), the object, and the
// filling of a position (only for a grid of a non-const image). A slice has the one plane 0.
template <class Image>
struct SliceGrid {
    Image& image;
    static constexpr bool kSpatial = false;
    int32_t planes() const { return 1; }
    int32_t rows() const { return image.height(); }
    int32_t columns() const { return image.width(); }
    bool object(int32_t x, int32_t y, int32_t) const { return image.at(x, y) != 0; }
    void fill(int32_t x, int32_t y, int32_t) { image.at(x, y) = 1; }
};

template <class Volume>
struct VolumeGrid {
    Volume& volume;
    static constexpr bool kSpatial = true;
    int32_t planes() const { return volume.planes(); }
    int32_t rows() const { return volume.rows(); }
    int32_t columns() const { return volume.columns(); }
    bool object(int32_t x, int32_t y, int32_t z) const { return volume.test(x, y, z); }
    void fill(int32_t x, int32_t y, int32_t z) { volume.set(x, y, z); }
};

// The earlier neighbours of (x, y) in the store, in the order the labelling takes them: the
// previous plane (3-D only: the cell before it is overwritten), the row above, the column to
// the left. In 2-D the store is one row, so the row above is the cell itself.
template <bool kSpatial>
struct Earlier {
    int32_t plane, above, left;
    Earlier(const int32_t* current, const int32_t* up, int32_t x)
        : plane(kSpatial ? current[x] : 0), above(up[x]), left(current[x - 1]) {}
};

// Visits the positions of `box` in scan order (planes, rows, columns; a slice has the one
// plane 0), the store filled with 1 before (everything outside the box is outside): an object
// position stores 0, a background position stores what background(x, y, z, earlier) returns.
// row_done(y, row) follows every row, with the row's cells as the scan left them.
template <class Grid, class Background, class RowDone>
void scan_box(const Grid& grid, const VoxelBox& box, LabelStore& store, Background background,
              RowDone row_done) {
    constexpr bool kSpatial = Grid::kSpatial;
    store.fill(1);
    for (int32_t z = kSpatial ? box.zmin : 0; z <= (kSpatial ? box.zmax : 0); ++z)
        for (int32_t y = box.ymin; y <= box.ymax; ++y) {
            int32_t* current = store.row(y);
            const int32_t* up = store.row(y - 1);
            for (int32_t x = box.xmin; x <= box.xmax; ++x)
                current[x] = grid.object(x, y, z)
                                 ? 0
                                 : background(x, y, z, Earlier<kSpatial>(current, up, x));
            row_done(y, current);
        }
}

// The box of every position of the grid.
template <class Grid>
VoxelBox whole(const Grid& grid) {
    VoxelBox box;
    box.widen(0, 0, 0);
    box.widen(grid.columns() - 1, grid.rows() - 1, grid.planes() - 1);
    return box;
}

template <class Grid>
uint32_t count_labels(const Grid& grid, LabelStore& store) {
    uint32_t n = 2;
    if (grid.columns() == 0 || grid.rows() == 0 || grid.planes() == 0) return n;
    scan_box(
        grid, whole(grid), store,
        [&n](int32_t, int32_t, int32_t, const auto& e) {
            if (e.plane == 0 && e.above == 0 && e.left == 0 && ++n > kLinkLimit)
                fatal_error("too many links.");
            return 1;
        },
        [](int32_t, const int32_t*) {});
    return n;
}

class Links {
public:
    explicit Links(uint32_t labels) {
        try {
            parent_.assign(labels, 0);
        } catch (const std::bad_alloc&) {
            fatal_error("no allocatable memory for link.");
        } catch (const std::length_error&) {
            fatal_error("no allocatable memory for link.");
        }
    }
    uint32_t root(uint32_t label) { return label_find_root(parent_.data(), label); }
    uint32_t& operator[](uint32_t label) { return parent_[label]; }
    // The set of `label` (0: an object position, nothing) joins the outside.
    void join_outside(int32_t label) {
        if (label == 0) return;
        const uint32_t r = root(static_cast<uint32_t>(label));
        if (r != kOutside) parent_[r] = kOutside;
    }

private:
    std::vector<uint32_t> parent_;
};

template <class Grid>
void fill_box(Grid& grid, const VoxelBox& box, LabelStore& store, uint32_t labels) {
    Links links(labels);

    // First scan: provisional labels, merged as the scan meets them; the sets that reach a
    // far side of the box join the outside as the scan leaves that side (the near sides
    // meet the 1 of the store around the box).
    uint32_t next = 2;
    auto label = [&](int32_t, int32_t, int32_t, const auto& e) {
        uint32_t r = 0;
        for (int32_t neighbour : {e.plane, e.above, e.left}) {
            if (neighbour == 0) continue;
            const uint32_t a = links.root(static_cast<uint32_t>(neighbour));
            if (r == 0) {
                r = a;
            } else if (a != r) {
                if (a == kOutside) {
                    links[r] = kOutside;
                    r = kOutside;
                } else {
                    links[a] = r;
                }
            }
        }
        if (r == 0) r = next++;  // its entry is 0: a root
        return static_cast<int32_t>(r);
    };
    auto join_far_sides = [&](int32_t y, const int32_t* row) {
        if (y > box.ymin && box.xmax > box.xmin) links.join_outside(row[box.xmax]);
        if (y == box.ymax && box.ymax > box.ymin)  // the last row of a plane
            for (int32_t x = box.xmin + 1; x < box.xmax; ++x) links.join_outside(row[x]);
    };
    scan_box(grid, box, store, label, join_far_sides);
    if (Grid::kSpatial && box.zmax > box.zmin)  // the last plane
        for (int32_t y = box.ymin + 1; y < box.ymax; ++y)
            for (int32_t x = box.xmin + 1; x < box.xmax; ++x) links.join_outside(store.row(y)[x]);

    // Every label takes its final label: the root of its set, the outside being 1.
    for (uint32_t k = 2; k < next; ++k)
        if (links[k] != 0) links[k] = links.root(k);
    for (uint32_t k = 1; k < next; ++k)
        if (links[k] == 0) links[k] = k;

    // Replay: the same scan meets the same labels in the same places; every background
    // position whose final label is not the outside is enclosed and becomes object.
    next = 2;
    auto fill = [&](int32_t x, int32_t y, int32_t z, const auto& e) {
        const int32_t final_label = e.plane   ? e.plane
                                    : e.above ? e.above
                                    : e.left  ? e.left
                                              : static_cast<int32_t>(links[next++]);
        if (final_label != static_cast<int32_t>(kOutside)) grid.fill(x, y, z);
        return final_label;
    };
    scan_box(grid, box, store, fill, [](int32_t, const int32_t*) {});
}

}  // namespace

LabelStore::LabelStore(size_t cells, size_t stride, const char* failure) : stride_(stride) {
    try {
        cells_.resize(cells);
    } catch (const std::bad_alloc&) {
        fatal_error(failure);
    } catch (const std::length_error&) {
        fatal_error(failure);
    }
}

LabelStore LabelStore::line(int32_t width, const char* failure) {
    return LabelStore(static_cast<size_t>(width) + 1, 0, failure);
}

LabelStore LabelStore::plane(int32_t width, int32_t height, const char* failure) {
    const size_t stride = static_cast<size_t>(width) + 1;
    return LabelStore(stride * (static_cast<size_t>(height) + 1), stride, failure);
}

void LabelStore::fill(int32_t value) { std::fill(cells_.begin(), cells_.end(), value); }

uint32_t count_outside_labels(const SliceImage& slice, LabelStore& store) {
    return count_labels(SliceGrid<const SliceImage>{slice}, store);
}

uint32_t count_outside_labels(const BitPlaneVolume& volume, LabelStore& store) {
    return count_labels(VolumeGrid<const BitPlaneVolume>{volume}, store);
}

void fill_enclosed(SliceImage& slice, const VoxelBox& box, LabelStore& store, uint32_t labels) {
    SliceGrid<SliceImage> grid{slice};
    fill_box(grid, box, store, labels);
}

void fill_enclosed(BitPlaneVolume& volume, const VoxelBox& box, LabelStore& store,
                   uint32_t labels) {
    VolumeGrid<BitPlaneVolume> grid{volume};
    fill_box(grid, box, store, labels);
}
