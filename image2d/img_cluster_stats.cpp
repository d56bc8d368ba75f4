// img_cluster_stats: the regional-maximum plateaus of a grey image, 4-connected sets of pixels
// of one non-zero value none of whose 4-neighbours is higher. Prints their number, then per
// plateau its value, pixel count, mean column and row and bounding box; with an output path it
// writes the image with every pixel outside the plateaus set to 0, at the input's depth.
//
// Strategy: a counting scan sizes the link table by the pixels that are higher than both their
// upper and their left neighbour (the only ones that create a label). A labelling scan keeps
// one row of values and labels (common/label_replay.h's layout) and labels equal-valued
// neighbours together in a union-find table in which label 1 is a sink: a set that touches a
// higher pixel, or is joined with one that does, ends under label 1 and is no plateau. The
// live roots then get record ids in ascending label order, and an output scan replays the
// label creation of the labelling scan to reach every pixel's id without a label image.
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

constexpr const char* kUsage = "usage : img_cluster_stats TIFF {TIFF}";
constexpr uint32_t kSink = 1;
constexpr uint64_t kLinkLimit = 0x3fffffff;
constexpr uint64_t kPlateauLimit = 0x7ffffff;

// n value-initialised entries, or `message` when they cannot be held.
template <class Vector>
void allocate(Vector& v, size_t n, const char* message) {
    or_allocation_failure(message, [&] { v.assign(n, typename Vector::value_type{}); });
}

// The row of values carried beside the label row: cell 0 the column left of the image, cell
// x + 1 column x; 0 stands for outside the image.
class ValueRow {
public:
    explicit ValueRow(int32_t width) { allocate(cells_, static_cast<size_t>(width) + 1, kNoLast); }
    void clear() { std::fill(cells_.begin(), cells_.end(), 0); }
    uint16_t above(int32_t x) const { return cells_[static_cast<size_t>(x) + 1]; }
    uint16_t left(int32_t x) const { return cells_[static_cast<size_t>(x)]; }
    void store(int32_t x, uint16_t v) { cells_[static_cast<size_t>(x) + 1] = v; }
    static constexpr const char* kNoLast = "no allocatable memory for last.";

private:
    std::vector<uint16_t> cells_;
};

struct PlateauRecord {
    uint16_t value = 0;
    uint64_t count = 0;
    double sum_x = 0, sum_y = 0;
    int32_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;

    void add(uint16_t v, int32_t x, int32_t y) {
        if (count == 0) {
            value = v;
            xmin = xmax = x;
            ymin = ymax = y;
        } else {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
        ++count;
        sum_x += x;
        sum_y += y;
    }
};

// The number of labels the labelling scan creates, plus 2 (labels 0 and 1).
uint32_t count_labels(const ImageRows& image, ValueRow& values) {
    uint64_t labels = 2;
    values.clear();
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint16_t* row = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x) {
            const uint16_t v = row[x];
            if (v > values.above(x) && v > values.left(x) && ++labels > kLinkLimit)
                fatal_error("too many links.");
            values.store(x, v);
        }
    }
    if (labels == 2) fatal_error("no non-zero value area.");
    return static_cast<uint32_t>(labels);
}

// The labelling scan over a table of `link.size()` labels, all roots.
void label_plateaus(const ImageRows& image, ValueRow& values, LabelRow& labels,
                    std::vector<uint32_t>& link) {
    uint32_t* table = link.data();
    auto drop = [table](uint32_t label) {
        if (label >= 2) table[label] = kSink;
    };
    uint32_t next = 2;
    values.clear();
    labels.fill(0);
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint16_t* row = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x) {
            const uint16_t v = row[x], up = values.above(x), left = values.left(x);
            const uint32_t ll = labels.left(x);
            uint32_t label = 0;
            if (v != 0) {
                const uint32_t r = label_find_root(table, labels.above(x));
                if (v < up) {
                    if (left <= v) drop(ll);
                } else if (v < left) {
                    drop(r);
                } else if (v == up && v > left) {
                    label = r;
                    drop(ll);
                } else if (v > up && v == left) {
                    label = ll;
                    drop(r);
                } else if (v > up && v > left) {
                    label = next < link.size() ? next++ : kSink;
                    drop(ll);
                    drop(r);
                } else if (r <= kSink) {  // v equals both neighbours
                    label = kSink;
                    drop(ll);
                } else if (ll <= kSink) {
                    label = kSink;
                    table[r] = kSink;
                } else {
                    label = r;
                    if (ll != r) table[ll] = r;
                }
            }
            values.store(x, v);
            labels.store(x, label);
        }
    }
}

// Turns the table into record ids: 2, 3, ... for the live plateaus in ascending root order,
// 0 for every label under the sink. Returns the number of plateaus.
uint64_t number_plateaus(std::vector<uint32_t>& link) {
    const uint32_t n = static_cast<uint32_t>(link.size());
    uint32_t* table = link.data();
    uint64_t ids = 2;
    std::vector<uint32_t> id;
    allocate(id, n, "no allocatable memory for link.");
    for (uint32_t l = 2; l < n; ++l) {
        if (table[l] == 0) {
            if (ids > kPlateauLimit) fatal_error("too many clusters.");
            id[l] = static_cast<uint32_t>(ids++);
        } else {
            table[l] = label_find_root(table, l);
        }
    }
    for (uint32_t l = 2; l < n; ++l) table[l] = table[l] == 0 ? id[l] : id[table[l]];
    table[0] = table[1] = 0;
    return ids - 2;
}

// The output scan: adds every plateau pixel to its record and, when `mask` is set, sets every
// other pixel to 0.
void measure_plateaus(ImageRows& image, ValueRow& values, LabelRow& labels,
                      const std::vector<uint32_t>& link, std::vector<PlateauRecord>& records,
                      bool mask) {
    LabelReplay replay(link.data(), static_cast<uint32_t>(link.size()), 2);
    values.clear();
    labels.fill(0);
    for (int32_t y = 0; y < image.height(); ++y) {
        uint16_t* row = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x) {
            const uint16_t v = row[x], up = values.above(x), left = values.left(x);
            uint32_t id = 0;
            if (v == 0 || v < up || v < left)
                id = 0;
            else if (v == up)
                id = labels.above(x);
            else if (v == left)
                id = labels.left(x);
            else
                id = replay.next_created();
            values.store(x, v);
            labels.store(x, id);
            if (id >= 2)
                records[id - 2].add(v, x, y);
            else if (mask)
                row[x] = 0;
        }
    }
}

int run(int argc, char** argv) {
    expect_arguments(argc, 1, 2, kUsage);
    const char* output = argc == 3 ? argv[2] : nullptr;
    int32_t bits = 0;
    ImageRows image = read_tiff_image(argv[1], &bits);

    ValueRow values(image.width());
    LabelRow labels(image.width(), ValueRow::kNoLast);
    std::vector<uint32_t> link;
    allocate(link, count_labels(image, values), "no allocatable memory for link.");
    label_plateaus(image, values, labels, link);
    const uint64_t plateaus = number_plateaus(link);
    std::printf("%llu\n", static_cast<unsigned long long>(plateaus));

    std::vector<PlateauRecord> records;
    allocate(records, static_cast<size_t>(plateaus), "no allocatable memory for cluster.");
    measure_plateaus(image, values, labels, link, records, output != nullptr);
    if (output) write_tiff(output, image.width(), image.height(), bits, image);
    for (const PlateauRecord& r : records) {
        std::printf("%lu\t", static_cast<unsigned long>(r.value));
        std::printf("%llu\t%lf\t%lf\t", static_cast<unsigned long long>(r.count),
                    r.sum_x / static_cast<double>(r.count), r.sum_y / static_cast<double>(r.count));
        std::printf("%u\t%u\t%u\t%u\n", static_cast<unsigned>(r.xmin),
                    static_cast<unsigned>(r.ymin), static_cast<unsigned>(r.xmax),
                    static_cast<unsigned>(r.ymax));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "no allocatable memory for cluster.");
}
