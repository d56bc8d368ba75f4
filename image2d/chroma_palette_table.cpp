// chroma_palette_table: the colour map of a TIFF image in three modes. With one argument it
// lists the map (index and the high bytes of red, green and blue; grey images list their grey
// ramp); with two it writes the index image (the stored samples) as a grey TIFF; with three it
// gives the image a new colour map read from a colour rule file, every index of the
// image's depth having to be defined there.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "color_rules.h"
#include "error/error.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"

namespace {

constexpr const char* kUsage =
    "usage : chroma_palette_table TIFF\n"
    "        chroma_palette_table TIFF gray_TIFF\n"
    "        chroma_palette_table TIFF CM_RGB CM_TIFF";

void list_color_map(const std::string& path) {
    int32_t bits = 0;
    ColorMap map;
    read_tiff_cmap(path, nullptr, nullptr, &bits, &map, nullptr, nullptr);
    const size_t entries = size_t{1} << bits;
    for (size_t i = 0; i < entries; ++i)
        std::printf("%d\t%hu\t%hu\t%hu\n", static_cast<int>(i),
                    static_cast<unsigned short>(map.red[i] >> 8),
                    static_cast<unsigned short>(map.green[i] >> 8),
                    static_cast<unsigned short>(map.blue[i] >> 8));
}

// The stored samples of an image with its size, depth and description.
struct IndexImage {
    int32_t width = 0, height = 0, bits = 0;
    ImageRows rows;
    std::optional<std::string> description;
};

IndexImage read_index_image(const std::string& path) {
    IndexImage image;
    read_tiff_cmap(path, &image.width, &image.height, &image.bits, nullptr, &image.rows,
                   &image.description);
    return image;
}

void write_index_image(const std::string& path, const std::string& grey_path) {
    const IndexImage image = read_index_image(path);
    write_tiff(grey_path, image.width, image.height, image.bits, image.rows, image.description);
}

void write_new_color_map(const std::string& path, const std::string& rules_path,
                         const std::string& out_path) {
    const IndexImage image = read_index_image(path);
    std::vector<uint8_t> defined;
    ColorMap map;
    read_color_spec(rules_path, defined, map.red, map.green, map.blue);
    const size_t entries = size_t{1} << image.bits;
    for (size_t i = 0; i < entries; ++i)
        if (!defined[i]) fatal_error("insufficient color specification.");
    for (std::vector<uint16_t>* table : {&map.red, &map.green, &map.blue}) table->resize(entries);
    write_tiff_palette(out_path, image.width, image.height, image.bits, map, image.rows,
                       image.description);
}

}  // namespace

int main(int argc, char** argv) {
    switch (argc) {
    case 2:
        list_color_map(argv[1]);
        break;
    case 3:
        write_index_image(argv[1], argv[2]);
        break;
    case 4:
        write_new_color_map(argv[1], argv[2], argv[3]);
        break;
    default:
        fatal_error(kUsage);
    }
    return 0;
}
