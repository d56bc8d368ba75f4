// Fuzzes the GIF reader: the screen and both table widths, the block loop, and the LZW decoder
// with its end-of-image checks on every image, the rows checked to come in range and once each.
#include <vector>

#include "fuzz_input.h"
#include "gif/gif_read.h"
#include "platform/input_file.h"

namespace {

// Reads every image as the decoding programs do; the rows go to a count per image row.
void read_all(const std::string& path, int maximum) {
    const InputFile input = InputFile::path(path);
    if (!input.is_open()) std::abort();
    GifStream stream(input.stream());
    GifPalette global;
    const GifScreen screen = gif_read_screen(stream, maximum, global);
    while (gif_next_image(stream)) {
        const GifImageDesc desc = gif_read_image_desc(stream);
        if (desc.has_local_table()) {
            GifColorTable table;
            read_gif_colormap(stream, screen.color_resolution(), desc.table_code() + 1, table,
                              0, 0, 0);
        }
        const int code_size = gif_read_code_size(stream);
        std::vector<uint8_t> seen(static_cast<size_t>(desc.height));
        gif_decode_image(stream, code_size, desc.width, desc.height, desc.interlaced(),
                         [&](int32_t row, const uint8_t*) {
                             if (row < 0 || row >= desc.height || seen[row]++) std::abort();
                         });
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    set_fatal_handler(throw_fatal);
    const std::string path = fuzz_input_file(data, size);
    for (int maximum : {65535, 255}) {
        try {
            read_all(path, maximum);
        } catch (const FatalStop&) {
        }
    }
    return 0;
}
