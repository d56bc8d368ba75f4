// What the two autocorrelation programs share: the argument forms (optional range list and lag
// window, then BPS and the output), the lag window, and the normalised output image whose
// centre pixel is lag (0, 0).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lists/range_list.h"
#include "tiff/image_rows.h"

struct CorrelationArguments {
    std::string input, output;
    std::optional<std::string> range_list;
    std::optional<std::string> lag_x, lag_y;  // as given; the whole image when absent
    std::string bits;
};

// Splits argv by the argument count: 4 arguments (input, range list, BPS, output) or 6 (with
// Dx Dy after the range list); when `list_optional`, also 3 and 5 (the same without the range
// list). Any other count ends with `usage`.
CorrelationArguments split_correlation_arguments(int argc, char** argv, bool list_optional,
                                                 const char* usage);

struct LagWindow {
    int32_t dx = 0, dy = 0;  // lags run from -(d - 1) to d - 1
    int32_t bits = 0;
};

// Reads Dx, Dy (a number, or "-" and a fraction of the image size) and BPS; ends with
// "bad correlation distance." or "bad BPS.", and prints "Dx\tDy" once they are checked.
LagWindow read_lag_window(const CorrelationArguments& args, int32_t width, int32_t height);

// Writes the (2Dx - 1) x (2Dy - 1) image of R(dx, dy) normalised by the pixel pairs of each
// lag and by the mean square m: v = R * ((M / m) / (H - |dy|)) / (W - |dx|), M = 2^BPS - 1,
// rounded and capped at M. `correlation(dx, dy)` gives R for any lag of the window.
void write_correlation_image(const std::string& path, const LagWindow& window, int32_t width,
                             int32_t height, double mean_square,
                             const std::function<double(int32_t, int32_t)>& correlation);
