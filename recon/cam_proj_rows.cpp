// cam_proj_rows: turns a run of camera images into sinogram files, one per detector row of a
// rectangle, each holding that row's projections p = ln((I - D)/(T - D)) of every sample
// image, for recon_proj_folder to reconstruct. The three image tables (dark d, flat i, sample
// t; files, or one after another on the standard input) give each image its angle; the dark
// and flat images are weighted by angle exactly as the reconstruction from camera images
// weights them, and p is formed by the same rule (0 unless D lies below both I and T), so the
// sinograms reconstruct to the same slices. File v is named by the detector row number,
// zero-padded to the digits of H - 1, and holds "M\tN\n" and N rows of M little-endian
// float64 values (row k: sample image k, in table order).
//
// Every image is opened once and only its rectangle is read; all sample rectangles are held in
// memory so that each file is written in one pass. The sample images are loaded, and the
// files formed and written, on several threads; what is reported (the first failure in image
// or row order) is what one thread working in turn would report.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "error/error.h"
#include "image_table.h"
#include "platform/ordered_work.h"
#include "platform/output_file.h"
#include "text/numbers.h"

namespace {

const char* const kPattern = "cam_proj_rows {d.tbl i.tbl t.tbl} {v1 v2}|{h1 v1 h2 v2} SG/";
const AreaMessages kLoadMessages = {"file not found.", "image data read error.",
                                    "image memory allocation error."};
// Samples formed and written at a time: one work row of this many projections per thread.
constexpr size_t kChunk = 64;

struct Tables {
    std::vector<ImageTableEntry> dark, flat;
    std::vector<SampleTableEntry> samples;
    int32_t width = 0, height = 0;
};

// The rectangle from the words between the tables and SG/: none, v1 v2, or h1 v1 h2 v2.
ImageArea read_area(char** words, int count, int32_t width, int32_t height) {
    ImageArea area{0, 0, width - 1, height - 1};
    int64_t h1 = 0, h2 = int64_t(width) - 1, v1 = 0, v2 = int64_t(height) - 1;
    if (count == 2) {
        v1 = lenient_integer(words[0]);
        v2 = lenient_integer(words[1]);
    } else if (count == 4) {
        h1 = lenient_integer(words[0]);
        v1 = lenient_integer(words[1]);
        h2 = lenient_integer(words[2]);
        v2 = lenient_integer(words[3]);
    }
    if (!(0 <= h1 && h1 <= h2 && h2 < width && 0 <= v1 && v1 <= v2 && v2 < height))
        fatal_error("bad image area.");
    area = ImageArea{int32_t(h1), int32_t(v1), int32_t(h2), int32_t(v2)};
    return area;
}

std::shared_ptr<const std::vector<uint16_t>> load(const ImageTableEntry& e, int32_t width,
                                                  const ImageArea& area) {
    return std::make_shared<const std::vector<uint16_t>>(
        read_image_area(e.path, e.data_offset, width, area, kLoadMessages));
}

// Forms the projections of samples [first, first + count) at the rectangle row `r` into
// `out` (count rows of M values).
void form_rows(const Tables& tables, const ImageArea& area, int32_t r, size_t first,
               size_t count, double* out) {
    const size_t m = size_t(area.width());
    const size_t offset = size_t(r) * m;
    for (size_t k = first; k < first + count; ++k) {
        const SampleTableEntry& e = tables.samples[k];
        form_pixel_row(e.dark, e.flat, offset, e.pixels->data() + offset, m,
                       out + (k - first) * m, projection_value);
    }
}

// Stores `count` doubles little-endian.
bool write_values(std::FILE* file, double* values, size_t count) {
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) {
        for (size_t i = 0; i < count; ++i) {
            uint64_t bits;
            std::memcpy(&bits, &values[i], sizeof bits);
            bits = __builtin_bswap64(bits);
            std::memcpy(&values[i], &bits, sizeof bits);
        }
    }
    return std::fwrite(values, sizeof(double), count, file) == count;
}

int run(int argc, char** argv) {
    const int words = argc - 1;
    if (words != 1 && words != 3 && words != 4 && words != 5 && words != 6 && words != 8)
        fatal_error(format("%s : %s", "usage", kPattern));
    const bool named = words == 4 || words == 6 || words == 8;
    Tables tables;
    ImageTableReader reader(TableImageCheck::sinogram);
    tables.dark = reader.read_image_table(named ? argv[1] : "-");
    tables.flat = reader.read_image_table(named ? argv[2] : "-");
    tables.samples = reader.read_sample_table(named ? argv[3] : "-");
    tables.width = reader.width();
    tables.height = reader.height();
    const int first_word = named ? 4 : 1;
    const ImageArea area = read_area(argv + first_word, argc - 1 - first_word, tables.width,
                                     tables.height);
    const std::string target = argv[argc - 1];

    for (std::vector<ImageTableEntry>* table : {&tables.dark, &tables.flat}) {
        for (ImageTableEntry& e : *table) e.pixels = load(e, tables.width, area);
        double_or_sort(*table, reader.smallest_angle(), reader.largest_angle());
    }
    const size_t n = tables.samples.size();
    // The blocks are kept, not work memory: as many loading threads as processors.
    run_in_item_order(n, worker_count(n, 0), [&](size_t k, unsigned) {
        SampleTableEntry& e = tables.samples[k];
        e.pixels = load(e, tables.width, area);
        e.dark = bracket_entries(tables.dark, e.angle, e.path);
        e.flat = bracket_entries(tables.flat, e.angle, e.path);
    });

    const size_t m = size_t(area.width());
    const size_t chunk = std::min(kChunk, n);
    const unsigned threads = worker_count(size_t(area.height()), chunk * m * sizeof(double));
    std::vector<std::vector<double>> work(threads);
    try {
        for (std::vector<double>& rows : work) rows.resize(chunk * m);
    } catch (const std::bad_alloc&) {
        fatal_error("projection memory allocation error.");
    }
    const int digits = int(format("%u", unsigned(tables.height - 1)).size());
    const std::string header = format("%d\t%d\n", area.width(), int32_t(n));
    run_in_item_order(size_t(area.height()), threads, [&](size_t r, unsigned worker) {
        const std::string path = format("%s/%0*d", target.c_str(), digits, area.v1 + int32_t(r));
        OutputFile out(path);
        out.write(header.data(), header.size());
        double* rows = work[worker].data();
        for (size_t first = 0; first < n; first += chunk) {
            const size_t count = std::min(chunk, n - first);
            form_rows(tables, area, int32_t(r), first, count, rows);
            if (!write_values(out.stream(), rows, count * m))
                fatal_error_at(path, "projection data write error.");
        }
        out.commit();
    });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "image memory allocation error.");
}
