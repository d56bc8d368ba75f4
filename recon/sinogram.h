// Sinogram files: the N projections of one detector row as line integrals.
//   header: W and N as decimal integers separated by white space, ended by "\n"
//           (written "%d\t%d\n"); both at least 1
//   data:   right after the "\n", N rows of W little-endian IEEE float64 values, row j =
//           projection j at angle t0 + j pi/N; bytes after the N W values are ignored
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "cam_image.h"

struct SinogramSize {
    int32_t width = 0;  // W
    int32_t count = 0;  // N

    uint64_t values() const { return uint64_t(width) * uint64_t(count); }
};

// Reads the first line as a line buffer of `buffer_size` bytes holds it (a longer line is
// cut there, its rest being data) and scans two integers from it. Nothing when the line is
// missing, does not scan, or a value is below 1.
std::optional<SinogramSize> read_sinogram_header(CamStream& in, int buffer_size);

// Whether the data part can hold `size`: false only for a regular file too short for it
// (other inputs cannot tell before reading).
bool sinogram_data_fits(CamStream& in, const SinogramSize& size);

// Reads the N W values into `values` (resized to them); storage grows with the data actually
// read. False when the input ends first. Throws std::bad_alloc when memory runs out.
bool read_sinogram_data(CamStream& in, const SinogramSize& size, std::vector<double>& values);
