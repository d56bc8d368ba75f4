// cam_trio_pim: the projection image p = ln((I - D)/(T - D)) of one sample image T from one
// dark image D and one flat image I, three whole camera images of one size, written as a grey
// LZW TIFF quantised to BPS bits, with the image's own value range or a given base and step.
// Pixels without a value (D not below both I and T) stay out of the range and are written
// as 0. The three images are read together, row by row; the values are kept as doubles until
// the range is known.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "cam_image.h"
#include "error/error.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

namespace {

constexpr double kNoValue = std::numeric_limits<double>::infinity();

struct Arguments {
    std::string dark, flat, sample;
    bool scaled = false;
    const char* base_text = nullptr;
    const char* step_text = nullptr;
    const char* bits_text = nullptr;
    std::string target;
};

struct Projection {
    int32_t width = 0, height = 0;
    std::vector<double> values;  // row by row; kNoValue marks a pixel without a value
    double min = kNoValue, max = 0;
};

// Reads the three images pixel by pixel in the order D, I, T (by rows) and forms the values
// and their range. A missing pixel is reported for the image that a pixel-by-pixel reader
// would have found short first.
Projection read_projection(const Arguments& args) {
    Projection p;
    CamStream dark = read_img_header(args.dark, p.width, p.height, true, CamHeaderStyle::a);
    CamStream flat = read_img_header(args.flat, p.width, p.height, false, CamHeaderStyle::a);
    CamStream sample = read_img_header(args.sample, p.width, p.height, false, CamHeaderStyle::a);
    const size_t w = size_t(p.width);
    const uint64_t count = uint64_t(p.width) * uint64_t(p.height);
    std::vector<uint16_t> d(w), i(w), t(w);
    try {
        // Storage for the whole image only when the files can hold it; otherwise it grows
        // with the rows actually read.
        if (img_data_fits(dark, count) && img_data_fits(flat, count) &&
            img_data_fits(sample, count))
            p.values.reserve(count);
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }
    bool first = true;
    for (int32_t y = 0; y < p.height; ++y) {
        const size_t got[3] = {read_img_values(dark, d.data(), w),
                               read_img_values(flat, i.data(), w),
                               read_img_values(sample, t.data(), w)};
        const size_t complete = std::min(got[0], std::min(got[1], got[2]));
        if (complete < w) {
            const std::string& path = got[0] == complete   ? args.dark
                                      : got[1] == complete ? args.flat
                                                           : args.sample;
            fatal_error(path + " : unexpected end of file.");
        }
        for (size_t x = 0; x < w; ++x) {
            const int32_t dv = d[x], iv = i[x], tv = t[x];
            double v = kNoValue;
            if (dv < iv && dv < tv) {
                v = std::log(double(iv - dv) / double(tv - dv));
                if (first) {
                    p.min = p.max = v;
                    first = false;
                } else if (v < p.min) {
                    p.min = v;
                } else if (v > p.max) {
                    p.max = v;
                }
            }
            try {
                p.values.push_back(v);
            } catch (const std::bad_alloc&) {
                fatal_error("memory allocation error.");
            }
        }
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 8) fatal_error("usage : cam_trio_pim d.img i.img t.img {p0 dp} BPS p.tif");
    Arguments args;
    args.dark = argv[1];
    args.flat = argv[2];
    args.sample = argv[3];
    args.scaled = argc == 8;
    if (args.scaled) {
        args.base_text = argv[4];
        args.step_text = argv[5];
    }
    args.bits_text = argv[argc - 2];
    args.target = argv[argc - 1];

    const Projection p = read_projection(args);
    if (!(p.max > p.min)) fatal_error("no meaningful intensity data.");
    std::printf("%lf\t%lf\n", p.min, p.max);

    const int64_t bits = lenient_integer(args.bits_text);
    if (bits < 1 || bits > 16) fatal_error("bad bits per sample (BPS).");
    const int32_t maxval = (1 << bits) - 1;
    double base = p.min, top = p.max, step = (p.max - p.min) / maxval;
    std::string description = format("%lf\t%lf", p.min, p.max);
    if (args.scaled) {
        step = lenient_real(args.step_text);
        if (!(step > 0) || !std::isfinite(step)) fatal_error("bad value step.");
        base = lenient_real(args.base_text);
        top = maxval * step + base;
        description += format("\n%s\t%s", args.base_text, args.step_text);
    }

    ImageRows rows;
    try {
        rows = ImageRows(p.width, p.height);
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }
    for (int32_t y = 0; y < p.height; ++y) {
        const double* v = &p.values[size_t(y) * size_t(p.width)];
        uint16_t* out = rows.row(y);
        for (int32_t x = 0; x < p.width; ++x) {
            if (v[x] == kNoValue || v[x] < base) {
                out[x] = 0;
            } else if (v[x] <= top) {
                const double level = std::floor((v[x] - base) / step + 0.5);
                out[x] = static_cast<uint16_t>(std::min<double>(level, maxval));
            } else {
                out[x] = static_cast<uint16_t>(maxval);
            }
        }
    }
    write_tiff(args.target, p.width, p.height, int32_t(bits), rows, description);
    return 0;
}
