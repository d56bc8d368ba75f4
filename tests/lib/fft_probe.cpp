// A test driver for the FFT, so that a program test can compare it with numpy.fft.
//   fft_probe N SIGN    reads N complex values (pairs of little-endian doubles) from the
//                       standard input, prints the table length make_fft_table returns, and
//                       writes the transformed values (same layout) to the standard output
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fft/fft.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage : fft_probe N SIGN\n", stderr);
        return 1;
    }
    const int32_t n = std::atoi(argv[1]);
    const int sign = std::atoi(argv[2]);
    FftTable table;
    const int32_t length = make_fft_table(n, &table);
    if (length == 0) return 1;
    std::vector<FftComplex> data(static_cast<size_t>(length));
    if (std::fread(data.data(), sizeof(FftComplex), data.size(), stdin) != data.size()) return 1;
    fft(length, table, data.data(), sign);
    std::fprintf(stderr, "%d\n", length);
    std::fwrite(data.data(), sizeof(FftComplex), data.size(), stdout);
    return 0;
}
