// img_print_page: one grey, palette or RGB TIFF as a one-page PostScript program on the
// standard output, at the given resolution and centred on the page, as 8-bit grey or 24-bit
// colour samples in hexadecimal. The plain build shows the image upright; the rotated build
// (PAGE_ROTATED) turns it a quarter turn counterclockwise, so that a landscape image fills a
// portrait page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "color_image.h"
#include "error/error.h"
#include "page_layout.h"
#include "platform/worker_pool.h"
#include "text/numbers.h"
#include "tiff/tiff_read_color.h"

#ifndef PAGE_ROTATED
#define PAGE_ROTATED 0
#endif

namespace {

// Image operator strings hold at most 65535 bytes: a wider row is handed over in equal
// pieces of whole pixels, each piece a divisor of the row so that the data end exactly.
int64_t string_length(int64_t width, int64_t bytes_per_pixel) {
    int64_t pixels = width;
    for (int64_t parts = 1; pixels * bytes_per_pixel > 65535; ++parts)
        if (width % parts == 0) pixels = width / parts;
    return pixels * bytes_per_pixel;
}

// The sample bytes of the page: the pixels in row order, one byte each for a grey image, red,
// green and blue for a colour one.
struct PageSamples {
    const uint16_t* planes[3];
    int channels;
    size_t pixels;
};

// Writes the sample bytes as two lowercase hexadecimal digits each, 72 digits (36 bytes) to a
// line over the whole image, the last line also ended. Blocks of whole lines are encoded on
// several threads and written in order, so the text is the same as one written byte by byte.
void write_hex_lines(const PageSamples& samples) {
    static const char digits[] = "0123456789abcdef";
    char pairs[256][2];
    for (int b = 0; b < 256; ++b) pairs[b][0] = digits[b >> 4], pairs[b][1] = digits[b & 15];
    // A line holds 36 grey or 12 colour pixels, so blocks of whole lines hold whole pixels.
    constexpr size_t kLineBytes = 36, kBlockBytes = kLineBytes * 8192;
    const size_t channels = size_t(samples.channels), line_pixels = kLineBytes / channels;
    const size_t block_pixels = kBlockBytes / channels;
    const size_t blocks = (samples.pixels + block_pixels - 1) / block_pixels;
    WorkerPool pool;
    const size_t batch = 4 * pool.size();
    std::vector<std::vector<char>> text(batch, std::vector<char>(kBlockBytes / kLineBytes * (2 * kLineBytes + 1)));
    std::vector<size_t> used(batch);
    for (size_t first = 0; first < blocks; first += batch) {
        const size_t count = std::min(batch, blocks - first);
        pool.run(int64_t(count), [&](int64_t j, unsigned) {
            const size_t begin = (first + size_t(j)) * block_pixels;
            const size_t end = std::min(samples.pixels, begin + block_pixels);
            char* out = text[size_t(j)].data();
            for (size_t line = begin; line < end; line += line_pixels) {
                const size_t stop = std::min(end, line + line_pixels);
                for (size_t i = line; i < stop; ++i)
                    for (size_t c = 0; c < channels; ++c) {
                        std::memcpy(out, pairs[uint8_t(samples.planes[c][i])], 2);
                        out += 2;
                    }
                *out++ = '\n';
            }
            used[size_t(j)] = size_t(out - text[size_t(j)].data());
        });
        for (size_t j = 0; j < count; ++j)
            if (std::fwrite(text[j].data(), 1, used[j], stdout) != used[j])
                fatal_error("standard output : file not stored.");
    }
}

int print_page(int argc, char** argv) {
    if (argc < 3 || argc > 6) fatal_error("usage : img_print_page TIFF DPI|(xDPI yDPI) {width height}");
    int32_t W = 0, H = 0, bits = 0;
    ImageRows red, green, blue;
    read_tiff_rgb(argv[1], &W, &H, &bits, &red, &green, &blue, nullptr);
    const bool two_dpis = argc == 4 || argc == 6;
    const double xdpi = lenient_real(argv[2]), ydpi = two_dpis ? lenient_real(argv[3]) : xdpi;
    if (!(xdpi > 0) || !(ydpi > 0) || !std::isfinite(xdpi) || !std::isfinite(ydpi))
        fatal_error("bad imaging DPI.");
    const double pw = W * 72 / xdpi, ph = H * 72 / ydpi;
    const double ew = PAGE_ROTATED ? ph : pw, eh = PAGE_ROTATED ? pw : ph;
    const PageLayout page = centred_drawing(ew, eh, argc >= 5 ? argv + argc - 2 : nullptr);

    if (bits != 8) scale_planes_8bit(red, green, blue, bits);  // 8-bit samples map onto themselves
    const bool grey = planes_are_grey(red, green, blue);
    const int64_t length = string_length(W, grey ? 1 : 3);
    if (PAGE_ROTATED)
        std::printf("%%!\n%%%%BoundingBox: %lf %lf %lf %lf\n%%\n1 dict begin gsave\n[ 0 %lf %lf 0 %lf %lf ] concat\n"
                    "/HS %d string def\n%d %d 8 [ %d 0 0 %d 0 0 ]\n{ currentfile HS readhexstring pop } bind\n",
                    page.x1, page.y1, page.x2, page.y2, pw, ph, page.x1, page.y1, int(length), W, H, W, H);
    else
        std::printf("%%!\n%%%%BoundingBox: %lf %lf %lf %lf\n%%\n1 dict begin gsave\n[ %lf 0 0 %lf %lf %lf ] concat\n"
                    "/HS %d string def\n%d %d 8 [ %d 0 0 %d 0 0 ]\n{ currentfile HS readhexstring pop } bind\n",
                    page.x1, page.y1, page.x2, page.y2, pw, -ph, page.x1, page.y2, int(length), W, H, W, H);
    std::fputs(grey ? "image\n" : "false 3 colorimage\n", stdout);
    const int channels = grey ? 1 : 3;
    write_hex_lines({{red.data(), green.data(), blue.data()}, channels, red.size()});
    std::fputs("grestore end\n", stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(print_page, argc, argv, "memory allocation error.");
}
