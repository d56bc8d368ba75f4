// Image tables of values: the dark, flat and sample camera images of a run each listed with a
// number on a scale common to the three tables (a time, a dose, an angle ...), along which the
// dark and flat images are interpolated to the number of each sample image. The tables are
// read like the angle tables of image_table.h, with the header checks and words of
// TableImageCheck::value; only a rectangle of each image is loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image_table.h"

// One image of a value table: its file, its value and, once loaded, the pixel block of the
// run's rectangle. The two slots of a doubled table share one block.
struct ImageValueEntry {
    std::string path;
    double value = 0;
    std::shared_ptr<const std::vector<uint16_t>> pixels;
};

inline double table_number(const ImageValueEntry& e) { return e.value; }
inline void set_table_number(ImageValueEntry& e, double number) { e.value = number; }

// Reads one value table (a name starting with '-' reads the standard input) with a reader made
// with TableImageCheck::value, which keeps the run's size and value range.
std::vector<ImageValueEntry> read_image_value_table(ImageTableReader& reader,
                                                    const std::string& name);

// Orders entries by increasing value: 1 when a's value is larger, -1 when smaller, else 0.
int compare_entry_value(const ImageValueEntry& a, const ImageValueEntry& b);

// Reads the rectangle `area` of the W-wide camera image at `path`, taking the comment length
// from the file itself: "<path> : file not found." when it cannot be opened, "data read
// error." when it holds too few bytes, "data memory allocation error." without memory.
// `block` may hand in the storage of an earlier block for reuse.
std::vector<uint16_t> read_img_area(const std::string& path, int32_t width,
                                    const ImageArea& area, std::vector<uint16_t> block = {});
