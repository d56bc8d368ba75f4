// vol_eightbit_convert: rewrites every slice of a stack with at most 8 bits per sample. Each
// slice is read as colour planes (palette slices give their 16-bit map colours); deeper
// samples are reduced to 8 bits by dropping low bits, slices of 1 to 8 bits keep their values
// and depth. A slice whose every pixel is grey is written as a grey TIFF, any other as RGB,
// under its own name and with its own description.
#include <string>

#include "error/error.h"
#include "lists/slice_list.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"

namespace {

struct Arguments {
    std::string directory;
    std::string name_file;
    std::string out_directory;
};

Arguments parse_arguments(int argc, char** argv) {
    if (argc != 4) fatal_error("usage : vol_eightbit_convert orgDir nameFile newDir");
    return {argv[1], argv[2], argv[3]};
}

bool all_grey(const ImageRows planes[3]) {
    const uint16_t* r = planes[0].data();
    const uint16_t* g = planes[1].data();
    const uint16_t* b = planes[2].data();
    for (size_t i = 0; i < planes[0].size(); ++i)
        if (r[i] != g[i] || r[i] != b[i]) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    const SliceList list = read_slice_list(args.directory, args.name_file, SliceProbe::colour);
    for (size_t z = 0; z < list.count(); ++z) {
        int32_t width = 0, height = 0, bits = 0;
        ImageRows planes[3];
        std::optional<std::string> description;
        read_tiff_rgb(list.path(z), &width, &height, &bits, &planes[0], &planes[1], &planes[2],
                      &description);
        if (bits > 8) {
            const int shift = bits - 8;
            for (ImageRows& plane : planes)
                for (uint16_t& value : plane.samples()) value = static_cast<uint16_t>(value >> shift);
            bits = 8;
        }
        const std::string path = args.out_directory + "/" + std::string(list.name(z));
        if (all_grey(planes)) {
            write_tiff(path, width, height, bits, planes[0], description);
        } else {
            write_tiff_rgb(path, width, height, bits, planes[0], planes[1], planes[2], description);
        }
    }
    return 0;
}
