// depthframes_crop: cuts away the empty border that all frames of a frame/Z-buffer list share.
// Reads the list on the standard input, forms the union of the drawn boxes of its lines,
// widens it by the margins (within the frame), crops every listed frame TIFF and Z-buffer TIFF
// to that one rectangle under its own path, shifts the points of each Z-buffer's line data by
// the rectangle's origin, and prints the list again with every box replaced by the whole
// cropped image. All frames keep one common size, as the stereo programs require.
//
// The whole list is read and checked first (line layouts, boxes, sizes and bit depths from
// the TIFF headers, no file listed twice), so that a refused list changes no file; only then
// is each file rewritten, one at a time, through a temporary file renamed over the original.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"
#include "views/common/view_script.h"

namespace {

struct Margins {
    int64_t x = 0, y = 0;
};

Margins parse_command_line(int argc, char** argv) {
    if (argc != 1 && argc != 3) fatal_error("usage : depthframes_crop {marginX marginY}");
    Margins m;
    if (argc == 3) m = {lenient_integer(argv[1]), lenient_integer(argv[2])};
    if (m.x < 0 || m.y < 0) fatal_error("bad x- and/or y-margin.");
    // A margin beyond any frame size reaches the frame's edge just the same.
    m.x = std::min<int64_t>(m.x, INT32_MAX), m.y = std::min<int64_t>(m.y, INT32_MAX);
    return m;
}

// One accepted list line: the paths, the name words and the depth words joined by tabs.
struct TrimEntry {
    std::string frame;
    std::optional<std::string> name;
    std::optional<std::string> zbuffer;
    std::string depth;
};

struct Box {
    int32_t x1, y1, x2, y2;
};

// The words of a line, split at blanks, tabs, carriage returns and line ends; at most 12.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (words.size() < 12) {
        i = line.find_first_not_of(" \t\r\n", i);
        if (i == std::string::npos) break;
        const size_t end = std::min(line.find_first_of(" \t\r\n", i), line.size());
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// The first word and a tab and each further word of words[from, to).
std::string join_tokens(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string text = words[from];
    for (size_t k = from + 1; k < to; ++k) text += "\t" + words[k];
    return text;
}

// The integer at the start of a box word; "bad frame- and Z-buffer triming area." without one.
int32_t box_number(const std::string& word) {
    const char* cursor = word.c_str();
    const std::optional<int32_t> value = scan_integer(cursor);
    if (!value) fatal_error("bad frame- and Z-buffer triming area.");
    return *value;
}

// The size of the list: the first frame's, which every later file must have.
struct ListSize {
    bool known = false;
    int32_t width = 0, height = 0;
};

void check_size(ListSize& size, int32_t w, int32_t h) {
    if (!size.known) {
        size = {true, w, h};
        return;
    }
    if (w != size.width || h != size.height) fatal_error("frame- or Z-buffer size not match.");
}

// A file of the list that is rewritten must be one the uncompressed writers can store at its
// depth, and must not be listed twice (its second crop would cut the cropped file).
class FileChecks {
public:
    void add(const std::string& path, int32_t bits) {
        if (bits != 8 && bits != 16) fatal_error_at(path, "bad bits per sample.");
        struct stat s;
        if (::stat(path.c_str(), &s) != 0) fatal_error_at(path, "file not found.");
        if (!seen_.insert({uint64_t(s.st_dev), uint64_t(s.st_ino)}).second)
            fatal_error_at(path, "file listed twice.");
    }

private:
    std::set<std::pair<uint64_t, uint64_t>> seen_;
};

// Reads one list line into an entry, checking its frame and Z-buffer headers and widening the
// union box.
TrimEntry read_entry(const std::string& line, ListSize& size, Box& u, FileChecks& files) {
    const std::vector<std::string> words = split_words(line);
    if (words.size() < 5) fatal_error("bad frame- and Z-buffer description.");
    const bool with_zbuffer = words.size() >= 9;
    const size_t names = words.size() - (with_zbuffer ? 9 : 5);
    TrimEntry entry;
    entry.frame = words[0];
    if (names > 0) entry.name = join_tokens(words, 1, 1 + names);

    int32_t w = 0, h = 0, bits = 0;
    read_tiff_rgb(entry.frame, &w, &h, &bits, nullptr, nullptr, nullptr, nullptr);
    if (!size.known) u = {w - 1, h - 1, 0, 0};
    check_size(size, w, h);
    const size_t b = 1 + names;
    const Box box{box_number(words[b]), box_number(words[b + 1]), box_number(words[b + 2]),
                  box_number(words[b + 3])};
    if (box.x1 < 0 || box.y1 < 0 || box.x2 >= w || box.x2 < box.x1 || box.y2 >= h ||
        box.y2 < box.y1)
        fatal_error("bad frame- and Z-buffer triming area.");
    u = {std::min(u.x1, box.x1), std::min(u.y1, box.y1), std::max(u.x2, box.x2),
         std::max(u.y2, box.y2)};
    files.add(entry.frame, bits);
    if (with_zbuffer) {
        entry.zbuffer = words[b + 4];
        read_tiff(*entry.zbuffer, &w, &h, &bits, nullptr, nullptr);
        check_size(size, w, h);
        files.add(*entry.zbuffer, bits);
        entry.depth = join_tokens(words, b + 5, b + 8);
    }
    return entry;
}

// The crop rectangle: columns x1..x2, rows y1..y2.
Box crop_rectangle(const Box& u, const Margins& m, const ListSize& size) {
    return {int32_t(std::max<int64_t>(0, u.x1 - m.x)), int32_t(std::max<int64_t>(0, u.y1 - m.y)),
            int32_t(std::min<int64_t>(size.width - 1, u.x2 + m.x)),
            int32_t(std::min<int64_t>(size.height - 1, u.y2 + m.y))};
}

ImageRows crop(const ImageRows& plane, const Box& c) {
    ImageRows out(c.x2 - c.x1 + 1, c.y2 - c.y1 + 1);
    for (int32_t r = 0; r < out.height(); ++r)
        std::copy_n(plane.row(c.y1 + r) + c.x1, out.width(), out.row(r));
    return out;
}

// Hands out the non-empty lines of a line data text one by one; false when none is left.
bool read_line_data_line(const std::string& text, size_t& position, std::string& line) {
    while (position < text.size()) {
        const size_t end = std::min(text.find('\n', position), text.size());
        line = text.substr(position, end - position);
        position = end + 1;
        if (!line.empty()) return true;
    }
    return false;
}

// The line data with every point moved by (-dx, -dy): polyline headers are kept as they are,
// point lines become "x\ty\tz" with six decimals and their third word unchanged. Ends at the
// first line that is not a header of a count of at least 1.
std::string shift_line_data(const std::string& old, int32_t dx, int32_t dy) {
    std::string shifted, line;
    size_t position = 0;
    while (read_line_data_line(old, position, line)) {
        const char* cursor = line.c_str();
        const std::optional<int32_t> count = scan_integer(cursor);
        if (!count || *count < 1) break;
        shifted += line + "\n";
        for (int32_t k = 0; k < *count; ++k) {
            if (!read_line_data_line(old, position, line)) fatal_error("line data scan error.");
            const char* p = line.c_str();
            const std::optional<double> x = scan_real_at(p);
            const std::optional<double> y = x ? scan_real_at(p) : std::nullopt;
            const size_t start = y ? line.find_first_not_of(" \t\r\n\f\v", size_t(p - line.c_str()))
                                   : std::string::npos;
            if (start == std::string::npos) fatal_error("line data scan error.");
            const size_t end = std::min(line.find_first_of(" \t\r\n\f\v", start), line.size());
            or_allocation_failure("line data store error.", [&] {
                shifted += format("%lf\t%lf\t", *x - dx, *y - dy) +
                           line.substr(start, end - start) + "\n";
            });
        }
    }
    return shifted;
}

// Crops the entry's files and prints its output line.
void crop_entry(const TrimEntry& entry, const Box& c, const ListSize& size) {
    int32_t w = 0, h = 0, bits = 0;
    std::optional<std::string> description;
    {
        ImageRows red, green, blue;
        read_tiff_rgb(entry.frame, &w, &h, &bits, &red, &green, &blue, &description);
        if (w != size.width || h != size.height)
            fatal_error("frame- or Z-buffer size not match.");
        write_tiff_uncompressed_rgb(entry.frame, c.x2 - c.x1 + 1, c.y2 - c.y1 + 1, bits,
                                    crop(red, c), crop(green, c), crop(blue, c), description);
    }
    std::printf("%s", entry.frame.c_str());
    if (entry.name) std::printf("\t%s", entry.name->c_str());
    std::printf("\t0\t0\t%d\t%d", c.x2 - c.x1, c.y2 - c.y1);
    if (!entry.zbuffer) {
        std::printf("\n");
        return;
    }
    ImageRows zbuffer;
    std::optional<std::string> line_data;
    read_tiff(*entry.zbuffer, &w, &h, &bits, &zbuffer, &line_data);
    if (w != size.width || h != size.height) fatal_error("frame- or Z-buffer size not match.");
    const std::string shifted = line_data ? shift_line_data(*line_data, c.x1, c.y1) : "";
    write_tiff_uncompressed(*entry.zbuffer, c.x2 - c.x1 + 1, c.y2 - c.y1 + 1, bits,
                            crop(zbuffer, c),
                            shifted.empty() ? Description() : Description(shifted));
    std::printf("\t%s\t%s\n", entry.zbuffer->c_str(), entry.depth.c_str());
}

}  // namespace

static int run(int argc, char** argv) {
    const Margins margins = parse_command_line(argc, argv);
    std::vector<TrimEntry> entries;
    ListSize size;
    Box u{0, 0, 0, 0};
    FileChecks files;
    std::string line;
    while (read_script_line(line, 2047)) entries.push_back(read_entry(line, size, u, files));
    if (entries.empty()) fatal_error("no frame- and Z-buffer.");
    const Box c = crop_rectangle(u, margins, size);
    for (const TrimEntry& entry : entries) crop_entry(entry, c, size);
    return 0;
}

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "list memory allocation error.");
}
