// The convolution back projection (CBP) engine: reconstructs one W x W tomogram slice from N
// parallel-beam projections of one detector row. Every projection is convolved with a smoothed
// ramp kernel (by FFT) and smeared back over the image along its angle, with linear
// interpolation between detector cells.
//
// Geometry: detector cells 0 .. W-1; image columns x and rows y 0 .. W-1, y downwards; the
// rotation axis passes through the image centre F = (W-1)/2 and projects onto detector
// coordinate -b (b = r0/dr, the axis offset in cells). Projection j is taken at angle
// t0 + j*pi/N, and pixel (x, y) falls on detector coordinate
//   K = (x - F) cos(theta) - (y - F) sin(theta) - b.
// Only pixels of the reconstruction circle (the largest disc about the centre whose
// projections stay on the detector) receive values; all others are exactly 0. Image values are
// in reciprocal units of the detector pitch dr.
//
// The engine exists in six builds (the template parameter): fixed-point or floating-point
// sums, one thread or CBP_THREADS threads, with or without angular oversampling. The
// programs use it through the process-wide interface of cbp.h; tests may hold engines of
// several builds at once through CbpEngine.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fft/fft.h"

// The builds. Sample is the type of the projection rows and of the image.
struct CbpFixedThreaded {
    using Sample = float;
    static constexpr bool fixed_point = true, threaded = true, oversampling = false;
};
struct CbpFixedSingle {
    using Sample = float;
    static constexpr bool fixed_point = true, threaded = false, oversampling = false;
};
struct CbpFloatSingle {
    using Sample = double;
    static constexpr bool fixed_point = false, threaded = false, oversampling = false;
};
struct CbpFloatThreaded {
    using Sample = double;
    static constexpr bool fixed_point = false, threaded = true, oversampling = false;
};
struct CbpOversampleSingle {
    using Sample = double;
    static constexpr bool fixed_point = false, threaded = false, oversampling = true;
};
struct CbpOversampleThreaded {
    using Sample = double;
    static constexpr bool fixed_point = false, threaded = true, oversampling = true;
};

// --- Pieces every build shares -------------------------------------------------------------

// g, the smallest power of two not below W (1 for W = 1); transforms have length L = 2g.
int32_t cbp_half_length(int32_t width);

// The smoothed band-limited ramp kernel at integer offset E.
double cbp_kernel(int64_t offset);

// The reconstruction circle for axis offset b: for every image row y, first[y] is the first
// column inside and span[y] the number of columns inside minus one (-1: none); row_first and
// row_last are the first and last rows with a column inside (W and -1 when none has one).
// radius is R = F - |b + F|; a negative (or NaN) radius leaves every row outside.
struct CbpCircle {
    std::vector<int32_t> first;
    std::vector<int32_t> span;
    int32_t row_first = 0;
    int32_t row_last = -1;
    double radius = 0;

    bool inside(int32_t x, int32_t y) const {
        return y >= row_first && y <= row_last && span[y] >= 0 && x >= first[y] &&
               x <= first[y] + span[y];
    }
};
CbpCircle cbp_circle(int32_t width, double axis_offset);

// The thread count of the threaded builds from CBP_THREADS: 2 when unset; the value read as a
// base-10 prefix must lie in 1 .. count, else the program ends with "bad number of
// CBP_THREADS.".
int32_t cbp_thread_count(int32_t count);

// The largest oversampling factor any axis offset can need: ceil((W-1)*(pi/2)/N).
int32_t cbp_max_oversampling(int32_t width, int32_t count);

// Sizes, twiddle table, kernel spectrum and the filtering of one projection.
struct CbpCore {
    int32_t width = 0;   // W
    int32_t count = 0;   // N
    int32_t half = 0;    // g
    int32_t length = 0;  // L = 2g
    double centre = 0;   // F = (W-1)/2
    double angle_step = 0;  // pi/N
    FftTable table;
    std::vector<double> spectrum;  // L real parts of the kernel's forward transform

    // Fills the tables; false when memory runs out. `work` must hold L values.
    bool setup(int32_t width, int32_t count, std::vector<FftComplex>& work);

    // Convolves one projection row (W values) with the kernel in `work` (L values): afterwards
    // Re(work[x]), x = 0 .. W-1, is L times the linear convolution at cell x.
    template <class Sample>
    void filter(const Sample* row, FftComplex* work) const;
};

// --- The engine ------------------------------------------------------------------------------

template <class Build>
class CbpEngine {
public:
    using Sample = typename Build::Sample;

    // Sets an engine up for W detector cells and N projections (both at least 1); reads
    // CBP_THREADS in the threaded builds (ending the program on a bad value). Null when
    // memory runs out.
    static std::unique_ptr<CbpEngine> create(int32_t width, int32_t count);
    ~CbpEngine();

    // The N projection rows of W values; the caller fills them before each run.
    Sample* const* projection_rows() const;

    // Reconstructs the slice for detector pitch dr, axis offset b (in cells) and start angle
    // t0 (radians). Returns W row pointers of W values, owned by the engine, valid until the
    // next run or the engine's end; the caller may overwrite them.
    Sample* const* run(double dr, double axis_offset, double start_angle);

    // The body of thread t of a run (t = 0 runs on the calling thread): its share of the
    // filtering, then image tiles until none is left. Returns 0. Only run() calls it.
    int worker(int32_t t);

    int32_t threads() const;
    int32_t width() const;
    int32_t count() const;
    // The oversampling factor of the latest run (1 in the builds without oversampling).
    int32_t oversampling() const;
    const CbpCircle& circle() const;

    struct State;

private:
    explicit CbpEngine(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

extern template class CbpEngine<CbpFixedThreaded>;
extern template class CbpEngine<CbpFixedSingle>;
extern template class CbpEngine<CbpFloatSingle>;
extern template class CbpEngine<CbpFloatThreaded>;
extern template class CbpEngine<CbpOversampleSingle>;
extern template class CbpEngine<CbpOversampleThreaded>;
