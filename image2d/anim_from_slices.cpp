// anim_from_slices: a slice stack to one multi-image GIF87a file, one image per slice in stack
// order, each centred on a screen as large as the largest slice (no delays, no loop block).
// Two builds of one command line:
// - palette (anim_from_slices): every image has a 256-entry local table made from its slice's
//   colour map (a palette slice's ColorMap, the grey ramp of a grey slice), entry i the high
//   byte of map entry i; the slices must have at most 8 bits per sample and their samples are
//   the indices;
// - grey (anim_from_slices_grey, GREY_SCREEN=1): one global grey ramp, and every sample s
//   becomes trunc(s * 255 / (2^B - 1) + 0.5), B the largest bits per sample of the stack
//   (not the slice's own), through a table of all 2^16 sample values.
// The GIF goes through the checked writers; "-" as the output writes to the standard output.
// Slices are read and written one at a time, so memory holds one slice.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "error/error.h"
#include "gif/gif_write.h"
#include "lists/slice_list.h"
#include "platform/output_file.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"

#ifndef GREY_SCREEN
#define GREY_SCREEN 0
#endif

namespace {

constexpr bool kGreyBuild = GREY_SCREEN != 0;

struct CommandLine {
    std::string directory;
    std::string name_file;
    std::string gif;
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 4) fatal_error("usage : anim_from_slices directory nameFile GIF");
    return {argv[1], argv[2], argv[3]};
}

// The byte of every possible sample in the grey build: trunc(s * factor + 0.5), at most 255
// (a slice deeper than the stack's largest depth can only be one that changed while running).
std::vector<uint8_t> grey_scale(int32_t largest_bits) {
    const double factor = 255.0 / double((uint32_t(1) << largest_bits) - 1);
    std::vector<uint8_t> scale(65536);
    for (uint32_t s = 0; s < scale.size(); ++s) {
        const double value = std::trunc(s * factor + 0.5);
        scale[s] = static_cast<uint8_t>(value > 255 ? 255 : value);
    }
    return scale;
}

ImageRows8 to_bytes(const ImageRows& rows, const std::vector<uint8_t>* scale) {
    ImageRows8 bytes(rows.width(), rows.height());
    const uint16_t* in = rows.data();
    uint8_t* out = bytes.data();
    for (size_t i = 0; i < rows.size(); ++i)
        out[i] = scale ? (*scale)[in[i]] : static_cast<uint8_t>(in[i]);
    return bytes;
}

void check_size(const std::string& path, int32_t width, int32_t height, const SliceList& list) {
    if (width > list.max_width || height > list.max_height)
        fatal_error_at(path, "bad image size.");
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    const SliceList list = read_slice_list(command.directory, command.name_file);
    if (!kGreyBuild && list.max_bits >= 9) fatal_error("too many bits per sample.");

    OutputFile out = command.gif == "-" ? OutputFile::standard_output("- : file not stored.")
                                        : OutputFile(command.gif);
    std::FILE* file = out.stream();
    GifColorTable ramp;
    for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint8_t(i);
    write_gif_header_checked(file, list.max_width, list.max_height, kGreyBuild ? &ramp : nullptr);
    const std::vector<uint8_t> scale =
        kGreyBuild ? grey_scale(list.max_bits) : std::vector<uint8_t>();

    for (size_t z = 0; z < list.count(); ++z) {
        const std::string& path = list.path(z);
        int32_t width = 0, height = 0, bits = 0;
        ImageRows rows;
        ImageRows8 bytes;
        GifColorTable table;  // entries past the map stay black
        if (kGreyBuild) {
            read_tiff(path, &width, &height, nullptr, &rows, nullptr);
            check_size(path, width, height, list);
            bytes = to_bytes(rows, &scale);
        } else {
            ColorMap map;
            read_tiff_cmap(path, &width, &height, &bits, &map, &rows, nullptr);
            check_size(path, width, height, list);
            if (bits >= 9) fatal_error_at(path, "bad bits per sample.");
            for (size_t i = 0; i < map.red.size(); ++i) {
                table.red[i] = uint8_t(map.red[i] >> 8);
                table.green[i] = uint8_t(map.green[i] >> 8);
                table.blue[i] = uint8_t(map.blue[i] >> 8);
            }
            bytes = to_bytes(rows, nullptr);
        }
        write_gif_image_checked(file, (list.max_width - width) / 2, (list.max_height - height) / 2,
                                kGreyBuild ? nullptr : &table, bytes);
    }
    if (std::fputc(0x3B, file) != 0x3B) fatal_error("byte write error.");
    out.commit();
    return 0;
}
