/*
 * Turns reconstructed rows into integer levels with a text description, and parses such text back.
 * The range from image_range goes to both the quantiser and the description, together with one
 * SliceScale; they must agree, or a reader would turn levels back into wrong values. The parser
 * tells the layouts apart by their number of fields alone.
 */
#include "tomogram.h"

#include <cmath>

#include "error/error.h"
#include "text/numbers.h"

namespace {

// White space as the C library's isspace sees it in the "C" locale.
bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

template <class Sample>
ValueRange image_range(const Sample* const* rows, int32_t width) {
    return image_range(rows, width, width);
}

template <class Sample>
ValueRange image_range(const Sample* const* rows, int32_t width, int32_t height) {
    ValueRange range;
    // Starting from the first sample requires at least one row and one column. It also keeps min
    // <= max, so a value below min need not be tested against max.
    range.min = range.max = double(rows[0][0]);
    for (int32_t y = 0; y < height; ++y) {
        const Sample* row = rows[y];
        for (int32_t x = 0; x < width; ++x) {
            const double v = double(row[x]);
            if (v < range.min)
                range.min = v;
            else if (v > range.max)
                range.max = v;
        }
    }
    return range;
}

// Gives -0.5 as "-0.5" and -12 as "-12": zeros are stripped only back to the point, so 10 keeps
// its own zero. A short positive number keeps a leading space from the field width, which the
// parser skips.
std::string axis_offset_text(double r0) {
    std::string text = format("%21.18lf", r0);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string tomogram_description(const std::string& dr_text, double r0, int32_t count,
                                 const std::string& t0_text, const ValueRange& range,
                                 const SliceScale& scale) {
    // This makes six fields, or eight with a given scale, provided dr_text and t0_text are single
    // words; white space inside them would shift the fields the parser counts.
    std::string text = format("%s\t%s\n%d\t%s\n%lf\t%lf", dr_text.c_str(),
                              axis_offset_text(r0).c_str(), count, t0_text.c_str(), range.min,
                              range.max);
    if (scale.given) text += format("\n%s\t%s", scale.base_text.c_str(), scale.step_text.c_str());
    return text;
}

template <class Sample>
ImageRows quantise_slice(const Sample* const* rows, int32_t width, const ValueRange& range,
                         const SliceScale& scale) {
    ImageRows levels(width, width);
    quantise_rows(rows, width, width, range, scale, levels.data());
    return levels;
}

// Writes width * height levels row after row without gaps, so `levels` must have room for them
// all.
template <class Sample>
void quantise_rows(const Sample* const* rows, int32_t width, int32_t height,
                   const ValueRange& range, const SliceScale& scale, uint16_t* levels) {
    const int32_t top = scale.top();
    double step, lo, hi;
    if (scale.given) {
        step = scale.step;
        lo = scale.base - step / 2;
        hi = scale.base + top * step;
    } else {
        step = (range.max - range.min) / top;
        hi = range.max;
        // Starting half a step below the minimum makes the later truncation round to the nearest
        // level. With range 0 to 255 and top 255, step is 1 and lo is -0.5: value 0 gives 0.5, so
        // level 0, and 255 gives 255.5, so level 255. A flat slice has step 0 and becomes all
        // zeros.
        lo = range.min - step / 2;
    }
    for (int32_t y = 0; y < height; ++y) {
        const Sample* in = rows[y];
        uint16_t* out = levels + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const double v = double(in[x]);
            if (v < lo) {
                out[x] = 0;
            } else if (v > hi) {
                out[x] = static_cast<uint16_t>(top);
            } else {
                // In range the quotient lies in 0 .. M + 1/2; the tests keep a zero step,
                // NaN and overflowing scales from an undefined conversion.
                const double level = step > 0 ? (v - lo) / step : 0.0;
                // NaN passes both range tests above and fails both comparisons here, so it ends as
                // 0.
                out[x] = level >= 0 && level < top + 1.0 ? static_cast<uint16_t>(level)
                         : level >= top + 1.0            ? static_cast<uint16_t>(top)
                                                         : 0;
            }
        }
    }
}

// The template bodies are in this source file, so callers elsewhere link to these instances;
// another sample type needs its own set.
template ValueRange image_range<float>(const float* const*, int32_t);
template ValueRange image_range<double>(const double* const*, int32_t);
template ValueRange image_range<float>(const float* const*, int32_t, int32_t);
template ValueRange image_range<double>(const double* const*, int32_t, int32_t);
template void quantise_rows<float>(const float* const*, int32_t, int32_t, const ValueRange&,
                                   const SliceScale&, uint16_t*);
template void quantise_rows<double>(const double* const*, int32_t, int32_t, const ValueRange&,
                                    const SliceScale&, uint16_t*);
template ImageRows quantise_slice<float>(const float* const*, int32_t, const ValueRange&,
                                         const SliceScale&);
template ImageRows quantise_slice<double>(const double* const*, int32_t, const ValueRange&,
                                          const SliceScale&);

std::optional<TomogramDescription> read_tomogram_description(const std::string& text) {
    TomogramDescription d;
    size_t at = 0;
    // Text after the eighth field is ignored.
    while (d.fields.size() < 8) {
        while (at < text.size() && is_white(text[at])) ++at;
        if (at == text.size()) break;
        const size_t start = at;
        while (at < text.size() && !is_white(text[at])) ++at;
        if (at - start > 1023) return std::nullopt;
        d.fields.push_back(text.substr(start, at - start));
    }
    // Six fields such as "0.01 -5 180 0 0.2 0.9" select index 4, the range 0.2 to 0.9. With eight,
    // index 6 selects the base and step instead, and given_scale records which meaning the pair
    // has. Other counts, such as 5 or 7, are refused.
    size_t number = 0;  // index of the first of the two number fields
    switch (d.fields.size()) {
        case 2: number = 0; break;
        case 3: number = 1; d.given_scale = true; break;
        case 4: number = 2; d.given_scale = true; break;
        case 6: number = 4; break;
        case 8: number = 6; d.given_scale = true; break;
        default: return std::nullopt;
    }
    const std::optional<double> first = scan_real(d.fields[number].c_str());
    const std::optional<double> second = scan_real(d.fields[number + 1].c_str());
    if (!first || !second || !std::isfinite(*first) || !std::isfinite(*second))
        return std::nullopt;
    d.first = *first;
    d.second = *second;
    return d;
}
