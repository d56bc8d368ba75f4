// vol_misfit_memory_estimate: how many megabytes vol_misfit_direct needs for two stacks of
// given sizes and a box of displacements: the parts of the two stacks that some displacement
// overlaps, at 2 bytes a voxel, printed as the formula with its sizes.
#include <cstdio>

#include "error/error.h"
#include "lenient_number.h"
#include "shift_range.h"

namespace {

const char* const kUsage =
    "usage : vol_misfit_memory_estimate Nx1 Ny1 Nz1 {Nx2 Ny2 Nz2} {Dx1 Dy1 Dz1 Dx2 Dy2 Dz2}";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 7 && argc != 10 && argc != 13) fatal_error(kUsage);
    const bool second_given = argc == 7 || argc == 13;
    const bool box_given = argc == 10 || argc == 13;
    char** box = argv + (second_given ? 7 : 4);
    long long first_window[3], second_window[3];
    for (int axis = 0; axis < 3; ++axis) {
        const int64_t a = lenient_int(argv[1 + axis]);
        const int64_t b = second_given ? lenient_int(argv[4 + axis]) : a;
        if (a < 1 || b < 1) fatal_error("bad image size.");
        const ShiftRange range = box_given ? read_shift_range(box[axis], box[axis + 3], a, b)
                                           : full_shift_range(a, b);
        const ShiftWindows windows = shift_windows(a, b, range);
        first_window[axis] = windows.first_length();
        second_window[axis] = windows.second_length();
    }
    double voxels = 0;
    for (const long long* window : {first_window, second_window})
        voxels += double(window[0]) * double(window[1]) * double(window[2]);
    std::printf("%c%lld%c%lld%c%lld%c%lld%c%lld%c%lld)*%d/(1024*1024)=%lf\n", '(',
                first_window[0], '*', first_window[1], '*', first_window[2], '+',
                second_window[0], '*', second_window[1], '*', second_window[2], 2,
                voxels * 2 / 1048576);
    return 0;
}
