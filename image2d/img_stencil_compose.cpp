// img_stencil_compose: composes a grey image from a background and a foreground, each a grey
// TIFF or one constant value, taking the foreground wherever the mask image holds a value of
// the range list. Values are taken as stored (no scaling between depths); the result replaces
// the mask's samples and is written at the least depth of 1, 2, 4, 8 or 16 bits that holds
// its largest value.
#include <cstdint>
#include <optional>
#include <string>

#include "error/error.h"
#include "lists/range_list.h"
#include "text/numbers.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_write.h"

namespace {

struct Arguments {
    std::string mask;
    std::string range_list;
    std::string back;
    std::string fore;
    std::string output;
};

Arguments parse_arguments(int argc, char** argv) {
    if (argc != 6)
        fatal_error("usage : img_stencil_compose maskTIFF rangeList backTIFF|-PV foreTIFF|-PV newTIFF");
    return {argv[1], argv[2], argv[3], argv[4], argv[5]};
}

// A background or foreground: the image's samples, or one value.
struct Source {
    std::optional<uint16_t> value;
    ImageRows image;
};

Source load_source(const std::string& argument, int32_t width, int32_t height) {
    Source source;
    if (argument[0] == '-') {
        const std::string text = argument.substr(1);
        const std::optional<uint32_t> value = scan_unsigned(text.c_str());
        if (!value || *value > 65535) fatal_error_at(text, "bad pixel value.");
        source.value = static_cast<uint16_t>(*value);
        return source;
    }
    int32_t w = 0, h = 0;
    read_tiff(argument, &w, &h, nullptr, &source.image, nullptr);
    if (w != width || h != height) fatal_error_at(argument, "bad image size.");
    return source;
}

inline uint16_t sample(const Source& source, size_t i) {
    return source.value ? *source.value : source.image.data()[i];
}

// The least of 1, 2, 4, 8, 16 bits that holds `largest`.
int32_t depth_for(uint32_t largest) {
    int32_t bits = 1;
    while (largest >= (uint32_t{1} << bits)) bits *= 2;
    return bits;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    int32_t width = 0, height = 0;
    ImageRows mask;
    read_tiff(args.mask, &width, &height, nullptr, &mask, nullptr);
    const RangeFlags selected = parse_range_list(args.range_list, 65535);
    const Source back = load_source(args.back, width, height);
    const Source fore = load_source(args.fore, width, height);

    uint16_t largest = 0;
    uint16_t* m = mask.data();
    for (size_t i = 0; i < mask.size(); ++i) {
        const uint16_t value = selected[m[i]] ? sample(fore, i) : sample(back, i);
        m[i] = value;
        if (value > largest) largest = value;
    }
    write_tiff(args.output, width, height, depth_for(largest), mask);
    return 0;
}
