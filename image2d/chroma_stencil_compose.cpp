// chroma_stencil_compose: composes a colour image from a background and a foreground, each a
// colour TIFF or one constant colour, taking the foreground wherever the mask image holds a
// value of the range list. TIFF samples are brought to 8 bits with their own depth, constant
// colours are used as given; the result is written as 8-bit grey when every pixel is grey,
// else as 8-bit RGB.
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "color_image.h"
#include "error/error.h"
#include "lists/range_list.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"

namespace {

constexpr const char* kUsage =
    "usage : chroma_stencil_compose maskTIFF rangeList backTIFF|(-R G B) \\\n"
    "                                    foreTIFF|(-R G B) newTIFF";

// Where a background or foreground comes from: a TIFF path, or the three texts of a constant
// colour (the red one without its '-').
struct SourceArgument {
    std::optional<std::string> path;
    std::array<std::string, 3> color;
};

struct Arguments {
    std::string mask;
    std::string range_list;
    SourceArgument back;
    SourceArgument fore;
    std::string output;
};

SourceArgument tiff_argument(const char* path) { return {std::string(path), {}}; }

SourceArgument color_argument(char** words) {
    return {std::nullopt, {std::string(words[0] + 1), std::string(words[1]), std::string(words[2])}};
}

bool is_color(const char* word) { return word[0] == '-'; }

// The form is chosen by the argument count and by which words begin with '-'.
Arguments parse_arguments(int argc, char** argv) {
    Arguments args;
    const int count = argc - 1;
    if (count == 5) {
        args.back = tiff_argument(argv[3]);
        args.fore = tiff_argument(argv[4]);
    } else if (count == 7 && is_color(argv[3]) && !is_color(argv[4])) {
        args.back = color_argument(argv + 3);
        args.fore = tiff_argument(argv[6]);
    } else if (count == 7 && !is_color(argv[3]) && is_color(argv[4])) {
        args.back = tiff_argument(argv[3]);
        args.fore = color_argument(argv + 4);
    } else if (count == 9 && is_color(argv[3]) && is_color(argv[6])) {
        args.back = color_argument(argv + 3);
        args.fore = color_argument(argv + 6);
    } else {
        fatal_error(kUsage);
    }
    args.mask = argv[1];
    args.range_list = argv[2];
    args.output = argv[argc - 1];
    return args;
}

// A background or foreground ready for composing: 8-bit planes of the mask's size, or one
// colour.
struct Source {
    bool constant = false;
    std::array<uint16_t, 3> color{};
    std::array<ImageRows, 3> planes;
};

uint16_t constant_channel(const std::string& text) {
    const std::optional<uint32_t> value = scan_unsigned(text.c_str());
    if (!value || *value > 255) fatal_error_at(text, "bad pixel value.");
    return static_cast<uint16_t>(*value);
}

Source load_source(const SourceArgument& argument, int32_t width, int32_t height) {
    Source source;
    if (!argument.path) {
        source.constant = true;
        for (int c = 0; c < 3; ++c) source.color[size_t(c)] = constant_channel(argument.color[size_t(c)]);
        return source;
    }
    int32_t w = 0, h = 0, bits = 0;
    read_tiff_rgb(*argument.path, &w, &h, &bits, &source.planes[0], &source.planes[1],
                  &source.planes[2], nullptr);
    if (w != width || h != height) fatal_error_at(*argument.path, "bad image size.");
    scale_planes_8bit(source.planes[0], source.planes[1], source.planes[2], bits);
    return source;
}

// Channel c of a source at sample index i.
inline uint16_t channel(const Source& source, int c, size_t i) {
    return source.constant ? source.color[size_t(c)] : source.planes[size_t(c)].data()[i];
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    int32_t width = 0, height = 0;
    ImageRows mask;
    read_tiff(args.mask, &width, &height, nullptr, &mask, nullptr);
    const RangeFlags selected = parse_range_list(args.range_list, 65535);
    Source back = load_source(args.back, width, height);
    Source fore = load_source(args.fore, width, height);

    // The result takes the planes of a TIFF source, whose own samples then need no copying
    // (each is read before it could be replaced); with two constant colours it needs planes
    // of its own.
    std::array<ImageRows, 3> result;
    const bool back_in_result = !back.constant;
    const bool fore_in_result = back.constant && !fore.constant;
    if (back_in_result || fore_in_result) {
        result = std::move(back_in_result ? back.planes : fore.planes);
    } else {
        try {
            for (ImageRows& plane : result) plane = ImageRows(width, height);
        } catch (const std::bad_alloc&) {
            fatal_error("memory allocation error.");
        }
    }
    const size_t n = mask.size();
    const uint16_t* m = mask.data();
    for (int c = 0; c < 3; ++c) {
        uint16_t* out = result[size_t(c)].data();
        for (size_t i = 0; i < n; ++i) {
            if (selected[m[i]]) {
                if (!fore_in_result) out[i] = channel(fore, c, i);
            } else if (!back_in_result) {
                out[i] = channel(back, c, i);
            }
        }
    }
    write_grey_or_rgb(args.output, result[0], result[1], result[2]);
    return 0;
}
