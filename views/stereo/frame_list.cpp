#include "frame_list.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"

namespace {

constexpr const char* kBadLine = "bad frame- and Z-buffer description.";
constexpr size_t kLineLimit = 2047;  // characters of one line read at once, newline included
constexpr size_t kMaxTokens = 12;

// The next line of `in`, newline included, or at most kLineLimit characters of a longer line
// (its rest is read as the next line). False at the end of the stream.
bool read_list_line(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    while (line.size() < kLineLimit && (c = std::getc(in)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first kMaxTokens tokens of the line; separators in a row count as one.
std::vector<std::string> split_tokens(const std::string& line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (tokens.size() < kMaxTokens) {
        while (i < line.size() && is_separator(line[i])) ++i;
        if (i == line.size()) break;
        size_t start = i;
        while (i < line.size() && !is_separator(line[i])) ++i;
        tokens.push_back(line.substr(start, i - start));
    }
    return tokens;
}

int32_t box_number(const std::string& token) {
    const char* cursor = token.c_str();
    std::optional<int32_t> value = scan_integer(cursor);
    if (!value) fatal_error(kBadLine);
    return *value;
}

// A depth field: a finite decimal number at the start of the token.
double depth_number(const std::string& token) {
    std::optional<double> value = scan_real(token.c_str());
    if (!value || !std::isfinite(*value)) fatal_error(kBadLine);
    return *value;
}

// Parses the eight fields after the name (tokens[first] onwards) into `entry` and checks
// them against the frame size, in the order the fields are checked by the renderers' readers.
void read_fields(const std::vector<std::string>& tokens, size_t first, int32_t width,
                 int32_t height, FrameZbufEntry& entry) {
    entry.x1 = box_number(tokens[first]);
    entry.y1 = box_number(tokens[first + 1]);
    entry.x2 = box_number(tokens[first + 2]);
    entry.y2 = box_number(tokens[first + 3]);
    if (entry.x1 < 0 || entry.y1 < 0) fatal_error(kBadLine);
    if (entry.x2 >= width || entry.x2 < entry.x1) fatal_error(kBadLine);
    if (entry.y2 >= height || entry.y2 < entry.y1) fatal_error(kBadLine);
    entry.z1 = depth_number(tokens[first + 5]);
    entry.z2 = depth_number(tokens[first + 6]);
    if (!(entry.z1 < entry.z2)) fatal_error(kBadLine);
    entry.unit = depth_number(tokens[first + 7]);
    if (!(entry.unit > 0)) fatal_error(kBadLine);
}

FrameZbufList read_list_entries(std::FILE* in, const TiffSizeProbe& probe) {
    FrameZbufList list;
    std::string line;
    while (read_list_line(in, line)) {
        std::vector<std::string> tokens = split_tokens(line);
        if (tokens.size() < 9) fatal_error(kBadLine);
        size_t name_words = tokens.size() - 9;
        FrameZbufEntry entry;
        entry.frame_path = tokens[0];
        if (name_words > 0) {
            std::string name = tokens[1];
            for (size_t k = 2; k <= name_words; ++k) name += "\t" + tokens[k];
            entry.name = name;
        }
        size_t first = 1 + name_words;
        entry.zbuffer_path = tokens[first + 4];

        int32_t w = 0, h = 0;
        probe(entry.frame_path, true, &w, &h);
        if (list.entries.empty()) {
            list.width = w;
            list.height = h;
        } else if (w != list.width || h != list.height) {
            fatal_error("bad frame-buffer size.");
        }
        probe(entry.zbuffer_path, false, &w, &h);
        if (w != list.width || h != list.height) fatal_error("bad Z-buffer size.");

        read_fields(tokens, first, list.width, list.height, entry);
        list.entries.push_back(std::move(entry));
    }
    if (list.entries.empty()) fatal_error("no frame- and Z-buffers.");
    return list;
}

}  // namespace

void probe_tiff_size(const std::string& path, bool is_frame, int32_t* width, int32_t* height) {
    if (is_frame) {
        read_tiff_rgb(path, width, height, nullptr, nullptr, nullptr, nullptr, nullptr);
    } else {
        read_tiff(path, width, height, nullptr, nullptr, nullptr);
    }
}

FrameZbufList read_frame_zbuffer_list(std::FILE* in, const TiffSizeProbe& probe) {
    try {
        return read_list_entries(in, probe);
    } catch (const std::bad_alloc&) {
        fatal_error("FZB memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error("FZB memory allocation error.");
    }
}
