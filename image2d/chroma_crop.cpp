// chroma_crop: cuts the rectangle of columns x1..x2 and rows y1..y2 (both inclusive) out of a
// colour image, brings every channel to 8 bits and writes grey when every pixel of the cut is
// grey, else RGB.
#include <algorithm>
#include <array>
#include <cstdint>

#include "color_image.h"
#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_read_color.h"

namespace {

[[noreturn]] void bad_area() { fatal_error("bad area."); }

struct Area {
    int32_t x1, y1, x2, y2;
};

// The corners read and checked in the order x1, y1, x2, y2.
Area read_area(char** words, int32_t width, int32_t height) {
    const int64_t x1 = lenient_integer(words[0]);
    if (x1 < 0) bad_area();
    const int64_t y1 = lenient_integer(words[1]);
    if (y1 < 0) bad_area();
    const int64_t x2 = lenient_integer(words[2]);
    if (x2 >= width || x2 < x1) bad_area();
    const int64_t y2 = lenient_integer(words[3]);
    if (y2 >= height || y2 < y1) bad_area();
    return {int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) fatal_error("usage : chroma_crop orgTIFF x1 y1 x2 y2 newTIFF");
    int32_t width = 0, height = 0, bits = 0;
    std::array<ImageRows, 3> planes;
    read_tiff_rgb(argv[1], &width, &height, &bits, &planes[0], &planes[1], &planes[2], nullptr);
    const Area area = read_area(argv + 2, width, height);
    const int32_t cut_width = area.x2 - area.x1 + 1, cut_height = area.y2 - area.y1 + 1;
    std::array<ImageRows, 3> cut;
    for (int c = 0; c < 3; ++c) {
        cut[size_t(c)] = ImageRows(cut_width, cut_height);
        for (int32_t y = 0; y < cut_height; ++y) {
            const uint16_t* in = planes[size_t(c)].row(area.y1 + y) + area.x1;
            uint16_t* out = cut[size_t(c)].row(y);
            std::copy(in, in + cut_width, out);
        }
    }
    scale_planes_8bit(cut[0], cut[1], cut[2], bits);
    write_grey_or_rgb(argv[6], cut[0], cut[1], cut[2]);
    return 0;
}
