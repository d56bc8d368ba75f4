// chroma_linear_warp: maps a colour image through the linear transform X = hx x + hy y,
// Y = vx x + vy y into the bounding box of the transformed image or into a given window. Each
// output pixel centre is mapped back into the input and sampled bilinearly between the pixel
// centres around it, the interpolated value brought to 8 bits; centres that fall outside the
// input take the fill colour. The result is written as 8-bit grey when every pixel is grey,
// else as 8-bit RGB. Output rows are computed on the worker threads.
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "color_image.h"
#include "error/error.h"
#include "linear_warp.h"
#include "row_bands.h"
#include "text/numbers.h"
#include "tiff/tiff_read_color.h"

namespace {

constexpr const char* kUsage =
    "usage : chroma_linear_warp orgTIFF hx hy vx vy R G B newTIFF\n"
    "        chroma_linear_warp orgTIFF hx hy vx vy h0 v0 Nh Nv R G B newTIFF";

using Planes = std::array<ImageRows, 3>;

std::array<uint16_t, 3> read_fill(char** words) {
    std::array<uint16_t, 3> fill{};
    for (int c = 0; c < 3; ++c) {
        const int64_t value = lenient_integer(words[c]);
        if (value < 0 || value > 255) fatal_error("bad R, G and/or B value for space filling.");
        fill[size_t(c)] = static_cast<uint16_t>(value);
    }
    return fill;
}

// The two pixel columns (or rows) whose centres enclose the coordinate t of a point inside an
// image of n pixels along that axis, and the weight of the second; at the borders both are the
// border pixel.
struct Neighbours {
    int32_t first, second;
    double weight;
};

inline Neighbours neighbours(double t, int32_t n) {
    const double ts = t + 0.5;
    if (ts >= double(n)) return {n - 1, n - 1, 0.0};
    if (ts >= 1) {
        const int32_t second = static_cast<int32_t>(ts);
        return {second - 1, second, ts - second};
    }
    return {0, 0, 0.0};
}

// Warps rows [first, end) of the output.
void warp_rows(const Planes& input, double scale, const InverseMap& map,
               const std::array<uint16_t, 3>& fill, int32_t first, int32_t end, Planes& output) {
    const int32_t width = input[0].width(), height = input[0].height();
    const double w = width, h = height;
    const int32_t columns = output[0].width();
    for (int32_t j = first; j < end; ++j) {
        const double row_x = map.row_x[size_t(j)], row_y = map.row_y[size_t(j)];
        uint16_t* out[3] = {output[0].row(j), output[1].row(j), output[2].row(j)};
        for (int32_t i = 0; i < columns; ++i) {
            const double x = row_x + map.column_x[size_t(i)];
            const double y = row_y + map.column_y[size_t(i)];
            if (!(x >= 0 && x < w && y >= 0 && y < h)) {
                for (int c = 0; c < 3; ++c) out[c][i] = fill[size_t(c)];
                continue;
            }
            const Neighbours nx = neighbours(x, width), ny = neighbours(y, height);
            const double fx = nx.weight, fy = ny.weight;
            for (int c = 0; c < 3; ++c) {
                const uint16_t* top = input[size_t(c)].row(ny.first);
                const uint16_t* bottom = input[size_t(c)].row(ny.second);
                const double a = top[nx.first], b = top[nx.second];
                const double cc = bottom[nx.first], d = bottom[nx.second];
                const double value =
                    a + fy * (cc - a) + fx * ((b - a) + fy * (d - a - (b - a) - (cc - a)));
                out[c][i] = scale_sample_8bit(value, scale);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 10 && argc != 14) fatal_error(kUsage);
    const bool window = argc == 14;
    int32_t width = 0, height = 0, bits = 0;
    Planes input;
    read_tiff_rgb(argv[1], &width, &height, &bits, &input[0], &input[1], &input[2], nullptr);
    const auto [matrix, frame] = read_warp_setup(argv, window, width, height);
    const std::array<uint16_t, 3> fill = read_fill(argv + (window ? 10 : 6));

    Planes output;
    try {
        for (ImageRows& plane : output) plane = ImageRows(frame.width, frame.height);
    } catch (const std::bad_alloc&) {
        fatal_error("cell memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error("cell memory allocation error.");
    }
    const InverseMap map = inverse_map(matrix, frame);
    const double scale = scale_factor_8bit(bits);
    for_row_bands(frame.height, uint64_t(frame.width) * 3, [&](int32_t first, int32_t end) {
        warp_rows(input, scale, map, fill, first, end, output);
    });
    write_grey_or_rgb(argv[argc - 1], output[0], output[1], output[2]);
    return 0;
}
