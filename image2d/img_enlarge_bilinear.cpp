// img_enlarge_bilinear: enlarges a grey image by real factors Bx, By (at least 1) to
// ceil(W Bx) x ceil(H By) pixels. Each output pixel centre is mapped back into the input and
// interpolated bilinearly between the pixel centres around it; centres less than half a pixel
// from the border take the border pixels. The depth stays the input's. Output rows are
// computed on the worker threads.
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "error/error.h"
#include "resample_args.h"
#include "row_bands.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage =
    "usage : img_enlarge_bilinear orgTIFF Bxy newTIFF\n"
    "        img_enlarge_bilinear orgTIFF Bx By newTIFF";

// For every output column (or row): the two input columns whose centres enclose its centre
// and the weight of the second.
struct AxisSamples {
    std::vector<int32_t> first, second;
    std::vector<double> weight;
};

AxisSamples axis_samples(int32_t out_count, int32_t in_count, double factor) {
    AxisSamples axis;
    axis.first.resize(size_t(out_count));
    axis.second.resize(size_t(out_count));
    axis.weight.resize(size_t(out_count));
    for (int32_t j = 0; j < out_count; ++j) {
        const double t = (j + 0.5) / factor;
        int32_t t0 = 0, t1 = 0;
        double w = 0;
        if (t >= in_count - 0.5) {
            t0 = t1 = in_count - 1;
        } else if (t >= 0.5) {
            t1 = static_cast<int32_t>(t + 0.5);
            t0 = t1 - 1;
            w = t - 0.5 - t0;
        }
        axis.first[size_t(j)] = t0;
        axis.second[size_t(j)] = t1;
        axis.weight[size_t(j)] = w;
    }
    return axis;
}

// ceil(n * factor) as a pixel count.
int32_t enlarged_size(int32_t n, double factor) {
    const double product = double(n) * factor;
    const double whole = std::trunc(product);
    return resampled_size(product > whole ? whole + 1 : whole);
}

void enlarge_rows(const ImageRows& input, const AxisSamples& ax, const AxisSamples& ay,
                  int32_t first, int32_t end, ImageRows& output) {
    const int32_t columns = output.width();
    for (int32_t j = first; j < end; ++j) {
        const uint16_t* top = input.row(ay.first[size_t(j)]);
        const uint16_t* bottom = input.row(ay.second[size_t(j)]);
        const double fy = ay.weight[size_t(j)];
        uint16_t* out = output.row(j);
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t x0 = ax.first[size_t(i)], x1 = ax.second[size_t(i)];
            const double fx = ax.weight[size_t(i)];
            const double a = top[x0], b = top[x1], c = bottom[x0], d = bottom[x1];
            const double value =
                std::trunc(a + fy * (c - a) + fx * ((b - a) + fy * (d - a - (b - a) - (c - a))) + 0.5);
            out[i] = value <= 0 ? 0 : value >= 65535 ? 65535 : static_cast<uint16_t>(value);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    check_resample_count(argc, kUsage);
    int32_t width = 0, height = 0, bits = 0;
    ImageRows input;
    read_tiff(argv[1], &width, &height, &bits, &input, nullptr);
    const double bx = read_block_factor(argv[2]);
    const double by = argc == 5 ? read_block_factor(argv[3]) : bx;
    const int32_t out_width = enlarged_size(width, bx), out_height = enlarged_size(height, by);

    ImageRows output;
    try {
        output = ImageRows(out_width, out_height);
    } catch (const std::bad_alloc&) {
        fatal_error("no allocatable memory for new cell.");
    } catch (const std::length_error&) {
        fatal_error("no allocatable memory for new cell.");
    }
    const AxisSamples ax = axis_samples(out_width, width, bx);
    const AxisSamples ay = axis_samples(out_height, height, by);
    for_row_bands(out_height, uint64_t(out_width), [&](int32_t first, int32_t end) {
        enlarge_rows(input, ax, ay, first, end, output);
    });
    write_tiff(argv[argc - 1], out_width, out_height, bits, output);
    return 0;
}
