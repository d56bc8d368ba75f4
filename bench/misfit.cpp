// Benchmark of the stack misfit: two 128^3 16-bit stacks (parts of one CT-like volume, the
// second shifted by (3, 5, 2) voxels) compared over a +-16 voxel box of displacements by
// vol_misfit_direct and by the out-of-core vol_misfit_fft_disk, beside numpy's in-memory FFT
// correlation of the same stacks (bench/misfit_numpy.py) in the same run. Prints wall-clock
// seconds (the best of several runs) and CPU seconds of each, the ratio of ours to numpy's,
// and the largest difference between the three results.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tiff/tiff_write.h"

// One noisy volume is generated, and two overlapping cubes are cut from it and saved both as TIFF
// stacks and as raw files. The misfit programs read the stacks and the numpy script reads the raw
// files, each in a child process started by run. The results come back as text files in one
// temporary directory, where values parses them for the comparison. That directory holds
// everything the benchmark writes, so it is removed only after the last file has been read.
extern char** environ;

namespace {

constexpr int kSize = 128;
constexpr int kReach = 16;
// Must be at least the largest offset given to write_part: with 5, the last row read is 127 + 5 =
// 132, inside the 136 of the full volume.
constexpr int kMargin = 8;
constexpr int kRuns = 3;

// The large starting values let the first run replace them through std::min.
struct Timing {
    double wall = 1e30;
    double cpu = 1e30;
};

// The system counts a child here only once it has ended and been waited for, so a difference taken
// around waitpid gives the CPU time of that child.
double children_cpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec * 1e-6;
}

// Runs the argument vector with its standard output in `output`; the best of `runs`.
Timing run(const std::vector<std::string>& args, const std::string& output, int runs) {
    // Wall and CPU minima are kept separately and may come from different runs: 2.0 s wall with
    // 3.0 s CPU, then 2.2 s with 2.8 s, give 2.0 and 2.8.
    Timing best;
    for (int r = 0; r < runs; ++r) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 1 is the child's standard output. O_TRUNC empties the file on each repeat, so
        // it ends up holding the last run alone.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv;
        // The pointers refer to the strings in args, which outlive the child's start; the cast
        // only satisfies the parameter type. The list must end with a null pointer.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const double cpu0 = children_cpu();
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        // posix_spawn does not search PATH, so the first argument has to be a path to the program.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", argv[0]);
            std::exit(1);
        }
        int status = 0;
        // This has to come before children_cpu is read again, since the child's time is not
        // counted until then.
        waitpid(pid, &status, 0);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        posix_spawn_file_actions_destroy(&actions);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "failed: %s\n", argv[0]);
            std::exit(1);
        }
        best.wall = std::min(best.wall, wall);
        best.cpu = std::min(best.cpu, children_cpu() - cpu0);
    }
    return best;
}

// A CT-like volume: nested balls of different densities over a background, with noise.
std::vector<uint16_t> volume(int size) {
    // Stored with x fastest, then y, then z; write_part relies on the same index formula.
    std::vector<uint16_t> v(size_t(size) * size * size);
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 40);
    const double c = size / 2.0;
    for (int z = 0; z < size; ++z)
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const double r = std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c));
                // Later tests override earlier ones, so the dense core replaces the shell around
                // it. The x % 17 term adds a ripple of 0 to 320 to the shell.
                double value = 1000;
                if (r < 0.45 * size) value = 9000 + 20 * (x % 17);
                if (r < 0.2 * size) value = 30000;
                // The distance leaves out z, so this shape is a column through every slice, and it
                // also overrides the balls where they meet.
                const double small = std::hypot(x - 0.3 * size, y - 0.6 * size);
                if (small < 0.08 * size) value = 15000;
                v[(size_t(z) * size + y) * size + x] =
                    uint16_t(std::clamp(value + noise(random), 0.0, 65535.0));
            }
    return v;
}

// Writes the cube at offset (ox, oy, oz) of the volume as a stack and as one raw file.
void write_part(const std::vector<uint16_t>& v, int full, int ox, int oy, int oz,
                const std::string& dir, const std::string& raw) {
    // Voxel (0, 0, 0) of the part is voxel (ox, oy, oz) of the volume, so two parts with different
    // offsets show the same object shifted.
    std::filesystem::create_directories(dir);
    std::ofstream out(raw, std::ios::binary);
    ImageRows slice(kSize, kSize);
    for (int z = 0; z < kSize; ++z) {
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                slice.at(x, y) = v[(size_t(z + oz) * full + (y + oy)) * full + (x + ox)];
        char name[32];
        // Zero padding makes the order of the names the order of the slices.
        std::snprintf(name, sizeof name, "/%03d.tif", z);
        write_tiff(dir + name, kSize, kSize, 16, slice);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint16_t s = slice.at(x, y);
                // The low byte goes first whatever the machine's own byte order: 30000 is 0x7530
                // and is written as 0x30, 0x75.
                const char bytes[2] = {char(s & 0xFF), char(s >> 8)};
                out.write(bytes, 2);
            }
    }
}

// Keeps only the fourth field of each line. The displacements are dropped, so results can be
// compared only if their files list them in the same order.
std::vector<double> values(const std::string& path) {
    std::vector<double> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int dx, dy, dz;
        double value;
        fields >> dx >> dy >> dz >> value;
        out.push_back(value);
    }
    return out;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
    // Lists of different lengths cannot be paired, so infinity is reported instead of a figure
    // that looks like agreement.
    if (a.size() != b.size()) return INFINITY;
    double most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::fabs(a[i] - b[i]));
    return most;
}

}  // namespace

int main() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so pattern
    // holds the real directory name afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bench-misfit-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = pattern;
    const std::string bin = SUITE_BIN_DIR;
    const int full = kSize + kMargin;
    const std::vector<uint16_t> v = volume(full);
    write_part(v, full, 0, 0, 0, dir + "/one", dir + "/one.raw");
    write_part(v, full, 3, 5, 2, dir + "/two", dir + "/two.raw");
    std::filesystem::create_directories(dir + "/scratch");

    const std::string r = std::to_string(kReach);
    // Arguments common to both programs: each stack followed by a dash, then the three lower and
    // the three upper limits of the displacement box. The disk version takes its scratch directory
    // after them.
    const std::vector<std::string> stacks = {dir + "/one", "-", dir + "/two", "-",
                                             "-" + r, "-" + r, "-" + r, r, r, r};
    std::vector<std::string> fft_args = {bin + "/vol_misfit_fft_disk"};
    fft_args.insert(fft_args.end(), stacks.begin(), stacks.end());
    fft_args.push_back(dir + "/scratch");
    std::vector<std::string> direct_args = {bin + "/vol_misfit_direct"};
    direct_args.insert(direct_args.end(), stacks.begin(), stacks.end());

    const Timing fft = run(fft_args, dir + "/fft.txt", kRuns);
    // The direct program runs once, while the transform program gets the best of kRuns.
    const Timing direct = run(direct_args, dir + "/direct.txt", 1);
    const std::string numpy_out = dir + "/numpy_time.txt";
    // Started once because the script receives kRuns and does its own repeats. The figures used
    // are those it prints, so the process timing in peer is set aside.
    const Timing peer = run({"/usr/bin/python3", BENCH_SOURCE_DIR "/misfit_numpy.py",
                             dir + "/one.raw", dir + "/two.raw", std::to_string(kSize), r,
                             dir + "/numpy.txt", std::to_string(kRuns)},
                            numpy_out, 1);
    double numpy_seconds = 0, numpy_cpu = 0;
    int numpy_length = 0;
    {
        std::ifstream in(numpy_out);
        in >> numpy_seconds >> numpy_cpu >> numpy_length;
    }
    (void)peer;
    const std::vector<double> ours = values(dir + "/fft.txt");
    std::printf("misfit of two %d^3 stacks over +-%d voxels (%zu displacements)\n", kSize, kReach,
                ours.size());
    std::printf("  vol_misfit_direct    %8.3f s wall %8.3f s CPU\n", direct.wall, direct.cpu);
    std::printf("  vol_misfit_fft_disk  %8.3f s wall %8.3f s CPU  (transform length 256, out of core)\n",
                fft.wall, fft.cpu);
    std::printf("  numpy FFT (memory)   %8.3f s wall %8.3f s CPU  (transform length %d, in memory)\n",
                numpy_seconds, numpy_cpu, numpy_length);
    // Below 1 ours is faster; 3 s against numpy's 2 s would print 1.50.
    std::printf("  ratio fft_disk / numpy: %.2f wall, %.2f CPU (target: within 2 wall)\n",
                fft.wall / numpy_seconds, fft.cpu / numpy_cpu);
    std::printf("  largest difference: fft_disk - direct %.6f, fft_disk - numpy %.6f\n",
                largest_difference(ours, values(dir + "/direct.txt")),
                largest_difference(ours, values(dir + "/numpy.txt")));
    std::filesystem::remove_all(dir);
    return 0;
}
