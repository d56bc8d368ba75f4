// Writing computed values as the samples of slices of a chosen depth: a linear scale from
// values to sample levels, and the zero-padded numbers that name the slices of a new stack.
#pragma once

#include <cstdint>
#include <string>

// Level q stands for base + q * step; values at or below the base give 0, values at or above
// the top give the largest sample.
struct OutputScale {
    double base = 0;
    double step = 1;
    double top = 0;
    uint32_t max_sample = 1;  // 2^bits - 1
};

// Bits per sample of the written slices: 1 to 16.
inline bool valid_output_bits(int32_t bits) { return bits >= 1 && bits <= 16; }

// The given scale: top = (2^bits - 1) * step + base. A step that is not above 0, or a base or
// step that is not finite, ends the program with "bad step.".
OutputScale given_output_scale(double base, double step, int32_t bits);

// The scale from the least to the largest value: base = least, top = largest and
// step = (largest - least) / (2^bits - 1). Equal values write "no value range (warning).\n"
// on the standard error stream (every sample then becomes 0 or the largest).
OutputScale automatic_output_scale(double least, double largest, int32_t bits);

// The sample of value v: 0 at or below the base (and for NaN), the largest sample at or above
// the top, otherwise the integer part of (v - base) / step + 0.5.
inline uint16_t quantise(double v, const OutputScale& scale) {
    if (!(v > scale.base)) return 0;
    if (v >= scale.top) return static_cast<uint16_t>(scale.max_sample);
    const double level = (v - scale.base) / scale.step + 0.5;
    if (!(level < static_cast<double>(scale.max_sample))) return static_cast<uint16_t>(scale.max_sample);
    return static_cast<uint16_t>(level);
}

// The smallest of 1, 2, 4, 8 and 16 bits per sample whose range holds `largest`: b = 1, and
// while 2^b is not above the largest value b doubles, up to 16.
int output_bits_for(uint64_t largest);

// The number of decimal digits of n >= 0 (1 for 0).
int32_t decimal_digits(int64_t n);

// Slice number k zero-padded to `digits` digits (a number with more digits keeps them all).
std::string numbered_name(int64_t k, int32_t digits);

// "<directory>/<numbered name>.tif".
std::string numbered_tiff_path(const std::string& directory, int64_t k, int32_t digits);
