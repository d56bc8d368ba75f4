// mesh_text_to_binary: ASCII STL to binary STL, normals recomputed, attributes 0; a binary
// input is converted all the same after a warning.
#include <string>

#include "error/error.h"
#include "stl_format.h"

int main(int argc, char** argv) {
    if (argc != 3) fatal_error("usage : mesh_text_to_binary ASCII_STL binary_STL");
    const std::string input_path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, input_path);
    if (reader.is_binary()) warning_at(input_path, "just a binary STL");
    StlBinaryWriter writer(argv[2]);
    for_each_stl_facet(reader, input_path, [&](const StlFacet& f) {
        writer.write_facet(facet_unit_normal(f.v), f.v, 0);
    });
    input.close();
    writer.finish();
    return 0;
}
