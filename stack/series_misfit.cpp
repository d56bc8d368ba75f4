// series_misfit: the root-mean-square difference of two series of real numbers for every
// integer shift in a range: element j of series 2 against element j + D of series 1, over the
// indices where the two overlap.
//
// A series file holds a count and then that many numbers; an argument starting with "-"
// reads the standard input (both may: series 1 comes first there).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "error/error.h"
#include "lenient_number.h"
#include "platform/file_handle.h"
#include "shift_range.h"

namespace {

const char* const kUsage = "usage : series_misfit data1 data2 {D1 D2}";

// Reads the series of `argument`; failures end the program with "<argument> : <message>".
std::vector<double> read_series(const std::string& argument) {
    const bool standard_input = !argument.empty() && argument[0] == '-';
    const FileHandle file = standard_input ? FileHandle() : open_file(argument, "r");
    std::FILE* in = standard_input ? stdin : file.get();
    if (!in) fatal_error_at(argument, "file not found.");
    int32_t count = 0;
    if (!scan_int(in, &count)) fatal_error_at(argument, "bad number of data.");
    // A series without values has no misfit to print at any shift.
    if (count == 0) fatal_error_at(argument, "bad number of data.");
    if (count < 0) fatal_error_at(argument, "data memory allocation error.");
    std::vector<double> values;
    try {
        // Reserved as the numbers arrive, so a false count does not claim memory up front.
        values.reserve(static_cast<size_t>(std::min(count, 1 << 16)));
        for (int i = 0; i < count; ++i) {
            double v = 0;
            // A number that is not finite would make every misfit it touches NaN.
            if (std::fscanf(in, "%lf", &v) != 1 || !std::isfinite(v))
                fatal_error_at(argument, "data read error.");
            values.push_back(v);
        }
    } catch (const std::bad_alloc&) {
        fatal_error_at(argument, "data memory allocation error.");
    }
    return values;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) fatal_error(kUsage);
    const std::vector<double> first = read_series(argv[1]);
    const std::vector<double> second = read_series(argv[2]);
    const int64_t n1 = static_cast<int64_t>(first.size());
    const int64_t n2 = static_cast<int64_t>(second.size());
    const ShiftRange range =
        argc == 5 ? read_shift_range(argv[3], argv[4], n1, n2) : full_shift_range(n1, n2);
    for (int64_t d = range.first; d <= range.last; ++d) {
        const int64_t start1 = std::max<int64_t>(0, d);
        const int64_t start2 = std::max<int64_t>(0, -d);
        const int64_t length = overlap_length(n1, n2, d);
        double sum = 0;
        for (int64_t j = 0; j < length; ++j) {
            const double difference = first[start1 + j] - second[start2 + j];
            sum += difference * difference;
        }
        std::printf("%lld\t%lf\n", static_cast<long long>(d), std::sqrt(sum / length));
    }
    return 0;
}
