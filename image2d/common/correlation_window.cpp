/*
 * Takes an autocorrelation run from its argument words to its output image. The words are first
 * only sorted into fields by their count. The lag window is read later, because a lag may be
 * absent or a fraction and then needs the image size. The window then fixes both the size and the
 * depth of the image that is written.
 */
#include "correlation_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

CorrelationArguments split_correlation_arguments(int argc, char** argv, bool list_optional,
                                                 const char* usage) {
    const int count = argc - 1;
    const bool with_window = count == 5 || count == 6;
    const bool with_list = count == 4 || count == 6;
    const bool allowed = count == 4 || count == 6 || (list_optional && (count == 3 || count == 5));
    if (!allowed) fatal_error(usage);
    CorrelationArguments args;
    int next = 1;
    args.input = argv[next++];
    if (with_list) args.range_list = argv[next++];
    if (with_window) {
        args.lag_x = argv[next++];
        args.lag_y = argv[next++];
    }
    args.bits = argv[next++];
    args.output = argv[next];
    return args;
}

namespace {

// A lag range: an integer, or "-" followed by a fraction of the image size (rounded).
int32_t read_lag(const std::optional<std::string>& text, int32_t size) {
    if (!text) return size;
    double lag;
    if ((*text)[0] == '-')
        lag = std::trunc(size * std::strtod(text->c_str() + 1, nullptr) + 0.5);
    else
        lag = double(lenient_integer(text->c_str()));
    // Written as a negated range test so that a NaN, which strtod can return, is refused too. It
    // also keeps the cast below in range.
    if (!(lag >= 1 && lag <= size)) fatal_error("bad correlation distance.");
    return static_cast<int32_t>(lag);
}

}  // namespace

LagWindow read_lag_window(const CorrelationArguments& args, int32_t width, int32_t height) {
    LagWindow window;
    window.dx = read_lag(args.lag_x, width);
    window.dy = read_lag(args.lag_y, height);
    const int64_t bits = lenient_integer(args.bits.c_str());
    if (bits < 1 || bits > 16) fatal_error("bad BPS.");
    window.bits = static_cast<int32_t>(bits);
    std::printf("%d\t%d\n", window.dx, window.dy);
    return window;
}

void write_correlation_image(const std::string& path, const LagWindow& window, int32_t width,
                             int32_t height, double mean_square,
                             const std::function<double(int32_t, int32_t)>& correlation) {
    const double top = double((1 << window.bits) - 1);
    // With dx = 3 the image has 5 columns for the lags -2 to 2, and column 2 holds lag 0.
    ImageRows image(2 * window.dx - 1, 2 * window.dy - 1);
    for (int32_t j = 0; j < image.height(); ++j) {
        const int32_t dy = j - (window.dy - 1);
        uint16_t* row = image.row(j);
        for (int32_t i = 0; i < image.width(); ++i) {
            const int32_t dx = i - (window.dx - 1);
            // The divisors are the numbers of overlapping rows and columns: a width of 10 at lag
            // -3 leaves 7 columns. They stay at least 1 as long as width and height are those the
            // window was read with, since a lag is then smaller than the size.
            const double v = correlation(dx, dy) * ((top / mean_square) / (height - std::abs(dy))) /
                             (width - std::abs(dx));
            // With top = 255, 99.6 is stored as 100, -3.2 as 0 and 300 as 255. A NaN fails the
            // comparison and is stored as top.
            row[i] = v <= top ? static_cast<uint16_t>(std::max(0.0, std::trunc(v + 0.5)))
                              : static_cast<uint16_t>(top);
        }
    }
    write_tiff(path, image.width(), image.height(), window.bits, image);
}
