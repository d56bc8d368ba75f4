#include "render/voxel_facets.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "render/label_triangulator.h"
#include "render/mask_triangulator.h"
#include "render/slice_volume.h"
#include "tiff/tiff_read.h"

namespace {

constexpr const char* kNoImageMemory = "image memory allocation error.";
constexpr size_t kFacetGrowth = 0x100000;

// The list being filled, its plane and its capacity (one of the three lists is current).
FacetList* current_binary = nullptr;
LabelFacetList* current_label = nullptr;
LabelFacetList8* current_label8 = nullptr;
uint16_t current_plane = 0;
size_t capacity = 0;

template <class Record>
void make_current(FacetListOf<Record>& list);
template <>
void make_current(FacetList& list) { current_binary = &list; }
template <>
void make_current(LabelFacetList& list) { current_label = &list; }
template <>
void make_current(LabelFacetList8& list) { current_label8 = &list; }

template <class Record>
void append(FacetListOf<Record>& list, const Record& record) {
    if (list.size() == capacity) {
        capacity += kFacetGrowth;
        try {
            list.reserve(capacity);
        } catch (const std::bad_alloc&) {
            fatal_error("facet memory allocation error.");
        } catch (const std::length_error&) {
            fatal_error("facet memory allocation error.");
        }
    }
    list.push_back(record);
}

template <class Record>
void shrink(FacetListOf<Record>* list) {
    if (!list) return;
    try {
        if (list->empty())
            FacetListOf<Record>().swap(*list);
        else if (list->size() < list->capacity())
            list->shrink_to_fit();
    } catch (const std::bad_alloc&) {
        fatal_error("facet memory allocation error.");
    }
}

uint16_t u16(int v) { return static_cast<uint16_t>(v); }

// The extent of one sweep: planes along the list's axis and the in-plane a and b ranges.
struct Range {
    int32_t lo, hi;
};
struct Sweep {
    Range plane, a, b;
};

// The sweep of list `list` within the object box.
Sweep sweep_of(int list, const ObjectBox& box) {
    const Range x{box.xmin, box.xmax}, y{box.ymin, box.ymax}, z{box.zmin, box.zmax};
    switch (list / 2) {
        case 0: return Sweep{x, y, z};
        case 1: return Sweep{y, z, x};
        default: return Sweep{z, x, y};
    }
}

// Voxel (x, y, z) of in-plane (a, b) and plane k for the axis of `list`.
struct VoxelOf {
    int axis;
    void operator()(int32_t k, int32_t a, int32_t b, int32_t& x, int32_t& y, int32_t& z) const {
        if (axis == 0) {
            x = k, y = a, z = b;
        } else if (axis == 1) {
            x = b, y = k, z = a;
        } else {
            x = a, y = b, z = k;
        }
    }
};

// Visits the planes of every list in order (ascending for the minus lists, descending for the
// plus lists), marks the exposed cells of each plane in the grid and hands every plane with
// exposed cells, its window and its corner plane to triangulate(). `prepare(list, sweep)`
// readies the grid for a list; `mark(a, b, x, y, z, exposed)` writes one cell.
template <class Record, class Selected, class Prepare, class Mark, class Triangulate>
void sweep_lists(const ObjectBox& box, FacetSetOf<Record>& lists, Selected selected,
                 Prepare prepare, Mark mark, Triangulate triangulate) {
    for (int list = 0; list < 6; ++list) {
        FacetListOf<Record>& out = lists[size_t(list)];
        FacetListOf<Record>().swap(out);
        make_current(out);
        capacity = 0;
        const Sweep s = sweep_of(list, box);
        const VoxelOf voxel{list / 2};
        const bool plus = list % 2 == 1;
        prepare(s);
        for (int32_t i = 0; i <= s.plane.hi - s.plane.lo; ++i) {
            const int32_t k = plus ? s.plane.hi - i : s.plane.lo + i;
            const int32_t before = plus ? k + 1 : k - 1;
            const bool has_before = before >= s.plane.lo && before <= s.plane.hi;
            int32_t amin = s.a.hi + 1, amax = -1, bmin = s.b.hi + 1, bmax = -1;
            for (int32_t b = s.b.lo; b <= s.b.hi; ++b) {
                for (int32_t a = s.a.lo; a <= s.a.hi; ++a) {
                    int32_t x, y, z, nx, ny, nz;
                    voxel(k, a, b, x, y, z);
                    bool exposed = selected(x, y, z);
                    if (exposed && has_before) {
                        voxel(before, a, b, nx, ny, nz);
                        exposed = !selected(nx, ny, nz);
                    }
                    mark(a, b, x, y, z, exposed);
                    if (exposed) {
                        amin = std::min(amin, a);
                        amax = std::max(amax, a);
                        bmin = std::min(bmin, b);
                        bmax = std::max(bmax, b);
                    }
                }
            }
            if (amax < 0) continue;
            current_plane = u16(plus ? k + 1 : k);
            triangulate(amin, bmin, amax, bmax);
        }
        shrink_facet_list();
    }
}

// The selection of the binary extractor: one bit per voxel, the byte of (x, y) in the group
// of eight slices z / 8 holding bit z % 8.
class SelectionBits {
public:
    SelectionBits(int32_t width, int32_t height, int32_t depth) : width_(width), height_(height) {
        const size_t groups = (static_cast<size_t>(depth) + 7) / 8;
        const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (plane != 0 && groups > std::numeric_limits<size_t>::max() / plane)
            fatal_error(kNoImageMemory);
        try {
            bytes_.assign(groups * plane, 0);
        } catch (const std::bad_alloc&) {
            fatal_error(kNoImageMemory);
        } catch (const std::length_error&) {
            fatal_error(kNoImageMemory);
        }
    }
    bool at(int32_t x, int32_t y, int32_t z) const {
        return (bytes_[index(x, y, z)] >> (z & 7)) & 1;
    }
    void set(int32_t x, int32_t y, int32_t z) {
        bytes_[index(x, y, z)] |= static_cast<uint8_t>(1u << (z & 7));
    }

private:
    size_t index(int32_t x, int32_t y, int32_t z) const {
        return (static_cast<size_t>(z >> 3) * height_ + y) * width_ + x;
    }
    int32_t width_, height_;
    std::vector<uint8_t> bytes_;
};

// Reads every slice into the selection bits, widening the box to the selected voxels.
void load_selection(const std::vector<std::string>& paths, int32_t count,
                    const uint8_t* selection, SelectionBits& bits, ObjectBox& box,
                    int32_t width, int32_t height) {
    for (int32_t z = 0; z < count; ++z) {
        ImageRows image;
        read_tiff(paths[size_t(z)], nullptr, nullptr, nullptr, &image, nullptr);
        const int32_t w = std::min(width, image.width()), h = std::min(height, image.height());
        for (int32_t y = 0; y < h; ++y) {
            const uint16_t* row = image.row(y);
            bool any = false;
            for (int32_t x = 0; x < w; ++x) {
                if (!selection[row[x]]) continue;
                bits.set(x, y, z);
                box.xmin = std::min(box.xmin, x);
                box.xmax = std::max(box.xmax, x);
                any = true;
            }
            if (!any) continue;
            box.ymin = std::min(box.ymin, y);
            box.ymax = std::max(box.ymax, y);
            box.zmin = std::min(box.zmin, z);
            box.zmax = std::max(box.zmax, z);
        }
    }
}

// Stops before any slice is read when the stack's corners do not fit the triangulator.
void check_sides(int32_t width, int32_t height, int32_t count, int32_t limit) {
    if (width > limit || height > limit || count > limit) fatal_error(kGridTooLarge);
}

int32_t paths_count(const std::vector<std::string>& paths, int32_t count) {
    return static_cast<int32_t>(std::min<size_t>(paths.size(), size_t(std::max(count, 0))));
}

template <class Sample, class Record, class Callback>
void extract_labelled(const std::vector<std::string>& paths, int32_t width, int32_t height,
                      int32_t count, const uint8_t* selection, FacetSetOf<Record>& lists,
                      Callback callback) {
    check_sides(width, height, count, kLabelFacetMaxSide);
    count = paths_count(paths, count);
    ObjectBox box = ObjectBox::empty(width, height, count);
    const SliceVolumeOf<Sample> volume = load_slice_volume_as<Sample>(
        paths, width, height, count, selection, box, kNoImageMemory, false);
    if (box.is_empty()) fatal_error("no object.");
    LabelTriangulator w;
    w.callback = callback;
    const Sample* const* const* v = volume.voxels();
    sweep_lists(
        box, lists, [&](int32_t x, int32_t y, int32_t z) { return selection[v[z][y][x]] != 0; },
        [&](const Sweep& s) { label_work_alloc(w, s.a.hi + 1, s.b.hi + 1); },
        [&](int32_t a, int32_t b, int32_t x, int32_t y, int32_t z, bool exposed) {
            w.cells[b][a] = exposed ? 0 : 1;
            w.labels[b][a] = v[z][y][x];
        },
        [&](int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
            triangulate_label_mask(w, a1, b1, a2, b2);
        });
    label_work_free(w);
}

}  // namespace

void append_binary_facet(int a0, int b0, int a1, int b1, int a2, int b2) {
    append(*current_binary,
           VoxelFacet{u16(a0), u16(b0), u16(a1), u16(b1), u16(a2), u16(b2), current_plane});
}

void append_label_facet(int a0, int b0, int a1, int b1, int a2, int b2, int32_t label) {
    append(*current_label, LabelVoxelFacet{u16(a0), u16(b0), u16(a1), u16(b1), u16(a2),
                                           u16(b2), current_plane, u16(label & 0xFFFF)});
}

void append_label_facet8(int a0, int b0, int a1, int b1, int a2, int b2, int32_t label) {
    append(*current_label8,
           LabelVoxelFacet8{u16(a0), u16(b0), u16(a1), u16(b1), u16(a2), u16(b2), current_plane,
                            static_cast<uint8_t>(label & 0xFF), 0});
}

void shrink_facet_list() {
    shrink(current_binary);
    shrink(current_label);
    shrink(current_label8);
    current_binary = nullptr;
    current_label = nullptr;
    current_label8 = nullptr;
    capacity = 0;
}

void extract_binary_facets(const std::vector<std::string>& paths, int32_t width,
                           int32_t height, int32_t count, const uint8_t* selection,
                           FacetSet& lists) {
    check_sides(width, height, count, kBinaryFacetMaxSide);
    count = paths_count(paths, count);
    SelectionBits bits(width, height, count);
    ObjectBox box = ObjectBox::empty(width, height, count);
    load_selection(paths, count, selection, bits, box, width, height);
    if (box.is_empty()) fatal_error("no object.");
    MaskTriangulator w;
    w.callback = append_binary_facet;
    sweep_lists(
        box, lists, [&](int32_t x, int32_t y, int32_t z) { return bits.at(x, y, z); },
        [&](const Sweep& s) { mask_work_alloc(w, s.a.hi + 1, s.b.hi + 1); },
        [&](int32_t a, int32_t b, int32_t, int32_t, int32_t, bool exposed) {
            w.rows[b][a] = exposed ? 0 : 1;
        },
        [&](int32_t a1, int32_t b1, int32_t a2, int32_t b2) { triangulate_mask(w, a1, b1, a2, b2); });
    mask_work_free(w);
}

void extract_label_facets(const std::vector<std::string>& paths, int32_t width,
                          int32_t height, int32_t count, const uint8_t* selection,
                          LabelFacetSet& lists) {
    extract_labelled<uint16_t>(paths, width, height, count, selection, lists,
                               append_label_facet);
}

void extract_label_facets8(const std::vector<std::string>& paths, int32_t width,
                           int32_t height, int32_t count, const uint8_t* selection,
                           LabelFacetSet8& lists) {
    extract_labelled<uint8_t>(paths, width, height, count, selection, lists,
                              append_label_facet8);
}
