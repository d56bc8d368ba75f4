// anim_decode_frames: every image of a GIF file (or of the standard input, "-") as a palette
// TIFF of its own size, named by a printf pattern with the image number (0, 1, ... in file
// order). The map is the table that applies to the image (its local table, else the global
// table, else a grey ramp), with 1, 2, 4 or 8 bits per sample by the table's size; the screen
// size and the image positions are not used.
//
// Each image is decoded by the strict GIF reader into rows appended in decode order, so memory
// grows only with the data actually decoded (a short file claiming a huge image runs out of
// data, not memory); an interlaced image's rows are then put in place by following the cycles
// of the interlace permutation. The image is written before the next block is read.
#include <string>
#include <vector>

#include "error/error.h"
#include "gif/gif_read.h"
#include "platform/input_file.h"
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

// Decodes the image after its descriptor and returns its rows in image order.
ImageRows decode_rows(GifStream& stream, const GifImageDesc& desc) {
    const int code_size = gif_read_code_size(stream);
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

int decode_frames(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    InputFile input(command.gif);
    if (!input.is_open()) fatal_error("file not found.");
    GifStream stream(input.stream());
    GifPalette global;
    const GifScreen screen = gif_read_screen(stream, 65535, global);

    for (long long number = 0; gif_next_image(stream); ++number) {
        const GifImageDesc desc = gif_read_image_desc(stream);
        const GifPalette palette =
            desc.has_local_table()
                ? gif_read_color_table(stream, desc.table_code(), screen.color_resolution(), 65535)
                : global;
        const int bits = gif_table_bits(palette.entries);
        const ImageRows rows = decode_rows(stream, desc);
        const auto name = format_name(command.name_format, number, 1023);
        if (!name) fatal_error("too long file name.");
        // The writer keeps the low `bits` bits of each sample: an index beyond the table
        // cannot make a sample the map does not cover.
        write_tiff_palette(*name, desc.width, desc.height, bits, tiff_map(palette, bits), rows);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(decode_frames, argc, argv, "cell memory allocation error.");
}
