// Times the back projection engine builds on one sinogram file and checks each result
// against the plain transcription of the loops on a sample of rows.
//   cbp_bench SINOGRAM DR B T0 REPEATS ROW_STEP BUILD...
// BUILD: fixed_mt fixed_st float_st float_mt oversample_st oversample_mt. The threaded builds
// take CBP_THREADS from the environment. One line per build:
//   build threads seconds_per_slice gups identical|differs(n)|unchecked
// GUPS counts W x W x N back-projection updates per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/recon/cbp_reference.h"
#include "cbp_engine.h"
#include "sinogram.h"

namespace {

struct Input {
    int32_t w = 0, n = 0;
    std::vector<double> values;
    double dr = 1, b = 0, t0 = 0;
    int repeats = 3;
    int32_t row_step = 0;
};

template <class Build>
void bench(const char* name, const Input& in) {
    using Sample = typename Build::Sample;
    auto engine = CbpEngine<Build>::create(in.w, in.n);
    if (!engine) {
        std::printf("%s memory\n", name);
        return;
    }
    std::vector<Sample> proj(in.values.begin(), in.values.end());
    Sample* const* rows = engine->projection_rows();
    for (int32_t j = 0; j < in.n; ++j)
        std::copy(proj.begin() + size_t(j) * in.w, proj.begin() + size_t(j + 1) * in.w, rows[j]);
    engine->run(in.dr, in.b, in.t0);  // warm-up: page in every buffer
    std::vector<double> seconds;
    Sample* const* image = nullptr;
    for (int r = 0; r < in.repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        image = engine->run(in.dr, in.b, in.t0);
        const auto stop = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    const double updates = double(in.w) * in.w * in.n;

    std::string check = "unchecked";
    if (in.row_step > 0) {
        using namespace cbp_reference;
        Image<Sample> want;
        if constexpr (Build::fixed_point)
            want = reference_fixed(proj, in.w, in.n, engine->threads(), !Build::threaded, in.dr,
                                   in.b, in.t0, in.row_step);
        else
            want = reference_float(proj, in.w, in.n, engine->threads(), !Build::threaded,
                                   Build::oversampling, in.dr, in.b, in.t0, in.row_step);
        size_t differ = 0;
        for (int32_t y = 0; y < in.w; y += in.row_step)
            for (int32_t x = 0; x < in.w; ++x) differ += image[y][x] != want[size_t(y) * in.w + x];
        check = differ ? "differs(" + std::to_string(differ) + ")" : "identical";
    }
    std::printf("%s %d %.4f %.2f %s\n", name, engine->threads(), median, updates / median / 1e9,
                check.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fputs("usage : cbp_bench SINOGRAM DR B T0 REPEATS ROW_STEP BUILD...\n", stderr);
        return 1;
    }
    Input in;
    CamStream file = CamStream::open(argv[1]);
    const auto size = file ? read_sinogram_header(file, 256) : std::nullopt;
    if (!size || !read_sinogram_data(file, *size, in.values)) {
        std::fputs("cbp_bench : bad sinogram.\n", stderr);
        return 1;
    }
    in.w = size->width;
    in.n = size->count;
    in.dr = std::atof(argv[2]);
    in.b = std::atof(argv[3]);
    in.t0 = std::atof(argv[4]);
    in.repeats = std::max(1, std::atoi(argv[5]));
    in.row_step = std::atoi(argv[6]);
    for (int i = 7; i < argc; ++i) {
        const std::string build = argv[i];
        if (build == "fixed_mt") bench<CbpFixedThreaded>("fixed_mt", in);
        else if (build == "fixed_st") bench<CbpFixedSingle>("fixed_st", in);
        else if (build == "float_st") bench<CbpFloatSingle>("float_st", in);
        else if (build == "float_mt") bench<CbpFloatThreaded>("float_mt", in);
        else if (build == "oversample_st") bench<CbpOversampleSingle>("oversample_st", in);
        else if (build == "oversample_mt") bench<CbpOversampleThreaded>("oversample_mt", in);
    }
    return 0;
}
