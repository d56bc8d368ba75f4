#include "gif/gif_frame.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "error/error.h"
#include "gif/gif_color_tables.h"
#include "gif/gif_encoder.h"

namespace gif_detail {
namespace {

constexpr uint32_t color_key(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

uint8_t rounded_channel(double mean_plus_half) {
    double value = std::floor(mean_plus_half);
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// The octant splitting shared by the writers. `Colors` holds the distinct colours of a frame
// in its own form and provides:
//   kOrder            the channels (0 red, 1 green, 2 blue) in the order a split partitions
//   partition(first, end, channel, threshold)  in place, the colours whose channel value is
//                     below the threshold to the front in their previous order; returns
//                     where the others start
//   sum_counts(first, end)  the pixel count of a range
template <class Colors>
class OctantReduction {
public:
    OctantReduction(Colors& colors, ColorBox* boxes) : colors_(colors), boxes_(boxes) {}

    // Splits the whole cube over the colour range [0, n), then always the box with the most
    // pixels (the lowest slot on equal counts) among those with edge 2 or more, until more
    // than 249 boxes exist or none can be split.
    void run(uint32_t n) {
        for (int s = 0; s < 256; ++s) boxes_[s].count = 0;
        split(0, n, {0, 0, 0}, 128);
        while (box_count_ <= 249) {
            int best = -1;
            for (int s = 0; s < 256; ++s) {
                const ColorBox& box = boxes_[s];
                if (box.count && box.edge >= 2 && (best < 0 || box.count > boxes_[best].count))
                    best = s;
            }
            if (best < 0) break;
            ColorBox box = boxes_[best];
            boxes_[best].count = 0;
            --box_count_;
            split(box.first, box.end, {box.red, box.green, box.blue}, box.edge / 2);
        }
    }

private:
    // Partitions [first, end) by the channels in kOrder against corner + half; every non-empty
    // part of the eight becomes a box, in the order (low, low, low), (low, low, high), ...
    void split(uint32_t first, uint32_t end, std::array<uint8_t, 3> corner, uint32_t half) {
        split_level(0, first, end, corner, corner, half);
    }

    void split_level(int level, uint32_t first, uint32_t end, const std::array<uint8_t, 3>& base,
                     std::array<uint8_t, 3> corner, uint32_t half) {
        if (first == end) return;
        if (level == 3) {
            add_color_box(first, end, half, corner);
            return;
        }
        const int channel = Colors::kOrder[level];
        const uint32_t threshold = base[channel] + half;
        const uint32_t middle = colors_.partition(first, end, channel, threshold);
        split_level(level + 1, first, middle, base, corner, half);
        corner[channel] = static_cast<uint8_t>(threshold);
        split_level(level + 1, middle, end, base, corner, half);
    }

    // Stores a box in the first free slot, for all three writers (their add_lut_box,
    // add_color_box and add_color_node_box are this one step); one colour gets edge 0.
    void add_color_box(uint32_t first, uint32_t end, uint32_t edge,
                       const std::array<uint8_t, 3>& corner) {
        int slot = 0;
        while (boxes_[slot].count) ++slot;
        boxes_[slot] = {colors_.sum_counts(first, end), first, end,
                        static_cast<uint8_t>(end - first == 1 ? 0 : edge),
                        corner[0], corner[1], corner[2]};
        ++box_count_;
    }

    Colors& colors_;
    ColorBox* boxes_;
    int box_count_ = 0;
};

// Visits the pixels of a frame row by row from the top, left to right.
template <class Visit>
void for_each_pixel(const ImageRows8& red, const ImageRows8& green, const ImageRows8& blue,
                    Visit&& visit) {
    for (int32_t y = 0; y < red.height(); ++y) {
        const uint8_t *r = red.row(y), *g = green.row(y), *b = blue.row(y);
        for (int32_t x = 0; x < red.width(); ++x) visit(r[x], g[x], b[x]);
    }
}

// The colours of write_gif_image_lut and write_gif_image_rgb: three parallel colour lists in
// order of first appearance, counts and then palette entries in the direct-indexed table.
struct TableColors {
    static constexpr int kOrder[3] = {0, 1, 2};
    ColorTables& t;
    uint32_t n = 0;

    uint32_t count_colors(const ImageRows8& red, const ImageRows8& green, const ImageRows8& blue) {
        for_each_pixel(red, green, blue, [this](uint8_t r, uint8_t g, uint8_t b) {
            if (t.counts[color_key(r, g, b)]++ == 0) {
                t.red[n] = r;
                t.green[n] = g;
                t.blue[n] = b;
                ++n;
            }
        });
        return n;
    }

    // Clearing only the entries this frame used leaves the whole table 0 again.
    ~TableColors() {
        for (uint32_t i = 0; i < n; ++i) t.counts[color_key(t.red[i], t.green[i], t.blue[i])] = 0;
    }

    uint8_t* list(int channel) { return channel == 0 ? t.red : channel == 1 ? t.green : t.blue; }
    uint32_t& slot(uint32_t i) { return t.counts[color_key(t.red[i], t.green[i], t.blue[i])]; }
    std::array<uint8_t, 3> color(uint32_t i) const { return {t.red[i], t.green[i], t.blue[i]}; }
    uint32_t entry_of(uint8_t r, uint8_t g, uint8_t b) const {
        return t.counts[color_key(r, g, b)];
    }
    void set_entry(uint32_t i, uint32_t entry) { slot(i) = entry; }
    ColorBox* boxes() { return t.boxes; }

    uint32_t partition(uint32_t first, uint32_t end, int channel, uint32_t threshold) {
        return partition_colors(first, end, list(channel), threshold);
    }

    // Partitions the three lists over [first, end) by the values of `by` (one of them).
    uint32_t partition_colors(uint32_t first, uint32_t end, const uint8_t* by, uint32_t threshold) {
        uint32_t split = first;
        for (uint32_t i = first; i < end; ++i) {
            if (by[i] >= threshold) continue;
            if (i != split) {
                std::swap(t.red[i], t.red[split]);
                std::swap(t.green[i], t.green[split]);
                std::swap(t.blue[i], t.blue[split]);
            }
            ++split;
        }
        return split;
    }

    uint32_t sum_counts(uint32_t first, uint32_t end) {
        uint32_t sum = 0;
        for (uint32_t i = first; i < end; ++i) sum += slot(i);
        return sum;
    }

    // Per channel floor(sum of value * (count / box count) + 0.5), in double precision.
    std::array<uint8_t, 3> mean(const ColorBox& box) {
        double sum[3] = {0, 0, 0};
        for (uint32_t i = box.first; i < box.end; ++i) {
            const double weight = double(slot(i)) / double(box.count);
            sum[0] += t.red[i] * weight;
            sum[1] += t.green[i] * weight;
            sum[2] += t.blue[i] * weight;
        }
        return {rounded_channel(sum[0] + 0.5), rounded_channel(sum[1] + 0.5),
                rounded_channel(sum[2] + 0.5)};
    }
};

// The colours of write_gif_image_rgb_checked: nodes in 4096 chains by the high nibbles of
// (blue, green, red), each new node at the end of its chain; `order` lists the nodes chain by
// chain and stands in for the colour lists. A hash index of the nodes, twice as large as
// their number, finds a colour without walking its chain. All of it lives for one frame, in
// memory proportional to the number of distinct colours.
struct NodeColors {
    struct Node {
        uint32_t key;    // red | green << 8 | blue << 16
        uint32_t count;  // pixels, later the palette entry
        uint32_t next;   // 1 + index of the next node of the chain, 0 at its end
    };
    static constexpr int kOrder[3] = {2, 1, 0};

    std::vector<Node> nodes;
    std::array<uint32_t, 4096> head{};  // 1 + index, 0 for an empty chain
    std::array<uint32_t, 4096> tail{};
    std::vector<uint32_t> index = std::vector<uint32_t>(4096);  // 1 + node, 0 empty
    std::vector<uint32_t> order;
    std::array<ColorBox, 256> box_slots;
    uint32_t last_key = 0xFFFFFFFF;  // the colour found last, as runs of one colour are common
    uint32_t last_node = 0;

    static uint32_t key_of(uint8_t r, uint8_t g, uint8_t b) {
        return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    }
    static uint32_t chain_of(uint32_t key) {
        return (key >> 20 & 0xF) << 8 | (key >> 12 & 0xF) << 4 | (key >> 4 & 0xF);
    }

    // The index slot of a colour: its node's, or the empty one where it belongs.
    uint32_t& index_slot(uint32_t key) {
        const uint32_t mask = uint32_t(index.size()) - 1;
        uint32_t h = uint32_t((uint64_t(key) * 0x9E3779B97F4A7C15u) >> 32) & mask;
        while (index[h] && nodes[index[h] - 1].key != key) h = (h + 1) & mask;
        return index[h];
    }

    // The node of a colour, or, with `add`, a new one at the end of its chain.
    Node& find(uint32_t key, bool add) {
        if (key == last_key) return nodes[last_node];
        uint32_t& slot = index_slot(key);
        uint32_t node = slot;
        if (!node) {
            if (!add) std::abort();  // every colour of the frame has its node
            try {
                nodes.push_back({key, 0, 0});
            } catch (const std::bad_alloc&) {
                fatal_error("list memory allocation error.");
            }
            node = uint32_t(nodes.size());
            slot = node;
            const uint32_t chain = chain_of(key);
            if (tail[chain]) nodes[tail[chain] - 1].next = node; else head[chain] = node;
            tail[chain] = node;
            if (2 * nodes.size() > index.size()) grow_index();
        }
        last_key = key;
        last_node = node - 1;
        return nodes[last_node];
    }

    void grow_index() {
        try {
            index.assign(2 * index.size(), 0);
        } catch (const std::bad_alloc&) {
            fatal_error("list memory allocation error.");
        }
        for (uint32_t i = 0; i < nodes.size(); ++i) index_slot(nodes[i].key) = i + 1;
    }

    uint32_t count_colors(const ImageRows8& red, const ImageRows8& green, const ImageRows8& blue) {
        for_each_pixel(red, green, blue, [this](uint8_t r, uint8_t g, uint8_t b) {
            ++find(key_of(r, g, b), true).count;
        });
        try {
            order.resize(nodes.size());
        } catch (const std::bad_alloc&) {
            fatal_error("LUT memory allocation error.");
        }
        size_t n = 0;
        for (uint32_t chain = 0; chain < 4096; ++chain)
            for (uint32_t i = head[chain]; i; i = nodes[i - 1].next) order[n++] = i - 1;
        last_key = 0xFFFFFFFF;
        return uint32_t(n);
    }

    uint8_t byte_of(uint32_t i, int channel) const {
        return static_cast<uint8_t>(nodes[order[i]].key >> (8 * channel));
    }
    std::array<uint8_t, 3> color(uint32_t i) const {
        return {byte_of(i, 0), byte_of(i, 1), byte_of(i, 2)};
    }
    uint32_t entry_of(uint8_t r, uint8_t g, uint8_t b) {
        return find(key_of(r, g, b), false).count;
    }
    void set_entry(uint32_t i, uint32_t entry) { nodes[order[i]].count = entry; }
    ColorBox* boxes() { return box_slots.data(); }

    uint32_t partition(uint32_t first, uint32_t end, int channel, uint32_t threshold) {
        return partition_color_nodes(first, end, channel, threshold);
    }

    // Partitions the node order over [first, end) by one key byte (0 red, 1 green, 2 blue).
    uint32_t partition_color_nodes(uint32_t first, uint32_t end, int channel, uint32_t threshold) {
        uint32_t split = first;
        for (uint32_t i = first; i < end; ++i) {
            if (byte_of(i, channel) >= threshold) continue;
            std::swap(order[i], order[split]);
            ++split;
        }
        return split;
    }

    uint32_t sum_counts(uint32_t first, uint32_t end) const {
        uint32_t sum = 0;
        for (uint32_t i = first; i < end; ++i) sum += nodes[order[i]].count;
        return sum;
    }

    // Per channel floor((sum of value * count) / box count + 0.5); the sums need 64 bits, as
    // a frame may hold 2^32 - 1 pixels.
    std::array<uint8_t, 3> mean(const ColorBox& box) const {
        uint64_t sum[3] = {0, 0, 0};
        for (uint32_t i = box.first; i < box.end; ++i) {
            const uint64_t count = nodes[order[i]].count;
            for (int c = 0; c < 3; ++c) sum[c] += byte_of(i, c) * count;
        }
        return {rounded_channel(double(sum[0]) / box.count + 0.5),
                rounded_channel(double(sum[1]) / box.count + 0.5),
                rounded_channel(double(sum[2]) / box.count + 0.5)};
    }
};

constexpr int TableColors::kOrder[3];
constexpr int NodeColors::kOrder[3];

// The frame writer's common steps over either colour set: descriptor, colour count, exact or
// reduced palette, the table padded with black, then the LZW data of the palette entries.
template <bool Checked, class Colors>
void write_color_frame(Colors& colors, std::FILE* file, int32_t left, int32_t top,
                       const ImageRows8& red, const ImageRows8& green, const ImageRows8& blue) {
    check_gif_fields({left, top, red.width(), red.height()});
    if (green.width() != red.width() || green.height() != red.height() ||
        blue.width() != red.width() || blue.height() != red.height())
        std::abort();  // a caller's fault: the three planes of a frame have one size
    GifOutput<Checked> out{file};
    write_descriptor(out, left, top, red.width(), red.height(), true);

    const uint32_t n = colors.count_colors(red, green, blue);
    GifColorTable palette;
    auto set_palette = [&palette](uint32_t entry, const std::array<uint8_t, 3>& rgb) {
        palette.red[entry] = rgb[0];
        palette.green[entry] = rgb[1];
        palette.blue[entry] = rgb[2];
    };
    if (n <= 256) {
        for (uint32_t i = 0; i < n; ++i) {
            set_palette(i, colors.color(i));
            colors.set_entry(i, i);
        }
    } else {
        ColorBox* boxes = colors.boxes();
        OctantReduction<Colors>(colors, boxes).run(n);
        uint32_t entry = 0;
        for (int s = 0; s < 256; ++s) {
            if (!boxes[s].count) continue;
            set_palette(entry, colors.mean(boxes[s]));
            for (uint32_t i = boxes[s].first; i < boxes[s].end; ++i) colors.set_entry(i, entry);
            ++entry;
        }
    }
    out.table(palette.red.data(), palette.green.data(), palette.blue.data());
    out.byte(8);

    GifLzwState& state = lzw_state<Checked>();
    GifLzwCoder<Checked>::start(state);
    GifLzwCoder<Checked> coder(state, file);
    for_each_pixel(red, green, blue, [&](uint8_t r, uint8_t g, uint8_t b) {
        coder.put(colors.entry_of(r, g, b));
    });
    coder.end();
}

}  // namespace

void write_table_frame(ColorTables& tables, std::FILE* file, int32_t left, int32_t top,
                       const ImageRows8& red, const ImageRows8& green, const ImageRows8& blue) {
    TableColors colors{tables};
    write_color_frame<false>(colors, file, left, top, red, green, blue);
}

}  // namespace gif_detail

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The work block of write_gif_image_lut, from its first frame to close_gif_lut. calloc gives
// the zeroed count table without touching its pages.
std::unique_ptr<gif_detail::ColorTables, FreeDeleter>& lut_work() {
    static std::unique_ptr<gif_detail::ColorTables, FreeDeleter> work;
    return work;
}

}  // namespace

void write_gif_image_lut(std::FILE* file, int32_t left, int32_t top, const ImageRows8& red,
                         const ImageRows8& green, const ImageRows8& blue) {
    auto& work = lut_work();
    if (!work) {
        work.reset(static_cast<gif_detail::ColorTables*>(
            std::calloc(1, sizeof(gif_detail::ColorTables))));
        if (!work) fatal_error("look-up-table memory allocation error.");
    }
    gif_detail::write_table_frame(*work, file, left, top, red, green, blue);
}

void close_gif_lut(std::FILE* file) {
    lut_work().reset();
    write_gif_trailer(file);
}

void write_gif_image_rgb_checked(std::FILE* file, int32_t left, int32_t top,
                                 const ImageRows8& red, const ImageRows8& green,
                                 const ImageRows8& blue) {
    gif_detail::NodeColors colors;
    gif_detail::write_color_frame<true>(colors, file, left, top, red, green, blue);
}
