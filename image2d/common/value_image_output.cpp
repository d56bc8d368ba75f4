/*
 * Real values become an image in two passes, one for their range and one to quantise them with the
 * given or the automatic scale.
 */
#include "value_image_output.h"

#include <algorithm>
#include <cstdio>

#include "error/error.h"
#include "tiff/tiff_write.h"

int32_t checked_output_bits(int64_t bits) {
    // Clamping to 0..17 before narrowing keeps a count such as 2^32 + 8 from turning into 8.
    if (!valid_output_bits(static_cast<int32_t>(std::clamp<int64_t>(bits, 0, 17)))) fatal_error("bad BPS.");
    return static_cast<int32_t>(bits);
}

void write_value_image(const std::string& path, int64_t width, int64_t height, int32_t bits,
                       const std::vector<double>& values, const std::optional<OutputScale>& given) {
    double least = values.empty() ? 0 : values[0], largest = least;
    for (double v : values) {
        least = std::min(least, v);
        largest = std::max(largest, v);
    }
    const OutputScale scale = given ? *given : automatic_output_scale(least, largest, bits);
    // The true extremes are reported even when the scale is given.
    const std::string range = format("%lf\t%lf\t%lf\t%18.16lf", least, largest, scale.base, scale.step);
    std::printf("%s\n", range.c_str());
    ImageRows image(static_cast<int32_t>(width), static_cast<int32_t>(height));
    for (size_t i = 0; i < values.size(); ++i) image.data()[i] = quantise(values[i], scale);
    write_tiff(path, image.width(), image.height(), bits, image, range);
}
