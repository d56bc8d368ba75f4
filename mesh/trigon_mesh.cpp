// trigon_mesh_tinted, trigon_mesh_text: a trigon-file set (the voxel-face triangles of an
// object, one file per face direction -x, +x, -y, +y, -z, +z) as one STL mesh. The tinted
// build reads the coloured set ("_m" files, 18-byte records) into a binary STL whose
// attribute words carry each record's colour; the text build reads the one-colour set ("_s"
// files, 14-byte records) into an ASCII STL on the standard output.
//
// Strategy: records are streamed straight from the set's files to the output, one at a time;
// nothing is held but one record. Each record becomes one facet with its file's axis as
// normal and its corners, scaled by the per-axis units, in record order. A unit whose text
// begins with "-" turns the normals of its axis around. The tinted build measures every file
// first, so that the facet count goes into the header at once and a bad file stops the run
// before anything is written.
//
// Builds (one source, TRIGON_MESH_FORM): 0 coloured set to binary STL, 1 one-colour set to
// ASCII STL.
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "error/error.h"
#include "platform/output_file.h"
#include "render/trigon_set.h"
#include "stl_format.h"
#include "text/numbers.h"

namespace {

constexpr bool kTinted = TRIGON_MESH_FORM == 0;
constexpr size_t kRecordBytes = kTinted ? 18 : 14;
constexpr size_t kTextChunk = 1 << 20;

constexpr const char* kUsage = kTinted ? "usage : trigon_mesh_tinted TF {unitX unitY unitZ} STL"
                                       : "usage : trigon_mesh_text TF {unitX unitY unitZ}";

struct Options {
    std::string base, output;
    double units[3] = {1, 1, 1};
    int signs[3] = {1, 1, 1};
};

Options parse_command_line(int argc, char** argv) {
    const int plain = kTinted ? 3 : 2;
    if (argc != plain && argc != plain + 3) fatal_error(kUsage);
    Options o;
    o.base = argv[1];
    if (kTinted) o.output = argv[argc - 1];
    if (argc == plain + 3)
        for (int i = 0; i < 3; ++i) {
            o.units[i] = lenient_real(argv[2 + i]);
            o.signs[i] = argv[2 + i][0] == '-' ? -1 : 1;
        }
    return o;
}

// One record as read from its file: corners x, y, z in record order and its colour bytes.
struct Record {
    uint16_t corner[9];
    uint8_t red, green, blue;
};

uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

Record decode(const uint8_t* bytes, int list) {
    const BinaryTrigonRecord r{u16_at(bytes),     u16_at(bytes + 2), u16_at(bytes + 4),
                               u16_at(bytes + 6), u16_at(bytes + 8), u16_at(bytes + 10),
                               u16_at(bytes + 12)};
    Record out{};
    record_corners(r, list, out.corner);
    if (kTinted) out.red = bytes[14], out.green = bytes[15], out.blue = bytes[16];
    return out;
}

// The normal of list `list`: its axis, negative for the minus lists, times the axis's sign.
std::array<int, 3> list_normal(int list, const Options& o) {
    std::array<int, 3> n{0, 0, 0};
    n[size_t(list / 2)] = (list % 2 ? 1 : -1) * o.signs[list / 2];
    return n;
}

// The six files of the set, opened (and, for the tinted build, measured) in list order.
struct SetFiles {
    std::array<std::string, 6> names;
    std::array<FileHandle, 6> files;
    std::array<uint64_t, 6> counts{};
};

// Opens file `list` of the set; "<name> : temporary file not found." when it cannot be.
void open_list(SetFiles& set, const std::string& base, int list) {
    set.names[size_t(list)] = trigon_file_name(base, kTrigonListTags[size_t(list)], kTinted);
    set.files[size_t(list)] = open_trigon_file(set.names[size_t(list)]);
}

// Measures file `list` in whole records: " : bad number of trigons." when a seek fails or the
// size is not a multiple of the record size.
void measure_list(SetFiles& set, int list) {
    std::FILE* f = set.files[size_t(list)].get();
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0 || uint64_t(size) % kRecordBytes != 0)
        fatal_error_at(set.names[size_t(list)], "bad number of trigons.");
    set.counts[size_t(list)] = uint64_t(size) / kRecordBytes;
}

void write_tinted(const Options& o) {
    SetFiles set;
    uint64_t total = 0;
    for (int list = 0; list < 6; ++list) {
        open_list(set, o.base, list);
        measure_list(set, list);
        total += set.counts[size_t(list)];
    }
    if (total > UINT32_MAX) fatal_error("too many facets for STL.");
    const float units[3] = {float(o.units[0]), float(o.units[1]), float(o.units[2])};
    OutputFile out = !o.output.empty() && o.output[0] == '-'
                         ? OutputFile::standard_output("standard output : file not stored.")
                         : OutputFile(o.output);
    StlBinaryWriter writer(std::move(out), static_cast<uint32_t>(total));
    uint8_t bytes[kRecordBytes];
    for (int list = 0; list < 6; ++list) {
        const std::array<int, 3> n = list_normal(list, o);
        const float normal[3] = {float(n[0]), float(n[1]), float(n[2])};
        std::FILE* f = set.files[size_t(list)].get();
        for (uint64_t i = 0; i < set.counts[size_t(list)]; ++i) {
            if (std::fread(bytes, kRecordBytes, 1, f) != 1)
                fatal_error_at(set.names[size_t(list)], "trigon data read error.");
            const Record r = decode(bytes, list);
            float vertex[9];
            for (int k = 0; k < 9; ++k) vertex[k] = float(r.corner[k]) * units[k % 3];
            writer.write_facet(normal, vertex,
                               color_attribute(color8_to_5_shift(r.red),
                                               color8_to_5_shift(r.green),
                                               color8_to_5_shift(r.blue)));
        }
        set.files[size_t(list)].reset();
    }
    writer.finish();
}

// Appends one ASCII facet: the normal as integers and each record coordinate times the unit
// of its axis as a trimmed number, fields parted by single blanks.
void print_trigon_facet_ascii(std::string& text, const std::array<int, 3>& normal,
                              const uint16_t corner[9], const double units[3]) {
    text += format("facet normal %d %d %d\nouter loop\n", normal[0], normal[1], normal[2]);
    for (int k = 0; k < 3; ++k) {
        text += "vertex";
        for (int axis = 0; axis < 3; ++axis) {
            text += ' ';
            text += trimmed_number(double(corner[3 * k + axis]) * units[axis]);
        }
        text += '\n';
    }
    text += "endloop\nendfacet\n";
}

void write_text(const Options& o) {
    OutputFile out = OutputFile::standard_output("standard output : file not stored.");
    std::string text = "solid\n";
    SetFiles set;
    uint8_t bytes[kRecordBytes];
    for (int list = 0; list < 6; ++list) {
        // What is printed so far goes out before a missing file stops the run.
        out.write(text.data(), text.size());
        text.clear();
        open_list(set, o.base, list);
        const std::array<int, 3> n = list_normal(list, o);
        std::FILE* f = set.files[size_t(list)].get();
        // A trailing piece shorter than a record is not a record.
        while (std::fread(bytes, kRecordBytes, 1, f) == 1) {
            print_trigon_facet_ascii(text, n, decode(bytes, list).corner, o.units);
            if (text.size() >= kTextChunk) {
                out.write(text.data(), text.size());
                text.clear();
            }
        }
        set.files[size_t(list)].reset();
    }
    text += "endsolid\n";
    out.write(text.data(), text.size());
    out.commit();
}

int run(int argc, char** argv) {
    const Options o = parse_command_line(argc, argv);
    if (kTinted)
        write_tinted(o);
    else
        write_text(o);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return run_with_allocation_message(run, argc, argv, "trigon memory allocation error.");
}
