// New views of a rendered frame turned about its vertical axis: every pixel moves sideways by
// its depth from the Z-buffer (a forward warp, row by row, filling the spans between
// neighbouring pixels), then the polylines of the Z-buffer's line data are drawn with a depth
// test against the turned surface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tiff/image_rows.h"

// Three colour planes of one size.
struct RgbPlanes {
    ImageRows red, green, blue;

    RgbPlanes() = default;
    RgbPlanes(int32_t width, int32_t height)
        : red(width, height), green(width, height), blue(width, height) {}
};

// A colour in the sample units of the frame it is drawn into.
struct SampleColor {
    int32_t red = 0, green = 0, blue = 0;
};

// What a view is made from: the frame, its Z-buffer (value v stands for depth z1 + unit * v)
// and the Z-buffer's line data text (or none). All planes are W x H.
struct ViewSource {
    const ImageRows* zbuffer = nullptr;
    const RgbPlanes* frame = nullptr;
    const std::optional<std::string>* line_data = nullptr;
    double z1 = 0;
    double unit = 1;
};

// The running union box of turned object boxes: columns x1..x2, rows y1..y2, both included.
struct ViewBox {
    int32_t x1, y1, x2, y2;
    int32_t width() const { return x2 - x1 + 1; }
    int32_t height() const { return y2 - y1 + 1; }
};

// The starting value of a union box for W x H frames (empty: it is widened by every view).
inline ViewBox empty_view_box(int32_t width, int32_t height) { return {width, height, -1, -1}; }

// Renders the source turned by `angle` degrees (|angle| < 90) into `depth` (Z-buffer units,
// 0..65535) and `out`, which must be W x H like the source. Every value of the four planes is
// overwritten, or, with a window, every value inside it (pixels do not depend on what lies
// outside the window, which may be left as it was). Pixels that no span reaches keep
// `background` and depth 0. Broken line data ends the program with
// "line data in string scan error.".
void render_rotated_view(const ViewSource& source, double angle, SampleColor background,
                         ImageRows& depth, RgbPlanes& out,
                         const ViewBox* window = nullptr);

// Widens `box` by the columns and rows that the object box x1..x2, y1..y2 with depths z1..z2
// of a W x H frame can reach when turned by `angle` degrees; the result stays inside the frame.
void rotated_view_bounds(int32_t width, int32_t height, int32_t x1, int32_t y1, double z1,
                         int32_t x2, int32_t y2, double z2, double angle, ViewBox& box);
