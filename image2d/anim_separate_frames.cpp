// anim_separate_frames: copies every image of a GIF file (or of the standard input, "-") into
// a GIF file of its own, named by a printf pattern with the image number (0, 1, ... in file
// order). Each output is the input's 13 header bytes and global table unchanged, the image
// block byte for byte (descriptor, local table, code size, data sub-blocks) and the trailer;
// extension blocks are not copied. The image data is not decoded.
//
// Each output goes through a temporary file renamed at its end, so an output that names the
// input never destroys it and a failed run leaves the earlier frames whole and no partial one.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "error/error.h"
#include "gif/gif_read.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "text/name_pattern.h"

namespace {

struct CommandLine {
    std::string gif;
    std::string name_format;
};

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : anim_separate_frames GIF file_name_format");
    CommandLine command{argv[1], argv[2]};
    if (!name_pattern_ok(command.name_format, true)) fatal_error("bad format.");
    return command;
}

// Reads exactly `count` bytes, or ends the program with `message`.
void read_exactly(std::FILE* file, uint8_t* data, size_t count, const char* message) {
    if (std::fread(data, 1, count, file) != count) fatal_error(message);
}

uint8_t read_byte(std::FILE* file, const char* message) {
    uint8_t byte = 0;
    read_exactly(file, &byte, 1, message);
    return byte;
}

// The header bytes and the global table, copied into every output.
struct Head {
    std::array<uint8_t, 13> header{};
    std::vector<uint8_t> table;
};

Head read_head(std::FILE* file) {
    Head head;
    const auto& h = head.header;
    if (std::fread(head.header.data(), 1, 13, file) != 13 || !gif_signature_ok(h.data()))
        fatal_error("not a GIF file.");
    if (h[10] & 0x80) {
        head.table.resize(3u << ((h[10] & 7) + 1));
        read_exactly(file, head.table.data(), head.table.size(), "global colormap read error.");
    }
    return head;
}

// Copies one image block after its separator into its own file.
void copy_image(std::FILE* in, const Head& head, const std::string& name) {
    OutputFile out(name, name + " : GIF file not stored.");
    out.write(head.header.data(), head.header.size());
    out.write(head.table);
    out.put(',');
    uint8_t descriptor[9];
    read_exactly(in, descriptor, 9, "image descriptor read error.");
    out.write(descriptor, 9);
    if (descriptor[8] & 0x80) {
        std::vector<uint8_t> table(3u << ((descriptor[8] & 7) + 1));
        read_exactly(in, table.data(), table.size(), "local colormap read error.");
        out.write(table);
    }
    out.put(read_byte(in, "code size read error."));
    uint8_t block[256];
    do {
        block[0] = read_byte(in, "raster data read error.");
        read_exactly(in, block + 1, block[0], "raster data read error.");
        out.write(block, size_t(block[0]) + 1);
    } while (block[0] != 0);
    out.put(';');
    out.commit();
}

void skip_extension(std::FILE* in) {
    read_byte(in, "extension function read error.");
    uint8_t block[255];
    for (uint8_t size = read_byte(in, "extension data read error."); size != 0;
         size = read_byte(in, "extension data read error."))
        read_exactly(in, block, size, "extension data read error.");
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    InputFile input(command.gif);
    if (!input.is_open()) fatal_error("GIF file not open.");
    std::FILE* in = input.stream();
    const Head head = read_head(in);
    for (long long number = 0;;) {
        const int introducer = std::getc(in);
        if (introducer == EOF) fatal_error("unexpected end of file.");
        if (introducer == ';') return 0;
        if (introducer == '!') {
            skip_extension(in);
        } else if (introducer == ',') {
            const auto name = format_name(command.name_format, number++, 1023);
            if (!name) fatal_error("too long file name.");
            copy_image(in, head, *name);
        } else {
            fatal_error("unknown extension introducer.");
        }
    }
}
