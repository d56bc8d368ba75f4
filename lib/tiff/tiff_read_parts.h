// Pieces the TIFF readers share among themselves: the header checks of read_tiff_rgb (its
// header-only form is the colour probe of the slice lists) and the grey pixel decoding.
#pragma once

#include <cstdint>

#include "tiff/image_rows.h"
#include "tiff/tiff_source.h"

struct RgbHeader {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t photometric = 0;  // 0, 1 (grey), 2 (RGB) or 3 (palette)
    int32_t file_bits = 0;     // the file's bits per sample, 1 to 32
    int32_t bits = 0;          // as reported: 16 for palette, else min(file_bits, 16)
};

// Reads ImageWidth and ImageLength when `size` is set ("missing image size.", "too large image
// size."), and when `depth` is set PhotometricInterpretation ("bad photometric interpretation."
// above 3), SamplesPerPixel (3 for RGB, else 1: "bad samples per pixel.") and BitsPerSample
// (RGB: one SHORT, or three equal SHORTs at an offset; 1 to 32, palette at most 16:
// "bad bits per sample.").
RgbHeader read_rgb_header(TiffSource& source, bool size, bool depth);

// Decodes the pixels of a grey image of the given size and depth into `rows` (allocated here:
// "no allocatable memory for cell."), as read_tiff does after its layout checks.
void read_tiff_grey_rows(TiffSource& source, int32_t width, int32_t height, int32_t bits,
                         const StripLayout& layout, ImageRows& rows);
