// recon_proj_file: reconstructs one tomogram slice from one sinogram file (a name starting
// with '-': the standard input) with the back projection engine it is built with, prints the
// slice's value range and writes it as an LZW TIFF with its TomogramDescription.
// The data are read before the engine is set up, so that a sinogram whose header claims more
// than its data holds costs no memory.
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cbp.h"
#include "error/error.h"
#include "recon_arguments.h"
#include "sinogram.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"
#include "tomogram.h"

namespace {

struct Arguments {
    std::string sinogram;
    const char* dr_text;
    const char* t0_text;
    double dr = 0;
    double offset = 0;  // b = r0/dr
    double t0 = 0;
    SliceScale scale;
    std::string tomogram;
};

int reconstruct(int argc, char** argv) {
    const int words = argc - 1;
    if (words != 6 && words != 8)
        fatal_error("usage : recon_proj_file sinogram dr r0/dr t0 {f0 df} BPS tomogram");
    Arguments args;
    args.sinogram = argv[1];
    args.dr_text = argv[2];
    args.t0_text = argv[4];
    args.tomogram = argv[argc - 1];

    CamStream in = args.sinogram[0] == '-' ? CamStream::standard_input()
                                           : CamStream::open(args.sinogram);
    if (!in) fatal_error("sinogram file not found.");
    const std::optional<SinogramSize> size = read_sinogram_header(in, 256);
    if (!size) fatal_error("bad number of sinogram data.");
    const int32_t w = size->width, n = size->count;

    args.dr = read_detector_interval(argv[2]);
    args.offset = lenient_real(argv[3]);
    if (!(args.offset > 1.0 - w && args.offset < 0))
        fatal_error("bad detector offset (unit in detector interval).");
    args.t0 = read_start_angle(argv[4]);
    if (words == 8) read_slice_scale(argv[5], argv[6], args.scale);
    read_slice_bits(argv[argc - 2], args.scale);

    // The engine is set up after the data are read; its setting is checked where it would be.
    if constexpr (CbpBuild::threaded) cbp_thread_count(n);
    std::vector<double> values;
    if (!sinogram_data_fits(in, *size) || !read_sinogram_data(in, *size, values))
        fatal_error("sinogram data read error.");
    CbpSample* const* rows = cbp_init(w, n);
    if (!rows) fatal_error("memory allocation error.");
    for (int32_t j = 0; j < n; ++j)
        for (int32_t x = 0; x < w; ++x)
            rows[j][x] = static_cast<CbpSample>(values[size_t(j) * size_t(w) + size_t(x)]);
    std::vector<double>().swap(values);

    CbpSample* const* image = cbp_run(args.dr, args.offset, radians(args.t0));
    const ValueRange range = image_range(image, w);
    std::printf("%lf\t%lf\n", range.min, range.max);
    const std::string description = tomogram_description(
        args.dr_text, args.offset * args.dr, n, args.t0_text, range, args.scale);
    write_tiff(args.tomogram, w, w, args.scale.bits, quantise_slice(image, w, range, args.scale),
               description);
    cbp_free();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(reconstruct, argc, argv, "memory allocation error.");
}
