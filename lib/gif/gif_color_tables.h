// The direct-indexed colour tables of write_gif_image_lut (in a heap work block) and
// write_gif_image_rgb (static), and the frame writer they share.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tiff/image_rows.h"

namespace gif_detail {

// A box of the colour reduction: a cube of the colour space (lower corner red, green, blue
// and side `edge`; 0 when it holds one colour) over the colour-list range [first, end) with
// `count` pixels. A count of 0 marks a free slot.
struct ColorBox {
    uint32_t count;
    uint32_t first;
    uint32_t end;
    uint8_t edge;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

constexpr uint32_t kColorKeys = 1u << 24;

// Indexed by the colour key red << 16 | green << 8 | blue: the pixel count of each colour,
// then its palette entry. Every entry is 0 between frames. The colour lists hold the distinct
// colours of a frame in order of first appearance. 117,444,608 bytes.
struct ColorTables {
    uint32_t counts[kColorKeys];
    uint8_t red[kColorKeys];
    uint8_t green[kColorKeys];
    uint8_t blue[kColorKeys];
    ColorBox boxes[256];
};

// Writes one frame with the given tables (unchecked writes); leaves the counts all 0.
void write_table_frame(ColorTables& tables, std::FILE* file, int32_t left, int32_t top,
                       const ImageRows8& red, const ImageRows8& green, const ImageRows8& blue);

}  // namespace gif_detail
