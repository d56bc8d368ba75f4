// img_linear_warp: maps a grey image through the linear transform X = hx x + hy y,
// Y = vx x + vy y into the bounding box of the transformed image or into a given window. Each
// output pixel takes the sample of the input pixel that contains its mapped-back centre,
// unchanged; centres outside the input take the fill value PV. The depth is the input's,
// doubled while PV does not fit. Output rows are computed on the worker threads.
#include <cstdint>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "linear_warp.h"
#include "row_bands.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage =
    "usage : img_linear_warp orgTIFF hx hy vx vy PV newTIFF\n"
    "        img_linear_warp orgTIFF hx hy vx vy h0 v0 Nh Nv PV newTIFF";

uint16_t read_fill(const char* word) {
    const int64_t value = lenient_integer(word);
    if (value < 0 || value > 65535) fatal_error("bad pixel value for space filling.");
    return static_cast<uint16_t>(value);
}

// Warps rows [first, end) of the output.
void warp_rows(const ImageRows& input, const InverseMap& map, uint16_t fill, int32_t first,
               int32_t end, ImageRows& output) {
    const double w = input.width(), h = input.height();
    const int32_t columns = output.width();
    for (int32_t j = first; j < end; ++j) {
        const double row_x = map.row_x[size_t(j)], row_y = map.row_y[size_t(j)];
        uint16_t* out = output.row(j);
        for (int32_t i = 0; i < columns; ++i) {
            const double x = row_x + map.column_x[size_t(i)];
            const double y = row_y + map.column_y[size_t(i)];
            out[i] = x >= 0 && x < w && y >= 0 && y < h
                         ? input.at(static_cast<int32_t>(x), static_cast<int32_t>(y))
                         : fill;
        }
    }
}

// The input depth, doubled while the fill value does not fit.
int32_t output_depth(int32_t bits, uint16_t fill) {
    while (fill >> bits) bits *= 2;
    return bits;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 && argc != 12) fatal_error(kUsage);
    const bool window = argc == 12;
    int32_t width = 0, height = 0, bits = 0;
    ImageRows input;
    read_tiff(argv[1], &width, &height, &bits, &input, nullptr);
    const auto [matrix, frame] = read_warp_setup(argv, window, width, height);
    const uint16_t fill = read_fill(argv[window ? 10 : 6]);

    ImageRows output;
    try {
        output = ImageRows(frame.width, frame.height);
    } catch (const std::bad_alloc&) {
        fatal_error("cell memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error("cell memory allocation error.");
    }
    const InverseMap map = inverse_map(matrix, frame);
    for_row_bands(frame.height, uint64_t(frame.width), [&](int32_t first, int32_t end) {
        warp_rows(input, map, fill, first, end, output);
    });
    write_tiff(argv[argc - 1], frame.width, frame.height, output_depth(bits, fill), output);
    return 0;
}
