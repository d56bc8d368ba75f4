// The frame that the 2-D labelling, morphology, layer-map, correlation and moment programs
// share: positional arguments checked against the usage line, one grey image read whole, the
// object a range list selects, and the box lines they print.
//
// Coordinates are (column x, row y) from the top left pixel; rows are scanned from the top
// down and every row from left to right. Boxes are VoxelBox values with z = 0.
#pragma once

#include <cstdint>
#include <string>

#include "bit_plane_volume.h"
#include "lists/range_list.h"
#include "tiff/image_rows.h"

// Ends the program with `usage` through fatal_error unless the number of arguments after the
// program name lies in least..most.
void expect_arguments(int argc, int least, int most, const char* usage);

// The range list of a program's object, values 0..65535 ("bad range list." when it does not
// parse).
RangeFlags object_selection(const char* text);

// Replaces every sample of the rectangle (x0, y0, width, height) of `image` by its flag (1 for
// a selected value, else 0) and returns the exact box of the 1-samples (empty when none).
VoxelBox binarise(ImageRows& image, const RangeFlags& flags, int32_t x0, int32_t y0,
                  int32_t width, int32_t height);

// The exact box of the non-zero samples of `box`'s rectangle of `image` (empty when none).
VoxelBox nonzero_box(const ImageRows& image, const VoxelBox& box);

// "x1\ty1\tx2\ty2\n" of a box, each coordinate less `offset` (a working margin).
std::string plane_box_line(const VoxelBox& box, int64_t offset = 0);

// A box of every pixel of a width x height image.
VoxelBox whole_image_box(int32_t width, int32_t height);
