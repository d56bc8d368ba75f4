// vol_voxel_mesh_binary, vol_voxel_mesh_text, vol_voxel_mesh_tinted: the voxel surface of the
// object of a slice stack as an STL mesh. Every face between a selected voxel and an
// unselected or absent neighbour is part of the mesh; the faces of one plane are triangulated
// together, so flat areas become few large triangles. The selection is a range list of 16-bit
// values (binary and text builds) or the values listed in a colour file of 8-bit values (the
// tinted build, whose facets carry each voxel value's colour as a 5:5:5 attribute).
//
// Strategy: the voxel facet extraction builds six facet lists (-x, +x, -y, +y, -z, +z) in
// memory; each record is scaled by the voxel units into one STL facet, with the list's axis as
// normal and the vertices in record order. Coordinates are 16-bit corner coordinates times a
// unit, so the ASCII form formats each distinct coordinate of an axis once. Since the facet
// count is known before the output is opened, the binary builds write it in the header at
// once, which lets them write to the standard output. Each list is released once written.
//
// Builds (one source, VOXEL_MESH_FORM): 0 binary STL, 1 ASCII STL, 2 binary STL with colours.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "error/error.h"
#include "lists/range_list.h"
#include "lists/slice_list.h"
#include "platform/output_file.h"
#include "render/color_file.h"
#include "render/voxel_facets.h"
#include "stl_format.h"
#include "text/numbers.h"

namespace {

enum class Form { binary = 0, text = 1, tinted = 2 };
constexpr Form kForm = static_cast<Form>(VOXEL_MESH_FORM);
constexpr size_t kTextChunk = 1 << 20;  // ASCII text handed to the output in pieces of ~1 MB

constexpr const char* kUsage =
    kForm == Form::tinted
        ? "usage : vol_voxel_mesh_tinted directory nameFile colorFile {unit|(Ux Uy Uz)} STL"
    : kForm == Form::text
        ? "usage : vol_voxel_mesh_text directory nameFile rangeList {unit|(Ux Uy Uz)} STL"
        : "usage : vol_voxel_mesh_binary directory nameFile rangeList {unit|(Ux Uy Uz)} STL";

struct Options {
    std::string directory, name_file, selection, output;
    double units[3] = {1, 1, 1};
};

Options parse_command_line(int argc, char** argv) {
    if (argc != 5 && argc != 6 && argc != 8) fatal_error(kUsage);
    Options o;
    o.directory = argv[1];
    o.name_file = argv[2];
    o.selection = argv[3];
    o.output = argv[argc - 1];
    for (int i = 0; i < 3; ++i) {
        if (argc == 6) o.units[i] = lenient_real(argv[4]);
        if (argc == 8) o.units[i] = lenient_real(argv[4 + i]);
    }
    return o;
}

// The record of list `list` as a facet: normal along the list's axis (c or -c) and the three
// corners as voxel-corner coordinates along x, y and z, in record order.
struct Facet {
    int normal[3];
    uint16_t corner[9];
};

template <class Record>
Facet facet_of(const Record& r, int list, int c) {
    Facet f{{0, 0, 0}, {}};
    f.normal[list / 2] = list % 2 ? c : -c;
    record_corners(r, list, f.corner);
    return f;
}

// The trimmed text of the coordinates k * unit of one axis: a coordinate is a 16-bit corner
// coordinate times the axis's unit, so each text is formed once, when first needed.
class CoordinateText {
public:
    explicit CoordinateText(double unit) : unit_(unit), text_(65536) {}
    const std::string& of(uint16_t k) {
        std::string& text = text_[k];
        if (text.empty()) text = trimmed_number(double(k) * unit_);
        return text;
    }

private:
    double unit_;
    std::vector<std::string> text_;
};

// Appends one facet of the ASCII form to `text`: the normal as integers, the corners of the
// record (coordinates k along x, y, z) trimmed.
void print_voxel_facet_ascii(std::string& text, const int normal[3], const uint16_t corner[9],
                             std::array<CoordinateText, 3>& axes) {
    text += format("facet normal\t%d\t%d\t%d\nouter loop\n", normal[0], normal[1], normal[2]);
    for (int k = 0; k < 3; ++k) {
        text += "vertex";
        for (int axis = 0; axis < 3; ++axis) {
            text += '\t';
            text += axes[size_t(axis)].of(corner[3 * k + axis]);
        }
        text += '\n';
    }
    text += "endloop\nendfacet\n";
}

OutputFile open_output(const std::string& path) {
    if (!path.empty() && path[0] == '-') return OutputFile::standard_output("standard output : file not stored.");
    return OutputFile(path);
}

template <class Record>
uint32_t facet_count(const FacetSetOf<Record>& lists) {
    size_t total = 0;
    for (const auto& list : lists) total += list.size();
    if (total > std::numeric_limits<uint32_t>::max()) fatal_error("too many facets for STL.");
    return static_cast<uint32_t>(total);
}

// Writes the six lists, releasing each once written. attribute(record) gives the binary
// attribute word.
template <class Record, class Attribute>
void write_mesh(FacetSetOf<Record>& lists, const Options& o, Attribute attribute) {
    const uint32_t count = facet_count(lists);
    const double p = o.units[0] * o.units[1] * o.units[2];
    const int c = p >= 0 ? 1 : -1;
    if (kForm == Form::text) {
        OutputFile out = open_output(o.output);
        std::array<CoordinateText, 3> axes{CoordinateText(o.units[0]), CoordinateText(o.units[1]),
                                           CoordinateText(o.units[2])};
        std::string text = format("solid\t%u\n", count);
        for (int list = 0; list < 6; ++list) {
            for (const Record& r : lists[size_t(list)]) {
                const Facet f = facet_of(r, list, c);
                print_voxel_facet_ascii(text, f.normal, f.corner, axes);
                if (text.size() >= kTextChunk) {
                    out.write(text.data(), text.size());
                    text.clear();
                }
            }
            FacetListOf<Record>().swap(lists[size_t(list)]);
        }
        text += format("endsolid\t%u\n", count);
        out.write(text.data(), text.size());
        out.commit();
        return;
    }
    StlBinaryWriter writer(open_output(o.output), count);
    for (int list = 0; list < 6; ++list) {
        for (const Record& r : lists[size_t(list)]) {
            const Facet f = facet_of(r, list, c);
            const float normal[3] = {float(f.normal[0]), float(f.normal[1]), float(f.normal[2])};
            float vertex[9];
            for (int i = 0; i < 9; ++i)
                vertex[i] = static_cast<float>(double(f.corner[i]) * o.units[i % 3]);
            writer.write_facet(normal, vertex, attribute(r));
        }
        FacetListOf<Record>().swap(lists[size_t(list)]);
    }
    writer.finish();
}

int run(int argc, char** argv) {
    const Options o = parse_command_line(argc, argv);
    SliceList slices = read_slice_list(o.directory, o.name_file);
    const int32_t count = static_cast<int32_t>(
        std::min<size_t>(slices.count(), size_t(std::numeric_limits<int32_t>::max())));
    if (kForm == Form::tinted) {
        ValueColorTable8 colors;
        read_color_file8(o.selection, colors);
        LabelFacetSet8 lists;
        extract_label_facets8(slices.paths, slices.max_width, slices.max_height, count,
                              colors.state.data(), lists);
        std::vector<std::string>().swap(slices.paths);
        write_mesh(lists, o, [&colors](const LabelVoxelFacet8& r) {
            return color_attribute(color8_to_5_shift(colors.red[r.value]),
                                   color8_to_5_shift(colors.green[r.value]),
                                   color8_to_5_shift(colors.blue[r.value]));
        });
        return 0;
    }
    const RangeFlags selection = parse_range_list(o.selection, 65535);
    FacetSet lists;
    extract_binary_facets(slices.paths, slices.max_width, slices.max_height, count,
                          selection.data(), lists);
    std::vector<std::string>().swap(slices.paths);
    write_mesh(lists, o, [](const VoxelFacet&) { return uint16_t{0}; });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "facet memory allocation error.");
}
