// vol_enlarge_trilinear: enlarges a slice stack by real factors Bx, By, Bz (each at least 1)
// with trilinear interpolation between the centres of the input voxels, holding the edge
// values beyond the outermost centres. The result is written as numbered slices of
// ceil(W Bx) x ceil(H By), ceil(N Bz) of them, with the input's bit depth.
//
// Strategy: the sample positions along each axis (the two neighbouring input voxels and the
// fraction) are computed once per output column, row and slice. The input slices are read
// once each, in order, on the calling thread; every output slice is a job for a worker
// thread, which interpolates it from the two input slices it lies between and writes it.
// Each voxel is evaluated with the one expression of the interpolation, in one fixed order of
// operations, so the result does not depend on the threads.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/slice_list.h"
#include "ordered_jobs.h"
#include "output_scale.h"
#include "platform/ordered_work.h"
#include "resample_args.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage =
    "usage : vol_enlarge_trilinear orgDir nameFile Bxyz newDir\n"
    "        vol_enlarge_trilinear orgDir nameFile Bx By Bz newDir";
constexpr const char* kNoCell = "no allocatable memory for cell.";

// Where output index o samples the input along an axis of n voxels enlarged by `factor`: at
// t = (o + 0.5) / factor, between voxels i0 and i1 with the fraction f toward i1; before the
// first centre and after the last both neighbours are the edge voxel.
struct Sample {
    int32_t i0, i1;
    double f;
};

Sample sample_at(int64_t o, int64_t n, double factor) {
    const double t = (double(o) + 0.5) / factor;
    if (t < 0.5) return {0, 0, 0.0};
    if (t >= double(n) - 0.5) return {int32_t(n - 1), int32_t(n - 1), 0.0};
    const int32_t i1 = int32_t(t + 0.5);
    const int32_t i0 = i1 - 1;
    return {i0, i1, (t - 0.5) - double(i0)};
}

// The output size along an axis: n x factor, raised to the next integer when it has a
// fraction. A size no image can have ends the run.
int64_t enlarged_size(int64_t n, double factor, double limit) {
    const double product = std::ceil(double(n) * factor);
    if (!(product <= limit)) fatal_error(kNoCell);
    return int64_t(product);
}

std::vector<Sample> samples(int64_t count, int64_t n, double factor) {
    std::vector<Sample> table(static_cast<size_t>(count));
    for (int64_t o = 0; o < count; ++o) table[size_t(o)] = sample_at(o, n, factor);
    return table;
}

// The output columns grouped by the pair of input columns they lie between: the distinct
// pairs in order, and per output column its pair and fraction.
struct ColumnPairs {
    std::vector<int32_t> i0, i1;
    std::vector<uint32_t> pair;
    std::vector<double> f;
};

ColumnPairs column_pairs(const std::vector<Sample>& columns) {
    ColumnPairs pairs;
    for (const Sample& s : columns) {
        if (pairs.i0.empty() || pairs.i0.back() != s.i0 || pairs.i1.back() != s.i1) {
            pairs.i0.push_back(s.i0);
            pairs.i1.push_back(s.i1);
        }
        pairs.pair.push_back(uint32_t(pairs.i0.size() - 1));
        pairs.f.push_back(s.f);
    }
    return pairs;
}

// One output slice between the input slices `lower` and `upper` at the fraction fz. Each
// voxel's value is ((axy + axyz fz) fy + ax + axz fz) fx + (ay + ayz fz) fy + (a + 0.5 +
// az fz) over the differences of its eight neighbours, truncated; the three terms around fx
// depend only on the pair of input columns, so they are formed once per pair and row, in
// the same order of operations.
void interpolate_slice(const SliceImage& lower, const SliceImage& upper, double fz,
                       const ColumnPairs& columns, const std::vector<Sample>& rows,
                       ImageRows& out) {
    const size_t pairs = columns.i0.size();
    std::vector<double> along(pairs), across(pairs), base(pairs);
    for (size_t yo = 0; yo < rows.size(); ++yo) {
        const Sample sy = rows[yo];
        const double fy = sy.f;
        const uint16_t* l0 = lower.row(sy.i0);
        const uint16_t* l1 = lower.row(sy.i1);
        const uint16_t* u0 = upper.row(sy.i0);
        const uint16_t* u1 = upper.row(sy.i1);
        for (size_t p = 0; p < pairs; ++p) {
            const int32_t x0 = columns.i0[p], x1 = columns.i1[p];
            const double a = l0[x0];
            const double ax = l0[x1] - a;
            const double ay = l1[x0] - a;
            const double az = u0[x0] - a;
            const double ayz = u1[x0] - a - ay - az;
            const double axy = l1[x1] - a - ax - ay;
            const double axz = u0[x1] - a - ax - az;
            const double axyz = u1[x1] - a - ax - ay - az - axy - ayz - axz;
            along[p] = (axy + axyz * fz) * fy + ax + axz * fz;
            across[p] = (ay + ayz * fz) * fy;
            base[p] = a + 0.5 + az * fz;
        }
        uint16_t* to = out.row(int32_t(yo));
        for (size_t xo = 0; xo < columns.pair.size(); ++xo) {
            const uint32_t p = columns.pair[xo];
            const double value = along[p] * columns.f[xo] + across[p] + base[p];
            to[xo] = value <= 0 ? 0 : value >= 65535 ? 65535 : uint16_t(value);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const ResampleArguments arguments = parse_resample_arguments(argc, argv, kUsage);
    const SliceList& list = arguments.list;
    const double* factor = arguments.size;
    const std::string& output = arguments.output;

    const int64_t n = int64_t(list.count());
    const int64_t width = enlarged_size(list.max_width, factor[0], double(INT32_MAX));
    const int64_t height = enlarged_size(list.max_height, factor[1], double(INT32_MAX));
    const int64_t depth = enlarged_size(n, factor[2], 1e15);
    ColumnPairs columns;
    std::vector<Sample> rows;
    try {
        columns = column_pairs(samples(width, list.max_width, factor[0]));
        rows = samples(height, list.max_height, factor[1]);
    } catch (const std::bad_alloc&) {
        fatal_error(kNoCell);
    }
    const int digits = decimal_digits(depth - 1);
    const int32_t bits = list.max_bits;
    const unsigned threads = worker_count(size_t(depth), uint64_t(width) * uint64_t(height) * 4);

    run_ordered_jobs(threads, 2 * threads + 2, kNoCell, [&](OrderedJobs& jobs) {
        // The most recently read input slice and the one before it.
        std::shared_ptr<const SliceImage> latest, previous;
        int64_t loaded = -1;
        auto read_through = [&](int64_t k) {
            while (loaded < k) {
                auto image = std::make_shared<SliceImage>(
                    make_slice_image(list.max_width, list.max_height));
                read_slice_padded(list.path(size_t(loaded + 1)), *image);
                previous = std::move(latest);
                latest = std::move(image);
                ++loaded;
            }
        };
        read_through(0);
        for (int64_t zo = 0; zo < depth; ++zo) {
            const Sample sz = sample_at(zo, n, factor[2]);
            read_through(sz.i1);
            std::shared_ptr<const SliceImage> lower = latest, upper = latest;
            if (sz.i0 != sz.i1) lower = previous;
            const std::string path = numbered_tiff_path(output, zo, digits);
            jobs.submit([&, lower, upper, fz = sz.f, path] {
                // Each thread builds its output slices in one image of its own.
                thread_local ImageRows image;
                if (image.empty()) image = ImageRows(int32_t(width), int32_t(height));
                interpolate_slice(*lower, *upper, fz, columns, rows, image);
                write_tiff(path, image.width(), image.height(), bits, image);
            });
        }
    });
    return 0;
}
