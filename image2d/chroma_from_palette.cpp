// chroma_from_palette: turns a palette (or grey, or RGB) TIFF into an RGB TIFF of its colours,
// or into a grey TIFF when every pixel is grey. Samples of more than 8 bits (palette colours
// are 16-bit) keep their high 8 bits; images of 1 to 8 bits keep their values and depth. The
// image description is carried over.
#include <cstdint>
#include <optional>
#include <string>

#include "color_image.h"
#include "error/error.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"

int main(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : chroma_from_palette TIFF RGB_TIFF");
    const std::string input = argv[1], output = argv[2];
    int32_t width = 0, height = 0, bits = 0;
    ImageRows red, green, blue;
    std::optional<std::string> description;
    read_tiff_rgb(input, &width, &height, &bits, &red, &green, &blue, &description);
    if (bits > 8) {
        const int shift = bits - 8;
        for (ImageRows* plane : {&red, &green, &blue})
            for (uint16_t& sample : plane->samples()) sample = static_cast<uint16_t>(sample >> shift);
        bits = 8;
    }
    if (planes_are_grey(red, green, blue)) {
        write_tiff(output, width, height, bits, red, description);
    } else {
        write_tiff_rgb(output, width, height, bits, red, green, blue, description);
    }
    return 0;
}
