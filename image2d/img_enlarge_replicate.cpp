// img_enlarge_replicate (and chroma_enlarge_replicate, built with CHROMA_RESULT): enlarges an
// image by integer factors Bx, By, each input pixel becoming a Bx x By block of its value.
// The grey build keeps the samples and depth; the colour build brings every channel to 8 bits
// and writes grey when every pixel is grey, else RGB. Only one widened row is held per input
// row: the writer takes each of them for By rows of the file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "error/error.h"
#include "plane_io.h"
#include "resample_args.h"

namespace {

#ifdef CHROMA_RESULT
constexpr const char* kUsage =
    "usage : chroma_enlarge_replicate orgTIFF Bxy newTIFF\n"
    "        chroma_enlarge_replicate orgTIFF Bx By newTIFF";
#else
constexpr const char* kUsage =
    "usage : img_enlarge_replicate orgTIFF Bxy newTIFF\n"
    "        img_enlarge_replicate orgTIFF Bx By newTIFF";
#endif

// The input with every sample repeated bx times along its row.
ImageRows widen_rows(const ImageRows& input, int32_t bx, int32_t out_width) {
    ImageRows output;
    try {
        output = ImageRows(out_width, input.height());
    } catch (const std::bad_alloc&) {
        fatal_error("no allocatable memory for cell.");
    } catch (const std::length_error&) {
        fatal_error("no allocatable memory for cell.");
    }
    for (int32_t y = 0; y < input.height(); ++y) {
        const uint16_t* in = input.row(y);
        uint16_t* out = output.row(y);
        for (int32_t x = 0; x < input.width(); ++x)
            std::fill(out + int64_t(x) * bx, out + int64_t(x + 1) * bx, in[x]);
    }
    return output;
}

}  // namespace

int main(int argc, char** argv) {
    check_resample_count(argc, kUsage);
    int32_t width = 0, height = 0, bits = 0;
    Planes planes = read_planes(argv[1], width, height, bits);
    const int64_t bx = read_block_count(argv[2]);
    const int64_t by = argc == 5 ? read_block_count(argv[3]) : bx;
    const int32_t out_width = resampled_size(double(width) * double(bx));
    resampled_size(double(height) * double(by));  // refuses a height beyond 32 bits

    Planes output;
    for (int c = 0; c < kPlanes; ++c) {
        output[size_t(c)] = widen_rows(planes[size_t(c)], int32_t(bx), out_width);
        planes[size_t(c)] = ImageRows();
    }
    write_planes(argv[argc - 1], output, bits, int32_t(by));
    return 0;
}
