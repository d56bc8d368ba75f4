// img_relief_shading: renders a height map as a shaded-relief picture lit from the direction
// (lon, lat): an ambient part 1 - ratio plus a Lambert term weighted by ratio for the surface
// normal (-gx, -gy, 1), in white, in one colour, or tinted by a colour image stretched over
// the height map (nearest pixel). The result is written as 8-bit grey when every pixel is
// grey, else as 8-bit RGB.
#include <cmath>
#include <cstdint>
#include <vector>

#include "color_image.h"
#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"

namespace {

const char* const kUsage =
    "usage : img_relief_shading value.tif unit lon lat ratio img_relief_shading.tif\n"
    "        img_relief_shading value.tif unit R G B lon lat ratio img_relief_shading.tif\n"
    "        img_relief_shading value.tif unit color.tif lon lat ratio img_relief_shading.tif";

// The colour of each output pixel: a constant, or the nearest pixel of a colour image.
struct ColorSource {
    double factor = 1;  // brings the colour's samples to 8 bits
    uint16_t constant[3] = {255, 255, 255};
    ImageRows planes[3];
    std::vector<int32_t> column_of, row_of;  // per output column and row: the colour pixel

    uint16_t channel(int c, int32_t i, int32_t j) const {
        return planes[c].empty() ? constant[c] : planes[c].row(row_of[j])[column_of[i]];
    }
};

ColorSource constant_color(char** rgb) {
    ColorSource source;
    for (int c = 0; c < 3; ++c) {
        const int64_t v = lenient_integer(rgb[c]);
        if (v < 0 || v > 255) fatal_error("bad R, G and/or B.");
        source.constant[c] = static_cast<uint16_t>(v);
    }
    return source;
}

ColorSource image_color(const char* path, int32_t width, int32_t height) {
    ColorSource source;
    int32_t wc = 0, hc = 0, bits = 0;
    read_tiff_rgb(path, &wc, &hc, &bits, &source.planes[0], &source.planes[1], &source.planes[2], nullptr);
    source.factor = scale_factor_8bit(bits);
    for (int32_t i = 0; i < width; ++i)
        source.column_of.push_back(static_cast<int32_t>((i + 0.5) * wc / width));
    for (int32_t j = 0; j < height; ++j)
        source.row_of.push_back(static_cast<int32_t>((j + 0.5) * hc / height));
    return source;
}

// Central differences inside, one-sided at the first and last sample (n >= 2).
double derivative(const uint16_t* v, int32_t k, int32_t n, ptrdiff_t stride) {
    if (k == 0) return double(v[stride]) - double(v[0]);
    if (k == n - 1) return double(v[0]) - double(v[-stride]);
    return (double(v[stride]) - double(v[-stride])) / 2;
}

// trunc(v + 0.5) held within 0..255 (factors outside 0..1 and NaN give the nearest end).
uint16_t channel_8bit(double v) {
    const double rounded = std::trunc(v + 0.5);
    return !(rounded > 0) ? 0 : rounded >= 255 ? 255 : static_cast<uint16_t>(rounded);
}

int relief_shading(int argc, char** argv) {
    if (argc != 7 && argc != 8 && argc != 10) fatal_error(kUsage);
    const ImageRows value = read_tiff_image(argv[1]);
    const int32_t W = value.width(), H = value.height();
    if (W < 2 || H < 2) fatal_error("too few pixels.");
    const double unit = lenient_real(argv[2]);
    const ColorSource color = argc == 10 ? constant_color(argv + 3)
                              : argc == 8 ? image_color(argv[3], W, H)
                                          : ColorSource();
    ImageRows out[3] = {ImageRows(W, H), ImageRows(W, H), ImageRows(W, H)};
    const double rad = 3.14159265358979323846 / 180;
    const double lon = lenient_real(argv[argc - 4]) * rad, lat = lenient_real(argv[argc - 3]) * rad;
    const double ratio = lenient_real(argv[argc - 2]);
    const double lx = std::cos(lat) * std::cos(lon), ly = std::cos(lat) * std::sin(lon), lz = std::sin(lat);
    const double c = color.factor, ambient = c * (1 - ratio);
    for (int32_t j = 0; j < H; ++j) {
        const uint16_t* row = value.row(j);
        for (int32_t i = 0; i < W; ++i) {
            const double gx = unit * derivative(row + i, i, W, 1);
            const double gy = unit * derivative(row + i, j, H, W);
            const double z = lz - gx * lx - gy * ly;
            const double f = z <= 0 ? ambient : ambient + c * ratio * z / std::sqrt(1 + gx * gx + gy * gy);
            for (int ch = 0; ch < 3; ++ch) out[ch].row(j)[i] = channel_8bit(f * color.channel(ch, i, j));
        }
    }
    write_grey_or_rgb(argv[argc - 1], out[0], out[1], out[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(relief_shading, argc, argv, "memory allocation error.");
}
