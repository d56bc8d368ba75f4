// Benchmark of the TIFF LZW codec: decodes and encodes a 4096 x 4096 16-bit image (a smooth
// CT-like slice with noise) and an 8-bit label image, ours beside libtiff's tiffcp doing the
// same work in the same run. Decode: LZW file to an uncompressed file (the 8-bit image through
// the 8-bit reader and writer, as 8-bit callers take it); encode: uncompressed file to an LZW
// file. Prints
// MB/s of image data (32 MiB) for both, from the CPU time (user + system) of the best of
// several runs, so that other work on the machine disturbs the figures little, and the ratio.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "bench_timing.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

constexpr int kSize = 4096;
constexpr int kRuns = 5;

// An 8-bit label image of the same slice (a few flat regions), where LZW strings are long.
ImageRows labels(const ImageRows& slice) {
    ImageRows image(kSize, kSize);
    for (size_t i = 0; i < image.size(); ++i) image.data()[i] = slice.data()[i] / 6000;
    return image;
}

ImageRows phantom() {
    ImageRows image(kSize, kSize);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 40.0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            double dx = (x - kSize / 2) / double(kSize), dy = (y - kSize / 2) / double(kSize);
            double r = std::sqrt(dx * dx + dy * dy);
            double value = r < 0.45 ? 20000 + 8000 * std::cos(12 * dx) * std::sin(9 * dy) : 1000;
            image.at(x, y) = static_cast<uint16_t>(std::clamp(value + noise(random), 0.0, 65535.0));
        }
    return image;
}

struct Figures {
    double decode, encode, decode_only, decode8_only, encode_only, tiffcp_decode, tiffcp_encode;
};

// LZW file to uncompressed file, in 8-bit samples for 8-bit images.
void decode_file(const std::string& lzw, const std::string& out, int bits) {
    if (bits == 8) {
        ImageRows8 back;
        read_tiff8(lzw, nullptr, nullptr, nullptr, &back, nullptr);
        write_tiff_uncompressed_u8(out, kSize, kSize, bits, back);
    } else {
        write_tiff_uncompressed(out, kSize, kSize, bits, read_tiff_image(lzw));
    }
}

Figures measure(const ImageRows& image, int bits, const std::string& dir) {
    const std::string raw = dir + "/bench_raw.tif", lzw = dir + "/bench_lzw.tif";
    const std::string out = dir + "/bench_out.tif";
    write_tiff_uncompressed(raw, kSize, kSize, bits, image);
    write_tiff(lzw, kSize, kSize, bits, image);
    Figures f;
    f.decode = best_seconds(kRuns, [&] { decode_file(lzw, out, bits); });
    f.encode = best_seconds(kRuns, [&] {
        ImageRows back = read_tiff_image(raw);
        write_tiff(out, kSize, kSize, bits, back);
    });
    f.decode_only = best_seconds(kRuns, [&] { read_tiff_image(lzw); });
    f.decode8_only = bits == 8 ? best_seconds(kRuns, [&] {
        ImageRows8 back;
        read_tiff8(lzw, nullptr, nullptr, nullptr, &back, nullptr);
    })
                               : 0;
    f.encode_only = best_seconds(kRuns, [&] { write_tiff(out, kSize, kSize, bits, image); });
    f.tiffcp_decode =
        best_seconds(kRuns, [&] { run_command("tiffcp -c none " + lzw + " " + out); });
    f.tiffcp_encode =
        best_seconds(kRuns, [&] { run_command("tiffcp -c lzw " + raw + " " + out); });
    for (const std::string& path : {raw, lzw, out}) std::remove(path.c_str());
    return f;
}

void report(const char* title, int bits, const Figures& f) {
    const double megabytes = double(bits / 8) * kSize * kSize / (1 << 20);
    std::printf("%s: %dx%d %d-bit (%.0f MiB), MB/s of CPU time, best of %d\n", title, kSize,
                kSize, bits, megabytes, kRuns);
    std::printf("  %-32s %10s %10s %8s\n", "", "ours", "tiffcp", "ratio");
    std::printf("  %-32s %10.1f %10.1f %8.2f\n", "decode (LZW file -> raw file)",
                megabytes / f.decode, megabytes / f.tiffcp_decode, f.tiffcp_decode / f.decode);
    std::printf("  %-32s %10.1f %10.1f %8.2f\n", "encode (raw file -> LZW file)",
                megabytes / f.encode, megabytes / f.tiffcp_encode, f.tiffcp_encode / f.encode);
    std::printf("  ours alone: read_tiff %.1f MB/s, ", megabytes / f.decode_only);
    if (f.decode8_only > 0) std::printf("read_tiff8 %.1f MB/s, ", megabytes / f.decode8_only);
    std::printf("write_tiff %.1f MB/s\n", megabytes / f.encode_only);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    ImageRows slice = phantom();
    report("CT slice", 16, measure(slice, 16, dir));
    report("label image", 8, measure(labels(slice), 8, dir));
    return 0;
}
