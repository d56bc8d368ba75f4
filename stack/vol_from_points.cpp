// vol_from_points: turns valued points (x y z v on the standard input) into a slice stack: each
// point falls into the voxel of a regular grid that holds it, and every voxel gets the mean of
// its points' values (a fixed value where no point fell), quantised to the chosen depth.
//
// Strategy: the points are streamed, not stored; the grid holds a count and a sum per voxel.
// The ranges of all points read (inside the grid or not) are printed, and without a given
// scale the value range of all points sets it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "error/error.h"
#include "lenient_number.h"
#include "output_scale.h"
#include "tiff/tiff_write.h"

namespace {

const char* const kUsage =
    "usage : vol_from_points Bx By Bz Sx Sy Sz Nx Ny Nz none {base step} BPS directory";

// One grid axis: voxel i covers [low + i * size, low + (i + 1) * size), i < count.
struct Axis {
    double centre = 0;  // centre of voxel 0
    double size = 0;
    int32_t count = 0;
    double low = 0, high = 0;

    // The voxel of coordinate c, or -1 outside the grid (upper face excluded).
    int64_t voxel(double c) const {
        if (!(c >= low && c < high)) return -1;
        const int64_t i = static_cast<int64_t>((c - low) / size);
        // A coordinate just below the upper face can round up to the voxel count.
        return i < count ? i : count - 1;
    }
};

struct Options {
    Axis axes[3];
    double none = 0;
    bool scale_given = false;
    double base = 0, step = 1;
    int32_t bits = 0;
    std::string directory;
};

double real_argument(const char* text, const char* message) {
    const double value = lenient_real(text);
    if (!std::isfinite(value)) fatal_error(message);
    return value;
}

Options parse_command_line(int argc, char** argv) {
    if (argc != 13 && argc != 15) fatal_error(kUsage);
    Options options;
    for (int a = 0; a < 3; ++a) options.axes[a].centre = real_argument(argv[1 + a], kUsage);
    for (int a = 0; a < 3; ++a) {
        const double size = lenient_real(argv[4 + a]);
        if (!(size > 0) || !std::isfinite(size)) fatal_error("bad pixel size.");
        options.axes[a].size = size;
    }
    for (int a = 0; a < 3; ++a) {
        const int32_t count = lenient_int(argv[7 + a]);
        if (count < 1) fatal_error("bad pixel number.");
        options.axes[a].count = count;
    }
    for (Axis& axis : options.axes) {
        axis.low = axis.centre - axis.size / 2;
        axis.high = axis.centre - axis.size / 2 + axis.count * axis.size;
    }
    options.none = real_argument(argv[10], kUsage);
    int at = 11;
    options.scale_given = argc == 15;
    if (options.scale_given) {
        options.base = lenient_real(argv[at++]);
        options.step = lenient_real(argv[at++]);
    }
    options.bits = lenient_int(argv[at++]);
    options.directory = argv[at];
    return options;
}

struct Range {
    double least = 0, largest = 0;
    void add(double v, bool first) {
        if (first || v < least) least = v;
        if (first || v > largest) largest = v;
    }
};

// Reads one number as "%lf"; a number that is not finite ends the points like text does.
bool read_number(double* value) {
    return std::scanf("%lf", value) == 1 && std::isfinite(*value);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    const Axis& ax = options.axes[0];
    const Axis& ay = options.axes[1];
    const Axis& az = options.axes[2];
    const uint64_t slice_voxels = uint64_t(ax.count) * uint64_t(ay.count);
    const uint64_t voxels = slice_voxels * uint64_t(az.count);
    std::vector<int64_t> counts;
    std::vector<double> sums;
    try {
        if (voxels > (uint64_t(1) << 40)) throw std::bad_alloc();
        counts.assign(voxels, 0);
        sums.assign(voxels, 0.0);
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }

    Range ranges[4];
    uint64_t points = 0;
    double p[4];
    while (read_number(&p[0]) && read_number(&p[1]) && read_number(&p[2]) && read_number(&p[3])) {
        for (int i = 0; i < 4; ++i) ranges[i].add(p[i], points == 0);
        ++points;
        const int64_t i = ax.voxel(p[0]), j = ay.voxel(p[1]), k = az.voxel(p[2]);
        if (i < 0 || j < 0 || k < 0) continue;
        const size_t at = static_cast<size_t>(uint64_t(k) * slice_voxels + uint64_t(j) * ax.count + i);
        counts[at] += 1;
        sums[at] += p[3];
    }
    if (points == 0) fatal_error("no data.");
    for (const Range& range : ranges) std::printf("%lf\t%lf\n", range.least, range.largest);

    if (!valid_output_bits(options.bits)) fatal_error("bad BPS.");
    OutputScale scale;
    if (options.scale_given) {
        scale = given_output_scale(options.base, options.step, options.bits);
    } else {
        scale = automatic_output_scale(ranges[3].least, ranges[3].largest, options.bits);
    }

    ImageRows slice;
    try {
        slice = ImageRows(ax.count, ay.count);
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }
    const int32_t digits = decimal_digits(az.count - 1);
    for (int32_t k = 0; k < az.count; ++k) {
        const size_t first = static_cast<size_t>(uint64_t(k) * slice_voxels);
        for (size_t i = 0; i < slice_voxels; ++i) {
            const int64_t count = counts[first + i];
            const double value = count > 0 ? sums[first + i] / count : options.none;
            slice.data()[i] = quantise(value, scale);
        }
        write_tiff(numbered_tiff_path(options.directory, k, digits), ax.count, ay.count,
                   options.bits, slice);
    }
    return 0;
}
