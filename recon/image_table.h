// Image tables: the lists of dark, flat (incident-beam) and sample camera images of an
// acquisition, one "path angle" line per image, and what the programs that start from camera
// images do with them: check every image's header, load detector rows, turn a one-image dark
// or flat table into a pair, sort dark and flat tables by angle, and weight the two dark and
// the two flat images whose angles bracket each sample image.
//
// A table is plain text: per line a path (the first blank-free token, up to 1023 characters)
// and an angle (the next token, read as a decimal number; anything after it is ignored). The
// table ends at the first line that does not give both (that line is consumed) or at the end
// of the input, so several tables can follow one another on the standard input. The angle unit
// is free but must be the same in all tables of a run: only differences and ratios are used.
//
// Failures end the program with "<image path> : <message>" for one image, "<table name> :
// <message>" for a whole table (the prefix is left out when the subject is empty):
//   "file not found."                 the table cannot be opened
//   "image header read error."        an image cannot be opened or has fewer than 14 bytes
//   "bad magic number."               an image does not start with "IM"
//   "bad image size."                 the run's first image has a width or height below 1
//   "image size not match."           a later image differs in width or height from it
//   "bad image type."                 an image's file type is not 2 (16-bit pixels)
//   "bad angle."                      an angle reads as infinity or NaN, or its distance to a
//                                     bracketing angle is beyond double range
//   "empty table."                    a table without an entry
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Ends the program with "<subject> : <message>", or the message alone for an empty subject.
[[noreturn]] void table_failure(const std::string& subject, const char* message);

// One dark or flat image: its file, where its pixels start, its angle and, once loaded, its
// block of detector rows (W samples each). The two slots of a doubled table share one block.
struct ImageTableEntry {
    std::string path;
    int64_t data_offset = 0;  // 64 + comment length
    double angle = 0;
    std::shared_ptr<const std::vector<uint16_t>> pixels;
};

// The two entries of a sorted dark or flat table that bracket a sample angle, and their
// linear weights: the interpolated value at a pixel is weight_a * a[i] + weight_b * b[i],
// with a and b the starts of the two blocks.
struct TableBracket {
    size_t lower = 0;  // index of entry A; entry B is lower + 1
    double weight_a = 1;
    double weight_b = 0;
    const uint16_t* a = nullptr;
    const uint16_t* b = nullptr;
};

// One sample image, in projection order (the sample table is never sorted), with its
// bracketing dark and flat pairs once they are computed; pixels only when its rows are held.
struct SampleTableEntry : ImageTableEntry {
    TableBracket dark;
    TableBracket flat;
};

// How a reader checks each image's header, and the words it reports a failure in:
//   reconstruction  the first 14 bytes in one block, as listed above;
//   sinogram        byte by byte: "file not found." when the image cannot be opened, "bad
//                   image header." for a wrong magic or a missing comment length, "bad image
//                   size." only when the run's first image lacks a width or height byte (a
//                   size of 0 passes, for the area check to catch), "image size not match.",
//                   "bad image type." (also when the offsets cannot be skipped);
//   value           byte by byte: "file not found.", "bad magic number.", "bad comment
//                   length.", "bad image size." when the run's first image lacks a width or
//                   height byte or has a size of 0, "image size not match.", "bad image type.";
//                   a number that reads as infinity or NaN is "bad value." (tables of values
//                   rather than angles).
// The sinogram and value checks read the 16-bit fields unsigned (sizes up to 65535).
enum class TableImageCheck { reconstruction, sinogram, value };

// Reads the tables of one run. The run's first image fixes the width W and height H that all
// later images must have; the smallest and largest angle are taken over every entry read.
class ImageTableReader {
public:
    explicit ImageTableReader(TableImageCheck check = TableImageCheck::reconstruction)
        : check_(check) {}

    // Reads one table from the file `name`, or from the standard input when the name begins
    // with '-' (tables read from it follow one another). Every image's header is checked.
    std::vector<ImageTableEntry> read_image_table(const std::string& name);
    std::vector<SampleTableEntry> read_sample_table(const std::string& name);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    double smallest_angle() const { return smallest_; }
    double largest_angle() const { return largest_; }

private:
    template <class Entry>
    std::vector<Entry> read_table(const std::string& name);
    void check_image(ImageTableEntry& entry);
    void check_image_bytes(ImageTableEntry& entry);
    void take_size(const std::string& path, int32_t width, int32_t height, double angle);

    TableImageCheck check_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    double smallest_ = 0;
    double largest_ = 0;
    bool first_ = true;
};

// A rectangle of an image: columns h1 .. h2 and rows v1 .. v2, inclusive.
struct ImageArea {
    int32_t h1 = 0, v1 = 0, h2 = 0, v2 = 0;

    int32_t width() const { return h2 - h1 + 1; }
    int32_t height() const { return v2 - v1 + 1; }
    size_t pixels() const { return size_t(width()) * size_t(height()); }
};

// The words of the rectangle readers for an image that cannot be opened, one that cannot be
// positioned or holds fewer samples than the rectangle needs, and a block that cannot be had.
struct AreaMessages {
    const char* not_found;
    const char* read_error;
    const char* no_memory;
};

// Reads the rectangle `area` of the camera image `file` (named `path`, W = `width` pixels a
// row, pixels from `data_offset`) into one block, row by row, in host order; `block` may hand
// in the storage of an earlier block for reuse. The file's size is checked before the block
// is allocated. Failures end the program: "<path> : <message>".
std::vector<uint16_t> read_image_area(std::FILE* file, const std::string& path,
                                      int64_t data_offset, int32_t width, const ImageArea& area,
                                      const AreaMessages& messages,
                                      std::vector<uint16_t> block = {});
// The same for the image at `path`, opened and closed here.
std::vector<uint16_t> read_image_area(const std::string& path, int64_t data_offset,
                                      int32_t width, const ImageArea& area,
                                      const AreaMessages& messages);

// Reads `rows` detector rows of W samples from row `first_row` on of the camera image at
// `path` (pixels from `data_offset`). Ends the program with "<path> : image data read error."
// when the image cannot be opened or holds fewer samples, "<path> : image memory allocation
// error." when the block cannot be had; the file's size is checked before allocating.
std::vector<uint16_t> read_image_rows(const std::string& path, int64_t data_offset,
                                      int32_t width, int32_t first_row, int32_t rows);

// Reads W samples from the current position of an open camera image into `row`; false when
// fewer are there.
bool read_image_row(std::FILE* file, int32_t width, uint16_t* row);

// The number an entry is sorted and bracketed by: the angle of an image table entry (and the
// value of an ImageValueEntry, image_value_table.h).
inline double table_number(const ImageTableEntry& e) { return e.angle; }
inline void set_table_number(ImageTableEntry& e, double number) { e.angle = number; }

// A dark or flat table with its rows loaded, made ready for bracketing: a one-entry table
// becomes two entries sharing its block, at the smallest and the largest number of the run;
// a longer one is sorted by increasing number (entries of equal numbers keep their order).
template <class Entry>
void double_or_sort(std::vector<Entry>& table, double smallest, double largest) {
    if (table.size() == 1) {
        table.push_back(table[0]);
        set_table_number(table[0], smallest);
        set_table_number(table[1], largest);
        return;
    }
    std::stable_sort(table.begin(), table.end(), [](const Entry& a, const Entry& b) {
        return table_number(a) < table_number(b);
    });
}

// The bracketing pair of a sorted table of at least two entries for a sample at `number`: k
// is the largest index in 1 .. L-2 whose number is at most `number`, else 0; x = (number -
// a_k) / (a_k+1 - a_k), weights 1 - x and x (outside the table's numbers the pair
// extrapolates). Two equal bracketing numbers get the weights 1/2 and 1/2. A weight beyond
// double range ends the program with "<subject> : <bad_number>".
template <class Entry>
TableBracket bracket_entries(const std::vector<Entry>& table, double number,
                             const std::string& subject, const char* bad_number = "bad angle.") {
    const size_t last = table.size() - 2;
    size_t k = 0;
    if (last >= 1) {
        auto above = std::upper_bound(table.begin() + 1, table.begin() + 1 + last, number,
                                      [](double a, const Entry& e) { return a < table_number(e); });
        k = size_t(above - table.begin()) - 1;
    }
    TableBracket bracket;
    bracket.lower = k;
    const double low = table_number(table[k]), high = table_number(table[k + 1]);
    if (low == high) {
        bracket.weight_a = bracket.weight_b = 0.5;
    } else {
        // Numbers so far apart that their distance leaves double range have no usable weights.
        const double span = high - low;
        const double x = (number - low) / span;
        if (!std::isfinite(span) || !std::isfinite(x)) table_failure(subject, bad_number);
        bracket.weight_a = 1 - x;
        bracket.weight_b = x;
    }
    bracket.a = table[k].pixels ? table[k].pixels->data() : nullptr;
    bracket.b = table[k + 1].pixels ? table[k + 1].pixels->data() : nullptr;
    return bracket;
}

// The projection of one pixel, ln((I - D)/(T - D)) from the dark value D, the flat value I
// and the sample value T; 0 unless D lies below both I and T, and 0 when the quotient leaves
// double range (extreme extrapolated weights): such a pixel carries no usable data.
inline double projection_value(double d, double i, double t) {
    if (!(i > d && t > d)) return 0;
    const double value = std::log((i - d) / (t - d));
    return std::isfinite(value) ? value : 0;
}

// Forms `count` values of one row: for pixel c, D and I are interpolated from the bracketing
// blocks at position offset + c (weight A times block A plus weight B times block B), T is
// t[c], and out[c] = value(D, I, T).
template <class Out, class Value>
void form_pixel_row(const TableBracket& dark, const TableBracket& flat, size_t offset,
                    const uint16_t* t, size_t count, Out* out, Value value) {
    const double da = dark.weight_a, db = dark.weight_b;
    const double fa = flat.weight_a, fb = flat.weight_b;
    const uint16_t* dark_a = dark.a + offset;
    const uint16_t* dark_b = dark.b + offset;
    const uint16_t* flat_a = flat.a + offset;
    const uint16_t* flat_b = flat.b + offset;
    for (size_t c = 0; c < count; ++c) {
        const double d = da * dark_a[c] + db * dark_b[c];
        const double i = fa * flat_a[c] + fb * flat_b[c];
        out[c] = static_cast<Out>(value(d, i, double(t[c])));
    }
}

// Orders entries by increasing angle: 1 when a's angle is larger, -1 when smaller, else 0.
int compare_entry_angle(const ImageTableEntry& a, const ImageTableEntry& b);
