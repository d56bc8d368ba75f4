#include "fft/fft.h"

#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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
    table->stages_.clear();
    table->stages_.shrink_to_fit();
    if (length > INT32_MAX) return 0;
    try {
        table->entries_.resize(static_cast<size_t>(length));
        table->stages_.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        table->entries_.clear();
        table->entries_.shrink_to_fit();
        return 0;
    }
    const double step = kPi / static_cast<double>(length);
    for (int64_t k = 0; k < length; ++k) {
        const double angle = static_cast<double>(k) * step;
        table->entries_[static_cast<size_t>(k)] = FftComplex(std::cos(angle), std::sin(angle));
    }
    for (int64_t m = 1; m < length; m *= 2)
        for (int64_t j = 0; j < m; ++j)
            table->stages_[static_cast<size_t>(m - 1 + j)] =
                table->entries_[static_cast<size_t>(j * (length / m))];
    return static_cast<int32_t>(length);
}

namespace {

// One stage of decimation-in-time butterflies with half-span m: twiddle
// w_j = exp(sign * i * pi * j / m), then u = low[j], v = w_j * high[j], high[j] = u - v and
// low[j] = u + v in every block of 2m values.
void butterflies(FftComplex* data, int32_t n, int32_t m, const FftComplex* twiddles, double s) {
    for (int32_t block = 0; block < n; block += 2 * m) {
        FftComplex* low = data + block;
        FftComplex* high = low + m;
        for (int32_t j = 0; j < m; ++j) {
            const double wr = twiddles[j].real();
            const double wi = s * twiddles[j].imag();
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

#if defined(__x86_64__)

// GCC 12 reports the undefined pass-through operands inside the intrinsic headers as
// uninitialised (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The same stage four values at a time (m a multiple of 4), each product and sum rounded on
// its own as above (no fused multiply-add), so the results are the same to the bit.
__attribute__((target("avx512f"))) void butterflies_avx512(FftComplex* data, int32_t n,
                                                           int32_t m, const FftComplex* twiddles,
                                                           double s) {
    const __m512d sign = _mm512_set1_pd(s);
    for (int32_t block = 0; block < n; block += 2 * m) {
        double* low = reinterpret_cast<double*>(data + block);
        double* high = low + 2 * m;
        const double* w = reinterpret_cast<const double*>(twiddles);
        for (int32_t j = 0; j < 2 * m; j += 8) {
            const __m512d t = _mm512_loadu_pd(w + j);
            const __m512d wr = _mm512_movedup_pd(t);                            // wr wr
            const __m512d wi = _mm512_mul_pd(sign, _mm512_permute_pd(t, 0xFF));  // wi wi
            const __m512d h = _mm512_loadu_pd(high + j);                         // hr hi
            const __m512d a = _mm512_mul_pd(wr, h);                              // wr hr, wr hi
            const __m512d b = _mm512_mul_pd(wi, _mm512_permute_pd(h, 0x55));     // wi hi, wi hr
            const __m512d v = _mm512_mask_add_pd(_mm512_sub_pd(a, b), 0xAA, a, b);
            const __m512d u = _mm512_loadu_pd(low + j);
            _mm512_storeu_pd(high + j, _mm512_sub_pd(u, v));
            _mm512_storeu_pd(low + j, _mm512_add_pd(u, v));
        }
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool detect_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

#endif

}  // namespace

bool fft_vectorised() {
#if defined(__x86_64__)
    static const bool available = detect_avx512();
    return available;
#else
    return false;
#endif
}

void fft_with(int32_t n, const FftTable& table, FftComplex* data, int sign, bool vectors) {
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

    // The butterflies of one stage are independent, so any order of them gives the same
    // values; the stages follow one another with m = 1, 2, 4, ... n/2.
    const double s = static_cast<double>(sign);
    for (int32_t m = 1; m < n; m *= 2) {
#if defined(__x86_64__)
        if (vectors && m >= 4) {
            butterflies_avx512(data, n, m, table.stage(m), s);
            continue;
        }
#endif
        butterflies(data, n, m, table.stage(m), s);
    }
}

void fft(int32_t n, const FftTable& table, FftComplex* data, int sign) {
    fft_with(n, table, data, sign, fft_vectorised());
}
