// Where the time of a single-threaded threshold view frame goes: the face sweeps (solid bits,
// face planes, triangulation and triangle set-up) measured by drawing into a frame of 2 x 2
// pixels, where hardly a pixel is rastered; the raster as the rest of the drawing into the full
// frame; shading, box and extent; and the GIF image. The stack and the views are those of the
// solo build: one threshold, azimuth stepping by 10 degrees at elevation 30.
//
//     threshold_views_split directory nameFile threshold frames size
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "error/error.h"
#include "gif/gif_frame.h"
#include "gif/gif_write.h"
#include "lists/slice_list.h"
#include "render/color_file.h"
#include "render/slice_volume.h"
#include "render/view_frame.h"
#include "views/common/face_sweep.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) fatal_error("usage : threshold_views_split directory nameFile t frames size");
    SliceList list = read_slice_list(argv[1], argv[2]);
    const int t = std::atoi(argv[3]), frames = std::atoi(argv[4]), size = std::atoi(argv[5]);
    const int32_t X = list.max_width, Y = list.max_height, Z = int32_t(list.count());
    ValueColorTable table;
    std::fill(table.state.begin(), table.state.end(), uint8_t(1));
    ObjectBox box = ObjectBox::empty(X, Y, Z);
    const SliceVolume volume = load_slice_volume(std::move(list.paths), X, Y, Z,
                                                 table.state.data(), box);
    for (size_t v = 0; v < table.state.size(); ++v) table.state[v] = int(v) >= t ? 2 : 1;
    const ThresholdVoxels<uint16_t> voxels{&volume, &table};
    FaceSweepScene scene;
    scene.box = box;
    scene.solid = {255, 255, 255};
    FaceSweeps sweeps(X, Y, Z, false, false);
    auto frame = view_frame_new(size, 0, 0, 0, X, Y, Z);
    auto tiny = view_frame_new(2, 0, 0, 0, X, Y, Z);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!frame || !tiny || !sink) fatal_error("set-up failed.");
    double sweep = 0, draw = 0, finish = 0, gif = 0;
    for (int i = 0; i < frames; ++i) {
        const double az = 10.0 * i, el = 30;
        view_frame_begin(*tiny, az, el, 255, 255, 255);
        auto start = std::chrono::steady_clock::now();
        sweeps.draw(voxels, scene, *tiny);
        sweep += seconds_since(start);
        view_frame_begin(*frame, az, el, 255, 255, 255);
        start = std::chrono::steady_clock::now();
        sweeps.draw(voxels, scene, *frame);
        draw += seconds_since(start);
        start = std::chrono::steady_clock::now();
        view_frame_shade(*frame, az, el, 1, 1);
        view_frame_box(*frame, 0, 0, 0);
        const FrameExtent e = view_frame_extent(*frame);
        finish += seconds_since(start);
        start = std::chrono::steady_clock::now();
        if (e.grey) write_gif_image(sink, 0, 0, nullptr, frame->red);
        else write_gif_image_lut(sink, 0, 0, frame->red, frame->green, frame->blue);
        gif += seconds_since(start);
    }
    std::fclose(sink);
    const double n = frames;
    std::printf("solo frame split (ms per frame): sweep %.1f  raster %.1f  shade+box+extent %.1f"
                "  GIF %.1f  total %.1f\n",
                1e3 * sweep / n, 1e3 * (draw - sweep) / n, 1e3 * finish / n, 1e3 * gif / n,
                1e3 * (draw + finish + gif) / n);
    return 0;
}
