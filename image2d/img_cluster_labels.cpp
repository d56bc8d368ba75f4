// img_cluster_labels_linked, img_cluster_labels_rooted: the 4-connected clusters of the pixels
// of a grey image whose value a range list selects. Prints the number of records (clusters
// plus the background) and one line per record, the background first, then the clusters from
// the largest to the smallest, each with its pixel count and bounding box; with an output path
// it also writes a label image in which every pixel holds the rank of its cluster (0 for the
// background, 65535 for ranks above it).
//
// Two builds of one tool. The linked build keeps a link table (0 marks a root) and its counts
// beside it, refuses an image without object pixels and prints the record count before the
// image is written; the rooted build keeps the signed table whose roots hold their negated
// pixel counts (at most 2^31 pixels per cluster and for the background), reports an image
// without object pixels as the background alone, and prints everything after the image.
//
// Strategy: one scan labels the image with union-find, row by row and run by run: a run of
// object pixels starts a new label when the pixel above its first pixel is background, else
// it takes the root of that pixel's label; every further pixel above it whose set differs
// joins the run's current set to its own. Counts and boxes are kept per root and merged with
// the sets, so the table is complete after the one scan. The label image needs a second scan,
// which replays the label creation of the first (common/label_replay.h) with the ranks in the
// row buffer; no label image is ever held.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bit_plane_volume.h"
#include "cluster_root.h"
#include "error/error.h"
#include "image_frame.h"
#include "label_replay.h"
#include "lists/label_root.h"
#include "output_scale.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

#ifdef ROOTED_TABLE
constexpr bool kRooted = true;
constexpr const char* kUsage = "usage : img_cluster_labels_rooted TIFF rangeList {TIFF}";
constexpr const char* kNoRow = "memory allocation error.";
constexpr const char* kNoTable = "memory re-allocation error.";
constexpr const char* kNoRecords = "memory allocation error.";
#else
constexpr bool kRooted = false;
constexpr const char* kUsage = "usage : img_cluster_labels_linked TIFF rangeList {TIFF}";
constexpr const char* kNoRow = "no allocatable memory for last.";
constexpr const char* kNoTable = "no allocatable memory for link.";
constexpr const char* kNoRecords = "no allocatable memory for cluster.";
#endif

constexpr uint32_t kLinkLimit = 0x3fffffff;         // labels of the linked build
constexpr uint64_t kRecordLimit = 357913942;        // records of the linked build
constexpr int64_t kLargestCluster = INT64_C(1) << 31;  // pixels per set, rooted build

template <class Action>
void or_fail(const char* message, Action action) {
    try {
        action();
    } catch (const std::bad_alloc&) {
        fatal_error(message);
    } catch (const std::length_error&) {
        fatal_error(message);
    }
}

// A box in image coordinates (empty while xmax < xmin).
struct PlaneBox {
    int32_t xmin = INT32_MAX, ymin = INT32_MAX, xmax = INT32_MIN, ymax = INT32_MIN;

    bool empty() const { return xmax < xmin; }
    void widen_run(int32_t x0, int32_t x1, int32_t y) {
        xmin = std::min(xmin, x0);
        xmax = std::max(xmax, x1);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    void widen(const PlaneBox& o) {
        if (o.empty()) return;
        widen_run(o.xmin, o.xmax, o.ymin);
        ymax = std::max(ymax, o.ymax);
    }
};

// The union-find table of the linked build: 0 marks a root, any other entry is the parent;
// the pixel counts of the roots beside it.
class LinkTable {
public:
    LinkTable() : parent_(1, 0), count_(1, 0) {}
    uint32_t labels() const { return static_cast<uint32_t>(parent_.size()); }
    uint32_t root(uint32_t label) { return label_find_root(parent_.data(), label); }
    bool is_root(uint32_t label) const { return parent_[label] == 0; }
    uint32_t create() {
        if (parent_.size() >= kLinkLimit) fatal_error("too many links.");
        or_fail(kNoTable, [&] {
            parent_.push_back(0);
            count_.push_back(0);
        });
        return labels() - 1;
    }
    // Root `child` joins root `root`.
    void join(uint32_t child, uint32_t root) {
        parent_[child] = root;
        count_[root] += count_[child];
    }
    void add(uint32_t root, int64_t pixels) { count_[root] += static_cast<uint64_t>(pixels); }
    uint64_t count(uint32_t root) const { return count_[root]; }
    // Larger sets first (by their unsigned counts).
    int compare(uint32_t a, uint32_t b) const { return compare_hole_count(count_[a], count_[b]); }
    // The table's entries, overwritten with the final labels once ranked.
    uint32_t* finals() { return parent_.data(); }
    void set_final(uint32_t label, uint32_t rank) { parent_[label] = rank; }
    void shrink() {}

private:
    std::vector<uint32_t> parent_;
    std::vector<uint64_t> count_;
};

// The table of the rooted build: a root's entry is minus its pixel count, any other entry
// the parent. Entry 0 counts the background.
class SizeTable {
public:
    SizeTable() : entry_(1, 0) {}
    uint32_t labels() const { return static_cast<uint32_t>(entry_.size()); }
    uint32_t root(uint32_t label) { return cluster_find_root(entry_.data(), label); }
    bool is_root(uint32_t label) const { return entry_[label] < 0 || label == 0; }
    uint32_t create() {
        if (entry_.size() >= static_cast<size_t>(INT32_MAX)) fatal_error(kNoTable);
        or_fail(kNoTable, [&] { entry_.push_back(0); });
        return labels() - 1;
    }
    void join(uint32_t child, uint32_t root) {
        const int64_t sum = int64_t(entry_[root]) + entry_[child];
        if (-sum > kLargestCluster - 1) fatal_error("too large cluster.");
        entry_[root] = static_cast<int32_t>(sum);
        entry_[child] = static_cast<int32_t>(root);
    }
    void add(uint32_t root, int64_t pixels) {
        const int64_t sum = int64_t(entry_[root]) - pixels;
        if (-sum > kLargestCluster - 1) fatal_error("too large cluster.");
        entry_[root] = static_cast<int32_t>(sum);
    }
    uint64_t count(uint32_t root) const { return static_cast<uint64_t>(-int64_t(entry_[root])); }
    // Larger sets first (by their negated counts as signed values).
    int compare(uint32_t a, uint32_t b) const { return compare_cluster_size(entry_.data(), a, b); }
    uint32_t* finals() { return reinterpret_cast<uint32_t*>(entry_.data()); }
    void set_final(uint32_t label, uint32_t rank) { entry_[label] = static_cast<int32_t>(rank); }

    // Gives memory back once the scan is over (the table no longer grows).
    void shrink() { or_fail(kNoTable, [&] { entry_.shrink_to_fit(); }); }

private:
    std::vector<int32_t> entry_;
};

#ifdef ROOTED_TABLE
using Table = SizeTable;
#else
using Table = LinkTable;
#endif

// One record: the background (record 0) or a cluster by rank.
struct Record {
    uint64_t count = 0;
    PlaneBox box;
};

// The first scan: the union-find table, the box of every root and the background's record.
struct Labelling {
    Table table;
    std::vector<PlaneBox> box{PlaneBox{}};
    Record background;
};

// Labels the runs of row y. `row` holds the labels stored for the row above (0 background);
// it is overwritten with this row's.
void label_row(const uint8_t* object, int32_t width, int32_t y, LabelRow& row,
               Labelling& state) {
    Table& table = state.table;
    int32_t x = 0;
    int64_t object_pixels = 0;
    int32_t first_background = -1, last_background = -1;
    while (x < width) {
        if (!object[x]) {
            if (first_background < 0) first_background = x;
            last_background = x;
            row.store(x++, 0);
            continue;
        }
        const int32_t start = x;
        uint32_t above = row.above(x);
        uint32_t current;
        if (above != 0) {
            current = table.root(above);
        } else {
            current = table.create();
            or_fail(kNoTable, [&] { state.box.push_back(PlaneBox{}); });
        }
        row.store(x++, current);
        for (; x < width && object[x]; ++x) {
            const uint32_t up = row.above(x);
            if (up != 0 && up != above) {
                above = up;
                const uint32_t r = table.root(up);
                if (r != current) {
                    table.join(current, r);
                    state.box[r].widen(state.box[current]);
                    current = r;
                }
            }
            row.store(x, current);
        }
        table.add(current, x - start);
        state.box[current].widen_run(start, x - 1, y);
        object_pixels += x - start;
    }
    if (first_background >= 0) {
        state.background.count += static_cast<uint64_t>(width - object_pixels);
        state.background.box.widen_run(first_background, last_background, y);
    }
}

// The object flags of row y.
void select_row(const uint16_t* values, const uint8_t* selected, int32_t width, uint8_t* object) {
    for (int32_t x = 0; x < width; ++x) object[x] = selected[values[x]];
}

Labelling label_image(const ImageRows& image, const RangeFlags& flags) {
    const int32_t width = image.width();
    Labelling state;
    LabelRow row(width, kNoRow);
    std::vector<uint8_t> object;
    or_fail(kNoRow, [&] { object.resize(static_cast<size_t>(width)); });
    for (int32_t y = 0; y < image.height(); ++y) {
        select_row(image.row(y), flags.data(), width, object.data());
        label_row(object.data(), width, y, row, state);
    }
    if (kRooted && state.background.count > static_cast<uint64_t>(kLargestCluster - 1))
        fatal_error("too large cluster.");
    return state;
}

// Ranks the clusters by decreasing size (equal sizes by their root label) and turns the table
// into the final labels: every label's entry becomes the rank of its cluster. Returns the
// records, the background first.
std::vector<Record> rank_clusters(Labelling& state) {
    Table& table = state.table;
    const uint32_t labels = table.labels();
    std::vector<uint32_t> roots;
    for (uint32_t l = 1; l < labels; ++l)
        if (table.is_root(l)) {
            if (!kRooted && roots.size() + 2 >= kRecordLimit) fatal_error("too many clusters.");
            or_fail(kNoRecords, [&] { roots.push_back(l); });
        }
    std::stable_sort(roots.begin(), roots.end(),
                     [&](uint32_t a, uint32_t b) { return table.compare(a, b) < 0; });

    std::vector<Record> records;
    or_fail(kNoRecords, [&] { records.resize(roots.size() + 1); });
    records[0] = state.background;
    for (size_t k = 0; k < roots.size(); ++k)
        records[k + 1] = Record{table.count(roots[k]), state.box[roots[k]]};
    std::vector<PlaneBox>().swap(state.box);

    // Every label's root, then the ranks: roots first hold their rank in a side table.
    std::vector<uint32_t> rank;
    or_fail(kNoRecords, [&] { rank.assign(labels, 0); });
    for (size_t k = 0; k < roots.size(); ++k) rank[roots[k]] = static_cast<uint32_t>(k + 1);
    for (uint32_t l = 1; l < labels; ++l) rank[l] = rank[table.root(l)];
    for (uint32_t l = 0; l < labels; ++l) table.set_final(l, rank[l]);
    return records;
}

// The second scan: writes every pixel's rank (0 background, at most 65535) into the image.
void write_ranks(ImageRows& image, const RangeFlags& flags, const uint32_t* finals,
                 uint32_t labels) {
    const int32_t width = image.width();
    LabelRow row(width, kNoRow);
    LabelReplay replay(finals, labels, 1);
    for (int32_t y = 0; y < image.height(); ++y) {
        uint16_t* values = image.row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (!flags[values[x]]) {
                row.store(x, 0);
                values[x] = 0;
                continue;
            }
            values[x] = static_cast<uint16_t>(std::min<uint32_t>(replay.take(row, x), 65535));
        }
    }
}

void print_count(size_t records) {
    if (kRooted)
        std::printf("%ld\n", static_cast<long>(records));
    else
        std::printf("%llu\n", static_cast<unsigned long long>(records));
}

void print_records(const std::vector<Record>& records, int32_t width, int32_t height) {
    for (const Record& r : records) {
        PlaneBox box = r.box;
        if (box.empty()) {
            if (kRooted)
                box = {width, height, -1, -1};
            else
                box = {width - 1, height - 1, 0, 0};
        }
        if (kRooted)
            std::printf("%lu\t%d\t%d\t%d\t%d\n", static_cast<unsigned long>(r.count), box.xmin,
                        box.ymin, box.xmax, box.ymax);
        else
            std::printf("%llu\t%u\t%u\t%u\t%u\n", static_cast<unsigned long long>(r.count),
                        static_cast<unsigned>(box.xmin), static_cast<unsigned>(box.ymin),
                        static_cast<unsigned>(box.xmax), static_cast<unsigned>(box.ymax));
    }
}

int run(int argc, char** argv) {
    expect_arguments(argc, 2, 3, kUsage);
    const char* output = argc == 4 ? argv[3] : nullptr;
    const RangeFlags flags = object_selection(argv[2]);
    ImageRows image = read_tiff_image(argv[1]);

    Labelling state = label_image(image, flags);
    if (!kRooted && state.table.labels() == 1) fatal_error("no object area.");
    state.table.shrink();
    const std::vector<Record> records = rank_clusters(state);

    if (!kRooted) print_count(records.size());
    if (output) {
        write_ranks(image, flags, state.table.finals(), state.table.labels());
        write_tiff(output, image.width(), image.height(), output_bits_for(records.size() - 1),
                   image);
    }
    if (kRooted) print_count(records.size());
    print_records(records, image.width(), image.height());
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_with_allocation_message(run, argc, argv, kNoRow); }
