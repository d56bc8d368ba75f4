// anim_decode_frames: every image of a GIF file (or of the standard input, "-") as a palette
// TIFF of its own size, named by a printf pattern with the image number (0, 1, ... in file
// order). The map is the table that applies to the image (its local table, else the global
// table, else a grey ramp), with 1, 2, 4 or 8 bits per sample by the table's size; the screen
// size and the image positions are not used.
//
// Images are independent: the file's blocks are read in batches of images (their compressed
// data as stored), whose images are decoded and then written on the worker threads. What the
// run reports stays that of a run image after image: each image's warnings are printed in
// file order, and the first failure in file order ends the program after everything before it
// is written; a block error found while reading a batch ends it after the batch's images.
// Decoding appends rows in decode order, so memory grows only with the data actually decoded
// (a short file claiming a huge image runs out of data, not memory); an interlaced image's
// rows are then put in place by following the cycles of the interlace permutation.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/error.h"
#include "gif/gif_read.h"
#include "platform/input_file.h"
#include "platform/worker_pool.h"
#include "text/name_pattern.h"
#include "tiff/tiff_write.h"

namespace {

struct CommandLine {
    std::string gif;
    std::string name_format;
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : anim_decode_frames GIF file_name_format");
    CommandLine command{argv[1], argv[2]};
    if (!name_pattern_ok(command.name_format, true)) fatal_error("bad format.");
    return command;
}

// The first 2^bits entries of the palette, as a TIFF colour map.
ColorMap tiff_map(const GifPalette& palette, int bits) {
    const size_t n = size_t(1) << bits;
    return {{palette.red.begin(), palette.red.begin() + n},
            {palette.green.begin(), palette.green.begin() + n},
            {palette.blue.begin(), palette.blue.begin() + n}};
}

// Moves the rows, stored in decode order, to their interlaced image rows.
void deinterlace(std::vector<uint16_t>& samples, int32_t width, int32_t height) {
    std::vector<bool> placed(static_cast<size_t>(height), false);
    std::vector<uint16_t> held(static_cast<size_t>(width)), next(static_cast<size_t>(width));
    auto row = [&](int32_t y) { return samples.begin() + ptrdiff_t(y) * width; };
    for (int32_t start = 0; start < height; ++start) {
        if (placed[start]) continue;
        // The row stored at `k` belongs at gif_interlaced_row(k): carry it there, and the row
        // found there onwards, until the cycle closes.
        std::copy(row(start), row(start) + width, held.begin());
        int32_t k = start;
        while (!placed[k]) {
            placed[k] = true;
            const int32_t target = gif_interlaced_row(k, height);
            std::copy(row(target), row(target) + width, next.begin());
            std::copy(held.begin(), held.end(), row(target));
            held.swap(next);
            k = target;
        }
    }
}

// Decodes an image's data and returns its rows in image order.
ImageRows decode_rows(GifStream& stream, int code_size, const GifImageDesc& desc) {
    std::vector<uint16_t> samples;
    gif_decode_image(stream, code_size, desc.width, desc.height, desc.interlaced(),
                     [&](int32_t, const uint8_t* indices) {
                         const size_t at = samples.size();
                         samples.resize(at + static_cast<size_t>(desc.width));
                         std::copy(indices, indices + desc.width, samples.begin() + ptrdiff_t(at));
                     });
    if (desc.interlaced()) deinterlace(samples, desc.width, desc.height);
    return ImageRows(desc.width, desc.height, std::move(samples));
}

// One image of the file: what its block said, its compressed data as stored (sub-blocks up to
// the zero-size one, or up to the end of the file), and what decoding and writing it gave.
struct Frame {
    long long number = 0;
    GifImageDesc desc;
    GifPalette palette;
    int code_size = 0;
    std::vector<uint8_t> data;
    ImageRows rows;
    std::vector<std::string> warnings;
    std::optional<std::string> failure;
};

// The images read from the file in one go, and the block error that stopped the reading.
struct Batch {
    std::vector<Frame> frames;
    std::optional<std::string> stop;
    bool last = false;  // the trailer, the end of the file or an error was met
};

// Work memory a batch may hold: compressed data and decoded rows.
constexpr uint64_t kBatchBytes = uint64_t(256) << 20;

// The decoded size an image can reach from its data (a code gives at most 4096 pixels).
uint64_t decoded_bytes(const Frame& frame) {
    const uint64_t claimed = uint64_t(frame.desc.width) * uint64_t(frame.desc.height);
    return 3 * std::min<uint64_t>(claimed, uint64_t(frame.data.size()) * 4096);
}

// Reads images until the batch is full or the blocks end; a block error is kept, not raised.
Batch read_batch(GifStream& stream, std::FILE* file, const GifScreen& screen,
                 const GifPalette& global, long long first_number, size_t most_frames) {
    Batch batch;
    uint64_t bytes = 0;
    ErrorCapture capture;
    try {
        while (batch.frames.size() < most_frames && bytes < kBatchBytes) {
            if (!gif_next_image(stream)) {
                batch.last = true;
                break;
            }
            Frame frame;
            frame.number = first_number + static_cast<long long>(batch.frames.size());
            frame.desc = gif_read_image_desc(stream);
            frame.palette = frame.desc.has_local_table()
                                ? gif_read_color_table(stream, frame.desc.table_code(),
                                                       screen.color_resolution(), 65535)
                                : global;
            frame.code_size = gif_read_code_size(stream);
            const bool whole = gif_copy_sub_blocks(file, frame.data);
            bytes += frame.data.size() + decoded_bytes(frame);
            batch.frames.push_back(std::move(frame));
            if (!whole) {  // decoding the image meets the end of the file
                batch.last = true;
                break;
            }
        }
    } catch (const CapturedFailure& failure) {
        batch.stop = failure.message;
        batch.last = true;
    }
    return batch;
}

// Runs `work` on the frame with fatal errors and warnings kept in the frame.
template <class Work>
void captured(Frame& frame, Work work) {
    ErrorCapture capture;
    try {
        work();
    } catch (const CapturedFailure& failure) {
        frame.failure = failure.message;
    } catch (const std::bad_alloc&) {
        frame.failure = "cell memory allocation error.";
    } catch (const std::length_error&) {
        frame.failure = "cell memory allocation error.";
    }
    std::vector<std::string> warnings = capture.take_warnings();
    frame.warnings.insert(frame.warnings.end(), warnings.begin(), warnings.end());
}

void decode_frame(Frame& frame) {
    captured(frame, [&] {
        GifStream stream(frame.data.data(), frame.data.size());
        frame.rows = decode_rows(stream, frame.code_size, frame.desc);
    });
    frame.data = std::vector<uint8_t>();
}

void write_frame(Frame& frame, const std::string& name_format) {
    captured(frame, [&] {
        const auto name = format_name(name_format, frame.number, 1023);
        if (!name) fatal_error("too long file name.");
        const int bits = gif_table_bits(frame.palette.entries);
        // The writer keeps the low `bits` bits of each sample: an index beyond the table
        // cannot make a sample the map does not cover.
        write_tiff_palette(*name, frame.desc.width, frame.desc.height, bits,
                           tiff_map(frame.palette, bits), frame.rows);
    });
    frame.rows = ImageRows();
}

// Which images of a batch have been decoded, so that an image is written only once every
// image before it has decoded without failure (as a run image after image would).
class DecodedPrefix {
public:
    explicit DecodedPrefix(size_t count) : state_(count, kPending) {}

    // Records image i's outcome, then waits for every image before it; true when all of them
    // and image i itself decoded.
    bool settle(size_t i, bool ok) {
        std::unique_lock<std::mutex> lock(mutex_);
        state_[i] = ok ? kDecoded : kFailed;
        while (prefix_ < state_.size() && state_[prefix_] != kPending) {
            if (state_[prefix_] == kFailed) first_failure_ = std::min(first_failure_, prefix_);
            ++prefix_;
        }
        changed_.notify_all();
        changed_.wait(lock, [&] { return prefix_ > i; });
        return first_failure_ > i;
    }

private:
    static constexpr char kPending = 0, kDecoded = 1, kFailed = 2;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<char> state_;
    size_t prefix_ = 0;  // images 0 .. prefix_ - 1 are settled
    size_t first_failure_ = SIZE_MAX;
};

// Decodes and writes the batch's images on the workers, then reports in file order.
void run_batch(Batch& batch, const std::string& name_format, WorkerPool& pool) {
    std::vector<Frame>& frames = batch.frames;
    DecodedPrefix decoded(frames.size());
    pool.run(int64_t(frames.size()), [&](int64_t i, unsigned) {
        Frame& frame = frames[size_t(i)];
        decode_frame(frame);
        if (decoded.settle(size_t(i), !frame.failure)) write_frame(frame, name_format);
    });
    for (const Frame& frame : frames) {
        print_warnings(frame.warnings);
        if (frame.failure) fatal_error(*frame.failure);
    }
    if (batch.stop) fatal_error(*batch.stop);
}

int decode_frames(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    InputFile input(command.gif);
    if (!input.is_open()) fatal_error("file not found.");
    GifStream stream(input.stream());
    GifPalette global;
    const GifScreen screen = gif_read_screen(stream, 65535, global);

    WorkerPool pool;
    long long number = 0;
    for (bool last = false; !last;) {
        Batch batch = read_batch(stream, input.stream(), screen, global, number, 4 * pool.size());
        number += static_cast<long long>(batch.frames.size());
        last = batch.last;
        run_batch(batch, command.name_format, pool);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(decode_frames, argc, argv, "cell memory allocation error.");
}
