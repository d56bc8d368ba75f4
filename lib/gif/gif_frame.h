// The colour frame writers: one 24-bit frame (three byte planes of one size) becomes one GIF
// image block with its own 256-entry local colour table. A frame of at most 256 distinct
// colours is written exactly, its palette in the writer's collection order; a frame of more
// is reduced by splitting the colour cube into octants, always the cube holding the most
// pixels, until 250 or more cubes exist, each standing for the pixel-weighted mean of its
// colours. Unused table entries are black.
//
// The three writers differ in their memory and in a few orderings:
// - write_gif_image_lut: a direct-indexed count table in a 112 MiB work block allocated at the
//   first frame and kept until close_gif_lut (which writes the trailer); colours in order of
//   first appearance; unchecked writes.
// - write_gif_image_rgb: the same with process-wide static tables; unchecked writes; the
//   trailer with write_gif_trailer (gif/gif_write.h).
// - write_gif_image_rgb_checked: colours in 4096 chains by (blue >> 4, green >> 4, red >> 4),
//   memory proportional to the number of distinct colours, freed before it returns; octants
//   split by blue first; checked writes (the messages of gif/gif_write.h); the program writes
//   the trailer byte itself.
// One frame at a time: the tables and the encoder state are process-wide.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tiff/image_rows.h"

// Each writes one frame at (left, top), of the size of `red`; `green` and `blue` have the same
// size. Sizes and positions outside 0..65535 end the program with "byte write error.".
void write_gif_image_lut(std::FILE* file, int32_t left, int32_t top, const ImageRows8& red,
                         const ImageRows8& green, const ImageRows8& blue);
void write_gif_image_rgb(std::FILE* file, int32_t left, int32_t top, const ImageRows8& red,
                         const ImageRows8& green, const ImageRows8& blue);
void write_gif_image_rgb_checked(std::FILE* file, int32_t left, int32_t top,
                                 const ImageRows8& red, const ImageRows8& green,
                                 const ImageRows8& blue);

// Frees the work block of write_gif_image_lut, if any (a later frame allocates a new one),
// and writes the trailer byte 0x3B.
void close_gif_lut(std::FILE* file);
