// recon_from_cam: reconstructs a range of tomogram slices straight from camera images. Slice s
// is detector row s. The dark, flat and sample images come in three image tables (three files,
// or one after another on the standard input). For every slice each sample image's row s
// becomes a projection p = ln((I - D)/(T - D)), with D and I the dark and flat values
// interpolated linearly in angle between the two images that bracket the sample's angle, T the
// sample pixel (p = 0 unless D lies below both); the back projection engine reconstructs the
// slice from the N projections, taking the j-th sample image at t0 + j pi/N. One line per slice
// on the standard output (name, axis offset in detector pitches, min, max), and one LZW TIFF
// per slice, named by its row number zero-padded to the digits of H - 1, with its tomogram
// description and 2^BPS - 1 grey levels (the given CT-value scale, or the slice's own range).
//
// The program has one build per engine and way of reading the sample rows; the engine comes
// from the engine library it links (CBP_BUILD), the row handling from RECON_ROWS:
//   preload    every sample image's rows of the slice range are loaded once, one block each;
//   reopen     every sample image is opened, positioned and read anew for each slice;
//   keep_open  every sample image is opened once, positioned at the first slice's row, and
//              read row after row (N files open at once: the soft open-file limit is raised
//              towards the hard one when N files need it).
// Dark and flat rows of the slice range are always loaded once. The threaded builds also form
// the projections on CBP_THREADS threads, the next slice's while the engine reconstructs this
// one (into rows of their own, copied into the engine's before its run), and write each
// slice's file while the next slice is reconstructed; what they print and store, and where a
// failure stops them, is the same as one thread working in turn.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cbp.h"
#include "error/error.h"
#include "image_table.h"
#include "platform/file_handle.h"
#include "platform/ordered_work.h"
#include "platform/worker_pool.h"
#include "recon_arguments.h"
#include "text/numbers.h"
#include "tiff/tiff_write.h"
#include "tomogram.h"

#ifndef RECON_ROWS
#error "RECON_ROWS must name the row handling: preload, reopen or keep_open"
#endif

namespace {

enum class RowHandling { preload, reopen, keep_open };
constexpr RowHandling kRows = RowHandling::RECON_ROWS;

const char* const kUsage =
    "usage : recon_from_cam {d.tbl i.tbl t.tbl} slice1 slice2\n"
    "              dr r0/dr_base r0/dr_step t0 {f0 df} BPS TG/";

// Calls work(begin, end, worker) for consecutive pieces [begin, end) of 0 .. count - 1, `piece`
// items each, on the pool's threads. The pieces are handed out one at a time, so a thread that
// the machine's load holds back delays the others by one piece at most.
template <class Work>
void run_pieces(WorkerPool& pool, size_t count, size_t piece, const Work& work) {
    const int64_t pieces = int64_t((count + piece - 1) / piece);
    pool.run(pieces, [&](int64_t i, unsigned worker) {
        const size_t begin = size_t(i) * piece;
        work(begin, std::min(count, begin + piece), worker);
    });
}

struct Arguments {
    std::string dark_table = "-", flat_table = "-", sample_table = "-";
    int32_t slice1 = 0, slice2 = 0;
    std::string dr_text, t0_text;
    double dr = 0, base = 0, step = 0, t0 = 0;
    SliceScale scale;
    std::string target;  // TG/
};

// The argument words after the tables, checked in the order the program reports them; the
// slice range needs the detector height H of the tables.
Arguments parse_arguments(int argc, char** argv, int32_t height) {
    Arguments args;
    const int words = argc - 1;
    int at = 1;
    if (words >= 11) {
        args.dark_table = argv[1];
        args.flat_table = argv[2];
        args.sample_table = argv[3];
        at = 4;
    }
    const int64_t slice1 = lenient_integer(argv[at]);
    const int64_t slice2 = lenient_integer(argv[at + 1]);
    if (slice1 < 0 || slice2 >= height || slice1 > slice2) fatal_error("bad slice range.");
    args.slice1 = int32_t(slice1);
    args.slice2 = int32_t(slice2);
    args.dr_text = argv[at + 2];
    args.dr = read_detector_interval(argv[at + 2]);
    args.base = read_axis_offset_base(argv[at + 3]);
    args.step = read_axis_offset_step(argv[at + 4]);
    // The offsets base + s step run monotonically over the slices: finite at both ends of
    // the range, finite for every slice.
    for (const int32_t s : {args.slice1, args.slice2})
        if (!std::isfinite(double(s) * args.step + args.base)) fatal_error("bad axis offset step.");
    args.t0_text = argv[at + 5];
    args.t0 = read_start_angle(argv[at + 5]);
    read_slice_bits(argv[argc - 2], args.scale);
    if (words == 10 || words == 13) read_slice_scale(argv[at + 6], argv[at + 7], args.scale);
    args.target = argv[argc - 1];
    return args;
}

// The tables as the per-slice work needs them.
struct Tables {
    std::vector<ImageTableEntry> dark, flat;
    std::vector<SampleTableEntry> samples;
    int32_t width = 0, height = 0;
};

// Opens every sample image for the keep-open builds; they are closed at the end.
class OpenSamples {
public:

    // Opens each image at the row `first_row`; ends the program with "<path> : image data
    // read error." when one cannot be opened or positioned.
    void open(const std::vector<SampleTableEntry>& samples, int32_t width, int32_t first_row) {
        raise_open_file_limit(samples.size());
        files_.clear();
        files_.resize(samples.size());
        for (size_t j = 0; j < samples.size(); ++j) {
            const SampleTableEntry& e = samples[j];
            files_[j] = open_file(e.path, "rb");
            const int64_t start = e.data_offset + 2 * int64_t(width) * first_row;
            if (!files_[j] || fseeko(files_[j].get(), off_t(start), SEEK_SET) != 0)
                fatal_error_at(e.path, "image data read error.");
        }
    }

    std::FILE* file(size_t j) const { return files_[j].get(); }

private:
    // N images and the program's own files (standard streams, the output being written): the
    // soft limit is raised up to the hard one when it is lower than that; an image beyond
    // the hard limit then fails to open with the read error.
    static void raise_open_file_limit(size_t images) {
        const rlim_t needed = rlim_t(images) + 16;
        struct rlimit limit;
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= needed) return;
        limit.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? needed : std::min(needed, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    std::vector<FileHandle> files_;
};

// Writes each slice's file, in the threaded builds on a thread of its own while the next slice
// is reconstructed; one file at a time, in slice order. The grey levels of a slice go into the
// writer's buffer, which is reused from slice to slice.
class SliceWriter {
public:
    explicit SliceWriter(bool background) : background_(background) {}
    ~SliceWriter() { finish(); }

    // The buffer for the next slice's W x W levels; waits until the previous slice is stored.
    ImageRows& levels(int32_t width) {
        finish();
        if (levels_.width() != width) levels_ = ImageRows(width, width);
        return levels_;
    }

    // Stores the levels in the buffer as `path`.
    void write(std::string path, int32_t bits, std::string description) {
        finish();
        if (!background_) {
            write_tiff(path, levels_.width(), levels_.height(), bits, levels_, description);
            return;
        }
        auto store = [this, path, bits, description] {
            try {
                write_tiff(path, levels_.width(), levels_.height(), bits, levels_, description);
            } catch (const std::bad_alloc&) {
                fatal_error("image memory allocation error.");
            }
        };
        try {
            thread_ = std::thread(store);
        } catch (const std::system_error&) {
            store();  // no thread to be had: store it here
        }
    }

    // Waits until the last slice handed over is stored.
    void finish() {
        if (thread_.joinable()) thread_.join();
    }

private:
    bool background_;
    ImageRows levels_;
    std::thread thread_;
};

// Forms the projection rows of slice s for the sample entries [begin, end); `row` holds W
// samples for the builds that read rows. Returns the index of the first entry whose row
// cannot be read, or `end`.
size_t form_projections(const Tables& tables, const OpenSamples& open, int32_t slice1,
                        int32_t s, size_t begin, size_t end, std::vector<uint16_t>& row,
                        CbpSample* const* projections) {
    const int32_t w = tables.width;
    const size_t offset = size_t(s - slice1) * size_t(w);  // the slice's row in loaded blocks
    for (size_t j = begin; j < end; ++j) {
        const SampleTableEntry& e = tables.samples[j];
        const uint16_t* t = nullptr;
        if constexpr (kRows == RowHandling::preload) {
            t = e.pixels->data() + offset;
        } else if constexpr (kRows == RowHandling::reopen) {
            const FileHandle file = open_file(e.path, "rb");
            if (!file) return j;
            const off_t at = off_t(e.data_offset + 2 * int64_t(w) * s);
            if (fseeko(file.get(), at, SEEK_SET) != 0 || !read_image_row(file.get(), w, row.data()))
                return j;
            t = row.data();
        } else {
            if (!read_image_row(open.file(j), w, row.data())) return j;
            t = row.data();
        }
        form_pixel_row(e.dark, e.flat, offset, t, size_t(w), projections[j], projection_value);
    }
    return end;
}

// Forms all projections of slice s on the pool's threads, a few sample images at a time; the
// first entry (in table order) whose row cannot be read, or N.
size_t form_all_projections(const Tables& tables, const OpenSamples& open, int32_t slice1,
                            int32_t s, WorkerPool& pool, std::vector<std::vector<uint16_t>>& rows,
                            CbpSample* const* projections) {
    const size_t n = tables.samples.size();
    std::vector<size_t> failed(pool.size(), n);
    run_pieces(pool, n, 16, [&](size_t begin, size_t end, unsigned t) {
        const size_t at = form_projections(tables, open, slice1, s, begin, end, rows[size_t(t)],
                                           projections);
        if (at < end) failed[size_t(t)] = std::min(failed[size_t(t)], at);
    });
    return *std::min_element(failed.begin(), failed.end());
}

// The threaded builds form the projections of the next slice into rows of their own on the
// pool's workers while the calling thread runs the engine on this one, then copy them into the
// engine's rows: the forming fills the cores the engine leaves idle.
class AheadProjections {
public:
    AheadProjections(int32_t width, int32_t count)
        : width_(size_t(width)), count_(size_t(count)), cells_(width_ * count_) {}

    // Starts forming slice s; `rows` are the row buffers of the pool's workers.
    void start(WorkerPool& pool, const Tables& tables, const OpenSamples& open, int32_t slice1,
               int32_t s, std::vector<std::vector<uint16_t>>& rows) {
        failed_.assign(pool.size(), count_);
        pointers_.resize(count_);
        for (size_t j = 0; j < count_; ++j) pointers_[j] = cells_.data() + j * width_;
        const size_t pieces = (count_ + kPiece - 1) / kPiece;
        body_ = [this, &tables, &open, slice1, s, &rows](int64_t i, unsigned t) {
            const size_t begin = size_t(i) * kPiece, end = std::min(count_, begin + kPiece);
            const size_t at = form_projections(tables, open, slice1, s, begin, end, rows[t],
                                               pointers_.data());
            if (at < end) failed_[t] = std::min(failed_[t], at);
        };
        pool.start(int64_t(pieces), body_);
    }

    // Waits for the forming (the calling thread takes part); the first entry whose row could
    // not be read, or N.
    size_t finish(WorkerPool& pool) {
        pool.finish();
        return *std::min_element(failed_.begin(), failed_.end());
    }

    // Copies the formed rows into the engine's.
    void copy_into(WorkerPool& pool, CbpSample* const* projections) {
        run_pieces(pool, count_, kPiece, [&](size_t begin, size_t end, unsigned) {
            for (size_t j = begin; j < end; ++j)
                std::copy(pointers_[j], pointers_[j] + width_, projections[j]);
        });
    }

private:
    static constexpr size_t kPiece = 16;
    size_t width_, count_;
    std::vector<CbpSample> cells_;
    std::vector<CbpSample*> pointers_;
    std::vector<size_t> failed_;
    std::function<void(int64_t, unsigned)> body_;
};

constexpr size_t kBandRows = 32;  // rows of one piece of the range and quantisation work

// The smallest and largest value of the slice, over bands of rows on the pool's threads (for an
// image without NaN values the same as image_range over the whole image).
ValueRange slice_range(CbpSample* const* image, int32_t w, WorkerPool& pool) {
    std::vector<ValueRange> bands((size_t(w) + kBandRows - 1) / kBandRows);
    run_pieces(pool, size_t(w), kBandRows, [&](size_t y0, size_t y1, unsigned) {
        bands[y0 / kBandRows] = image_range(image + y0, w, int32_t(y1 - y0));
    });
    ValueRange range = bands[0];
    for (const ValueRange& band : bands) {
        if (band.min < range.min) range.min = band.min;
        if (band.max > range.max) range.max = band.max;
    }
    return range;
}

// The slice's grey levels into `levels`, over bands of rows on the pool's threads.
void quantise_slice_bands(CbpSample* const* image, int32_t w, const ValueRange& range,
                          const SliceScale& scale, WorkerPool& pool, ImageRows& levels) {
    run_pieces(pool, size_t(w), kBandRows, [&](size_t y0, size_t y1, unsigned) {
        quantise_rows(image + y0, w, int32_t(y1 - y0), range, scale, levels.row(int32_t(y0)));
    });
}

// Reads the tables, loads the dark and flat rows of the slice range (then doubles or sorts
// each table), and prepares the sample images as the build reads them, with their brackets.
Tables prepare_tables(int argc, char** argv, Arguments& args, OpenSamples& open) {
    Tables tables;
    ImageTableReader reader;
    const bool named = argc - 1 >= 11;
    tables.dark = reader.read_image_table(named ? argv[1] : "-");
    tables.flat = reader.read_image_table(named ? argv[2] : "-");
    tables.samples = reader.read_sample_table(named ? argv[3] : "-");
    tables.width = reader.width();
    tables.height = reader.height();
    args = parse_arguments(argc, argv, tables.height);

    const int32_t w = tables.width, rows = args.slice2 - args.slice1 + 1;
    for (std::vector<ImageTableEntry>* table : {&tables.dark, &tables.flat}) {
        for (ImageTableEntry& e : *table)
            e.pixels = std::make_shared<const std::vector<uint16_t>>(
                read_image_rows(e.path, e.data_offset, w, args.slice1, rows));
        double_or_sort(*table, reader.smallest_angle(), reader.largest_angle());
    }
    if constexpr (kRows == RowHandling::keep_open) open.open(tables.samples, w, args.slice1);
    // Each sample entry is loaded (preload builds) and weighted in turn; the threaded builds
    // load several at once, reporting the first failure in table order.
    const size_t n = tables.samples.size();
    const bool load_at_once = CbpBuild::threaded && kRows == RowHandling::preload;
    const unsigned loaders = load_at_once ? worker_count(n, 0) : 1;
    run_in_item_order(n, loaders, [&](size_t j, unsigned) {
        SampleTableEntry& e = tables.samples[j];
        if constexpr (kRows == RowHandling::preload)
            e.pixels = std::make_shared<const std::vector<uint16_t>>(
                read_image_rows(e.path, e.data_offset, w, args.slice1, rows));
        e.dark = bracket_entries(tables.dark, e.angle, e.path);
        e.flat = bracket_entries(tables.flat, e.angle, e.path);
    });
    return tables;
}

int run(int argc, char** argv) {
    const int words = argc - 1;
    if (words != 8 && words != 10 && words != 11 && words != 13) fatal_error(kUsage);
    Arguments args;
    OpenSamples open;
    const Tables tables = prepare_tables(argc, argv, args, open);
    const int32_t w = tables.width;
    const int32_t n = int32_t(tables.samples.size());

    // One row buffer per forming thread for the builds that read rows.
    std::vector<std::vector<uint16_t>> rows(1);
    if constexpr (kRows != RowHandling::preload) {
        try {
            rows[0].resize(size_t(w));
        } catch (const std::bad_alloc&) {
            fatal_error("image memory allocation error.");
        }
    }
    CbpSample* const* projections = cbp_init(w, n);
    if (!projections) fatal_error("CBP memory allocation error.");
    int32_t threads = 1;
    if constexpr (CbpBuild::threaded) threads = cbp_thread_count(n);
    rows.resize(size_t(threads), rows[0]);
    WorkerPool pool(static_cast<unsigned>(threads));  // fewer when the system has no more

    const int digits = int(format("%d", tables.height - 1).size());
    SliceWriter writer(CbpBuild::threaded);
    // The first slice's projections are formed here; the threaded builds form each later
    // slice's while the engine runs on the one before.
    constexpr bool ahead_forming = CbpBuild::threaded;
    std::unique_ptr<AheadProjections> ahead;
    if (ahead_forming) ahead = std::make_unique<AheadProjections>(w, n);
    size_t failed = form_all_projections(tables, open, args.slice1, args.slice1, pool, rows,
                                         projections);
    for (int32_t s = args.slice1; s <= args.slice2; ++s) {
        if (!ahead_forming && s > args.slice1)
            failed = form_all_projections(tables, open, args.slice1, s, pool, rows, projections);
        if (failed < size_t(n)) {
            writer.finish();  // the slices before this one are stored
            fatal_error_at(tables.samples[failed].path, "image data read error.");
        }
        const bool next = ahead_forming && s < args.slice2;
        if (next) ahead->start(pool, tables, open, args.slice1, s + 1, rows);
        const double b = double(s) * args.step + args.base;
        CbpSample* const* image = cbp_run(args.dr, b, radians(args.t0));
        if (next) failed = ahead->finish(pool);
        const ValueRange range = slice_range(image, w, pool);
        const std::string name = format("%0*d", digits, s);
        ImageRows& levels = writer.levels(w);
        std::printf("%s\t%lf\t%lf\t%lf\n", name.c_str(), b, range.min, range.max);
        quantise_slice_bands(image, w, range, args.scale, pool, levels);
        writer.write(format("%s/%s.tif", args.target.c_str(), name.c_str()), args.scale.bits,
                     tomogram_description(args.dr_text, b * args.dr, n, args.t0_text, range,
                                          args.scale));
        if (next) ahead->copy_into(pool, projections);
    }
    writer.finish();
    cbp_free();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "image memory allocation error.");
}
