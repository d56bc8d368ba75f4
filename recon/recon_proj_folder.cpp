// recon_proj_folder: reconstructs a selection of the sinogram files of a directory, one
// tomogram slice per file, with the back projection engine it is built with. Entries are
// visited in the order of the listing (names sorted by bytes) and selected by position
// (SG_start, SG_leap, SG_total); the number at the start of each name is the slice number of
// the axis offset. A file that cannot be used is skipped with a message; the first good
// header fixes the sinogram size. The engine is set up once, for the first sinogram whose
// data are complete, so that a header claiming more than its file holds costs no memory.
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cbp.h"
#include "error/error.h"
#include "platform/directory.h"
#include "recon_arguments.h"
#include "sinogram.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"
#include "tomogram.h"

namespace {

const char* const kUsage =
    "usage : recon_proj_folder SG/ {SG_start SG_leap SG_total}\n"
    "                dr r0/dr_base r0/dr_step t0 {f0 df} BPS TG/";

struct Arguments {
    std::string source;  // SG/
    uint32_t start = 0, leap = 1, total = 0;
    const char* dr_text = nullptr;
    const char* t0_text = nullptr;
    double dr = 0, base = 0, step = 0, t0 = 0;
    SliceScale scale;
    std::string target;  // TG/
};

Arguments parse_arguments(int argc, char** argv) {
    Arguments args;
    const int words = argc - 1;
    const bool select = words >= 10;
    const bool scaled = words == 9 || words == 12;
    int at = 2;
    if (select) {
        const std::optional<uint32_t> start = scan_unsigned(argv[2]);
        if (!start) fatal_error("bad start number of sinograms.");
        const std::optional<uint32_t> leap = scan_unsigned(argv[3]);
        if (!leap || *leap == 0) fatal_error("bad leap number of sinograms.");
        const std::optional<uint32_t> total = scan_unsigned(argv[4]);
        if (!total) fatal_error("bad total number of sinograms.");
        args.start = *start;
        args.leap = *leap;
        args.total = *total;
        at = 5;
    }
    args.dr_text = argv[at];
    args.dr = read_detector_interval(argv[at]);
    args.base = read_axis_offset_base(argv[at + 1]);
    args.step = read_axis_offset_step(argv[at + 2]);
    args.t0_text = argv[at + 3];
    args.t0 = read_start_angle(argv[at + 3]);
    at += 4;
    read_slice_bits(argv[argc - 2], args.scale);
    if (scaled) read_slice_scale(argv[at], argv[at + 1], args.scale);
    args.target = argv[argc - 1];
    return args;
}

// Reports a skipped file (without the warning ending: skipping is the batch's normal course).
bool skip(const std::string& subject, const char* message) {
    std::fprintf(stderr, "%s : %s\n", subject.c_str(), message);
    return false;
}

// The reconstruction of the selected files, with the engine set up on first use.
class Batch {
public:
    explicit Batch(const Arguments& args) : args_(args) {}
    ~Batch() {
        if (rows_) cbp_free();
    }

    // Reconstructs one used entry, or reports why it is skipped; true when a slice was written.
    bool reconstruct(const std::string& name) {
        const char* cursor = name.c_str();
        const std::optional<int32_t> slice = scan_integer(cursor);
        if (!slice) return skip(name, "bad sinogram name.");
        const std::string path = format("%s/%s", args_.source.c_str(), name.c_str());
        CamStream in = CamStream::open(path);
        if (!in) return skip(path, "file not found.");
        const std::optional<SinogramSize> size = read_sinogram_header(in, 256);
        if (!size) return skip(path, "bad sinogram size.");
        if (!size_) {
            size_ = size;
            // The engine is set up for the first complete sinogram; its setting is checked
            // here, at the first good header.
            if constexpr (CbpBuild::threaded) cbp_thread_count(size->count);
        } else if (size->width != size_->width || size->count != size_->count) {
            return skip(path, "sinogram size not match.");
        }
        const int32_t w = size->width, n = size->count;
        const double b = double(*slice) * args_.step + args_.base;
        if (!(b < 0 && b > 1.0 - w)) {
            return skip(format("%lf for %s", b, name.c_str()), "bad detector offset.");
        }
        if (!sinogram_data_fits(in, *size) || !read_sinogram_data(in, *size, values_))
            return skip(path, "sinogram data read error.");
        if (!rows_) {
            rows_ = cbp_init(w, n);
            if (!rows_) fatal_error("CBP memory allocation error.");
        }
        for (int32_t j = 0; j < n; ++j)
            for (int32_t x = 0; x < w; ++x)
                rows_[j][x] = static_cast<CbpSample>(values_[size_t(j) * size_t(w) + size_t(x)]);

        CbpSample* const* image = cbp_run(args_.dr, b, radians(args_.t0));
        const ValueRange range = image_range(image, w);
        std::printf("%s\t%lf\t%lf\t%lf\n", name.c_str(), b, range.min, range.max);
        const std::string description =
            tomogram_description(args_.dr_text, b * args_.dr, n, args_.t0_text, range, args_.scale);
        write_tiff(format("%s/%s.tif", args_.target.c_str(), name.c_str()), w, w,
                   args_.scale.bits, quantise_slice(image, w, range, args_.scale), description);
        return true;
    }

private:
    const Arguments& args_;
    std::optional<SinogramSize> size_;
    std::vector<double> values_;
    CbpSample* const* rows_ = nullptr;
};

int run(int argc, char** argv) {
    const int words = argc - 1;
    if (words != 7 && words != 9 && words != 10 && words != 12) fatal_error(kUsage);
    const std::string source = argv[1];
    const std::optional<std::vector<std::string>> names = list_directory(source);
    if (!names) fatal_error_at(source, "directory not open.");
    Arguments args = parse_arguments(argc, argv);
    args.source = source;

    Batch batch(args);
    uint32_t left = args.total;
    for (size_t k = 0; k < names->size(); ++k) {
        if (k < args.start || (k - args.start) % args.leap != 0) continue;
        if (batch.reconstruct((*names)[k]) && args.total != 0 && --left == 0) break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "CBP memory allocation error.");
}
