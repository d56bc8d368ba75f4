// img_pair_correlation: the two-point autocorrelation of the range-list phase of a grey image
// by counting pixel pairs directly: for every lag with dy <= 0 the number of object pixels p
// with p + (dx, dy) an object pixel too (exact integer counts), the other half by symmetry,
// normalised by the pairs each lag has inside the image and by the object fraction.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "correlation_window.h"
#include "error/error.h"
#include "tiff/tiff_read.h"

namespace {

const char* const kUsage = "usage : img_pair_correlation orgTIFF rangeList {Dx Dy} BPS newTIFF";

int pair_correlation(int argc, char** argv) {
    const CorrelationArguments args = split_correlation_arguments(argc, argv, false, kUsage);
    const ImageRows image = read_tiff_image(args.input);
    const int32_t W = image.width(), H = image.height();
    std::printf("%d\t%d\n", W, H);
    const RangeFlags selected = parse_range_list(*args.range_list, 65535);
    const LagWindow window = read_lag_window(args, W, H);
    const int32_t span = 2 * window.dx - 1;

    std::vector<uint8_t> mask(size_t(W) * size_t(H));
    // counts[(dy + Dy - 1) * span + dx + Dx - 1] for dy = -(Dy - 1) .. 0
    std::vector<uint64_t> counts(size_t(window.dy) * size_t(span), 0);
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = &mask[size_t(y) * W];
        for (int32_t x = 0; x < W; ++x) row[x] = selected[image.row(y)[x]] ? 1 : 0;
        for (int32_t x = 0; x < W; ++x) {
            if (!row[x]) continue;
            const int32_t dx_lo = std::max(-x, -(window.dx - 1));
            const int32_t dx_hi = std::min(window.dx - 1, W - 1 - x);
            for (int32_t dy = std::max(-y, -(window.dy - 1)); dy <= 0; ++dy) {
                const uint8_t* other = &mask[size_t(y + dy) * W + x];
                uint64_t* count = &counts[size_t(dy + window.dy - 1) * span + (window.dx - 1)];
                for (int32_t dx = dx_lo; dx <= dx_hi; ++dx) count[dx] += other[dx];
            }
        }
    }
    const uint64_t objects = counts[size_t(window.dy - 1) * span + (window.dx - 1)];
    if (objects == 0) fatal_error("no object pixel.");
    const double mean_square = double(objects) / W / H;
    std::printf("%lf\n", mean_square);
    write_correlation_image(args.output, window, W, H, mean_square, [&](int32_t dx, int32_t dy) {
        if (dy > 0) dx = -dx, dy = -dy;
        return double(counts[size_t(dy + window.dy - 1) * span + (dx + window.dx - 1)]);
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(pair_correlation, argc, argv, "memory allocation error.");
}
