// How the colour tools bring a channel sample to 8 bits, and how they store a colour result:
// as an 8-bit grey image when every pixel is grey, else as an 8-bit RGB image.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tiff/image_rows.h"

// The factor 255 / (2^bits - 1) that brings a sample of a colour input of `bits` bits
// (1 to 16) to 8 bits.
inline double scale_factor_8bit(int32_t bits) {
    return 255.0 / static_cast<double>((int64_t{1} << bits) - 1);
}

// The 8-bit value trunc(value * scale + 0.5) of a sample (or of a value interpolated between
// samples) of the depth whose scale_factor_8bit is `scale`.
inline uint16_t scale_sample_8bit(double value, double scale) {
    const double scaled = std::trunc(value * scale + 0.5);
    return scaled <= 0 ? 0 : scaled >= 255 ? 255 : static_cast<uint16_t>(scaled);
}

// The 8-bit value of every sample 0 .. 2^bits - 1 of a depth, for scaling whole planes.
std::vector<uint8_t> scale_table_8bit(int32_t bits);

// Three colour planes of one size, each sample replaced by its 8-bit value at depth `bits`.
void scale_planes_8bit(ImageRows& red, ImageRows& green, ImageRows& blue, int32_t bits);

// True when every pixel has equal red, green and blue values (also for no pixels).
bool planes_are_grey(const ImageRows& red, const ImageRows& green, const ImageRows& blue);

// Writes the 8-bit colour result (three planes of one size) without a description: with
// write_tiff as a grey image of the red plane when every pixel is grey, else with
// write_tiff_rgb. With row_repeat above 1 every plane row stands for that many rows of the
// file (the planes hold height / row_repeat rows).
void write_grey_or_rgb(const std::string& path, const ImageRows& red, const ImageRows& green,
                       const ImageRows& blue, int32_t row_repeat = 1);
