// vol_radial_profile: the radial profile of a slice stack about a centre. For every spherical
// shell of integer radius (distances in voxel units, rounded half up) it prints the shell, the
// number of voxels whose centre falls into it, and the mean and standard deviation of their
// values, optionally mapped to physical values as value x step + base first.
//
// The stack is read slice by slice; the squared offsets along x are computed once per column,
// and the per-value physical values once per possible sample value.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/slice_list.h"
#include "text/numbers.h"

namespace {

constexpr const char* kUsage = "usage : vol_radial_profile orgDir nameFile {xO yO zO} {base step}";
constexpr const char* kNoMemory = "memory allocation error.";

struct Options {
    std::string directory;
    std::string name_file;
    bool centre_given = false;
    double centre[3] = {0, 0, 0};
    double base = 0;
    double step = 1;
};

Options parse_command_line(int argc, char** argv) {
    if (argc != 3 && argc != 5 && argc != 6 && argc != 8) fatal_error(kUsage);
    Options options;
    options.directory = argv[1];
    options.name_file = argv[2];
    if (argc >= 6) {
        options.centre_given = true;
        for (int a = 0; a < 3; ++a) options.centre[a] = lenient_real(argv[3 + a]);
    }
    if (argc == 5 || argc == 8) {
        options.base = lenient_real(argv[argc - 2]);
        options.step = lenient_real(argv[argc - 1]);
    }
    return options;
}

// The number of shells that reaches the voxel centre farthest from the centre, inside or
// outside the volume: the integer part of that distance plus 2. Zero when it cannot be held
// (a centre at an infinite, undefined or absurd distance).
size_t shell_count(const double centre[3], const int64_t size[3]) {
    double squares = 0;
    for (int a = 0; a < 3; ++a) {
        const double reach = std::fmax(std::fabs(centre[a]), std::fabs(double(size[a] - 1) - centre[a]));
        squares += reach * reach;
    }
    const double count = std::floor(std::sqrt(squares)) + 2;
    if (!(count < 1e15)) return 0;
    return size_t(count);
}

struct Shells {
    std::vector<uint64_t> count;
    std::vector<double> sum;
    std::vector<double> square_sum;
};

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_command_line(argc, argv);
    const SliceList list = read_slice_list(options.directory, options.name_file);
    const int64_t size[3] = {list.max_width, list.max_height, int64_t(list.count())};
    if (!options.centre_given)
        for (int a = 0; a < 3; ++a) options.centre[a] = double(size[a] - 1) / 2;
    const double* centre = options.centre;

    SliceImage image = make_slice_image(list.max_width, list.max_height, kNoMemory);
    Shells shells;
    std::vector<double> dx2(static_cast<size_t>(size[0]));
    std::vector<double> physical(65536);
    const size_t k_shells = shell_count(centre, size);
    if (k_shells == 0) fatal_error(kNoMemory);
    try {
        shells.count.assign(k_shells, 0);
        shells.sum.assign(k_shells, 0.0);
        shells.square_sum.assign(k_shells, 0.0);
    } catch (const std::bad_alloc&) {
        fatal_error(kNoMemory);
    }
    for (int64_t x = 0; x < size[0]; ++x) dx2[size_t(x)] = (x - centre[0]) * (x - centre[0]);
    for (uint32_t v = 0; v < physical.size(); ++v) physical[v] = v * options.step + options.base;

    const size_t last = k_shells - 1;
    for (int64_t z = 0; z < size[2]; ++z) {
        read_slice_padded(list.path(size_t(z)), image);
        const double dz2 = (z - centre[2]) * (z - centre[2]);
        for (int64_t y = 0; y < size[1]; ++y) {
            const double dy2 = (y - centre[1]) * (y - centre[1]);
            const uint16_t* row = image.row(int32_t(y));
            for (int64_t x = 0; x < size[0]; ++x) {
                const double r = std::sqrt(dx2[size_t(x)] + dy2 + dz2) + 0.5;
                const size_t shell = r < double(last) ? size_t(r) : last;
                const double v = physical[row[x]];
                shells.count[shell] += 1;
                shells.sum[shell] += v;
                shells.square_sum[shell] += v * v;
            }
        }
    }

    for (size_t r = 0; r < k_shells; ++r) {
        const uint64_t count = shells.count[r];
        double mean = 0, deviation = 0;
        if (count > 0) mean = shells.sum[r] / double(count);
        if (count > 1) {
            const double spread = shells.square_sum[r] / double(count) - mean * mean;
            if (spread > 0) deviation = std::sqrt(spread);
        }
        std::printf("%d\t%lu\t%lf\t%lf\n", int(r), (unsigned long)count, mean, deviation);
    }
    return 0;
}
