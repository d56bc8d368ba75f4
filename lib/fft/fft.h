// Radix-2 complex FFT: an in-place, iterative transform over a power-of-two length, driven by
// a table of twiddle factors built once per length. Nothing here prints or ends the program.
//
// Contract (stable; the back projection engine, the autocorrelation and the misfit programs
// use it):
// - A signal is a contiguous array of n FftComplex values (real part, then imaginary part,
//   two IEEE doubles each, 16 bytes).
// - make_fft_table(n, &table) builds the table for n' = the smallest power of two not below n
//   (1 when n <= 1) and returns n'; it returns 0 and leaves the table empty when memory runs
//   out or n' would not fit a signed 32-bit count. The caller reports that failure.
// - fft(n, table, data, sign) transforms data in place: X[k] = sum over j of
//   x[j] * exp(sign * 2*pi*i * j*k / n), with sign -1 for the forward and +1 for the inverse
//   transform. Nothing is divided by n: callers scale by the lengths themselves.
// - One table serves any number of transforms of its own length. A call whose n is not the
//   table's length leaves the data unchanged.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

using FftComplex = std::complex<double>;

// The twiddle factors of one transform length n': entry k holds (cos(k*pi/n'), sin(k*pi/n')),
// k = 0 .. n'-1, each computed directly (no recurrence, so no accumulated rounding).
class FftTable {
public:
    FftTable() = default;

    int32_t length() const { return static_cast<int32_t>(entries_.size()); }
    bool empty() const { return entries_.empty(); }
    const FftComplex& operator[](int32_t k) const { return entries_[static_cast<size_t>(k)]; }
    const FftComplex* data() const { return entries_.data(); }

    // The entries one butterfly stage of half-span m uses, j * (n'/m) for j = 0 .. m-1, one
    // after another (copies of the table entries, for contiguous reads); m a power of two
    // below n'.
    const FftComplex* stage(int32_t m) const { return stages_.data() + (m - 1); }

private:
    friend int32_t make_fft_table(int32_t n, FftTable* table);
    std::vector<FftComplex> entries_;
    std::vector<FftComplex> stages_;
};

// Builds *table for the smallest power of two n' >= n (1 for n <= 1); returns n', or 0 when
// the table cannot be allocated (the table is then empty).
int32_t make_fft_table(int32_t n, FftTable* table);

// The unscaled transform of `data` (n values, n = table.length()) in place, with the sign of
// the exponent given by `sign` (-1 or +1).
void fft(int32_t n, const FftTable& table, FftComplex* data, int sign);

// For tests: fft with or without the vector instructions (the results are the same to the
// bit), and whether fft uses them on this processor.
void fft_with(int32_t n, const FftTable& table, FftComplex* data, int sign, bool vectors);
bool fft_vectorised();
