// Benchmark of the bit-packed erosion of the stack programs: 10 layers of erosion with the
// six face neighbours of a 1024 x 1024 x 512 object (an ellipsoid bored through by channels
// along two axes), ours on a BitPlaneVolume beside scipy.ndimage.binary_erosion with
// iterations=10 on the same object in the same run (bench/morph_scipy.py). Prints voxels per
// second (volume voxels times layers over the best wall-clock time of a few runs) for both,
// the ratio, and the survivors of both, which must agree. Usage: morph [width height depth].
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bit_morphology.h"
#include "bit_plane_volume.h"

namespace {

constexpr int kLayers = 10;
constexpr int kRuns = 3;
constexpr int kPeerRuns = 2;

// The object of morph_scipy.py, voxel for voxel.
bool inside(int x, int y, int z, int w, int h, int d) {
    const double cx = w / 2.0, cy = h / 2.0, cz = d / 2.0;
    const double ex = (x - cx) / (0.47 * w), ey = (y - cy) / (0.47 * h),
                 ez = (z - cz) / (0.47 * d);
    if (ex * ex + ey * ey + ez * ez > 1) return false;
    const int ax = x % 64 - 32, ay = y % 64 - 32;
    if (ax * ax + ay * ay < 100) return false;
    const int by = y % 48 - 24, bz = z % 48 - 24;
    return by * by + bz * bz >= 49;
}

uint64_t survivors(const BitPlaneVolume& volume) {
    uint64_t count = 0;
    for (size_t i = 0; i < volume.word_count(); ++i)
        count += static_cast<uint64_t>(__builtin_popcount(volume.data()[i]));
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    int w = 1024, h = 1024, d = 512;
    if (argc == 4) {
        w = std::atoi(argv[1]);
        h = std::atoi(argv[2]);
        d = std::atoi(argv[3]);
    }
    BitPlaneVolume volume(w, h, d);
    VoxelBox box;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (inside(x, y, z, w, h, d)) {
                    volume.set(x, y, z);
                    box.widen(x, y, z);
                }
    const std::vector<uint16_t> start(volume.data(), volume.data() + volume.word_count());
    BitMorphology morphology(volume, "no allocatable memory for last.");

    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        std::copy(start.begin(), start.end(), volume.data());
        VoxelBox current = box;
        const auto t0 = std::chrono::steady_clock::now();
        for (int layer = 0; layer < kLayers; ++layer) morphology.erode(volume, current);
        const std::chrono::duration<double> t = std::chrono::steady_clock::now() - t0;
        best = std::min(best, t.count());
    }
    const uint64_t ours_left = survivors(volume);

    const std::string command = std::string("/usr/bin/python3 ") + SCIPY_SCRIPT + " " +
                                std::to_string(w) + " " + std::to_string(h) + " " +
                                std::to_string(d) + " " + std::to_string(kLayers) + " " +
                                std::to_string(kPeerRuns);
    std::FILE* peer = popen(command.c_str(), "r");
    double peer_seconds = 0;
    unsigned long long peer_left = 0;
    const bool peer_ok = peer && std::fscanf(peer, "%lf %llu", &peer_seconds, &peer_left) == 2;
    if (peer) pclose(peer);

    const double voxels = double(w) * h * d * kLayers;
    std::printf("erosion, %d layers of a %d x %d x %d object\n", kLayers, w, h, d);
    std::printf("ours   %10.3f s  %8.1f Mvoxel/s  survivors %llu\n", best, voxels / best / 1e6,
                static_cast<unsigned long long>(ours_left));
    if (!peer_ok) {
        std::printf("scipy  not run (%s)\n", command.c_str());
        return 1;
    }
    std::printf("scipy  %10.3f s  %8.1f Mvoxel/s  survivors %llu\n", peer_seconds,
                voxels / peer_seconds / 1e6, peer_left);
    std::printf("ratio  %.1f x (target 10 x)%s\n", peer_seconds / best,
                ours_left == peer_left ? "" : "  SURVIVORS DIFFER");
    return ours_left == peer_left ? 0 : 1;
}
