// vol_mosaic_average: places slice stacks into one voxel grid, each shifted by its own integer
// displacement, and writes the stack of per-voxel means of the values that fall on each voxel
// (a mosaic of overlapping scans). Every input slice has its own value scale from its
// name-base-step list. The stacks come as groups of five arguments or, without any group, from
// the standard input.
//
// Strategy: one output slice at a time. For output slice z every stack that has a slice at
// z is read once, its values added into one row of (count, sum) accumulators per output row;
// then the means are scaled, quantised and written. Memory is the accumulator grid of one
// output slice and one input slice; stacks may be far larger than memory.
//
// Builds: the plain build counts only pixels whose stored sample is not 0 (0 meaning "no
// data"); the MOSAIC_COUNT_ZEROS build counts every pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "error/error.h"
#include "lenient_number.h"
#include "lists/slice_list_scaled.h"
#include "output_scale.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

#ifndef MOSAIC_COUNT_ZEROS
#define MOSAIC_COUNT_ZEROS 0
#endif

namespace {

constexpr bool kCountZeros = MOSAIC_COUNT_ZEROS != 0;

const char* const kUsage =
    "usage : vol_mosaic_average {(dir[1] NBS[1] Dx[1] Dy[1] Dz[1]) ...\n"
    "                (dir[N] NBS[N] Dx[N] Dy[N] Dz[N])}\n"
    "               none {base step} BPS {x1 y1 z1 x2 y2 z2} dir";

// One placed stack: voxel (x, y, s) lands on grid position (x + dx, y + dy, s + dz).
struct MosaicStack {
    ScaledSliceList list;
    int64_t width = 0, height = 0, count = 0;
    int64_t dx = 0, dy = 0, dz = 0;
};

struct Box {
    int64_t low[3];
    int64_t high[3];  // inclusive
};

struct Options {
    std::vector<MosaicStack> stacks;
    double none = 0;
    bool scale_given = false;
    double base = 0, step = 1;
    int32_t bits = 0;
    bool box_given = false;
    int64_t box[6] = {};
    std::string directory;
};

void add_stack(Options& options, const std::string& directory, const std::string& nbs,
               int32_t dx, int32_t dy, int32_t dz) {
    MosaicStack stack;
    stack.list = read_slice_list_scaled(directory, nbs);
    stack.width = stack.list.max_width;
    stack.height = stack.list.max_height;
    stack.count = static_cast<int64_t>(stack.list.count());
    stack.dx = dx;
    stack.dy = dy;
    stack.dz = dz;
    try {
        options.stacks.push_back(std::move(stack));
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }
}

// A word of the standard input: white space skipped, then characters up to the next white
// space; false at the end of the input.
bool read_word(std::FILE* in, std::string* word) {
    word->clear();
    int c = std::getc(in);
    while (c != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'))
        c = std::getc(in);
    while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
        word->push_back(static_cast<char>(c));
        c = std::getc(in);
    }
    if (c != EOF) std::ungetc(c, in);
    return !word->empty();
}

// The name-base-step word of the standard input: blanks, tabs and newlines skipped, then
// characters up to an unquoted blank, tab or newline; a single or double quote opens a part
// that runs to the next quote of the same kind, blanks included, the quotes dropped. False
// when the input ends before the word does (or before it starts).
bool read_quoted_word(std::FILE* in, std::string* word) {
    word->clear();
    auto blank = [](int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    int c = std::getc(in);
    while (c != EOF && blank(c)) c = std::getc(in);
    int quote = 0;
    while (c != EOF) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word->push_back(static_cast<char>(c));
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (blank(c)) {
            return true;
        } else {
            word->push_back(static_cast<char>(c));
        }
        c = std::getc(in);
    }
    return false;
}

// Stacks from the standard input until it ends or a stack does not scan.
void read_input_stacks(Options& options) {
    std::string directory, nbs;
    while (read_word(stdin, &directory)) {
        if (!read_quoted_word(stdin, &nbs)) break;
        int32_t d[3];
        if (!scan_int(stdin, &d[0]) || !scan_int(stdin, &d[1]) || !scan_int(stdin, &d[2])) break;
        add_stack(options, directory, nbs, d[0], d[1], d[2]);
    }
}

double real_argument(const char* text) {
    const double value = lenient_real(text);
    if (!std::isfinite(value)) fatal_error(kUsage);
    return value;
}

Options parse_command_line(int argc, char** argv) {
    int rest = argc;
    while (rest > 4 && rest != 6 && rest != 10 && rest != 12) rest -= 5;
    if (rest != 4 && rest != 6 && rest != 10 && rest != 12) fatal_error(kUsage);
    Options options;
    const int groups = (argc - rest) / 5;
    char** tail = argv + 1 + 5 * groups;
    options.scale_given = rest == 6 || rest == 12;
    options.box_given = rest == 10 || rest == 12;
    int at = 0;
    options.none = real_argument(tail[at++]);
    if (options.scale_given) {
        options.base = lenient_real(tail[at++]);
        options.step = lenient_real(tail[at++]);
    }
    options.bits = lenient_int(tail[at++]);
    if (options.box_given)
        for (int64_t& value : options.box) value = lenient_int(tail[at++]);
    options.directory = tail[at];

    for (int g = 0; g < groups; ++g) {
        char** group = argv + 1 + 5 * g;
        add_stack(options, group[0], group[1], lenient_int(group[2]), lenient_int(group[3]),
                  lenient_int(group[4]));
    }
    if (groups == 0) read_input_stacks(options);
    return options;
}

// The box the output covers: the given one, or the union of the stacks' extents.
Box output_box(const Options& options) {
    Box united;
    for (int axis = 0; axis < 3; ++axis) {
        united.low[axis] = std::numeric_limits<int64_t>::max();
        united.high[axis] = std::numeric_limits<int64_t>::min();
    }
    for (const MosaicStack& stack : options.stacks) {
        const int64_t shift[3] = {stack.dx, stack.dy, stack.dz};
        const int64_t size[3] = {stack.width, stack.height, stack.count};
        for (int axis = 0; axis < 3; ++axis) {
            united.low[axis] = std::min(united.low[axis], shift[axis]);
            united.high[axis] = std::max(united.high[axis], shift[axis] + size[axis] - 1);
        }
    }
    if (!options.box_given) return united;
    Box box;
    for (int axis = 0; axis < 3; ++axis) {
        box.low[axis] = options.box[axis];
        box.high[axis] = options.box[axis + 3];
        if (box.low[axis] > box.high[axis] || box.low[axis] > united.high[axis] ||
            box.high[axis] < united.low[axis])
            fatal_error("bad area.");
    }
    return box;
}

// Accumulators of one output slice: count and sum per pixel.
struct Accumulators {
    std::vector<int32_t> counts;
    std::vector<double> sums;
};

// Adds slice `s` of `stack` (grid slice z) to the accumulators of the output box.
void add_slice(const MosaicStack& stack, int64_t s, const Box& box, int64_t nx,
               Accumulators& acc) {
    const SliceListEntry& entry = stack.list.entries[static_cast<size_t>(s)];
    int32_t width = 0, height = 0;
    ImageRows rows;
    read_tiff(entry.path, &width, &height, nullptr, &rows, nullptr);
    if (width != stack.width || height != stack.height)
        fatal_error_at(entry.path, "bad image size.");
    // Slice columns x with box.low <= x + dx <= box.high, likewise rows.
    const int64_t x_begin = std::max<int64_t>(0, box.low[0] - stack.dx);
    const int64_t x_end = std::min<int64_t>(width, box.high[0] - stack.dx + 1);
    const int64_t y_begin = std::max<int64_t>(0, box.low[1] - stack.dy);
    const int64_t y_end = std::min<int64_t>(height, box.high[1] - stack.dy + 1);
    for (int64_t y = y_begin; y < y_end; ++y) {
        const uint16_t* row = rows.row(static_cast<int32_t>(y));
        const size_t out = static_cast<size_t>((y + stack.dy - box.low[1]) * nx +
                                               (stack.dx - box.low[0]));
        for (int64_t x = x_begin; x < x_end; ++x) {
            const uint16_t sample = row[x];
            if (!kCountZeros && sample == 0) continue;
            acc.sums[out + static_cast<size_t>(x)] += entry.value(sample);
            acc.counts[out + static_cast<size_t>(x)] += 1;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_command_line(argc, argv);
    if (options.stacks.empty()) fatal_error("no image.");
    const Box box = output_box(options);
    if (!valid_output_bits(options.bits)) fatal_error("bad BPS.");
    OutputScale given;
    if (options.scale_given) {
        given = given_output_scale(options.base, options.step, options.bits);
    }

    const int64_t nx = box.high[0] - box.low[0] + 1;
    const int64_t ny = box.high[1] - box.low[1] + 1;
    const int64_t nz = box.high[2] - box.low[2] + 1;
    if (nx > INT32_MAX || ny > INT32_MAX || nx * ny > INT64_C(1) << 40)
        fatal_error("memory allocation error.");
    const size_t pixels = static_cast<size_t>(nx * ny);
    Accumulators acc;
    std::vector<double> values;
    ImageRows out;
    try {
        acc.counts.resize(pixels);
        acc.sums.resize(pixels);
        values.resize(pixels);
        out = ImageRows(static_cast<int32_t>(nx), static_cast<int32_t>(ny));
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }

    const int32_t digits = decimal_digits(nz - 1);
    for (int64_t k = 0; k < nz; ++k) {
        const int64_t z = box.low[2] + k;
        std::fill(acc.counts.begin(), acc.counts.end(), 0);
        std::fill(acc.sums.begin(), acc.sums.end(), 0.0);
        for (const MosaicStack& stack : options.stacks) {
            const int64_t s = z - stack.dz;
            if (s >= 0 && s < stack.count) add_slice(stack, s, box, nx, acc);
        }
        double least = std::numeric_limits<double>::infinity();
        double largest = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < pixels; ++i) {
            const double v = acc.counts[i] > 0 ? acc.sums[i] / acc.counts[i] : options.none;
            values[i] = v;
            least = std::min(least, v);
            largest = std::max(largest, v);
        }
        const OutputScale scale = options.scale_given
                                      ? given
                                      : automatic_output_scale(least, largest, options.bits);
        for (size_t i = 0; i < pixels; ++i) out.data()[i] = quantise(values[i], scale);
        const std::string name = numbered_name(k, digits);
        const std::string description =
            format("%lf\t%lf\t%lf\t%18.16lf", least, largest, scale.base, scale.step);
        std::printf("%s\t%s\n", name.c_str(), description.c_str());
        write_tiff(options.directory + "/" + name + ".tif", static_cast<int32_t>(nx),
                   static_cast<int32_t>(ny), options.bits, out, description);
    }
    return 0;
}
