// img_mosaic_average: places grey images on one canvas, each at its own position with its own
// value scale and mask, and writes the per-pixel mean of the scaled values where masks are
// non-zero (`none` elsewhere), quantised to BPS bits. The image sets come from the standard
// input as "mask value base step x y" groups. Only the area's cells (a count and a sum each)
// and one set's two images are in memory at a time.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "value_image_output.h"

namespace {

const char* const kUsage = "usage : img_mosaic_average none {base step} BPS {x1 y1 x2 y2} TIFF";
constexpr size_t kMaxPath = 1023;

struct MosaicEntry {
    std::string mask, value;
    double base = 0, step = 1;
    int64_t x = 0, y = 0, width = 0, height = 0;
};

struct Area {
    int64_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // inclusive
    int64_t width() const { return x2 - x1 + 1; }
    int64_t height() const { return y2 - y1 + 1; }
};

// The next whitespace-separated word of standard input, as "%s" reads it; nothing at the end
// of input. A word longer than a path may be ends the program.
std::optional<std::string> read_word() {
    int c;
    while ((c = std::getchar()) != EOF && std::isspace(c)) {}
    if (c == EOF) return std::nullopt;
    std::string word;
    do {
        if (word.size() == kMaxPath) fatal_error("too long path.");
        word.push_back(static_cast<char>(c));
    } while ((c = std::getchar()) != EOF && !std::isspace(c));
    return word;
}

// One "%s %s %lf %lf %d %d" group; nothing when any field is missing or does not convert.
std::optional<MosaicEntry> read_entry() {
    MosaicEntry entry;
    auto mask = read_word();
    auto value = mask ? read_word() : std::nullopt;
    if (!value) return std::nullopt;
    entry.mask = *mask;
    entry.value = *value;
    double numbers[2];
    for (double& n : numbers) {
        auto word = read_word();
        auto real = word ? scan_real(word->c_str()) : std::nullopt;
        if (!real) return std::nullopt;
        n = *real;
    }
    entry.base = numbers[0];
    entry.step = numbers[1];
    for (int64_t* position : {&entry.x, &entry.y}) {
        auto word = read_word();
        const char* cursor = word ? word->c_str() : "";
        auto integer = scan_integer(cursor);
        if (!integer) return std::nullopt;
        *position = *integer;
    }
    return entry;
}

// Reads every set, checking that each value image has its mask's size; returns the sets and
// their bounding box on the canvas.
std::vector<MosaicEntry> read_entries(Area& box) {
    std::vector<MosaicEntry> entries;
    while (auto entry = read_entry()) {
        int32_t w = 0, h = 0, vw = 0, vh = 0;
        read_tiff(entry->mask, &w, &h, nullptr, nullptr, nullptr);
        read_tiff(entry->value, &vw, &vh, nullptr, nullptr, nullptr);
        if (vw != w || vh != h) fatal_error_at(entry->value, "bad image size.");
        entry->width = w;
        entry->height = h;
        const Area own{entry->x, entry->y, entry->x + w - 1, entry->y + h - 1};
        if (entries.empty()) box = own;
        box = {std::min(box.x1, own.x1), std::min(box.y1, own.y1), std::max(box.x2, own.x2),
               std::max(box.y2, own.y2)};
        entries.push_back(std::move(*entry));
    }
    if (entries.empty()) fatal_error("no image.");
    return entries;
}

// An area corner: a decimal integer, held within the 32-bit range of the canvas positions.
int64_t corner(const char* text) {
    return std::clamp<int64_t>(lenient_integer(text), INT32_MIN, INT32_MAX);
}

Area given_area(char** corners, const Area& box) {
    Area a{corner(corners[0]), corner(corners[1]), corner(corners[2]), corner(corners[3])};
    if (a.x2 < a.x1 || a.x1 > box.x2 || a.x2 < box.x1) fatal_error("bad area.");
    if (a.y2 < a.y1 || a.y1 > box.y2 || a.y2 < box.y1) fatal_error("bad area.");
    return a;
}

ImageRows read_same_size(const std::string& path, const MosaicEntry& entry) {
    ImageRows image = read_tiff_image(path);
    if (image.width() != entry.width || image.height() != entry.height) fatal_error_at(path, "bad image size.");
    return image;
}

// Adds the set's masked, scaled values to the cells of the area.
void add_entry(const MosaicEntry& entry, const Area& area, std::vector<int32_t>& counts,
               std::vector<double>& sums) {
    const ImageRows mask = read_same_size(entry.mask, entry);
    const ImageRows value = read_same_size(entry.value, entry);
    const int64_t i0 = std::max<int64_t>(0, area.x1 - entry.x), i1 = std::min(entry.width, area.x2 - entry.x + 1);
    const int64_t j0 = std::max<int64_t>(0, area.y1 - entry.y), j1 = std::min(entry.height, area.y2 - entry.y + 1);
    for (int64_t j = j0; j < j1; ++j) {
        const uint16_t* m = mask.row(int32_t(j));
        const uint16_t* v = value.row(int32_t(j));
        const size_t cell = size_t((entry.y + j - area.y1) * area.width() + (entry.x - area.x1));
        for (int64_t i = i0; i < i1; ++i) {
            if (!m[i]) continue;
            ++counts[cell + i];
            sums[cell + i] += v[i] * entry.step + entry.base;
        }
    }
}

int mosaic_average(int argc, char** argv) {
    if (argc != 4 && argc != 6 && argc != 8 && argc != 10) fatal_error(kUsage);
    const bool scale_given = argc == 6 || argc == 10;
    const bool area_given = argc == 8 || argc == 10;
    Area box;
    const std::vector<MosaicEntry> entries = read_entries(box);
    const Area area = area_given ? given_area(argv + argc - 5, box) : box;
    const int32_t bits = checked_output_bits(lenient_integer(argv[scale_given ? 4 : 2]));
    std::optional<OutputScale> given;
    if (scale_given) given = given_output_scale(lenient_real(argv[2]), lenient_real(argv[3]), bits);
    const double none = lenient_real(argv[1]);

    const size_t cells = size_t(area.width()) * size_t(area.height());
    if (area.width() > INT32_MAX || area.height() > INT32_MAX || cells / size_t(area.width()) != size_t(area.height()))
        fatal_error("memory allocation error.");
    std::vector<int32_t> counts(cells, 0);
    std::vector<double> values(cells, 0.0);
    for (const MosaicEntry& entry : entries) add_entry(entry, area, counts, values);
    for (size_t c = 0; c < cells; ++c) values[c] = counts[c] ? values[c] / counts[c] : none;
    write_value_image(argv[argc - 1], area.width(), area.height(), bits, values, given);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(mosaic_average, argc, argv, "memory allocation error.");
}
