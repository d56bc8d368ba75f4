// What the stack programs that write new slices share: the names of numbered output slices
// and the bit depth that holds a slice's largest value.
#pragma once

#include <cstdint>
#include <string>

// The number of decimal digits of count - 1, at least 1: the zero padding of the names of
// `count` numbered slices (0 to count - 1).
int numbered_slice_digits(int64_t count);

// "<directory>/<index zero-padded to digits>.tif". The directory is taken as it stands (it
// is never read as a format).
std::string numbered_slice_path(const std::string& directory, int digits, int64_t index);

// The smallest of 1, 2, 4, 8 and 16 bits per sample that holds `largest`: b = 1, doubled
// while 2^b is not above it.
int32_t bits_for_largest_value(uint32_t largest);
