#include "render/voxel_facets.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "platform/ordered_work.h"
#include "render/label_triangulator.h"
#include "render/mask_triangulator.h"
#include "render/slice_volume.h"
#include "render/trigon_set.h"
#include "tiff/tiff_read.h"

namespace {

constexpr const char* kNoImageMemory = "image memory allocation error.";
constexpr size_t kFacetGrowth = 0x100000;
constexpr const char* kNoFacetMemory = "facet memory allocation error.";

// What an extraction reports when it finds nothing selected or cannot grow a list.
struct ExtractMessages {
    const char* no_object;
    const char* no_memory;
};
constexpr ExtractMessages kFacetMessages{"no object.", kNoFacetMemory};
constexpr ExtractMessages kTrigonMessages{"no solid object.", "trigon memory allocation error."};

// The list being filled, its plane and its capacity (one of the four lists is current), and
// the message for a list that cannot grow. The six lists are filled on threads of their own,
// each with its own current list.
thread_local FacetList* current_binary = nullptr;
thread_local LabelFacetList* current_label = nullptr;
thread_local LabelFacetList8* current_label8 = nullptr;
thread_local TrigonList* current_trigon = nullptr;
thread_local uint16_t current_plane = 0;
thread_local size_t capacity = 0;
thread_local const char* growth_failure = kNoFacetMemory;

template <class Record>
void make_current(FacetListOf<Record>& list);
template <>
void make_current(FacetList& list) { current_binary = &list; }
template <>
void make_current(LabelFacetList& list) { current_label = &list; }
template <>
void make_current(LabelFacetList8& list) { current_label8 = &list; }
template <>
void make_current(TrigonList& list) { current_trigon = &list; }

template <class Record>
void append(FacetListOf<Record>& list, const Record& record) {
    if (list.size() == capacity) {
        // Geometric growth, so that long lists are not copied again for every step.
        capacity += std::max(kFacetGrowth, capacity / 2);
        try {
            list.reserve(capacity);
        } catch (const std::bad_alloc&) {
            fatal_error(growth_failure);
        } catch (const std::length_error&) {
            fatal_error(growth_failure);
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
        fatal_error(growth_failure);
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

// The selection of the voxels of one plane of a sweep, a row of `width` cells per b from
// s.b.lo (column a - s.a.lo), and the exposed cells of the plane.
struct PlaneCells {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> selected, before, exposed;
    std::vector<uint8_t> columns;  // per column a: whether any cell of it is exposed

    void resize(const Sweep& s) {
        width = s.a.hi - s.a.lo + 1;
        height = s.b.hi - s.b.lo + 1;
        const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
        try {
            selected.assign(cells, 0);
            before.assign(cells, 0);
            exposed.assign(cells, 0);
            columns.assign(static_cast<size_t>(width), 0);
        } catch (const std::bad_alloc&) {
            fatal_error("work memory allocation error.");
        }
    }
    uint8_t* row(std::vector<uint8_t>& plane, int32_t b) {
        return plane.data() + static_cast<size_t>(b) * static_cast<size_t>(width);
    }
};

// Fills list `list` within the box: visits its planes in order (ascending for the minus
// lists, descending for the plus lists). For each plane, sweeper.fill(axis, k, sweep, cells)
// writes the selected voxels into cells.selected; a cell is exposed when its voxel is
// selected and the voxel of the plane visited before (none before the first) is not.
// sweeper.mark(b, exposed row) writes one grid row of the plane (columns s.a.lo..s.a.hi), and
// every plane with exposed cells is triangulated on the window of those cells
// (sweeper.triangulate) with its corner plane current.
template <class Record, class Sweeper>
void sweep_list(int list, const ObjectBox& box, FacetListOf<Record>& out, Sweeper& sweeper) {
    PlaneCells cells;
    FacetListOf<Record>().swap(out);
    make_current(out);
    capacity = 0;
    const Sweep s = sweep_of(list, box);
    const int axis = list / 2;
    const bool plus = list % 2 == 1;
    sweeper.prepare(s);
    cells.resize(s);
    for (int32_t i = 0; i <= s.plane.hi - s.plane.lo; ++i) {
        const int32_t k = plus ? s.plane.hi - i : s.plane.lo + i;
        sweeper.fill(axis, k, s, cells);
        int32_t bmin = cells.height, bmax = -1;
        std::fill(cells.columns.begin(), cells.columns.end(), uint8_t{0});
        uint8_t* columns = cells.columns.data();
        for (int32_t b = 0; b < cells.height; ++b) {
            const uint8_t* now = cells.row(cells.selected, b);
            const uint8_t* before = cells.row(cells.before, b);
            uint8_t* exposed = cells.row(cells.exposed, b);
            uint8_t any = 0;
            for (int32_t a = 0; a < cells.width; ++a) {
                const uint8_t e = now[a] & static_cast<uint8_t>(~before[a]) & 1;
                exposed[a] = e;
                columns[a] |= e;
                any |= e;
            }
            sweeper.mark(s.b.lo + b, exposed);
            if (!any) continue;
            bmin = std::min(bmin, b);
            bmax = b;
        }
        cells.selected.swap(cells.before);
        if (bmax < 0) continue;
        int32_t amin = 0, amax = cells.width - 1;
        while (!columns[amin]) ++amin;
        while (!columns[amax]) --amax;
        current_plane = u16(plus ? k + 1 : k);
        sweeper.triangulate(s.a.lo + amin, s.b.lo + bmin, s.a.lo + amax, s.b.lo + bmax);
    }
    shrink_facet_list();
}

// Fills the six lists, each on a thread of its own with a sweeper of its own.
template <class Record, class MakeSweeper>
void sweep_lists(const ObjectBox& box, FacetSetOf<Record>& lists, const ExtractMessages& messages,
                 MakeSweeper make_sweeper) {
    run_in_item_order(6, 6, [&](size_t list, unsigned) {
        growth_failure = messages.no_memory;
        auto sweeper = make_sweeper();
        sweep_list(int(list), box, lists[list], sweeper);
    });
}

// The selection of the binary extractor: one bit per voxel, the byte of (x, y) in the group
// of eight slices z / 8 holding bit z % 8; and, for the planes across x, the same bytes
// transposed so that a plane of constant x is read row after row.
class SelectionBits {
public:
    SelectionBits(int32_t width, int32_t height, int32_t depth)
        : width_(width), height_(height), groups_((std::max(depth, 0) + 7) / 8) {
        const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (plane != 0 && size_t(groups_) > std::numeric_limits<size_t>::max() / plane)
            fatal_error(kNoImageMemory);
        try {
            bytes_.assign(size_t(groups_) * plane, 0);
        } catch (const std::bad_alloc&) {
            fatal_error(kNoImageMemory);
        } catch (const std::length_error&) {
            fatal_error(kNoImageMemory);
        }
    }
    // The bytes of row y of the group of slice z, for setting its bits.
    uint8_t* row_for(int32_t z, int32_t y) { return bytes_.data() + index(0, y, z >> 3); }

    // The bytes of row y of group g, over x.
    const uint8_t* row(int32_t g, int32_t y) const { return bytes_.data() + index(0, y, g); }
    // The bytes of column x of group g, over y (after transpose()).
    const uint8_t* column(int32_t g, int32_t x) const {
        return transposed_.data() + (static_cast<size_t>(g) * width_ + x) * height_;
    }
    // Builds the transposed bytes, once.
    void transpose() {
        if (!transposed_.empty() || bytes_.empty()) return;
        try {
            transposed_.assign(bytes_.size(), 0);
        } catch (const std::bad_alloc&) {
            fatal_error(kNoImageMemory);
        }
        constexpr int32_t tile = 64;
        for (int32_t g = 0; g < groups_; ++g)
            for (int32_t y0 = 0; y0 < height_; y0 += tile)
                for (int32_t x0 = 0; x0 < width_; x0 += tile)
                    for (int32_t y = y0; y < std::min(height_, y0 + tile); ++y) {
                        const uint8_t* src = row(g, y);
                        for (int32_t x = x0; x < std::min(width_, x0 + tile); ++x)
                            transposed_[(static_cast<size_t>(g) * width_ + x) * height_ + y] = src[x];
                    }
    }

private:
    size_t index(int32_t x, int32_t y, int32_t g) const {
        return (static_cast<size_t>(g) * height_ + y) * width_ + x;
    }
    int32_t width_, height_, groups_;
    std::vector<uint8_t> bytes_, transposed_;
};

// The eight bits of a byte as eight bytes of 0 or 1 in memory order, lowest bit first.
struct SpreadBits {
    uint8_t bytes[256][8];
    constexpr SpreadBits() : bytes() {
        for (int v = 0; v < 256; ++v)
            for (int i = 0; i < 8; ++i) bytes[v][i] = (v >> i) & 1;
    }
    const uint8_t* operator[](uint8_t v) const { return bytes[v]; }
};
constexpr SpreadBits kSpreadBits;

// Writes the selection of plane k of the sweep's axis into cells.selected, from the bits.
void fill_from_bits(const SelectionBits& bits, int axis, int32_t k, const Sweep& s,
                    PlaneCells& cells) {
    if (axis == 2) {  // (a, b) = (x, y), z = k
        const int32_t g = k >> 3, bit = k & 7;
        for (int32_t b = 0; b < cells.height; ++b) {
            const uint8_t* src = bits.row(g, s.b.lo + b) + s.a.lo;
            uint8_t* dst = cells.row(cells.selected, b);
            for (int32_t a = 0; a < cells.width; ++a) dst[a] = (src[a] >> bit) & 1;
        }
    } else if (axis == 1) {  // (a, b) = (z, x), y = k: each byte holds eight cells of a row
        for (int32_t b = 0; b < cells.height; ++b) {
            uint8_t* dst = cells.row(cells.selected, b) - s.a.lo;  // indexed by z
            const int32_t x = s.b.lo + b;
            for (int32_t g = s.a.lo >> 3; g <= s.a.hi >> 3; ++g) {
                const uint8_t byte = bits.row(g, k)[x];
                const int32_t z0 = std::max(8 * g, s.a.lo), z1 = std::min(8 * g + 7, s.a.hi);
                if (z0 == 8 * g && z1 == 8 * g + 7) {
                    std::memcpy(dst + z0, kSpreadBits[byte], 8);
                } else {
                    for (int32_t z = z0; z <= z1; ++z) dst[z] = (byte >> (z & 7)) & 1;
                }
            }
        }
    } else {  // (a, b) = (y, z), x = k
        for (int32_t b = 0; b < cells.height; ++b) {
            const int32_t z = s.b.lo + b;
            const uint8_t* src = bits.column(z >> 3, k) + s.a.lo;
            uint8_t* dst = cells.row(cells.selected, b);
            const int bit = z & 7;
            for (int32_t a = 0; a < cells.width; ++a) dst[a] = (src[a] >> bit) & 1;
        }
    }
}

// Reads slice z into the selection bits, widening the box to its selected voxels.
void load_selection_slice(const std::string& path, int32_t z, const uint8_t* selection,
                          SelectionBits& bits, ObjectBox& box, int32_t width, int32_t height) {
    ImageRows image;
    read_tiff(path, nullptr, nullptr, nullptr, &image, nullptr);
    const int32_t w = std::min(width, image.width()), h = std::min(height, image.height());
    for (int32_t y = 0; y < h; ++y) {
        const uint16_t* row = image.row(y);
        uint8_t* byte = bits.row_for(z, y);
        const int bit = z & 7;
        uint8_t any = 0;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t s = selection[row[x]] != 0;
            byte[x] |= static_cast<uint8_t>(s << bit);
            any |= s;
        }
        if (!any) continue;
        int32_t first = 0, last = w - 1;
        while (!selection[row[first]]) ++first;
        while (!selection[row[last]]) --last;
        box.widen(first, last, y, z);
    }
}

// Reads every slice into the selection bits and returns the box of the selected voxels. The
// groups of eight slices (which share their bytes) are read on several threads.
ObjectBox load_selection(const std::vector<std::string>& paths, int32_t count,
                         const uint8_t* selection, SelectionBits& bits, int32_t width,
                         int32_t height) {
    const int32_t groups = (count + 7) / 8;
    std::vector<ObjectBox> boxes(size_t(groups), ObjectBox::empty(width, height, count));
    const uint64_t slice_bytes = 2 * uint64_t(width) * uint64_t(height);
    run_in_item_order(size_t(groups), std::min(8u, worker_count(size_t(groups), slice_bytes)),
                      [&](size_t g, unsigned) {
                          const int32_t first = int32_t(8 * g);
                          for (int32_t z = first; z < std::min(count, first + 8); ++z)
                              load_selection_slice(paths[size_t(z)], z, selection, bits,
                                                   boxes[g], width, height);
                      });
    ObjectBox box = ObjectBox::empty(width, height, count);
    for (const ObjectBox& b : boxes) box.widen(b);
    return box;
}

// Stops before any slice is read when the stack's corners do not fit the triangulator.
void check_sides(int32_t width, int32_t height, int32_t count, int32_t limit) {
    if (width > limit || height > limit || count > limit) fatal_error(kGridTooLarge);
}

int32_t paths_count(const std::vector<std::string>& paths, int32_t count) {
    return static_cast<int32_t>(std::min<size_t>(paths.size(), size_t(std::max(count, 0))));
}

// The sweeps of the labelled extractors: selections and labels from the volume's values.
template <class Sample>
class LabelSweeper {
public:
    // labels: the label of each value (65536 entries), or null to label faces by value.
    LabelSweeper(const SliceVolumeOf<Sample>& volume, const uint8_t* selection,
                 LabelTriangleCallback callback, const int32_t* labels)
        : v_(volume.voxels()), selection_(selection), label_of_(labels) {
        w_.callback = callback;
    }
    LabelSweeper(LabelSweeper&&) = default;
    ~LabelSweeper() { label_work_free(w_); }

    void prepare(const Sweep& s) {
        label_work_alloc(w_, s.a.hi + 1, s.b.hi + 1);
        try {
            values_.assign(static_cast<size_t>(s.a.hi - s.a.lo + 1) * (s.b.hi - s.b.lo + 1), 0);
        } catch (const std::bad_alloc&) {
            fatal_error("work memory allocation error.");
        }
    }
    // Reads the values of plane k into values_ (rows b, columns a) in the order of the volume's
    // memory where the plane allows, and their selection into cells.selected.
    void fill(int axis, int32_t k, const Sweep& s, PlaneCells& cells) {
        a_lo_ = s.a.lo;
        b_lo_ = s.b.lo;
        width_ = cells.width;
        const int32_t na = cells.width, nb = cells.height;
        if (axis == 2) {  // (a, b) = (x, y): rows of slice k
            for (int32_t b = 0; b < nb; ++b)
                std::copy(v_[k][s.b.lo + b] + s.a.lo, v_[k][s.b.lo + b] + s.a.lo + na,
                          values_.data() + size_t(b) * na);
        } else if (axis == 1) {  // (a, b) = (z, x): row k of every slice
            for (int32_t a = 0; a < na; ++a) {
                const Sample* src = v_[s.a.lo + a][k] + s.b.lo;
                for (int32_t b = 0; b < nb; ++b) values_[size_t(b) * na + a] = src[b];
            }
        } else {  // (a, b) = (y, z): column k of every slice, read for a batch of planes
            if (k < batch_first_ || k >= batch_first_ + batch_planes_) load_batch(k, s, na, nb);
            const size_t cells_count = size_t(na) * size_t(nb), stride = size_t(batch_planes_);
            const Sample* src = batch_.data() + (k - batch_first_);
            for (size_t cell = 0; cell < cells_count; ++cell) values_[cell] = src[cell * stride];
        }
        const size_t cells_count = size_t(na) * size_t(nb);
        for (size_t i = 0; i < cells_count; ++i) cells.selected[i] = selection_[values_[i]] != 0;
    }
    void mark(int32_t b, const uint8_t* exposed) {
        uint8_t* row = w_.cells[b] + a_lo_;
        int32_t* labels = w_.labels[b] + a_lo_;
        const Sample* values = values_.data() + size_t(b - b_lo_) * width_;
        if (label_of_) {
            for (int32_t i = 0; i < width_; ++i) {
                row[i] = exposed[i] ^ 1;
                labels[i] = label_of_[values[i]];
            }
            return;
        }
        for (int32_t i = 0; i < width_; ++i) {
            row[i] = exposed[i] ^ 1;
            labels[i] = values[i];
        }
    }
    void triangulate(int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
        triangulate_label_mask(w_, a1, b1, a2, b2);
    }

private:
    // Reads the planes across x of the aligned block holding plane k (within the sweep's
    // planes) at once, so that each stretch of a voxel row is read once for all of them rather
    // than once per plane.
    void load_batch(int32_t k, const Sweep& s, int32_t na, int32_t nb) {
        const size_t plane = size_t(na) * size_t(nb);
        const size_t fit = std::max<size_t>(1, kBatchBytes / (plane * sizeof(Sample)));
        const int32_t planes = static_cast<int32_t>(std::min<size_t>(kBatchPlanes, fit));
        batch_first_ = std::max(s.plane.lo, k - (k % planes));
        batch_planes_ = std::min(planes, s.plane.hi + 1 - batch_first_);
        if (k >= batch_first_ + batch_planes_) batch_first_ = k, batch_planes_ = 1;
        try {
            batch_.resize(plane * size_t(batch_planes_));
        } catch (const std::bad_alloc&) {
            fatal_error("work memory allocation error.");
        }
        // Cell after cell, the batch's planes of each cell side by side.
        Sample* dst = batch_.data();
        for (int32_t b = 0; b < nb; ++b) {
            const Sample* const* rows = v_[s.b.lo + b];
            for (int32_t a = 0; a < na; ++a, dst += batch_planes_)
                std::copy(rows[s.a.lo + a] + batch_first_,
                          rows[s.a.lo + a] + batch_first_ + batch_planes_, dst);
        }
    }

    static constexpr size_t kBatchPlanes = 64 / sizeof(Sample);  // one cache line of a row
    static constexpr size_t kBatchBytes = size_t(64) << 20;

    const Sample* const* const* v_;
    const uint8_t* selection_;
    const int32_t* label_of_;
    LabelTriangulator w_;
    std::vector<Sample> values_;  // the values of the plane being swept
    std::vector<Sample> batch_;   // planes batch_first_ .. + batch_planes_ - 1 across x
    int32_t batch_first_ = 0, batch_planes_ = 0;
    int32_t a_lo_ = 0, b_lo_ = 0, width_ = 0;
};

// The sweeps of the binary extractor: selections from the bits.
class BinarySweeper {
public:
    explicit BinarySweeper(const SelectionBits& bits) : bits_(bits) {
        w_.callback = append_binary_facet;
    }
    BinarySweeper(BinarySweeper&&) = default;
    ~BinarySweeper() { mask_work_free(w_); }

    void prepare(const Sweep& s) { mask_work_alloc(w_, s.a.hi + 1, s.b.hi + 1); }
    void fill(int axis, int32_t k, const Sweep& s, PlaneCells& cells) {
        a_lo_ = s.a.lo;
        fill_from_bits(bits_, axis, k, s, cells);
    }
    void mark(int32_t b, const uint8_t* exposed) {
        uint8_t* row = w_.rows[b] + a_lo_;
        const int32_t n = w_.width - a_lo_;
        for (int32_t i = 0; i < n; ++i) row[i] = exposed[i] ^ 1;
    }
    void triangulate(int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
        triangulate_mask(w_, a1, b1, a2, b2);
    }

private:
    const SelectionBits& bits_;
    MaskTriangulator w_;
    int32_t a_lo_ = 0;
};

// How a labelled extraction labels its faces: by voxel value (labels null) or through a
// table of 65536 labels; whether the padding of smaller slices widens the box; and, when
// grey is given, the voxel values that clear it.
struct LabelRules {
    const int32_t* labels = nullptr;
    bool padding_in_box = false;
    const uint8_t* not_grey = nullptr;
    bool* grey = nullptr;
};

// Clears *rules.grey when any voxel of the volume has a value marked in rules.not_grey.
template <class Sample>
void check_grey(const SliceVolumeOf<Sample>& volume, const LabelRules& rules) {
    if (!rules.grey || !*rules.grey) return;
    for (int32_t z = 0; z < volume.depth(); ++z)
        for (int32_t y = 0; y < volume.height(); ++y) {
            const Sample* row = volume.row(z, y);
            for (int32_t x = 0; x < volume.width(); ++x)
                if (rules.not_grey[row[x]]) {
                    *rules.grey = false;
                    return;
                }
        }
}

template <class Sample, class Record>
void extract_labelled(const std::vector<std::string>& paths, int32_t width, int32_t height,
                      int32_t count, const uint8_t* selection, FacetSetOf<Record>& lists,
                      LabelTriangleCallback callback, const ExtractMessages& messages,
                      const LabelRules& rules = LabelRules()) {
    check_sides(width, height, count, kLabelFacetMaxSide);
    count = paths_count(paths, count);
    ObjectBox box = ObjectBox::empty(width, height, count);
    const SliceVolumeOf<Sample> volume = load_slice_volume_as<Sample>(
        paths, width, height, count, selection, box, kNoImageMemory, rules.padding_in_box);
    if (box.is_empty()) fatal_error(messages.no_object);
    check_grey(volume, rules);
    sweep_lists(box, lists, messages, [&] {
        return LabelSweeper<Sample>(volume, selection, callback, rules.labels);
    });
}

void extract_binary(const std::vector<std::string>& paths, int32_t width, int32_t height,
                    int32_t count, const uint8_t* selection, FacetSet& lists,
                    const ExtractMessages& messages) {
    check_sides(width, height, count, kBinaryFacetMaxSide);
    count = paths_count(paths, count);
    SelectionBits bits(width, height, count);
    const ObjectBox box = load_selection(paths, count, selection, bits, width, height);
    if (box.is_empty()) fatal_error(messages.no_object);
    if (box.xmin <= box.xmax) bits.transpose();
    sweep_lists(box, lists, messages, [&] { return BinarySweeper(bits); });
}

// The triangle callback of the coloured trigon extractor: the label is the packed colour.
void append_trigon(int a0, int b0, int a1, int b1, int a2, int b2, int32_t label) {
    append(*current_trigon,
           TrigonRecord{u16(a0), u16(b0), u16(a1), u16(b1), u16(a2), u16(b2), current_plane,
                        static_cast<uint8_t>(label & 0xFF),
                        static_cast<uint8_t>((label >> 8) & 0xFF),
                        static_cast<uint8_t>((label >> 16) & 0xFF), 0});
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
    shrink(current_trigon);
    current_binary = nullptr;
    current_label = nullptr;
    current_label8 = nullptr;
    current_trigon = nullptr;
    capacity = 0;
}

void extract_binary_facets(const std::vector<std::string>& paths, int32_t width,
                           int32_t height, int32_t count, const uint8_t* selection,
                           FacetSet& lists) {
    extract_binary(paths, width, height, count, selection, lists, kFacetMessages);
}

void extract_label_facets(const std::vector<std::string>& paths, int32_t width,
                          int32_t height, int32_t count, const uint8_t* selection,
                          LabelFacetSet& lists) {
    extract_labelled<uint16_t>(paths, width, height, count, selection, lists,
                               append_label_facet, kFacetMessages);
}

void extract_label_facets8(const std::vector<std::string>& paths, int32_t width,
                           int32_t height, int32_t count, const uint8_t* selection,
                           LabelFacetSet8& lists) {
    extract_labelled<uint8_t>(paths, width, height, count, selection, lists,
                              append_label_facet8, kFacetMessages);
}

void extract_trigons_color(const std::vector<std::string>& paths, int32_t width, int32_t height,
                           int32_t count, const uint8_t* state, const uint8_t* red,
                           const uint8_t* green, const uint8_t* blue, bool* grey,
                           TrigonSet& lists) {
    std::vector<int32_t> colors(65536);
    std::vector<uint8_t> not_grey(65536);
    for (size_t v = 0; v < colors.size(); ++v) {
        colors[v] = red[v] + 256 * green[v] + 65536 * blue[v];
        not_grey[v] = state[v] != 0 && (red[v] != green[v] || red[v] != blue[v]);
    }
    LabelRules rules;
    rules.labels = colors.data();
    rules.padding_in_box = true;
    rules.not_grey = not_grey.data();
    rules.grey = grey;
    extract_labelled<uint16_t>(paths, width, height, count, state, lists, append_trigon,
                               kTrigonMessages, rules);
}

void extract_trigons_binary(const std::vector<std::string>& paths, int32_t width,
                            int32_t height, int32_t count, const uint8_t* selection,
                            BinaryTrigonSet& lists) {
    extract_binary(paths, width, height, count, selection, lists, kTrigonMessages);
}
