// img_hole_classify: divides the pixels of a grey image into four classes around the object
// (the pixels whose value a range list selects): 0 outside the object's convex hull, 1
// background inside the hull that 4-neighbour paths through background join to the image
// border, 2 enclosed holes, 3 the object. Prints the counts of classes 1 and 2, the number of
// holes and the count of class 3; with an output path it writes the classes as a 2-bit palette
// image (white, red, green, blue).
//
// Strategy: a first scan labels the background with 4-connectivity in a union-find table
// (label 1 is the outside: the row above the image and the column left of it; the right and
// bottom borders join it as the scan leaves them) and builds the two chains of the hull, one
// point pair per object row at the first and one past the last object column, kept convex as
// they grow. Every label whose set does not reach label 1 is a hole. A second scan over the
// object rows walks both chains row by row to find the hull's columns at the pixel centres and
// replays the first scan's label creation (common/label_replay.h), which only happens inside
// the hull, so every background pixel there meets its set's final label.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "error/error.h"
#include "image_frame.h"
#include "label_replay.h"
#include "lists/label_root.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage = "usage : img_hole_classify orgTIFF rangeList {newTIFF}";
constexpr const char* kNoMemory = "memory allocation error.";
constexpr const char* kNoGrowth = "memory re-allocation error.";
constexpr uint32_t kOutside = 1;

// A pixel corner: (x, y) is the top left corner of pixel (x, y).
struct Corner {
    int64_t x, y;
};

// One side of the hull as a chain of corners from the top down. The right side is kept
// mirrored (x negated), so both sides keep the same turn.
class HullChain {
public:
    // Appends p after removing the last corner while it does not lie strictly left of the line
    // from the corner before it to p (collinear corners go too).
    void add(Corner p) {
        while (points_.size() >= 2) {
            const Corner& q = points_[points_.size() - 1];
            const Corner& r = points_[points_.size() - 2];
            if ((q.y - p.y) * (r.x - p.x) < (q.x - p.x) * (r.y - p.y)) break;
            points_.pop_back();
        }
        or_allocation_failure(kNoMemory, [&] { points_.push_back(p); });
    }
    size_t size() const { return points_.size(); }
    const Corner& operator[](size_t i) const { return points_[i]; }

private:
    std::vector<Corner> points_;
};

// The segment of a chain that spans the current row, moved down the chain row by row.
class ChainWalk {
public:
    explicit ChainWalk(const HullChain& chain) : chain_(chain) {}

    // Moves on by one corner when the segment's end lies at or above row y; call once per row
    // from the first object row on.
    void advance_to(int64_t y) {
        if (chain_[end_].y > y || end_ + 1 >= chain_.size()) return;
        start_ = end_++;
        const Corner& a = chain_[start_];
        const Corner& b = chain_[end_];
        slope_ = static_cast<double>(b.x - a.x) / static_cast<double>(b.y - a.y);
    }
    // The chain's x at height z.
    double x_at(double z, double offset) const {
        const Corner& a = chain_[start_];
        return static_cast<double>(a.x) + offset + (z - static_cast<double>(a.y)) * slope_;
    }
    const Corner& start() const { return chain_[start_]; }
    double slope() const { return slope_; }

private:
    const HullChain& chain_;
    size_t start_ = 0, end_ = 0;
    double slope_ = 0;
};

// What the first scan finds.
struct Background {
    std::vector<uint32_t> link{0, 0};  // 0 marks a root; label 1 is the outside
    HullChain left, right;
    int32_t first_row = -1, last_row = -1;
    uint64_t holes = 0;

    uint32_t root(uint32_t label) { return label_find_root(link.data(), label); }
    // The set of `label` (0: an object pixel, nothing) joins the outside; a set that is the
    // outside already stays as it is.
    void join_outside(uint32_t label) {
        if (label == 0) return;
        const uint32_t r = root(label);
        if (r != kOutside) link[r] = kOutside;
    }
    uint32_t create() {
        if (link.size() >= UINT32_MAX) fatal_error(kNoGrowth);
        or_allocation_failure(kNoGrowth, [&] { link.push_back(0); });
        return static_cast<uint32_t>(link.size() - 1);
    }
};

// The label of a background pixel from those above (u) and to the left (l), joining their
// sets when both are background.
uint32_t background_label(Background& state, uint32_t u, uint32_t l) {
    if (u != 0) {
        uint32_t ru = state.root(u);
        if (l != 0) {
            const uint32_t rl = state.root(l);
            if (rl != ru) {
                if (rl == kOutside) {
                    state.link[ru] = kOutside;
                    ru = kOutside;
                } else {
                    state.link[rl] = ru;
                }
            }
        }
        return ru;
    }
    return l != 0 ? state.root(l) : state.create();
}

Background scan_background(const ImageRows& image, const RangeFlags& flags, LabelRow& row) {
    const int32_t width = image.width(), height = image.height();
    Background state;
    row.fill(kOutside);
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* values = image.row(y);
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < width; ++x) {
            if (flags[values[x]]) {
                row.store(x, 0);
                if (first < 0) first = x;
                last = x;
            } else {
                row.store(x, background_label(state, row.above(x), row.left(x)));
            }
        }
        if (first < 0) continue;
        state.left.add({first, y});
        state.left.add({first, y + 1});
        state.right.add({-int64_t(last), y});
        state.right.add({-int64_t(last), y + 1});
        // The right border is outside; the first object row meets it through the row above.
        if (state.first_row >= 0 && width > 1) state.join_outside(row.above(width - 1));
        if (state.first_row < 0) state.first_row = y;
        state.last_row = y;
    }
    return state;
}

// Joins the bottom row's sets to the outside and turns the table into final labels for labels
// 2 and up: 1 for a set joined to the outside, a hole's root label for a hole. (Label 1 keeps
// its root entry 0: it is never handed out by the replay, and a self-parent would loop.)
void resolve_holes(Background& state, const LabelRow& row, int32_t width, int32_t height) {
    if (height > 1)
        for (int32_t x = width - 1; x >= 1; --x) state.join_outside(row.above(x));
    const uint32_t labels = static_cast<uint32_t>(state.link.size());
    for (uint32_t l = 2; l < labels; ++l)
        if (state.link[l] != 0) state.link[l] = state.root(l);
    for (uint32_t l = 2; l < labels; ++l)
        if (state.link[l] == 0) {
            state.link[l] = l;
            ++state.holes;
        }
}

struct ClassCounts {
    uint64_t border = 0, hole = 0, object = 0;
};

// The second scan: every pixel of the object rows becomes its class (0 outside the hull, 1
// background joined to the border, 2 hole, 3 object).
ClassCounts classify(ImageRows& image, const RangeFlags& flags, Background& state,
                     LabelRow& row) {
    const int32_t width = image.width();
    ClassCounts counts;
    row.fill(kOutside);
    LabelReplay replay(state.link.data(), static_cast<uint32_t>(state.link.size()), 2);
    ChainWalk left(state.left), right(state.right);
    for (int32_t y = state.first_row; y <= state.last_row; ++y) {
        left.advance_to(y);
        right.advance_to(y);
        const double z = y + 0.5;
        // A pixel whose centre lies on the hull's boundary belongs to the hull.
        const double a_real = left.x_at(z, 0.499999999);
        const double b_real = -static_cast<double>(right.start().x) + 1.500000001 +
                              (z - static_cast<double>(right.start().y)) * -right.slope();
        const int32_t a = static_cast<int32_t>(std::clamp(a_real, 0.0, double(width)));
        const int32_t b = static_cast<int32_t>(std::clamp(b_real, double(a), double(width)));
        uint16_t* values = image.row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (x < a || x >= b) {
                row.store(x, kOutside);
                values[x] = 0;
            } else if (flags[values[x]]) {
                row.store(x, 0);
                values[x] = 3;
                ++counts.object;
            } else if (replay.take(row, x) == kOutside) {
                values[x] = 1;
                ++counts.border;
            } else {
                values[x] = 2;
                ++counts.hole;
            }
        }
    }
    return counts;
}

void clear_rows(ImageRows& image, int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) std::fill(image.row(y), image.row(y) + image.width(), 0);
}

int run(int argc, char** argv) {
    expect_arguments(argc, 2, 3, kUsage);
    const RangeFlags flags = object_selection(argv[2]);
    const char* output = argc == 4 ? argv[3] : nullptr;
    ImageRows image = read_tiff_image(argv[1]);
    const int32_t width = image.width(), height = image.height();

    LabelRow row(width, kNoMemory);
    Background state = scan_background(image, flags, row);
    if (state.first_row < 0) {
        if (output) {
            clear_rows(image, 0, height);
            write_tiff(output, width, height, 1, image);
        }
        std::printf("%lu\n%lu\t%lu\n%lu\n", 0ul, 0ul, 0ul, 0ul);
        return 0;
    }
    resolve_holes(state, row, width, height);
    const ClassCounts counts = classify(image, flags, state, row);
    if (output) {
        clear_rows(image, 0, state.first_row);
        clear_rows(image, state.last_row + 1, height);
        const ColorMap classes{{65535, 65535, 0, 0}, {65535, 0, 65535, 0}, {65535, 0, 0, 65535}};
        write_tiff_palette(output, width, height, 2, classes, image);
    }
    std::printf("%lu\n%lu\t%lu\n%lu\n", static_cast<unsigned long>(counts.border),
                static_cast<unsigned long>(counts.hole), static_cast<unsigned long>(state.holes),
                static_cast<unsigned long>(counts.object));
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_with_allocation_message(run, argc, argv, kNoMemory); }
