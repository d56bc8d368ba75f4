// mesh_translate: shifts every vertex of an STL mesh by (Sx, Sy, Sz); normals from the
// vertices as read, attributes kept.
#include <string>

#include "error/error.h"
#include "stl_format.h"
#include "text/numbers.h"

int main(int argc, char** argv) {
    if (argc != 6) fatal_error("usage : mesh_translate orgSTL Sx Sy Sz newSTL");
    const std::string input_path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, input_path);
    const double shift[3] = {lenient_real(argv[2]), lenient_real(argv[3]), lenient_real(argv[4])};
    StlBinaryWriter writer(argv[5]);
    for_each_stl_facet(reader, input_path, [&](const StlFacet& f) {
        float moved[9];
        for (int i = 0; i < 9; ++i) moved[i] = static_cast<float>(double(f.v[i]) + shift[i % 3]);
        writer.write_facet(facet_unit_normal(f.v), moved, f.attribute);
    });
    input.close();
    writer.finish();
    return 0;
}
