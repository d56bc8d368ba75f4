#include "fft/fft.h"

#include <cmath>
#include <new>
#include <utility>

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

int32_t make_fft_table(int32_t n, FftTable* table) {
    int64_t length = 1;
    while (length < n) length *= 2;
    table->entries_.clear();
    table->entries_.shrink_to_fit();
    if (length > INT32_MAX) return 0;
    try {
        table->entries_.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const double step = kPi / static_cast<double>(length);
    for (int64_t k = 0; k < length; ++k) {
        const double angle = static_cast<double>(k) * step;
        table->entries_[static_cast<size_t>(k)] = FftComplex(std::cos(angle), std::sin(angle));
    }
    return static_cast<int32_t>(length);
}

void fft(int32_t n, const FftTable& table, FftComplex* data, int sign) {
    if (n < 1 || n != table.length() || (n & (n - 1)) != 0) return;

    // Bit-reversal permutation: r holds the index whose log2(n) bits are those of i reversed.
    for (int32_t i = 1, r = 0; i < n - 1; ++i) {
        // Adding one to a reversed counter: clear the high bits that carry, set the next one.
        int32_t bit = n >> 1;
        while (r & bit) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
        if (i < r) std::swap(data[i], data[r]);
    }

    // Decimation-in-time butterflies. Stage with half-span m uses the twiddles
    // exp(sign * i * pi * j / m), table entry j * (n / m). The butterflies of one stage are
    // independent, so walking blocks in the outer loop gives the same values as any order.
    const FftComplex* twiddles = table.data();
    const double s = static_cast<double>(sign);
    for (int32_t m = 1, stride = n; stride > 1; m *= 2, stride /= 2) {
        for (int32_t block = 0; block < n; block += 2 * m) {
            FftComplex* low = data + block;
            FftComplex* high = low + m;
            for (int32_t j = 0; j < m; ++j) {
                const FftComplex& t = twiddles[static_cast<size_t>(j) * stride];
                const double wr = t.real();
                const double wi = s * t.imag();
                const double hr = high[j].real();
                const double hi = high[j].imag();
                const double vr = wr * hr - wi * hi;
                const double vi = wr * hi + wi * hr;
                const double ur = low[j].real();
                const double ui = low[j].imag();
                high[j] = FftComplex(ur - vr, ui - vi);
                low[j] = FftComplex(ur + vr, ui + vi);
            }
        }
    }
}
