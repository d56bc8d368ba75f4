// The back projection engine in all six builds against a plain transcription of its loops
// (one image per share, pixel by pixel in projection order, 64-bit integer sums): the tiled,
// vectorised and threaded engine must give the same image to the bit. Plus the shared tables
// (kernel, transform lengths, circle), CBP_THREADS and the edge cases of the geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "cbp_engine.h"
#include "cbp_kernels.h"
#include "cbp_reference.h"

namespace {

using namespace cbp_reference;

// --- Helpers ---------------------------------------------------------------------------------

struct ThreadsSetting {
    // A null pointer removes the variable, which selects the default. The object must stay alive
    // while the engine is created and run.
    explicit ThreadsSetting(const char* value) {
        if (value)
            setenv("CBP_THREADS", value, 1);
        else
            unsetenv("CBP_THREADS");
    }
    // Removes the variable instead of restoring an earlier value, so a setting from outside does
    // not survive the first use of this helper.
    ~ThreadsSetting() { unsetenv("CBP_THREADS"); }
};

template <class Sample>
std::vector<Sample> random_projections(int32_t w, int32_t n, unsigned seed) {
    // The seed is fixed by the caller, so a failure can be repeated with the same data.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(0.0, 2.0);
    std::vector<Sample> proj(size_t(w) * n);
    for (auto& v : proj) v = Sample(value(generator));
    return proj;
}

// Runs the engine of one build on the projections; returns the W x W image.
template <class Build>
Image<typename Build::Sample> run_engine(const std::vector<typename Build::Sample>& proj,
                                         int32_t w, int32_t n, double dr, double b, double t0,
                                         int32_t* factor = nullptr) {
    // The engine owns both the projection rows and the image. The samples are copied in before
    // run(), and the image is copied out before the engine is destroyed on return.
    auto engine = CbpEngine<Build>::create(w, n);
    EXPECT_TRUE(engine);
    auto* const* rows = engine->projection_rows();
    for (int32_t j = 0; j < n; ++j)
        std::copy(proj.begin() + size_t(j) * w, proj.begin() + size_t(j + 1) * w, rows[j]);
    auto* const* image = engine->run(dr, b, t0);
    Image<typename Build::Sample> out(size_t(w) * w);
    for (int32_t y = 0; y < w; ++y) std::copy(image[y], image[y] + w, out.begin() + size_t(y) * w);
    // Read after run(), because the factor depends on the axis offset b, which is known only from
    // that call.
    if (factor) *factor = engine->oversampling();
    return out;
}

template <class T>
void expect_identical(const Image<T>& got, const Image<T>& want, int32_t w,
                      const std::string& what) {
    // Guards the indexing of want below. A failure here leaves just this helper; the calling test
    // goes on.
    ASSERT_EQ(got.size(), want.size());
    // At most five pixels are reported, since a real difference would usually fill the log with
    // thousands of lines.
    int reported = 0;
    for (size_t p = 0; p < got.size(); ++p) {
        // Bit for bit (a NaN-free comparison that also tells -0 from +0 is not needed here:
        // both sides add the same values in the same order).
        if (got[p] != want[p] && reported++ < 5)
            ADD_FAILURE() << what << " pixel (" << p % w << ", " << p / w << "): " << got[p]
                          << " != " << want[p];
    }
}

// b places the rotation axis at detector position -b, so -(w - 1) / 2 is the centre: -16 for a
// width of 33. t0 is the angle of the first projection in radians, and the result is divided by
// dr.
struct Geometry {
    int32_t w, n;
    double dr, b, t0;
};

// Found by GoogleTest through the argument's namespace; it makes a failing parameter readable
// instead of a dump of its bytes.
void PrintTo(const Geometry& g, std::ostream* out) {
    *out << "W " << g.w << " N " << g.n << " dr " << g.dr << " b " << g.b << " t0 " << g.t0;
}

// A table of sizes and axis offsets: odd and even widths, one to many projections, the axis
// at the centre, off centre, near either detector end, and start angles that make the
// fixed-point products large.
const Geometry kGeometries[] = {
    {1, 1, 1.0, -0.0, 0.0},       {2, 3, 0.5, -0.5, 0.1},     {7, 5, 1.0, -3.0, 0.0},
    {33, 40, 0.25, -16.0, 0.3},   {33, 17, 1.0, -10.2, -1.0}, {64, 30, 2.0, -31.5, 2.0},
    {64, 31, 1.0, -50.7, 0.0},    {100, 60, 0.7, -20.0, 1.2}, {129, 23, 1.0, -64.0, 0.05},
};

}  // namespace

// --- Shared tables ---------------------------------------------------------------------------

TEST(CbpTables, KernelValues) {
    EXPECT_EQ(cbp_kernel(0), 0.07433940817883111);
    EXPECT_EQ(cbp_kernel(1), 0.011839408178831112);
    EXPECT_EQ(cbp_kernel(-1), 0.011839408178831112);
    EXPECT_DOUBLE_EQ(cbp_kernel(0), 1.0 / 8 - 1 / (2 * kPi * kPi));
    EXPECT_DOUBLE_EQ(cbp_kernel(1), 1.0 / 16 - 1 / (2 * kPi * kPi));
    // 19.739... is 2 pi^2. For odd E beyond 1 the value is -1 / (2 pi^2 E^2), for even E other
    // than 0 it is -(E^2 + 1) / (2 pi^2 (E^2 - 1)^2): E = 4 gives 17 / 225. The values at 0 and 1
    // differ because the smoothing reaches the 1/4 at the centre.
    EXPECT_EQ(cbp_kernel(3), -1 / (19.739208802178716 * 9));
    EXPECT_EQ(cbp_kernel(-5), -1 / (19.739208802178716 * 25));
    EXPECT_EQ(cbp_kernel(2), -5 / (19.739208802178716 * 9));
    EXPECT_EQ(cbp_kernel(-4), -17 / (19.739208802178716 * 225));
    // The smoothing of the ramp kernel (1/4 at 0, -1/(pi^2 E^2) at odd E) by 1/4, 1/2, 1/4.
    auto ramp = [](int64_t e) { return e == 0 ? 0.25 : e % 2 ? -1 / (kPi * kPi * e * e) : 0.0; };
    for (int64_t e = -9; e <= 9; ++e)
        EXPECT_NEAR(cbp_kernel(e), ramp(e - 1) / 4 + ramp(e) / 2 + ramp(e + 1) / 4, 1e-16) << e;
}

TEST(CbpTables, TransformLengths) {
    // The half length is the smallest power of two that is not below the width: 512 stays 512, 513
    // needs 1024. The full length is then at least 2W, enough for the 2W - 1 kernel values from
    // -(W - 1) to W - 1 without wrapping round.
    const struct {
        int32_t w, g;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {512, 512}, {513, 1024}, {2048, 2048}};
    for (const auto& c : cases) {
        EXPECT_EQ(cbp_half_length(c.w), c.g) << c.w;
        std::vector<FftComplex> work;
        CbpCore core;
        ASSERT_TRUE(core.setup(c.w, 3, work));
        EXPECT_EQ(core.length, 2 * c.g) << c.w;
        EXPECT_EQ(core.table.length(), 2 * c.g) << c.w;
    }
}

TEST(CbpTables, FilterIsTheLinearConvolutionTimesL) {
    for (int32_t w : {1, 5, 16, 33}) {
        const CbpCore core = make_core(w, 1);
        // The width enters the seed, so each width gets its own data.
        const std::vector<double> p = random_projections<double>(w, 1, 3 + w);
        const std::vector<double> f = filtered(core, p.data());
        for (int32_t x = 0; x < w; ++x) {
            double direct = 0;
            for (int32_t m = 0; m < w; ++m) direct += p[m] * cbp_kernel(x - m);
            // The tolerance grows with the length because the transform's result carries that
            // factor too.
            EXPECT_NEAR(f[x], core.length * direct, 1e-12 * core.length) << w << " " << x;
        }
    }
}

TEST(CbpTables, CircleRows) {
    // W = 5 with the axis at the centre: R = F = 2, touching all four edges.
    CbpCircle c = cbp_circle(5, -2.0);
    EXPECT_EQ(c.radius, 2.0);
    EXPECT_EQ(c.row_first, 0);
    EXPECT_EQ(c.row_last, 4);
    // A span is the last pixel minus the first, so 0 still means one pixel. Row 1 lies 1 from the
    // centre: h = sqrt(4 - 1) = 1.73, ceil(0.27) = 1 and trunc(3.73) = 3, hence first 1 and span
    // 2.
    EXPECT_EQ(c.first, (std::vector<int32_t>{2, 1, 0, 1, 2}));
    EXPECT_EQ(c.span, (std::vector<int32_t>{0, 2, 4, 2, 0}));

    // R = 0: the centre pixel of an odd width, nothing of an even one.
    for (double b : {0.0, -6.0}) {
        c = cbp_circle(7, b);
        EXPECT_EQ(c.row_first, 3) << b;
        EXPECT_EQ(c.row_last, 3) << b;
        EXPECT_EQ(c.first[3], 3);
        EXPECT_EQ(c.span[3], 0);
    }
    // The centre of an even width lies between pixels, at least half a pixel from any row, so a
    // circle of radius 0 holds none. An empty circle is given as first row W and last row -1, over
    // which a loop from first to last does nothing.
    c = cbp_circle(8, 0.0);
    EXPECT_EQ(c.row_first, 8);
    EXPECT_EQ(c.row_last, -1);

    // An axis off the detector (b > 0 or b < -(W - 1)) or not a number: no row inside.
    for (double b : {0.5, -7.5, -100.0, std::nan("")}) {
        // At the two near misses the radius is just negative: 3.5 - |0.5 + 3.5| = -0.5, and the
        // same for -7.5.
        c = cbp_circle(8, b);
        EXPECT_EQ(c.row_first, 8) << b;
        EXPECT_EQ(c.row_last, -1) << b;
    }

    // Off centre: R = F - |b + F| = 3.5 - 1.5 = 2; rows 2 .. 5 of W = 8 (t = 1.5, 0.5).
    c = cbp_circle(8, -2.0);
    EXPECT_EQ(c.radius, 2.0);
    EXPECT_EQ(c.row_first, 2);
    EXPECT_EQ(c.row_last, 5);
    EXPECT_EQ(c.first[2], 3);  // h = sqrt(4 - 2.25) = 1.32: ceil(2.18) = 3, trunc(4.82) = 4
    EXPECT_EQ(c.span[2], 1);
    EXPECT_EQ(c.first[3], 2);  // h = sqrt(3.75) = 1.94: ceil(1.56) = 2, trunc(5.44) = 5
    EXPECT_EQ(c.span[3], 3);
}

TEST(CbpThreads, SettingAndItsMessage) {
    {
        ThreadsSetting unset(nullptr);
        EXPECT_EQ(cbp_thread_count(10), 2);
        EXPECT_EQ(cbp_thread_count(1), 2);  // the default is not limited to N
    }
    const struct {
        // The number is read as decimal, with leading blanks and a plus sign allowed and text
        // behind it ignored, so "010" is ten and not eight. The upper limit is the number of
        // projections, here 10, and is itself allowed.
        const char* text;
        int32_t threads;
    } good[] = {{"1", 1}, {"3x", 3}, {"  +4", 4}, {"10", 10}, {"010", 10}};
    for (const auto& g : good) {
        ThreadsSetting set(g.text);
        EXPECT_EQ(cbp_thread_count(10), g.threads) << g.text;
    }
    // One above the number of projections, zero, a negative number, no number, an empty setting
    // and one too large for an integer: each has to stop the program.
    for (const char* bad : {"11", "0", "-1", "abc", "", "99999999999999999999"}) {
        ThreadsSetting set(bad);
        // The expression is anchored at both ends, so the message must be the whole error output.
        // The exit happens in a child process, and the loop can go on.
        EXPECT_EXIT(cbp_thread_count(10), testing::ExitedWithCode(1),
                    "^bad number of CBP_THREADS.\n$")
            << bad;
    }
    // The one-thread builds never read it; the threaded ones do so when set up.
    ThreadsSetting set("abc");
    EXPECT_TRUE(CbpEngine<CbpFixedSingle>::create(8, 4));
    EXPECT_TRUE(CbpEngine<CbpFloatSingle>::create(8, 4));
    EXPECT_TRUE(CbpEngine<CbpOversampleSingle>::create(8, 4));
    EXPECT_EXIT(CbpEngine<CbpOversampleThreaded>::create(8, 4), testing::ExitedWithCode(1),
                "^bad number of CBP_THREADS.\n$");
}

// --- Every build against the transcription -----------------------------------------------------

class CbpBuilds : public testing::TestWithParam<Geometry> {};

TEST_P(CbpBuilds, FixedPointBuildsMatchToTheBit) {
    const Geometry g = GetParam();
    const std::vector<float> proj = random_projections<float>(g.w, g.n, g.w * 7 + g.n);
    {
        // Must have no effect on a one-thread build. For geometries with fewer than seven
        // projections a threaded build would even refuse it.
        ThreadsSetting ignored("7");
        // Compared with one share and added-up angles; the threaded builds below need multiplied
        // angles and as many shares as threads.
        expect_identical(run_engine<CbpFixedSingle>(proj, g.w, g.n, g.dr, g.b, g.t0),
                         reference_fixed(proj, g.w, g.n, 1, true, g.dr, g.b, g.t0), g.w,
                         "fixed one thread");
    }
    // 0: CBP_THREADS unset, two shares even for one projection (share 1 is then empty).
    for (int32_t n : {0, 1, 2, 3, 8, g.n}) {
        // More threads than projections would end the process with the message about CBP_THREADS.
        if (n > g.n) continue;
        // Has to come before n is changed: with one projection an explicit "2" would be refused,
        // while an unset variable gives two shares.
        ThreadsSetting set(n ? std::to_string(n).c_str() : nullptr);
        // n is a copy of the list element, so the change tells the reference how many shares to
        // use and does not disturb the loop.
        if (n == 0) n = 2;
        expect_identical(run_engine<CbpFixedThreaded>(proj, g.w, g.n, g.dr, g.b, g.t0),
                         reference_fixed(proj, g.w, g.n, n, false, g.dr, g.b, g.t0), g.w,
                         "fixed threads " + std::to_string(n));
    }
}

TEST_P(CbpBuilds, FloatingBuildsMatchToTheBit) {
    const Geometry g = GetParam();
    // The sums are floating point, so a match to the bit depends on the order of every addition,
    // within a share and between shares.
    const std::vector<double> proj = random_projections<double>(g.w, g.n, g.w * 5 + g.n);
    {
        ThreadsSetting ignored("7");
        expect_identical(run_engine<CbpFloatSingle>(proj, g.w, g.n, g.dr, g.b, g.t0),
                         reference_float(proj, g.w, g.n, 1, true, false, g.dr, g.b, g.t0), g.w,
                         "float one thread");
        // The same data serves the oversampling build; the second flag makes the reference fill in
        // the rows between the projections.
        expect_identical(run_engine<CbpOversampleSingle>(proj, g.w, g.n, g.dr, g.b, g.t0),
                         reference_float(proj, g.w, g.n, 1, true, true, g.dr, g.b, g.t0), g.w,
                         "oversampling one thread");
    }
    // The case 0 again stands for the default of two shares. g.n gives one projection to each
    // share, the finest division allowed.
    for (int32_t n : {0, 1, 2, 3, g.n}) {
        if (n > g.n) continue;
        ThreadsSetting set(n ? std::to_string(n).c_str() : nullptr);
        if (n == 0) n = 2;
        expect_identical(run_engine<CbpFloatThreaded>(proj, g.w, g.n, g.dr, g.b, g.t0),
                         reference_float(proj, g.w, g.n, n, false, false, g.dr, g.b, g.t0), g.w,
                         "float threads " + std::to_string(n));
        expect_identical(run_engine<CbpOversampleThreaded>(proj, g.w, g.n, g.dr, g.b, g.t0),
                         reference_float(proj, g.w, g.n, n, false, true, g.dr, g.b, g.t0), g.w,
                         "oversampling threads " + std::to_string(n));
    }
}

// Nine geometries for two tests make 18 cases, each listed and run on its own.
INSTANTIATE_TEST_SUITE_P(Geometries, CbpBuilds, testing::ValuesIn(kGeometries));

// --- Edge cases ------------------------------------------------------------------------------

template <class Build>
void expect_all_zero(const std::vector<typename Build::Sample>& proj, int32_t w, int32_t n,
                     double b, const char* what) {
    const auto image = run_engine<Build>(proj, w, n, 1.0, b, 0.0);
    for (size_t p = 0; p < image.size(); ++p)
        if (image[p] != 0) {
            // Stops at the first pixel that is not zero, as the rest would say the same. NaN
            // compares unequal to 0 and is reported too, while negative zero passes.
            ADD_FAILURE() << what << " b = " << b << ": pixel " << p << " = " << image[p];
            return;
        }
}

TEST(CbpEdges, ZeroProjectionsAndAxesOffTheDetectorGiveZeroImages) {
    ThreadsSetting set("3");
    const int32_t w = 24, n = 9;
    // With zero data the largest filtered value is 0, and the fixed-point scale is a division by
    // it. The result must be 0 all the same, not NaN.
    const std::vector<float> zero32(size_t(w) * n, 0.0f);
    const std::vector<double> zero64(size_t(w) * n, 0.0);
    const std::vector<float> data32 = random_projections<float>(w, n, 1);
    const std::vector<double> data64 = random_projections<double>(w, n, 1);
    // The axis is on the detector in both cases, at its centre (23 / 2 = 11.5) and off it, so the
    // circle is not empty and the zeros have to come from the data.
    for (double b : {-11.5, -3.0}) {
        expect_all_zero<CbpFixedThreaded>(zero32, w, n, b, "fixed threads, zero data");
        expect_all_zero<CbpFixedSingle>(zero32, w, n, b, "fixed one thread, zero data");
        expect_all_zero<CbpFloatSingle>(zero64, w, n, b, "float one thread, zero data");
        expect_all_zero<CbpFloatThreaded>(zero64, w, n, b, "float threads, zero data");
        expect_all_zero<CbpOversampleSingle>(zero64, w, n, b, "oversampling, zero data");
        expect_all_zero<CbpOversampleThreaded>(zero64, w, n, b, "oversampling threads, zero data");
    }
    // Now the data are not zero but the axis lies outside 0 to 23: just before the start, just
    // past the end and far away. The zeros have to come from the empty circle.
    for (double b : {0.25, -23.5, -1000.0}) {
        expect_all_zero<CbpFixedThreaded>(data32, w, n, b, "fixed threads");
        expect_all_zero<CbpFixedSingle>(data32, w, n, b, "fixed one thread");
        expect_all_zero<CbpFloatSingle>(data64, w, n, b, "float one thread");
        expect_all_zero<CbpFloatThreaded>(data64, w, n, b, "float threads");
        expect_all_zero<CbpOversampleSingle>(data64, w, n, b, "oversampling");
        expect_all_zero<CbpOversampleThreaded>(data64, w, n, b, "oversampling threads");
    }
}

TEST(CbpEdges, RadiusZeroOnAnOddWidth) {
    // Only the centre pixel can be set; the oversampling builds (factor 0) set nothing.
    const int32_t w = 9, n = 6;
    const std::vector<double> data = random_projections<double>(w, n, 2);
    // The axis is on either end of the detector, so the radius is 4 - |b + 4| = 0 and pixel (4, 4)
    // is all that remains of the circle.
    for (double b : {0.0, -8.0}) {
        const Image<double> plain = run_engine<CbpFloatSingle>(data, w, n, 1.0, b, 0.0);
        for (size_t p = 0; p < plain.size(); ++p)
            if (p != size_t(4 * w + 4)) {
                EXPECT_EQ(plain[p], 0.0) << p;
            }
        EXPECT_NE(plain[4 * w + 4], 0.0);
        // Starts at a value the engine does not give here, so that the check for 0 below proves
        // that the factor was set.
        int32_t factor = -1;
        expect_identical(run_engine<CbpOversampleSingle>(data, w, n, 1.0, b, 0.0, &factor),
                         Image<double>(size_t(w) * w, 0.0), w, "oversampling R = 0");
        EXPECT_EQ(factor, 0);
    }
}

TEST(CbpEdges, OversamplingFactorOneEqualsTheFloatingBuild) {
    // R pi / N = 16 pi / 60 < 1: one back-projection angle per projection.
    const int32_t w = 33, n = 60;
    const std::vector<double> data = random_projections<double>(w, n, 4);
    int32_t factor = 0;
    const Image<double> over =
        run_engine<CbpOversampleSingle>(data, w, n, 0.5, -16.0, 0.2, &factor);
    // With one angle per projection no rows are interpolated, and the angle step is pi / N in both
    // builds. The images must therefore agree to the bit, not just nearly.
    EXPECT_EQ(factor, 1);
    expect_identical(over, run_engine<CbpFloatSingle>(data, w, n, 0.5, -16.0, 0.2), w,
                     "oversampling k = 1");
    // With fewer projections the factor grows: ceil(16 pi / 20) = 3.
    run_engine<CbpOversampleSingle>(std::vector<double>(size_t(w) * 20, 1.0), w, 20, 1, -16, 0,
                                    &factor);
    EXPECT_EQ(factor, 3);
}

TEST(CbpEdges, PixelsOutsideTheCircleAreExactlyZero) {
    ThreadsSetting set("2");
    const int32_t w = 40, n = 12;
    // Off the centre at 19.5, which leaves a radius of 19.5 - 5.8 = 13.7 and a circle of roughly
    // 590 pixels.
    const double b = -25.3;
    const CbpCircle circle = cbp_circle(w, b);
    const std::vector<float> data = random_projections<float>(w, n, 9);
    const Image<float> image = run_engine<CbpFixedThreaded>(data, w, n, 1.0, b, 0.4);
    int inside = 0;
    for (int32_t y = 0; y < w; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!circle.inside(x, y)) {
                EXPECT_EQ(image[size_t(y) * w + x], 0.0f) << x << " " << y;
            } else {
                // Counted instead of tested one by one, because a pixel inside may happen to be
                // zero. The limit of 100 below is far under the size of the circle and just shows
                // that the image is not empty.
                inside += image[size_t(y) * w + x] != 0;
            }
        }
    EXPECT_GT(inside, 100);
}

TEST(CbpEdges, WideSlicesAndLongSharesDoNotOverflow) {
    // (W - 1)(S - C) passes 2^31 for W = 6001 at 135 degrees, and a share of 4100 projections
    // passes 2^31 in 32-bit sums; the transcription sums in 64 bits.
    ThreadsSetting set("1");
    {
        // sin and cos of 135 degrees become 185364 and -185364, so 6000 * (S - C) = 6000 * 370728
        // = 2224368000, above the 32-bit limit of 2147483647. The start angle makes this the first
        // projection.
        const int32_t w = 6001, n = 2;
        const std::vector<float> data = random_projections<float>(w, n, 11);
        expect_identical(run_engine<CbpFixedThreaded>(data, w, n, 1.0, -3000.0, 0.75 * kPi),
                         reference_fixed(data, w, n, 1, false, 1.0, -3000.0, 0.75 * kPi), w,
                         "W = 6001");
    }
    {
        // One projection can add up to 1024 * 512 = 2^19 to a cell, so a signed 32-bit sum has
        // room for 4095 of them at full level. 4100 lies just beyond that.
        const int32_t w = 9, n = 4100;
        const std::vector<float> data(size_t(w) * n, 1.0f);
        const Image<float> image = run_engine<CbpFixedSingle>(data, w, n, 1.0, -4.0, 0.0);
        expect_identical(image, reference_fixed(data, w, n, 1, true, 1.0, -4.0, 0.0), w,
                         "N = 4100");
        // The axis is at the centre, so this pixel reads the middle of the detector at every
        // angle, and the filtered value there is positive for constant data.
        EXPECT_GT(image[4 * w + 4], 0.0f);
    }
}

TEST(CbpKernels, VectorAndPortableTilesAgree) {
    // Without vector instructions there is no second implementation to compare with the portable
    // one.
    if (!cbp_fixed_tile_vectorised()) GTEST_SKIP() << "no vector instructions here";
    std::mt19937 generator(5);
    const int32_t w = 300, packed_width = cbp_packed_width(w);
    std::vector<int32_t> packed(size_t(packed_width) * 8, 0);
    std::uniform_int_distribution<int32_t> level(-1024, 1024);
    for (int32_t r = 0; r < 8; ++r) {
        int32_t previous = 0;
        // Entry i holds the level before sample i and the step up to it, the pair q[i] and q[i +
        // 1] - q[i] of the reference. Entry 0 rises from zero, and the extra entry w falls back to
        // zero.
        for (int32_t i = 0; i <= w; ++i) {
            const int32_t q = i < w ? level(generator) : 0;
            packed[size_t(r) * packed_width + i] = cbp_pack(previous, q - previous);
            previous = q;
        }
    }
    std::uniform_real_distribution<double> angle(0, kPi);
    std::vector<CbpFixedProjection> projections;
    for (int k = 0; k < 5000; ++k) {  // more than one 32-bit chunk
        const double theta = angle(generator);
        CbpFixedProjection p;
        // The 5000 projections share eight rows of samples in turn; their angles differ, so the
        // positions read do too.
        p.packed = packed.data() + size_t(k % 8) * packed_width;
        p.sin_step = int32_t(std::floor(262144 * std::sin(theta) + 0.5));
        p.cos_step = int32_t(std::floor(262144 * std::cos(theta) + 0.5));
        // The offset o of the reference without its term y * S, as the tile is given y0 in the
        // call. -149.5 puts the axis at the centre of 300 samples.
        p.offset = (int64_t(w - 1) * (p.sin_step - p.cos_step) + 1) / 2 -
                   int64_t(std::floor(262144 * (-149.5 - 1) + 0.5));
        projections.push_back(p);
    }
    // Every lane inside, so that the lanes outside any circle are compared as well; a first
    // share stores, a later one adds.
    for (size_t count : {size_t(0), size_t(7), projections.size()})
        for (int32_t y0 : {0, 80, 144, 288})
            for (int32_t x0 : {0, 96, 150, 284}) {
                // Filled with 1.5 beforehand, so that a cell left alone can be told from one that
                // was set to 0.
                std::vector<float> vector_cells(256, 1.5f), plain_cells(256, 1.5f);
                CbpTileTarget vector_target, plain_target;
                for (int32_t r = 0; r < kCbpTile; ++r) {
                    vector_target.rows[r] = vector_cells.data() + 16 * r;
                    plain_target.rows[r] = plain_cells.data() + 16 * r;
                    // Row 3 has just its middle eight lanes, bits 4 to 11, inside the circle; the
                    // others have all sixteen.
                    vector_target.inside[r] = plain_target.inside[r] = r == 3 ? 0x0FF0 : 0xFFFF;
                }
                // The order matters: the first pass stores over the 1.5, the second adds to what
                // the first left in the same cells.
                for (bool first : {true, false}) {
                    cbp_fixed_tile(projections.data(), count, x0, y0, packed_width, 1e-7, first,
                                   vector_target);
                    cbp_fixed_tile_portable(projections.data(), count, x0, y0, packed_width,
                                            1e-7, first, plain_target);
                }
                EXPECT_EQ(vector_cells, plain_cells) << count << " " << x0 << " " << y0;
                // Holds after both passes, so neither storing nor adding may write to a lane that
                // is masked out.
                EXPECT_EQ(vector_cells[16 * 3], 1.5f);  // a lane outside is not touched
            }
}

TEST(CbpKernels, VectorAndPortableBandsAgree) {
    if (!cbp_float_band_vectorised()) GTEST_SKIP() << "no vector instructions here";
    std::mt19937 generator(6);
    const int32_t w = 90;
    // Zero cells before and after the samples let positions just outside the detector, and reads
    // of several values at once, stay within the buffer.
    const size_t row = kCbpGuardBefore + w + kCbpGuardAfter;
    std::uniform_real_distribution<double> value(-1, 1), angle(0, kPi);
    std::vector<double> q(row * 7, 0.0);
    for (int32_t r = 0; r < 7; ++r)
        for (int32_t i = 0; i < w; ++i) q[r * row + kCbpGuardBefore + i] = value(generator);
    std::vector<CbpFloatProjection> projections;
    // 23 is five groups of four and three left over, so both paths of the loop are used.
    for (int k = 0; k < 23; ++k) {  // groups of four and a remainder
        const double theta = angle(generator);
        // Points at sample 0, behind the leading guard cells, so small negative indices still fall
        // into the same row.
        projections.push_back({q.data() + (k % 7) * row + kCbpGuardBefore, std::cos(theta),
                               std::sin(theta)});
    }
    // The centre of 90 samples and one axis on either side of it, with radii of 44.5, 30.25 and
    // 19.
    for (double b : {-44.5, -30.25, -70.0}) {
        const CbpCircle circle = cbp_circle(w, b);
        for (int32_t y0 = circle.row_first; y0 <= circle.row_last; y0 += 8) {
            // Limited by the height of the slice and not by row_last, so the last band may include
            // rows outside the circle, which both versions have to treat alike.
            const int32_t rows = std::min(8, w - y0);
            // The start value 0.5 shows whether a version adds to the band or overwrites it, and
            // the comparison of whole bands covers the pixels outside the circle as well.
            std::vector<double> vector_band(size_t(w) * 8, 0.5), plain_band(size_t(w) * 8, 0.5);
            cbp_float_band(vector_band.data(), y0, rows, circle, (w - 1) / 2.0, b,
                           projections.data(), projections.size());
            cbp_float_band_portable(plain_band.data(), y0, rows, circle, (w - 1) / 2.0, b,
                                    projections.data(), projections.size());
            EXPECT_EQ(vector_band, plain_band) << b << " " << y0;
        }
    }
}
