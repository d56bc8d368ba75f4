// The skeleton of the stereo image programs: every entry of the frame/Z-buffer list becomes
// one uncompressed TIFF composed from one, two or four turned views cut to the union box of
// all views of the run. The programs differ only in their views and composition.
#pragma once

#include <cstdint>
#include <vector>

#include "rotated_view.h"

// How a program composes its output from the views it renders.
struct StereoLayout {
    const char* usage;
    bool allow_negative_angle;
    std::vector<double> angle_factors;  // view k is rendered at angle_factors[k] * angle
    int32_t width_factor;               // output width = width_factor * union box width
    // Called after view k has been rendered into `view` (full frame size): copies what the
    // output takes from it, reading `view` inside `box`; `top` is 2^bits - 1.
    void (*take_view)(int32_t k, const RgbPlanes& view, const ViewBox& box, RgbPlanes& out,
                      int32_t top);
};

// Runs a stereo image program: arguments "angle format", BEV_BC, the list on the standard
// input, one output TIFF per entry. Returns the exit status.
int run_stereo_layout(int argc, char** argv, const StereoLayout& layout);
