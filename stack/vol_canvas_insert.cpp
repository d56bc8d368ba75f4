// vol_canvas_insert: builds a new slice stack, a canvas filled with the value PV, and pastes
// into it the slice stacks (or boxes cut out of them) listed one per line on the standard
// input, each at its position; later lines paste over earlier ones. The canvas is given by
// its size, by a box in canvas coordinates, or else is the smallest box that holds everything
// pasted. Each output slice is written with the smallest depth of 1, 2, 4, 8 or 16 bits that
// holds its largest value.
//
// Strategy: the lines are read and checked first, keeping one record (slice list, source
// box, destination) per line. Every output slice is then an item for the worker threads: it
// fills its canvas plane, reads the one source slice each record contributes to that plane
// and copies the overlapping rows, and writes the plane; what the items report comes in slice
// order. Coordinates are 64-bit throughout.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "label_output.h"
#include "lenient_number.h"
#include "lists/slice_list.h"
#include "output_scale.h"
#include "platform/ordered_work.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage =
    "usage : vol_canvas_insert PV directory\n"
    "        vol_canvas_insert Nx Ny Nz PV directory\n"
    "        vol_canvas_insert x1 y1 z1 x2 y2 z2 PV directory";
constexpr const char* kNoCell = "no allocatable memory for cell.";
constexpr size_t kLineLimit = 1023;  // characters of a line, its newline included

// An inclusive box; empty when an end lies below its start.
struct Box {
    int64_t low[3];
    int64_t high[3];

    bool empty() const {
        return high[0] < low[0] || high[1] < low[1] || high[2] < low[2];
    }
};

// One accepted input line: the stack, the box cut out of it, and the canvas position of the
// box's first corner.
struct Paste {
    SliceList list;
    Box source;
    int64_t at[3];

    // The box the paste covers in canvas coordinates.
    Box destination() const {
        Box box;
        for (int a = 0; a < 3; ++a) {
            box.low[a] = at[a];
            box.high[a] = at[a] + source.high[a] - source.low[a];
        }
        return box;
    }
};

struct Options {
    bool automatic = false;  // the canvas is the union of the pasted boxes
    Box canvas{};
    uint16_t fill = 0;
    std::string directory;
};

Options parse_command_line(int argc, char** argv) {
    if (argc != 3 && argc != 6 && argc != 9) fatal_error(kUsage);
    Options options;
    if (argc == 3) options.automatic = true;
    if (argc == 6) {
        for (int a = 0; a < 3; ++a) {
            const int64_t count = lenient_int(argv[1 + a]);
            if (count < 1) fatal_error("bad image size.");
            options.canvas.low[a] = 0;
            options.canvas.high[a] = count - 1;
        }
    }
    if (argc == 9) {
        for (int a = 0; a < 3; ++a) {
            options.canvas.low[a] = lenient_int(argv[1 + a]);
            options.canvas.high[a] = lenient_int(argv[4 + a]);
        }
        for (int a = 0; a < 3; ++a)
            if (options.canvas.high[a] < options.canvas.low[a]) fatal_error("bad image area.");
    }
    const int32_t fill = lenient_int(argv[argc - 2]);
    if (fill < 0 || fill > 65535) fatal_error("bad pixel value for space filling.");
    options.fill = uint16_t(fill);
    options.directory = argv[argc - 1];
    return options;
}

// Ends the run with a message line that names the offending input line after it.
[[noreturn]] void fail_on_line(const char* message, const std::string& line) {
    std::fputs(message, stderr);
    fatal_error(line);
}

// The fields of a line as "%s %s %d %d %d %d %d %d %d %d %d" scans them: two words, then up
// to nine integers, stopping at the first that is not there (or does not fit in 32 bits).
struct Fields {
    int count = 0;
    std::string words[2];
    int64_t numbers[9] = {};
};

Fields scan_line(const std::string& line) {
    Fields fields;
    const char* p = line.c_str();
    for (int w = 0; w < 2; ++w) {
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p == start) return fields;
        fields.words[w].assign(start, p);
        ++fields.count;
    }
    for (int i = 0; i < 9; ++i) {
        const std::optional<int32_t> number = scan_integer(p);
        if (!number) return fields;
        fields.numbers[i] = *number;
        ++fields.count;
    }
    return fields;
}

// Reads the paste lines of the standard input, checking each as it comes.
std::vector<Paste> read_pastes() {
    std::vector<Paste> pastes;
    std::string line;
    for (;;) {
        line.clear();
        bool ended = false;  // by its newline, within the limit
        int c = EOF;
        for (size_t read = 0; read < kLineLimit; ++read) {
            if ((c = std::getchar()) == EOF) break;
            if (c == '\n') {
                ended = true;
                break;
            }
            line.push_back(char(c));
        }
        if (!ended && line.empty() && c == EOF) break;
        if (!ended) fail_on_line("too long line :\n", line);
        const Fields fields = scan_line(line);
        if (fields.count == 0) continue;
        if (fields.count != 2 && fields.count != 5 && fields.count != 8 && fields.count != 11)
            fail_on_line("bad number of parameters :\n", line);
        Paste paste{read_slice_list(fields.words[0], fields.words[1]), {}, {0, 0, 0}};
        const int64_t extent[3] = {paste.list.max_width, paste.list.max_height,
                                   int64_t(paste.list.count())};
        const int64_t* number = fields.numbers;
        if (fields.count <= 5) {
            for (int a = 0; a < 3; ++a) {
                paste.source.low[a] = 0;
                paste.source.high[a] = extent[a] - 1;
            }
        } else {
            for (int a = 0; a < 3; ++a) {
                paste.source.low[a] = number[a];
                paste.source.high[a] = number[3 + a];
                if (paste.source.low[a] < 0 || paste.source.high[a] >= extent[a])
                    fail_on_line("bad image area :\n", line);
            }
        }
        if (fields.count == 5 || fields.count == 11)
            for (int a = 0; a < 3; ++a) paste.at[a] = number[fields.count == 5 ? a : 6 + a];
        try {
            pastes.push_back(std::move(paste));
        } catch (const std::bad_alloc&) {
            fatal_error("no allocatable memory for list.");
        }
    }
    return pastes;
}

// The smallest box that holds every paste that pastes something. A paste of an empty box
// adds nothing to it; when nothing is pasted at all there is no canvas.
Box union_of_pastes(const std::vector<Paste>& pastes) {
    Box canvas{};
    bool any = false;
    for (const Paste& paste : pastes) {
        if (paste.source.empty()) continue;
        const Box box = paste.destination();
        for (int a = 0; a < 3; ++a) {
            canvas.low[a] = any ? std::min(canvas.low[a], box.low[a]) : box.low[a];
            canvas.high[a] = any ? std::max(canvas.high[a], box.high[a]) : box.high[a];
        }
        any = true;
    }
    if (!any) fatal_error("no image.");
    return canvas;
}

// Canvas plane z of the pastes, in input order over the fill value.
void compose_plane(const std::vector<Paste>& pastes, const Box& canvas, int64_t z,
                   uint16_t fill, SliceImage& source, ImageRows& plane) {
    std::fill(plane.samples().begin(), plane.samples().end(), fill);
    for (const Paste& paste : pastes) {
        if (paste.source.empty()) continue;
        const Box box = paste.destination();
        if (z < box.low[2] || z > box.high[2]) continue;
        const int64_t x1 = std::max(box.low[0], canvas.low[0]);
        const int64_t x2 = std::min(box.high[0], canvas.high[0]);
        const int64_t y1 = std::max(box.low[1], canvas.low[1]);
        const int64_t y2 = std::min(box.high[1], canvas.high[1]);
        if (x2 < x1 || y2 < y1) continue;
        const int64_t slice = paste.source.low[2] + z - paste.at[2];
        read_slice_padded(paste.list.path(size_t(slice)), source);
        for (int64_t y = y1; y <= y2; ++y) {
            const uint16_t* from = source.row(int32_t(paste.source.low[1] + y - paste.at[1])) +
                                   (paste.source.low[0] + x1 - paste.at[0]);
            std::copy(from, from + (x2 - x1 + 1), plane.row(int32_t(y - canvas.low[1])) +
                                                      (x1 - canvas.low[0]));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    const std::vector<Paste> pastes = read_pastes();
    const Box canvas = options.automatic ? union_of_pastes(pastes) : options.canvas;

    int64_t size[3];
    for (int a = 0; a < 3; ++a) size[a] = canvas.high[a] - canvas.low[a] + 1;
    if (size[0] > INT32_MAX || size[1] > INT32_MAX) fatal_error(kNoCell);
    int32_t source_width = 1, source_height = 1;
    for (const Paste& paste : pastes) {
        source_width = std::max(source_width, paste.list.max_width);
        source_height = std::max(source_height, paste.list.max_height);
    }
    const int digits = decimal_digits(size[2] - 1);
    const uint64_t job_bytes = uint64_t(size[0]) * uint64_t(size[1]) * 4 +
                               uint64_t(source_width) * uint64_t(source_height) * 2;

    const unsigned threads = worker_count(size_t(size[2]), job_bytes);
    std::vector<SliceImage> sources(threads);
    std::vector<ImageRows> planes(threads);
    run_in_item_order(size_t(size[2]), threads, [&](size_t k, unsigned worker) {
        // Each worker reads and builds its slices in images of its own.
        SliceImage& source = sources[worker];
        ImageRows& plane = planes[worker];
        try {
            if (source.empty()) source = make_slice_image(source_width, source_height);
            if (plane.empty()) plane = ImageRows(int32_t(size[0]), int32_t(size[1]));
            compose_plane(pastes, canvas, canvas.low[2] + int64_t(k), options.fill, source, plane);
            const uint16_t largest =
                *std::max_element(plane.samples().begin(), plane.samples().end());
            write_tiff(numbered_tiff_path(options.directory, int64_t(k), digits), plane.width(),
                       plane.height(), output_bits_for(largest), plane);
        } catch (const std::bad_alloc&) {
            fatal_error(kNoCell);
        }
    });
    return 0;
}
