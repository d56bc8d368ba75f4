// Erosion and dilation of the 0/1 object of an image with the 4-neighbour cross, any number
// of steps at once (common/plane_distance.h), and the working frame with a margin that lets
// dilations grow past the image's edges. Every call works on the object's exact box (plus the
// steps' reach for a dilation), not on the whole image; outside the box counts as background.
//
// The opening and closing programs (img_close_equal, img_open_equal, img_open_unequal) share
// one run, set apart by the settings each passes.
#pragma once

#include <cstdint>

#include "bit_plane_volume.h"
#include "tiff/image_rows.h"

// The image inside a margin of `margin` zero pixels on every side (the image itself when the
// margin is 0). Sizes are checked in 64 bits; a frame that cannot be held ends the program
// with "no allocatable memory for cell.".
ImageRows with_margin(ImageRows&& image, int64_t margin);

// The rectangle (x0, y0, width, height) of `image` as an image of its own.
ImageRows crop(const ImageRows& image, int32_t x0, int32_t y0, int32_t width, int32_t height);

// `steps` erosion steps on the 0/1 samples of `box` (the object's exact box): keeps the pixels
// whose city-block distance to the background exceeds `steps`. Returns the survivors' exact
// box, empty when none survive.
VoxelBox erode_steps(ImageRows& image, const VoxelBox& box, int64_t steps);

// `steps` dilation steps: every pixel within city-block distance `steps` of the object becomes
// object. The grown box (returned) must lie inside the image; the margin sees to that.
VoxelBox dilate_steps(ImageRows& image, const VoxelBox& box, int64_t steps);

// The size check of the opening programs before their erosions: true when 2 * steps is at
// least the box's width or height less one.
bool too_narrow(const VoxelBox& box, int64_t steps);

// What sets one opening or closing program apart.
struct OpenCloseProgram {
    const char* usage;      // the usage line, also the message of a wrong argument count
    bool two_counts;        // "erosion dilation" instead of one count for both stages
    bool dilate_first;      // a closing (dilations, then erosions)
    bool final_box_output;  // writes the final box instead of the image's frame
};

// Runs the program on its command line and returns its exit status (0); every failure ends
// the program through fatal_error.
int run_open_close(const OpenCloseProgram& program, int argc, char** argv);
