// anim_crop: cuts every image of a GIF file to one rectangle x1..x2, y1..y2 of its logical
// screen and writes a GIF87a file whose screen is that rectangle; every output image covers
// the whole new screen, the parts an input image does not reach filled with the colour R G B.
// Images keep their indices and tables wherever they can: an image is written with indices
// when its table holds the fill colour (the highest such index) or when it covers the
// rectangle; otherwise it is written in true colour through the colour-reducing frame writer.
// Extensions are dropped (no delays, no loop block).
//
// Only the rectangle is kept: three planes of the crop size, allocated once. The decoder hands
// over each image row and the part of it inside the rectangle is stored, so no pixel outside
// the rectangle is ever held. The output is written to a temporary file and moved into place
// at the end, so a re-run onto the input never destroys it, and a failed run leaves no
// truncated file.
#include <cstdint>
#include <string>

#include "error/error.h"
#include "gif/gif_frame.h"
#include "gif/gif_read.h"
#include "gif/gif_write.h"
#include "platform/input_file.h"
#include "platform/output_file.h"
#include "text/numbers.h"

namespace {

struct CommandLine {
    std::string input;
    const char* x1;
    const char* y1;
    const char* x2;
    const char* y2;
    uint8_t red, green, blue;
    std::string output;
};

uint8_t read_colour(const char* text) {
    const int64_t value = lenient_integer(text);
    if (value < 0 || value > 255) fatal_error("bad RGB value.");
    return static_cast<uint8_t>(value);
}

CommandLine parse_command_line(int argc, char** argv) {
    if (argc != 10) fatal_error("usage : anim_crop orgGIF x1 y1 x2 y2 R G B newGIF");
    return {argv[1], argv[2], argv[3], argv[4], argv[5], read_colour(argv[6]),
            read_colour(argv[7]), read_colour(argv[8]), argv[9]};
}

// The crop rectangle, inclusive, checked against the screen.
struct Area {
    int32_t x1, y1, x2, y2;
    int32_t width() const { return x2 - x1 + 1; }
    int32_t height() const { return y2 - y1 + 1; }
};

Area read_area(const CommandLine& command, const GifScreen& screen) {
    const int64_t x1 = lenient_integer(command.x1), y1 = lenient_integer(command.y1);
    if (x1 < 0 || y1 < 0) fatal_error("bad image area.");
    const int64_t x2 = lenient_integer(command.x2);
    if (x2 >= screen.width || x2 < x1) fatal_error("bad image area.");
    const int64_t y2 = lenient_integer(command.y2);
    if (y2 >= screen.height || y2 < y1) fatal_error("bad image area.");
    return {int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)};
}

// The descriptor, each edge checked against the screen as soon as it is known.
GifImageDesc read_image_desc(GifStream& stream, const GifScreen& screen) {
    GifImageDesc desc;
    desc.left = stream.le16();
    desc.top = stream.le16();
    desc.width = stream.le16();
    if (desc.left + desc.width - 1 >= screen.width) fatal_error("bad image size.");
    desc.height = stream.le16();
    if (desc.top + desc.height - 1 >= screen.height) fatal_error("bad image size.");
    desc.flags = stream.byte();
    return desc;
}

// The three crop-sized planes: indices in `index` (the blue plane of a true-colour image).
struct Planes {
    ImageRows8 red, green, index;
};

// Decodes the image into the index plane: the part of every row inside the rectangle.
void decode_into(GifStream& stream, const GifImageDesc& desc, const Area& area, Planes& planes) {
    const int code_size = gif_read_code_size(stream);
    const int32_t first = std::max(desc.left, area.x1);
    const int32_t last = std::min(desc.left + desc.width - 1, area.x2);
    gif_decode_image(stream, code_size, desc.width, desc.height, desc.interlaced(),
                     [&](int32_t row, const uint8_t* indices) {
                         const int32_t y = desc.top + row;
                         if (y < area.y1 || y > area.y2 || first > last) return;
                         std::copy(indices + (first - desc.left), indices + (last - desc.left + 1),
                                   planes.index.row(y - area.y1) + (first - area.x1));
                     });
}

bool inside(const GifImageDesc& desc, int32_t x, int32_t y) {
    return x >= desc.left && x < desc.left + desc.width && y >= desc.top &&
           y < desc.top + desc.height;
}

// Writes the image with indices: the fill index where the image does not reach.
void write_indexed(std::FILE* file, const GifImageDesc& desc, const Area& area,
                   const GifColorTable* local, int fill, Planes& planes) {
    for (int32_t j = 0; j < area.height(); ++j) {
        uint8_t* row = planes.index.row(j);
        for (int32_t k = 0; k < area.width(); ++k)
            if (!inside(desc, area.x1 + k, area.y1 + j)) row[k] = static_cast<uint8_t>(fill);
    }
    write_gif_image(file, 0, 0, local, planes.index);
}

// Writes the image in true colour: its table's colours, the fill colour outside it.
void write_true_colour(std::FILE* file, const GifImageDesc& desc, const Area& area,
                       const GifColorTable& table, const CommandLine& command, Planes& planes) {
    for (int32_t j = 0; j < area.height(); ++j) {
        uint8_t* red = planes.red.row(j);
        uint8_t* green = planes.green.row(j);
        uint8_t* blue = planes.index.row(j);
        for (int32_t k = 0; k < area.width(); ++k) {
            if (inside(desc, area.x1 + k, area.y1 + j)) {
                const uint8_t i = blue[k];
                red[k] = table.red[i];
                green[k] = table.green[i];
                blue[k] = table.blue[i];
            } else {
                red[k] = command.red;
                green[k] = command.green;
                blue[k] = command.blue;
            }
        }
    }
    write_gif_image_rgb(file, 0, 0, planes.red, planes.green, planes.index);
}

bool covers(const GifImageDesc& desc, const Area& area) {
    return desc.left <= area.x1 && desc.left + desc.width - 1 >= area.x2 &&
           desc.top <= area.y1 && desc.top + desc.height - 1 >= area.y2;
}

int crop(int argc, char** argv) {
    const CommandLine command = parse_command_line(argc, argv);
    InputFile input(command.input);
    if (!input.is_open()) fatal_error("file not found.");
    GifStream stream(input.stream());
    GifScreen screen = gif_read_screen_size(stream);
    const Area area = read_area(command, screen);
    Planes planes{ImageRows8(area.width(), area.height()), ImageRows8(area.width(), area.height()),
                  ImageRows8(area.width(), area.height())};

    const std::string stored = command.output + " : file not stored.";
    OutputFile out = command.output[0] == '-' ? OutputFile::standard_output(stored)
                                              : OutputFile(command.output, "file not created.");
    out.set_failure_message(stored);
    std::FILE* file = out.stream();

    gif_read_screen_flags(stream, screen);
    const int cr = screen.color_resolution();
    GifColorTable global;
    int global_fill = -1;
    if (screen.has_global_table()) {
        global_fill = read_gif_colormap(stream, cr, screen.table_code() + 1, global, command.red,
                                        command.green, command.blue);
    } else {
        const GifPalette ramp = gif_default_palette(255);
        for (int i = 0; i < 256; ++i)
            global.red[i] = global.green[i] = global.blue[i] = uint8_t(ramp.red[i]);
    }
    write_gif_header(file, area.width(), area.height(),
                     screen.has_global_table() ? &global : nullptr);

    while (gif_next_image(stream)) {
        const GifImageDesc desc = read_image_desc(stream, screen);
        GifColorTable local;
        int fill = global_fill;
        if (desc.has_local_table())
            fill = read_gif_colormap(stream, cr, desc.table_code() + 1, local, command.red,
                                     command.green, command.blue);
        decode_into(stream, desc, area, planes);
        if (fill != -1 || covers(desc, area)) {
            write_indexed(file, desc, area, desc.has_local_table() ? &local : nullptr, fill,
                          planes);
        } else {
            write_true_colour(file, desc, area, desc.has_local_table() ? local : global, command,
                              planes);
        }
    }
    write_gif_trailer(file);
    out.commit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(crop, argc, argv, "memory allocation error.");
}
