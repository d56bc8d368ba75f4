// What the reconstruction programs share after the engine: the value range of a slice, its
// quantisation to 2^BPS - 1 grey levels, and the TomogramDescription text stored with it.
//
// TomogramDescription of a reconstructed slice (fields separated by a tab within a line and
// by "\n" between lines, no newline at the end):
//   dr TAB r0 / N TAB t0 / min TAB max               (automatic scale: 6 fields)
//   dr TAB r0 / N TAB t0 / min TAB max / f0 TAB df   (given scale: 8 fields)
// dr, t0, f0 and df are the arguments exactly as typed; r0 is the slice's axis offset in
// length units (axis_offset_text); N the projection count; min and max the range of the
// whole W x W image ("%lf"). A level p stands for min + p (max - min) / (2^BPS - 1), or for
// f0 + p df with a given scale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tiff/image_rows.h"

// The output scale of the slices: BPS bits, and a CT-value base f0 and step df when given.
struct SliceScale {
    int32_t bits = 16;
    bool given = false;
    double base = 0;  // f0
    double step = 0;  // df
    std::string base_text;
    std::string step_text;

    int32_t top() const { return (1 << bits) - 1; }  // M = 2^BPS - 1
};

struct ValueRange {
    double min = 0;
    double max = 0;
};

// The smallest and largest of the W x W values (starting with pixel (0, 0); a value below
// the minimum replaces it, otherwise it may raise the maximum).
template <class Sample>
ValueRange image_range(const Sample* const* rows, int32_t width);

// The same over `height` rows of `width` values (a band of an image, for work split by rows;
// bands are joined by taking the smaller minimum and the larger maximum).
template <class Sample>
ValueRange image_range(const Sample* const* rows, int32_t width, int32_t height);

// The axis offset r0 as "%21.18lf" with trailing '0' characters and then a trailing '.'
// removed: -12.5 gives "-12.5", 3 gives " 3" (the field keeps its leading blanks).
std::string axis_offset_text(double r0);

// The 6-field (automatic scale) or 8-field (given scale) description.
std::string tomogram_description(const std::string& dr_text, double r0, int32_t count,
                                 const std::string& t0_text, const ValueRange& range,
                                 const SliceScale& scale);

// The slice as levels 0 .. M: with a given scale lo = f0 - df/2 and hi = f0 + M df, else
// df = (max - min)/M, lo = min - df/2 and hi = max; v < lo gives 0, v > hi gives M, other
// values trunc((v - lo)/df). A zero step (max = min) and values that are not numbers give 0.
template <class Sample>
ImageRows quantise_slice(const Sample* const* rows, int32_t width, const ValueRange& range,
                         const SliceScale& scale);

// The same for `height` rows of `width` values into `out` (height rows of width levels), for
// work split by rows.
template <class Sample>
void quantise_rows(const Sample* const* rows, int32_t width, int32_t height,
                   const ValueRange& range, const SliceScale& scale, uint16_t* out);

// A TomogramDescription read back. The text is split at white space into at most eight fields
// (a ninth and later ones are not read); the count decides the form and which two fields are
// numbers:
//   2: min max                 6: dr r0 N t0 min max     level p = min + p (max - min)/(2^b - 1)
//   3: text f0 df              4: min max f0 df          level p = f0 + p df
//   8: dr r0 N t0 min max f0 df
// where b is the slice's bits per sample.
struct TomogramDescription {
    std::vector<std::string> fields;
    bool given_scale = false;  // 3, 4 and 8 fields: f0 and df; 2 and 6: min and max
    double first = 0;          // min, or f0
    double second = 0;         // max, or df

    // The value that level p of a slice of `bits` bits per sample stands for.
    double value(uint32_t level, int32_t bits) const {
        const double top = double((uint32_t(1) << bits) - 1);
        return given_scale ? first + level * second : first + level * (second - first) / top;
    }
    // The values levels 0 .. 2^bits - 1 span: [min, max], or [f0, f0 + (2^bits - 1) df].
    ValueRange range(int32_t bits) const {
        const double top = double((uint32_t(1) << bits) - 1);
        return given_scale ? ValueRange{first, first + top * second} : ValueRange{first, second};
    }
};

// Reads a description; nothing when it is bad: a field count of 0, 1, 5 or 7, a field
// longer than 1023 characters, or a number field that does not scan as a decimal number or
// reads as infinity or NaN.
std::optional<TomogramDescription> read_tomogram_description(const std::string& text);
