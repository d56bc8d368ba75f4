// The linear warp shared by the colour and the grey warp programs: the matrix (X = hx x + hy y,
// Y = vx x + vy y), the output frame (the bounding box of the transformed image or a window
// from the command line) and the input point of every output pixel centre.
#pragma once

#include <cstdint>
#include <vector>

struct WarpMatrix {
    double hx = 1, hy = 0, vx = 0, vy = 1;
    double det() const { return hx * vy - hy * vx; }
};

// Output pixel (i, j) has its centre at (h0 + i + 0.5, v0 + j + 0.5).
struct WarpFrame {
    double h0 = 0, v0 = 0;
    int32_t width = 0, height = 0;
};

// The four matrix elements read as reals from words[0..3]; a value that is not a finite number
// ends the program with "bad matrix element.".
WarpMatrix read_warp_matrix(char** words);

// Ends the program with "bad matrix element." when the transformed image covers less than half
// a pixel: width * height * det strictly between -0.5 and 0.5.
void check_warp_area(const WarpMatrix& m, int32_t width, int32_t height);

// The frame that holds the transformed image: origin at the least X and Y of the four mapped
// corners, sizes trunc(max + 0.5 - min). A size below 1 or beyond 32 bits ends the program
// with "bad image size.".
WarpFrame bounding_frame(const WarpMatrix& m, int32_t width, int32_t height);

// A window given as words h0 v0 Nh Nv (reals, then integers): Nh, then Nv, below 1 (or
// beyond 32 bits), or an origin that is not a finite number ends with "bad image size.".
WarpFrame window_frame(char** words);

// The matrix at argv[2..5], checked against the image size, and the frame: the window at
// argv[6..9] when `window`, else the bounding box of the transformed image.
struct WarpSetup {
    WarpMatrix matrix;
    WarpFrame frame;
};
WarpSetup read_warp_setup(char** argv, bool window, int32_t width, int32_t height);

// The input point of output pixel (i, j): x = row_x[j] + column_x[i], y = row_y[j] +
// column_y[i]. Each term is advanced from its start by a constant step per column or row.
struct InverseMap {
    std::vector<double> column_x, column_y, row_x, row_y;
};
InverseMap inverse_map(const WarpMatrix& m, const WarpFrame& frame);

