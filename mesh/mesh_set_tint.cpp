// mesh_set_tint: gives every facet of an STL mesh one colour attribute (the top five bits of
// each of R, G, B), or none without a colour; normals recomputed from the vertices.
#include <string>

#include "error/error.h"
#include "stl_format.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6) fatal_error("usage : mesh_set_tint orgSTL {R G B} newSTL");
    const std::string input_path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, input_path);
    uint16_t attribute = 0;
    if (argc == 6) {
        int c5[3];
        for (int i = 0; i < 3; ++i) {
            c5[i] = color8_to_5_shift(color_argument(argv[2 + i], "bad surface color."));
        }
        attribute = color_attribute(c5[0], c5[1], c5[2]);
    }
    StlBinaryWriter writer(argv[argc - 1]);
    for_each_stl_facet(reader, input_path, [&](const StlFacet& f) {
        writer.write_facet(facet_unit_normal(f.v), f.v, attribute);
    });
    input.close();
    writer.finish();
    return 0;
}
