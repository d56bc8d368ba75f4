// proj_transmission_image: turns a sinogram file (a name starting with '-': the standard
// input) back into a viewable transmission image: every line integral p becomes
// T = exp(-p dr), quantised to the nearest of 2^BPS levels of a value scale (by default 0 .. 1
// over all levels); row j of the TIFF is projection j. The levels are stored only as the data
// arrive, so a header claiming more than its data holds costs no memory.
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "error/error.h"
#include "sinogram.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"

namespace {

int run(int argc, char** argv) {
    const int words = argc - 1;
    if (words < 3 || words > 6)
        fatal_error("usage : proj_transmission_image SG_XP_array {dr} {t0 dt} BPS SG_XT_TIFF");
    const std::string input = argv[1];
    const bool has_dr = words == 4 || words == 6;
    const bool has_scale = words >= 5;

    CamStream in = input[0] == '-' ? CamStream::standard_input() : CamStream::open(input);
    if (!in) fatal_error("sinogram file not found.");
    const std::optional<SinogramSize> size = read_sinogram_header(in, 1024);
    if (!size) fatal_error("bad number of sinogram data.");

    const int64_t bits = lenient_integer(argv[argc - 2]);
    if (bits < 1 || bits > 16) fatal_error("bad sinogram image BPS.");
    const int32_t top = (1 << bits) - 1;
    double low = 0, high = 1, step = 1.0 / top;
    if (has_scale) {
        low = lenient_real(argv[argc - 4]);
        step = lenient_real(argv[argc - 3]);
        if (!(step > 0) || !std::isfinite(step)) fatal_error("bad value step.");
        if (!std::isfinite(low)) fatal_error("bad value base.");
        high = low + top * step;
    }
    double dr = 1;
    if (has_dr) {
        dr = lenient_real(argv[2]);
        if (!(dr > 0) || !std::isfinite(dr)) fatal_error("bad detector interval.");
    }

    std::vector<double> values;
    if (!sinogram_data_fits(in, *size) || !read_sinogram_data(in, *size, values))
        fatal_error("sinogram data read error.");
    ImageRows image(size->width, size->count);
    for (size_t i = 0; i < values.size(); ++i) {
        const double t = std::exp(-values[i] * dr);
        uint16_t level = 0;
        if (t > high) {
            level = static_cast<uint16_t>(top);
        } else if (t >= low) {
            // The nearest level, half-way going up; NaN stays at 0.
            const double nearest = (t - low) / step + 0.5;
            level = static_cast<uint16_t>(std::fmin(nearest, double(top)));
        }
        image.data()[i] = level;
    }
    write_tiff(argv[argc - 1], size->width, size->count, static_cast<int32_t>(bits), image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "memory allocation error.");
}
