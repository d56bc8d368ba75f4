// Benchmark of the exact convex hull: 10^6 random integer points in a cube and 2 x 10^5 integer
// points on a sphere, ours beside qhull's qconvex on the same points in the same run. Ours is
// the wall time of CH3D on points already in memory (the best of several runs, on the
// machine's threads and on one); qhull's is the CPU time it reports for the hull after reading
// its input (the best of several runs), and beside it the CPU time of the whole qconvex
// process, input parsing included. Prints seconds, points per second and qhull's time over
// ours (above 1: ours is faster), with the vertex and facet counts of both as a check.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "hull/ch3d.h"

namespace {

constexpr int kRuns = 5;

struct Points {
    std::vector<int32_t> x, y, z;
    size_t size() const { return x.size(); }
};

Points cube(size_t n, int32_t half, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int32_t> d(-half, half);
    Points p;
    for (size_t i = 0; i < n; ++i) {
        p.x.push_back(d(rng));
        p.y.push_back(d(rng));
        p.z.push_back(d(rng));
    }
    return p;
}

Points sphere(size_t n, double radius, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> d(0.0, 1.0);
    Points p;
    while (p.size() < n) {
        const double a = d(rng), b = d(rng), c = d(rng);
        const double length = std::sqrt(a * a + b * b + c * c);
        if (length == 0) continue;
        p.x.push_back(int32_t(std::lround(a / length * radius)));
        p.y.push_back(int32_t(std::lround(b / length * radius)));
        p.z.push_back(int32_t(std::lround(c / length * radius)));
    }
    return p;
}

struct Ours {
    double seconds;
    uint64_t vertices, faces;
};

Ours run_ours(const Points& p, unsigned threads) {
    auto state = ch3d_alloc(p.size());
    state->max_threads = threads;
    Ours best{1e30, 0, 0};
    for (int r = 0; r < kRuns; ++r) {
        std::copy(p.x.begin(), p.x.end(), state->x.get());
        std::copy(p.y.begin(), p.y.end(), state->y.get());
        std::copy(p.z.begin(), p.z.end(), state->z.get());
        const auto start = std::chrono::steady_clock::now();
        CH3D(*state, p.size(), 0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best.seconds = std::min(best.seconds, took.count());
        best.vertices = state->hull_vertices;
        best.faces = state->hull_faces;
    }
    return best;
}

struct Peer {
    double hull_seconds, process_seconds;
    long vertices, facets;
};

// qconvex on the points, through a file in its input format; false when the file cannot be
// written or qconvex reports no time.
bool run_qconvex(const Points& p, const std::string& dir, Peer* peer) {
    const std::string input = dir + "/points.txt", output = dir + "/summary.txt";
    {
        std::ofstream out(input);
        out << "3\n" << p.size() << "\n";
        for (size_t i = 0; i < p.size(); ++i)
            out << p.x[i] << ' ' << p.y[i] << ' ' << p.z[i] << '\n';
        if (!out) return false;
    }
    *peer = Peer{1e30, 0, 0, 0};
    peer->process_seconds = best_seconds(kRuns, [&] {
        run_command("qconvex s < " + input + " > " + output + " 2>&1");
        std::ifstream in(output);
        std::string line;
        while (std::getline(in, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const char* value = line.c_str() + colon + 1;
            if (line.find("CPU seconds to compute hull") != std::string::npos)
                peer->hull_seconds = std::min(peer->hull_seconds, std::atof(value));
            if (line.find("Number of vertices") != std::string::npos)
                peer->vertices = std::atol(value);
            if (line.find("Number of facets") != std::string::npos) peer->facets = std::atol(value);
        }
    });
    return peer->hull_seconds < 1e30;
}

void report(const char* name, const Points& p, const std::string& dir) {
    const unsigned threads = std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
    const Ours all = run_ours(p, 0);
    const Ours one = run_ours(p, 1);
    const double n = double(p.size());
    std::printf("%s: %zu points\n", name, p.size());
    std::printf("  ours, %2u threads : %8.4f s  %12.0f points/s  (%llu vertices, %llu faces)\n",
                threads, all.seconds, n / all.seconds, (unsigned long long)all.vertices,
                (unsigned long long)all.faces);
    std::printf("  ours,  1 thread  : %8.4f s  %12.0f points/s\n", one.seconds, n / one.seconds);
    Peer peer;
    if (!run_qconvex(p, dir, &peer)) {
        std::printf("  qconvex          : not available\n");
        return;
    }
    std::printf("  qconvex hull     : %8.4f s  %12.0f points/s  (%ld vertices, %ld facets)\n",
                peer.hull_seconds, n / peer.hull_seconds, peer.vertices, peer.facets);
    std::printf("  qconvex process  : %8.4f s  (CPU, reading its input included)\n",
                peer.process_seconds);
    std::printf("  ratio qhull/ours : %.2f (%u threads), %.2f (1 thread)\n",
                peer.hull_seconds / all.seconds, threads, peer.hull_seconds / one.seconds);
}

}  // namespace

int main() {
    char pattern[] = "/tmp/hull_bench_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    report("cube of side 2 x 10^6", cube(1000000, 1000000, 1), dir);
    report("sphere of radius 10^6", sphere(200000, 1e6, 2), dir);
    std::remove((std::string(dir) + "/points.txt").c_str());
    std::remove((std::string(dir) + "/summary.txt").c_str());
    rmdir(dir);
    return 0;
}
