// Replay driver of a fuzz target for builds without libFuzzer: runs LLVMFuzzerTestOneInput on
// every file of the seed directories, then on broken inputs made from them (every short
// truncation, then deterministic byte changes, cuts and insertions), under a low open-file
// limit. Fails when the target crashes, when it cannot open a file any more, or when more
// files are open at the end than at the start: every input must release what it took.
//
// usage : fuzz_<name> [--open-files N] [--inputs N] DIRECTORY_OR_FILE...
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

struct Options {
    rlim_t open_files = 64;
    uint64_t inputs = 3000;  // broken inputs besides the seeds
    std::vector<std::string> sources;
};

[[noreturn]] void usage_failure(const char* program) {
    std::fprintf(stderr, "usage : %s [--open-files N] [--inputs N] DIRECTORY_OR_FILE...\n",
                 program);
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if ((word == "--open-files" || word == "--inputs") && i + 1 < argc) {
            const uint64_t value = std::strtoull(argv[++i], nullptr, 10);
            if (word == "--open-files") options.open_files = rlim_t(value);
            if (word == "--inputs") options.inputs = value;
        } else if (word.compare(0, 2, "--") == 0) {
            usage_failure(argv[0]);
        } else {
            options.sources.push_back(word);
        }
    }
    if (options.sources.empty() || options.open_files < 8) usage_failure(argv[0]);
    return options;
}

// The files named, or the regular files of the directories named, sorted by path.
std::vector<Bytes> read_seeds(const std::vector<std::string>& sources) {
    std::vector<std::string> paths;
    for (const std::string& source : sources) {
        std::error_code error;
        if (std::filesystem::is_directory(source, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(source, error))
                if (entry.is_regular_file()) paths.push_back(entry.path().string());
        } else if (std::filesystem::is_regular_file(source, error)) {
            paths.push_back(source);
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Bytes> seeds;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Open file descriptors of this process.
size_t open_descriptors() {
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;  // includes the descriptor of the listing itself, at both counts alike
}

// A small deterministic generator (xorshift64*), so that every run replays the same inputs.
class Random {
public:
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ull;
    }
    size_t below(size_t n) { return n == 0 ? 0 : size_t(next() % n); }

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// One broken form of `seed`: a few bytes changed (often to 0, 0xFF or a small number, which
// turn offsets, sizes and counts into edge values), a cut, or bytes inserted.
Bytes mutate(const Bytes& seed, Random& random) {
    Bytes input = seed;
    switch (random.below(4)) {
        case 0:
            input.resize(random.below(input.size() + 1));
            break;
        case 1: {
            const size_t at = random.below(input.size() + 1);
            input.insert(input.begin() + long(at), 1 + random.below(8), uint8_t(random.next()));
            break;
        }
        default: {
            const size_t changes = 1 + random.below(4);
            for (size_t k = 0; k < changes && !input.empty(); ++k) {
                static const uint8_t kEdges[] = {0, 1, 2, 0x7F, 0x80, 0xFF};
                uint8_t& byte = input[random.below(input.size())];
                byte = random.below(2) ? kEdges[random.below(sizeof kEdges)] : uint8_t(random.next());
            }
        }
    }
    return input;
}

void run_input(const Bytes& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    const std::vector<Bytes> seeds = read_seeds(options.sources);
    if (seeds.empty()) {
        std::fprintf(stderr, "%s : no seed files.\n", argv[0]);
        return 1;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > options.open_files) {
        limit.rlim_cur = options.open_files;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::perror("setrlimit");
            return 1;
        }
    }
    // The first input sets up what the target keeps for the whole run (its input file,
    // stream buffers); descriptors are counted after it.
    run_input(seeds.front());
    const size_t open_at_start = open_descriptors();

    uint64_t inputs = 0;
    for (const Bytes& seed : seeds) {
        run_input(seed);
        ++inputs;
    }
    // Every cut of the first bytes of each seed: the header checks at each point they stop.
    for (const Bytes& seed : seeds)
        for (size_t length = 0; length < std::min<size_t>(seed.size(), 24); ++length) {
            run_input(Bytes(seed.begin(), seed.begin() + long(length)));
            ++inputs;
        }
    Random random;
    for (uint64_t k = 0; k < options.inputs; ++k) {
        run_input(mutate(seeds[k % seeds.size()], random));
        ++inputs;
    }

    const size_t open_at_end = open_descriptors();
    std::printf("%s: %llu inputs, %llu stopped by a fatal error, open files %zu at the start "
                "and %zu at the end (limit %llu)\n",
                argv[0], (unsigned long long)inputs, (unsigned long long)fatal_stop_count(),
                open_at_start, open_at_end, (unsigned long long)options.open_files);
    if (open_at_end > open_at_start) {
        std::fprintf(stderr, "%s : files left open by the inputs.\n", argv[0]);
        return 1;
    }
    return 0;
}
