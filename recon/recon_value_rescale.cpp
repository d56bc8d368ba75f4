// recon_value_rescale: brings a stack of reconstructed slices onto one CT-value scale. Each
// slice's TomogramDescription says what its levels stand for (its own min and max, or a base
// and step); every level is turned back into its value and re-quantised with one base f0, step
// df and bit depth: the common range of all descriptions over the largest bit depth, or the
// f0 df BPS given. The re-quantised slices are optionally written into another directory under
// their own names, with the description's scale replaced; a histogram of the new levels over
// the whole stack goes to the standard output.
//
// The value of a level depends only on the level, so each slice is mapped through a table of
// its 2^b levels instead of converting every pixel.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/slice_list.h"
#include "recon_arguments.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"
#include "tomogram.h"

namespace {

const char* const kUsage = "usage : recon_value_rescale srcDir nameFile {f0 df BPS} {dstDir}";

// The output scale: levels 0 .. M, level q for f0 + q df; values from lo = f0 - df/2 up to
// high; `text` is what the written descriptions carry as their scale.
struct Scale {
    int32_t bits = 0;
    uint32_t top = 0;  // M
    double base = 0, step = 0, lo = 0, high = 0;
    std::string text;
};

// "%lf\t%20.18lf" of f0 and df with trailing '0' characters and then a trailing '.' removed.
std::string common_scale_text(double base, double step) {
    std::string text = format("%lf\t%20.18lf", base, step);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The common scale: the smallest low and largest high of the slices' value ranges, at the
// largest bits per sample of the slices whose description can be used.
Scale common_scale(const SliceList& slices) {
    bool any = false;
    double low = 0, high = 0;
    int32_t bits = 0;
    for (size_t i = 0; i < slices.count(); ++i) {
        int32_t b = 0;
        std::optional<std::string> text;
        read_tiff(slices.path(i), nullptr, nullptr, &b, nullptr, &text);
        if (!text) continue;
        const std::optional<TomogramDescription> d = read_tomogram_description(*text);
        if (!d) continue;
        const ValueRange range = d->range(b);
        if (!any || range.min < low) low = range.min;
        if (!any || range.max > high) high = range.max;
        if (!any || b > bits) bits = b;
        any = true;
    }
    Scale scale;
    scale.bits = bits;
    scale.top = (uint32_t(1) << bits) - 1;
    scale.base = low;
    scale.step = (high - low) / scale.top;
    // Ranges so wide that their step leaves double range are as unusable as an empty one.
    if (!any || !(low < high) || !std::isfinite(high) || !std::isfinite(scale.step))
        fatal_error("no or bad image description(s).");
    std::fprintf(stderr, "%lf\t%lf\n", low, high);
    scale.high = high;
    scale.text = common_scale_text(scale.base, scale.step);
    return scale;
}

Scale given_scale(const char* base_text, const char* step_text, const char* bits_text) {
    SliceScale given;
    read_slice_scale(base_text, step_text, given);
    const int64_t bits = lenient_integer(bits_text);
    if (bits < 1 || bits > 16) fatal_error("bad BPS.");
    Scale scale;
    scale.bits = int32_t(bits);
    scale.top = (uint32_t(1) << bits) - 1;
    scale.base = given.base;
    scale.step = given.step;
    scale.high = scale.base + scale.top * scale.step;
    scale.text = format("%s\t%s", base_text, step_text);
    return scale;
}

// The new level of value v: 0 below lo, M from high on, else trunc((v - lo)/df).
uint16_t requantise(double v, const Scale& scale) {
    if (v < scale.lo) return 0;
    if (!(v < scale.high)) return uint16_t(scale.top);
    const double level = (v - scale.lo) / scale.step;
    // Inside the range the quotient lies below M + 1/2; the tests keep rounding at the top
    // and overflowing scales from an out-of-range conversion.
    if (!(level >= 0)) return 0;
    return level < scale.top ? uint16_t(level) : uint16_t(scale.top);
}

// The description of a re-quantised slice: the leading fields of the old one with the new
// scale in place of the old one.
std::string new_description(const TomogramDescription& d, const Scale& scale) {
    const std::vector<std::string>& f = d.fields;
    switch (f.size()) {
        case 2:
        case 4: return format("%s\t%s\n%s", f[0].c_str(), f[1].c_str(), scale.text.c_str());
        case 3: return format("%s\t%s", f[0].c_str(), scale.text.c_str());
        default:
            return format("%s\t%s\n%s\t%s\n%s\t%s\n%s", f[0].c_str(), f[1].c_str(), f[2].c_str(),
                          f[3].c_str(), f[4].c_str(), f[5].c_str(), scale.text.c_str());
    }
}

int run(int argc, char** argv) {
    const int words = argc - 1;
    if (words != 2 && words != 3 && words != 5 && words != 6) fatal_error(kUsage);
    const std::string source = argv[1];
    const SliceList slices = read_slice_list(source, argv[2]);
    Scale scale = words <= 3 ? common_scale(slices) : given_scale(argv[3], argv[4], argv[5]);
    scale.lo = scale.base - scale.step / 2;
    const bool writes = words == 3 || words == 6;
    const std::string target = writes ? argv[argc - 1] : "";

    std::vector<uint64_t> histogram(size_t(scale.top) + 1, 0);
    std::vector<uint16_t> levels;  // new level of every old level of the slice
    for (size_t i = 0; i < slices.count(); ++i) {
        const std::string name(slices.name(i));
        int32_t width = 0, height = 0, bits = 0;
        ImageRows rows;
        std::optional<std::string> text;
        read_tiff(slices.path(i), &width, &height, &bits, &rows, &text);
        if (!text) {
            std::fprintf(stderr, "%s : no image description.\n", name.c_str());
            continue;
        }
        const std::optional<TomogramDescription> d = read_tomogram_description(*text);
        if (!d) {
            std::fprintf(stderr, "%s : bad image description.\n", name.c_str());
            continue;
        }
        levels.resize(size_t(1) << bits);
        for (uint32_t p = 0; p < levels.size(); ++p)
            levels[p] = requantise(d->value(p, bits), scale);
        for (uint16_t& sample : rows.samples()) {
            sample = levels[sample < levels.size() ? sample : levels.size() - 1];
            ++histogram[sample];
        }
        if (writes)
            write_tiff(format("%s/%s", target.c_str(), name.c_str()), width, height, scale.bits,
                       rows, new_description(*d, scale));
    }
    for (size_t q = 0; q < histogram.size(); ++q) {
        if (histogram[q] == 0) continue;
        std::printf("%d\t%lf\t%lf\t%llu\n", int(q), scale.lo + double(q) * scale.step,
                    scale.lo + double(q + 1) * scale.step, (unsigned long long)histogram[q]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
