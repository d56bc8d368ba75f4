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

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// Reads the tables of one run. The run's first image fixes the width W and height H that all
// later images must have; the smallest and largest angle are taken over every entry read.
class ImageTableReader {
public:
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

    int32_t width_ = 0;
    int32_t height_ = 0;
    double smallest_ = 0;
    double largest_ = 0;
    bool first_ = true;
};

// Reads `rows` detector rows of W samples from row `first_row` on of the camera image at
// `path` (pixels from `data_offset`). Ends the program with "<path> : image data read error."
// when the image cannot be opened or holds fewer samples, "<path> : image memory allocation
// error." when the block cannot be had; the file's size is checked before allocating.
std::vector<uint16_t> read_image_rows(const std::string& path, int64_t data_offset,
                                      int32_t width, int32_t first_row, int32_t rows);

// Reads W samples from the current position of an open camera image into `row`; false when
// fewer are there.
bool read_image_row(std::FILE* file, int32_t width, uint16_t* row);

// A dark or flat table with its rows loaded, made ready for bracketing: a one-entry table
// becomes two entries sharing its block, at the smallest and the largest angle of the run;
// a longer one is sorted by increasing angle (entries of equal angles keep their table order).
void double_or_sort(std::vector<ImageTableEntry>& table, double smallest_angle,
                    double largest_angle);

// The bracketing pair of a sorted table of at least two entries for a sample at `angle`: k is
// the largest index in 1 .. L-2 whose angle is at most `angle`, else 0; x = (angle - a_k) /
// (a_k+1 - a_k), weights 1 - x and x (outside the table's angles the pair extrapolates).
// Two equal bracketing angles get the weights 1/2 and 1/2. `subject` names the sample image
// in the "bad angle." failure.
TableBracket bracket_entries(const std::vector<ImageTableEntry>& table, double angle,
                             const std::string& subject);

// Orders entries by increasing angle: 1 when a's angle is larger, -1 when smaller, else 0.
int compare_entry_angle(const ImageTableEntry& a, const ImageTableEntry& b);
