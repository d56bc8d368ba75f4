// vol_reduce_average: shrinks a slice stack by real block sizes Bx, By, Bz (each at least 1).
// Every output voxel is the mean of the input over one block, input voxels that the block
// covers only in part counting with the covered fraction of their length along each axis; the
// last block along an axis reaches the end of the stack. The result is written as numbered
// slices with the input's bit depth.
//
// Strategy: the block boundaries are computed once per axis as c x B (so no rounding builds
// up along an axis), which gives every input column, row and slice its one or two overlap
// weights. Each input slice is read once and reduced in y and then in x to a plane of
// weighted sums; the planes are added, in slice order, into the one or two output slices they
// overlap, and a completed output slice is divided by its extents and written. Reading with
// the reduction of a slice, and the writing of a completed output slice, run on worker
// threads; an output slice of a few input slices also adds its planes there, a longer one on
// the calling thread as they come. Either way the planes are added in slice order, so the
// result never depends on the threads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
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
    "usage : vol_reduce_average orgDir nameFile Bxyz newDir\n"
    "        vol_reduce_average orgDir nameFile Bx By Bz newDir";
constexpr const char* kNoCell = "no allocatable memory for cell.";
constexpr const char* kNoSum = "no allocatable memory for sum.";

// The blocks of real size B >= 1 along an axis of n voxels: block c covers [c B, (c + 1) B),
// the last one [(blocks - 1) B, n); voxel i covers [i, i + 1).
struct BlockAxis {
    int64_t blocks = 0;
    std::vector<double> extent;  // the length of each block's interval
    // The voxels each block overlaps, in voxel order, with the overlap lengths: those of
    // block c are at member_begin[c] .. member_begin[c + 1] - 1.
    std::vector<size_t> member_begin;
    std::vector<int64_t> member;
    std::vector<double> member_weight;
    // Per voxel: the block holding its start, its part there and its part in the next block.
    std::vector<int64_t> home;
    std::vector<double> home_weight;
    std::vector<double> spill_weight;
};

BlockAxis make_block_axis(int64_t n, double size) {
    BlockAxis axis;
    axis.blocks = int64_t(std::floor(double(n - 1) / size)) + 1;
    const int64_t m = axis.blocks;
    // Block starts; the last start lies at or before the start of the last voxel also where
    // the product rounds a hair above it.
    std::vector<double> start(size_t(m) + 1);
    for (int64_t c = 0; c < m; ++c) start[size_t(c)] = std::min(double(c) * size, double(n - 1));
    start[size_t(m)] = double(n);
    axis.extent.assign(size_t(m), size);
    axis.extent[size_t(m - 1)] = double(n) - start[size_t(m - 1)];

    std::vector<std::vector<std::pair<int64_t, double>>> members(static_cast<size_t>(m));
    axis.home.resize(size_t(n));
    axis.home_weight.resize(size_t(n));
    axis.spill_weight.resize(size_t(n));
    int64_t c = 0;
    for (int64_t i = 0; i < n; ++i) {
        while (c + 1 < m && start[size_t(c + 1)] <= double(i)) ++c;
        const double end = start[size_t(c + 1)];
        const double inside = std::min(double(i + 1), end) - double(i);
        const double spill = c + 1 < m && end < double(i + 1) ? double(i + 1) - end : 0.0;
        axis.home[size_t(i)] = c;
        axis.home_weight[size_t(i)] = inside;
        axis.spill_weight[size_t(i)] = spill;
        members[size_t(c)].emplace_back(i, inside);
        if (spill > 0) members[size_t(c + 1)].emplace_back(i, spill);
    }
    axis.member_begin.push_back(0);
    for (const auto& list : members) {
        for (const auto& [index, weight] : list) {
            axis.member.push_back(index);
            axis.member_weight.push_back(weight);
        }
        axis.member_begin.push_back(axis.member.size());
    }
    return axis;
}

using Plane = std::vector<double>;  // rows x columns of output sums

// Planes of one size, handed out again once released: every slice's plane reuses the memory
// of an earlier one instead of asking for (and faulting in) new memory.
class PlanePool {
public:
    explicit PlanePool(size_t size) : size_(size) {}

    // A plane of the pool's size with undefined values; back in the pool when released.
    std::shared_ptr<Plane> get() {
        std::unique_ptr<Plane> plane;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                plane = std::move(free_.back());
                free_.pop_back();
            }
        }
        try {
            if (!plane) plane = std::make_unique<Plane>(size_);
            return std::shared_ptr<Plane>(plane.release(), [this](Plane* released) {
                std::unique_ptr<Plane> owned(released);
                std::lock_guard<std::mutex> lock(mutex_);
                try {
                    free_.push_back(std::move(owned));
                } catch (const std::bad_alloc&) {
                }  // not kept, freed
            });
        } catch (const std::bad_alloc&) {
            fatal_error(kNoSum);
        }
    }

private:
    const size_t size_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Plane>> free_;
};

// The weighted sums of one input slice over the output blocks in x and y, into `plane`
// (columns x rows).
void reduce_slice(const SliceImage& image, const BlockAxis& ax, const BlockAxis& ay,
                  Plane& plane) {
    thread_local std::vector<double> column_sums;
    const size_t width = size_t(image.width());
    try {
        column_sums.resize(width);
    } catch (const std::bad_alloc&) {
        fatal_error(kNoSum);
    }
    for (int64_t r = 0; r < ay.blocks; ++r) {
        std::fill(column_sums.begin(), column_sums.end(), 0.0);
        for (size_t j = ay.member_begin[size_t(r)]; j < ay.member_begin[size_t(r) + 1]; ++j) {
            const uint16_t* row = image.row(int32_t(ay.member[j]));
            const double wy = ay.member_weight[j];
            double* sums = column_sums.data();
            for (size_t x = 0; x < width; ++x) sums[x] += wy * row[x];
        }
        double* out = plane.data() + size_t(r * ax.blocks);
        for (int64_t c = 0; c < ax.blocks; ++c) {
            double sum = 0;
            for (size_t j = ax.member_begin[size_t(c)]; j < ax.member_begin[size_t(c) + 1]; ++j)
                sum += ax.member_weight[j] * column_sums[size_t(ax.member[j])];
            out[c] = sum;
        }
    }
}

// Adds wz times the plane to the sums, value by value.
void add_plane(const Plane& plane, double wz, Plane& sums) {
    for (size_t i = 0; i < plane.size(); ++i) sums[i] += wz * plane[i];
}

// The output slices of at most this many input slices are summed in their writing job, from
// the planes held until then; longer ones are summed as the planes come, so that only a few
// planes are held at any time.
constexpr size_t kFewSlices = 4;

// The output slice of the sums: each divided by the block's extents, rounded half up. The
// division is a multiplication by the inverse extents, except in the last column of the last
// row, where the sum is divided by each extent in turn.
ImageRows finish_slice(const Plane& sums, const BlockAxis& ax, const BlockAxis& ay, double ez) {
    const int32_t columns = int32_t(ax.blocks), rows = int32_t(ay.blocks);
    ImageRows image(columns, rows);
    for (int32_t r = 0; r < rows; ++r) {
        const double ey = ay.extent[size_t(r)];
        const double* in = sums.data() + size_t(r) * size_t(columns);
        uint16_t* out = image.row(r);
        for (int32_t c = 0; c < columns; ++c) {
            const double ex = ax.extent[size_t(c)];
            const double mean = r + 1 == rows && c + 1 == columns
                                    ? in[c] / ex / ey / ez
                                    : in[c] * (((1 / ex) / ey) / ez);
            const double value = std::trunc(mean + 0.5);
            out[c] = value <= 0 ? 0 : value >= 65535 ? 65535 : uint16_t(value);
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    const ResampleArguments arguments = parse_resample_arguments(argc, argv, kUsage);
    const SliceList& list = arguments.list;
    const double* size = arguments.size;
    const std::string& output = arguments.output;

    const int64_t n = int64_t(list.count());
    const BlockAxis ax = make_block_axis(list.max_width, size[0]);
    const BlockAxis ay = make_block_axis(list.max_height, size[1]);
    const BlockAxis az = make_block_axis(n, size[2]);
    const int digits = decimal_digits(az.blocks - 1);
    const int32_t bits = list.max_bits;

    // The last input slice that adds to each output slice, and the last output slice that
    // each input slice adds to.
    std::vector<int64_t> last_input(static_cast<size_t>(az.blocks), 0);
    std::vector<int64_t> last_output(static_cast<size_t>(n), 0);
    for (int64_t k = 0; k < n; ++k) {
        const int64_t s = az.home[size_t(k)] + (az.spill_weight[size_t(k)] > 0 ? 1 : 0);
        last_input[size_t(s)] = k;
        last_input[size_t(az.home[size_t(k)])] = k;
        last_output[size_t(k)] = s;
    }

    const uint64_t slice_bytes = uint64_t(list.max_width) * uint64_t(list.max_height) * 2;
    const uint64_t plane_bytes = uint64_t(ax.blocks) * uint64_t(ay.blocks) * 8;
    const unsigned threads = worker_count(size_t(n), slice_bytes + 3 * plane_bytes + uint64_t(list.max_width) * 8);
    const int64_t ahead = 2 * int64_t(threads);
    PlanePool pool(size_t(ax.blocks) * size_t(ay.blocks));  // outlives every plane
    std::vector<std::shared_ptr<const Plane>> planes(static_cast<size_t>(n));

    run_ordered_jobs(threads, 4 * threads + 4, kNoCell, [&](OrderedJobs& jobs) {
        std::vector<uint64_t> tickets(static_cast<size_t>(n));
        // The running sums of the output slices of many input slices, on this thread.
        std::vector<std::shared_ptr<Plane>> running(static_cast<size_t>(az.blocks));
        auto many = [&](int64_t t) {
            return az.member_begin[size_t(t) + 1] - az.member_begin[size_t(t)] > kFewSlices;
        };
        // Writes output slice t, completed by input slice k, from its running sums or, for an
        // output of a few input slices, from their planes added in a job of its own.
        auto finish_output = [&](int64_t t, int64_t k) {
            std::vector<std::pair<std::shared_ptr<const Plane>, double>> parts;
            if (!many(t))
                for (size_t j = az.member_begin[size_t(t)]; j < az.member_begin[size_t(t) + 1]; ++j)
                    parts.emplace_back(planes[size_t(az.member[j])], az.member_weight[j]);
            const double ez = az.extent[size_t(t)];
            const std::string path = numbered_tiff_path(output, t, digits);
            // A run on one thread writes this slice right after reading input slice k.
            jobs.submit([&, parts = std::move(parts), sums = std::move(running[size_t(t)]), ez,
                         path]() mutable {
                if (!sums) {
                    sums = pool.get();
                    std::fill(sums->begin(), sums->end(), 0.0);
                    for (const auto& [plane, wz] : parts) add_plane(*plane, wz, *sums);
                }
                const ImageRows image = finish_slice(*sums, ax, ay, ez);
                sums.reset();
                write_tiff(path, image.width(), image.height(), bits, image);
            }, 2 * uint64_t(k) + 1);
        };
        auto plane_done = [&](int64_t k) {
            jobs.wait_through(tickets[size_t(k)]);
            const int64_t s = az.home[size_t(k)];
            for (int64_t t = s; t <= last_output[size_t(k)]; ++t) {
                if (many(t)) {
                    std::shared_ptr<Plane>& sums = running[size_t(t)];
                    if (!sums) {
                        sums = pool.get();
                        std::fill(sums->begin(), sums->end(), 0.0);
                    }
                    add_plane(*planes[size_t(k)],
                              t == s ? az.home_weight[size_t(k)] : az.spill_weight[size_t(k)],
                              *sums);
                }
                if (last_input[size_t(t)] == k) finish_output(t, k);
            }
            // A plane stays until every output slice it adds to has taken it: a short one
            // when it is written, a long one at once.
            for (int64_t j = std::max<int64_t>(0, k - int64_t(kFewSlices)); j <= k; ++j) {
                bool taken = true;
                for (int64_t t = az.home[size_t(j)]; t <= last_output[size_t(j)]; ++t)
                    taken = taken && (many(t) || last_input[size_t(t)] <= k);
                if (taken) planes[size_t(j)].reset();
            }
        };
        int64_t done = 0;
        for (int64_t k = 0; k < n; ++k) {
            tickets[size_t(k)] = jobs.submit([&, k] {
                // Each thread reads its slices into one image of its own.
                thread_local SliceImage image;
                if (image.width() != list.max_width || image.height() != list.max_height)
                    image = make_slice_image(list.max_width, list.max_height);
                read_slice_padded(list.path(size_t(k)), image);
                std::shared_ptr<Plane> plane = pool.get();
                reduce_slice(image, ax, ay, *plane);
                planes[size_t(k)] = std::move(plane);
            }, 2 * uint64_t(k));
            if (k - done >= ahead) plane_done(done++);
        }
        while (done < n) plane_done(done++);
    });
    return 0;
}
