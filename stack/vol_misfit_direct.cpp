// vol_misfit_direct: the root-mean-square difference of the values of two slice stacks for
// every integer displacement in a box: voxel j of stack 2 against voxel j + D of stack 1, over
// the voxels where the two overlap. Values are sample * step + base with each slice's own
// scale from its name-base-step list.
//
// Strategy: the parts of both stacks that some displacement of the box overlaps are loaded as
// 16-bit samples (vol_misfit_memory_estimate prints their size), and the squared differences
// are summed displacement by displacement, over slices, then rows, then columns. Each sum runs
// in that order on one thread; the threads share out rows of displacements, and one pass over
// a pair of rows feeds the sums of a whole row of displacements, so the results are those of
// a plain loop, only sooner.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/slice_list_scaled.h"
#include "shift_range.h"
#include "tiff/tiff_read.h"
#include "worker_pool.h"

namespace {

const char* const kUsage = "usage : vol_misfit_direct dir1 NBS1 dir2 NBS2 {Dx1 Dy1 Dz1 Dx2 Dy2 Dz2}";

// The loaded part of a stack: samples over [begin, begin + length) on each axis (x, y, z),
// addressed by the stack's own coordinates, with the scale of each loaded slice.
struct Window {
    int64_t begin[3] = {};
    int64_t length[3] = {};
    std::vector<uint16_t> samples;
    std::vector<double> base, step;

    size_t offset(int64_t y, int64_t z) const {
        return static_cast<size_t>(((z - begin[2]) * length[1] + (y - begin[1])) * length[0]);
    }
    const uint16_t* row(int64_t y, int64_t z) const { return samples.data() + offset(y, z); }
    uint16_t* row(int64_t y, int64_t z) { return samples.data() + offset(y, z); }
};

// Loads the window of `list`; every slice of it is read whole and its part copied, samples
// beyond the slice's own width or height set to 0.
Window load_window(const ScaledSliceList& list, const int64_t begin[3], const int64_t end[3]) {
    Window window;
    for (int axis = 0; axis < 3; ++axis) {
        window.begin[axis] = begin[axis];
        window.length[axis] = end[axis] - begin[axis];
    }
    try {
        // Each length is below 2^31; a product beyond 2^40 samples cannot be had anyway.
        const double count = double(window.length[0]) * double(window.length[1]) *
                             double(window.length[2]);
        if (count > double(uint64_t(1) << 40)) throw std::bad_alloc();
        window.samples.resize(static_cast<size_t>(count));
        window.base.resize(static_cast<size_t>(window.length[2]));
        window.step.resize(static_cast<size_t>(window.length[2]));
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error("memory allocation error.");
    }
    for (int64_t z = begin[2]; z < end[2]; ++z) {
        const SliceListEntry& entry = list.entries[static_cast<size_t>(z)];
        window.base[static_cast<size_t>(z - begin[2])] = entry.base;
        window.step[static_cast<size_t>(z - begin[2])] = entry.step;
        int32_t width = 0, height = 0;
        ImageRows slice;
        read_tiff(entry.path, &width, &height, nullptr, &slice, nullptr);
        for (int64_t y = begin[1]; y < end[1]; ++y) {
            uint16_t* out = window.row(y, z);
            for (int64_t x = begin[0]; x < end[0]; ++x)
                out[x - begin[0]] = (y < height && x < width)
                                        ? slice.row(static_cast<int32_t>(y))[x]
                                        : uint16_t(0);
        }
    }
    return window;
}

struct Problem {
    int64_t first_size[3], second_size[3];
    ShiftRange range[3];
    Window first, second;
};

// Displacements summed together in one pass over a row pair: independent sums that keep the
// floating-point units busy, each still adding its terms in column order.
constexpr int kGroup = 8;

// The misfit sums of the row of displacements (dx over the x range, dy, dz) into `sums`.
void row_sums(const Problem& p, int64_t dy, int64_t dz, std::vector<double>& v1,
              std::vector<double>& v2, double* sums) {
    const int64_t count_x = p.range[0].count();
    std::fill(sums, sums + count_x, 0.0);
    const int64_t z1 = std::max<int64_t>(0, dz), z2 = std::max<int64_t>(0, -dz);
    const int64_t y1 = std::max<int64_t>(0, dy), y2 = std::max<int64_t>(0, -dy);
    const int64_t nz = overlap_length(p.first_size[2], p.second_size[2], dz);
    const int64_t ny = overlap_length(p.first_size[1], p.second_size[1], dy);
    const Window& w1 = p.first;
    const Window& w2 = p.second;
    // Column offsets into the value rows and the column count of every displacement.
    std::vector<int64_t> off1(static_cast<size_t>(count_x)), off2(off1), length(off1);
    for (int64_t i = 0; i < count_x; ++i) {
        const int64_t dx = p.range[0].first + i;
        off1[i] = std::max<int64_t>(0, dx) - w1.begin[0];
        off2[i] = std::max<int64_t>(0, -dx) - w2.begin[0];
        length[i] = overlap_length(p.first_size[0], p.second_size[0], dx);
    }
    for (int64_t s = 0; s < nz; ++s) {
        const int64_t za = z1 + s, zb = z2 + s;
        const double step1 = w1.step[za - w1.begin[2]], base1 = w1.base[za - w1.begin[2]];
        const double step2 = w2.step[zb - w2.begin[2]], base2 = w2.base[zb - w2.begin[2]];
        for (int64_t r = 0; r < ny; ++r) {
            const uint16_t* a = w1.row(y1 + r, za);
            const uint16_t* b = w2.row(y2 + r, zb);
            for (int64_t x = 0; x < w1.length[0]; ++x) v1[x] = a[x] * step1 + base1;
            for (int64_t x = 0; x < w2.length[0]; ++x) v2[x] = b[x] * step2 + base2;
            for (int64_t i0 = 0; i0 < count_x; i0 += kGroup) {
                const int64_t n = std::min<int64_t>(kGroup, count_x - i0);
                // A short last group repeats its last displacement in the spare lanes, whose
                // sums are dropped, so that every group takes the same loop.
                const double* q[kGroup];
                const double* t[kGroup];
                int64_t common = length[i0];
                for (int64_t k = 0; k < kGroup; ++k) {
                    const int64_t i = i0 + std::min(k, n - 1);
                    q[k] = v1.data() + off1[i];
                    t[k] = v2.data() + off2[i];
                    common = std::min(common, length[i]);
                }
                double acc[kGroup];
                for (int64_t k = 0; k < kGroup; ++k) acc[k] = sums[i0 + std::min(k, n - 1)];
                bool same_t = n == kGroup, same_q = n == kGroup;
                for (int64_t k = 1; k < kGroup; ++k) {
                    same_t = same_t && t[k] == t[0] && q[k] == q[0] + k;
                    same_q = same_q && q[k] == q[0] && t[k] == t[0] - k;
                }
                if (same_t) {
                    // Displacements 0 and up: lane k reads stack 1 k columns further on.
                    const double* q0 = q[0];
                    const double* t0 = t[0];
                    for (int64_t j = 0; j < common; ++j) {
                        const double b = t0[j];
                        for (int64_t k = 0; k < kGroup; ++k) {
                            const double d = q0[j + k] - b;
                            acc[k] += d * d;
                        }
                    }
                } else if (same_q) {
                    // Displacements 0 and down: lane k reads stack 2 k columns further back.
                    const double* q0 = q[0];
                    const double* t0 = t[0];
                    for (int64_t j = 0; j < common; ++j) {
                        const double a = q0[j];
                        for (int64_t k = 0; k < kGroup; ++k) {
                            const double d = a - t0[j - k];
                            acc[k] += d * d;
                        }
                    }
                } else {
                    for (int64_t j = 0; j < common; ++j)
                        for (int64_t k = 0; k < kGroup; ++k) {
                            const double d = q[k][j] - t[k][j];
                            acc[k] += d * d;
                        }
                }
                for (int64_t k = 0; k < n; ++k) {
                    double sum = acc[k];
                    for (int64_t j = common; j < length[i0 + k]; ++j) {
                        const double d = q[k][j] - t[k][j];
                        sum += d * d;
                    }
                    sums[i0 + k] = sum;
                }
            }
        }
    }
}

// Computes and prints the misfits, a block of whole dz values at a time.
void print_misfits(const Problem& p) {
    const int64_t count_x = p.range[0].count();
    const int64_t count_y = p.range[1].count();
    const int64_t count_z = p.range[2].count();
    const int64_t per_z = count_x * count_y;
    const int64_t block_z = std::max<int64_t>(1, std::min<int64_t>(count_z, (1 << 22) / per_z));
    std::vector<double> sums;
    try {
        sums.resize(static_cast<size_t>(block_z * per_z));
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }
    WorkerPool pool;
    std::vector<std::vector<double>> first_rows(pool.size()), second_rows(pool.size());
    try {
        for (unsigned w = 0; w < pool.size(); ++w) {
            first_rows[w].resize(static_cast<size_t>(p.first.length[0]));
            second_rows[w].resize(static_cast<size_t>(p.second.length[0]));
        }
    } catch (const std::bad_alloc&) {
        fatal_error("memory allocation error.");
    }
    for (int64_t z0 = 0; z0 < count_z; z0 += block_z) {
        const int64_t zs = std::min(block_z, count_z - z0);
        const int64_t rows = zs * count_y;
        pool.run(rows, [&](int64_t item, unsigned worker) {
            const int64_t dz = p.range[2].first + z0 + item / count_y;
            const int64_t dy = p.range[1].first + item % count_y;
            row_sums(p, dy, dz, first_rows[worker], second_rows[worker],
                     sums.data() + item * count_x);
        });

        for (int64_t item = 0; item < rows; ++item) {
            const int64_t dz = p.range[2].first + z0 + item / count_y;
            const int64_t dy = p.range[1].first + item % count_y;
            const double nz = double(overlap_length(p.first_size[2], p.second_size[2], dz));
            const double ny = double(overlap_length(p.first_size[1], p.second_size[1], dy));
            for (int64_t i = 0; i < count_x; ++i) {
                const int64_t dx = p.range[0].first + i;
                const double nx = double(overlap_length(p.first_size[0], p.second_size[0], dx));
                std::printf("%lld\t%lld\t%lld\t%lf\n", static_cast<long long>(dx),
                            static_cast<long long>(dy), static_cast<long long>(dz),
                            std::sqrt(sums[static_cast<size_t>(item * count_x + i)] /
                                      (ny * nz * nx)));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 11) fatal_error(kUsage);
    const ScaledSliceList first = read_slice_list_scaled(argv[1], argv[2]);
    const ScaledSliceList second = read_slice_list_scaled(argv[3], argv[4]);
    Problem p;
    const int64_t a[3] = {first.max_width, first.max_height, int64_t(first.count())};
    const int64_t b[3] = {second.max_width, second.max_height, int64_t(second.count())};
    for (int axis = 0; axis < 3; ++axis) {
        p.first_size[axis] = a[axis];
        p.second_size[axis] = b[axis];
        p.range[axis] = argc == 11 ? read_shift_range(argv[5 + axis], argv[8 + axis], a[axis], b[axis])
                                   : full_shift_range(a[axis], b[axis]);
    }
    int64_t begin1[3], end1[3], begin2[3], end2[3];
    for (int axis = 0; axis < 3; ++axis) {
        const ShiftWindows w = shift_windows(a[axis], b[axis], p.range[axis]);
        begin1[axis] = w.first_begin;
        end1[axis] = w.first_end;
        begin2[axis] = w.second_begin;
        end2[axis] = w.second_end;
    }
    p.first = load_window(first, begin1, end1);
    p.second = load_window(second, begin2, end2);
    print_misfits(p);
    return 0;
}
