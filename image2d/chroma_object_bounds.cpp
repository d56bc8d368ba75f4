// chroma_object_bounds: the bounding box of pixels of a grey, palette or RGB image chosen by
// one range list per channel, applied to the channel values brought to 8 bits. The plain build
// takes the pixels with at least one channel outside its list; the inside build
// (OBJECT_INSIDE) those with all three channels inside their lists.
#include <cstdint>

#include "color_image.h"
#include "error/error.h"
#include "lists/range_list.h"
#include "pixel_box.h"
#include "tiff/tiff_read_color.h"

#ifndef OBJECT_INSIDE
#define OBJECT_INSIDE 0
#endif

int main(int argc, char** argv) {
    if (argc != 5) fatal_error("usage : chroma_object_bounds TIFF rangeListR rangeListG rangeListB");
    const RangeFlags lists[3] = {parse_range_list(argv[2], 255), parse_range_list(argv[3], 255),
                                 parse_range_list(argv[4], 255)};
    int32_t width = 0, height = 0, bits = 0;
    ImageRows planes[3];
    read_tiff_rgb(argv[1], &width, &height, &bits, &planes[0], &planes[1], &planes[2], nullptr);
    const std::vector<uint8_t> to8 = scale_table_8bit(bits);
    PixelBox box(width, height);
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* row[3] = {planes[0].row(y), planes[1].row(y), planes[2].row(y)};
        for (int32_t x = 0; x < width; ++x) {
            int inside = 0;
            for (int c = 0; c < 3; ++c) inside += lists[c][to8[row[c][x]]];
            if (OBJECT_INSIDE ? inside == 3 : inside < 3) box.widen(x, y);
        }
    }
    box.print();
    return 0;
}
