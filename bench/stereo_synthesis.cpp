// Views per second of the turned-view synthesis alone: one frame and Z-buffer (paths on the
// command line, z1 and unit after them) turned to `count` angles between -10 and 10 degrees,
// in memory, without reading or writing files inside the timed loop.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "rotated_view.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: stereo_synthesis frame.tif zbuffer.tif z1 unit count\n");
        return 1;
    }
    RgbPlanes frame;
    int32_t w = 0, h = 0, bits = 0;
    read_tiff_rgb(argv[1], &w, &h, &bits, &frame.red, &frame.green, &frame.blue, nullptr);
    ImageRows zbuffer = read_tiff_image(argv[2]);
    std::optional<std::string> no_lines;
    ViewSource source{&zbuffer, &frame, &no_lines, std::atof(argv[3]), std::atof(argv[4])};
    int count = std::atoi(argv[5]);
    ImageRows depth(w, h);
    RgbPlanes out(w, h);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        render_rotated_view(source, -10.0 + 20.0 * i / count, {255, 255, 255}, depth, out);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.1f\n", count / seconds);
    return 0;
}
