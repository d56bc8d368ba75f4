// A test driver for the TIFF reader and writers, so that the program tests can check them
// against outside readers and writers.
//   tiff_probe read PATH            prints "width height bits", then the description line
//                                   ("-" when absent), then the samples as raw 16-bit LE
//   tiff_probe header PATH          header-only call: "width height bits" and description
//   tiff_probe rgb PATH [PLANES]    read_tiff_rgb: the header lines, then the planes asked
//                                   for (any of "rgb", default all; "none": header only)
//   tiff_probe cmap PATH [MAPS] [rows]
//                                   read_tiff_cmap: the header lines, then the channels asked
//                                   for (2^bits entries each), then the rows when asked for
//   tiff_probe read8 PATH           read_tiff8: the header lines, then the 8-bit samples
//   tiff_probe write KIND PATH W H BITS [DESCRIPTION]
//                                   KIND: grey, palette, rgb, raw, raw_rgb, raw8, raw_rgb8;
//                                   samples (16-bit LE, planes one after another; 8-bit for
//                                   raw8 forms) and, for palette, the 3 x 2^BITS map on stdin
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "error/error.h"
#include "tiff/tiff_read.h"
#include "tiff/tiff_read_color.h"
#include "tiff/tiff_write.h"

namespace {

std::vector<uint8_t> read_stdin() {
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(std::cin), {});
}

template <class Sample>
Raster<Sample> take_plane(const std::vector<uint8_t>& in, size_t& at, int32_t w, int32_t h) {
    Raster<Sample> plane(w, h);
    for (size_t i = 0; i < plane.size(); ++i) {
        if (sizeof(Sample) == 1) {
            plane.data()[i] = in.at(at++);
        } else {
            plane.data()[i] = static_cast<Sample>(in.at(at) | in.at(at + 1) << 8);
            at += 2;
        }
    }
    return plane;
}

void put_samples(const uint16_t* samples, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        std::putchar(samples[i] & 0xFF);
        std::putchar(samples[i] >> 8);
    }
}

void print_header(int32_t w, int32_t h, int32_t bits, const std::optional<std::string>& d) {
    std::printf("%d %d %d\n%s\n", w, h, bits, d ? d->c_str() : "-");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) fatal_error("usage : tiff_probe read|header|write ...");
    const std::string verb = argv[1];
    if (verb == "read" || verb == "header") {
        int32_t w = 0, h = 0, bits = 0;
        std::optional<std::string> description;
        ImageRows rows;
        read_tiff(argv[2], &w, &h, &bits, verb == "read" ? &rows : nullptr, &description);
        print_header(w, h, bits, description);
        std::fflush(stdout);
        for (size_t i = 0; i < rows.size(); ++i) {
            uint16_t v = rows.data()[i];
            std::putchar(v & 0xFF);
            std::putchar(v >> 8);
        }
        return 0;
    }
    if (verb == "rgb" || verb == "cmap" || verb == "read8") {
        int32_t w = 0, h = 0, bits = 0;
        std::optional<std::string> description;
        const std::string asked = argc > 3 ? argv[3] : "rgb";
        const bool want[3] = {asked.find('r') != std::string::npos,
                              asked.find('g') != std::string::npos,
                              asked.find('b') != std::string::npos};
        if (verb == "read8") {
            ImageRows8 rows;
            read_tiff8(argv[2], &w, &h, &bits, &rows, &description);
            print_header(w, h, bits, description);
            std::fflush(stdout);
            std::fwrite(rows.data(), 1, rows.size(), stdout);
        } else if (verb == "rgb") {
            ImageRows planes[3];
            read_tiff_rgb(argv[2], &w, &h, &bits, want[0] ? &planes[0] : nullptr,
                          want[1] ? &planes[1] : nullptr, want[2] ? &planes[2] : nullptr,
                          &description);
            print_header(w, h, bits, description);
            std::fflush(stdout);
            for (int c = 0; c < 3; ++c)
                if (want[c]) put_samples(planes[c].data(), planes[c].size());
        } else {
            const bool rows_wanted = argc > 4 && std::strcmp(argv[4], "rows") == 0;
            std::vector<uint16_t> maps[3];
            ImageRows rows;
            read_tiff_cmap(argv[2], &w, &h, &bits, want[0] ? &maps[0] : nullptr,
                           want[1] ? &maps[1] : nullptr, want[2] ? &maps[2] : nullptr,
                           rows_wanted ? &rows : nullptr, &description);
            print_header(w, h, bits, description);
            std::fflush(stdout);
            for (int c = 0; c < 3; ++c)
                if (want[c]) put_samples(maps[c].data(), maps[c].size());
            put_samples(rows.data(), rows.size());
        }
        return 0;
    }
    if (verb != "write" || argc < 8) fatal_error("usage : tiff_probe write KIND PATH W H BITS");
    const std::string kind = argv[2];
    const std::string path = argv[3];
    const int32_t w = std::atoi(argv[4]), h = std::atoi(argv[5]), bits = std::atoi(argv[6]);
    Description description;
    if (argc > 7) description = std::string(argv[7]);
    if (argc > 7 && std::strcmp(argv[7], "-") == 0) description.reset();
    const std::vector<uint8_t> in = read_stdin();
    size_t at = 0;
    if (kind == "grey") {
        write_tiff(path, w, h, bits, take_plane<uint16_t>(in, at, w, h), description);
    } else if (kind == "palette") {
        ImageRows rows = take_plane<uint16_t>(in, at, w, h);
        ColorMap map;
        for (auto* table : {&map.red, &map.green, &map.blue}) {
            ImageRows t = take_plane<uint16_t>(in, at, 1 << bits, 1);
            table->assign(t.data(), t.data() + t.size());
        }
        write_tiff_palette(path, w, h, bits, map, rows, description);
    } else if (kind == "rgb" || kind == "raw_rgb") {
        ImageRows r = take_plane<uint16_t>(in, at, w, h);
        ImageRows g = take_plane<uint16_t>(in, at, w, h);
        ImageRows b = take_plane<uint16_t>(in, at, w, h);
        if (kind == "rgb") write_tiff_rgb(path, w, h, bits, r, g, b, description);
        else write_tiff_uncompressed_rgb(path, w, h, bits, r, g, b, description);
    } else if (kind == "raw") {
        write_tiff_uncompressed(path, w, h, bits, take_plane<uint16_t>(in, at, w, h), description);
    } else if (kind == "raw8") {
        write_tiff_uncompressed_u8(path, w, h, bits, take_plane<uint8_t>(in, at, w, h), description);
    } else if (kind == "raw_rgb8") {
        ImageRows8 r = take_plane<uint8_t>(in, at, w, h);
        ImageRows8 g = take_plane<uint8_t>(in, at, w, h);
        ImageRows8 b = take_plane<uint8_t>(in, at, w, h);
        write_tiff_uncompressed_rgb_u8(path, w, h, bits, r, g, b, description);
    } else {
        fatal_error("unknown kind");
    }
    return 0;
}
