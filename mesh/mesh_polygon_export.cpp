// mesh_polygon_export: binary STL to ZCP with three vertices of its own per facet and face
// colours, or (the PLY build, POLYGON_EXPORT_PLY) to the big-endian PLY form with the colour
// on every vertex. A facet has its own colour when bit 15 of its attribute is set, else the
// default colour.
#include <cstdio>
#include <string>
#include <vector>

#include "error/error.h"
#include "platform/output_file.h"
#include "stl_format.h"
#include "zcp_format.h"

#ifndef POLYGON_EXPORT_PLY
#define POLYGON_EXPORT_PLY 0
#endif

namespace {

// Three vertices per facet, counted in signed 32 bits by the readers of the output.
constexpr uint32_t kMaxFacets = 715827882;

int polygon_export(int argc, char** argv) {
    if (argc != 3 && argc != 6) fatal_error("usage : mesh_polygon_export STL {R G B} PLY");
    const std::string path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, path);
    if (!reader.is_binary()) fatal_error_at(path, "not a binary STL.");
    const uint32_t count = reader.header_count();
    if (count > kMaxFacets) fatal_error_at(path, "too many facets.");
    uint8_t fallback[3] = {255, 255, 255};
    if (argc == 6) {
        for (int i = 0; i < 3; ++i) fallback[i] = color_argument(argv[2 + i], "bad surface color.");
    }
    const std::string out_path = argv[argc - 1];
    const std::string failure = out_path + " : file not stored.";
    OutputFile out = out_path[0] == '-' ? OutputFile::standard_output(failure)
                                        : OutputFile(out_path, failure);
    const std::string header = POLYGON_EXPORT_PLY ? ply_big_endian_header(3ull * count, count)
                                                  : zcp_header(3ull * count, count);
    out.write(header.data(), header.size());

    std::vector<uint8_t> colors;  // ZCP: red, green, blue per face, grown as facets arrive
    std::vector<uint8_t> block;
    StlFacet f;
    for (uint32_t k = 0; k < count; ++k) {
        if (reader.read_facet(f) != 1) fatal_error_at(path, "unexpected end of file.");
        uint8_t rgb[3] = {fallback[0], fallback[1], fallback[2]};
        if (f.attribute & kStlColorFlag) {
            const auto c8 = attribute_color8(f.attribute);
            for (int i = 0; i < 3; ++i) rgb[i] = uint8_t(c8[i]);
        }
        for (int corner = 0; corner < 3; ++corner) {
            for (int i = 0; i < 3; ++i) {
                if (POLYGON_EXPORT_PLY) {
                    put_be_f32(block, f.v[3 * corner + i]);
                } else {
                    put_le_f32(block, f.v[3 * corner + i]);
                }
            }
            if (POLYGON_EXPORT_PLY) block.insert(block.end(), rgb, rgb + 3);
        }
        if (!POLYGON_EXPORT_PLY) colors.insert(colors.end(), rgb, rgb + 3);
        if (block.size() >= (1 << 20)) {
            out.write(block);
            block.clear();
        }
    }
    input.close();
    for (uint32_t k = 0; k < count; ++k) {
        if (POLYGON_EXPORT_PLY) {
            block.push_back(3);
            for (uint32_t c = 0; c < 3; ++c) put_be32(block, 3 * k + c);
        } else {
            block.insert(block.end(), {colors[3 * size_t(k)], colors[3 * size_t(k) + 1],
                                       colors[3 * size_t(k) + 2], 3});
            for (uint32_t c = 0; c < 3; ++c) put_le32(block, 3 * k + c);
        }
        if (block.size() >= (1 << 20)) {
            out.write(block);
            block.clear();
        }
    }
    out.write(block);
    out.commit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(polygon_export, argc, argv, "memory allocation error.");
}
