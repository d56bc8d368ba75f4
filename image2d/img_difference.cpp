// img_difference: the difference of two scaled grey images, the second shifted by (Dx, Dy),
// over their overlap, quantised to BPS bits with a given base and step or with the range of
// the differences, which is printed and stored as the image description.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "value_image_output.h"

namespace {

int difference(int argc, char** argv) {
    if (argc != 11 && argc != 13)
        fatal_error("usage : img_difference TIFF1 base1 step1 TIFF2 base2 step2 Dx Dy {base step} BPS TIFF");
    const ImageRows first = read_tiff_image(argv[1]);
    const ImageRows second = read_tiff_image(argv[4]);
    const double base1 = lenient_real(argv[2]), step1 = lenient_real(argv[3]);
    const double base2 = lenient_real(argv[5]), step2 = lenient_real(argv[6]);
    const int64_t dx = lenient_integer(argv[7]), dy = lenient_integer(argv[8]);
    if (!(-second.width() < dx && dx < first.width())) fatal_error("bad distance.");
    if (!(-second.height() < dy && dy < first.height())) fatal_error("bad distance.");
    const int32_t bits = checked_output_bits(lenient_integer(argv[argc - 2]));
    std::optional<OutputScale> given;
    if (argc == 13) given = given_output_scale(lenient_real(argv[9]), lenient_real(argv[10]), bits);

    // The overlap in the first image's coordinates; the second's pixel (x, y) lies on (x + dx, y + dy).
    const int64_t x0 = std::max<int64_t>(0, dx), x1 = std::min<int64_t>(first.width(), second.width() + dx);
    const int64_t y0 = std::max<int64_t>(0, dy), y1 = std::min<int64_t>(first.height(), second.height() + dy);
    std::vector<double> values;
    values.reserve(size_t((x1 - x0) * (y1 - y0)));
    const double offset = base1 - base2;
    for (int64_t y = y0; y < y1; ++y) {
        const uint16_t* a = first.row(int32_t(y));
        const uint16_t* b = second.row(int32_t(y - dy));
        for (int64_t x = x0; x < x1; ++x) values.push_back(a[x] * step1 + offset - b[x - dx] * step2);
    }
    write_value_image(argv[argc - 1], x1 - x0, y1 - y0, bits, values, given);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(difference, argc, argv, "memory allocation error.");
}
