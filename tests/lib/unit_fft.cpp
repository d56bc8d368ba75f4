/*
 * Checks the table maker's length rule and the transforms of signals whose results are known in
 * closed form. A table is made for one length and then passed with that length to fft, which works
 * in place; sign -1 is forward and 1 is inverse. Neither direction divides by the length, so a
 * pure wave peaks at n both ways.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fft/fft.h"

TEST(FftTable, LengthIsTheNextPowerOfTwo) {
    const struct {
        // Counts up to 1 give length 1, exact powers stay as they are, and 1025 goes up to 2048.
        int32_t n, length;
    } cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {1024, 1024}, {1025, 2048}};
    for (const auto& c : cases) {
        FftTable table;
        EXPECT_EQ(make_fft_table(c.n, &table), c.length) << c.n;
        EXPECT_EQ(table.length(), c.length) << c.n;
    }
    FftTable one;
    make_fft_table(0, &one);
    EXPECT_EQ(one[0], FftComplex(1, 0));
}

TEST(FftTable, EntriesCoverTheHalfCircle) {
    FftTable table;
    ASSERT_EQ(make_fft_table(8, &table), 8);
    for (int k = 0; k < 8; ++k) {
        // The step is pi/8, so entry 4 stands at pi/2 and the last one stops short of pi. Exact
        // equality holds only if rounding does not build up from entry to entry.
        EXPECT_EQ(table[k].real(), std::cos(k * (3.141592653589793 / 8))) << k;
        EXPECT_EQ(table[k].imag(), std::sin(k * (3.141592653589793 / 8))) << k;
    }
}

TEST(FftTable, LengthBeyondThirtyTwoBitsFails) {
    FftTable table;
    // INT32_MAX is 2^31 - 1; the next power of two, 2^31, does not fit an int32_t, so the result
    // is 0 and the table stays empty.
    EXPECT_EQ(make_fft_table(INT32_MAX, &table), 0);
    EXPECT_TRUE(table.empty());
}

class FftSignals : public testing::TestWithParam<int32_t> {};

TEST_P(FftSignals, KnownTransforms) {
    const int32_t n = GetParam();
    FftTable table;
    ASSERT_EQ(make_fft_table(n, &table), n);
    const double tolerance = 1e-12 * n;

    std::vector<FftComplex> impulse(n), constant(n, 1.0), wave(n);
    impulse[0] = 1;
    fft(n, table, impulse.data(), -1);
    fft(n, table, constant.data(), -1);
    for (int32_t k = 0; k < n; ++k) {
        // The impulse sits at index 0, where every factor is 1, so its result is exact. The
        // constant's terms must cancel, which leaves rounding errors and needs the tolerance.
        EXPECT_EQ(impulse[k], FftComplex(1, 0)) << k;
        EXPECT_NEAR(std::abs(constant[k] - (k == 0 ? double(n) : 0.0)), 0, tolerance) << k;
    }

    // exp(2*pi*i*j/n) has all its energy at index 1 forward and at index n-1 inverse.
    for (int sign : {-1, 1}) {
        for (int32_t j = 0; j < n; ++j)
            wave[j] = std::polar(1.0, 2 * 3.141592653589793 * j / n);
        fft(n, table, wave.data(), sign);
        // For n = 8 the peaks are 1 and 7. For n = 1 there is one index, and 1 % n brings the
        // forward peak to 0.
        const int32_t peak = sign < 0 ? 1 % n : n - 1;
        for (int32_t k = 0; k < n; ++k)
            EXPECT_NEAR(std::abs(wave[k] - (k == peak ? double(n) : 0.0)), 0, tolerance)
                << "sign " << sign << " k " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, FftSignals, testing::Values(1, 2, 4, 8, 64, 1024));

TEST(Fft, LengthOneAndMismatchedTableLeaveTheData) {
    FftTable table;
    make_fft_table(1, &table);
    FftComplex value(2.5, -1.25);
    fft(1, table, &value, -1);
    EXPECT_EQ(value, FftComplex(2.5, -1.25));

    std::vector<FftComplex> data = {1, 2, 3, 4};
    fft(4, table, data.data(), -1);  // a table of another length: no transform, no overrun
    EXPECT_EQ(data, (std::vector<FftComplex>{1, 2, 3, 4}));
}

TEST(Fft, VectorAndPlainStagesGiveTheSameBits) {
    if (!fft_vectorised()) GTEST_SKIP() << "no vector instructions here";
    for (int32_t n : {4, 8, 16, 1024, 4096}) {
        FftTable table;
        ASSERT_EQ(make_fft_table(n, &table), n);
        std::vector<FftComplex> a(n);
        for (int32_t j = 0; j < n; ++j)
            a[j] = FftComplex(std::sin(j * 0.37) * 3, std::cos(j * 1.3));
        for (int sign : {-1, 1}) {
            std::vector<FftComplex> plain = a, vector = a;
            fft_with(n, table, plain.data(), sign, false);
            fft_with(n, table, vector.data(), sign, true);
            // There is no tolerance here: both paths must round alike at each stage.
            EXPECT_EQ(plain, vector) << n << " " << sign;
        }
    }
}
