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
#include "resample_args.h"
#include "tiff/tiff_write.h"
#ifdef CHROMA_RESULT
#include "color_image.h"
#include "tiff/tiff_read_color.h"
#else
#include "tiff/tiff_read.h"
#endif

namespace {

#ifdef CHROMA_RESULT
constexpr int kPlanes = 3;
constexpr const char* kUsage =
    "usage : chroma_enlarge_replicate orgTIFF Bxy newTIFF\n"
    "        chroma_enlarge_replicate orgTIFF Bx By newTIFF";
#else
constexpr int kPlanes = 1;
constexpr const char* kUsage =
    "usage : img_enlarge_replicate orgTIFF Bxy newTIFF\n"
    "        img_enlarge_replicate orgTIFF Bx By newTIFF";
#endif

using Planes = std::array<ImageRows, kPlanes>;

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
    Planes planes;
#ifdef CHROMA_RESULT
    read_tiff_rgb(argv[1], &width, &height, &bits, &planes[0], &planes[1], &planes[2], nullptr);
#else
    read_tiff(argv[1], &width, &height, &bits, &planes[0], nullptr);
#endif
    const int64_t bx = read_block_count(argv[2]);
    const int64_t by = argc == 5 ? read_block_count(argv[3]) : bx;
    const int32_t out_width = resampled_size(double(width) * double(bx));
    [[maybe_unused]] const int32_t out_height = resampled_size(double(height) * double(by));

#ifdef CHROMA_RESULT
    scale_planes_8bit(planes[0], planes[1], planes[2], bits);
#endif
    Planes output;
    for (int c = 0; c < kPlanes; ++c) {
        output[size_t(c)] = widen_rows(planes[size_t(c)], int32_t(bx), out_width);
        planes[size_t(c)] = ImageRows();
    }
#ifdef CHROMA_RESULT
    write_grey_or_rgb(argv[argc - 1], output[0], output[1], output[2], int32_t(by));
#else
    write_tiff_repeated(argv[argc - 1], out_width, out_height, bits, output[0], int32_t(by));
#endif
    return 0;
}
