// The real block sizes or factors of the resampling programs.
#pragma once

// Converts `count` arguments (1: one value for all three axes, or 3: x, y, z) as atof does
// into out[0..2], checking them in the order x, y, z: a value below 1 (or not a finite
// number) ends the run with "bad block size.".
void convert_block_sizes(char** texts, int count, double out[3]);
