// vol_value_recode: counts how often each voxel value occurs in a slice stack or, with an
// output directory, rewrites every slice through a value look-up table built from rules on
// the standard input and reports for every value that occurred what it became and how often.
// One work image of the largest slice size is reused for every slice (smaller slices padded
// with 0, and the padding counted and recoded like any 0); the counts and the table are
// fixed tables indexed by the 16-bit value. Each rewritten slice gets the smallest depth of
// 1, 2, 4, 8 and 16 bits that holds its largest new value.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/slice_list.h"
#include "output_scale.h"
#include "platform/ordered_work.h"
#include "tiff/tiff_write.h"

namespace {

constexpr size_t kValues = 65536;

struct Arguments {
    std::string directory;
    std::string name_file;
    std::string out_directory;  // empty: count only
};

Arguments parse_arguments(int argc, char** argv) {
    if (argc != 3 && argc != 4) fatal_error("usage : vol_value_recode orgDir nameFile {newDir}");
    return {argv[1], argv[2], argc == 4 ? argv[3] : ""};
}

// Up to four unsigned decimal numbers at the start of a rule line, read as "%u %u %u %u"
// reads them (blanks before each, an optional sign; reading stops at the first text that is
// no number). A number beyond 32 bits counts as 2^32, so that it fails every range check.
int scan_rule_numbers(const std::string& line, uint64_t numbers[4]) {
    size_t at = 0;
    int count = 0;
    while (count < 4) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\n' ||
                                    line[at] == '\r' || line[at] == '\v' || line[at] == '\f'))
            ++at;
        bool negative = false;
        if (at < line.size() && (line[at] == '+' || line[at] == '-')) negative = line[at++] == '-';
        if (at >= line.size() || line[at] < '0' || line[at] > '9') break;
        uint64_t value = 0;
        for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
            value = std::min<uint64_t>(value * 10 + uint64_t(line[at] - '0'), uint64_t{1} << 32);
        if (negative && value != 0) value = uint64_t{1} << 32;  // "%u" wraps it past 65535
        numbers[count++] = value;
    }
    return count;
}

// Applies one rule to the table; rules that do not fit 16-bit values are ignored.
void apply_rule(const uint64_t numbers[4], int count, std::vector<uint16_t>& table) {
    uint64_t lo, hi, start, end;
    if (count == 2) {
        lo = hi = numbers[0];
        start = end = numbers[1];
    } else if (count == 3) {
        lo = numbers[0];
        hi = numbers[1];
        start = end = numbers[2];
    } else if (count == 4) {
        lo = numbers[0];
        hi = numbers[1];
        start = numbers[2];
        end = numbers[3];
    } else {
        return;
    }
    if (lo > hi || hi > 65535 || start > 65535 || end > 65535) return;
    if (lo == hi) {
        table[lo] = static_cast<uint16_t>(start);
        return;
    }
    const uint64_t d = hi - lo;
    const double start_step = double(start) / double(d);
    const double end_step = double(end) / double(d);
    for (uint64_t k = 0; k <= d; ++k) {
        const double value = (double(d - k) * start_step + 0.5) + double(k) * end_step;
        table[lo + k] = static_cast<uint16_t>(value);
    }
}

// The rules of the standard input, read in pieces of at most 1023 bytes (a longer line is
// taken in several pieces, each handled as a line), applied in input order.
std::vector<uint16_t> read_rules() {
    std::vector<uint16_t> table(kValues);
    for (size_t v = 0; v < kValues; ++v) table[v] = static_cast<uint16_t>(v);
    std::string piece;
    for (;;) {
        const int c = std::getchar();
        if (c != EOF) piece.push_back(static_cast<char>(c));
        if (c == EOF || c == '\n' || piece.size() == 1023) {
            uint64_t numbers[4];
            const int count = scan_rule_numbers(piece, numbers);
            apply_rule(numbers, count, table);
            piece.clear();
        }
        if (c == EOF) break;
    }
    return table;
}

// Counts into four interleaved tables, so that runs of one value do not wait on each other.
class Histogram {
public:
    using Table = std::array<uint64_t, 4 * kValues>;
    Histogram() : parts_(std::make_unique<Table>()) {}

    void add(const uint16_t* values, size_t n) {
        uint64_t* t = parts_->data();
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++t[values[i]];
            ++t[kValues + values[i + 1]];
            ++t[2 * kValues + values[i + 2]];
            ++t[3 * kValues + values[i + 3]];
        }
        for (; i < n; ++i) ++t[values[i]];
    }

    uint64_t count(size_t v) const {
        const uint64_t* t = parts_->data();
        return t[v] + t[kValues + v] + t[2 * kValues + v] + t[3 * kValues + v];
    }

private:
    std::unique_ptr<Table> parts_;  // zeroed
};

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    const SliceList list = read_slice_list(args.directory, args.name_file);
    SliceImage image = make_slice_image(list.max_width, list.max_height);

    if (args.out_directory.empty()) {
        // Slices are counted on several threads, each into its own tables, and summed; what
        // the slices report comes out in list order.
        const uint64_t slice_bytes = 2 * uint64_t(image.size());
        const unsigned threads = worker_count(list.count(), slice_bytes + sizeof(Histogram::Table));
        std::vector<SliceImage> images(threads);
        std::vector<Histogram> parts(threads);
        images[0] = std::move(image);
        for (unsigned t = 1; t < threads; ++t) images[t] = make_slice_image(list.max_width, list.max_height);
        run_in_item_order(list.count(), threads, [&](size_t z, unsigned worker) {
            read_slice_padded(list.path(z), images[worker]);
            parts[worker].add(images[worker].data(), images[worker].size());
        });
        for (size_t v = 0; v < kValues; ++v) {
            uint64_t n = 0;
            for (const Histogram& part : parts) n += part.count(v);
            if (n) std::printf("%u\t%llu\n", unsigned(v), static_cast<unsigned long long>(n));
        }
        return 0;
    }

    const std::vector<uint16_t> table = read_rules();
    Histogram histogram;
    for (size_t z = 0; z < list.count(); ++z) {
        read_slice_padded(list.path(z), image);
        histogram.add(image.data(), image.size());
        uint16_t largest = 0;
        for (uint16_t& value : image.samples()) {
            value = table[value];
            if (value > largest) largest = value;
        }
        const std::string path = args.out_directory + "/" + std::string(list.name(z));
        write_tiff(path, image.width(), image.height(), output_bits_for(largest), image);
    }
    for (size_t v = 0; v < kValues; ++v)
        if (uint64_t n = histogram.count(v))
            std::printf("%u\t%u\t%llu\n", unsigned(v), unsigned(table[v]),
                        static_cast<unsigned long long>(n));
    return 0;
}
