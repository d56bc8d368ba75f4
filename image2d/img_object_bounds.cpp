// img_object_bounds: the bounding box of the pixels of a grey image whose value the range list
// selects, as first column, first row, last column and last row.
#include "error/error.h"
#include "lists/range_list.h"
#include "pixel_box.h"
#include "tiff/tiff_read.h"

int main(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : img_object_bounds TIFF rangeList");
    const RangeFlags selected = parse_range_list(argv[2], 65535);
    const ImageRows image = read_tiff_image(argv[1]);
    PixelBox box(image.width(), image.height());
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint16_t* row = image.row(y);
        for (int32_t x = 0; x < image.width(); ++x)
            if (selected[row[x]]) box.widen(x, y);
    }
    box.print();
    return 0;
}
