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
            add_box(first, end, half, corner);
            return;
        }
        const int channel = Colors::kOrder[level];
        const uint32_t threshold = base[channel] + half;
        const uint32_t middle = colors_.partition(first, end, channel, threshold);
        split_level(level + 1, first, middle, base, corner, half);
        corner[channel] = static_cast<uint8_t>(threshold);
        split_level(level + 1, middle, end, base, corner, half);
    }

    // Stores a box in the first free slot; a range of one colour gets edge 0.
    void add_box(uint32_t first, uint32_t end, uint32_t edge, const std::array<uint8_t, 3>& corner) {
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

// The colours of write_table_frame: three parallel colour lists, counts in the table.
struct TableColors {
    static constexpr int kOrder[3] = {0, 1, 2};
    ColorTables& t;

    uint8_t* list(int channel) { return channel == 0 ? t.red : channel == 1 ? t.green : t.blue; }
    uint32_t count(uint32_t i) const { return t.counts[color_key(t.red[i], t.green[i], t.blue[i])]; }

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

    uint32_t sum_counts(uint32_t first, uint32_t end) const {
        uint32_t sum = 0;
        for (uint32_t i = first; i < end; ++i) sum += count(i);
        return sum;
    }
};

// The colours of write_gif_image_rgb_checked: nodes in 4096 chains by the high nibbles of
// (blue, green, red), each new node at the end of its chain; `order` lists the nodes chain by
// chain and stands in for the colour lists.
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
    std::vector<uint32_t> order;
    uint32_t last_key = 0xFFFFFFFF;
    uint32_t last_node = 0;

    static uint32_t chain_of(uint32_t key) {
        return (key >> 20 & 0xF) << 8 | (key >> 12 & 0xF) << 4 | (key >> 4 & 0xF);
    }

    // The node of a colour, or a new one at the end of its chain.
    Node& find(uint32_t key, bool add) {
        if (key == last_key) return nodes[last_node];
        const uint32_t chain = chain_of(key);
        for (uint32_t i = head[chain]; i; i = nodes[i - 1].next) {
            if (nodes[i - 1].key == key) {
                last_key = key;
                last_node = i - 1;
                return nodes[last_node];
            }
        }
        if (!add) std::abort();  // every colour of the frame has its node
        try {
            nodes.push_back({key, 0, 0});
        } catch (const std::bad_alloc&) {
            fatal_error("list memory allocation error.");
        }
        const uint32_t index = uint32_t(nodes.size());
        if (tail[chain]) nodes[tail[chain] - 1].next = index; else head[chain] = index;
        tail[chain] = index;
        last_key = key;
        last_node = index - 1;
        return nodes.back();
    }

    void collect() {
        try {
            order.resize(nodes.size());
        } catch (const std::bad_alloc&) {
            fatal_error("LUT memory allocation error.");
        }
        size_t n = 0;
        for (uint32_t chain = 0; chain < 4096; ++chain)
            for (uint32_t i = head[chain]; i; i = nodes[i - 1].next) order[n++] = i - 1;
    }

    uint8_t byte_of(uint32_t i, int channel) const {
        return static_cast<uint8_t>(nodes[order[i]].key >> (8 * channel));
    }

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
};

constexpr int TableColors::kOrder[3];
constexpr int NodeColors::kOrder[3];

void check_planes(int32_t left, int32_t top, const ImageRows8& red, const ImageRows8& green,
                  const ImageRows8& blue) {
    check_gif_fields({left, top, red.width(), red.height()});
    if (green.width() != red.width() || green.height() != red.height() ||
        blue.width() != red.width() || blue.height() != red.height())
        std::abort();  // a caller's fault: the three planes of a frame have one size
}

}  // namespace

void write_table_frame(ColorTables& t, std::FILE* file, int32_t left, int32_t top,
                       const ImageRows8& red, const ImageRows8& green, const ImageRows8& blue) {
    check_planes(left, top, red, green, blue);
    const int32_t width = red.width(), height = red.height();
    GifOutput<false> out{file};
    write_descriptor(out, left, top, width, height, true);

    uint32_t n = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *r = red.row(y), *g = green.row(y), *b = blue.row(y);
        for (int32_t x = 0; x < width; ++x) {
            if (t.counts[color_key(r[x], g[x], b[x])]++ == 0) {
                t.red[n] = r[x];
                t.green[n] = g[x];
                t.blue[n] = b[x];
                ++n;
            }
        }
    }

    GifColorTable palette;
    TableColors colors{t};
    if (n <= 256) {
        for (uint32_t i = 0; i < n; ++i) {
            palette.red[i] = t.red[i];
            palette.green[i] = t.green[i];
            palette.blue[i] = t.blue[i];
            t.counts[color_key(t.red[i], t.green[i], t.blue[i])] = i;
        }
    } else {
        OctantReduction<TableColors>(colors, t.boxes).run(n);
        uint32_t entry = 0;
        for (const ColorBox& box : t.boxes) {
            if (!box.count) continue;
            double sr = 0, sg = 0, sb = 0;
            for (uint32_t i = box.first; i < box.end; ++i) {
                const double weight = double(colors.count(i)) / double(box.count);
                sr += t.red[i] * weight;
                sg += t.green[i] * weight;
                sb += t.blue[i] * weight;
            }
            palette.red[entry] = rounded_channel(sr + 0.5);
            palette.green[entry] = rounded_channel(sg + 0.5);
            palette.blue[entry] = rounded_channel(sb + 0.5);
            for (uint32_t i = box.first; i < box.end; ++i)
                t.counts[color_key(t.red[i], t.green[i], t.blue[i])] = entry;
            ++entry;
        }
    }
    out.table(palette.red.data(), palette.green.data(), palette.blue.data());
    out.byte(8);

    GifLzwState& state = lzw_state<false>();
    GifLzwCoder<false>::start(state);
    GifLzwCoder<false> coder(state, file);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *r = red.row(y), *g = green.row(y), *b = blue.row(y);
        for (int32_t x = 0; x < width; ++x) coder.put(t.counts[color_key(r[x], g[x], b[x])]);
    }
    coder.end();

    // Clearing only the entries this frame used leaves the whole table 0 again.
    for (uint32_t i = 0; i < n; ++i) t.counts[color_key(t.red[i], t.green[i], t.blue[i])] = 0;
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
    using namespace gif_detail;
    check_planes(left, top, red, green, blue);
    const int32_t width = red.width(), height = red.height();
    GifOutput<true> out{file};
    write_descriptor(out, left, top, width, height, true);

    NodeColors colors;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *r = red.row(y), *g = green.row(y), *b = blue.row(y);
        for (int32_t x = 0; x < width; ++x)
            ++colors.find(uint32_t(r[x]) | uint32_t(g[x]) << 8 | uint32_t(b[x]) << 16, true).count;
    }
    colors.collect();
    const uint32_t n = uint32_t(colors.order.size());

    GifColorTable palette;
    if (n <= 256) {
        for (uint32_t i = 0; i < n; ++i) {
            palette.red[i] = colors.byte_of(i, 0);
            palette.green[i] = colors.byte_of(i, 1);
            palette.blue[i] = colors.byte_of(i, 2);
            colors.nodes[colors.order[i]].count = i;
        }
    } else {
        std::array<ColorBox, 256> boxes;
        OctantReduction<NodeColors>(colors, boxes.data()).run(n);
        uint32_t entry = 0;
        for (const ColorBox& box : boxes) {
            if (!box.count) continue;
            // Sums of value times count need 64 bits: a frame may hold 2^32 - 1 pixels.
            uint64_t sr = 0, sg = 0, sb = 0;
            for (uint32_t i = box.first; i < box.end; ++i) {
                const uint64_t count = colors.nodes[colors.order[i]].count;
                sr += colors.byte_of(i, 0) * count;
                sg += colors.byte_of(i, 1) * count;
                sb += colors.byte_of(i, 2) * count;
            }
            palette.red[entry] = rounded_channel(double(sr) / box.count + 0.5);
            palette.green[entry] = rounded_channel(double(sg) / box.count + 0.5);
            palette.blue[entry] = rounded_channel(double(sb) / box.count + 0.5);
            for (uint32_t i = box.first; i < box.end; ++i) colors.nodes[colors.order[i]].count = entry;
            ++entry;
        }
    }
    out.table(palette.red.data(), palette.green.data(), palette.blue.data());
    out.byte(8);

    GifLzwState& state = lzw_state<true>();
    GifLzwCoder<true>::start(state);
    GifLzwCoder<true> coder(state, file);
    colors.last_key = 0xFFFFFFFF;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *r = red.row(y), *g = green.row(y), *b = blue.row(y);
        for (int32_t x = 0; x < width; ++x)
            coder.put(colors.find(uint32_t(r[x]) | uint32_t(g[x]) << 8 | uint32_t(b[x]) << 16, false).count);
    }
    coder.end();
}
