// A test driver for the GIF writers, so that the program tests can check their files with
// outside decoders. The output goes through an OutputFile ("-" for the standard output).
//   gif_probe index PATH FORM W H TABLE [LEFT TOP]
//       FORM: plain or checked; TABLE: none, global or local. Standard input: W x H indices,
//       then with a table 768 bytes (256 red, 256 green, 256 blue). Writes the header (screen
//       W x H, or LEFT + W x TOP + H), one image at (LEFT, TOP), the trailer.
//   gif_probe steps PATH FORM W H
//       The same image with no table, written through the encoder steps of the FORM's family.
//   gif_probe frames PATH WRITER W H COUNT
//       WRITER: lut, rgb or checked. Standard input: COUNT frames, each the red, green and blue
//       planes of W x H bytes. Writes a header without a table, the frames and the trailer the
//       writer's family uses.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "error/error.h"
#include "gif/gif_frame.h"
#include "gif/gif_write.h"
#include "platform/output_file.h"

namespace {

std::vector<uint8_t> read_stdin() {
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(std::cin), {});
}

ImageRows8 take_plane(const std::vector<uint8_t>& in, size_t& at, int32_t w, int32_t h) {
    ImageRows8 plane(w, h);
    for (size_t i = 0; i < plane.size(); ++i) plane.data()[i] = in.at(at++);
    return plane;
}

OutputFile open_output(const std::string& path) {
    return path == "-" ? OutputFile::standard_output("- : file not stored.") : OutputFile(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) fatal_error("usage : gif_probe index|steps|frames PATH ...");
    const std::string verb = argv[1];
    OutputFile out = open_output(argv[2]);
    std::FILE* file = out.stream();
    const std::vector<uint8_t> in = read_stdin();
    size_t at = 0;
    if (verb == "index" && argc >= 7) {
        const bool checked = std::string(argv[3]) == "checked";
        const std::string where = argv[6];
        const int32_t w = std::atoi(argv[4]), h = std::atoi(argv[5]);
        const int32_t left = argc > 8 ? std::atoi(argv[7]) : 0;
        const int32_t top = argc > 8 ? std::atoi(argv[8]) : 0;
        ImageRows8 rows = take_plane(in, at, w, h);
        GifColorTable table;
        if (where != "none") {
            for (auto* channel : {&table.red, &table.green, &table.blue})
                for (uint8_t& v : *channel) v = in.at(at++);
        }
        const GifColorTable* global = where == "global" ? &table : nullptr;
        const GifColorTable* local = where == "local" ? &table : nullptr;
        (checked ? write_gif_header_checked : write_gif_header)(file, left + w, top + h, global);
        (checked ? write_gif_image_checked : write_gif_image)(file, left, top, local, rows);
        write_gif_trailer(file);
    } else if (verb == "steps" && argc >= 6) {
        const bool checked = std::string(argv[3]) == "checked";
        const int32_t w = std::atoi(argv[4]), h = std::atoi(argv[5]);
        ImageRows8 rows = take_plane(in, at, w, h);
        write_gif_header(file, w, h, nullptr);
        const uint8_t descriptor[] = {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8),
                                      uint8_t(h), uint8_t(h >> 8), 0x07, 8};
        std::fwrite(descriptor, 1, sizeof descriptor, file);
        (checked ? gif_lzw_checked_start : gif_lzw_start)();
        for (size_t i = 0; i < rows.size(); ++i)
            (checked ? gif_lzw_checked_put : gif_lzw_put)(rows.data()[i], file);
        (checked ? gif_lzw_end_checked : gif_lzw_end)(file);
        write_gif_trailer(file);
    } else if (verb == "frames" && argc >= 7) {
        const std::string writer = argv[3];
        const int32_t w = std::atoi(argv[4]), h = std::atoi(argv[5]), count = std::atoi(argv[6]);
        write_gif_header(file, w, h, nullptr);
        for (int32_t f = 0; f < count; ++f) {
            ImageRows8 r = take_plane(in, at, w, h);
            ImageRows8 g = take_plane(in, at, w, h);
            ImageRows8 b = take_plane(in, at, w, h);
            if (writer == "lut") write_gif_image_lut(file, 0, 0, r, g, b);
            else if (writer == "rgb") write_gif_image_rgb(file, 0, 0, r, g, b);
            else write_gif_image_rgb_checked(file, 0, 0, r, g, b);
        }
        if (writer == "lut") close_gif_lut(file);
        else if (writer == "rgb") write_gif_trailer(file);
        else if (std::fputc(0x3B, file) != 0x3B) fatal_error("byte write error.");
    } else {
        fatal_error("usage : gif_probe index|steps|frames PATH ...");
    }
    out.commit();
    return 0;
}
