/*
 * Brings the samples of three colour planes to 8 bits and picks grey or RGB output for them.
 * Scaling goes through a table built once per call and overwrites the planes, so a second call
 * would scale values that are already 8-bit. Writing does no scaling of its own, so deeper samples
 * have to be scaled first.
 */
#include "color_image.h"

#include <climits>

#include "error/error.h"
#include "tiff/tiff_write.h"

std::vector<uint8_t> scale_table_8bit(int32_t bits) {
    const double scale = scale_factor_8bit(bits);
    std::vector<uint8_t> table(size_t{1} << bits);
    for (size_t v = 0; v < table.size(); ++v)
        table[v] = static_cast<uint8_t>(scale_sample_8bit(static_cast<double>(v), scale));
    return table;
}

void scale_planes_8bit(ImageRows& red, ImageRows& green, ImageRows& blue, int32_t bits) {
    const std::vector<uint8_t> table = scale_table_8bit(bits);
    // A sample above the maximum of its depth reads the last entry, which keeps the lookup inside
    // the table: at 4 bits there are 16 entries, and a sample of 20 reads entry 15, giving 255.
    const size_t last = table.size() - 1;
    for (ImageRows* plane : {&red, &green, &blue})
        for (uint16_t& sample : plane->samples()) sample = table[sample > last ? last : sample];
}

bool planes_are_grey(const ImageRows& red, const ImageRows& green, const ImageRows& blue) {
    const uint16_t* r = red.data();
    const uint16_t* g = green.data();
    const uint16_t* b = blue.data();
    const size_t n = red.size();
    bool grey = true;
    for (size_t i = 0; i < n; ++i) grey &= (r[i] == g[i]) & (r[i] == b[i]);
    return grey;
}

void write_grey_or_rgb(const std::string& path, const ImageRows& red, const ImageRows& green,
                       const ImageRows& blue, int32_t row_repeat) {
    const bool grey = planes_are_grey(red, green, blue);
    const int32_t width = red.width();
    if (row_repeat > 1) {
        // The product is formed in 64 bits so that the limit can be tested before narrowing.
        const int64_t height = int64_t(red.height()) * row_repeat;
        if (height > INT32_MAX) fatal_error("bad image size.");
        if (grey) {
            write_tiff_repeated(path, width, int32_t(height), 8, red, row_repeat);
        } else {
            write_tiff_rgb_repeated(path, width, int32_t(height), 8, red, green, blue, row_repeat);
        }
    } else if (grey) {
        write_tiff(path, width, red.height(), 8, red);
    } else {
        write_tiff_rgb(path, width, red.height(), 8, red, green, blue);
    }
}
