/*
 * Reconstructs square slices from parallel projections by filtered back projection: each
 * projection row is convolved with a kernel through an FFT, then the filtered rows are summed
 * along their angles into the pixels of a circle around the axis. An engine is created once with
 * its large buffers; for each slice the caller fills the projection rows and calls run(), which
 * sets the circle, angles and work items and sends the workers through filtering, optional
 * interpolation between angles, and summation, with a barrier between phases. Projections are
 * dealt to threads in turn as shares, while image pieces are claimed from an atomic counter.
 * Shares are added in a fixed order, so scheduling does not change the result.
 */
#include "cbp_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "cbp_kernels.h"
#include "error/error.h"
#include "text/numbers.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPiSquared = 19.739208802178716;
constexpr int32_t kSegment = 4;   // tiles of one fixed-point work item

// a * b for sizes, or 0 when the product does not fit.
size_t checked_product(size_t a, size_t b) {
    // Dividing first detects the overflow without causing it. A factor of 0 gives 0 as well, so
    // callers must know that both factors are nonzero before they read 0 as a failure.
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a) return 0;
    return a * b;
}

// Rows of one type in one block, with their pointers.
template <class T>
struct RowBlock {
    std::vector<T> cells;
    std::vector<T*> rows;
    size_t stride = 0;

    // Throws std::bad_alloc when the block cannot be had.
    void allocate(size_t count, size_t width, size_t offset = 0) {
        stride = width;
        const size_t total = checked_product(count, width);
        // Both factors are nonzero here, so a total of 0 means the product overflowed; it is
        // reported like any other lack of memory.
        if (count != 0 && width != 0 && total == 0) throw std::bad_alloc();
        cells.assign(total, T());
        rows.resize(count);
        // Each pointer skips `offset` cells, so small negative indices stay inside the row's
        // stride. The pointers refer to the storage of `cells`, which must not be resized or
        // copied elsewhere afterwards.
        for (size_t r = 0; r < count; ++r) rows[r] = cells.data() + r * width + offset;
    }
};

// All threads of a run wait here until the last one arrives.
class PhaseBarrier {
public:
    // Takes no lock, so it must run before the threads of the run start. The generation is left
    // alone because waiters only look for a change in it.
    void reset(int32_t parties) {
        parties_ = parties;
        waiting_ = 0;
    }
    // The last thread to arrive clears the count and advances the generation; the others sleep
    // until the generation differs from the one they saw on arrival. That makes spurious wake-ups
    // harmless and lets a fast thread enter the next phase while slower ones are still waking from
    // this one.
    void arrive_and_wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t generation = generation_;
        if (++waiting_ == parties_) {
            waiting_ = 0;
            ++generation_;
            lock.unlock();
            wake_.notify_all();
            return;
        }
        wake_.wait(lock, [&] { return generation_ != generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    int32_t parties_ = 1;
    int32_t waiting_ = 0;
    uint64_t generation_ = 0;
};

int32_t floor_to_int(double v) { return static_cast<int32_t>(std::floor(v)); }

}  // namespace

// --- Shared pieces -------------------------------------------------------------------------

int32_t cbp_half_length(int32_t width) {
    // The smallest power of two that is not below the width: 1000 gives 1024, 1024 stays 1024.
    int32_t g = 1;
    while (g < width) g *= 2;
    return g;
}

// Samples of the ramp filter under a Hann window, that is, ramp samples averaged over neighbours
// with weights 1/4, 1/2, 1/4. Offsets 0 and 1 need their own constants and must be tested first:
// the odd formula does not hold at 1. Offset 2 gives -5/(9 * 2 pi^2), about -0.0281; offset 3
// gives -1/(9 * 2 pi^2), about -0.0056.
double cbp_kernel(int64_t offset) {
    const int64_t e = offset < 0 ? -offset : offset;
    if (e == 0) return 0.07433940817883111;
    if (e == 1) return 0.011839408178831112;
    const double e2 = double(e) * double(e);
    if (e % 2 == 1) return -1.0 / (kTwoPiSquared * e2);
    return -(1.0 + e2) / (kTwoPiSquared * ((e2 - 1.0) * (e2 - 1.0)));
}

// Finds the pixels that the detector covers at every angle. The axis lies at cell -axis_offset,
// and the radius is its distance to the nearer detector end. For width 5 and offset -2 the centre
// and radius are 2; row 1 has h = 1.73, so first = 1 and span = 2, which means pixels 1 to 3.
CbpCircle cbp_circle(int32_t width, double axis_offset) {
    CbpCircle circle;
    const double centre = (width - 1) / 2.0;
    circle.radius = centre - std::fabs(axis_offset + centre);
    circle.first.assign(size_t(width), 0);
    circle.span.assign(size_t(width), -1);
    // These start values describe an empty circle: a loop from row_first to row_last does not run.
    circle.row_first = width;
    circle.row_last = -1;
    const double r = circle.radius;
    for (int32_t y = 0; y < width; ++y) {
        const double t = centre - y;
        // Written as a negated test so that a NaN radius leaves the row empty, as a negative one
        // does. This is why run() needs no separate check of the axis offset.
        if (!(r >= std::fabs(t))) continue;
        const double h = std::sqrt(r * r - t * t);
        circle.first[y] = static_cast<int32_t>(std::ceil(centre - h));
        // The span is last minus first, so 0 is one pixel and -1 none. A row within the radius can
        // still be empty when the centre lies between pixels: centre 1.5 with h = 0.3 gives first
        // 2 and last 1. Users of the rows must therefore allow for a negative span.
        circle.span[y] = static_cast<int32_t>(std::trunc(h + centre)) - circle.first[y];
        if (circle.row_first == width) circle.row_first = y;
        circle.row_last = y;
    }
    return circle;
}

// Without the variable the count is 2 even for a single projection; share 1 is then empty, which
// the later steps allow for. A value that is set must lie in 1 .. count.
int32_t cbp_thread_count(int32_t count) {
    const char* text = std::getenv("CBP_THREADS");
    if (!text) return 2;
    const int64_t n = lenient_integer(text);
    if (n <= 0 || n > count) fatal_error("bad number of CBP_THREADS.");
    return static_cast<int32_t>(n);
}

// The largest factor run() can ask for, reached with the axis in the middle, where the radius is
// (width - 1)/2. Width 1001 with 400 projections gives 1570.8/400 = 3.93, so 4.
int32_t cbp_max_oversampling(int32_t width, int32_t count) {
    return static_cast<int32_t>(std::ceil((double(width - 1) * (kPi / 2)) / double(count)));
}

bool CbpCore::setup(int32_t w, int32_t n, std::vector<FftComplex>& work) {
    width = w;
    count = n;
    half = cbp_half_length(w);
    // The transform length is twice this and must fit in int32_t; 2^29 still gives 2^30, the next
    // power would overflow.
    if (half > (1 << 29)) return false;
    length = 2 * half;
    centre = (w - 1) / 2.0;
    angle_step = kPi / double(n);
    if (make_fft_table(length, &table) != length) return false;
    spectrum.resize(size_t(length));
    work.resize(size_t(length));
    // Offset 0 sits at index `half`, not at 0. filter() also shifts its row by `half`, and the two
    // shifts add up to one full period, so the result for cell x comes out at index x.
    for (int32_t j = 0; j < length; ++j) work[j] = FftComplex(cbp_kernel(int64_t(j) - half), 0.0);
    fft(length, table, work.data(), -1);
    // The kernel is real and even, so its transform has no imaginary part beyond rounding, and the
    // real part is enough.
    for (int32_t m = 0; m < length; ++m) spectrum[m] = work[m].real();
    return true;
}

// Convolves one row with the kernel; the result for cell x is the real part of work[x]. Since
// width <= half, the zero padding keeps the circular convolution from wrapping one end of the row
// into the other. The factor 1/length is not applied here but is part of row_scale and
// share_scale. Threads may call this at the same time, each with its own buffer.
template <class Sample>
void CbpCore::filter(const Sample* row, FftComplex* work) const {
    std::fill(work, work + half, FftComplex(0.0, 0.0));
    for (int32_t x = 0; x < width; ++x) work[half + x] = FftComplex(double(row[x]), 0.0);
    std::fill(work + half + width, work + length, FftComplex(0.0, 0.0));
    fft(length, table, work, -1);
    for (int32_t m = 0; m < length; ++m)
        work[m] = FftComplex(work[m].real() * spectrum[m], work[m].imag() * spectrum[m]);
    fft(length, table, work, +1);
}

template void CbpCore::filter<float>(const float*, FftComplex*) const;
template void CbpCore::filter<double>(const double*, FftComplex*) const;

// --- The engine state ----------------------------------------------------------------------

template <class Build>
struct CbpEngine<Build>::State {
    using Sample = typename Build::Sample;
    static constexpr bool fixed = Build::fixed_point;
    static constexpr bool threaded = Build::threaded;
    static constexpr bool oversampling = Build::oversampling;
    static constexpr const char* thread_name = oversampling ? "BP_thread" : "CBP_thread";

    CbpCore core;
    int32_t threads = 1;
    RowBlock<Sample> projections;                 // N rows of W
    RowBlock<Sample> image;                       // W rows, stride a multiple of 16
    std::vector<std::vector<FftComplex>> work;    // one transform buffer per thread
    std::vector<double> theta;                    // angle of every row to back-project

    // Fixed point.
    RowBlock<float> filtered;                     // N rows of W
    RowBlock<int32_t> packed;                     // N rows of cbp_packed_width(W)
    int32_t packed_width = 0;
    std::vector<CbpFixedProjection> geometry;     // share by share, each in projection order
    std::vector<size_t> share_begin;              // share t: [share_begin[t], share_begin[t+1])
    std::vector<float> share_peak;                // hmax of each share
    // The factor that turns a share's integer sums into image values. It differs between shares
    // because each is quantised against its own peak.
    std::vector<double> share_scale;

    // Floating point.
    RowBlock<double> rows;                        // N (or N * kmax) filtered, scaled rows
    std::vector<double> mirror;                   // projection 0 seen from t0 + pi
    std::vector<CbpFloatProjection> bp;           // rows to back-project, share by share
    std::vector<size_t> bp_begin;
    RowBlock<double> band_sum;                    // per thread: the band being summed and
    RowBlock<double> band_share;                  // one share of it (W x 8, transposed)
    // The rows are allocated for this many angles per projection, so the factor of a run must not
    // exceed it.
    int32_t max_factor = 1;

    // The current run.
    double dr = 0, b = 0, t0 = 0;
    int32_t factor = 1;  // oversampling factor k
    double row_scale = 0;
    CbpCircle circle;
    std::vector<int32_t> item_x, item_y, item_n;  // work items: tiles, or bands of rows
    // The next unclaimed work item, shared by all threads; prepare_run() resets it before they
    // start.
    std::atomic<size_t> next_item{0};
    PhaseBarrier barrier;

    int32_t W() const { return core.width; }
    int32_t N() const { return core.count; }

    bool allocate();
    void prepare_run();
    void filter_fixed(int32_t t);
    void fixed_items(int32_t t);
    void filter_float(int32_t t);
    void interpolate(int32_t t);
    void float_items(int32_t t);
    void sync() {
        if (threads > 1) barrier.arrive_and_wait();
    }
};

template <class Build>
bool CbpEngine<Build>::State::allocate() {
    try {
        work.assign(size_t(threads), {});
        // The first thread's buffer also serves as scratch space for transforming the kernel;
        // filtering overwrites it later.
        if (!core.setup(W(), N(), work[0])) return false;
        for (auto& buffer : work) buffer.resize(size_t(core.length));
        const size_t w = size_t(W());
        // Rounds the width up to whole tiles so that a tile at the right edge still lies inside
        // its row: with tiles of 16, width 100 gives a stride of 112.
        const size_t stride = (w + kCbpTile - 1) / kCbpTile * kCbpTile;
        projections.allocate(size_t(N()), w);
        image.allocate(w, stride);
        circle.first.reserve(w);
        circle.span.reserve(w);
        const size_t tiles = stride / kCbpTile;
        if constexpr (fixed) {
            filtered.allocate(size_t(N()), w);
            packed_width = cbp_packed_width(W());
            packed.allocate(size_t(N()), size_t(packed_width));
            geometry.resize(size_t(N()));
            share_begin.resize(size_t(threads) + 1);
            // Share t holds projections t, t + threads, and so on, and the division rounds its
            // size up. Ten projections on four threads give 3, 3, 2 and 2, so share_begin becomes
            // 0, 3, 6, 8, 10.
            for (int32_t t = 0; t < threads; ++t)
                share_begin[t + 1] =
                    share_begin[t] + size_t(t < N() ? (N() - t + threads - 1) / threads : 0);
            share_peak.resize(size_t(threads));
            share_scale.resize(size_t(threads));
            item_x.reserve(tiles * tiles);
            item_y.reserve(tiles * tiles);
            item_n.reserve(tiles * tiles);
        } else {
            // Width 1 gives a maximum of 0, yet one row per projection is still needed for the
            // allocation.
            max_factor = oversampling ? std::max(cbp_max_oversampling(W(), N()), 1) : 1;
            const size_t count = checked_product(size_t(N()), size_t(max_factor));
            if (count == 0) return false;
            // The guard cells on both sides start as 0 and stay so, because filtering and
            // interpolation write only cells 0 .. W-1. A read just past the detector thus finds 0.
            rows.allocate(count, kCbpGuardBefore + w + kCbpGuardAfter, kCbpGuardBefore);
            if (oversampling) mirror.resize(w + 1);
            theta.reserve(count);
            bp.reserve(count);
            bp_begin.resize(size_t(threads) + 1);
            band_sum.allocate(size_t(threads), w * kCbpBand);
            if (threads > 1) band_share.allocate(size_t(threads), w * kCbpBand);
            item_y.reserve(w / kCbpBand + 1);
            item_n.reserve(w / kCbpBand + 1);
        }
        theta.reserve(size_t(N()));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        // A vector asked for more than its maximum size throws this instead of bad_alloc; both
        // count as running out of memory.
        return false;
    }
    return true;
}

// Angles, scales and work items of the run; no allocation beyond the reserved sizes.
template <class Build>
void CbpEngine<Build>::State::prepare_run() {
    double step = core.angle_step;
    if constexpr (oversampling) step = kPi / double(int64_t(N()) * factor);
    const int32_t count = N() * factor;
    theta.resize(size_t(count));
    // Each angle comes from its own index, so rounding does not build up from row to row. The
    // single-thread branch accumulates it, so the two kinds of build can differ in the last bits.
    if constexpr (threaded) {
        for (int32_t r = 0; r < count; ++r) theta[r] = double(r) * step + t0;
    } else {
        // One thread: the angle advances by one step per row.
        double angle = t0;
        for (int32_t r = 0; r < count; ++r, angle += step) theta[r] = angle;
    }

    item_x.clear();
    item_y.clear();
    item_n.clear();
    next_item = 0;
    if constexpr (fixed) {
        // Tile rows start at multiples of the tile size, so the first may begin above the circle:
        // with tiles of 16, row_first 20 starts at 16. Rows outside the circle are skipped when
        // the tile row's column range lo .. hi is formed.
        for (int32_t y0 = circle.row_first / kCbpTile * kCbpTile; y0 <= circle.row_last;
             y0 += kCbpTile) {
            int32_t lo = W(), hi = -1;
            for (int32_t y = y0; y < std::min(y0 + kCbpTile, circle.row_last + 1); ++y) {
                if (y < circle.row_first || circle.span[y] < 0) continue;
                lo = std::min(lo, circle.first[y]);
                hi = std::max(hi, circle.first[y] + circle.span[y]);
            }
            // With tiles of 16, lo = 20 and hi = 100 give an item of 4 tiles at 16 and one of 2
            // tiles at 80. If no row had a pixel, hi is -1 and no item is made.
            for (int32_t x0 = lo / kCbpTile * kCbpTile; x0 <= hi; x0 += kCbpTile * kSegment) {
                item_x.push_back(x0);
                item_y.push_back(y0);
                item_n.push_back(std::min(kSegment, (hi - x0) / kCbpTile + 1));
            }
        }
    } else {
        // The angle step of the sum, the detector pitch and the missing 1/length of the transform
        // pair, combined so that they are applied once during filtering.
        row_scale = (oversampling ? kPi / double(int64_t(N()) * factor) : core.angle_step) /
                    (double(core.length) * dr);
        for (int32_t y0 = circle.row_first; y0 <= circle.row_last; y0 += kCbpBand) {
            item_y.push_back(y0);
            item_n.push_back(std::min(kCbpBand, circle.row_last + 1 - y0));
        }
        bp.clear();
        // Deals the rows out in turn, interpolated ones included, so each share is spread over the
        // whole angular range. The row pointers are stored now, but the workers fill the rows
        // before anyone reads them through `bp`.
        for (int32_t t = 0; t < threads; ++t) {
            bp_begin[t] = bp.size();
            for (int32_t r = t; r < count; r += threads)
                bp.push_back({rows.rows[r], std::cos(theta[r]), std::sin(theta[r])});
        }
        bp_begin[threads] = bp.size();
    }
}

// Filters the projections j = t, t + n, ... of share t, finds the share's peak and quantises
// the filtered values to -1024 .. 1024 in packed rows, with each projection's geometry.
template <class Build>
void CbpEngine<Build>::State::filter_fixed(int32_t t) {
    if constexpr (fixed) {
        FftComplex* buffer = work[size_t(t)].data();
        float peak = 0;
        for (int32_t j = t; j < N(); j += threads) {
            core.filter(projections.rows[j], buffer);
            float* out = filtered.rows[j];
            for (int32_t x = 0; x < W(); ++x) {
                out[x] = static_cast<float>(buffer[x].real());
                if (std::fabs(out[x]) > peak) peak = std::fabs(out[x]);
            }
        }
        share_peak[t] = peak;
        // Multiplies the peak back in, since quantising divides by it, and applies the angle step,
        // pitch and transform length as row_scale does.
        share_scale[t] =
            std::ldexp(1.0, -19) * double(peak) * core.angle_step / (double(core.length) * dr);
        // An all-zero share makes this infinite; the test of `peak` below keeps it from being
        // used.
        const double unit = (1.0 / double(peak)) * 1024.0;
        // The axis offset in units of 2^-18 cell, rounded. The 1 accounts for the zero put before
        // the first cell: detector cell 0 is packed entry 1.
        const int64_t v = static_cast<int64_t>(std::floor(262144.0 * (b - 1.0) + 0.5));
        size_t g = share_begin[t];
        for (int32_t j = t; j < N(); j += threads, ++g) {
            // q[0] = 0, q[x + 1] = round(unit * filtered[x]), q[W + 1] = 0; entry i packs
            // (q[i], q[i + 1] - q[i]); entries past W stay 0.
            const float* in = filtered.rows[j];
            int32_t* out = packed.rows[j];
            int32_t previous = 0;
            // Runs one step past the last cell to store the slope back down to 0. With peak 2 the
            // unit is 512, so filtered values 1 and -2 become 512 and -1024, and the entries are
            // (0, 512), (512, -1536) and (-1024, 1024).
            for (int32_t x = 0; x <= W(); ++x) {
                int32_t q = 0;
                if (x < W() && peak > 0) {
                    const double value = std::floor(unit * double(in[x]) + 0.5);
                    // Within -1024 .. 1024 by construction; the test keeps non-finite data
                    // from an undefined conversion.
                    if (value >= -1024 && value <= 1024) q = static_cast<int32_t>(value);
                }
                out[x] = cbp_pack(previous, q - previous);
                previous = q;
            }
            CbpFixedProjection& p = geometry[g];
            p.packed = out;
            p.sin_step = floor_to_int(262144.0 * std::sin(theta[j]) + 0.5);
            p.cos_step = floor_to_int(262144.0 * std::cos(theta[j]) + 0.5);
            // The packed position of pixel (0, 0), from which the steps lead to the other pixels.
            // Width 5, angle 0 and b = -2 give -524287 + 786432 = 262145, one cell up to rounding,
            // hence entry 1. The product needs 64 bits because it can pass int32_t at widths of
            // about 5800.
            p.offset = (int64_t(W() - 1) * (p.sin_step - p.cos_step) + 1) / 2 - v;
        }
    }
}

// Tiles of the circle, taken one work item at a time: each tile sums share by share, and
// the shares' images are added in share order as float32, as a run of one image per share
// would add them.
template <class Build>
void CbpEngine<Build>::State::fixed_items(int32_t) {
    if constexpr (fixed) {
        // fetch_add gives each item to exactly one thread. Items cover separate tiles, so the
        // threads write to the image without a lock.
        for (size_t item; (item = next_item.fetch_add(1)) < item_x.size();) {
            const int32_t y0 = item_y[item];
            for (int32_t n = 0; n < item_n[item]; ++n) {
                const int32_t x0 = item_x[item] + n * kCbpTile;
                CbpTileTarget target;
                for (int32_t r = 0; r < kCbpTile; ++r) {
                    const int32_t y = y0 + r;
                    // The image has W rows, but the last tile row may reach past them; those lines
                    // get no pointer and an empty mask.
                    target.rows[r] = y < W() ? image.rows[y] + x0 : nullptr;
                    target.inside[r] = 0;
                    if (y < circle.row_first || y > circle.row_last) continue;
                    const int32_t lo = std::max(x0, circle.first[y]) - x0;
                    const int32_t hi =
                        std::min(x0 + kCbpTile - 1, circle.first[y] + circle.span[y]) - x0;
                    // Bit l stands for pixel x0 + l. With x0 = 16, first = 20 and span = 3, bits 4
                    // to 7 are set, giving 0x00F0; a row of span -1 sets none.
                    for (int32_t l = lo; l <= hi; ++l) target.inside[r] |= uint16_t(1u << l);
                }
                for (int32_t s = 0; s < threads; ++s) {
                    // A share without data (all filtered values 0) adds cells of 0; share 0
                    // would store them over the zeroed image, so it is left out.
                    const size_t begin = share_begin[s];
                    const size_t count = share_peak[s] > 0 ? share_begin[s + 1] - begin : 0;
                    if (s == 0 && count == 0) continue;
                    cbp_fixed_tile(geometry.data() + begin, count, x0, y0, packed_width,
                                   share_scale[s], s == 0, target);
                }
            }
        }
    }
}

// Filters the projections j = t, t + n, ... into their rows (row j * k with oversampling),
// scaled so that the back projection needs no further factor.
template <class Build>
void CbpEngine<Build>::State::filter_float(int32_t t) {
    if constexpr (!fixed) {
        FftComplex* buffer = work[size_t(t)].data();
        for (int32_t j = t; j < N(); j += threads) {
            core.filter(projections.rows[j], buffer);
            double* q = rows.rows[size_t(j) * size_t(factor)];
            for (int32_t x = 0; x < W(); ++x) q[x] = row_scale * buffer[x].real();
        }
    }
}

// Fills the rows between the filtered ones by linear interpolation in angle, for the
// projections i = t, t + n, ...; after the last projection comes the mirror of projection 0.
template <class Build>
void CbpEngine<Build>::State::interpolate(int32_t t) {
    if constexpr (oversampling) {
        const int32_t k = factor;
        if (k <= 1) return;
        // Only the owner of the last projection reads the mirror, so that thread builds it and no
        // further barrier is needed.
        if ((N() - 1) % threads == t) {
            // Half a turn on, the projection is the same row reflected about the axis at cell -b,
            // so cell x takes its value from position -2b - x. For b = -2.25 and x = 0 that is
            // 4.5, halfway between cells 4 and 5. At c = W - 1 the neighbour is the zero guard
            // cell.
            const double u = -2.0 * b;
            const double whole = std::trunc(u);
            const double* row0 = rows.rows[0];
            for (int32_t x = 0; x < W(); ++x) {
                const int64_t c = static_cast<int64_t>(whole) - x;
                mirror[x] = c >= 0 && c <= W() - 1
                                ? row0[c] + (row0[c + 1] - row0[c]) * (u - whole)
                                : 0.0;
            }
        }
        // Reads the filtered row of projection i + 1, which usually belongs to another thread, so
        // all filtering must be finished. Each thread writes only the rows between its own
        // projections and the next: with k = 4, row m = 1 lies a quarter of the way up.
        for (int32_t i = t; i < N(); i += threads) {
            const double* lower = rows.rows[size_t(i) * k];
            const double* upper = i == N() - 1 ? mirror.data() : rows.rows[size_t(i + 1) * k];
            for (int32_t m = 1; m < k; ++m) {
                double* out = rows.rows[size_t(i) * k + m];
                for (int32_t x = 0; x < W(); ++x)
                    out[x] = lower[x] + double(m) * (upper[x] - lower[x]) / double(k);
            }
        }
    }
}

// Bands of rows, taken one work item at a time: each band sums share by share in row order,
// held transposed; the shares after 0 are summed apart and added in share order.
template <class Build>
void CbpEngine<Build>::State::float_items(int32_t t) {
    if constexpr (!fixed) {
        double* sum = band_sum.rows[size_t(t)];
        for (size_t item; (item = next_item.fetch_add(1)) < item_y.size();) {
            const int32_t y0 = item_y[item], rows_in_band = item_n[item];
            int32_t lo = W(), hi = -1;
            for (int32_t y = y0; y < y0 + rows_in_band; ++y) {
                if (circle.span[y] < 0) continue;
                lo = std::min(lo, circle.first[y]);
                hi = std::max(hi, circle.first[y] + circle.span[y]);
            }
            if (lo > hi) continue;
            // Column x of the band occupies kCbpBand neighbouring cells, one per row, so a column
            // range is one contiguous stretch. Only lo .. hi is cleared and summed; the rest may
            // hold values from an earlier band.
            const size_t from = size_t(lo) * kCbpBand, to = size_t(hi + 1) * kCbpBand;
            std::fill(sum + from, sum + to, 0.0);
            for (int32_t s = 0; s < threads; ++s) {
                const size_t begin = bp_begin[s], end = bp_begin[s + 1];
                if (begin == end) continue;
                if (s == 0) {
                    cbp_float_band(sum, y0, rows_in_band, circle, core.centre, b,
                                   bp.data() + begin, end - begin);
                    continue;
                }
                double* share = band_share.rows[size_t(t)];
                std::fill(share + from, share + to, 0.0);
                cbp_float_band(share, y0, rows_in_band, circle, core.centre, b,
                               bp.data() + begin, end - begin);
                // Floating-point addition depends on order, so each share is summed on its own and
                // then added in share order, whichever thread took the band.
                for (size_t k = from; k < to; ++k) sum[k] += share[k];
            }
            for (int32_t r = 0; r < rows_in_band; ++r) {
                const int32_t y = y0 + r;
                double* out = image.rows[y];
                // Copies the circle's pixels only; the others keep the 0 that run() stored, and a
                // span of -1 copies nothing.
                for (int32_t x = circle.first[y]; x <= circle.first[y] + circle.span[y]; ++x)
                    out[x] = sum[size_t(x) * kCbpBand + r];
            }
        }
    }
}

// --- The interface ---------------------------------------------------------------------------

template <class Build>
CbpEngine<Build>::CbpEngine(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here because destroying the unique_ptr needs the complete State type.
template <class Build>
CbpEngine<Build>::~CbpEngine() = default;

template <class Build>
std::unique_ptr<CbpEngine<Build>> CbpEngine<Build>::create(int32_t width, int32_t count) {
    if (width < 1 || count < 1) return nullptr;
    const int32_t threads = Build::threaded ? cbp_thread_count(count) : 1;
    std::unique_ptr<State> state;
    try {
        state = std::make_unique<State>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // allocate() reads the width, count and thread number before the core's own setup runs, so
    // they must be set first.
    state->core.width = width;
    state->core.count = count;
    state->threads = threads;
    if (!state->allocate()) return nullptr;
    return std::unique_ptr<CbpEngine>(new (std::nothrow) CbpEngine(std::move(state)));
}

template <class Build>
typename Build::Sample* const* CbpEngine<Build>::projection_rows() const {
    return state_->projections.rows.data();
}

template <class Build>
typename Build::Sample* const* CbpEngine<Build>::run(double dr, double axis_offset,
                                                     double start_angle) {
    State& s = *state_;
    s.dr = dr;
    s.b = axis_offset;
    s.t0 = start_angle;
    s.circle = cbp_circle(s.W(), axis_offset);
    // The workers write only inside the circle, so the previous slice has to be cleared here.
    for (Sample* row : s.image.rows) std::fill(row, row + s.image.stride, Sample(0));
    // No pixel inside the circle (an axis off the detector), or no angle to fill it with
    // (oversampling factor 0 when R = 0): the all-zero image.
    s.factor = s.circle.row_last >= 0 ? 1 : 0;
    if constexpr (Build::oversampling) {
        // The outermost pixels travel radius * pi over half a turn, and k keeps their step per
        // angle to about one cell. Radius 500 with 400 projections gives 3.93, so 4. The cap
        // protects the allocated rows; a NaN radius fails the comparison and gives 0.
        const double k = std::ceil(s.circle.radius * kPi / s.N());
        s.factor = k >= 1 ? static_cast<int32_t>(std::min(k, double(s.max_factor))) : 0;
    }
    if (s.factor == 0 || !std::isfinite(dr) || !std::isfinite(start_angle))
        return s.image.rows.data();
    s.prepare_run();
    if (s.threads == 1) {
        worker(0);
        return s.image.rows.data();
    }
    // Must precede the first thread start, since a worker may reach the barrier at once.
    s.barrier.reset(s.threads);
    std::vector<std::thread> started;
    try {
        started.reserve(size_t(s.threads - 1));
    } catch (const std::bad_alloc&) {
        fatal_error(std::string("can not create ") + State::thread_name + ".");
    }
    for (int32_t t = 1; t < s.threads; ++t) {
        try {
            started.emplace_back([this, t] { worker(t); });
        } catch (const std::system_error&) {
            fatal_error(std::string("can not create ") + State::thread_name + ".");
        }
    }
    // The calling thread takes share 0 itself, so only threads - 1 are started.
    worker(0);
    for (std::thread& thread : started) {
        try {
            thread.join();
        } catch (const std::system_error&) {
            fatal_error(std::string("can not join ") + State::thread_name + ".");
        }
    }
    return s.image.rows.data();
}

// Runs the phases for share t. Each sync() is needed because the next phase reads rows, peaks or
// geometry produced by other threads. All threads of a run must call this together, or those at
// the barrier wait for ever.
template <class Build>
int CbpEngine<Build>::worker(int32_t t) {
    State& s = *state_;
    if constexpr (Build::fixed_point) {
        s.filter_fixed(t);
        s.sync();
        s.fixed_items(t);
    } else {
        s.filter_float(t);
        if constexpr (Build::oversampling) {
            s.sync();
            s.interpolate(t);
        }
        s.sync();
        s.float_items(t);
    }
    return 0;
}

template <class Build>
int32_t CbpEngine<Build>::threads() const { return state_->threads; }
template <class Build>
int32_t CbpEngine<Build>::width() const { return state_->W(); }
template <class Build>
int32_t CbpEngine<Build>::count() const { return state_->N(); }
// The factor of the latest run: 0 if oversampling found nothing to fill or the circle was empty,
// and 1 before the first run.
template <class Build>
int32_t CbpEngine<Build>::oversampling() const { return state_->factor; }
template <class Build>
const CbpCircle& CbpEngine<Build>::circle() const { return state_->circle; }

// The member bodies exist only in this source, so a new build type must be added to this list
// before other sources can link to it.
template class CbpEngine<CbpFixedThreaded>;
template class CbpEngine<CbpFixedSingle>;
template class CbpEngine<CbpFloatSingle>;
template class CbpEngine<CbpFloatThreaded>;
template class CbpEngine<CbpOversampleSingle>;
template class CbpEngine<CbpOversampleThreaded>;
