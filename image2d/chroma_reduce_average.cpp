// chroma_reduce_average: reduces a colour image by real block sizes Bx, By (at least 1). Each
// output pixel is the mean of the input area its block covers, input pixels counting with the
// area of their overlap with the block; the last block in each direction reaches the image's
// edge. Means are brought to 8 bits and written as grey when every pixel is grey, else RGB.
//
// The overlaps come from one pass along each axis with a running remainder of the current
// block's length; only the output's sums are kept.
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "color_image.h"
#include "error/error.h"
#include "resample_args.h"
#include "tiff/tiff_read_color.h"

namespace {

constexpr const char* kUsage =
    "usage : chroma_reduce_average orgTIFF Bxy newTIFF\n"
    "        chroma_reduce_average orgTIFF Bx By newTIFF";

// Per input pixel along one axis: the block holding its start with the overlap there, and the
// overlap with the next block (0 when it lies in one block).
struct AxisOverlaps {
    int32_t blocks = 0;
    std::vector<int32_t> home;
    std::vector<double> home_weight, next_weight;
};

// The overlaps of n pixels with blocks of length `size`, found with a running remainder r of
// the current block: a pixel with r > 1 lies in the block; otherwise r of it belongs to the
// block and 1 - r to the next, which starts with r - 1 + size. What would fall past the last
// block belongs to the last block.
AxisOverlaps axis_overlaps(int32_t n, double size) {
    AxisOverlaps axis;
    axis.blocks = static_cast<int32_t>(std::trunc(double(n - 1) / size)) + 1;
    axis.home.resize(size_t(n));
    axis.home_weight.resize(size_t(n));
    axis.next_weight.resize(size_t(n));
    double r = size;
    int32_t block = 0;
    for (int32_t i = 0; i < n; ++i) {
        axis.home[size_t(i)] = block;
        if (r > 1 || block + 1 == axis.blocks) {
            axis.home_weight[size_t(i)] = 1;
            axis.next_weight[size_t(i)] = 0;
            r -= 1;
        } else {
            axis.home_weight[size_t(i)] = r;
            axis.next_weight[size_t(i)] = 1 - r;
            ++block;
            r = r - 1 + size;
        }
    }
    return axis;
}

using Sums = std::vector<double>;  // blocks_y x blocks_x, row-major

// Adds the samples of one plane, weighted by their overlaps, into the block sums.
void add_plane(const ImageRows& plane, const AxisOverlaps& ax, const AxisOverlaps& ay,
               Sums& sums) {
    const size_t columns = size_t(ax.blocks);
    for (int32_t y = 0; y < plane.height(); ++y) {
        const uint16_t* row = plane.row(y);
        const double wy[2] = {ay.home_weight[size_t(y)], ay.next_weight[size_t(y)]};
        double* out[2] = {sums.data() + size_t(ay.home[size_t(y)]) * columns, nullptr};
        if (wy[1] != 0) out[1] = out[0] + columns;
        for (int32_t x = 0; x < plane.width(); ++x) {
            const double v = row[x];
            const size_t block = size_t(ax.home[size_t(x)]);
            const double wx0 = ax.home_weight[size_t(x)], wx1 = ax.next_weight[size_t(x)];
            for (int k = 0; k < 2; ++k) {
                if (out[k] == nullptr) continue;
                out[k][block] += v * wx0 * wy[k];
                if (wx1 != 0) out[k][block + 1] += v * wx1 * wy[k];
            }
        }
    }
}

// The 8-bit means of the sums: each divided by its block's width and height (those of the
// last column and row reaching the image's edge).
ImageRows block_means(const Sums& sums, const AxisOverlaps& ax, const AxisOverlaps& ay,
                      double bx, double by, int32_t width, int32_t height, double scale) {
    ImageRows means(ax.blocks, ay.blocks);
    const double last_w = double(width) - double(ax.blocks - 1) * bx;
    const double last_h = double(height) - double(ay.blocks - 1) * by;
    for (int32_t j = 0; j < ay.blocks; ++j) {
        const double bh = j + 1 == ay.blocks ? last_h : by;
        const double* in = sums.data() + size_t(j) * size_t(ax.blocks);
        uint16_t* out = means.row(j);
        for (int32_t i = 0; i < ax.blocks; ++i) {
            const double bw = i + 1 == ax.blocks ? last_w : bx;
            const double mean = std::trunc(in[i] * scale / bw / bh + 0.5);
            out[i] = mean <= 0 ? 0 : mean >= 255 ? 255 : static_cast<uint16_t>(mean);
        }
    }
    return means;
}

}  // namespace

int main(int argc, char** argv) {
    check_resample_count(argc, kUsage);
    int32_t width = 0, height = 0, bits = 0;
    std::array<ImageRows, 3> planes;
    read_tiff_rgb(argv[1], &width, &height, &bits, &planes[0], &planes[1], &planes[2], nullptr);
    const double bx = read_block_factor(argv[2]);
    const double by = argc == 5 ? read_block_factor(argv[3]) : bx;

    const AxisOverlaps ax = axis_overlaps(width, bx), ay = axis_overlaps(height, by);
    const double scale = scale_factor_8bit(bits);
    std::array<ImageRows, 3> means;
    for (int c = 0; c < 3; ++c) {
        Sums sums;
        try {
            sums.assign(size_t(ax.blocks) * size_t(ay.blocks), 0.0);
        } catch (const std::bad_alloc&) {
            fatal_error("no allocatable memory for sum.");
        }
        add_plane(planes[size_t(c)], ax, ay, sums);
        planes[size_t(c)] = ImageRows();
        means[size_t(c)] = block_means(sums, ax, ay, bx, by, width, height, scale);
    }
    write_grey_or_rgb(argv[argc - 1], means[0], means[1], means[2]);
    return 0;
}
