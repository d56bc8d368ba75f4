// The command line of the resampling programs: orgTIFF, one block factor for both directions
// or one per direction, newTIFF.
#pragma once

#include <cstdint>

// Ends the program with the usage text unless the argument count (program name included) is
// 4 or 5.
void check_resample_count(int argc, const char* usage);

// A real block factor read as atof does; below 1 (or not a finite number) ends the program
// with "bad block size.".
double read_block_factor(const char* word);

// An integer block factor read as atoi does; below 1 ends the program with "bad block size.".
int64_t read_block_count(const char* word);

// A pixel count of a resampled image; beyond 32 bits ends the program with "bad image size.".
int32_t resampled_size(double count);
