// Reading and writing for the programs built twice from one source, a colour build (compiled
// with CHROMA_RESULT) and a grey build: the colour build reads three planes with read_tiff_rgb,
// brings them to 8 bits and writes grey when every pixel is grey, else RGB; the grey build
// reads one plane with read_tiff and writes its samples at the input depth.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tiff/image_rows.h"
#include "tiff/tiff_write.h"
#ifdef CHROMA_RESULT
#include "color_image.h"
#include "tiff/tiff_read_color.h"
#else
#include "tiff/tiff_read.h"
#endif

#ifdef CHROMA_RESULT
constexpr int kPlanes = 3;
#else
constexpr int kPlanes = 1;
#endif
using Planes = std::array<ImageRows, kPlanes>;

// The input image with its size and depth; in the colour build its samples are 8-bit values.
inline Planes read_planes(const std::string& path, int32_t& width, int32_t& height,
                          int32_t& bits) {
    Planes planes;
#ifdef CHROMA_RESULT
    read_tiff_rgb(path, &width, &height, &bits, &planes[0], &planes[1], &planes[2], nullptr);
    scale_planes_8bit(planes[0], planes[1], planes[2], bits);
#else
    read_tiff(path, &width, &height, &bits, &planes[0], nullptr);
#endif
    return planes;
}

// Writes the result without a description, every plane row standing for row_repeat rows of
// the file: 8-bit grey or RGB in the colour build, the input depth `bits` in the grey build.
inline void write_planes(const std::string& path, const Planes& planes, int32_t bits,
                         int32_t row_repeat = 1) {
#ifdef CHROMA_RESULT
    (void)bits;
    write_grey_or_rgb(path, planes[0], planes[1], planes[2], row_repeat);
#else
    const ImageRows& rows = planes[0];
    if (row_repeat > 1) {
        write_tiff_repeated(path, rows.width(), rows.height() * row_repeat, bits, rows, row_repeat);
    } else {
        write_tiff(path, rows.width(), rows.height(), bits, rows);
    }
#endif
}
