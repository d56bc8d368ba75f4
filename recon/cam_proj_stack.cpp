// cam_proj_stack, cam_transmission_stack and cam_proj_column_sum: images of a run of camera
// images without reconstructing. Three value tables (dark d, flat i, sample t; three files or
// one after another on the standard input) list the images with a number each; the dark and
// flat images are interpolated linearly along that number to the number of every sample
// image, and every pixel of a rectangle gets, with D and I so interpolated and T the sample
// pixel (0 unless D lies below both):
//   cam_proj_stack          the projection p = ln((I - D)/(T - D)), one TIFF per sample image;
//   cam_transmission_stack  the transmission (T - D)/(I - D), one TIFF per sample image;
//   cam_proj_column_sum     p summed over the rectangle's columns, one column per sample image
//                           in a single TIFF.
// The values are quantised to 2^BPS - 1 levels with a given base and step or the image's own
// range, and each TIFF carries the range (and the scale) as its description. One source for
// the three programs: CAM_VALUE_OUTPUT selects the formula and what is written.
//
// Only the rectangle is read from each image; the dark and flat rectangles stay loaded for the
// run, and the sample block and result rows are allocated once.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "error/error.h"
#include "image_value_table.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

#ifndef CAM_VALUE_OUTPUT
#error "CAM_VALUE_OUTPUT must name the program: projection_stack, transmission_stack or column_sum"
#endif

namespace {

enum class Output { projection_stack, transmission_stack, column_sum };
constexpr Output kOutput = Output::CAM_VALUE_OUTPUT;

const char* const kPattern =
    kOutput == Output::projection_stack
        ? "cam_proj_stack {d.tbl i.tbl t.tbl} {h1 v1 h2 v2} {base step} BPS XP/"
    : kOutput == Output::transmission_stack
        ? "cam_transmission_stack {d.tbl i.tbl t.tbl} {h1 v1 h2 v2} {base step} BPS XT/"
        : "cam_proj_column_sum {d.tbl i.tbl t.tbl} {h1 v1 h2 v2} {base step} BPS column_sum.tif";

// The value scale: the given base and step, or each image's own range.
struct Scale {
    int32_t bits = 16;
    int32_t maxval = 65535;
    bool given = false;
    double base = 0, step = 0;
    const char* base_text = nullptr;
    const char* step_text = nullptr;
};

struct Arguments {
    bool named_tables = false;
    bool area_given = false;
    ImageArea area;
    Scale scale;
    std::string target;  // output directory, or the output file of the column sum
};

struct Tables {
    std::vector<ImageValueEntry> dark, flat, samples;
    int32_t width = 0, height = 0;
};

// The words after the tables, checked in the program's order once the image size is known.
void parse_arguments(int argc, char** argv, const Tables& tables, Arguments& args) {
    const int words = argc - 1 - (args.named_tables ? 3 : 0);
    char** word = argv + 1 + (args.named_tables ? 3 : 0);
    args.area_given = words >= 6;
    const bool scaled = words == 4 || words == 8;
    ImageArea& area = args.area;
    area = ImageArea{0, 0, tables.width - 1, tables.height - 1};
    if (args.area_given) {
        const int64_t h1 = lenient_integer(word[0]), v1 = lenient_integer(word[1]);
        const int64_t h2 = lenient_integer(word[2]), v2 = lenient_integer(word[3]);
        if (!(0 <= h1 && h1 <= h2 && h2 < tables.width && 0 <= v1 && v1 <= v2 &&
              v2 < tables.height))
            fatal_error("bad image area.");
        area = ImageArea{int32_t(h1), int32_t(v1), int32_t(h2), int32_t(v2)};
    }
    const int64_t bits = lenient_integer(argv[argc - 2]);
    if (bits < 1 || bits > 16) fatal_error("bad bit per sample (BPS).");
    args.scale.bits = int32_t(bits);
    args.scale.maxval = (1 << bits) - 1;
    if (scaled) {
        args.scale.given = true;
        args.scale.base_text = argv[argc - 4];
        args.scale.step_text = argv[argc - 3];
        args.scale.step = lenient_real(args.scale.step_text);
        if (!(args.scale.step > 0) || !std::isfinite(args.scale.step))
            fatal_error("bad value step.");
        args.scale.base = lenient_real(args.scale.base_text);
    }
    args.target = argv[argc - 1];
}

// Reads the three tables and the arguments after them, and loads the dark and flat
// rectangles (each table then doubled or sorted).
Tables prepare_tables(int argc, char** argv, Arguments& args) {
    Tables tables;
    ImageTableReader reader(TableImageCheck::value);
    args.named_tables = (argc - 1) % 2 == 1;
    tables.dark = read_image_value_table(reader, args.named_tables ? argv[1] : "-");
    tables.flat = read_image_value_table(reader, args.named_tables ? argv[2] : "-");
    tables.samples = read_image_value_table(reader, args.named_tables ? argv[3] : "-");
    tables.width = reader.width();
    tables.height = reader.height();
    parse_arguments(argc, argv, tables, args);
    for (std::vector<ImageValueEntry>* table : {&tables.dark, &tables.flat}) {
        for (ImageValueEntry& e : *table)
            e.pixels = std::make_shared<const std::vector<uint16_t>>(
                read_img_area(e.path, tables.width, args.area));
        double_or_sort(*table, reader.smallest_angle(), reader.largest_angle());
    }
    return tables;
}

// The transmission of one pixel, (T - D)/(I - D); 0 unless D lies below both I and T, and 0
// when the quotient leaves double range.
double transmission_value(double d, double i, double t) {
    if (!(i > d && t > d)) return 0;
    const double value = (t - d) / (i - d);
    return std::isfinite(value) ? value : 0;
}

// The value of every pixel of the rectangle of one sample image, in `out` (row by row).
void sample_values(const Tables& tables, const ImageValueEntry& sample,
                   const std::vector<uint16_t>& t, std::vector<double>& out) {
    const TableBracket dark = bracket_entries(tables.dark, sample.value, sample.path, "bad value.");
    const TableBracket flat = bracket_entries(tables.flat, sample.value, sample.path, "bad value.");
    if constexpr (kOutput == Output::transmission_stack) {
        form_pixel_row(dark, flat, 0, t.data(), t.size(), out.data(), transmission_value);
    } else {
        form_pixel_row(dark, flat, 0, t.data(), t.size(), out.data(), projection_value);
    }
}

struct Range {
    double min = 0, max = 0;
};

// The first value sets both ends; then a value below the minimum replaces it, else one above
// the maximum replaces that.
void widen(Range& range, double v, bool first) {
    if (first) {
        range.min = range.max = v;
    } else if (v < range.min) {
        range.min = v;
    } else if (v > range.max) {
        range.max = v;
    }
}

// Levels 0 .. maxval: v <= base gives 0, v >= top the top level, else the nearest step.
ImageRows quantise(const std::vector<double>& values, int32_t width, int32_t height,
                   const Scale& scale, const Range& range) {
    double base = range.min, top = range.max, step = (range.max - range.min) / scale.maxval;
    if (scale.given) {
        base = scale.base;
        step = scale.step;
        top = scale.maxval * step + base;
    }
    ImageRows rows(width, height);
    uint16_t* out = rows.data();
    for (size_t k = 0; k < values.size(); ++k) {
        const double v = values[k];
        double level = 0;
        if (v <= base) {
            level = 0;
        } else if (v >= top) {
            level = scale.maxval;
        } else {
            level = std::floor((v - base) / step + 0.5);
            if (!(level >= 0)) level = 0;  // a base that is not a number
        }
        out[k] = static_cast<uint16_t>(std::min<double>(level, scale.maxval));
    }
    return rows;
}

std::string description(const Scale& scale, const Range& range) {
    std::string text = format("%lf\t%lf", range.min, range.max);
    if (scale.given) text += format("\n%s\t%s", scale.base_text, scale.step_text);
    return text;
}

int run(int argc, char** argv) {
    const int words = argc - 1;
    if (words < 2 || words > 11 || words == 3 || words == 10)
        fatal_error(format("%s : %s", "usage", kPattern));
    Arguments args;
    const Tables tables = prepare_tables(argc, argv, args);
    const ImageArea& area = args.area;
    const size_t n = tables.samples.size();
    const int32_t w = area.width(), h = area.height();

    std::vector<double> values, result;
    std::vector<uint16_t> block;
    try {
        values.resize(area.pixels());
        result.resize(kOutput == Output::column_sum ? size_t(h) * n : 0);
    } catch (const std::bad_alloc&) {
        fatal_error("array memory allocation error.");
    }
    const int digits = int(format("%zu", n - 1).size());
    Range range;
    for (size_t k = 0; k < n; ++k) {
        const ImageValueEntry& sample = tables.samples[k];
        block = read_img_area(sample.path, tables.width, area, std::move(block));
        sample_values(tables, sample, block, values);
        if constexpr (kOutput == Output::column_sum) {
            for (int32_t r = 0; r < h; ++r) {
                const double* row = &values[size_t(r) * size_t(w)];
                double sum = 0;
                for (int32_t c = 0; c < w; ++c) sum += row[c];
                result[size_t(r) * n + k] = sum;
                widen(range, sum, k == 0 && r == 0);
            }
        } else {
            for (size_t i = 0; i < values.size(); ++i) widen(range, values[i], i == 0);
            const std::string number = format("%0*zu", digits, k);
            std::printf("%s\t%lf\t%lf\n", number.c_str(), range.min, range.max);
            write_tiff(format("%s/%s.tif", args.target.c_str(), number.c_str()), w, h,
                       args.scale.bits, quantise(values, w, h, args.scale, range),
                       description(args.scale, range));
        }
    }
    if constexpr (kOutput == Output::column_sum) {
        std::printf("%lf\t%lf\n", range.min, range.max);
        write_tiff(args.target, int32_t(n), h, args.scale.bits,
                   quantise(result, int32_t(n), h, args.scale, range),
                   description(args.scale, range));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "array memory allocation error.");
}
