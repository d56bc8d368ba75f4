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
// joins the run's current set to its own. Sets join under their smaller label, so every root
// is the label of its cluster's first pixel in scan order, and counts and boxes are kept per
// root, so the table is complete after the one scan. The scan runs on strips of rows in
// parallel, each with labels of its own; the strips' tables are then put end to end and the
// sets that meet across each strip boundary joined, which gives the same clusters, ranks and
// order (equal sizes in the scan order of their first pixels) for any number of strips.
// The label image needs a second scan, which replays each strip's label creation
// (common/label_replay.h) with the ranks in the row buffer; no label image is ever held.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "cluster_root.h"
#include "error/error.h"
#include "image_frame.h"
#include "label_replay.h"
#include "lists/label_root.h"
#include "output_scale.h"
#include "platform/ordered_work.h"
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
    uint32_t parent(uint32_t label) const { return parent_[label]; }
    uint32_t create() {
        if (parent_.size() >= kLinkLimit) fatal_error("too many links.");
        or_allocation_failure(kNoTable, [&] {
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
    // Appends the labels 1.. of `other`, numbered from labels() on.
    void append(const LinkTable& other) {
        const uint32_t offset = labels() - 1;
        if (uint64_t(offset) + other.labels() > kLinkLimit) fatal_error("too many links.");
        or_allocation_failure(kNoTable, [&] {
            for (uint32_t l = 1; l < other.labels(); ++l) {
                parent_.push_back(other.parent_[l] ? other.parent_[l] + offset : 0);
                count_.push_back(other.count_[l]);
            }
        });
    }
    void reserve(size_t labels) {
        or_allocation_failure(kNoTable, [&] {
            parent_.reserve(labels);
            count_.reserve(labels);
        });
    }
    // The table's entries, overwritten with the final labels once ranked.
    uint32_t* finals() { return parent_.data(); }
    void set_final(uint32_t label, uint32_t rank) { parent_[label] = rank; }
    void release_counts() { std::vector<uint64_t>().swap(count_); }

private:
    std::vector<uint32_t> parent_;
    std::vector<uint64_t> count_;
};

// The table of the rooted build: a root's entry is minus its pixel count, any other entry
// the parent (cluster_root.h). The background is counted beside it.
class SizeTable {
public:
    SizeTable() : entry_(1, 0) {}
    uint32_t labels() const { return static_cast<uint32_t>(entry_.size()); }
    uint32_t root(uint32_t label) { return cluster_find_root(entry_.data(), label); }
    bool is_root(uint32_t label) const { return entry_[label] < 0; }
    uint32_t parent(uint32_t label) const { return static_cast<uint32_t>(entry_[label]); }
    uint32_t create() {
        if (entry_.size() >= static_cast<size_t>(INT32_MAX)) fatal_error(kNoTable);
        or_allocation_failure(kNoTable, [&] { entry_.push_back(0); });
        return labels() - 1;
    }
    void join(uint32_t child, uint32_t root) {
        entry_[root] = checked_sum(int64_t(entry_[root]) + entry_[child]);
        entry_[child] = static_cast<int32_t>(root);
    }
    void add(uint32_t root, int64_t pixels) {
        entry_[root] = checked_sum(int64_t(entry_[root]) - pixels);
    }
    uint64_t count(uint32_t root) const { return static_cast<uint64_t>(-int64_t(entry_[root])); }
    // Larger sets first (by their negated counts as signed values).
    int compare(uint32_t a, uint32_t b) const { return compare_cluster_size(entry_.data(), a, b); }
    void append(const SizeTable& other) {
        const uint32_t offset = labels() - 1;
        if (uint64_t(offset) + other.labels() > static_cast<uint64_t>(INT32_MAX))
            fatal_error(kNoTable);
        or_allocation_failure(kNoTable, [&] {
            for (uint32_t l = 1; l < other.labels(); ++l) {
                const int32_t e = other.entry_[l];
                entry_.push_back(e < 0 ? e : static_cast<int32_t>(e + offset));
            }
        });
    }
    void reserve(size_t labels) { or_allocation_failure(kNoTable, [&] { entry_.reserve(labels); }); }
    uint32_t* finals() { return reinterpret_cast<uint32_t*>(entry_.data()); }
    void set_final(uint32_t label, uint32_t rank) { entry_[label] = static_cast<int32_t>(rank); }
    void release_counts() {}

    // A negated count that stays in the signed range (at most 2^31 pixels).
    static int32_t checked_sum(int64_t negated) {
        if (negated < -kLargestCluster) fatal_error("too large cluster.");
        return static_cast<int32_t>(negated);
    }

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

// The labelling of rows y0 .. y1 - 1 (a strip of the image, labelled on its own): the
// union-find table, the box of every root, the background's record, and the labels of the
// strip's first and last rows for the joins across strip boundaries.
struct Labelling {
    int32_t y0 = 0, y1 = 0;
    Table table;
    std::vector<PlaneBox> box{PlaneBox{}};
    Record background;
    std::vector<uint32_t> first_row, last_row;

    // Joins the sets of the roots a and b under the smaller label, so that every set's root is
    // its first label in scan order, whatever the strips; returns the surviving root.
    uint32_t unite(uint32_t a, uint32_t b) {
        if (a == b) return a;
        if (b < a) std::swap(a, b);
        table.join(b, a);
        box[a].widen(box[b]);
        return a;
    }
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
            or_allocation_failure(kNoTable, [&] { state.box.push_back(PlaneBox{}); });
        }
        row.store(x++, current);
        for (; x < width && object[x]; ++x) {
            const uint32_t up = row.above(x);
            if (up != 0 && up != above) {
                above = up;
                current = state.unite(current, table.root(up));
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
template <class Sample>
void select_row(const Sample* values, const uint8_t* selected, int32_t width, uint8_t* object) {
    for (int32_t x = 0; x < width; ++x) object[x] = selected[values[x]];
}

void copy_row_labels(const LabelRow& row, int32_t width, std::vector<uint32_t>& out) {
    or_allocation_failure(kNoRow, [&] { out.resize(static_cast<size_t>(width)); });
    for (int32_t x = 0; x < width; ++x) out[static_cast<size_t>(x)] = row.above(x);
}

template <class Image>
void label_strip(const Image& image, const RangeFlags& flags, Labelling& state) {
    const int32_t width = image.width();
    LabelRow row(width, kNoRow);
    std::vector<uint8_t> object;
    or_allocation_failure(kNoRow, [&] { object.resize(static_cast<size_t>(width)); });
    for (int32_t y = state.y0; y < state.y1; ++y) {
        select_row(image.row(y), flags.data(), width, object.data());
        label_row(object.data(), width, y, row, state);
        if (y == state.y0) copy_row_labels(row, width, state.first_row);
    }
    copy_row_labels(row, width, state.last_row);
}

// The row bounds of the strips: strip k holds rows bounds[k] .. bounds[k + 1] - 1. Strips of
// at least 256 rows, at most one per thread; the result does not depend on their number.
std::vector<int32_t> strip_bounds(int32_t width, int32_t height) {
    const uint64_t rows = static_cast<uint64_t>(std::max(height, 0));
    const unsigned count = worker_count(static_cast<size_t>(std::max<uint64_t>(1, rows / 256)),
                                        uint64_t(width) * 8 + 4096);
    std::vector<int32_t> bounds(count + 1);
    for (unsigned k = 0; k <= count; ++k) bounds[k] = static_cast<int32_t>(rows * k / count);
    return bounds;
}

// The strips' tables end to end in the first strip's labelling (strip k's label l becomes
// offset[k] + l), the sets that meet across each strip boundary joined.
Labelling merge_strips(std::vector<Labelling>& strips, std::vector<uint32_t>& offset,
                       int32_t width) {
    Labelling all = std::move(strips[0]);
    offset.assign(strips.size(), 0);
    size_t total = all.table.labels();
    for (size_t k = 1; k < strips.size(); ++k) total += strips[k].table.labels() - 1;
    all.table.reserve(total);
    or_allocation_failure(kNoTable, [&] { all.box.reserve(total); });
    for (size_t k = 1; k < strips.size(); ++k) {
        Labelling& s = strips[k];
        offset[k] = all.table.labels() - 1;
        all.table.append(s.table);
        or_allocation_failure(kNoTable, [&] { all.box.insert(all.box.end(), s.box.begin() + 1, s.box.end()); });
        all.background.count += s.background.count;
        all.background.box.widen(s.background.box);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t up = all.last_row[static_cast<size_t>(x)];
            const uint32_t down = s.first_row[static_cast<size_t>(x)];
            if (up != 0 && down != 0)
                all.unite(all.table.root(up), all.table.root(offset[k] + down));
        }
        for (uint32_t& l : s.last_row)
            if (l != 0) l += offset[k];
        all.last_row = std::move(s.last_row);
        s = Labelling{};
    }
    return all;
}

template <class Image>
Labelling label_image(const Image& image, const RangeFlags& flags,
                      const std::vector<int32_t>& bounds, std::vector<uint32_t>& offset) {
    std::vector<Labelling> strips(bounds.size() - 1);
    for (size_t k = 0; k < strips.size(); ++k) {
        strips[k].y0 = bounds[k];
        strips[k].y1 = bounds[k + 1];
    }
    run_in_item_order(strips.size(), static_cast<unsigned>(strips.size()),
                      [&](size_t k, unsigned) { label_strip(image, flags, strips[k]); });
    Labelling all = merge_strips(strips, offset, image.width());
    if (kRooted && all.background.count > static_cast<uint64_t>(kLargestCluster))
        fatal_error("too large cluster.");
    return all;
}

// The roots in ascending label order, that is in the scan order of their first pixels.
std::vector<uint32_t> ascending_roots(const Table& table) {
    std::vector<uint32_t> roots;
    for (uint32_t l = 1; l < table.labels(); ++l)
        if (table.is_root(l)) {
            if (!kRooted && roots.size() + 2 >= kRecordLimit) fatal_error("too many clusters.");
            or_allocation_failure(kNoRecords, [&] { roots.push_back(l); });
        }
    return roots;
}

// The rank of each root (by its place in `roots`): by decreasing size, equal sizes in root
// order; a counting sort when the counts are small against their number.
std::vector<uint32_t> ranks_by_size(const Table& table, const std::vector<uint32_t>& roots) {
    const size_t n = roots.size();
    std::vector<uint32_t> rank;
    or_allocation_failure(kNoRecords, [&] { rank.resize(n); });
    uint64_t largest = 0;
    for (uint32_t r : roots) largest = std::max(largest, table.count(r));
    if (largest > 4 * uint64_t(n) + 4096) {
        std::vector<uint32_t> order;
        or_allocation_failure(kNoRecords, [&] { order.resize(n); });
        for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
            return table.compare(roots[a], roots[b]) < 0;
        });
        for (size_t k = 0; k < n; ++k) rank[order[k]] = static_cast<uint32_t>(k + 1);
        return rank;
    }
    std::vector<uint64_t> next;  // per count, from the largest down: the next rank to give
    or_allocation_failure(kNoRecords, [&] { next.assign(static_cast<size_t>(largest) + 2, 0); });
    for (uint32_t r : roots) ++next[static_cast<size_t>(largest - table.count(r)) + 1];
    for (size_t c = 1; c < next.size(); ++c) next[c] += next[c - 1];
    for (size_t i = 0; i < n; ++i)
        rank[i] = static_cast<uint32_t>(++next[static_cast<size_t>(largest - table.count(roots[i]))]);
    return rank;
}

// Ranks the clusters by decreasing size (equal sizes in the scan order of their first pixels)
// and turns the table into the final labels: every label's entry becomes the rank of its
// cluster. Returns the records, the background first.
std::vector<Record> rank_clusters(Labelling& state) {
    Table& table = state.table;
    const std::vector<uint32_t> roots = ascending_roots(table);
    const std::vector<uint32_t> rank = ranks_by_size(table, roots);

    std::vector<Record> records;
    or_allocation_failure(kNoRecords, [&] { records.resize(roots.size() + 1); });
    records[0] = state.background;
    for (size_t i = 0; i < roots.size(); ++i)
        records[rank[i]] = Record{table.count(roots[i]), state.box[roots[i]]};
    std::vector<PlaneBox>().swap(state.box);
    table.release_counts();

    // Every other label's parent is a smaller label (sets join under their smaller root), so
    // in ascending order its parent's entry already holds the final rank.
    const uint32_t* finals = table.finals();
    table.set_final(0, 0);
    for (uint32_t l = 1, i = 0; l < table.labels(); ++l)
        table.set_final(l, table.is_root(l) ? rank[i++] : finals[table.parent(l)]);
    return records;
}

// The second scan of rows y0 .. y1 - 1: writes every pixel's rank (0 background, at most
// 65535) into `ranks`, replaying the strip's label creation from label `first`. `ranks` may
// be `image` itself: each sample is read before its rank is stored.
template <class Image>
void write_ranks(const Image& image, ImageRows& ranks, const RangeFlags& flags,
                 const uint32_t* finals, uint32_t labels, uint32_t first, int32_t y0,
                 int32_t y1) {
    const int32_t width = image.width();
    LabelRow row(width, kNoRow);
    LabelReplay replay(finals, labels, first);
    for (int32_t y = y0; y < y1; ++y) {
        const auto* values = image.row(y);
        uint16_t* out = ranks.row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (!flags[values[x]]) {
                row.store(x, 0);
                out[x] = 0;
                continue;
            }
            out[x] = static_cast<uint16_t>(std::min<uint32_t>(replay.take(row, x), 65535));
        }
    }
}

// The output lines, formatted into one buffer and written in large blocks (the records can
// number millions); the bytes are those of the printf formats of each build.
class LinePrinter {
public:
    ~LinePrinter() { flush(); }
    template <class Integer>
    void number(Integer v, char after) {
        char* end = std::to_chars(at_, at_ + 24, v).ptr;
        *end++ = after;
        at_ = end;
        if (at_ > buffer_ + sizeof buffer_ - 256) flush();
    }
    void flush() {
        std::fwrite(buffer_, 1, static_cast<size_t>(at_ - buffer_), stdout);
        at_ = buffer_;
    }

private:
    char buffer_[1 << 16];
    char* at_ = buffer_;
};

void print_count(size_t records) {
    if (kRooted)
        std::printf("%ld\n", static_cast<long>(records));
    else
        std::printf("%llu\n", static_cast<unsigned long long>(records));
}

// Per record "%llu\t%u\t%u\t%u\t%u\n" (linked) or "%lu\t%d\t%d\t%d\t%d\n" (rooted).
void print_records(const std::vector<Record>& records, int32_t width, int32_t height) {
    LinePrinter out;
    for (const Record& r : records) {
        PlaneBox box = r.box;
        if (box.empty()) {
            if (kRooted)
                box = {width, height, -1, -1};
            else
                box = {width - 1, height - 1, 0, 0};
        }
        out.number(r.count, '\t');
        if (kRooted) {
            out.number(box.xmin, '\t');
            out.number(box.ymin, '\t');
            out.number(box.xmax, '\t');
            out.number(box.ymax, '\n');
        } else {
            out.number(static_cast<unsigned>(box.xmin), '\t');
            out.number(static_cast<unsigned>(box.ymin), '\t');
            out.number(static_cast<unsigned>(box.xmax), '\t');
            out.number(static_cast<unsigned>(box.ymax), '\n');
        }
    }
}

// The image the label image is written into: the input rows themselves when they are 16-bit,
// else a new image.
ImageRows& rank_image(ImageRows& image, ImageRows&) { return image; }
ImageRows& rank_image(const ImageRows8& image, ImageRows& spare) {
    or_allocation_failure(kNoRow, [&] { spare = ImageRows(image.width(), image.height()); });
    return spare;
}

template <class Image>
void label_and_report(Image& image, const RangeFlags& flags, const char* output) {
    std::vector<uint32_t> offset;  // of each strip's labels in the merged table
    const std::vector<int32_t> bounds = strip_bounds(image.width(), image.height());
    Labelling state = label_image(image, flags, bounds, offset);
    if (!kRooted && state.table.labels() == 1) fatal_error("no object area.");
    const std::vector<Record> records = rank_clusters(state);

    if (!kRooted) print_count(records.size());
    if (output) {
        ImageRows spare;
        ImageRows& ranks = rank_image(image, spare);
        const uint32_t* finals = state.table.finals();
        const uint32_t labels = state.table.labels();
        run_in_item_order(offset.size(), static_cast<unsigned>(offset.size()),
                          [&](size_t k, unsigned) {
                              write_ranks(image, ranks, flags, finals, labels, offset[k] + 1,
                                          bounds[k], bounds[k + 1]);
                          });
        write_tiff(output, ranks.width(), ranks.height(), output_bits_for(records.size() - 1),
                   ranks);
    }
    if (kRooted) print_count(records.size());
    print_records(records, image.width(), image.height());
}

int run(int argc, char** argv) {
    expect_arguments(argc, 2, 3, kUsage);
    const char* output = argc == 4 ? argv[3] : nullptr;
    const RangeFlags flags = object_selection(argv[2]);
    // Images of up to 8 bits are held as bytes: half the memory, and the scan reads less.
    int32_t bits = 0;
    read_tiff(argv[1], nullptr, nullptr, &bits, nullptr, nullptr);
    if (bits <= 8) {
        ImageRows8 image;
        read_tiff8(argv[1], nullptr, nullptr, nullptr, &image, nullptr);
        label_and_report(image, flags, output);
    } else {
        ImageRows image = read_tiff_image(argv[1]);
        label_and_report(image, flags, output);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_with_allocation_message(run, argc, argv, kNoRow); }
