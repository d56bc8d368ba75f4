/*
 * Prepares a linear warp: the matrix, the output frame, and tables that lead from output pixels
 * back to the source. The area check runs before the frame is chosen and also rejects a zero
 * determinant, by which the inverse later divides. The frame comes either from the transformed
 * image corners or from four argument words.
 */
#include "linear_warp.h"

#include <algorithm>
#include <cmath>

#include "error/error.h"
#include "text/numbers.h"

namespace {

[[noreturn]] void bad_size() { fatal_error("bad image size."); }

// A frame size from a real extent or an integer argument: at least 1 and within 32 bits.
int32_t frame_size(double size) {
    // The negated test also catches a NaN, and the upper limit has to be checked before the cast,
    // which is undefined for values outside int32_t.
    if (!(size >= 1) || size > 2147483647.0) bad_size();
    return static_cast<int32_t>(size);
}

}  // namespace

WarpMatrix read_warp_matrix(char** words) {
    WarpMatrix m;
    double* elements[4] = {&m.hx, &m.hy, &m.vx, &m.vy};
    for (int k = 0; k < 4; ++k) {
        *elements[k] = lenient_real(words[k]);
        if (!std::isfinite(*elements[k])) fatal_error("bad matrix element.");
    }
    return m;
}

void check_warp_area(const WarpMatrix& m, int32_t width, int32_t height) {
    const double area = double(width) * double(height) * m.det();
    // The sign is negative for a mirroring matrix, so both sides are accepted. A 100 x 100 image
    // with determinant 0.00004 covers only 0.4 pixels and is refused.
    if (!(area <= -0.5 || area >= 0.5)) fatal_error("bad matrix element.");
}

WarpFrame bounding_frame(const WarpMatrix& m, int32_t width, int32_t height) {
    const double w = width, h = height;
    // A linear map takes its extremes at the corners, so four points suffice. For hx = 0, hy = -1,
    // vx = 1, vy = 0 and a 4 x 3 image, x runs from -3 to 0 and y from 0 to 4, giving h0 = -3, v0
    // = 0 and a 3 x 4 frame.
    const double xs[4] = {0, m.hx * w, m.hy * h, m.hx * w + m.hy * h};
    const double ys[4] = {0, m.vx * w, m.vy * h, m.vx * w + m.vy * h};
    const auto [min_x, max_x] = std::minmax_element(xs, xs + 4);
    const auto [min_y, max_y] = std::minmax_element(ys, ys + 4);
    WarpFrame frame;
    frame.h0 = *min_x;
    frame.v0 = *min_y;
    frame.width = frame_size(std::trunc(*max_x + 0.5 - *min_x));
    frame.height = frame_size(std::trunc(*max_y + 0.5 - *min_y));
    return frame;
}

WarpFrame window_frame(char** words) {
    WarpFrame frame;
    frame.h0 = lenient_real(words[0]);
    frame.v0 = lenient_real(words[1]);
    frame.width = frame_size(double(lenient_integer(words[2])));
    frame.height = frame_size(double(lenient_integer(words[3])));
    if (!std::isfinite(frame.h0) || !std::isfinite(frame.v0)) bad_size();
    return frame;
}

WarpSetup read_warp_setup(char** argv, bool window, int32_t width, int32_t height) {
    WarpSetup setup;
    setup.matrix = read_warp_matrix(argv + 2);
    check_warp_area(setup.matrix, width, height);
    setup.frame = window ? window_frame(argv + 6) : bounding_frame(setup.matrix, width, height);
    return setup;
}

InverseMap inverse_map(const WarpMatrix& m, const WarpFrame& frame) {
    const double det = m.det();
    // These are the entries of the inverse matrix: the source step for one output column, then for
    // one output row.
    const double x_column = m.vy / det, y_column = -m.vx / det;
    const double x_row = -m.hy / det, y_row = m.hx / det;
    InverseMap map;
    map.column_x.resize(size_t(frame.width));
    map.column_y.resize(size_t(frame.width));
    map.row_x.resize(size_t(frame.height));
    map.row_y.resize(size_t(frame.height));
    // The 0.5 aims at pixel centres. The source position of output pixel (i, j) is the sum of
    // column entry i and row entry j. For a plain doubling with h0 = 0, column_x begins 0.25,
    // 0.75. The steps are accumulated, so computing each entry by a product could change its last
    // bits.
    double x = (frame.h0 + 0.5) * x_column, y = (frame.h0 + 0.5) * y_column;
    for (int32_t i = 0; i < frame.width; ++i, x += x_column, y += y_column) {
        map.column_x[size_t(i)] = x;
        map.column_y[size_t(i)] = y;
    }
    x = (frame.v0 + 0.5) * x_row;
    y = (frame.v0 + 0.5) * y_row;
    for (int32_t j = 0; j < frame.height; ++j, x += x_row, y += y_row) {
        map.row_x[size_t(j)] = x;
        map.row_y[size_t(j)] = y;
    }
    return map;
}
