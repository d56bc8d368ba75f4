// Benchmark of the GIF writers, ours beside Pillow's GIF writer on the same data in the same
// run: a 1024 x 1024 8-bit index image (a noisy CT-like slice with a grey table), and a
// 100-frame 512 x 512 RGB animation (a shaded ball moving over a colour gradient, well over
// 256 colours per frame, so every frame is colour-reduced). Prints frames per second from the
// CPU time of the best of several runs, for both, and the ratio.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "gif/gif_frame.h"
#include "gif/gif_write.h"

namespace {

// Both inputs are built in memory from fixed formulas and a fixed seed. Each of our writers is
// then timed writing to /dev/null, and a generated Python script times Pillow on raw copies of the
// same pixels. Those raw files join the two sides: store writes them before the timing,
// pillow_seconds has the script read them, and main deletes them afterwards. A timing covers a
// whole task, one image or all 100 frames, and row turns it into a rate.
constexpr int kIndexSize = 1024;
constexpr int kFrameSize = 512;
constexpr int kFrames = 100;
// Also passed to the script, so both sides take the best of the same number of runs.
constexpr int kRuns = 3;

// The noise is drawn pixel by pixel in row order from a fixed seed, so the picture repeats from
// run to run; swapping the loops would change it.
ImageRows8 index_image() {
    ImageRows8 image(kIndexSize, kIndexSize);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int y = 0; y < kIndexSize; ++y)
        for (int x = 0; x < kIndexSize; ++x) {
            // Offsets run from -0.5 to just under 0.5, so the test r < 0.45 below selects a disc
            // about 461 pixels in radius.
            double dx = (x - kIndexSize / 2) / double(kIndexSize);
            double dy = (y - kIndexSize / 2) / double(kIndexSize);
            double r = std::sqrt(dx * dx + dy * dy);
            double value = r < 0.45 ? 140 + 50 * std::cos(12 * dx) * std::sin(9 * dy) : 20;
            // The noise is unbounded, and casting a double that does not fit into uint8_t is
            // undefined, so the clamp has to come before the cast.
            image.at(x, y) = static_cast<uint8_t>(std::clamp(value + noise(random), 0.0, 255.0));
        }
    return image;
}

struct Frame {
    ImageRows8 red, green, blue;
};

// All frames are held at once, 100 x 3 x 512 x 512 bytes or about 79 MB, which keeps their
// generation out of the timed loops.
std::vector<Frame> animation() {
    std::vector<Frame> frames;
    for (int k = 0; k < kFrames; ++k) {
        Frame f{ImageRows8(kFrameSize, kFrameSize), ImageRows8(kFrameSize, kFrameSize),
                ImageRows8(kFrameSize, kFrameSize)};
        // 100 steps of 0.0628 radians make about one full turn. The centre stays within 136 to
        // 376, so a ball of radius 110 reaches from 26 to 486 and is not cut off by the frame
        // edge.
        const double cx = 256 + 120 * std::cos(k * 0.0628), cy = 256 + 120 * std::sin(k * 0.0628);
        for (int y = 0; y < kFrameSize; ++y)
            for (int x = 0; x < kFrameSize; ++x) {
                double dx = (x - cx) / 110, dy = (y - cy) / 110, d = dx * dx + dy * dy;
                double r, g, b;
                // Inside the ball 1 - d is positive, so the square root is real. The light stays
                // just below 1, which keeps red under 230 and lets the casts below do without a
                // clamp.
                if (d < 1) {
                    double facing = -0.5 * dx - 0.5 * dy + 0.7 * std::sqrt(1 - d);
                    double light = 0.2 + 0.8 * std::max(0.0, facing);
                    r = 230 * light, g = 160 * light, b = 90 * light;
                } else {
                    // At x = 511 red is 255.5, which the cast truncates to 255; blue stays between
                    // 64 and 192. The 4 * k term makes the background move too, so no region is
                    // simply repeated from frame to frame.
                    r = x / 2.0, g = y / 2.0, b = 128 + 64 * std::sin((x + y + 4 * k) / 40.0);
                }
                f.red.at(x, y) = uint8_t(r);
                f.green.at(x, y) = uint8_t(g);
                f.blue.at(x, y) = uint8_t(b);
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

// Writes the planes back to back with no header, so the reader must already know the sizes and the
// order. A file that cannot be opened ends the benchmark.
void store(const std::string& path, const std::vector<const ImageRows8*>& planes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) { std::perror(path.c_str()); std::exit(1); }
    for (const ImageRows8* plane : planes) std::fwrite(plane->data(), 1, plane->size(), file);
    std::fclose(file);
}

// Runs the Pillow side on the raw planes; it prints the best CPU seconds of each task.
std::vector<double> pillow_seconds(const std::string& dir) {
    // The script builds its images before the clock starts and saves to memory, so only Pillow's
    // encoding is timed. It prints two lines, the index image first and the animation second.
    const std::string script = R"(
import io, sys, time
import numpy as np
from PIL import Image
d = sys.argv[1]
runs, n, s, frames = (int(v) for v in sys.argv[2:6])
def best(work):
    times = []
    for _ in range(runs):
        start = time.process_time(); work(); times.append(time.process_time() - start)
    return min(times)
index = Image.frombytes("P", (n, n), open(d + "/index.raw", "rb").read())
index.putpalette(bytes(v for i in range(256) for v in (i, i, i)))
raw = np.fromfile(d + "/frames.raw", dtype=np.uint8).reshape(frames, 3, s, s)
images = [Image.fromarray(np.ascontiguousarray(f.transpose(1, 2, 0)), "RGB") for f in raw]
print(best(lambda: index.save(io.BytesIO(), "GIF")))
print(best(lambda: images[0].save(io.BytesIO(), "GIF", save_all=True, append_images=images[1:])))
)";
    const std::string script_path = dir + "/gif_bench_pillow.py", out_path = dir + "/pillow.txt";
    std::FILE* file = std::fopen(script_path.c_str(), "w");
    std::fputs(script.c_str(), file);
    std::fclose(file);
    // The order of the arguments must match the script: directory, runs, index size, frame size,
    // frame count.
    const std::string command = "/usr/bin/python3 " + script_path + " " + dir + " " +
                                std::to_string(kRuns) + " " + std::to_string(kIndexSize) + " " +
                                std::to_string(kFrameSize) + " " + std::to_string(kFrames) + " > " +
                                out_path;
    run_command(command);
    std::vector<double> seconds;
    file = std::fopen(out_path.c_str(), "r");
    // Reading stops at the first text that is not a number or at the end of the file, so the
    // caller checks how many figures arrived.
    for (double value; std::fscanf(file, "%lf", &value) == 1;) seconds.push_back(value);
    std::fclose(file);
    for (const std::string& path : {script_path, out_path}) std::remove(path.c_str());
    return seconds;
}

// Both times are seconds for all the frames together: 100 frames in 2 s against 5 s print 50.0,
// 20.0 and a ratio of 2.50. Without a positive peer time the last two columns stay blank, which
// avoids dividing by zero.
void row(const char* name, double frames, double ours, double peer) {
    if (peer > 0)
        std::printf("  %-54s %10.1f %10.1f %8.2f\n", name, frames / ours, frames / peer,
                    peer / ours);
    else
        std::printf("  %-54s %10.1f %10s %8s\n", name, frames / ours, "", "");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const ImageRows8 index = index_image();
    const std::vector<Frame> frames = animation();
    store(dir + "/index.raw", {&index});
    std::vector<const ImageRows8*> planes;
    // Red, green, blue for each frame in turn is the layout the script's reshape(frames, 3, s, s)
    // expects. The pointers refer into frames, which must not change while they are in use.
    for (const Frame& f : frames) planes.insert(planes.end(), {&f.red, &f.green, &f.blue});
    store(dir + "/frames.raw", planes);

    GifColorTable grey;
    for (int i = 0; i < 256; ++i) grey.red[i] = grey.green[i] = grey.blue[i] = uint8_t(i);
    std::FILE* sink = std::fopen("/dev/null", "wb");
    // One lambda times both variants: the flag picks the plain or the checked functions, which the
    // conditional operator allows because their signatures match.
    auto index_run = [&](bool checked) {
        return best_seconds(kRuns, [&] {
            (checked ? write_gif_header_checked : write_gif_header)(sink, kIndexSize, kIndexSize,
                                                                    &grey);
            (checked ? write_gif_image_checked : write_gif_image)(sink, 0, 0, nullptr, index);
            write_gif_trailer(sink);
            std::fflush(sink);
        });
    };
    using FrameWriter = void (*)(std::FILE*, int32_t, int32_t, const ImageRows8&,
                                 const ImageRows8&, const ImageRows8&);
    // The writers share one signature, so the header, trailer and flush around them are identical
    // and the figures differ only by the writer.
    auto animation_run = [&](FrameWriter writer) {
        return best_seconds(kRuns, [&] {
            write_gif_header(sink, kFrameSize, kFrameSize, nullptr);
            for (const Frame& f : frames) writer(sink, 0, 0, f.red, f.green, f.blue);
            write_gif_trailer(sink);
            std::fflush(sink);
        });
    };
    const double index_plain = index_run(false), index_checked = index_run(true);
    const double lut = animation_run(write_gif_image_lut);
    // This needs the stream, so it comes before fclose; it runs once after all the repeats and is
    // not part of the timing.
    close_gif_lut(sink);
    const double rgb = animation_run(write_gif_image_rgb);
    const double checked = animation_run(write_gif_image_rgb_checked);
    std::fclose(sink);
    const std::vector<double> pillow = pillow_seconds(dir);
    for (const char* name : {"/index.raw", "/frames.raw"}) std::remove((dir + name).c_str());
    // Both pillow[0] and pillow[1] are read below, so exactly two figures are required.
    if (pillow.size() != 2) {
        std::fprintf(stderr, "no figures from Pillow\n");
        return 1;
    }

    std::printf("GIF writers: frames per second of CPU time, best of %d, beside Pillow\n", kRuns);
    std::printf("  %-54s %10s %10s %8s\n", "", "ours", "Pillow", "ratio");
    row("1024x1024 index image, write_gif_image", 1, index_plain, pillow[0]);
    row("1024x1024 index image, write_gif_image_checked", 1, index_checked, pillow[0]);
    row("100 x 512x512 RGB frames, write_gif_image_lut", kFrames, lut, pillow[1]);
    row("100 x 512x512 RGB frames, write_gif_image_rgb", kFrames, rgb, pillow[1]);
    row("100 x 512x512 RGB frames, write_gif_image_rgb_checked", kFrames, checked, pillow[1]);
    return 0;
}
