// img_print_page: one grey, palette or RGB TIFF as a one-page PostScript program on the
// standard output, at the given resolution and centred on the page, as 8-bit grey or 24-bit
// colour samples in hexadecimal. The plain build shows the image upright; the rotated build
// (PAGE_ROTATED) turns it a quarter turn counterclockwise, so that a landscape image fills a
// portrait page.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "color_image.h"
#include "error/error.h"
#include "page_layout.h"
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

// Writes the samples as two lowercase hexadecimal digits each, 72 digits to a line over the
// whole image, the last line also ended.
class HexWriter {
public:
    void put(uint8_t byte) {
        static const char digits[] = "0123456789abcdef";
        buffer_.push_back(digits[byte >> 4]);
        buffer_.push_back(digits[byte & 15]);
        if ((digits_ += 2) == 72) {
            buffer_.push_back('\n');
            digits_ = 0;
        }
        if (buffer_.size() >= (1 << 20)) flush();
    }
    void finish() {
        if (digits_) buffer_.push_back('\n');
        flush();
    }

private:
    void flush() {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), stdout) != buffer_.size())
            fatal_error("standard output : file not stored.");
        buffer_.clear();
    }
    std::string buffer_;
    int digits_ = 0;
};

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

    scale_planes_8bit(red, green, blue, bits);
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
    HexWriter hex;
    for (int32_t y = 0; y < H; ++y) {
        const uint16_t *r = red.row(y), *g = green.row(y), *b = blue.row(y);
        for (int32_t x = 0; x < W; ++x) {
            hex.put(uint8_t(r[x]));
            if (grey) continue;
            hex.put(uint8_t(g[x]));
            hex.put(uint8_t(b[x]));
        }
    }
    hex.finish();
    std::fputs("grestore end\n", stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(print_page, argc, argv, "memory allocation error.");
}
