/*
 * Computes the linear scales that quantise applies to values, and the depth and zero-padded names
 * of the slices written from them.
 */
#include "output_scale.h"

#include <cmath>
#include <cstdio>

#include "error/error.h"

OutputScale given_output_scale(double base, double step, int32_t bits) {
    // An infinite step passes the first test, so finiteness is checked as well.
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(base)) fatal_error("bad step.");
    OutputScale scale;
    scale.max_sample = (1u << bits) - 1;
    scale.base = base;
    scale.step = step;
    scale.top = static_cast<double>(scale.max_sample) * step + base;
    return scale;
}

OutputScale automatic_output_scale(double least, double largest, int32_t bits) {
    OutputScale scale;
    scale.max_sample = (1u << bits) - 1;
    scale.base = least;
    scale.top = largest;
    // Equal values make the step 0, but quantise returns 0 or the largest sample before it would
    // divide by it.
    scale.step = (largest - least) / static_cast<double>(scale.max_sample);
    if (least == largest) std::fputs("no value range (warning).\n", stderr);
    return scale;
}

int output_bits_for(uint64_t largest) {
    // For largest = 4, two bits reach only 3, so the loop goes on to 4.
    int bits = 1;
    while (bits < 16 && (uint64_t(1) << bits) <= largest) bits *= 2;
    return bits;
}

int32_t decimal_digits(int64_t n) {
    int32_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

std::string numbered_name(int64_t k, int32_t digits) {
    // The width comes from the argument: k = 7 with 3 digits gives "007".
    return format("%0*lld", digits, static_cast<long long>(k));
}

std::string numbered_tiff_path(const std::string& directory, int64_t k, int32_t digits) {
    return directory + "/" + numbered_name(k, digits) + ".tif";
}
