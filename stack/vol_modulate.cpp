// vol_modulate: combines two stacks of equal size into one 8-bit stack. Every slice of the
// org stack is scaled to 0..255 and multiplied, channel by channel, by the matching slice of
// the mul stack normalised to 0..1, a ratio giving the share of the org image left
// unmodulated: out = o * 255 / (2^Bo - 1) * (ratio + (1 - ratio) * m / (2^Bm - 1)), rounded
// half up, Bo and Bm the deepest slices of each stack as the colour reader counts them.
// Slices are paired by list position and read as colour planes; a slice whose every pixel
// comes out grey is written as a grey TIFF, any other as RGB, under numbered names.
#include <cmath>
#include <new>
#include <string>

#include "error/error.h"
#include "lists/slice_list.h"
#include "output_scale.h"
#include "text/numbers.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"

namespace {

struct Arguments {
    std::string org_directory, org_names;
    std::string mul_directory, mul_names;
    std::string ratio;
    std::string out_directory;
};

Arguments parse_arguments(int argc, char** argv) {
    if (argc != 7)
        fatal_error("usage : vol_modulate orgDir orgName mulDir mulName ratio newDir");
    return {argv[1], argv[2], argv[3], argv[4], argv[5], argv[6]};
}

struct Planes {
    ImageRows channel[3];
    int32_t width = 0, height = 0;
};

Planes read_planes(const std::string& path) {
    Planes p;
    read_tiff_rgb(path, &p.width, &p.height, nullptr, &p.channel[0], &p.channel[1],
                  &p.channel[2], nullptr);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    const SliceList org = read_slice_list(args.org_directory, args.org_names, SliceProbe::colour);
    const SliceList mul = read_slice_list(args.mul_directory, args.mul_names, SliceProbe::colour);
    if (org.max_width != mul.max_width || org.max_height != mul.max_height ||
        org.count() != mul.count())
        fatal_error("image size not match.");
    const int32_t width = org.max_width, height = org.max_height;
    ImageRows out[3];
    try {
        for (ImageRows& plane : out) plane = ImageRows(width, height);
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocatoin error.");
    }
    const double ratio = lenient_real(args.ratio.c_str());
    if (!(ratio >= 0 && ratio <= 1)) fatal_error("bad ratio.");
    const double s = 255.0 / (std::ldexp(1.0, org.max_bits) - 1);
    const double a = ratio * s;
    const double c = (1 - ratio) * s / (std::ldexp(1.0, mul.max_bits) - 1);
    const int32_t digits = decimal_digits(int64_t(org.count()) - 1);

    for (size_t k = 0; k < org.count(); ++k) {
        const Planes o = read_planes(org.path(k));
        const Planes m = read_planes(mul.path(k));
        bool grey = true;
        for (int32_t y = 0; y < height; ++y) {
            uint16_t* row[3] = {out[0].row(y), out[1].row(y), out[2].row(y)};
            for (int ch = 0; ch < 3; ++ch) {
                int32_t x = 0;
                if (y < o.height) {
                    const uint16_t* ov = o.channel[ch].row(y);
                    const int32_t both = y < m.height ? std::min(o.width, m.width) : 0;
                    const uint16_t* mv = both > 0 ? m.channel[ch].row(y) : nullptr;
                    for (; x < both; ++x) {
                        const double value = (mv[x] * c + a) * ov[x] + 0.5;
                        row[ch][x] = static_cast<uint16_t>(std::min(value, 255.0));
                    }
                    for (; x < o.width; ++x) {
                        const double value = ov[x] * a + 0.5;
                        row[ch][x] = static_cast<uint16_t>(std::min(value, 255.0));
                    }
                }
                std::fill(row[ch] + x, row[ch] + width, uint16_t{0});
            }
            for (int32_t x = 0; grey && x < width; ++x)
                grey = row[0][x] == row[1][x] && row[0][x] == row[2][x];
        }
        const std::string path = numbered_tiff_path(args.out_directory, int64_t(k), digits);
        if (grey) {
            write_tiff(path, width, height, 8, out[0]);
        } else {
            write_tiff_rgb(path, width, height, 8, out[0], out[1], out[2]);
        }
    }
    return 0;
}
