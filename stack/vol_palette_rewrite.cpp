// vol_palette_rewrite: gives every slice of a stack one colour map (a palette TIFF of the
// slice's own depth with the first 2^bits entries of the map), or without a map rewrites the
// slices as plain grey images, dropping any map they carried. Names, sizes, depths, values
// and descriptions are kept; the output is always LZW. The map is read once, for the deepest
// slice of the stack, before any slice is read.
#include <cstdio>
#include <memory>
#include <string>

#include "error/error.h"
#include "lists/slice_list.h"
#include "platform/file_handle.h"
#include "tiff/color_map.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"

namespace {

struct Arguments {
    std::string directory;
    std::string name_file;
    std::string map_file;  // empty: no map; beginning with "-": the standard input
    std::string out_directory;
};

Arguments parse_arguments(int argc, char** argv) {
    if (argc != 4 && argc != 5) fatal_error("usage : vol_palette_rewrite orgDir nameFile {CM} newDir");
    return {argv[1], argv[2], argc == 5 ? argv[3] : "", argv[argc - 1]};
}

// The numbers of a colour-map file, taken one at a time as the C library's scanf takes them:
// blanks skipped, an optional sign, then digits; reading stops at the first other character.
class NumberReader {
public:
    explicit NumberReader(std::FILE* file) : file_(file) {}

    // False when no number starts here; the value saturates beyond 64 bits.
    bool next(bool& negative, uint64_t& value) {
        int c = std::getc(file_);
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
            c = std::getc(file_);
        negative = c == '-';
        if (c == '+' || c == '-') c = std::getc(file_);
        if (c < '0' || c > '9') return false;
        value = 0;
        for (; c >= '0' && c <= '9'; c = std::getc(file_))
            value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + uint64_t(c - '0');
        if (c != EOF) std::ungetc(c, file_);
        return true;
    }

private:
    std::FILE* file_;
};

// The entry count and the first `entries` colours of the map file. An intensity outside
// 0..65535 is refused like an entry that does not scan, rather than wrapped to 16 bits.
ColorMap read_color_map(const std::string& name, size_t entries) {
    FileHandle opened;
    std::FILE* file = stdin;
    if (name[0] != '-') {
        opened = open_file(name, "r");
        if (!opened) fatal_error(name + " : file not found.");
        file = opened.get();
    }
    NumberReader numbers(file);
    bool negative = false;
    uint64_t count = 0;
    if (!numbers.next(negative, count) || negative || count < entries)
        fatal_error("bad number of colors.");
    ColorMap map;
    map.red.resize(entries);
    map.green.resize(entries);
    map.blue.resize(entries);
    for (size_t i = 0; i < entries; ++i) {
        for (auto* table : {&map.red, &map.green, &map.blue}) {
            uint64_t value = 0;
            if (!numbers.next(negative, value) || (negative && value != 0) || value > 65535)
                fatal_error("color data read error.");
            (*table)[i] = static_cast<uint16_t>(value);
        }
    }
    return map;
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parse_arguments(argc, argv);
    const SliceList list = read_slice_list(args.directory, args.name_file);
    ColorMap map;
    if (!args.map_file.empty()) map = read_color_map(args.map_file, size_t{1} << list.max_bits);
    for (size_t z = 0; z < list.count(); ++z) {
        int32_t width = 0, height = 0, bits = 0;
        ImageRows rows;
        std::optional<std::string> description;
        read_tiff_cmap(list.path(z), &width, &height, &bits, nullptr, &rows, &description);
        const std::string path = args.out_directory + "/" + std::string(list.name(z));
        if (args.map_file.empty()) {
            write_tiff(path, width, height, bits, rows, description);
        } else {
            write_tiff_palette(path, width, height, bits, map, rows, description);
        }
    }
    return 0;
}
