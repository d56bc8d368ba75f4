// vol_autocorrelation: the normalised 3-D autocorrelation of a slice stack (of its sample
// values, or of the 0/1 object a range list selects) for every lag up to given distances,
// written as a stack of slices centred on lag zero, where the value is 2^BPS - 1.
//
// Strategy: a 3-D FFT with the half spectrum of real input, holding only 2-D planes.
// - Pass 1, slice by slice: each row transformed along x (nx/2 + 1 values kept), then each of
//   those columns along y; the plane goes to a scratch file in newDir.
// - Pass 2, row by row: that row of every plane is read, each column transformed along z,
//   replaced by its squared magnitude and transformed back, and the lags 0 .. Dz-1 written
//   back; the planes of larger lags are then given back to the disk.
// - Pass 3, lag by lag: the plane back along y, then the rows of the written y lags rebuilt
//   to full length by conjugate symmetry and back along x; the sums normalised by the
//   overlap of each lag and by the mean square value, and written as the slices of lag -z
//   (by point symmetry) and +z.
// The scratch file has a name no other file has, 64-bit offsets, and vanishes at the end of
// the run whatever ends it. Rows and columns of a plane are spread over threads; each value
// is computed as one thread would.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/error.h"
#include "fft/fft.h"
#include "lenient_number.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "output_scale.h"
#include "scratch_file.h"
#include "tiff/tiff_write.h"
#include "worker_pool.h"

namespace {

const char* const kUsage =
    "usage : vol_autocorrelation orgDir nameFile {rangeList} {Dx Dy Dz} BPS newDir";

[[noreturn]] void no_memory() { fatal_error("memory allocation error."); }

// A correlation distance: a decimal integer, or with a leading "-" a fraction of the axis
// size (the integer part of fraction * size + 0.5); it must lie in 1 .. size.
int32_t correlation_distance(const char* text, int32_t size) {
    double distance = 0;
    if (text[0] == '-')
        distance = std::floor(lenient_real(text + 1) * size + 0.5);
    else
        distance = lenient_int(text);
    if (!(distance >= 1 && distance <= size)) fatal_error("bad correlation distance.");
    return static_cast<int32_t>(distance);
}

struct Options {
    std::string directory, name_file;
    std::optional<std::string> range_list;
    const char* distances[3] = {nullptr, nullptr, nullptr};
    const char* bits = nullptr;
    std::string output;
};

Options parse_command_line(int argc, char** argv) {
    if (argc != 5 && argc != 6 && argc != 8 && argc != 9) fatal_error(kUsage);
    Options options;
    options.directory = argv[1];
    options.name_file = argv[2];
    int at = 3;
    if (argc == 6 || argc == 9) options.range_list = argv[at++];
    if (argc >= 8)
        for (const char*& distance : options.distances) distance = argv[at++];
    options.bits = argv[at++];
    options.output = argv[at];
    return options;
}

// A rows x columns block of complex values.
struct Plane {
    int64_t columns = 0;
    std::vector<FftComplex> values;
    FftComplex* row(int64_t r) { return values.data() + static_cast<size_t>(r * columns); }
};

class Autocorrelation {
public:
    Autocorrelation(const SliceList& list, const RangeFlags* flags, const int32_t distance[3],
                    int32_t bits, const std::string& output)
        : list_(list), flags_(flags), bits_(bits), output_(output) {
        w_ = list.max_width;
        h_ = list.max_height;
        n_ = static_cast<int64_t>(list.count());
        dx_ = distance[0];
        dy_ = distance[1];
        dz_ = distance[2];
        nx_ = table(w_ + dx_, x_table_);
        ny_ = table(h_ + dy_, y_table_);
        nz_ = table(n_ + dz_, z_table_);
        k_ = nx_ / 2 + 1;
        row_bytes_ = uint64_t(k_) * sizeof(FftComplex);
        plane_bytes_ = row_bytes_ * uint64_t(ny_);
        try {
            plane_.columns = k_;
            plane_.values.resize(static_cast<size_t>(std::max(n_, ny_) * k_));
            lines_.resize(pool_.size());
            for (auto& line : lines_) line.resize(static_cast<size_t>(std::max({nx_, ny_, nz_})));
            lags_.resize(static_cast<size_t>((2 * dx_ - 1) * (2 * dy_ - 1)));
            image_ = make_slice_image(static_cast<int32_t>(w_), static_cast<int32_t>(h_),
                                      "memory allocation error.");
            out_ = make_slice_image(static_cast<int32_t>(2 * dx_ - 1),
                                    static_cast<int32_t>(2 * dy_ - 1), "memory allocation error.");
        } catch (const std::bad_alloc&) {
            no_memory();
        } catch (const std::length_error&) {
            no_memory();
        }
        if (!scratch_.create(output_, "vol_autocorrelation-"))
            fatal_error("temporary file write error.");
    }

    void run() {
        transform_slices();
        correlate_along_z();
        write_lags();
    }

private:
    static int64_t table(int64_t length, FftTable& table) {
        if (length > (int64_t(1) << 30)) no_memory();
        const int32_t n = make_fft_table(static_cast<int32_t>(length), &table);
        if (n == 0) no_memory();
        return n;
    }

    // Transforms each of the K columns of rows 0 .. ny-1 of the plane along y.
    void transform_columns(int sign) {
        pool_.run(k_, [&](int64_t c, unsigned worker) {
            FftComplex* line = lines_[worker].data();
            for (int64_t r = 0; r < ny_; ++r) line[r] = plane_.row(r)[c];
            fft(static_cast<int32_t>(ny_), y_table_, line, sign);
            for (int64_t r = 0; r < ny_; ++r) plane_.row(r)[c] = line[r];
        });
    }

    // Pass 1.
    void transform_slices() {
        for (int64_t z = 0; z < n_; ++z) {
            read_slice_padded(list_.path(static_cast<size_t>(z)), image_);
            if (flags_)
                for (uint16_t& sample : image_.samples()) sample = (*flags_)[sample];
            pool_.run(ny_, [&](int64_t y, unsigned worker) {
                FftComplex* row = plane_.row(y);
                if (y >= h_) {
                    std::fill(row, row + k_, FftComplex(0, 0));
                    return;
                }
                FftComplex* line = lines_[worker].data();
                const uint16_t* samples = image_.row(static_cast<int32_t>(y));
                for (int64_t x = 0; x < w_; ++x) line[x] = FftComplex(samples[x], 0);
                std::fill(line + w_, line + nx_, FftComplex(0, 0));
                fft(static_cast<int32_t>(nx_), x_table_, line, -1);
                std::copy(line, line + k_, row);
            });
            transform_columns(-1);
            if (!scratch_.write_at(uint64_t(z) * plane_bytes_, plane_.values.data(), plane_bytes_))
                fatal_error("temporary file write error.");
        }
    }

    // Pass 2.
    void correlate_along_z() {
        for (int64_t ky = 0; ky < ny_; ++ky) {
            std::atomic<bool> failed(false);
            pool_.run(n_, [&](int64_t z, unsigned) {
                if (!scratch_.read_at(uint64_t(z) * plane_bytes_ + uint64_t(ky) * row_bytes_,
                                      plane_.row(z), row_bytes_))
                    failed = true;
            });
            if (failed) fatal_error("temporary file read error.");
            pool_.run(k_, [&](int64_t c, unsigned worker) {
                FftComplex* line = lines_[worker].data();
                for (int64_t z = 0; z < n_; ++z) line[z] = plane_.row(z)[c];
                std::fill(line + n_, line + nz_, FftComplex(0, 0));
                fft(static_cast<int32_t>(nz_), z_table_, line, -1);
                for (int64_t z = 0; z < nz_; ++z) line[z] = FftComplex(std::norm(line[z]), 0);
                fft(static_cast<int32_t>(nz_), z_table_, line, +1);
                for (int64_t z = 0; z < dz_; ++z) plane_.row(z)[c] = line[z];
            });
            pool_.run(dz_, [&](int64_t z, unsigned) {
                if (!scratch_.write_at(uint64_t(z) * plane_bytes_ + uint64_t(ky) * row_bytes_,
                                       plane_.row(z), row_bytes_))
                    failed = true;
            });
            if (failed) fatal_error("temporary file re-write error.");
        }
        // The planes of lags beyond Dz - 1 are not needed any more.
        scratch_.truncate(uint64_t(dz_) * plane_bytes_);
    }

    // Pass 3: R(dx, dy) of lag z for |dx| < Dx, |dy| < Dy into lags_.
    void lag_sums(int64_t z) {
        if (!scratch_.read_at(uint64_t(z) * plane_bytes_, plane_.values.data(), plane_bytes_))
            fatal_error("temporary file re-read error.");
        scratch_.discard(uint64_t(z) * plane_bytes_, plane_bytes_);
        transform_columns(+1);
        const double volume = double(nx_) * double(ny_) * double(nz_);
        const int64_t width = 2 * dx_ - 1;
        pool_.run(2 * dy_ - 1, [&](int64_t j, unsigned worker) {
            const int64_t dy = j - (dy_ - 1);
            const FftComplex* half = plane_.row((dy + ny_) % ny_);
            FftComplex* line = lines_[worker].data();
            std::copy(half, half + k_, line);
            for (int64_t x = k_; x < nx_; ++x) line[x] = std::conj(half[nx_ - x]);
            fft(static_cast<int32_t>(nx_), x_table_, line, +1);
            for (int64_t i = 0; i < width; ++i) {
                const int64_t dx = i - (dx_ - 1);
                lags_[static_cast<size_t>(j * width + i)] = line[(dx + nx_) % nx_].real() / volume;
            }
        });
    }

    // The slice of lag dz from the sums of lag |dz| (mirrored through the centre for dz < 0).
    void write_slice(int64_t dz, double scale, int32_t digits) {
        const int64_t width = 2 * dx_ - 1, height = 2 * dy_ - 1;
        const uint32_t top = (1u << bits_) - 1;
        for (int64_t j = 0; j < height; ++j)
            for (int64_t i = 0; i < width; ++i) {
                const int64_t sj = dz < 0 ? height - 1 - j : j;
                const int64_t si = dz < 0 ? width - 1 - i : i;
                const double r = lags_[static_cast<size_t>(sj * width + si)];
                const int64_t ddx = i - (dx_ - 1), ddy = j - (dy_ - 1);
                const double overlap = double(n_ - std::abs(dz)) * double(h_ - std::abs(ddy)) *
                                       double(w_ - std::abs(ddx));
                const double value = scale * r / overlap;
                uint16_t sample = 0;
                if (value > top)
                    sample = static_cast<uint16_t>(top);
                else if (value + 0.5 >= 1)
                    sample = static_cast<uint16_t>(value + 0.5);
                out_.at(static_cast<int32_t>(i), static_cast<int32_t>(j)) = sample;
            }
        write_tiff(numbered_tiff_path(output_, dz + dz_ - 1, digits), static_cast<int32_t>(width),
                   static_cast<int32_t>(height), bits_, out_);
    }

    void write_lags() {
        const int32_t digits = decimal_digits(2 * dz_ - 2);
        double scale = 0;
        for (int64_t z = 0; z < dz_; ++z) {
            lag_sums(z);
            if (z == 0) {
                const double centre = lags_[static_cast<size_t>((dy_ - 1) * (2 * dx_ - 1) + dx_ - 1)];
                if (centre == 0) fatal_error("no object pixel.");
                const double mean = centre / double(w_) / double(h_) / double(n_);
                std::printf("%lf\n", mean);
                scale = ((1u << bits_) - 1) / mean;
                write_slice(0, scale, digits);
            } else {
                write_slice(-z, scale, digits);
                write_slice(z, scale, digits);
            }
        }
    }

    const SliceList& list_;
    const RangeFlags* flags_;
    int32_t bits_;
    std::string output_;
    int64_t w_ = 0, h_ = 0, n_ = 0;
    int64_t dx_ = 0, dy_ = 0, dz_ = 0;
    int64_t nx_ = 0, ny_ = 0, nz_ = 0, k_ = 0;
    uint64_t row_bytes_ = 0, plane_bytes_ = 0;
    FftTable x_table_, y_table_, z_table_;
    WorkerPool pool_;
    Plane plane_;
    std::vector<std::vector<FftComplex>> lines_;
    std::vector<double> lags_;
    SliceImage image_, out_;
    ScratchFile scratch_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_command_line(argc, argv);
    const SliceList list = read_slice_list(options.directory, options.name_file);
    const int32_t size[3] = {list.max_width, list.max_height, static_cast<int32_t>(list.count())};
    std::printf("%d\t%d\t%d\n", size[0], size[1], size[2]);
    RangeFlags flags;
    if (options.range_list) parse_range_list(*options.range_list, 65535, flags);
    int32_t distance[3];
    for (int axis = 0; axis < 3; ++axis)
        distance[axis] = options.distances[axis]
                             ? correlation_distance(options.distances[axis], size[axis])
                             : size[axis];
    std::printf("%d\t%d\t%d\n", distance[0], distance[1], distance[2]);
    const int32_t bits = lenient_int(options.bits);
    if (!valid_output_bits(bits)) fatal_error("bad BPS.");
    Autocorrelation correlation(list, options.range_list ? &flags : nullptr, distance, bits,
                                options.output);
    correlation.run();
    return 0;
}
