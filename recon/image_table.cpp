#include "image_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>

#include "error/error.h"
#include "text/numbers.h"

namespace {

constexpr size_t kLongestPath = 1023;

[[noreturn]] void fail(const std::string& subject, const char* message) {
    if (subject.empty()) fatal_error(message);
    fatal_error_at(subject, message);
}

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next line of `in` without its newline (up to a NUL byte, as a C string holds it);
// false at the end of the input.
bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    bool cut = false;
    while ((c = std::getc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\0') cut = true;
        if (!cut) line.push_back(static_cast<char>(c));
    }
    return any;
}

struct TableLine {
    std::string path;
    double angle = 0;
};

// A line scanned as "%s %lf": the first token and the number after it; nothing when either
// is missing or the path is longer than a path of a table may be.
std::optional<TableLine> scan_line(const std::string& line) {
    size_t at = 0;
    while (at < line.size() && is_white(line[at])) ++at;
    const size_t start = at;
    while (at < line.size() && !is_white(line[at])) ++at;
    if (at == start || at - start > kLongestPath) return std::nullopt;
    const std::optional<double> angle = scan_real(line.c_str() + at);
    if (!angle) return std::nullopt;
    return TableLine{line.substr(start, at - start), *angle};
}

int32_t signed16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

}  // namespace

void ImageTableReader::check_image(ImageTableEntry& entry) {
    const std::string& path = entry.path;
    uint8_t header[14];
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) fail(path, "image header read error.");
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    if (got < sizeof header) fail(path, "image header read error.");
    if (header[0] != 0x49 || header[1] != 0x4D) fail(path, "bad magic number.");
    // The comment length counts 0 .. 65535 bytes; the size and type fields are signed.
    const uint32_t comment_length = uint32_t(header[2] | header[3] << 8);
    const int32_t width = signed16(header + 4);
    const int32_t height = signed16(header + 6);
    if (first_) {
        if (width < 1 || height < 1) fail(path, "bad image size.");
        width_ = width;
        height_ = height;
        smallest_ = largest_ = entry.angle;
        first_ = false;
    } else {
        if (width != width_ || height != height_) fail(path, "image size not match.");
        smallest_ = std::min(smallest_, entry.angle);
        largest_ = std::max(largest_, entry.angle);
    }
    if (signed16(header + 12) != 2) fail(path, "bad image type.");
    entry.data_offset = 64 + int64_t(comment_length);
}

template <class Entry>
std::vector<Entry> ImageTableReader::read_table(const std::string& name) {
    const bool standard_input = !name.empty() && name[0] == '-';
    std::FILE* in = standard_input ? stdin : std::fopen(name.c_str(), "r");
    if (!in) fail(name, "file not found.");
    std::vector<Entry> entries;
    std::string line;
    while (read_line(in, line)) {
        std::optional<TableLine> scanned = scan_line(line);
        if (!scanned) break;
        if (!std::isfinite(scanned->angle)) fail(scanned->path, "bad angle.");
        try {
            entries.emplace_back();
            entries.back().path = std::move(scanned->path);
        } catch (const std::bad_alloc&) {
            fail(scanned->path, "list memory allocation error.");
        }
        entries.back().angle = scanned->angle;
        check_image(entries.back());
    }
    if (!standard_input) std::fclose(in);
    if (entries.empty()) fail(name, "empty table.");
    return entries;
}

std::vector<ImageTableEntry> ImageTableReader::read_image_table(const std::string& name) {
    return read_table<ImageTableEntry>(name);
}

std::vector<SampleTableEntry> ImageTableReader::read_sample_table(const std::string& name) {
    return read_table<SampleTableEntry>(name);
}

bool read_image_row(std::FILE* file, int32_t width, uint16_t* row) {
    const size_t count = size_t(width);
    if (std::fread(row, 2, count, file) != count) return false;
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
        for (size_t i = 0; i < count; ++i) row[i] = uint16_t(row[i] << 8 | row[i] >> 8);
    }
    return true;
}

std::vector<uint16_t> read_image_rows(const std::string& path, int64_t data_offset,
                                      int32_t width, int32_t first_row, int32_t rows) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) fail(path, "image data read error.");
    const int64_t start = data_offset + 2 * int64_t(width) * first_row;
    const int64_t bytes = 2 * int64_t(width) * rows;
    struct stat info;
    const bool short_file = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
                            info.st_size < start + bytes;
    if (short_file || fseeko(file, off_t(start), SEEK_SET) != 0) {
        std::fclose(file);
        fail(path, "image data read error.");
    }
    std::vector<uint16_t> block;
    try {
        block.resize(size_t(width) * size_t(rows));
    } catch (const std::bad_alloc&) {
        std::fclose(file);
        fail(path, "image memory allocation error.");
    }
    const bool complete = read_image_row(file, width * rows, block.data());
    std::fclose(file);
    if (!complete) fail(path, "image data read error.");
    return block;
}

int compare_entry_angle(const ImageTableEntry& a, const ImageTableEntry& b) {
    return a.angle > b.angle ? 1 : a.angle < b.angle ? -1 : 0;
}

void double_or_sort(std::vector<ImageTableEntry>& table, double smallest_angle,
                    double largest_angle) {
    if (table.size() == 1) {
        table.push_back(table[0]);
        table[0].angle = smallest_angle;
        table[1].angle = largest_angle;
        return;
    }
    std::stable_sort(table.begin(), table.end(),
                     [](const ImageTableEntry& a, const ImageTableEntry& b) {
                         return compare_entry_angle(a, b) < 0;
                     });
}

TableBracket bracket_entries(const std::vector<ImageTableEntry>& table, double angle,
                             const std::string& subject) {
    // k: the largest index in 1 .. L-2 with a_k <= angle, else 0.
    const size_t last = table.size() - 2;
    size_t k = 0;
    if (last >= 1) {
        auto above = std::upper_bound(table.begin() + 1, table.begin() + 1 + last, angle,
                                      [](double a, const ImageTableEntry& e) { return a < e.angle; });
        k = size_t(above - table.begin()) - 1;
    }
    TableBracket bracket;
    bracket.lower = k;
    const double low = table[k].angle, high = table[k + 1].angle;
    if (low == high) {
        bracket.weight_a = bracket.weight_b = 0.5;
    } else {
        // Angles so far apart that their distance leaves double range have no usable weights.
        const double span = high - low;
        const double x = (angle - low) / span;
        if (!std::isfinite(span) || !std::isfinite(x)) fail(subject, "bad angle.");
        bracket.weight_a = 1 - x;
        bracket.weight_b = x;
    }
    bracket.a = table[k].pixels ? table[k].pixels->data() : nullptr;
    bracket.b = table[k + 1].pixels ? table[k + 1].pixels->data() : nullptr;
    return bracket;
}
