// mesh_triangle_histogram: the facets of an STL file counted by area in bins of bin_size
// (areas rounded to the nearest multiple, halves up), optionally only the facets of one
// attribute value (a flag, or the colour R G B). Facets whose bin is not a number or beyond
// 2^31 - 1 are skipped with a warning.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "error/error.h"
#include "facet_area.h"
#include "stl_format.h"
#include "text/numbers.h"

namespace {

// A real argument that must be finite and within [low, high].
bool real_within(const char* text, double low, double high, double* value) {
    *value = lenient_real(text);
    return std::isfinite(*value) && *value >= low && *value <= high;
}

int triangle_histogram(int argc, char** argv) {
    if (argc != 3 && argc != 4 && argc != 6) {
        fatal_error("usage : mesh_triangle_histogram STL_file {flag|(R G B)} bin_size");
    }
    const std::string path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, path, path + " : STL file not found.",
                     path + " : STL header read error.");
    bool selective = argc > 3;
    uint16_t wanted = 0;
    if (argc == 4) {
        const int64_t flag = lenient_integer(argv[2]);
        if (flag < 0 || flag > 65535) fatal_error("bad flag.");
        wanted = static_cast<uint16_t>(flag);
    } else if (argc == 6) {
        int c5[3];
        for (int i = 0; i < 3; ++i) {
            double c;
            if (!real_within(argv[2 + i], 0, 255, &c)) fatal_error("bad color.");
            c5[i] = color8_to_5_round(c);
        }
        wanted = color_attribute(c5[0], c5[1], c5[2]);
    }
    double bin_size;
    if (!real_within(argv[argc - 1], std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::max(), &bin_size)) {
        fatal_error("bad bin size.");
    }
    // Bins as met; only bins that occur take memory, however far apart they lie.
    std::unordered_map<int32_t, uint64_t> bins;
    uint64_t skipped = 0;
    for_each_stl_facet(reader, path, [&](const StlFacet& f) {
        if (selective && f.attribute != wanted) return;
        const double bin = doubled_area_f32(f) / (2 * bin_size) + 0.5;
        if (!(bin < 2147483648.0)) {  // also NaN
            ++skipped;
            return;
        }
        ++bins[static_cast<int32_t>(bin)];
    });
    input.close();
    if (skipped) warning_at(path, std::to_string(skipped) + " facets without a valid bin skipped");
    std::vector<std::pair<int32_t, uint64_t>> sorted(bins.begin(), bins.end());
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [bin, count] : sorted) {
        const double low = bin == 0 ? 0.0 : (bin - 0.5) * bin_size;
        std::printf("%d\t%lf\t%lf\t\t%llu\n", bin, low, (bin + 0.5) * bin_size,
                    (unsigned long long)count);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(triangle_histogram, argc, argv,
                                       "bin memory allocation error.");
}
