// img_autocorrelation: the two-point autocorrelation of a grey image (or of its range-list
// phase) by FFT, over a window of lags, normalised by the pixel pairs of each lag and the mean
// square. The image is real, so after the row transforms only Lx/2 + 1 spectrum columns are
// kept; each column is transformed, squared and transformed back in one work vector, and only
// the Dy non-negative row lags go on to the inverse row transforms. Rows and columns are
// independent, so they are spread over threads; every transform is the same as one at a time.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "correlation_window.h"
#include "error/error.h"
#include "fft/fft.h"
#include "platform/worker_pool.h"
#include "tiff/tiff_read.h"

namespace {

const char* const kUsage = "usage : img_autocorrelation orgTIFF {rangeList} {Dx Dy} BPS newTIFF";

struct Transforms {
    int32_t lx = 0, ly = 0, half = 0;  // half = Lx/2 + 1 spectrum columns
    FftTable row_table, column_table;
};

Transforms make_transforms(int32_t width, int32_t height, const LagWindow& window) {
    Transforms t;
    t.lx = make_fft_table(width + window.dx, &t.row_table);
    t.ly = make_fft_table(height + window.dy, &t.column_table);
    if (t.lx == 0 || t.ly == 0) fatal_error("memory allocation error.");
    t.half = t.lx / 2 + 1;
    return t;
}

// Per thread: one work vector long enough for either transform.
std::vector<std::vector<FftComplex>> work_vectors(const WorkerPool& pool, const Transforms& t) {
    return std::vector<std::vector<FftComplex>>(pool.size(),
                                                std::vector<FftComplex>(std::max(t.lx, t.ly)));
}

int autocorrelation(int argc, char** argv) {
    const CorrelationArguments args = split_correlation_arguments(argc, argv, true, kUsage);
    ImageRows image = read_tiff_image(args.input);
    const int32_t W = image.width(), H = image.height();
    std::printf("%d\t%d\n", W, H);
    if (args.range_list) {
        const RangeFlags selected = parse_range_list(*args.range_list, 65535);
        for (uint16_t& v : image.samples()) v = selected[v] ? 1 : 0;
    }
    const LagWindow window = read_lag_window(args, W, H);
    const Transforms t = make_transforms(W, H, window);
    WorkerPool pool;
    auto work = work_vectors(pool, t);
    std::vector<FftComplex> spectrum(size_t(H) * size_t(t.half));

    pool.run(H, [&](int64_t y, unsigned worker) {
        FftComplex* w = work[worker].data();
        const uint16_t* row = image.row(int32_t(y));
        for (int32_t x = 0; x < t.lx; ++x) w[x] = x < W ? FftComplex(row[x], 0) : FftComplex(0, 0);
        fft(t.lx, t.row_table, w, -1);
        std::copy(w, w + t.half, &spectrum[size_t(y) * t.half]);
    });
    pool.run(t.half, [&](int64_t u, unsigned worker) {
        FftComplex* w = work[worker].data();
        for (int32_t y = 0; y < t.ly; ++y) w[y] = y < H ? spectrum[size_t(y) * t.half + u] : FftComplex(0, 0);
        fft(t.ly, t.column_table, w, -1);
        for (int32_t y = 0; y < t.ly; ++y) w[y] = FftComplex(std::norm(w[y]), 0);
        fft(t.ly, t.column_table, w, +1);
        for (int32_t dy = 0; dy < window.dy; ++dy) spectrum[size_t(dy) * t.half + u] = w[dy];
    });
    // R(dx, dy) for dy = 0 .. Dy - 1 at dy * span + dx + Dx - 1.
    const int32_t span = 2 * window.dx - 1;
    std::vector<double> lags(size_t(window.dy) * size_t(span));
    const double scale = double(t.lx) * double(t.ly);
    pool.run(window.dy, [&](int64_t dy, unsigned worker) {
        FftComplex* w = work[worker].data();
        const FftComplex* stored = &spectrum[size_t(dy) * t.half];
        for (int32_t u = 0; u < t.lx; ++u) w[u] = u < t.half ? stored[u] : std::conj(stored[t.lx - u]);
        fft(t.lx, t.row_table, w, +1);
        double* out = &lags[size_t(dy) * span + (window.dx - 1)];
        for (int32_t dx = -(window.dx - 1); dx < window.dx; ++dx)
            out[dx] = w[dx >= 0 ? dx : t.lx + dx].real() / scale;
    });
    const double r00 = lags[size_t(window.dx - 1)];
    if (r00 == 0) fatal_error("no object pixel.");
    const double mean_square = r00 / (double(W) * double(H));
    std::printf("%lf\n", mean_square);
    write_correlation_image(args.output, window, W, H, mean_square, [&](int32_t dx, int32_t dy) {
        if (dy < 0) dx = -dx, dy = -dy;
        return lags[size_t(dy) * span + (dx + window.dx - 1)];
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(autocorrelation, argc, argv, "memory allocation error.");
}
